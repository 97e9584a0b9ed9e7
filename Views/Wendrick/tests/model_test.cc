// The frame's parts that need no window: time texts, the value exchange, the time axis with
// its zoom ladder and scrolling, the mark manager's messages and the find results.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "Views/Wendrick/FindDisplay.h"
#include "Views/Wendrick/MarkManager.h"
#include "Views/Wendrick/RowItem.h"
#include "Views/Wendrick/TimeAxis.h"
#include "Views/Wendrick/TimeText.h"
#include "Views/Wendrick/XMLDataExchange.h"
#include "Views/Wendrick/tests/FakeOwner.h"
#include "common/xml/XmlValue.h"

using namespace Orvane3;
using namespace Orvane3::wendrick;

namespace {

// Runs each case in the "C" locale and under a comma-decimal locale.
class FrameText : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // setlocale returns null when the machine lacks the locale. The case is then skipped
        // instead of failing, and its body does not run.
        if (std::setlocale(LC_ALL, GetParam()) == nullptr) GTEST_SKIP() << GetParam() << " missing";
    }
    // The locale belongs to the whole process, so it is put back here. Otherwise the comma
    // decimals would carry over into the tests that run afterwards. gtest calls this even after a
    // skip in SetUp.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(FrameText, FormatsTimes) {
    struct Case {
        double seconds;
        const wchar_t* text;  // null: fails
    };
    // The expected texts pin the rounding per unit: 12.5us keeps its decimal, while 123.456 ns
    // becomes 123ns. Below a picosecond there are two outcomes: 2e-13 is refused, but 1e-21 counts
    // as zero and gives 0s.
    const Case cases[] = {
        {0, L"0s"},      {1.5e-6, L"1.5us"},     {0.25, L"250ms"},     {-0.002, L"-2ms"},
        {1e-12, L"1ps"}, {2e-13, nullptr},       {1234.5, L"1234.5s"}, {123.456e-9, L"123ns"},
        {1e-21, L"0s"},  {0.0000125, L"12.5us"},
    };
    for (const Case& c : cases) {
        // Filled beforehand so that a refused time can be seen to leave the caller's text as it
        // was.
        std::wstring text = L"old";
        const bool ok = FormatFrameTimeText(c.seconds, text);
        if (c.text == nullptr) {
            EXPECT_FALSE(ok) << c.seconds;
            EXPECT_EQ(text, L"old");
        } else {
            EXPECT_TRUE(ok) << c.seconds;
            EXPECT_EQ(text, c.text) << c.seconds;
        }
    }
}

TEST_P(FrameText, ParsesTimesAndRefusesWhatIsNone) {
    struct Case {
        const wchar_t* text;
        bool ok;
        double seconds;
    };
    // A unit is required, in either case, directly after the number: "2 s" is refused although
    // leading blanks are accepted. "1e3ns" is 1000 times 1e-9, so 1e-6. "infs" checks that a
    // spelled-out infinity is not taken as a number.
    const Case cases[] = {
        {L"1.5US", true, 1.5e-6}, {L"2s", true, 2},          {L"1e3ns", true, 1e-6},
        {L" 3ms", true, 3e-3},    {L"250ps", true, 250e-12}, {L"5", false, 0},
        {L"2 s", false, 0},       {L"s", false, 0},          {L"ms", false, 0},
        {L"ns", false, 0},        {L"infs", false, 0},       {L"1.5xs", false, 0},
        {L"", false, 0},          {L"-2ms", true, -2e-3},
    };
    for (const Case& c : cases) {
        double seconds = 42;
        EXPECT_EQ(ParseFrameTimeText(c.text, seconds), c.ok)
            << std::string(c.text, c.text + wcslen(c.text));
        if (c.ok) {
            EXPECT_DOUBLE_EQ(seconds, c.seconds);
        } else {
            EXPECT_EQ(seconds, 42) << "a refused text leaves the value";
        }
    }
}

