// The plug-in catalogues over the installed tree's folders and a folder of the test's own.
#include <gtest/gtest.h>

#include <filesystem>

#include "Orvane/analysis/PluginCatalogue.h"
#include "common/IMeasure.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "testsupport/TempFolder.h"

namespace {

// Checks how a plug-in catalogue counts a semicolon-separated list, answers look-ups by data type
// and child type, and hands out factories by plug-in name. The look-ups scan real folders, first
// the installed tree's and then a temporary one that the test fills itself, so the plug-in
// libraries must be built before these tests run.
TEST(PluginCatalogueTest, CountListItems) {
    struct Case {
        const wchar_t* list;
        int count;
    };
    // A trailing semicolon closes the last item and adds none, so "a;b;" gives 2, while an empty
    // item before a semicolon counts: ";" gives 1 and "a;;b" gives 3.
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
    // The factory comes back untyped, so the cast has to name the signature the library exports;
    // nothing checks it at run time.
    auto create = reinterpret_cast<Orvane3::CreateMeasureFunc>(measure->Factory(L"统计跳变"));
    ASSERT_NE(create, nullptr);
    Orvane3::IMeasure* edges = create();
    ASSERT_NE(edges, nullptr);
    EXPECT_EQ(edges->GetName(), L"统计跳变");
    edges->Release();
    EXPECT_EQ(measure->Factory(L"nothing"), nullptr);
}

TEST(PluginCatalogueTest, TwoLibrariesOfOneNameAreListedTwiceAndTheLaterProvidesIt) {
    const testsupport::TempFolder dir("catalogue_test");
    const auto fake = std::filesystem::path(ORVANE_BIN_DIR).parent_path() / "tests" /
                      "analysis_plugins" / "Measure" / "FakeMeasure.so";
    std::filesystem::copy_file(fake, dir / "A.so");
    std::filesystem::copy_file(fake, dir / "B.so");
    // C.so has the right suffix but is no library, and notes.txt has neither suffix nor content;
    // the look-up below must list neither.
    std::filesystem::create_symlink("/etc/hostname", dir / "C.so");
    std::filesystem::copy_file("/etc/hostname", dir / "notes.txt");
    auto catalogue = MakeMeasureCatalogue(dir.path());
    EXPECT_EQ(catalogue->Lookup(L"LOGIC", L"8"), L"FakeEdges;FakeEdges");
    void* provided = catalogue->Factory(L"FakeEdges");
    ASSERT_NE(provided, nullptr);
    // Two copies of one file are two libraries, each with its own factory: the one the
    // catalogue hands out is B's, the later by file name.
    const platform::Library a = platform::LoadLibrary(dir.Wide("A.so"));
    const platform::Library b = platform::LoadLibrary(dir.Wide("B.so"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(provided, b.GetExport(Orvane3::kCreateMeasureExport));
    EXPECT_NE(provided, a.GetExport(Orvane3::kCreateMeasureExport));
}

}  // namespace
