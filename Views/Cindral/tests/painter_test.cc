// The row painters over data sets of the real data manager, drawing into a recording canvas:
// the factory's choice, value texts, the single channel, the bus in its three modes with its
// channel rows and worker, the decoded stream with its packets, fields, labels and category
// sheets, and a new capture stopping a drawing in progress.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "Views/Cindral/RowImpBus.h"
#include "Views/Cindral/RowImpDecode.h"
#include "Views/Cindral/RowImpSingal.h"
#include "Views/Cindral/tests/PainterFixture.h"
#include "common/canvas/RecordingCanvas.h"
#include "common/xml/XmlValue.h"

using namespace Orvane3;
using namespace Orvane3::cindral;
using namespace cindral_test;
using namespace std::chrono_literals;
using proctest::Stretch;

namespace {

constexpr int kTop = 10, kBottom = 40;  // a row band: high level 14, low 36, middle 25

// A painter made by the installed library, released at the end.
struct Painter {
    IRowItemImp* imp = nullptr;
    ~Painter() {
        if (imp) imp->Destroy();
    }
    IRowItemImp* operator->() const { return imp; }
};

CreatItemTmpFn InstalledFactory() {
    static platform::Library library =
        platform::LoadLibrary(platform::Utf8ToWide(ORVANE_BIN_DIR "/Views/Cindral.so"));
    return library.GetExportAs<CreatItemTmpFn>(kCreatItemTmpExport);
}

// Draws the band [0, width) over own samples [0, width) (frame rate = own rate 100).
void DrawAll(IRowItemImp* imp, RecordingCanvas& canvas, int width = 100) {
    imp->Draw(&canvas, 0, kTop, width, kBottom, 0, width, 100);
}

// The segments of the recorded lines.
struct Segment {
    int x1, y1, x2, y2;
};
std::vector<Segment> Lines(const RecordingCanvas& c) {
    std::vector<Segment> out;
    for (const CanvasOp* op : c.OfKind(CanvasOpKind::Line))
        out.push_back({op->points[0].x, op->points[0].y, op->points[1].x, op->points[1].y});
    return out;
}
// Horizontal segments at height y that overlap [from, to).
int LevelsAt(const RecordingCanvas& c, int y, int from, int to) {
    int n = 0;
    for (const Segment& s : Lines(c))
        if (s.y1 == y && s.y2 == y && std::max(s.x1, s.x2) > from && std::min(s.x1, s.x2) < to) ++n;
    return n;
}

TEST(RowPainterFactory, ChoosesThePainterByTheDataKind) {
    CreatItemTmpFn create = InstalledFactory();
    ASSERT_NE(create, nullptr);
    FakeView view;
    struct Case {
        std::wstring info;
        const char* kind;  // "single", "bus", "decode" or "none"
    } cases[] = {
        {LogicInfo(1, 8, 100), "single"},
        {LogicInfo(16, 16, 100), "bus"},
        {L"<BUSINFO DATATYPE=\"LOGIC\" CHILDTYPE=\"0\" DATA=\"8\" FREQUENCY=\"1\"/>", "bus"},
        {L"<BUSINFO DATATYPE=\"LOGIC\" CHILDTYPE=\"x\" DATA=\"8\" FREQUENCY=\"1\"/>", "bus"},
        {L"<BUSINFO DATATYPE=\"LOGIC\" CHILDTYPE=\"65\" DATA=\"8\" FREQUENCY=\"1\"/>", "none"},
        {L"<BUSINFO DATATYPE=\"ANALOG\" CHILDTYPE=\"8\" DATA=\"8\" FREQUENCY=\"1\"/>", "none"},
        {UartDescription(100), "decode"},
        {L"<BUSINFO", "none"},
        {L"", "none"},
    };
    for (const Case& c : cases) {
        proctest::DataSet set = proctest::MakeSource(1, 0, {{0, 10, 1}}, c.info);
        Painter p{create(set.reader, &view)};
        SCOPED_TRACE(platform::WideToUtf8(c.info));
        if (std::string(c.kind) == "none") {
            EXPECT_EQ(p.imp, nullptr);
            continue;
        }
        ASSERT_NE(p.imp, nullptr);
        // A bus description without channels makes a painter whose Init refuses the data.
        if (!p->Init(proctest::Factory())) continue;
        std::wstring point;
        const BOOL hasPoint = p->GetText(point, 1);
        std::wstring tree = L"x";
        if (std::string(c.kind) == "single") {
            EXPECT_FALSE(p->GetText(tree, 0)) << "the single channel has only the range menu";
            EXPECT_TRUE(tree.empty());
            EXPECT_FALSE(hasPoint);
        } else if (std::string(c.kind) == "bus") {
            EXPECT_NE(point.find(L"FIND_NEXT"), std::wstring::npos);
        } else {
            EXPECT_TRUE(hasPoint);
            EXPECT_EQ(point.find(L"ITEM"), std::wstring::npos) << "the decoded menus are empty";
        }
    }
    EXPECT_EQ(create(nullptr, &view), nullptr);
}

TEST(ValueText, RadixZerosGroupsAndCharacters) {
    struct Case {
        uint64_t value;
        uint32_t format, width;
        ZeroRule rule;
        const wchar_t* text;
    } cases[] = {
        {0x1234, 0, 16, ZeroRule::Bus, L"1234 H"},
        {0x12345, 0, 20, ZeroRule::Bus, L"12345 H"},
        {0x1, 0, 40, ZeroRule::Bus, L"00 00000001 H"},
        {5, 1, 4, ZeroRule::Bus, L"0101 B"},
        {0x35, 1, 8, ZeroRule::Bus, L"0011 0101 B"},
        {1234567, 3, 32, ZeroRule::Bus, L"1,234,567"},
        {8, 2, 6, ZeroRule::Bus, L"10 O"},
        {0x41, 4, 8, ZeroRule::Bus, L"A"},
        {0x0A, 4, 8, ZeroRule::Bus, L"LF"},
        {0x20, 4, 8, ZeroRule::Bus, L"(space)"},
        {0x7F, 4, 8, ZeroRule::Bus, L"DEL"},
        {0xC8, 4, 8, ZeroRule::Bus, L"[200]"},
        // The decoded painter rounds the digit count down and fills nothing for width 0.
        {0x5, 0, 6, ZeroRule::Decode, L"5 H"},
        {0x5, 0, 8, ZeroRule::Decode, L"05 H"},
        {0x5, 2, 8, ZeroRule::Decode, L"05 O"},
        {0x5, 1, 0, ZeroRule::Decode, L"101 B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatValueText(c.value, c.format, c.width, c.rule), c.text)
            << c.value << " format " << c.format << " width " << c.width;
    EXPECT_EQ(MaskText(uint64_t(1) << 9, 16), L"00 02 ");
    EXPECT_EQ(MaskText(uint64_t(1) << 63, 64), L"00 00 00 00 00 00 00 80 ");
}

// ---- single channel ------------------------------------------------------------------------

class SinglePainter : public ::testing::Test {
protected:
    void Make(const std::vector<Stretch>& runs) {
        set.emplace(MakeLogic(1, runs));
        imp = new CRowImpSingal(set->reader, &view);
        ASSERT_TRUE(imp->Init(proctest::Factory()));
        int64_t end = 0;
        set->reader->GetEnd(&end);
        imp->OnDataUpdate(end);
    }
    void TearDown() override {
        if (imp) imp->Destroy();
    }
    FakeView view;
    std::optional<proctest::DataSet> set;
    CRowImpSingal* imp = nullptr;
    RecordingCanvas canvas;
};

TEST_F(SinglePainter, RunsOfFourColumnsCarryTheirLevelAndEdgesJoinTheRuns) {
    Make({{0, 40, 0}, {40, 43, 1}, {43, 47, 0}, {47, 100, 1}});
    DrawAll(imp, canvas);
    EXPECT_EQ(canvas.Texts(), (std::vector<std::wstring>{L"0", L"0", L"1"}))
        << "the run of three columns has no text, the one of four has";
    // The first run starts at its level without an edge; the rise at 40 is a stroke from low
    // to high; the trace reaches the right edge.
    const auto lines = Lines(canvas);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().x1, 0);
    EXPECT_EQ(lines.front().y1, kBottom - 4);
    EXPECT_EQ(LevelsAt(canvas, kTop + 4, 40, 43), 1);
    EXPECT_EQ(LevelsAt(canvas, kBottom - 4, 43, 47), 1);
    int right = 0;
    for (const Segment& s : lines) right = std::max({right, s.x1, s.x2});
    EXPECT_EQ(right, 100);
}

TEST_F(SinglePainter, AConstantChannelIsOneLevelAndTheDataEndStopsTheTrace) {
    Make({{0, 100, 1}});
    DrawAll(imp, canvas);
    EXPECT_EQ(canvas.Texts(), std::vector<std::wstring>{L"1"});
    EXPECT_EQ(LevelsAt(canvas, kTop + 4, 0, 100), 1);
    EXPECT_EQ(LevelsAt(canvas, kBottom - 4, 0, 100), 0);
    const CanvasOp* text = canvas.OfKind(CanvasOpKind::Text).front();
    EXPECT_EQ(text->rect.left, 0);
    EXPECT_EQ(text->rect.right, 100);

    canvas.Clear();
    imp->OnDataUpdate(60);
    DrawAll(imp, canvas);
    int right = 0;
    for (const Segment& s : Lines(canvas)) right = std::max({right, s.x1, s.x2});
    EXPECT_EQ(right, 60) << "nothing is drawn beyond the data end";
}

TEST_F(SinglePainter, TooltipEdgesAndSheet) {
    Make({{0, 40, 0}, {40, 100, 1}});
    std::wstring tip = L"CH0";
    ASSERT_TRUE(imp->GetToolTip(99, 100, tip));
    EXPECT_NE(tip.find(L"CH0 = 1"), std::wstring::npos) << platform::WideToUtf8(tip);
    EXPECT_NE(tip.find(L"结束时间=" + FormatTimeText(1.0)), std::wstring::npos)
        << "the last run ends at the data set's end";
    tip = L"CH0";
    EXPECT_FALSE(imp->GetToolTip(100, 100, tip));
    EXPECT_TRUE(tip.empty());

    double t = 10;
    EXPECT_TRUE(imp->GetNextEdge(100, t));
    EXPECT_DOUBLE_EQ(t, 40);
    t = 100;
    EXPECT_FALSE(imp->GetNextEdge(100, t));
    EXPECT_DOUBLE_EQ(t, 100);

    std::wstring sheet;
    EXPECT_FALSE(imp->GetProperty(5, 100, sheet));
    EXPECT_TRUE(sheet.empty());
    ASSERT_TRUE(imp->GetProperty(0, 0, sheet));
    EXPECT_NE(sheet.find(L"WAVE_COLOR"), std::wstring::npos);
    EXPECT_TRUE(imp->SetProperty(L"WAVE_COLOR", L"255;0;0"));
    EXPECT_EQ(imp->waveColor, 0x0000FFu);
    EXPECT_EQ(view.redraws, 1);
    EXPECT_FALSE(imp->SetProperty(L"NO_SUCH", L"1"));
}

// ---- bus ------------------------------------------------------------------------------------

class BusPainter : public ::testing::Test {
protected:
    void Make(uint32_t channels, const std::vector<Stretch>& runs) {
        set.emplace(MakeLogic(channels, runs));
        imp = new CRowImpBus(set->reader, &view);
        ASSERT_TRUE(imp->Init(proctest::Factory()));
        int64_t end = 0;
        set->reader->GetEnd(&end);
        imp->OnDataUpdate(end);
    }
    void TearDown() override {
        if (imp) imp->Destroy();
    }
    FakeView view;
    std::optional<proctest::DataSet> set;
    CRowImpBus* imp = nullptr;
    RecordingCanvas canvas;
};

TEST_F(BusPainter, ValuesDrawTheLinesOfTheValueAndItsText) {
    Make(8, {{0, 20, 0xFF}, {20, 40, 0x00}, {40, 50, 0x12}, {50, 100, 0x34}});
    DrawAll(imp, canvas);
    const int upper = kTop + 4, lower = kBottom - 4;
    EXPECT_EQ(LevelsAt(canvas, upper, 0, 16), 1) << "all channels high: the upper line";
    EXPECT_EQ(LevelsAt(canvas, lower, 0, 16), 0);
    EXPECT_EQ(LevelsAt(canvas, lower, 24, 36), 1) << "0: only the lower line";
    EXPECT_EQ(LevelsAt(canvas, upper, 24, 36), 0);
    EXPECT_EQ(LevelsAt(canvas, upper, 54, 96), 1) << "other values: both lines";
    EXPECT_EQ(LevelsAt(canvas, lower, 54, 96), 1);
    // The run of ten columns has slopes of five columns.
    bool slope = false;
    for (const Segment& s : Lines(canvas))
        slope |= s.x1 == 40 && s.y1 == (kTop + kBottom) / 2 && s.x2 == 45 && s.y2 == upper;
    EXPECT_TRUE(slope);
    // The first run has no leading slope; the last, past the right edge, no trailing one.
    EXPECT_EQ(Lines(canvas).front().x1, 0);
    EXPECT_EQ(Lines(canvas).front().y1, upper);
    const auto texts = canvas.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"34 H"), texts.end());