// Both locales share the same expected strings, all with a decimal point. Formatting or parsing
// that followed the comma locale would fail on cases such as 1.5us.
INSTANTIATE_TEST_SUITE_P(Locales, FrameText, ::testing::Values("C", "de_DE.UTF-8"));

TEST(XmlExchange, ColoursFontsIntegersAndBindings) {
    uint32_t colour = 0;
    // The result is the number of bytes stored, 4 for a colour. An unknown type code gives 0, as
    // the last ParseValue check below shows.
    EXPECT_EQ(CXMLDataExchange::ParseValue(XDX_COLOR, L"255;0", &colour), 4);
    EXPECT_EQ(colour, 0xFF00FFu);  // blue counts as 255 when missing
    CXMLDataExchange::ParseValue(XDX_COLOR, L"300;0;0", &colour);
    // Each colour part is cut to a byte rather than clamped: 300 - 256 = 44. Red sits in the
    // lowest byte, so the whole value is 44.
    EXPECT_EQ(colour, 44u);

    // Point sizes depend on this setting, so it has to come before the font is parsed: 12pt at 96
    // dpi is 12 * 96 / 72 = 16 pixels. Formatting reverses the same sum to get back to 12pt.
    SetExchangeDpi(96);
    FrameFont font;
    CXMLDataExchange::ParseValue(XDX_FONT, L"Arial;12pt", &font);
    EXPECT_EQ(font.face, L"Arial");
    EXPECT_EQ(font.height, 16);
    EXPECT_EQ(font.weight, 400);
    std::wstring text;
    CXMLDataExchange::FormatValue(&font, text, XDX_FONT);
    // A weight of 400 is left out of the text, and 700 is written as "bold".
    EXPECT_EQ(text, L"Arial;12pt");
    font.weight = 700;
    CXMLDataExchange::FormatValue(&font, text, XDX_FONT);
    EXPECT_EQ(text, L"Arial;12pt;bold");
    CXMLDataExchange::ParseValue(XDX_FONT, L"Arial;12pt; bold ", &font);
    EXPECT_EQ(font.weight, 700);

    int8_t narrow = 0;
    CXMLDataExchange::ParseValue(XDX_INT8, L"300", &narrow);
    // The 8-bit type wraps in the same way as the colour parts, 300 becoming 44, with no range
    // error.
    EXPECT_EQ(narrow, 44);
    EXPECT_EQ(CXMLDataExchange::ParseValue(99, L"1", &narrow), 0);

    int32_t splitter = 200, other = 7;
    // The exchange keeps the addresses it is given and later reads and writes through them, so
    // bound variables must outlive it. They are declared before it for that reason.
    CXMLDataExchange exchange;
    EXPECT_EQ(exchange.BindInt(L"splitterpos", &splitter), 1);
    EXPECT_EQ(exchange.BindInt(L"splitterpos", &other), 0);
    CXMLDocument doc(L"wavectrl");
    // WriteElement takes the element text as a template: the bound attribute's "1" is replaced by
    // the variable's current 200. The checks below read element 0, hence the ASSERT.
    ASSERT_TRUE(exchange.WriteElement(L"<view splitterpos=\"1\" other=\"x\"/>", doc));
    std::wstring value;
    doc.GetAttribute(0, L"splitterpos", value);
    EXPECT_EQ(value, L"200");
    doc.SetAttribute(0, L"splitterpos", L"123");
    // The opposite direction: the attribute's text is converted and stored into the bound
    // variable.
    exchange.ReadElement(doc, 0);
    EXPECT_EQ(splitter, 123);
    EXPECT_EQ(other, 7) << "the first binding stays";
    exchange.StoreValue(L"splitterpos", L"abc");
    EXPECT_EQ(splitter, 0) << "a number that cannot be read stores 0";
    EXPECT_FALSE(exchange.WriteElement(L"<broken", doc));
}

