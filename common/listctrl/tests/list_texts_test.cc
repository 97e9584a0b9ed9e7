// The list's configuration, rows, colour and option texts read into their records.
#include <gtest/gtest.h>

#include "common/listctrl/ListTexts.h"
#include "common/xml/XmlDom.h"

using namespace Orvane3;

namespace {

// The result of ReadListConfig is dropped here, so this suits only texts that are expected to
// read. A text meant to fail is given to ReadListConfig directly, where its false can be checked.
ListConfig Config(const std::wstring& text) {
    ListConfig config;
    ReadListConfig(text, config);
    return config;
}

// The row's root element is what MakeRowCells reads, matched against the columns by name. The
// document ends with this function, so the cells are examined after their XML is gone and must
// hold their own values.
RowCells Cells(const std::wstring& row, const std::vector<ColumnInfo>& columns) {
    CXMLDOMDocumentHelpPtr doc;
    EXPECT_TRUE(doc.LoadXmlTextToDocument(row));
    return MakeRowCells(doc.GetDocumentElement(), columns);
}

}  // namespace

// A missing STYLE and an empty one differ: without the element the item height stays 0, with it an
// absent height becomes -1. A height of 9 also gives -1 while 40 is taken as it is, and an unknown
// line style such as GRID falls back to 0.
TEST(ListTexts, StyleAttributesAndTheirDefaults) {
    struct Case {
        std::wstring style;
        int32_t showToolBar, styleBits, lineStyle, itemHeight, logoWidth, logoHeight;
    } cases[] = {
        {L"", 0, 0, 0, 0, 0, 0},
        {L"<STYLE/>", 0, 0, 0, -1, 0, 0},
        {L"<STYLE ITEMHEIGHT=\"9\"/>", 0, 0, 0, -1, 0, 0},
        {L"<STYLE ITEMHEIGHT=\"40\" SHOWTOOLBAR=\"1\"/>", 1, 0, 0, 40, 0, 0},
        {L"<STYLE SELECTTYPE=\"SELTYPE_SINGLE\" LINESTYLE=\"LINE_GIRD\"/>", 0, 4, 3, -1, 0, 0},
        {L"<STYLE SELECTTYPE=\"SELTYPE_MULTI\" LINESTYLE=\"LINE_HORZ\"/>", 0, 0, 1, -1, 0, 0},
        {L"<STYLE LINESTYLE=\"LINE_VERT\" LOGOWIDTH=\"16\" LOGOHIGH=\"12\"/>", 0, 0, 2, -1, 16, 12},
        {L"<STYLE LINESTYLE=\"GRID\"/>", 0, 0, 0, -1, 0, 0},
    };
    for (const Case& c : cases) {
        const ListConfig config = Config(L"<LCINFO NAME=\"x\">" + c.style + L"</LCINFO>");
        const ListStyle& s = config.style;
        EXPECT_EQ(s.showToolBar, c.showToolBar) << c.style;
        EXPECT_EQ(s.styleBits, c.styleBits) << c.style;
        EXPECT_EQ(s.lineStyle, c.lineStyle) << c.style;
        EXPECT_EQ(s.itemHeight, c.itemHeight) << c.style;
        EXPECT_EQ(s.logoWidth, c.logoWidth) << c.style;
        EXPECT_EQ(s.logoHeight, c.logoHeight) << c.style;
    }
}