    // Decimal text with the caption in front.
    EXPECT_TRUE(imp->SetProperty(L"TEXT_ITEMID", L"3"));
    EXPECT_TRUE(imp->SetProperty(L"CAPTION", L"B"));
    canvas.Clear();
    DrawAll(imp, canvas);
    const auto decimal = canvas.Texts();
    EXPECT_NE(std::find(decimal.begin(), decimal.end(), L"B:52"), decimal.end());
}

TEST_F(BusPainter, SplitsIntoChannelRowsThatReadEachChannel) {
    Make(8, {{0, 20, 0xFF}, {20, 40, 0x00}, {40, 60, 0x12}});
    ASSERT_EQ(imp->ChannelIds().size(), 8u);
    ASSERT_FALSE(view.childRows.empty());
    const std::wstring& buses = view.childRows.back().second;
    EXPECT_EQ(view.childRows.back().first, set->id);
    for (int c = 0; c < 8; ++c)
        EXPECT_NE(buses.find(L"CAPTION=\"ITEM[" + std::to_wstring(c) + L"]\""), std::wstring::npos);
    // Channel 4 of 0x12 is high, channel 3 low.
    auto channelValue = [&](int c, int64_t at) {
        IReadDataManager* r = nullptr;
        EXPECT_TRUE(proctest::Factory()->OpenReadDataManager(imp->ChannelIds()[c], &r));
        uint64_t mask = ~uint64_t(0), v = 0;
        r->GetValue(&mask, at, &v);
        proctest::Factory()->CloseDataManager(imp->ChannelIds()[c]);
        return v;
    };
    EXPECT_EQ(channelValue(4, 45), 1u);
    EXPECT_EQ(channelValue(3, 45), 0u);
    EXPECT_EQ(channelValue(3, 5), 1u);
    const std::vector<uint32_t> ids = imp->ChannelIds();
    EXPECT_TRUE(imp->Reload());
    EXPECT_EQ(imp->ChannelIds(), ids) << "a reload keeps the channels' data sets";
}

