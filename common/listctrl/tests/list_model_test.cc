// The list model's host operations on their texts: what each adds, changes, removes and hands
// back, with Qt's model tester watching every change.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>

#include "common/listctrl/ListData.h"
#include "testsupport/OffscreenApp.h"

using namespace Orvane3;

namespace {

// Qt's model tester reports what it finds as warnings starting with "FAIL!".
QStringList g_failures;
// Qt takes a plain function as message handler, hence the global list. While it is installed,
// messages without the marker are dropped.
void CollectFailures(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (message.contains(QStringLiteral("FAIL!"))) g_failures << message;
}

// Keeps reports in order as one line each, so a test can compare the whole log and notice extra
// reports as well as absent ones.
struct Recorder : IPallixCallBack {
    std::vector<std::wstring> log;
    void OnToolBarCommand(const wchar_t* m, const wchar_t* v) override {
        log.push_back(L"tool " + std::wstring(m) + L"=" + v);
    }
    void OnCellChanged(int32_t item, const wchar_t* m, const wchar_t* v) override {
        log.push_back(L"cell " + std::to_wstring(item) + L" " + m + L"=" + v);
    }
    void OnDeleteItems(const std::vector<int32_t>& items) override {
        log.push_back(L"delete " + std::to_wstring(items.size()));
    }
    void OnGetMenu(const wchar_t*, std::wstring*) override {}
    // Writes `item` as a plain number, which suits the events these tests raise, not the click
    // events, whose `item` is an address.
    int OnInvoke(const wchar_t* e, intptr_t item, intptr_t param) override {
        log.push_back(std::wstring(e) + L" " + std::to_wstring(item) + L" " +
                      std::to_wstring(param));
        return 0;
    }
};

// Three columns at positions 1 to 3: NAME, SHOW and COLOR. Position 0 is the model's hidden
// column.
constexpr const wchar_t* kConfig =
    L"<LCINFO NAME=\"t\"><COLUMNS>"
    L"<COLUMNNODE TYPE=\"TEXT\" NAME=\"NAME\" TITLE=\"名称\" MSG=\"MSG_NAME\"/>"
    L"<COLUMNNODE TYPE=\"CHECK\" NAME=\"SHOW\" TITLE=\"显示\"/>"
    L"<COLUMNNODE TYPE=\"COLOR\" NAME=\"COLOR\"/>"
    L"</COLUMNS></LCINFO>";

// Compared character by character, so the two spaces before `encoding` and the line end are part
// of the expected text.
constexpr const wchar_t* kDeclaration = L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n";

// Serves as input and as the expected output of GetItemXml, so the attribute order and the lack of
// white space matter. The name is inserted unescaped and must hold no markup characters.
std::wstring Row(int id, const std::wstring& name) {
    return L"<LISTITEM ITEMID=\"" + std::to_wstring(id) +
           L"\"><LISTFIELD COLUMNNAME=\"NAME\" VALUE=\"" + name +
           L"\"/><LISTFIELD COLUMNNAME=\"SHOW\" VALUE=\"1\"/>"
           L"<LISTFIELD COLUMNNAME=\"COLOR\" VALUE=\"1;2;3\"/></LISTITEM>";
}

std::wstring Rows(std::initializer_list<std::pair<int, std::wstring>> rows) {
    std::wstring text = L"<LCDATA>";
    for (const auto& [id, name] : rows) text += Row(id, name);
    return text + L"</LCDATA>";
}

class ListModel : public ::testing::Test {
protected:
    // The handler is installed before the tester, so that nothing the tester finds is missed, and
    // the tester before Init, so that the first configuration is watched too. The list is cleared
    // because it outlives each test.
    void SetUp() override {
        App();
        g_failures.clear();
        previous_ = qInstallMessageHandler(&CollectFailures);
        tester_ = std::make_unique<QAbstractItemModelTester>(
            &model, QAbstractItemModelTester::FailureReportingMode::Warning);
        model.SetCallBack(&host);
        ASSERT_TRUE(model.Init(kConfig, nullptr));
    }
    void TearDown() override {
        // The tester goes while its handler is still installed; the failures are judged after both
        // are out of the way.
        tester_.reset();
        qInstallMessageHandler(previous_);
        EXPECT_TRUE(g_failures.isEmpty()) << g_failures.join(QLatin1Char('\n')).toStdString();
    }
    // Reads position 1, the NAME column, through the model's display data.
    std::wstring Name(int row) { return model.data(model.index(row, 1)).toString().toStdWString(); }