TEST(ListTexts, ColumnsToolBarAndUnreadableTexts) {
    // The texts mix known and unknown words on purpose: SPINNER is no known kind, and MIDDLE is no
    // known alignment, so it ends as 0, while CENTER gives 1 and RIGHT gives 2.
    const ListConfig config = Config(
        L"<LCINFO><TOOLBAR><SUBTOOLBAR><TOOLBARCTRL NAME=\"a\" TYPE=\"BUTTON\"/></SUBTOOLBAR>"
        L"</TOOLBAR><COLUMNS>"
        L"<COLUMNNODE TYPE=\"TEXT\" NAME=\"ID\" TITLE=\"编号\" WIDTH=\"60\" ALIGNMENT=\"RIGHT\" "
        L"MSG=\"m\" TIP=\"t\"/>"
        L"<COLUMNNODE TYPE=\"COMBOBOX\" NAME=\"C\" ALIGNMENT=\"MIDDLE\" OPTION=\"a;;b;\" "
        L"EDITABLE=\"1\" ENABLE=\"0\"/>"
        L"<COLUMNNODE TYPE=\"SPINNER\" NAME=\"X\"/>"
        L"<COLUMNNODE TYPE=\"CHECK\" NAME=\"K\" ALIGNMENT=\"CENTER\"/>"
        L"</COLUMNS><COLUMNS><COLUMNNODE TYPE=\"TEXT\" NAME=\"second\"/></COLUMNS></LCINFO>");
    ASSERT_EQ(config.columns.size(), 3u);  // the unknown kind is skipped, the second COLUMNS too
    const ColumnInfo& id = config.columns[0];
    EXPECT_EQ(id.kind, CELL_TEXT);
    EXPECT_EQ(id.title, L"编号");
    EXPECT_EQ(id.width, 60);
    EXPECT_EQ(id.alignment, 2);
    EXPECT_EQ(id.msg, L"m");
    EXPECT_EQ(id.enable, 1);
    const ColumnInfo& combo = config.columns[1];
    EXPECT_EQ(combo.alignment, 0);
    EXPECT_EQ(combo.title, L"");
    EXPECT_EQ(combo.msg, L"");
    // A column without WIDTH gets 1, not 0. Likewise ENABLE counts as 1 when it is absent, as the
    // first column shows, so only an explicit 0 turns a column off.
    EXPECT_EQ(combo.width, 1);
    EXPECT_EQ(combo.enable, 0);
    EXPECT_EQ(combo.editable, 1);
    // The option text is kept as written, empty parts included; only the choices split from it
    // drop them.
    EXPECT_EQ(combo.option, L"a;;b;");
    EXPECT_EQ(combo.choices, (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(config.columns[2].alignment, 1);
    ASSERT_TRUE(config.hasToolBar);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with this prefix. The two blanks before encoding and the line break are part
    // of what is compared.
    EXPECT_EQ(
        config.toolBar.rfind(L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n<TOOLBAR>", 0), 0u);

    ListConfig broken;
    // Two columns are put in beforehand so that the check below proves a failed read empties the
    // list rather than leaving old columns behind.
    broken.columns.resize(2);
    EXPECT_FALSE(ReadListConfig(L"<LCINFO><COLUMNS>", broken));
    EXPECT_TRUE(broken.columns.empty());
    EXPECT_FALSE(broken.hasToolBar);
}

TEST(ListTexts, OptionsAndColours) {
    EXPECT_EQ(SplitOptions(L"a;;b;"), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_TRUE(SplitOptions(L"").empty());
    EXPECT_TRUE(SplitOptions(L";;").empty());

    // Red is the lowest byte and blue the third, so 0;128;255 becomes 0xFF8000. Each part keeps
    // only its low eight bits: 300 gives 44, and 256;-1;513 gives 0, 255 and 1, hence 0x01FF00. A
    // part that is missing or no number counts as 0, and 255,0,0 is a single part read up to its
    // first comma.
    struct Case {
        std::wstring text;
        COLORREF color;
    } cases[] = {{L"0;128;255", 0xFF8000}, {L"300;0;0", 44},   {L"255,0,0", 255},
                 {L"1;2", 0x0201},         {L"x;7;y", 0x0700}, {L"256;-1;513", 0x01FF00}};
    for (const Case& c : cases) {
        ColorCellInfo cell;
        ParseColorText(cell, c.text);
        EXPECT_EQ(cell.color, c.color) << c.text;
        EXPECT_EQ(cell.value, c.text);
    }
    // An empty text leaves the colour read before it in place, instead of resetting it to black.
    ColorCellInfo kept;
    ParseColorText(kept, L"1;2;3");
    ParseColorText(kept, L"");
    EXPECT_EQ(kept.color, 0x030201u);
    EXPECT_EQ(FormatColorText(255, 255, 255), L"255;255;255");
}

TEST(ListTexts, RowCellsTakeTheColumnsDefaultsAndTheirOwnAttributes) {
    // T has a message and tip for its cells to inherit, K is disabled so that a field can override
    // it, and B gets no field in the row.
    ListConfig config = Config(
        L"<LCINFO><COLUMNS>"
        L"<COLUMNNODE TYPE=\"TEXT\" NAME=\"T\" MSG=\"tm\" TIP=\"tt\"/>"
        L"<COLUMNNODE TYPE=\"COMBOBOX\" NAME=\"C\" OPTION=\"A;B\"/>"
        L"<COLUMNNODE TYPE=\"CHECK\" NAME=\"K\" ENABLE=\"0\"/>"
        L"<COLUMNNODE TYPE=\"COLOR\" NAME=\"L\"/>"
        L"<COLUMNNODE TYPE=\"BUTTON\" NAME=\"B\"/>"
        L"</COLUMNS></LCINFO>");
    // T appears twice to show that the first field wins. The last two fields, one naming an
    // unknown column and one naming none, must add no cell.
    RowCells cells = Cells(
        L"<LISTITEM ITEMID=\"1\">"
        L"<LISTFIELD COLUMNNAME=\"T\" VALUE=\"first\" LOGO=\"2\"/>"
        L"<LISTFIELD COLUMNNAME=\"T\" VALUE=\"second\"/>"
        L"<LISTFIELD COLUMNNAME=\"C\" VALUE=\"C\"/>"
        L"<LISTFIELD COLUMNNAME=\"K\" VALUE=\"1\" CAPTION=\"on\" ENABLE=\"1\" MSG=\"km\"/>"
        L"<LISTFIELD COLUMNNAME=\"L\" VALUE=\"0;128;255\"/>"
        L"<LISTFIELD COLUMNNAME=\"nobody\" VALUE=\"x\"/>"
        L"<LISTFIELD VALUE=\"no column\"/>"
        L"</LISTITEM>",
        config.columns);
    ASSERT_EQ(cells.size(), 4u);  // no field names B
    // The casts are unchecked, so each must match the TYPE its column was given above.
    auto& text = static_cast<TextCellInfo&>(*cells.at(L"T"));
    EXPECT_EQ(text.value, L"first");
    EXPECT_EQ(text.logo, 2);
    EXPECT_EQ(text.msg, L"tm");
    EXPECT_EQ(text.tip, L"tt");
    // C is not among the options A and B, and the column is not editable, so the cell takes the
    // first option.
    EXPECT_EQ(static_cast<ComboCellInfo&>(*cells.at(L"C")).value, L"A");
    auto& check = static_cast<CheckCellInfo&>(*cells.at(L"K"));
    EXPECT_EQ(check.value, 1);
    EXPECT_EQ(check.enable, 1);
    EXPECT_EQ(check.caption, L"on");
    EXPECT_EQ(check.msg, L"km");
    EXPECT_EQ(check.logo, -1);
    EXPECT_EQ(static_cast<ColorCellInfo&>(*cells.at(L"L")).color, 0xFF8000u);

    // Only the flag changes, and the same value C is now kept although it is not an option.
    config.columns[1].editable = 1;
    RowCells editable =
        Cells(L"<LISTITEM ITEMID=\"1\"><LISTFIELD COLUMNNAME=\"C\" VALUE=\"C\"/></LISTITEM>",
              config.columns);
    EXPECT_EQ(static_cast<ComboCellInfo&>(*editable.at(L"C")).value, L"C");
}

TEST(ListTexts, MenuEntries) {
    // One entry is there from the start: the failed read must leave it alone, unlike the columns
    // of a failed configuration, and the good read must replace it, giving three entries rather
    // than four.
    std::vector<MenuItemInfo> entries(1);
    EXPECT_FALSE(ReadMenu(L"", entries));
    EXPECT_EQ(entries.size(), 1u);
    ASSERT_TRUE(
        ReadMenu(L"<MENU NAME=\"m\" CAPTION=\"c\"><ITEM NAME=\"a\" CAPTION=\"甲\" MSG=\"A\"/>"
                 L"<ITEM STATUS=\"HIDE\"/><ITEM LOGO=\"3\" TIP=\"t\" STATUS=\"DISABLE\"/>"
                 L"</MENU>",
                 entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].caption, L"甲");
    EXPECT_EQ(entries[0].msg, L"A");
    EXPECT_EQ(entries[0].status, L"ENABLE");
    EXPECT_EQ(entries[0].logo, -1);
    // A hidden entry still takes its place in the list, so whoever shows the menu has to look at
    // the status.
    EXPECT_EQ(entries[1].status, L"HIDE");
    EXPECT_EQ(entries[2].logo, 3);
    EXPECT_EQ(entries[2].tip, L"t");
}
