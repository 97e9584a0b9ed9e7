// The property sheet without a window: how the sheet is read, the options, the spin item's
// format, snapping and arrows, and what every kind reports.
#include <gtest/gtest.h>

#include "common/propgrid/FileDialog.h"
#include "common/propgrid/PropertySheet.h"

using namespace Orvane3;

namespace {

// Covers plain, fractional and exponent steps. 0.07 has no exact binary form, so its 2 decimals
// come from its shortest text, and 1e-15 would need 15 but stops at the cap of 10.
TEST(SpinItem, DecimalsComeFromTheStep) {
    const struct {
        double step;
        int decimals;
    } cases[] = {{1, 0},    {0.5, 1}, {0.25, 2}, {1.25, 2}, {1.1, 1},   {0.07, 2},
                 {0.33, 2}, {2.2, 1}, {100, 0},  {1e-7, 7}, {1e-15, 10}};
    for (const auto& c : cases) {
        // The step is streamed into the message so that a failure tells which row it came from.
        EXPECT_EQ(StepDecimals(c.step), c.decimals) << c.step;
    }
}

// Each row takes the path of typed text: ReadNumber, SnapSpinValue, then SpinDisplayText. 3.3 is
// 6.6 steps of 0.5 and goes up to 7 steps, while 3.2 is 6.4 steps and goes down to 6.
TEST(SpinItem, TypedNumbersAreSnappedIntoTheRange) {
    const struct {
        // With an empty unit the expected text still ends in a blank, since the display adds it
        // before the unit.
        const wchar_t *min, *max, *step, *unit, *typed, *shown;
    } cases[] = {
        {L"0", L"10", L"0.5", L"V", L"3.3", L"3.5 V"},
        {L"0", L"10", L"0.5", L"V", L"3.2", L"3.0 V"},
        {L"0", L"10", L"0.5", L"V", L"-4", L"0.0 V"},
        {L"0", L"10", L"0.5", L"V", L"12", L"10.0 V"},
        {L"0", L"10", L"0.5", L"V", L"abc", L"0.0 V"},
        {L"1", L"10", L"2", L"", L"4", L"5 "},  // the grid starts at the minimum
        {L"0", L"100", L"1", L"ms", L"3.4 ms", L"3 ms"},
        {L"0", L"5", L"1.1", L"", L"3.3", L"3.3 "},
        {L"", L"", L"", L"", L"250", L"100 "},    // 0 to 0 is 0 to 100
        {L"0", L"10", L"0", L"", L"7.6", L"8 "},  // a step of 0 is 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The value passed here has no effect on the result, because SnapSpinValue uses only the
        // range and the step.
        const SpinSetup spin = MakeSpinSetup(L"0", c.min, c.max, c.step, c.unit);
        EXPECT_EQ(SpinDisplayText(SnapSpinValue(ReadNumber(c.typed), spin), spin), c.shown);
    }
    // The value read from the sheet is brought into the range.
    EXPECT_EQ(MakeSpinSetup(L"50", L"0", L"10", L"1", L"").value, 10);
    // The bound itself is assigned to the value, so comparing the doubles exactly is sound.
    EXPECT_EQ(MakeSpinSetup(L"-5", L"1", L"10", L"1", L"").value, 1);
}

TEST(SpinItem, ArrowsStepAndStopAtTheBounds) {
    // A step of 0.5 is exact in binary, so the results below can be compared without a tolerance.
    const SpinSetup spin = MakeSpinSetup(L"0", L"0", L"10", L"0.5", L"V");
    EXPECT_EQ(SpinArrowValue(L"3.5 V", true, spin), 4.0);
    EXPECT_EQ(SpinArrowValue(L"3.5 V", false, spin), 3.0);
    // 0 - 0.5 falls below the minimum and is raised back to 0 before snapping.
    EXPECT_EQ(SpinArrowValue(L"0.0 V", false, spin), 0.0);
    EXPECT_EQ(SpinArrowValue(L"10.0 V", true, spin), 10.0);
    EXPECT_EQ(SpinArrowValue(L"3.3", true, spin), 4.0);  // snapped after the step
}

// The empty piece in "a;;c" adds no option but uses up index 1, so c has data 2, or 1 << 2 = 4 as
// a flag.
TEST(PropertySheet, OptionsKeepTheIndexOfEveryPiece) {
    const std::vector<PropertyOption> plain = ParseOptions(L"a;;c", false);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].data, 0);
    EXPECT_EQ(plain[1].text, L"c");
    EXPECT_EQ(plain[1].data, 2);
    const std::vector<PropertyOption> flags = ParseOptions(L"a;;c", true);
    EXPECT_EQ(flags[0].data, 1);
    EXPECT_EQ(flags[1].data, 4);
    // Past bit 62 no mask can hold a flag.
    std::wstring many;
    // Makes 70 filled pieces and an empty last one. Indexes 0 to 62 are kept, which gives the 63
    // options expected below.
    for (int i = 0; i < 70; ++i) many += L"x;";
    const std::vector<PropertyOption> wide = ParseOptions(many, true);
    ASSERT_EQ(wide.size(), 63u);
    EXPECT_EQ(wide.back().data, int64_t{1} << 62);
    // An empty text still goes round the loop once, with one empty piece that adds nothing.
    EXPECT_TRUE(ParseOptions(L"", false).empty());
}