    COVListData model;
    Recorder host;
    std::unique_ptr<QAbstractItemModelTester> tester_;
    QtMessageHandler previous_ = nullptr;
};

}  // namespace

// FALSE goes with a text that is empty, does not parse or has a root without children. TRUE does
// not promise a row: the LISTITEM without an ITEMID and the one without fields are both passed
// over, giving TRUE with a count of 0. In 5, 6, 5 the repeated ID is dropped, leaving 2.
TEST_F(ListModel, AddItemsTexts) {
    struct Case {
        std::wstring text;
        BOOL result;
        int count;
    } cases[] = {
        {L"", FALSE, 0},
        {L"<LCDATA/>", FALSE, 0},
        {L"<LCDATA", FALSE, 0},
        {Rows({{5, L"a"}, {6, L"b"}, {5, L"c"}}), TRUE, 2},
        {L"<LISTITEM ITEMID=\"7\"><LISTFIELD COLUMNNAME=\"NAME\" VALUE=\"x\"/></LISTITEM>", TRUE,
         1},
        {L"<LISTITEM ITEMID=\"7\"/>", FALSE, 0},
        {L"<LCDATA><LISTITEM><LISTFIELD COLUMNNAME=\"NAME\"/></LISTITEM><LISTITEM ITEMID=\"3\"/>"
         L"</LCDATA>",
         TRUE, 0},
        // Without a LISTITEM child the root itself is the one row, whatever its children.
        {L"<ROW ITEMID=\"9\"><LISTFIELD COLUMNNAME=\"NAME\" VALUE=\"r\"/></ROW>", TRUE, 1},
    };
    for (const Case& c : cases) {
        // Emptied before each case, so the counts are those of the one text.
        model.DeleteAllItems();
        EXPECT_EQ(model.AddItems(c.text.c_str()), c.result) << c.text;
        EXPECT_EQ(model.GetItemCount(), c.count) << c.text;
        EXPECT_EQ(model.rowCount(), c.count);
    }
    model.DeleteAllItems();
    model.AddItems(Rows({{5, L"a"}, {6, L"b"}}).c_str());
    // ID 6 is already there, so its new row is dropped and the old name stays; ID 8 goes to the
    // end as row 2.
    model.AddItems(Rows({{6, L"again"}, {8, L"c"}}).c_str());
    EXPECT_EQ(model.GetItemCount(), 3);
    EXPECT_EQ(Name(1), L"b");
    EXPECT_EQ(Name(2), L"c");
    // Three configured columns and the hidden one.
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("隐藏列"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("名称"));
}

TEST_F(ListModel, GetItemXmlTexts) {
    std::wstring text = L"kept";
    // Item -1 asks for all rows; with none, the answer is still TRUE and a bare root.
    ASSERT_TRUE(model.GetItemXml(&text, -1, L""));
    EXPECT_EQ(text, std::wstring(kDeclaration) + L"<LCDATA VERSION=\"1.0\"/>");

    model.AddItems(Rows({{5, L"a"}, {6, L"b"}}).c_str());
    // An empty column gives the whole row, a column name just that field.
    ASSERT_TRUE(model.GetItemXml(&text, 6, L""));
    EXPECT_EQ(text, kDeclaration + Row(6, L"b"));
    ASSERT_TRUE(model.GetItemXml(&text, 6, L"NAME"));
    EXPECT_EQ(text, std::wstring(kDeclaration) + L"<LISTFIELD COLUMNNAME=\"NAME\" VALUE=\"b\"/>");
    ASSERT_TRUE(model.GetItemXml(&text, -1, L""));
    EXPECT_EQ(text, kDeclaration +
                        (L"<LCDATA VERSION=\"1.0\">" + Row(5, L"a") + Row(6, L"b") + L"</LCDATA>"));
    // An unknown item and an unknown column both fail and leave the caller's text alone.
    text = L"kept";
    EXPECT_FALSE(model.GetItemXml(&text, 7, L""));
    EXPECT_FALSE(model.GetItemXml(&text, 5, L"NONE"));
    EXPECT_EQ(text, L"kept");
}

