// The stored chart: the exact text and bytes of "Braxel.xml", round trips through a real zip
// container, and damaged charts that must leave the open chart as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Views/Braxel/core/ChartController.h"
#include "Views/Braxel/core/Generator.h"
#include "common/flowchart/ChartDocument.h"
#include "platform/text.h"

namespace flowchart {
namespace {

// Compared character for character, so attribute order and spacing count. The circles are 40 wide
// around (1500,1400) and (1500,1600), and the link runs from the first one's bottom edge at y 1420
// to the second one's top edge at 1580.
const wchar_t kNewChart[] =
    L"<flowchart><shape id=\"0\" type=\"begin\" title=\"Start\" bound=\"1480,1380,1520,1420\"/>"
    L"<shape id=\"1\" type=\"end\" title=\"Trig\" bound=\"1480,1580,1520,1620\"/>"
    L"<shape id=\"2\" type=\"line\" start=\"0,-1\" end=\"1,-1\" flag=\"1\" "
    L"path=\"(1500,1420)(1500,1580)\"/></flowchart>";

// The process id keeps test processes running at the same time apart. Tests of one process share
// the folder, so each removes it at its end and the next call creates it again.
std::filesystem::path TempDir() {
    auto dir = std::filesystem::temp_directory_path() /
               ("braxel_doc_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// A step box with a function whose title needs escaping, and two links leaving it.
void BuildChartWithTwoLinks(ChartController& c) {
    ASSERT_TRUE(c.Catalogue().LoadText(
        L"<TRIGGER><function ID=\"5\" CAPTION=\"A &amp; &lt;B&gt; &quot;q&quot;\">"
        L"<code VALUE=\"step0:if(true){goto jump_true;}else{goto jump_false;}\"/>"
        L"</function></TRIGGER>"));
    c.SetClientSize(800, 600);
    ASSERT_TRUE(c.AddShapeAt(5, {100, 100}));  // far from the start link
    // AddShapeAt leaves the dropped box selected, and its id is taken from there. After the three
    // shapes of a new chart the step stands at index 3 and the two links below at 4 and 5.
    CShape* step = c.Selection()[0];
    auto link = std::make_unique<CLine>();
    link->startId = step->id;
    link->endId = 1;
    link->flag = 0;
    c.GetChart().Route(static_cast<CLine&>(*c.GetChart().Add(std::move(link))));
    // This link keeps the default flag, which reads back as 1 in the round trip, so the step has
    // one exit of each kind.
    auto link2 = std::make_unique<CLine>();
    link2->startId = step->id;
    link2->endId = 1;
    c.GetChart().Route(static_cast<CLine&>(*c.GetChart().Add(std::move(link2))));
}

TEST(ChartDocumentTest, NewChartTextAndStreamBytes) {
    ChartController c;
    EXPECT_EQ(WriteChartText(c.GetChart()), kNewChart);

    auto dir = TempDir();
    std::wstring file = platform::PathToWide(dir / "new.trig");
    std::wstring error;
    ASSERT_TRUE(c.ExportFile(file, &error)) << platform::WideToUtf8(error);
    Orvane3::StoragePtr storage(Orvane3::OpenZipStorage(file.c_str()));
    ASSERT_TRUE(storage);
    Orvane3::IOVStream* raw = nullptr;
    ASSERT_TRUE(storage->OpenStream(L"Braxel.xml", &raw));
    Orvane3::StreamPtr stream(raw);
    std::string bytes(stream->GetSize(), '\0');
    ASSERT_TRUE(stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    // UTF-16LE code units, no byte-order mark, no terminator.
    EXPECT_EQ(bytes, platform::WideToUtf16le(kNewChart));
    std::filesystem::remove_all(dir);
}

TEST(ChartDocumentTest, RoundTripThroughATrigFileKeepsShapesAndText) {
    ChartController c;
    BuildChartWithTwoLinks(c);
    std::wstring before = WriteChartText(c.GetChart());
    Generation g1 = c.GenerateText();

    auto dir = TempDir();
    std::wstring file = platform::PathToWide(dir / "two.trig");
    std::wstring error;
    ASSERT_TRUE(c.ExportFile(file, &error));

    ChartController fresh;
    ASSERT_TRUE(fresh.ImportFile(file, &error)) << platform::WideToUtf8(error);
    EXPECT_EQ(WriteChartText(fresh.GetChart()), before);
    const auto& shapes = fresh.GetChart().Shapes();
    ASSERT_EQ(shapes.size(), 6u);
    EXPECT_EQ(shapes[3]->title, L"A & <B> \"q\"");
    EXPECT_EQ(static_cast<CLine&>(*shapes[4]).flag, 0);
    EXPECT_EQ(static_cast<CLine&>(*shapes[5]).flag, 1);
    Generation g2 = fresh.GenerateText();
    EXPECT_EQ(g1.text, g2.text);
    EXPECT_EQ(g1.ok, g2.ok);
    // New shapes get ids above the loaded ones.
    EXPECT_GT(fresh.GetChart().NextId(), 5);
    std::filesystem::remove_all(dir);
}

TEST(ChartDocumentTest, PathTexts) {
    std::vector<Point> path;
    EXPECT_TRUE(ReadPath(L"(10,20)(30,40)", path));
    EXPECT_EQ(path, (std::vector<Point>{{10, 20}, {30, 40}}));
    // The vector still holds two points here, so an empty text has to clear it and still count as
    // success.
    EXPECT_TRUE(ReadPath(L"", path));
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(ReadPath(L"(-5,7)", path));
    EXPECT_EQ(path.size(), 1u);
    // In turn: no closing bracket, a wrong separator, letters for numbers, text behind a complete
    // point, and a number beyond 32 bits. The fourth has a good first point, yet the vector must
    // come back empty, so no caller sees half a path.
    for (const wchar_t* bad : {L"(10,20", L"(10;20)", L"(a,b)", L"(10,20)x", L"(99999999999,1)"}) {
        EXPECT_FALSE(ReadPath(bad, path)) << platform::WideToUtf8(bad);
        EXPECT_TRUE(path.empty());
    }
    EXPECT_EQ(WritePath({{1480, 1420}, {1480, 1580}}), L"(1480,1420)(1480,1580)");
}

TEST(ChartDocumentTest, DamagedChartsLeaveTheOpenChartAsItWas) {
    // After the empty, cut-off and untitled charts come an id that is no number, a rect without
    // its function element, a link end without the ",-1" part that gives the point, and a path
    // that breaks off in its second point.
    const wchar_t* damaged[] = {
        L"",
        L"<flowchart><shape id=\"0\" type=\"begin\"",  // truncated
        L"<flowchart><shape id=\"0\" type=\"begin\" bound=\"1,2,3,4\"/></flowchart>",  // no title
        L"<flowchart><shape id=\"x\" type=\"begin\" title=\"S\" bound=\"1,2,3,4\"/></flowchart>",
        L"<flowchart><shape id=\"3\" type=\"rect\" title=\"S\" bound=\"1,2,3,4\"/></flowchart>",
        L"<flowchart><shape id=\"4\" type=\"line\" start=\"0,-1\" end=\"1\" flag=\"1\" "
        L"path=\"(1,2)(3,4)\"/></flowchart>",
        L"<flowchart><shape id=\"4\" type=\"line\" start=\"0,-1\" end=\"1,-1\" flag=\"1\" "
        L"path=\"(1,2)(3\"/></flowchart>",
    };
    for (const wchar_t* text : damaged) {
        ChartController c;
        BuildChartWithTwoLinks(c);
        std::wstring before = WriteChartText(c.GetChart());
        // ReadChartText is tried first on a chart of its own, which must be empty after the
        // failure. The same text then goes through ImportFile against a filled chart, whose text
        // must not change.
        Chart scratch;
        std::wstring error;
        EXPECT_FALSE(ReadChartText(text, scratch, &error)) << platform::WideToUtf8(text);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(scratch.Size(), 0u);

        // Through the serialisation of the control, in a storage whose stream holds the text.
        auto dir = TempDir();
        std::wstring file = platform::PathToWide(dir / "bad.trig");
        {
            // The storage has to be closed before ImportFile opens the file, its stream first. The
            // result of its Release is asserted because an unwritten container would make the
            // import fail too, for a reason other than the damaged text.
            Orvane3::IOVStorage* s = Orvane3::CreateZipStorage(file.c_str());
            ASSERT_NE(s, nullptr);
            Orvane3::IOVStream* raw = nullptr;
            ASSERT_TRUE(s->CreateStream(L"Braxel.xml", &raw));
            std::string bytes = platform::WideToUtf16le(text);
            raw->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
            raw->Release();
            ASSERT_TRUE(s->Release());
        }
        EXPECT_FALSE(c.ImportFile(file, &error));
        EXPECT_EQ(WriteChartText(c.GetChart()), before);
        std::filesystem::remove_all(dir);
    }
    // A file that is no container at all.
    auto dir = TempDir();
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the import reads it.
    std::ofstream(dir / "junk.trig") << "not a zip";
    ChartController c;
    std::wstring error;
    EXPECT_FALSE(c.ImportFile(platform::PathToWide(dir / "junk.trig"), &error));
    EXPECT_EQ(c.GetChart().Size(), 3u);
    std::filesystem::remove_all(dir);
}

// A chain of steps from the start circle to the end circle with `shapes` shapes in all (an odd
// number: the circles, the steps and one link more than steps).
std::wstring ChainText(std::size_t shapes) {
    std::wstring text =
        L"<flowchart><shape id=\"0\" type=\"begin\" title=\"Start\" bound=\"0,0,40,40\"/>"
        L"<shape id=\"1\" type=\"end\" title=\"Trig\" bound=\"0,0,40,40\"/>";
    // Two circles, n steps and n + 1 links make 2n + 3 shapes: 7 shapes give 2 steps with ids 2
    // and 4, links 3 and 5 and the last link 6. An even count is rounded down, 8 giving the same
    // chart as 7. The subtraction is unsigned, so `shapes` has to be at least 3.
    const std::size_t steps = (shapes - 3) / 2;
    int32_t from = 0;
    for (std::size_t i = 0; i < steps; ++i) {
        const int32_t id = static_cast<int32_t>(2 + 2 * i);
        text += L"<shape id=\"" + std::to_wstring(id) +
                L"\" type=\"rect\" title=\"S\" bound=\"0,0,100,50\"><function><code "
                L"VALUE=\"step0:if(true){goto jump_true;}\"/></function></shape>";
        text += L"<shape id=\"" + std::to_wstring(id + 1) + L"\" type=\"line\" start=\"" +
                std::to_wstring(from) + L",-1\" end=\"" + std::to_wstring(id) +
                L",-1\" flag=\"1\" path=\"(0,0)(1,1)\"/>";
        from = id;
    }
    text += L"<shape id=\"" + std::to_wstring(2 + 2 * steps) + L"\" type=\"line\" start=\"" +
            std::to_wstring(from) + L",-1\" end=\"1,-1\" flag=\"1\" path=\"(0,0)(1,1)\"/>";
    return text + L"</flowchart>";
}

// A small file of a great many shapes is refused before it is parsed, as the project file
// refuses too many items; a chart at the limit is read and generated.
TEST(ChartDocumentTest, ChartsOfMoreShapesThanTheLimitAreRefused) {
    Chart chart;
    std::wstring error;
    // Chains have an odd number of shapes, so with an even limit the longest one allowed has one
    // shape less than the limit and the shortest one refused has one more.
    ASSERT_EQ(kMaxChartShapes % 2, 0u);
    ASSERT_TRUE(ReadChartText(ChainText(kMaxChartShapes - 1), chart, &error))
        << platform::WideToUtf8(error);
    EXPECT_EQ(chart.Size(), kMaxChartShapes - 1);
    Generation g = Generate(chart);
    EXPECT_TRUE(g.ok) << platform::WideToUtf8(g.error);
    // Each step gives one line: with a limit of 10 the chain would have 9 shapes and (10 - 4) / 2
    // = 3 steps.
    EXPECT_EQ(static_cast<std::size_t>(std::count(g.text.begin(), g.text.end(), L'\n')),
              (kMaxChartShapes - 4) / 2);

    auto dir = TempDir();
    const std::wstring file = platform::PathToWide(dir / "long.trig");
    {
        Orvane3::StoragePtr s(Orvane3::CreateZipStorage(file.c_str()));
        ASSERT_TRUE(s);
        Orvane3::IOVStream* raw = nullptr;
        ASSERT_TRUE(s->CreateStream(L"Braxel.xml", &raw));
        const std::string bytes = platform::WideToUtf16le(ChainText(kMaxChartShapes + 1));
        raw->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        raw->Release();
        // The pointer is taken out of the smart pointer so that Release is called once and its
        // result can be checked.
        ASSERT_TRUE(s.release()->Release());
    }
    ChartController c;
    EXPECT_FALSE(c.ImportFile(file, &error));
    // The message has to name the limit, which tells this refusal from a failure to open or parse
    // the file.
    EXPECT_NE(error.find(std::to_wstring(kMaxChartShapes)), std::wstring::npos)
        << platform::WideToUtf8(error);
    EXPECT_EQ(c.GetChart().Size(), 3u);
    std::filesystem::remove_all(dir);
}

TEST(ChartDocumentTest, UnknownShapeTypesArePassedOverAndLinksToMissingBoxesKept) {
    Chart chart;
    std::wstring error;
    ASSERT_TRUE(ReadChartText(
        L"<flowchart><shape id=\"0\" type=\"begin\" title=\"Start\" bound=\"0,0,40,40\"/>"
        L"<shape id=\"9\" type=\"cloud\"/>"
        L"<shape id=\"2\" type=\"line\" start=\"0,-1\" end=\"7,2\" flag=\"0\" path=\"(1,2)(3,4)\"/>"
        L"</flowchart>",
        chart, &error));
    // The circle and the link remain. The cloud is dropped without complaint about its missing
    // title and bound, and its id 9 does not count either: the next free id below is 3, one above
    // the link's 2.
    ASSERT_EQ(chart.Size(), 2u);
    auto& line = static_cast<CLine&>(*chart.Shapes()[1]);
    EXPECT_EQ(line.endId, 7);  // a link may name a box that no longer exists
    EXPECT_EQ(line.endPoint, 2);
    EXPECT_EQ(chart.NextId(), 3);
}

TEST(ChartDocumentTest, ExportFailureKeepsTheOldFile) {
    auto dir = TempDir();
    auto file = dir / "keep.trig";
    std::ofstream(file) << "old";
    ChartController c;
    std::wstring error;
    // A target inside a missing folder cannot be written.
    EXPECT_FALSE(c.ExportFile(platform::PathToWide(dir / "missing" / "x.trig"), &error));
    EXPECT_FALSE(error.empty());
    // The mode is narrowed to the owner before the file is overwritten. An export that puts a
    // newly created file in its place has to carry this mode over, or the file would end up with
    // the default one.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
    ASSERT_TRUE(c.ExportFile(platform::PathToWide(file), &error));
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    for (auto& entry : std::filesystem::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().extension(), ".trig") << entry.path();  // no temporary left
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace flowchart
