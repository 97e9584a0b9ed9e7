// The plug-in catalogues over the installed tree's folders and a folder of the test's own.
#include <gtest/gtest.h>

#include <filesystem>

#include "Orvane/analysis/PluginCatalogue.h"
#include "common/IMeasure.h"
#include "platform/folders.h"

namespace {

TEST(PluginCatalogueTest, CountListItems) {
    struct Case {
        const wchar_t* list;
        int count;
    };
    for (const Case& c : {Case{L"", 0}, Case{L"a", 1}, Case{L"a;b", 2}, Case{L"a;b;", 2},
                          Case{L";", 1}, Case{L"a;;b", 3}})
        EXPECT_EQ(CPluginCatalogue::CountListItems(c.list), c.count) << c.list;
}

TEST(PluginCatalogueTest, TheInstalledPlugInsAreOfferedForEveryLogicBus) {
    platform::SetProgramDir(ORVANE_BIN_DIR);
    auto measure = MakeMeasureCatalogue(std::filesystem::path(ORVANE_BIN_DIR) / "Measure");
    auto statistics = MakeStatisticsCatalogue(std::filesystem::path(ORVANE_BIN_DIR) / "Statistics");
    for (const wchar_t* child : {L"", L"16", L"1"}) {
        EXPECT_EQ(measure->Lookup(L"LOGIC", child), L"统计跳变") << child;
        EXPECT_EQ(statistics->Lookup(L"LOGIC", child), L"统计脉宽") << child;
    }
    EXPECT_EQ(measure->Lookup(L"ANALOG", L""), L"");
    EXPECT_EQ(statistics->Extra(L"统计脉宽"), L"波形图");
    EXPECT_EQ(statistics->Extra(L"nothing"), L"");
    auto create = reinterpret_cast<Orvane3::CreateMeasureFunc>(measure->Factory(L"统计跳变"));
    ASSERT_NE(create, nullptr);
    Orvane3::IMeasure* edges = create();
    ASSERT_NE(edges, nullptr);
    EXPECT_EQ(edges->GetName(), L"统计跳变");
    edges->Release();
    EXPECT_EQ(measure->Factory(L"nothing"), nullptr);
}

TEST(PluginCatalogueTest, TwoLibrariesOfOneNameAreListedTwiceAndTheLaterProvidesIt) {
    char dir[] = "/tmp/catalogue_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const auto fake = std::filesystem::path(ORVANE_BIN_DIR).parent_path() / "tests" /
                      "analysis_plugins" / "Measure" / "FakeMeasure.so";
    std::filesystem::copy_file(fake, std::filesystem::path(dir) / "A.so");
    std::filesystem::copy_file(fake, std::filesystem::path(dir) / "B.so");
    std::filesystem::create_symlink("/etc/hostname", std::filesystem::path(dir) / "C.so");
    std::filesystem::copy_file("/etc/hostname", std::filesystem::path(dir) / "notes.txt");
    auto catalogue = MakeMeasureCatalogue(dir);
    EXPECT_EQ(catalogue->Lookup(L"LOGIC", L"8"), L"FakeEdges;FakeEdges");
    EXPECT_NE(catalogue->Factory(L"FakeEdges"), nullptr);
    std::filesystem::remove_all(dir);
}

}  // namespace