// The cases share row 5 and run in order, so each expected field builds on the one before. With an
// empty column, the update's children name their columns: NAME is applied although MISSING makes
// the result FALSE.
TEST_F(ListModel, UpdateItemTexts) {
    model.AddItems(Rows({{5, L"a"}, {6, L"b"}}).c_str());
    struct Case {
        std::wstring update;
        int32_t item;
        std::wstring column;
        BOOL result;
        std::wstring field;  // the stored NAME field afterwards
    } cases[] = {
        {L"<LISTFIELD VALUE=\"x\" LOGO=\"2\"/>", 5, L"NAME", TRUE,
         L"<LISTFIELD COLUMNNAME=\"NAME\" VALUE=\"x\" LOGO=\"2\"/>"},
        // Unchanged values are not written again; the order stays.
        {L"<LISTFIELD LOGO=\"2\" VALUE=\"x\"/>", 5, L"NAME", TRUE,
         L"<LISTFIELD COLUMNNAME=\"NAME\" VALUE=\"x\" LOGO=\"2\"/>"},
        {L"<X VALUE=\"gone\"/>", 5, L"NOSUCH", FALSE,
         L"<LISTFIELD COLUMNNAME=\"NAME\" VALUE=\"x\" LOGO=\"2\"/>"},
        {L"<X VALUE=\"gone\"/>", 99, L"NAME", FALSE,
         L"<LISTFIELD COLUMNNAME=\"NAME\" VALUE=\"x\" LOGO=\"2\"/>"},
        {L"<U><LISTFIELD COLUMNNAME=\"NAME\" VALUE=\"y\" ENABLE=\"0\"/>"
         L"<LISTFIELD COLUMNNAME=\"MISSING\" VALUE=\"z\"/></U>",
         5, L"", FALSE, L"<LISTFIELD COLUMNNAME=\"NAME\" VALUE=\"y\" LOGO=\"2\" ENABLE=\"0\"/>"},
        {L"<U", 5, L"NAME", FALSE,
         L"<LISTFIELD COLUMNNAME=\"NAME\" VALUE=\"y\" LOGO=\"2\" ENABLE=\"0\"/>"},
    };
    for (const Case& c : cases) {
        // The stored field is read back after failed updates too, which shows that they changed
        // nothing.
        EXPECT_EQ(model.UpdateItem(c.update.c_str(), c.item, c.column.c_str()), c.result)
            << c.update;
        std::wstring text;
        ASSERT_TRUE(model.GetItemXml(&text, 5, L"NAME"));
        EXPECT_EQ(text, kDeclaration + c.field) << c.update;
    }
    // The cell record and the display text must follow the stored XML, and the neighbouring row
    // must keep its name.
    int alignment = 0;
    EXPECT_EQ(model.GetCell(0, 1, &alignment)->enable, 0);
    EXPECT_EQ(Name(0), L"y");
    EXPECT_EQ(Name(1), L"b");

    // A colour update is parsed again; a check value is stored as a number.
    ASSERT_TRUE(
        model.UpdateItem(L"<U><LISTFIELD COLUMNNAME=\"COLOR\" VALUE=\"0;128;255\"/>"
                         L"<LISTFIELD COLUMNNAME=\"SHOW\" VALUE=\"00\"/></U>",
                         6, L""));
    // Red is the lowest byte: 0 + 128 * 0x100 + 255 * 0x10000 is 0xFF8000. The cast holds because
    // position 3 is the COLOR column.
    EXPECT_EQ(static_cast<ColorCellInfo*>(model.GetCell(1, 3, &alignment))->color, 0xFF8000u);
    std::wstring text;
    // "00" reads as 0, which differs from the stored 1, so the field is rewritten with the number
    // and not with the text as given.
    model.GetItemXml(&text, 6, L"SHOW");
    EXPECT_EQ(text, std::wstring(kDeclaration) + L"<LISTFIELD COLUMNNAME=\"SHOW\" VALUE=\"0\"/>");
}