TEST_F(BusPainter, AliasModeUsesTheTableAndGivesItBackOnDestroy) {
    Make(8, {{0, 20, 0x12}, {20, 60, 0x34}, {60, 100, 0x56}});
    FakeAliasChart chart;
    chart.entries[0x12] = {L"HIDDEN", 0x0000FF, 0xFFFFFF, 0};
    chart.entries[0x34] = {L"FOUR", 0x00FF00, 0x000000, 1};
    view.aliasList =
        L"<ALIASLIST><ALIAS ID=\"7\" NAME=\"T1\"/><ALIAS ID=\"9\" NAME=\"T2\"/></ALIASLIST>";
    view.aliasChart = &chart;
    EXPECT_FALSE(imp->SetProperty(L"DISPLAY_TYPE", L"2")) << "the sheet is rebuilt";
    EXPECT_EQ(imp->mode, 2u);
    EXPECT_EQ(imp->aliasName, L"T1") << "the first table in name order is taken";
    ASSERT_EQ(view.SentIds(), (std::vector<uint32_t>{170, 171}));
    EXPECT_EQ(view.sent[1].first.AsUInt32(), 7u);

    DrawAll(imp, canvas);
    const int middle = (kTop + kBottom) / 2;
    EXPECT_EQ(LevelsAt(canvas, middle, 0, 20), 1) << "a hidden alias: the middle line only";
    EXPECT_EQ(LevelsAt(canvas, kTop + 4, 0, 20), 0);
    const auto texts = canvas.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"FOUR"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"56 H"), texts.end())
        << "a value without alias is drawn while they are shown";
    // Hiding values without alias hides the text setting too: the sheet is rebuilt.
    EXPECT_FALSE(imp->SetProperty(L"UALIAS_SHOW", L"0"));
    canvas.Clear();
    DrawAll(imp, canvas);
    EXPECT_EQ(LevelsAt(canvas, middle, 64, 100), 1);
    EXPECT_FALSE(imp->SetProperty(L"UALIAS_SHOW", L"1"));
    // A table that is not in the list: the old one is given back and nothing subscribed.
    view.sent.clear();
    EXPECT_TRUE(imp->SetProperty(L"ALIASCHART", L"NOPE"));
    EXPECT_EQ(view.SentIds(), std::vector<uint32_t>{172});
    EXPECT_TRUE(imp->SetProperty(L"ALIASCHART", L"T2"));
    view.sent.clear();
    imp->Destroy();
    imp = nullptr;
    ASSERT_EQ(view.SentIds(), std::vector<uint32_t>{172}) << "the row gives its table back";
    EXPECT_EQ(view.sent[0].first.AsUInt32(), 9u);
}