TEST(TimeAxisTest, Ladder) {
    // The ladder goes 1, 2, 5 with three levels to a decade, and level 0 is 1 pixel per
    // nanosecond. Level -12 is four decades down, 1e9 / 1e4 = 1e5. Levels -1 and -2 check that
    // negative levels pick 5 and 2 in the right order.
    const std::pair<int, double> cases[] = {{3, 1e10}, {2, 5e9},  {1, 2e9},   {0, 1e9}, {-1, 5e8},
                                            {-2, 2e8}, {-3, 1e8}, {-12, 1e5}, {-27, 1}};
    for (auto [level, pps] : cases)
        EXPECT_DOUBLE_EQ(TimeAxis::PixelsPerSecond(level), pps) << level;
}

TEST(TimeAxisTest, ZoomRange) {
    struct Case {
        double rate;
        uint64_t length;
        int width, fit, max;
    };
    // FitZoom is the level at which all data fills the width: 10^6 samples at 1e8 S/s last 10 ms,
    // and 1000 pixels over 10 ms is 1e5 pixels per second, level -12. With data, MaxZoom gives 100
    // pixels per sample: 1e10 / 1e8 at level 3. Without data the maximum equals the fit level, so
    // the range does not turn inside out.
    const Case cases[] = {
        {1e8, 0, 1000, 10, 10},  // no data: a sample is 20000 pixels wide at level 10
        {1e8, 1000000, 1000, -12, 3},
        {1e9, 1000000, 1000, -9, 6},
        {5e9, 1000000, 1000, -7, 8},
        {1e9, 1000000000000000ull, 10, -42, 6},  // 10^6 s in 10 pixels
    };
    for (const Case& c : cases) {
        TimeAxis axis;
        axis.rate = c.rate;
        axis.width = c.width;
        axis.SetDataLength(c.length);
        EXPECT_EQ(axis.FitZoom(), c.fit) << c.rate << " " << c.length;
        EXPECT_EQ(axis.MaxZoom(), c.max) << c.rate << " " << c.length;
    }
}

// Builds an axis ready for scrolling. The fields are plain assignments that recompute nothing, so
// UpdateRange comes last, once rate, width, zoom and length are all in place.
TimeAxis MakeAxis(double rate, uint64_t length, int width, int zoom) {
    TimeAxis axis;
    axis.rate = rate;
    axis.width = width;
    axis.zoom = zoom;
    axis.SetDataLength(length);
    axis.UpdateRange();
    return axis;
}

TEST(TimeAxisTest, PositionsClampAndRound) {
    // 1e8 S/s at 1 px/ns: one sample is 10 pixels; 10^6 samples are 10^7 pixels.
    TimeAxis axis = MakeAxis(1e8, 1000000, 1000, 0);
    EXPECT_EQ(axis.low, 0);
    EXPECT_EQ(axis.high, 10000000 + 500);
    // Positions land on whole samples, here multiples of 10 pixels.
    EXPECT_EQ(axis.SetPosition(1234), 1230);
    EXPECT_EQ(axis.SetPosition(-5), 0);
    // The end leaves half a page after the last sample.
    EXPECT_EQ(axis.SetPosition(INT64_MAX / 2), 10000000 + 500 - 1000);
    // Data shorter than a page: the low pixel wins.
    TimeAxis small = MakeAxis(1e8, 10, 1000, 0);
    // 10 samples are 100 pixels, plus the half page 600, less the page of 1000 gives -400. The
    // upper limit falls below the lower one, and the result must be 0, not negative.
    EXPECT_EQ(small.SetPosition(500), 0);
}