// SHEET has no CTYPE and so becomes the category that holds the rest. The sheet is filled again
// further down, which destroys the first tree, so root, a and group must not be used after that.
TEST(PropertySheet, TreePathsAndWhatIsLeftOut) {
    PropertySheet sheet;
    ASSERT_TRUE(BuildPropertySheet(
        L"<SHEET CAPTION=\"设置\">"
        L"<ITEM NAME=\"a\" CAPTION=\"A\" CTYPE=\"EDIT\" VALUE=\"x\" TIP=\"说明\"/>"
        L"<GROUP NAME=\"g\" CAPTION=\"G\" CTYPE=\"category\" VALUE=\"0\" ENABLE=\"0\">"
        L"<ITEM NAME=\"b\" CTYPE=\"bool\" VALUE=\"true\"/></GROUP>"
        L"<GROUP NAME=\"h\" HIDE=\"1\"><ITEM NAME=\"c\" CTYPE=\"edit\"/></GROUP>"
        L"<ITEM NAME=\"o\" CTYPE=\"ICON\" VALUE=\"7\"/>"
        L"</SHEET>",
        sheet));
    ASSERT_EQ(sheet.roots.size(), 1u);
    const PropertyItem& root = *sheet.roots[0];
    EXPECT_EQ(root.kind, PropertyKind::Category);
    EXPECT_EQ(root.caption, L"设置");
    EXPECT_TRUE(root.expanded);
    // The items a and o and the group g are left; h is hidden and takes c with it.
    ASSERT_EQ(root.children.size(), 3u);
    const PropertyItem* a = sheet.Find(L"/SHEET/ITEM[@NAME=\"a\"]");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ctype, L"edit");
    EXPECT_EQ(a->tip, L"说明");
    const PropertyItem* group = sheet.Find(L"/SHEET/GROUP[@NAME=\"g\"]");
    ASSERT_NE(group, nullptr);
    // VALUE "0" and ENABLE "0" would each be enough to collapse the group.
    EXPECT_FALSE(group->expanded);
    EXPECT_FALSE(group->enabled);
    // "true" checks a bool item as the typed value reads it.
    EXPECT_TRUE(ReadBoolValue(sheet.Find(L"/SHEET/GROUP[@NAME=\"g\"]/ITEM[@NAME=\"b\"]")->value));
    // A hidden element has no item, so its path finds nothing.
    EXPECT_EQ(sheet.Find(L"/SHEET/GROUP[@NAME=\"h\"]"), nullptr);
    EXPECT_EQ(sheet.Find(L"/SHEET/ITEM[@NAME=\"o\"]")->kind, PropertyKind::Other);

    // A sheet whose root is an item kind has no category to hang it on.
    ASSERT_TRUE(BuildPropertySheet(L"<ITEM CTYPE=\"edit\"/>", sheet));
    // The call succeeded all the same: parsing worked and only the item was left out.
    EXPECT_TRUE(sheet.roots.empty());
    std::wstring error;
    EXPECT_FALSE(BuildPropertySheet(L"<SHEET", sheet, &error));
    EXPECT_FALSE(error.empty());
}