TEST_F(BusPainter, ChartModeDrawsTheValueHeightFromTheAnalogSummary) {
    Make(8, {{0, 20, 0xFF}, {20, 40, 0x00}, {40, 100, 0x80}});
    EXPECT_FALSE(imp->SetProperty(L"DISPLAY_TYPE", L"1"));
    ASSERT_NE(imp->SummaryId(), 0u) << "the analog summary over the bus";
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (imp->SummaryPosition() < 100 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(imp->SummaryPosition(), 100) << "the worker fed the summary";
    DrawAll(imp, canvas);
    // 255 at the top, 0 at the bottom, 128 about the middle; each level under its own run.
    EXPECT_EQ(LevelsAt(canvas, kTop + 4, 0, 19), 1);
    EXPECT_EQ(LevelsAt(canvas, kBottom - 4, 21, 39), 1);
    const int mid = kBottom - 4 - int(128.0 * (kBottom - kTop - 8) / 255.0);
    EXPECT_EQ(LevelsAt(canvas, mid, 41, 99), 1);

    // A new analog type: the chart stays empty until the worker has renewed the summary.
    EXPECT_TRUE(imp->SetProperty(L"ANALOG_TYPE", L"2"));
    EXPECT_GT(view.redraws, 0);
}

TEST_F(BusPainter, ANewCaptureReturnsAtOnceAndTheWorkerEndsWithTheRow) {
    Make(8, {{0, 20, 0xFF}, {20, 100, 0x01}});
    ASSERT_TRUE(imp->WorkerRunning());
    std::this_thread::sleep_for(30ms);  // the worker has caught up and sleeps
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(imp->OnDataUpdate(0));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 100ms);
    const auto t1 = std::chrono::steady_clock::now();
    imp->Destroy();
    imp = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - t1, 500ms) << "the worker is woken and joined";
}