TEST(TimeAxisTest, ScrollToAndSmoothSteps) {
    TimeAxis axis = MakeAxis(1e8, 1000000, 900, 0);
    axis.SetPosition(10000);
    // The page of 900 pixels starts at sample 1000 and shows 90 samples, so 1050 is visible. -1
    // can mean "no move" because real positions are never below 0.
    EXPECT_EQ(axis.ScrollTarget(1000 + 50), -1) << "in view: no move";
    EXPECT_EQ(axis.ScrollTarget(5000), 50000 - 300) << "outside: a third into the page";
    EXPECT_EQ(axis.ScrollTarget(10), 0) << "near the start: the view begins at 0";
    // The offsets speed up and then slow down symmetrically: 100, 200, 400, 800 from the start,
    // and 400, 100 and 0 short of the target after passing the middle. The call only computes
    // positions; the axis stays at 10000, so the next call starts from there again.
    const auto steps = axis.SmoothSteps(10000 + 1600, true);
    EXPECT_EQ(steps,
              (std::vector<int64_t>{10100, 10200, 10400, 10800, 11200, 11400, 11500, 11600}));
    // Without the smooth flag, one small first step is followed directly by the target.
    EXPECT_EQ(axis.SmoothSteps(11600, false), (std::vector<int64_t>{10100, 11600}));
}

TEST(TimeAxisTest, ZoomAtKeepsTheSampleUnderThePointer) {
    TimeAxis axis = MakeAxis(1e8, 1000000, 1000, -5);
    axis.SetPosition(20000);
    const double before = axis.SampleAt(300);
    axis.ZoomAt(-4, 300);
    // The tolerance is 10 pixels expressed in samples. At level -4, 5e7 pixels per second, a pixel
    // covers 2 samples, so 20 samples may be lost to rounding the position.
    EXPECT_NEAR(axis.SampleAt(300), before, 10 * axis.rate / axis.Pps());
    // Levels far outside the ladder are limited to the axis's own range, not refused.
    axis.ZoomAt(100, 0);
    EXPECT_EQ(axis.zoom, axis.MaxZoom());
    axis.ZoomAt(-100, 0);
    EXPECT_EQ(axis.zoom, axis.FitZoom());
}

TEST(TimeAxisTest, DataLengthScrollsBackAndThumbScalesBeyond32Bits) {
    TimeAxis axis = MakeAxis(1e8, 1000000, 1000, 0);
    axis.SetPosition(5000000);  // sample 500000 at the left edge
    // 100000 samples end at pixel 1000000, left of the current view, so that pixel is returned as
    // the place to scroll to. When the data grows the view is still valid and the answer is -1.
    EXPECT_EQ(axis.SetDataLength(100000), 1000000) << "back toward the new end";
    EXPECT_EQ(axis.SetDataLength(2000000), -1);

    TimeAxis big = MakeAxis(1e9, 100000000000ull, 1000, 3);  // 10^12 pixels
    // Scroll bars take 32-bit values, so a longer range is scaled onto 0 to 2147483647. One thumb
    // step is then about 10^12 / 2^31 = 466 pixels, which is why the way back is checked only to
    // within 1000.
    EXPECT_EQ(big.BarMaximum(), 2147483647);
    big.SetPosition(500000000000);
    const int thumb = big.ThumbOf(big.position);
    EXPECT_NEAR(double(thumb), 2147483647.0 / 2, 2);
    EXPECT_NEAR(double(big.PositionOfThumb(thumb)), 500000000000.0, 1000);
}

// --- mark manager -----------------------------------------------------------------------------