TEST(PropertySheet, WhatEachKindShowsAndReports) {
    PropertySheet sheet;
    ASSERT_TRUE(BuildPropertySheet(
        L"<S><I NAME=\"e\" CTYPE=\"enum\" OPTIONS=\"x;y;z\" VALUE=\"2\"/>"
        L"<I NAME=\"f\" CTYPE=\"flags\" OPTIONS=\"a;b;c\" VALUE=\"5\"/>"
        L"<I NAME=\"s\" CTYPE=\"slider\" VALUE=\"150\" MIN=\"10\"/>"
        L"<I NAME=\"p\" CTYPE=\"spin\" VALUE=\"2.3\" MIN=\"0\" MAX=\"10\" STEP=\"0.5\" UNIT=\"V\"/>"
        L"<I NAME=\"b\" CTYPE=\"bool\" VALUE=\"FALSE\"/>"
        L"<I NAME=\"t\" CTYPE=\"edit\"/></S>",
        sheet));
    // Gives the item by its NAME under the root S. The callers dereference the result at once, so
    // the name must be one from the XML above.
    auto item = [&](const wchar_t* name) {
        return sheet.Find(std::wstring(L"/S/I[@NAME=\"") + name + L"\"]");
    };
    EXPECT_EQ(DisplayText(*item(L"e")), L"z");
    item(L"e")->value = L"-1";  // nothing chosen yet
    EXPECT_EQ(DisplayText(*item(L"e")), L"");
    item(L"e")->value = L"2";
    // 5 is 1 + 4, so the first and third flags are set.
    EXPECT_EQ(DisplayText(*item(L"f")), L"a; c");
    // No MAX is given, so the maximum starts from 100 and is then raised to the value 150.
    EXPECT_EQ(item(L"s")->sliderMin, 10);
    EXPECT_EQ(item(L"s")->sliderMax, 150);          // a maximum below the value becomes the value
    EXPECT_EQ(DisplayText(*item(L"p")), L"2.3 V");  // shown as given, snapped on a change

    // The enum rows cover an index, an option's text and a text that matches nothing. For the spin
    // item "3.3 V" loses its unit and snaps to 3.5.
    const struct {
        const wchar_t* name;
        const wchar_t* given;
        const wchar_t* reported;
    } cases[] = {
        {L"e", L"0", L"0"},      {L"e", L"y", L"1"},          {L"e", L"nope", L""},
        {L"f", L"6", L"6"},      {L"p", L"3.3 V", L"3.5"},    {L"b", L"true", L"TRUE"},
        {L"b", L"no", L"FALSE"}, {L"t", L"  x y \t", L"x y"}, {L"t", L"   ", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReportedValue(*item(c.name), c.given), c.reported) << c.name << " " << c.given;
    }
}

TEST(FileDialogSeam, FiltersAndAnswers) {
    // The input alternates names and pattern lists between bars. A name that already holds its
    // patterns is kept, while "Data" gets them added, with ";" turned into a blank.
    EXPECT_EQ(QtFilterOf(L"工程文件 (*.ov)|*.ov|All files (*.*)|*.*||"),
              L"工程文件 (*.ov);;All files (*.*)");
    EXPECT_EQ(QtFilterOf(L"Data|*.csv;*.bin||"), L"Data (*.csv *.bin)");
    EXPECT_EQ(QtFilterOf(L""), L"");

    // Without a handler every dialog is cancelled.
    EXPECT_FALSE(ShowFileDialog(FileDialogRequest{}).has_value());
    ScopedFileDialogHandler answer{
        [](const FileDialogRequest& r) -> std::optional<std::wstring> { return r.title + L".ov"; }};
    FileDialogRequest request;
    request.title = L"p";
    // The answer is built from the title, which shows that the request reached the handler.
    EXPECT_EQ(ShowFileDialog(request), L"p.ov");
}

}  // namespace