// ---- decoded data ----------------------------------------------------------------------------

class DecodePainter : public ::testing::Test {
protected:
    void Make(const std::vector<Stretch>& runs, std::vector<uint32_t> sources = {}) {
        decoded.emplace(MakeDecoded(runs, 100, sources));
        ASSERT_TRUE(decoded->chain.configured);
        imp = new CRowImpDecode(decoded->chain.reader, &view);
        ASSERT_TRUE(imp->Init(proctest::Factory()));
        int64_t end = 0;
        decoded->chain->GetEnd(&end);
        imp->OnDataUpdate(end);
    }
    void TearDown() override {
        if (imp) imp->Destroy();
    }
    // Polygons (packet shapes) whose leftmost point lies at x.
    int PacketsAt(int x) {
        int n = 0;
        for (const CanvasOp* op : canvas.OfKind(CanvasOpKind::Polygon)) {
            int left = 1 << 30;
            for (const CanvasPoint& p : op->points) left = std::min(left, p.x);
            n += left == x;
        }
        return n;
    }
    FakeView view;
    std::optional<Decoded> decoded;
    CRowImpDecode* imp = nullptr;
    RecordingCanvas canvas;
};

// Three characters: packets (from the end of the marker to the start of the gap) of 19, 39 and
// 40 columns.
std::vector<Stretch> ThreeCharacters() {
    std::vector<Stretch> runs;
    AppendCharacter(runs, 10, 'A', 2, 14, 3);   // packet 11 .. 30: 19 columns
    AppendCharacter(runs, 50, 'B', 4, 30, 5);   // packet 51 .. 90: 39 columns
    AppendCharacter(runs, 110, 'C', 4, 30, 6);  // packet 111 .. 151: 40 columns
    runs.push_back({150 + 1, 190, kUartGap});
    return runs;
}

TEST_F(DecodePainter, PacketsShowShapeCaptionOrFieldsByTheirWidth) {
    Make(ThreeCharacters());
    ASSERT_EQ(imp->Categories().size(), 6u) << "the idle record and the decoder's five";
    imp->Draw(&canvas, 0, kTop, 200, kBottom, 0, 200, 100);
    EXPECT_EQ(PacketsAt(11), 1);
    EXPECT_EQ(PacketsAt(51), 1);
    EXPECT_EQ(PacketsAt(111), 1);
    const auto texts = canvas.Texts();
    // 19 columns: the shape only; 39: the packet's caption; 40: the fields.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), L"包"), 1);
    // The data field of 30 columns has room for 18 pixels: "数据:43 H" and "43 H" do not fit,
    // the name does.
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"数据"), texts.end());
    for (const std::wstring& t : texts) EXPECT_EQ(t.find(L"41"), std::wstring::npos);
    // Field outlines (hexagons of lines) lie inside the third packet only.
    int fieldLines = 0;
    for (const Segment& s : Lines(canvas))
        if (s.x1 >= 111 && s.x1 <= 151 && s.y1 == kTop) ++fieldLines;
    EXPECT_GT(fieldLines, 0);
    for (const Segment& s : Lines(canvas))
        EXPECT_FALSE(s.x1 > 11 && s.x1 < 90 && s.y1 == kTop) << "no fields in narrow packets";
}