TEST(MarkManagerTest, MessagesAndTexts) {
    test::FakeOwner owner;
    owner.groupList =
        L"<LIST><ITEM ID=\"1\" NAME=\"A\"/><ITEM NAME=\"X\"/><ITEM ID=\"2\" NAME=\"B\"/></LIST>";
    CMarkManager marks;
    marks.SetRate(1e9);
    marks.SetCallback(&owner);
    marks.SubscribeGroup(1);
    ASSERT_NE(owner.Last(MSG_MARK_SUBSCRIBE_GROUP_LIST), nullptr);
    EXPECT_EQ(owner.Last(MSG_MARK_SUBSCRIBE_GROUP_LIST)->text,
              L"<LIST><ITEM ID=\"1\" TYPE=\"255\"/></LIST>");

    std::wstring names, ids;
    // The item without an ID is left out of both lists, which keeps names and ids paired by index.
    // Each entry ends with a semicolon, the last one too.
    marks.GetGroupNames(names, ids);
    EXPECT_EQ(names, L"A;B;");
    EXPECT_EQ(ids, L"1;2;");

    marks.AddMark(1500);
    const test::SentMessage* add = owner.Last(MSG_MARK_ADD);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text, L"<MARK><ITEM NAME=\"BEGIN\" VALUE=\"1.5us\" /></MARK>");
    // The second argument carries the group subscribed above, which the manager remembers for
    // later messages.
    EXPECT_EQ(add->second.AsUInt32(), 1u);

    // A click at sample 123456789 at 1 GS/s goes out at full precision, not as "123.457ms".
    marks.AddMark(123456789);
    const std::wstring text = owner.Last(MSG_MARK_ADD)->text;
    // Skips the 7 characters of VALUE=" to reach the first one of the number.
    const auto open = text.find(L"VALUE=\"") + 7;
    double seconds = 0;
    ParseTypedValue<XMLVALUE::TIME>(text.substr(open, text.find(L'"', open) - open), &seconds);
    // Compared exactly: a time rounded for display would come back as sample 123457000 and the
    // mark would sit beside the click.
    EXPECT_EQ(seconds * 1e9, 123456789.0);

    uint32_t id = 99;
    marks.GetNextMark(0, id);
    // Times travel as doubles in seconds, so even sample 0 must carry the double type tag and not
    // an integer zero.
    EXPECT_EQ(owner.Last(MSG_MARK_GET_NEXT)->first.type, uint32_t(V_DOUBLE));
    EXPECT_EQ(owner.Last(MSG_MARK_GET_NEXT)->first.AsDouble(), 0.0);
    marks.GetPrevMark(2000, id);
    EXPECT_DOUBLE_EQ(owner.Last(MSG_MARK_GET_PRO)->first.AsDouble(), 2e-6);
    marks.SetMarkPosition(7, 3000);
    EXPECT_DOUBLE_EQ(owner.Last(MSG_MARK_SET_POINT)->second.AsDouble(), 3e-6);
    marks.DeleteAllMarks();
    EXPECT_EQ(owner.Last(MSG_MARK_DELETE_ALL)->first.AsUInt32(), 1u);
    marks.ShowManager();
    EXPECT_EQ(owner.Count(MSG_MARK_SHOW_MANAGER), 1);
}

TEST(MarkManagerTest, ReadsMarksAndRanges) {
    test::FakeOwner owner;
    owner.marks = {{0x10001, L"M1", 1e-6, 6, 0x123456, 0x654321, L"note"}, {0x10002, L"M2", 3e-6}};
    CMarkManager marks;
    marks.SetRate(1e9);
    marks.SetCallback(&owner);
    std::wstring name, iconPath, tip;
    uint32_t type = 0, icon = 0;
    double begin = 0, end = 0;
    COLORREF back = 0, text = 0;
    marks.GetMark(0x10001, name, type, begin, end, back, text, iconPath, icon, tip);
    EXPECT_EQ(name, L"M1");
    EXPECT_EQ(type, 6u);
    // Callers work in samples, the messages in seconds: 1e-6 s times 1e9 S/s is sample 1000.
    EXPECT_DOUBLE_EQ(begin, 1000);
    EXPECT_EQ(back, 0x123456u);
    EXPECT_EQ(text, 0x654321u);
    EXPECT_EQ(iconPath, L"res\\a.ico");
    EXPECT_EQ(icon, 3u);
    EXPECT_EQ(tip, L"note");

    uint32_t id = 0;
    EXPECT_TRUE(marks.GetNextMarkInRange(500, 1000, id)) << "a mark exactly at the limit";
    EXPECT_EQ(id, 0x10001u);
    // A miss sets id to 0, so the id found by the previous call does not survive it.
    EXPECT_FALSE(marks.GetNextMarkInRange(500, 999, id));
    EXPECT_EQ(id, 0u);

    // Unknown id: the out values stay.
    name = L"keep";
    marks.GetMarkLabel(0x10009, name, begin, back, text);
    EXPECT_EQ(name, L"keep");
}