TEST_F(ListModel, DeleteItemsAndInit) {
    model.AddItems(Rows({{5, L"a"}, {6, L"b"}, {7, L"c"}}).c_str());
    // The argument is an item ID, not a row. The later rows move up, so row 0 is then item 6, and
    // deleting 5 again finds nothing.
    EXPECT_TRUE(model.DeleteItem(5));
    EXPECT_EQ(model.GetItemCount(), 2);
    EXPECT_EQ(Name(0), L"b");
    EXPECT_EQ(model.ItemAt(0), 6);
    EXPECT_FALSE(model.DeleteItem(5));
    std::wstring text;
    model.GetItemXml(&text, -1, L"");
    // The row must leave the stored XML as well as the table.
    EXPECT_EQ(text.find(L"ITEMID=\"5\""), std::wstring::npos);

    // A configuration that fails to read leaves the three columns in place.
    EXPECT_FALSE(model.Init(L"", nullptr));
    EXPECT_EQ(model.GetColumnCount(), 3);
    EXPECT_TRUE(
        model.Init(L"<LCINFO><COLUMNS><COLUMNNODE TYPE=\"TEXT\" NAME=\"NAME\"/></COLUMNS>"
                   L"</LCINFO>",
                   nullptr));
    EXPECT_EQ(model.GetColumnCount(), 1);
    EXPECT_EQ(model.GetItemCount(), 2);  // rows stay across configurations
    // Item 7 is still row 1 and its NAME is found under the new single column.
    EXPECT_EQ(Name(1), L"c");

    model.DeleteAllItems();
    EXPECT_EQ(model.GetItemCount(), 0);
    model.GetItemXml(&text, -1, L"");
    EXPECT_EQ(text, std::wstring(kDeclaration) + L"<LCDATA VERSION=\"1.0\"/>");
}

// Column indexes count from 0 here. The first click on a column sends 1 and the next 0; column 0
// has its own flag and starts at 1. Index 3 is past the last column and sends nothing. Init resets
// the flags, so column 1 sends 1 again.
TEST_F(ListModel, SortFlagsInvokeAndToolBarWithoutWindow) {
    model.AddItems(Rows({{5, L"a"}}).c_str());
    model.OnColumnClick(1);
    model.OnColumnClick(1);
    model.OnColumnClick(0);
    model.OnColumnClick(3);  // no such column
    model.Init(kConfig, nullptr);
    model.OnColumnClick(1);
    EXPECT_EQ(host.log, (std::vector<std::wstring>{
                            L"INVOKE_MSG_SORT_ITEM 1 1", L"INVOKE_MSG_SORT_ITEM 1 0",
                            L"INVOKE_MSG_SORT_ITEM 0 1", L"INVOKE_MSG_SORT_ITEM 1 1"}));

    // An unknown command succeeds without looking at the item, while INVOKE_SELECT_ITEM needs an
    // existing ID. It succeeds here even though no window is attached.
    EXPECT_TRUE(model.Invoke(L"SOMETHING", 99, 0));
    EXPECT_FALSE(model.Invoke(L"INVOKE_SELECT_ITEM", 99, 0));
    EXPECT_TRUE(model.Invoke(L"INVOKE_SELECT_ITEM", 5, 0));
    std::wstring value = L"kept";
    // Without a window there is no tool bar: both calls fail and the caller's value survives.
    EXPECT_FALSE(model.GetToolBarValue(L"x", L"VALUE", &value));
    EXPECT_EQ(value, L"kept");
    EXPECT_FALSE(model.SetToolBarValue(L"x", L"VALUE", L"1"));

    host.log.clear();
    // The argument is a row and the report carries its item ID, so row 0 becomes 5; row 3 does not
    // exist and reports nothing.
    model.ReportCellChanged(0, L"MSG_NAME", L"new");
    model.ReportCellChanged(3, L"MSG_NAME", L"none");
    EXPECT_EQ(host.log, (std::vector<std::wstring>{L"cell 5 MSG_NAME=new"}));
}

TEST_F(ListModel, ARowOfAllOnesIdReportsNoCellChange) {
    model.AddItems(Rows({{-1, L"a"}}).c_str());
    // 4294967295 and -1 are the same 32 bits, so this row counts as a duplicate and the count
    // stays 1.
    model.AddItems(L"<LISTITEM ITEMID=\"4294967295\"><LISTFIELD COLUMNNAME=\"NAME\"/></LISTITEM>");
    ASSERT_EQ(model.GetItemCount(), 1);
    // The row exists, yet its ID reads as -1, and for that ID no change is reported.
    model.ReportCellChanged(0, L"MSG_NAME", L"new");
    EXPECT_TRUE(host.log.empty());
}