// Zoomed out, packets far narrower than a column: one thin stroke per column, in the packet's
// colour or the idle colour by what lies there; strokes of one colour side by side are filled
// as one, and no column is left out (the last included).
TEST_F(DecodePainter, PacketsNarrowerThanAColumnFillEveryColumnOnce) {
    std::vector<Stretch> runs;
    for (int i = 0; i < 3000; ++i) AppendCharacter(runs, 10 * i + 2, 'A' + i % 26, 1, 4, 1);
    runs.push_back({runs.back().end, 30000, kUartGap});
    Make(runs);
    const int columns = 250;  // 120 samples a column
    imp->Draw(&canvas, 0, kTop, columns, kBottom, 0, 30000, 100);
    const Argb packet = ArgbOf(imp->Categories()[5].color);
    const Argb idle = ArgbOf(imp->Categories()[0].color);
    std::vector<int> cover(columns + 2, 0);
    const auto fills = canvas.OfKind(CanvasOpKind::FillRect);
    for (const CanvasOp* op : fills) {
        EXPECT_TRUE(op->color == packet || op->color == idle);
        EXPECT_EQ(op->rect.top, kTop - 2);
        EXPECT_EQ(op->rect.bottom, kBottom + 3);
        for (int x = std::max(op->rect.left, 0); x < std::min(op->rect.right, columns + 2); ++x)
            ++cover[x];
    }
    EXPECT_LT(fills.size(), size_t(columns / 2)) << "neighbouring strokes are merged";
    for (int x = 1; x < columns; ++x) EXPECT_GE(cover[x], 1) << "column " << x;
    EXPECT_TRUE(canvas.OfKind(CanvasOpKind::Polygon).empty());
    EXPECT_TRUE(canvas.Texts().empty());
}

TEST_F(DecodePainter, FieldTextFallsBackToTheValueThenTheName) {
    Make(ThreeCharacters());
    const CategoryRecord& data = imp->Categories()[2];
    ASSERT_EQ(data.caption, L"数据");
    canvas.SetFont({L"宋体", 12, 400});  // 6 pixels a character
    EXPECT_EQ(imp->FieldText(canvas, data, 0x41, 60), L"数据:41 H");
    EXPECT_EQ(imp->FieldText(canvas, data, 0x41, 30), L"41 H");
    EXPECT_EQ(imp->FieldText(canvas, data, 0x41, 20), L"数据");
    EXPECT_EQ(imp->FieldText(canvas, data, 0x41, 10), L"");
}

TEST_F(DecodePainter, CategorySheetsChildSourcesAndClicks) {
    proctest::DataSet input = MakeLogic(1, {{0, 200, 1}});
    Make(ThreeCharacters(), {input.id});
    ASSERT_FALSE(view.childRows.empty());
    EXPECT_NE(view.childRows.back().second.find(L"ID=\"" + Dec(input.id) + L"\""),
              std::wstring::npos);
    EXPECT_EQ(imp->ChildSources(), std::vector<uint32_t>{input.id});

    std::wstring sheet;
    ASSERT_TRUE(imp->GetProperty(0, 0, sheet));
    for (int id = 1; id <= 5; ++id)
        EXPECT_NE(sheet.find(L"NAME=\"" + std::to_wstring(id) + L"_WAVECLR\""), std::wstring::npos);
    const int redraws = view.redraws;
    EXPECT_TRUE(imp->SetProperty(L"3_WAVECLR", L"1;2;3"));
    EXPECT_EQ(imp->Categories()[3].color, MakeColorRef(1, 2, 3));
    EXPECT_EQ(view.redraws, redraws) << "no redraw is asked";
    EXPECT_TRUE(imp->SetProperty(L"9_WAVECLR", L"1;2;3")) << "no such category: nothing";
    // A reload with the same categories keeps the edited colour.
    EXPECT_TRUE(imp->Reload());
    EXPECT_EQ(imp->Categories()[3].color, MakeColorRef(1, 2, 3));

    // A click in the gap or beyond the end gives no sheet; inside the data field of a packet,
    // the packet's sheet and the field's.
    EXPECT_FALSE(imp->GetProperty(40, 100, sheet));
    EXPECT_TRUE(sheet.empty());
    EXPECT_FALSE(imp->GetProperty(500, 100, sheet));
    ASSERT_TRUE(imp->GetProperty(120, 100, sheet));
    EXPECT_NE(sheet.find(L"5_CAPTION"), std::wstring::npos);
    EXPECT_NE(sheet.find(L"2_CAPTION"), std::wstring::npos);

    std::wstring tip = L"UART";
    ASSERT_TRUE(imp->GetToolTip(120, 100, tip));
    EXPECT_NE(tip.find(L"数据 : 43 H"), std::wstring::npos) << platform::WideToUtf8(tip);
}

// Two characters with wide data fields (80 columns each at one sample a column).
std::vector<Stretch> WideCharacters() {
    std::vector<Stretch> runs;
    AppendCharacter(runs, 10, 0x40, 4, 80, 6);   // data 15 .. 95
    AppendCharacter(runs, 110, 0xC0, 4, 80, 6);  // data 115 .. 195
    runs.push_back({runs.back().end, 240, kUartGap});
    return runs;
}