TEST(MarkManagerTest, WithoutCallbackNothingIsSent) {
    CMarkManager marks;
    marks.SubscribeGroup(5);
    // The group is recorded even though no message can go out.
    EXPECT_EQ(marks.groupId(), 5u);
    uint32_t id = 0;
    EXPECT_FALSE(marks.GetNextMark(1, id));
    double begin = 7;
    marks.GetMarkPosition(1, begin);
    EXPECT_EQ(begin, 7);
    EXPECT_EQ(marks.DeleteMark(1), 0);
    EXPECT_TRUE(marks.GetGroupMarkList().empty());
    EXPECT_TRUE(marks.Marks().empty());
}

TEST(MarkManagerTest, PaintsReadMarksOnceUntilInvalidated) {
    test::FakeOwner owner;
    // The marks lie at samples 1000 to 20000, so each of them is inside the painted range.
    for (uint32_t i = 1; i <= 20; ++i) owner.marks.push_back({0x10000 + i, L"M", i * 1e-6});
    CMarkManager marks;
    marks.SetRate(1e9);
    marks.SetCallback(&owner);
    for (int paint = 0; paint < 50; ++paint) {
        EXPECT_EQ(marks.MarksIn(0, 1e9).size(), 20u);
    }
    const int afterFirst = owner.Count(MSG_MARK_GET_INFO);
    EXPECT_EQ(afterFirst, 20) << "one read per mark for fifty paints";
    EXPECT_EQ(marks.snapshotBuilds(), 1);
    // A drag moves the mark in the snapshot too: one message, no rebuild.
    marks.SetMarkPosition(0x10001, 30000);
    // The moved mark now lies behind the last one at 20000, so the snapshot has to be put back in
    // order of position, not just updated in place.
    EXPECT_EQ(marks.Marks().back().id, 0x10001u);
    EXPECT_EQ(marks.snapshotBuilds(), 1);
    marks.InvalidateMarks();
    // Only called so that the dropped snapshot is needed again; the count is read afterwards.
    marks.Marks();
    EXPECT_EQ(marks.snapshotBuilds(), 2);
}

TEST(MarkManagerTest, WalkEndsWhenTheMarkNodeDoesNotAdvance) {
    // A node that answers the same mark for every query.
    struct Stuck final : ILogicCallback {
        int ShowProperty(const wchar_t*) override { return 0; }
        BOOL Query(uint32_t, uint32_t*) override { return FALSE; }
        int SendMessage(uint32_t id, MessageArg, MessageArg second) override {
            // Answers go back through the pointer in the second argument: an id for the next-mark
            // query, XML text for the mark's data.
            if (id == MSG_MARK_GET_NEXT) *second.AsPointer<uint32_t>() = 0x10001;
            if (id == MSG_MARK_GET_INFO) {
                *second.AsPointer<std::wstring>() =
                    L"<MARK><ITEM NAME=\"BEGIN\" VALUE=\"1us\"/></MARK>";
            }
            return 1;
        }
    } stuck;
    CMarkManager marks;
    marks.SetRate(1e9);
    marks.SetCallback(&stuck);
    // The walk has to stop once the next mark is no further on than the current one. Trusting the
    // node's answers would loop without end.
    EXPECT_EQ(marks.Marks().size(), 1u);
}

// --- find results -----------------------------------------------------------------------------

TEST(FindDisplayTest, RangeQueryResultsAndGroups) {
    test::FakeOwner owner;
    owner.finds = {{0x30001, 7, 1e-6, 2e-6, 0x0000FF}, {0x30002, 8, 3e-6, 3e-6}};
    FindDisplay finds;
    finds.rate = 1e8;
    finds.callback = &owner;
    EXPECT_FALSE(finds.QueryRange(0, 1000)) << "only with the show-all flag";
    EXPECT_EQ(owner.Count(MSG_FIND_GET_RANGER), 0);
    finds.showAll = true;
    finds.findGroup = 3;
    ASSERT_TRUE(finds.QueryRange(0, 1000));
    // The sample range is sent as time texts: 1000 samples at 1e8 S/s are 10us.
    EXPECT_EQ(owner.Last(MSG_FIND_GET_RANGER)->text, L"<FIND ID=\"3\" BEGIN=\"0s\" END=\"10us\"/>");
    // Find ids are grouped by the source they belong to. The second result begins and ends at the
    // same time and is still listed.
    EXPECT_EQ(finds.bySource[7], std::vector<uint32_t>{0x30001});
    EXPECT_EQ(finds.bySource[8], std::vector<uint32_t>{0x30002});
    finds.QueryRange(0, 1000);
    EXPECT_EQ(owner.Count(MSG_FIND_GET_RANGER), 1) << "the same range is not asked again";

    FindResult r;
    ASSERT_TRUE(finds.GetResult(0x30001, r));
    EXPECT_EQ(r.source, 7u);
    EXPECT_EQ(r.begin, 100);
    EXPECT_EQ(r.end, 200);
    EXPECT_EQ(r.color, 0x0000FFu);
    finds.GetResult(0x30001, r);
    // The second read of the same id is answered from memory, with no further message.
    EXPECT_EQ(owner.Count(MSG_FIND_GET_INFO), 1);
    EXPECT_FALSE(finds.GetResult(0x39999, r));

    std::wstring names, ids;
    finds.GetGroupNames(names, ids);
    EXPECT_EQ(names, L"F1;");
    EXPECT_EQ(ids, L"3;");
    // The alpha falls by 10 per step from 200: step 19 gives 10, step 20 gives 0.
    EXPECT_EQ(FindDisplay::FadeAlpha(0), 200);
    EXPECT_EQ(FindDisplay::FadeAlpha(19), 10);
    EXPECT_EQ(FindDisplay::FadeAlpha(20), 0);
}

// --- rows -------------------------------------------------------------------------------------

TEST(RowItemTest, DefaultsCaptionsAndPainters) {
    auto* row = new CRowItem();
    EXPECT_EQ(row->height, 35);
    EXPECT_EQ(row->indent, 10);
    EXPECT_FALSE(row->expanded());
    EXPECT_FALSE(row->selected());
    EXPECT_EQ(row->image, -1);
    EXPECT_EQ(row->GetItemFlags(), 0x10000u);
    std::wstring out;
    row->SetCaption(L"Bus0");
    EXPECT_EQ(row->GetCaption(out), L"Bus0");
    row->SetCaption(L"Bus1");
    EXPECT_EQ(row->GetCaption(out), L"Bus1") << "the name follows an unchanged caption";
    row->itemData = 9;
    row->ClearItemData(5);
    // The stored 9 is cleared although 5 was passed, so the argument need not match the data.
    EXPECT_EQ(row->GetItemData(), 0u);
    row->SetHeight(5);
    // Heights are limited to 20 to 1000 pixels; values outside are moved to the nearer limit.
    EXPECT_EQ(row->height, 20);
    row->SetHeight(5000);
    EXPECT_EQ(row->height, 1000);
    // The row is released through its own Destroy and must not be used afterwards. The checks
    // above are EXPECTs, so a failing one still reaches this call.
    row->Destroy();
}

}  // namespace