// The data category's 显示模式: "图表" draws its values as a line whose height follows the
// value (the fields' shapes and texts make room for it); "别名表" shows the names and colours
// of the alias node's table, subscribed when chosen and given back with the row.
TEST_F(DecodePainter, ChartAndAliasModesOfACategoryDrawWhatTheyName) {
    Make(WideCharacters());
    std::wstring sheet;
    ASSERT_TRUE(imp->GetProperty(0, 0, sheet));
    CXMLDocument doc(L"PROPERTY");
    ASSERT_TRUE(doc.LoadXml(sheet));
    auto hidden = [&](const wchar_t* name) {
        std::wstring h;
        imp->GetProperty(0, 0, sheet);
        doc.LoadXml(sheet);
        doc.GetAttribute(doc.FindByNameAttr(name), L"HIDE", h);
        return h;
    };
    EXPECT_EQ(hidden(L"2_DISPLAY"), L"0") << "offered for the data";
    EXPECT_EQ(hidden(L"1_DISPLAY"), L"1") << "not for a name-only field";
    EXPECT_EQ(hidden(L"2_ALIASCHART"), L"1");

    // 图表: a level per character, 0x40 low and 0xC0 high in the band (14 .. 36).
    const int redraws = view.redraws;
    EXPECT_FALSE(imp->SetProperty(L"2_DISPLAY", L"1")) << "the sheet is built again";
    EXPECT_GT(view.redraws, redraws);
    EXPECT_EQ(imp->Categories()[2].kind, uint32_t(kNameData)) << "the kind stays";
    imp->Draw(&canvas, 0, kTop, 240, kBottom, 0, 240, 100);
    const int low = kBottom - 4, span = (kBottom - 4) - (kTop + 4);
    const int y40 = int(low - 64.0 / 255 * span), yC0 = int(low - 192.0 / 255 * span);
    EXPECT_GT(LevelsAt(canvas, y40, 20, 90), 0) << "0x40 at " << y40;
    EXPECT_GT(LevelsAt(canvas, yC0, 120, 190), 0) << "0xC0 at " << yC0;
    for (const std::wstring& t : canvas.Texts()) EXPECT_EQ(t.find(L"40 H"), std::wstring::npos);
    const std::vector<Segment> lines = Lines(canvas);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const Segment& l) {
        return l.x1 == l.x2 && std::min(l.y1, l.y2) <= yC0 && std::max(l.y1, l.y2) >= y40;
    })) << "a step from one value to the next";

    // 别名表: the first table of the alias node, its names in the data fields.
    FakeAliasChart chart;
    chart.entries[0x40] = {L"AT", MakeColorRef(0, 0, 255), MakeColorRef(255, 255, 255), 1};
    chart.entries[0xC0] = {L"HIDDEN", MakeColorRef(255, 0, 0), MakeColorRef(0, 0, 0), 0};
    view.aliasList = L"<LIST><ITEM ID=\"7\" NAME=\"Letters\"/></LIST>";
    view.aliasChart = &chart;
    EXPECT_FALSE(imp->SetProperty(L"2_DISPLAY", L"2"));
    EXPECT_EQ(imp->Categories()[2].aliasName, L"Letters");
    EXPECT_EQ(hidden(L"2_ALIASCHART"), L"0");
    std::wstring options;
    doc.GetAttribute(doc.FindByNameAttr(L"2_ALIASCHART"), L"OPTIONS", options);
    EXPECT_EQ(options, L"Letters");
    RecordingCanvas aliased;
    imp->Draw(&aliased, 0, kTop, 240, kBottom, 0, 240, 100);
    const auto texts = aliased.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"AT"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), L"HIDDEN"), texts.end()) << "not shown";
    bool blue = false;
    for (const CanvasOp* op : aliased.OfKind(CanvasOpKind::Line))
        blue = blue || op->color == ArgbOf(MakeColorRef(0, 0, 255));
    EXPECT_TRUE(blue) << "the field outlined in the alias's colour";
    std::wstring tip = L"UART";
    ASSERT_TRUE(imp->GetToolTip(50, 100, tip));
    EXPECT_NE(tip.find(L"数据 : AT"), std::wstring::npos) << platform::WideToUtf8(tip);
    // Back to the default: the table is given back.
    view.sent.clear();
    EXPECT_FALSE(imp->SetProperty(L"2_DISPLAY", L"0"));
    ASSERT_EQ(view.SentIds(), std::vector<uint32_t>{172});
    EXPECT_EQ(view.sent[0].first.AsUInt32(), 7u);
    EXPECT_FALSE(imp->SetProperty(L"2_DISPLAY", L"2"));
    view.sent.clear();
    imp->Destroy();
    imp = nullptr;
    EXPECT_EQ(view.SentIds(), std::vector<uint32_t>{172}) << "the row gives its table back";
}

TEST(DecodeSources, AnInputThatLeavesTheSourcesLosesItsRowAndIsClosed) {
    proctest::DataSet a = MakeLogic(1, {{0, 200, 1}});
    proctest::DataSet b = MakeLogic(1, {{0, 200, 0}});
    auto described = [&](std::vector<uint32_t> ids) {
        std::wstring text = UartDescription(100);
        std::wstring sources = L"<SOURCES NAME=\"SOURCE_INFO\">";
        for (uint32_t id : ids)
            sources += L"<SOURCE NAME=\"S\" CAPTION=\"S\" ID=\"" + Dec(id) + L"\"/>";
        text.insert(text.rfind(L"</BUSINFO>"), sources + L"</SOURCES>");
        return text;
    };
    // The description as the decoder's output gives it, read directly.
    proctest::DataSet output =
        proctest::MakeSource(8, 0, {{0, 10, kUartGap}}, described({a.id, b.id}));
    FakeView view;
    auto* imp = new CRowImpDecode(output.reader, &view);
    ASSERT_TRUE(imp->Init(proctest::Factory()));
    EXPECT_EQ(imp->ChildSources(), (std::vector<uint32_t>{a.id, b.id}));
    output.writer->SetInfo(described({a.id}).c_str());
    EXPECT_TRUE(imp->Reload());
    EXPECT_EQ(imp->ChildSources(), std::vector<uint32_t>{a.id});
    EXPECT_EQ(view.childRows.back().second.find(L"ID=\"" + Dec(b.id) + L"\""), std::wstring::npos);
    imp->Destroy();
    // Only the test's own hold on the inputs is left.
    for (uint32_t id : {a.id, b.id}) {
        EXPECT_TRUE(proctest::Factory()->CloseDataManager(id));
        EXPECT_FALSE(proctest::Exists(id)) << "the painter closed what it opened";
    }
    a.id = b.id = 0;
}

// ---- a new capture during a drawing ------------------------------------------------------------

// A canvas that takes a millisecond per line, so that a drawing lasts.
class SlowCanvas final : public ICanvas {
public:
    std::atomic<int> lines{0};
    void Save() override {}
    void Restore() override {}
    void Translate(int, int) override {}
    void ClipRect(const CanvasRect&) override {}
    void SetAntialias(bool) override {}
    void SetPen(Argb, int, PenStyle) override {}
    void SetBrush(Argb) override {}
    void SetFont(const CanvasFont&) override {}
    void SetTextColor(Argb) override {}
    void SetTextBackground(Argb) override {}
    void FillRect(const CanvasRect&, Argb) override {}
    void FillGradient(const CanvasRect&, Argb, Argb) override {}
    void DrawLine(int, int, int, int) override {
        ++lines;
        std::this_thread::sleep_for(1ms);
    }
    void DrawLines(const CanvasPoint*, std::size_t) override {}
    void DrawPolyline(const CanvasPoint*, std::size_t) override {}
    void DrawPolygon(const CanvasPoint*, std::size_t) override {}
    void DrawRect(const CanvasRect&) override {}
    void DrawEllipse(const CanvasRect&) override {}
    void DrawRoundRect(const CanvasRect&, int) override {}
    void DrawEdge(const CanvasRect&, bool) override {}
    void DrawText(const CanvasRect&, std::wstring_view, uint32_t) override {}
    CanvasSize MeasureText(std::wstring_view text) override { return {int(text.size()) * 6, 12}; }
};

TEST_F(SinglePainter, ANewCaptureStopsTheDrawingWithoutWaitingForIt) {
    std::vector<Stretch> runs;
    for (int64_t i = 0; i < 1000; ++i) runs.push_back({i * 2, i * 2 + 2, uint64_t(i & 1)});
    Make(runs);
    SlowCanvas slow;
    std::thread drawing([&] { imp->Draw(&slow, 0, kTop, 1000, kBottom, 0, 2000, 100); });
    while (slow.lines < 20) std::this_thread::sleep_for(1ms);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(imp->OnDataUpdate(0));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 50ms)
        << "the delivering thread does not wait for the user-interface thread";
    drawing.join();
    EXPECT_LT(slow.lines.load(), 200) << "the drawing stopped at its next run";
    // The next drawing starts afresh (nothing to draw at data end 0).
    RecordingCanvas after;
    imp->OnDataUpdate(2000);
    DrawAll(imp, after, 100);
    EXPECT_FALSE(after.ops.empty());
}

}  // namespace
