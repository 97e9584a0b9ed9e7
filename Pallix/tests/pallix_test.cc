// The list windows of Pallix.so, loaded by name: what the user's clicks, edits, header clicks
// and keys report to the host, the tool bar band, calls from other threads, and a picture of
// a configured list.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <thread>

#include "common/listctrl/tests/ListTestSupport.h"
#include "platform/loader.h"
#include "platform/text.h"

using namespace Orvane3;
using listtest::Click;
using listtest::Recorder;

namespace {

// Cell() numbers these five columns 1 to 5 in this order: NAME, KIND, SHOW, COLOR, GO. Their MSG
// texts are what the expected "cell" lines carry. Several tests search for SHOWTOOLBAR="1" and
// ITEMHEIGHT="24" letter for letter and replace 15 characters, so those two attributes must keep
// this spelling.
constexpr const wchar_t* kConfig =
    L"<LCINFO NAME=\"marks\">"
    L"<STYLE SHOWTOOLBAR=\"1\" LINESTYLE=\"LINE_GIRD\" SELECTTYPE=\"SELTYPE_MULTI\" "
    L"ITEMHEIGHT=\"24\" LOGOWIDTH=\"16\" LOGOHIGH=\"16\"/>"
    L"<TOOLBAR><SUBTOOLBAR>"
    L"<TOOLBARCTRL NAME=\"tbAdd\" TYPE=\"BUTTON\" CAPTION=\"添加\" WIDTH=\"60\" MSG=\"TB_BT_ADD\" "
    L"LOGO=\"-1\"/>"
    L"<TOOLBARCTRL NAME=\"tbDel\" TYPE=\"BUTTON\" CAPTION=\"删除\" WIDTH=\"60\" MSG=\"TB_BT_DEL\" "
    L"ENABLE=\"0\"/>"
    L"<TOOLBARCTRL NAME=\"tbChart\" TYPE=\"COMBOBOX\" CAPTION=\"图表\" WIDTH=\"160\" "
    L"OPTION=\"柱状;折线\" VALUE=\"折线\" MSG=\"TB_CB_CHART\"/>"
    L"</SUBTOOLBAR></TOOLBAR>"
    L"<COLUMNS>"
    L"<COLUMNNODE TYPE=\"TEXT\" NAME=\"NAME\" TITLE=\"名称\" WIDTH=\"120\" MSG=\"MSG_NAME\"/>"
    L"<COLUMNNODE TYPE=\"COMBOBOX\" NAME=\"KIND\" TITLE=\"类型\" WIDTH=\"90\" "
    L"OPTION=\"上升沿;下降沿;任意\" MSG=\"MSG_KIND\"/>"
    L"<COLUMNNODE TYPE=\"CHECK\" NAME=\"SHOW\" TITLE=\"显示\" WIDTH=\"70\" MSG=\"MSG_SHOW\"/>"
    L"<COLUMNNODE TYPE=\"COLOR\" NAME=\"COLOR\" TITLE=\"颜色\" WIDTH=\"70\" MSG=\"MSG_COLOR\"/>"
    L"<COLUMNNODE TYPE=\"BUTTON\" NAME=\"GO\" TITLE=\"操作\" WIDTH=\"120\" MSG=\"ColBtnClick\" "
    L"ALIGNMENT=\"CENTER\"/>"
    L"</COLUMNS></LCINFO>";

// One LISTITEM with a field for each column of kConfig. The texts are pasted into the XML as
// given, so callers must pass none with quotes, ampersands or angle brackets. KIND is the same in
// each row, the second of its three options, which the combo test relies on.
std::wstring Row(int id, const std::wstring& name, int show, const std::wstring& color,
                 const std::wstring& caption) {
    const std::wstring i = std::to_wstring(id);
    return L"<LISTITEM ITEMID=\"" + i +
           L"\">"
           L"<LISTFIELD COLUMNNAME=\"NAME\" VALUE=\"" +
           name +
           L"\" LOGO=\"-1\"/>"
           L"<LISTFIELD COLUMNNAME=\"KIND\" VALUE=\"下降沿\"/>"
           L"<LISTFIELD COLUMNNAME=\"SHOW\" VALUE=\"" +
           std::to_wstring(show) +
           L"\"/>"
           L"<LISTFIELD COLUMNNAME=\"COLOR\" VALUE=\"" +
           color +
           L"\"/>"
           L"<LISTFIELD COLUMNNAME=\"GO\" CAPTION=\"" +
           caption + L"\"/></LISTITEM>";
}

// The item ids 11 to 13 differ from the row numbers 0 to 2 on purpose of the checks: a report that
// mixed up the two would show. A click in row 1, for instance, has to report item 12.
const std::wstring kRows = L"<LCDATA>" + Row(11, L"标记 A", 1, L"255;0;0", L"转到") +
                           Row(12, L"标记 B", 0, L"0;128;255", L"转到此处") +
                           Row(13, L"Mark C", 1, L"0;160;0", L"Go") + L"</LCDATA>";

// Each test gets a fresh list from the library's exported function inside a 620 by 260 window,
// with the recorder as its host. SetUp leaves the list unconfigured, so a test that needs columns
// and rows calls Configure first.
class PallixList : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        library_ =
            platform::LoadLibrary((std::filesystem::path(ORVANE_BIN_DIR) / "Pallix.so").wstring());
        ASSERT_TRUE(library_) << platform::WideToUtf8(platform::LastLoadError());
        auto create = library_.GetExportAs<CreateListCtrlFunc>(kCreateListCtrlExport);
        ASSERT_NE(create, nullptr);
        list_ = create();
        ASSERT_NE(list_, nullptr);
        top_.resize(620, 260);
        window_ = list_->Create(&top_);
        ASSERT_NE(window_, nullptr);
        window_->resize(top_.size());
        top_.show();
        list_->SetCallBack(&host_);
    }
    // gtest runs this even when SetUp stopped at a failed assertion, hence the null test. The list
    // goes here, before the members do, so its parent window and the recorder it reports to are
    // both still alive.
    void TearDown() override {
        if (list_ != nullptr) list_->Destroy();
    }
    // May be called several times in one test. Each call replaces the table, so table_ and other
    // widget pointers taken earlier must be fetched again afterwards.
    void Configure(const std::wstring& config = kConfig, HBITMAP* images = nullptr) {
        ASSERT_TRUE(list_->Init(config.c_str(), images));
        ASSERT_TRUE(list_->AddItems(kRows.c_str()));
        // The list of an earlier configuration goes once the event loop runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Looked up only after the old table is deleted: both have the same object name, and
        // findChild could otherwise return the old one.
        table_ = window_->findChild<QTableView*>(QStringLiteral("ListTable"));
        ASSERT_NE(table_, nullptr);
        QApplication::processEvents();
    }
    // The row counts from 0 in view order. The position is the header's logical section, so it
    // still names the same column after the user has moved it; configured columns start at 1.
    QRect Cell(int row, int position) {
        return listtest::CellRect(table_->horizontalHeader(), table_->rowViewportPosition(row),
                                  table_->rowHeight(row), position);
    }
    QWidget* Viewport() { return table_->viewport(); }

    // Declared first and so destroyed last: the window and what is left of its children go before
    // the library object that holds their code.
    platform::Library library_;
    IPallix* list_ = nullptr;
    std::unique_ptr<QWidget> topOwner_;
    // A QWidget needs the application object, so the comma expression calls App() before making
    // the window; this runs in the fixture's constructor, ahead of SetUp. topOwner_ must stay
    // declared before top_, because this initialiser assigns to it and it has to be constructed by
    // then.
    QWidget& top_ = *(topOwner_ = (App(), std::make_unique<QWidget>()));
    QWidget* window_ = nullptr;
    // Valid only until the next Init, which builds a new table.
    QTableView* table_ = nullptr;
    Recorder host_;
};

}  // namespace

// Covers two early states: a list with a window but no configuration, which paints plain grey, and
// a list whose Create was never called, which has to refuse each call without failing.
TEST_F(PallixList, UnconfiguredWindowIsGreyAndCallsBeforeCreateAnswerZero) {
    QApplication::processEvents();
    const QImage shot = window_->grab().toImage();
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(0xDC, 0xDC, 0xDC));
    EXPECT_EQ(shot.pixelColor(shot.width() - 5, shot.height() - 5), QColor(0xDC, 0xDC, 0xDC));

    auto create = library_.GetExportAs<CreateListCtrlFunc>(kCreateListCtrlExport);
    // TearDown knows only list_, so this second list is destroyed by hand at the end of the test.
    IPallix* windowless = create();
    EXPECT_EQ(windowless->GetHwnd(), nullptr);
    EXPECT_FALSE(windowless->Init(kConfig, nullptr));
    EXPECT_FALSE(windowless->AddItems(kRows.c_str()));
    EXPECT_EQ(windowless->GetItemCount(), 0);
    EXPECT_EQ(windowless->PopupMenu(L"<MENU><ITEM MSG=\"A\"/></MENU>"), L"");
    windowless->Destroy();
}

TEST_F(PallixList, ToolBarBandAboveTheListOnlyWhenShown) {
    Configure();
    QWidget* band = window_->findChild<QWidget*>(QStringLiteral("ToolBarBand"));
    ASSERT_NE(band, nullptr);
    // The 24-pixel band takes y 0 to 23 and the table starts right below it. QRect's bottom is top
    // plus height minus 1, so a window 260 high ends at 259.
    EXPECT_EQ(table_->geometry().top(), 24);
    EXPECT_EQ(band->geometry(), QRect(0, 0, 620, 24));
    EXPECT_EQ(table_->geometry().bottom(), 259);

    std::wstring config = kConfig;
    config.replace(config.find(L"SHOWTOOLBAR=\"1\""), 15, L"SHOWTOOLBAR=\"0\"");
    Configure(config);
    // With the band off, the table takes the whole window from y 0 instead of leaving a gap of 24
    // pixels.
    EXPECT_EQ(table_->geometry(), QRect(0, 0, 620, 260));

    // Tool bar reports and values reach the host through the list.
    Configure();
    // Fetched after the last Configure, since the buttons of the earlier configurations may be
    // gone.
    auto* add = window_->findChild<QAbstractButton*>(QStringLiteral("tbAdd"));
    ASSERT_NE(add, nullptr);
    add->click();
    EXPECT_EQ(host_.Lines(L"tool"), (std::vector<std::wstring>{L"tool TB_BT_ADD=0"}));
    // tbDel is configured with ENABLE="0", so only this call can make it enabled; an unknown
    // control name answers FALSE.
    EXPECT_TRUE(list_->SetToolBarValue(L"tbDel", L"ENABLE", L"1"));
    EXPECT_TRUE(window_->findChild<QWidget*>(QStringLiteral("tbDel"))->isEnabled());
    EXPECT_FALSE(list_->SetToolBarValue(L"nosuch", L"ENABLE", L"1"));
    std::wstring value;
    // The answer is FALSE although the text is filled in, so the text and not the return value
    // tells what the combo holds.
    EXPECT_FALSE(list_->GetToolBarValue(L"tbChart", L"VALUE", &value));
    EXPECT_EQ(value, L"折线");
}

TEST_F(PallixList, CheckAndButtonClicksReportOnceOnlyInsideTheirFace) {
    Configure();
    const QRect check = Cell(0, 3);
    // The box starts 5 pixels into the cell (after the cell's own 2-pixel margin).
    Click(Viewport(), QPoint(check.left() + 2 + 5 + 7, check.center().y()));
    // 42 pixels into the cell: still inside the 70-pixel column, but 20 pixels past the right side
    // of the 15-pixel box, so it must not count as a click on the check.
    Click(Viewport(), QPoint(check.left() + 2 + 5 + 15 + 20, check.center().y()));
    const QRect button = Cell(1, 5);
    Click(Viewport(), button.center());
    Click(Viewport(), QPoint(button.left() + 3, button.center().y()));
    // Four clicks give two reports: the middle of the box and the middle of the button. The click
    // 3 pixels from the left side of the button's cell misses its face. Check and button reports
    // carry an empty value.
    EXPECT_EQ(host_.Lines(L"cell"),
              (std::vector<std::wstring>{L"cell 11 MSG_SHOW=", L"cell 12 ColBtnClick="}));
    // The host did not store anything: the cell still shows its old value.
    std::wstring text;
    ASSERT_TRUE(list_->GetItemXml(&text, 11, L"SHOW"));
    EXPECT_NE(text.find(L"VALUE=\"1\""), std::wstring::npos);
    // Row and column of the click: the row counts from 0, the column from 1, so the check cell of
    // the first row is 0,3.
    EXPECT_EQ(host_.Lines(L"INVOKE_MSG_LCLICK").front(), L"INVOKE_MSG_LCLICK 0,3");
}

TEST_F(PallixList, AHostMayConfigureTheListAgainFromInsideAReport) {
    Configure();
    // The report arrives while the old table is still handling the mouse event. Init must
    // therefore only schedule that table for deletion; deleting it at once would return into a
    // destroyed widget.
    host_.onCell = [&](int32_t) { list_->Init(kConfig, nullptr); };
    Click(Viewport(), Cell(0, 5).center());
    QApplication::processEvents(QEventLoop::AllEvents);
    // processEvents leaves deferred deletions alone when no event loop is running, so they are
    // sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host_.Lines(L"cell").size(), 1u);
    // Fetched anew because table_ still points to the table that was just deleted.
    auto* table = window_->findChild<QTableView*>(QStringLiteral("ListTable"));
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->isVisible());
    // Init ran without a following AddItems, so the three rows have to survive a new
    // configuration.
    EXPECT_EQ(list_->GetItemCount(), 3);
}

TEST_F(PallixList, TextEditEndsWithEnterAndReportsOnce) {
    Configure();
    Click(Viewport(), Cell(2, 1).center());
    // The editor is a child of the viewport and is hidden, not deleted, when editing ends. The
    // same pointer therefore serves the edit in row 1 further down.
    auto* edit = Viewport()->findChild<QLineEdit*>(QStringLiteral("CellEdit"));
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), QStringLiteral("Mark C"));
    edit->selectAll();
    edit->insert(QStringLiteral("新名称"));  // typed (key clicks carry only ASCII)
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(edit->isVisible());
    // A second Enter on the editor that is already closed must not send the text again.
    QTest::keyClick(edit, Qt::Key_Return);
    // An unchanged text reports nothing.
    Click(Viewport(), Cell(1, 1).center());
    QTest::keyClick(edit, Qt::Key_Return);
    // Three Enter keys but one report: the first changed the text, the second came to a closed
    // editor, the third left the text of row 1 as it was.
    EXPECT_EQ(host_.Lines(L"cell"), (std::vector<std::wstring>{L"cell 13 MSG_NAME=新名称"}));
}

TEST_F(PallixList, ComboChoiceReportsTheChosenStringOnly) {
    Configure();
    Click(Viewport(), Cell(0, 2).center());
    auto* combo = Viewport()->findChild<QComboBox*>(QStringLiteral("CellCombo"));
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->isVisible());
    ASSERT_EQ(combo->count(), 3);
    // Index 1 of the options, counting from 0: the editor opens on the value stored in the cell,
    // not on the first option.
    EXPECT_EQ(combo->currentText(), QStringLiteral("下降沿"));
    // Closing the list on the stored value reports nothing.
    combo->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
    // test emits it to act as the user.
    emit combo->activated(1);
    EXPECT_TRUE(host_.Lines(L"cell").empty());
    Click(Viewport(), Cell(1, 2).center());
    ASSERT_TRUE(combo->isVisible());
    combo->setCurrentIndex(2);
    emit combo->activated(2);
    EXPECT_FALSE(combo->isVisible());
    // Index 2 is the third option. The report carries the option's text, not its index, and the id
    // of row 1's item.
    EXPECT_EQ(host_.Lines(L"cell"), (std::vector<std::wstring>{L"cell 12 MSG_KIND=任意"}));
}

TEST_F(PallixList, ColourEditorReportsANewColourOnly) {
    Configure();
    Click(Viewport(), Cell(0, 4).center());
    auto* picker = Viewport()->findChild<QWidget*>(QStringLiteral("CellColor"));
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isVisible());
    // Choosing the colour the cell shows reports nothing; white reports its text.
    QTest::mouseClick(picker, Qt::LeftButton);
    // The palette is a popup window of its own and no child of the viewport, so it is found as the
    // application's active popup.
    QWidget* palette = QApplication::activePopupWidget();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->objectName(), QStringLiteral("ColorPalette"));
    // Row 0 of the grey ramp is white: release over it.
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_FALSE(picker->isVisible());
    Click(Viewport(), Cell(2, 4).center());
    ASSERT_TRUE(picker->isVisible());
    QTest::mouseClick(picker, Qt::LeftButton);
    palette = QApplication::activePopupWidget();
    ASSERT_NE(palette, nullptr);
    // Column 1, row 0 of the palette is red 0, green 0, blue 255; the cell shows 0;160;0.
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(14, 4));
    // Colours are reported as decimal red;green;blue, the form the rows use. Both choices differ
    // from the stored 255;0;0 and 0;160;0, so both are reported.
    EXPECT_EQ(host_.Lines(L"cell"), (std::vector<std::wstring>{L"cell 11 MSG_COLOR=255;255;255",
                                                               L"cell 13 MSG_COLOR=0;0;255"}));
}

// The palette of a colour cell opens below the picker, and near the screen's right or bottom
// edge moves left or above the picker so that it stays on the screen.
TEST_F(PallixList, ThePaletteStaysOnTheScreenNearItsEdges) {
    // Each case places the window, opens the palette from row 0's colour cell and compares its
    // frame with the place expected. Nothing is chosen, so the host must hear nothing.
    Configure();
    // Its width and height are used below as coordinates of the right and bottom edges, which
    // takes the screen to start at 0,0.
    const QRect screen = top_.screen()->geometry();
    struct Case {
        const char* what;
        QPoint window;  // where the list's window is put
        bool atRight, above;
    };
    // The colour column starts 120 + 90 + 70 = 280 pixels into the list. A window 380 pixels from
    // the right edge leaves about 100 pixels from there on, too few for the palette's 191; one 90
    // pixels from the bottom has no room for its 150.
    const Case cases[] = {
        {"room below and to the right", {20, 20}, false, false},
        {"near the right edge", {screen.width() - 380, 20}, true, false},
        {"near the bottom edge", {20, screen.height() - 90}, false, true},
        {"in the corner", {screen.width() - 380, screen.height() - 90}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        top_.move(c.window);
        // The move has to take effect before the picker's place on the screen is read.
        QApplication::processEvents();
        Click(Viewport(), Cell(0, 4).center());
        auto* picker = Viewport()->findChild<QWidget*>(QStringLiteral("CellColor"));
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(picker->isVisible());
        QTest::mouseClick(picker, Qt::LeftButton);
        QWidget* palette = QApplication::activePopupWidget();
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(palette->windowTitle(), QStringLiteral("Palatte"));
        const QRect on = palette->frameGeometry();
        EXPECT_EQ(on.size(), QSize(191, 150));
        const QPoint corner = picker->mapToGlobal(QPoint(0, 0));
        const int bottom = corner.y() + picker->height();
        // With room the left sides of palette and picker line up; otherwise the palette is pushed
        // against the right edge of the screen.
        EXPECT_EQ(on.left(), c.atRight ? screen.width() - 191 : corner.x());
        // Both places are measured from the picker's lower side. Below, the palette overlaps its
        // last pixel line; above, it sits 150 pixels higher, its full height, and so covers the
        // picker instead of ending at its top.
        EXPECT_EQ(on.top(), c.above ? bottom - 151 : bottom - 1);
        EXPECT_TRUE(screen.contains(on)) << on.x() << "," << on.y();
        // Closes the palette before the next case, which would otherwise find this one as the
        // active popup.
        QTest::keyClick(palette, Qt::Key_Escape);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
    EXPECT_TRUE(host_.Lines(L"cell").empty()) << "closed without a choice";
}

// Over the swatches the palette shows the swatch under the pointer; over the rest of the
// screen it shows the screen's pixel there, which a click picks.
TEST_F(PallixList, ThePalettesEyedropperPicksAPixelOfTheScreen) {
    Configure();
    // The list covers x 0 to 619 and y 0 to 259, and the palette opens near its cell, so the
    // sample window at 650,400 stays uncovered. That matters because the palette reads what the
    // screen really shows.
    top_.move(0, 0);
    QWidget sample;
    sample.setWindowFlag(Qt::FramelessWindowHint);
    sample.setAutoFillBackground(true);
    QPalette colours = sample.palette();
    colours.setColor(QPalette::Window, QColor(10, 200, 30));
    sample.setPalette(colours);
    sample.setGeometry(650, 400, 60, 60);
    sample.show();
    QApplication::processEvents();

    Click(Viewport(), Cell(1, 4).center());
    auto* picker = Viewport()->findChild<QWidget*>(QStringLiteral("CellColor"));
    ASSERT_NE(picker, nullptr);
    QTest::mouseClick(picker, Qt::LeftButton);
    QWidget* palette = QApplication::activePopupWidget();
    ASSERT_NE(palette, nullptr) << "a click opens the palette and leaves it open";
    // Reads one pixel inside the palette's preview field, which shows the colour a click would
    // pick at the pointer's present place.
    auto preview = [&] { return palette->grab().toImage().pixelColor(20, 133); };
    EXPECT_EQ(preview(), QColor(0, 128, 255)) << "the cell's colour first";
    // A swatch (column 1, row 0: blue), a grid line (black), the grey area (the colour at
    // opening), each with its pointer.
    QTest::mouseMove(palette, QPoint(14, 4));
    EXPECT_EQ(preview(), QColor(0, 0, 255));
    EXPECT_EQ(palette->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(palette->cursor().hotSpot(), QPoint(0, 15));
    QDir().mkpath(QStringLiteral(LIST_ARTIFACTS));
    palette->grab().save(QStringLiteral(LIST_ARTIFACTS "/list_palette.png"));
    // x 14 lies in the swatch of column 1 and x 19 on the line to its right; a line counts as
    // black.
    QTest::mouseMove(palette, QPoint(19, 4));
    EXPECT_EQ(preview(), QColor(Qt::black));
    QTest::mouseMove(palette, QPoint(60, 135));
    EXPECT_EQ(preview(), QColor(0, 128, 255));
    EXPECT_EQ(palette->cursor().shape(), Qt::ArrowCursor);
    // Outside: the sample window's pixel; a click there picks it.
    const QPoint over = palette->mapFromGlobal(QPoint(680, 430));
    // The point 680,430 is the middle of the sample window and outside the palette. The event
    // still goes to the palette, as an open popup receives the mouse events outside it too.
    QTest::mouseMove(palette, over);
    EXPECT_EQ(preview(), QColor(10, 200, 30));
    EXPECT_EQ(palette->cursor().shape(), Qt::BitmapCursor);
    QTest::mouseClick(palette, Qt::LeftButton, {}, over);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // The click outside both closed the popup and picked the colour, where a popup would usually
    // just close.
    EXPECT_EQ(host_.Lines(L"cell"), (std::vector<std::wstring>{L"cell 12 MSG_COLOR=10;200;30"}));
}

TEST_F(PallixList, HeaderClicksToggleTheColumnsSortFlag) {
    Configure();
    QHeaderView* header = table_->horizontalHeader();
    // Clicks 10 pixels into the section, clear of the resize handle at its border, where a press
    // would not count as a click on the column.
    auto clickHeader = [&](int position) {
        const QPoint at(header->sectionViewportPosition(position) + 10, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    clickHeader(1);
    clickHeader(1);
    clickHeader(3);
    // The first number is the column counted from 0, so section 1 reports 0 and section 3 reports
    // 2. The second is the column's own flag: 1 on the first click, 0 on the next, and 1 again for
    // a column not clicked before.
    EXPECT_EQ(host_.Lines(L"INVOKE_MSG_SORT"),
              (std::vector<std::wstring>{L"INVOKE_MSG_SORT_ITEM 0 1", L"INVOKE_MSG_SORT_ITEM 0 0",
                                         L"INVOKE_MSG_SORT_ITEM 2 1"}));
    // The rows are not sorted by the list.
    std::vector<int32_t> ids;
    list_->Invoke(kInvokeSelectItem, 13, 0);
    list_->GetSelectedItems(&ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{13}));
    // Item 13 is still in row 2, where kRows put it, after three sort reports: sorting is left to
    // the host.
    EXPECT_EQ(table_->selectionModel()->selectedRows().front().row(), 2);
}

TEST_F(PallixList, SelectionReportsAndDeleteKey) {
    Configure();
    Click(Viewport(), Cell(0, 1).center());
    // Adds row 2 to the selection; the expected reports below hold no line for it.
    Click(Viewport(), Cell(2, 1).center(), Qt::ControlModifier);
    list_->Invoke(kInvokeSelectItem, 12, 0);
    table_->clearSelection();
    // Clearing a selection that is already empty changes nothing and must not be reported.
    table_->clearSelection();
    // The first number is the row, not the item id: selecting item 12 reports row 1, and -1 stands
    // for no selection.
    EXPECT_EQ(host_.Lines(L"INVOKE_MSG_SELECT"),
              (std::vector<std::wstring>{
                  L"INVOKE_MSG_SELECT_CHANGE 0 0",      // a click
                  L"INVOKE_MSG_SELECT_CHANGE -1 0",     // the select command clears first
                  L"INVOKE_MSG_SELECT_CHANGE 1 0",      // then selects
                  L"INVOKE_MSG_SELECT_CHANGE -1 0"}));  // cleared once

    Click(Viewport(), Cell(0, 1).center());
    Click(Viewport(), Cell(2, 1).center(), Qt::ControlModifier);
    QTest::keyClick(table_, Qt::Key_Delete);
    // One report for the key, with the ids of both selected items rather than one report for each.
    EXPECT_EQ(host_.Lines(L"delete"), (std::vector<std::wstring>{L"delete 11 13"}));
    EXPECT_EQ(list_->GetItemCount(), 3);  // the host removes rows itself
    // Deleting one of the two selected items drops the whole selection, item 13 included. Item 13
    // has moved up a row by then, yet the select command still finds it by its id.
    ASSERT_TRUE(list_->DeleteItem(11));
    std::vector<int32_t> ids;
    list_->GetSelectedItems(&ids);
    EXPECT_TRUE(ids.empty());
    list_->Invoke(kInvokeSelectItem, 13, 0);
    list_->GetSelectedItems(&ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{13}));
}

TEST_F(PallixList, PopupMenuUnderAPressedButtonShowsTheShownEntries) {
    Configure();
    const std::wstring menu =
        L"<MENU NAME=\"m\" CAPTION=\"c\"><ITEM NAME=\"a\" CAPTION=\"一\" MSG=\"MSG_ONE\"/>"
        L"<ITEM NAME=\"b\" CAPTION=\"二\" STATUS=\"HIDE\" MSG=\"MSG_TWO\"/>"
        L"<ITEM NAME=\"c\" CAPTION=\"三\" STATUS=\"CHECKED_ENABLE\" MSG=\"MSG_THREE\"/></MENU>";
    // Not over a button cell: nothing is shown.
    EXPECT_EQ(list_->PopupMenu(menu.c_str()), L"");

    QStringList shown;
    std::wstring chosen;
    // PopupMenu is called from inside the button's report because it shows a menu only while a
    // button cell is pressed.
    host_.onCell = [&](int32_t) {
        // PopupMenu returns only once the menu has closed, so the keys are queued beforehand and
        // arrive while it is open.
        QTimer::singleShot(0, [&] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (popup == nullptr) return;
            for (QAction* action : popup->actions()) shown << action->text();
            // No entry is marked at first: the first Down marks the first entry and the second
            // Down the next one shown. The hidden entry is not in the menu, so this is MSG_THREE
            // and not MSG_TWO.
            QTest::keyClick(popup, Qt::Key_Down);
            QTest::keyClick(popup, Qt::Key_Down);
            QTest::keyClick(popup, Qt::Key_Return);
        });
        chosen = list_->PopupMenu(menu.c_str());
    };
    Click(Viewport(), Cell(0, 5).center());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("一"), QStringLiteral("三")}));
    EXPECT_EQ(chosen, L"MSG_THREE");
}

TEST_F(PallixList, RightClickShowsTheHostsMenuAndReportsTheChosenEntry) {
    Configure();
    // Without a menu from the host nothing is shown.
    QContextMenuEvent none(QContextMenuEvent::Mouse, Cell(0, 1).center(),
                           Viewport()->mapToGlobal(Cell(0, 1).center()));
    // The host's menu text is still empty here. It is asked all the same, which gives the first of
    // the two "menu" lines checked below.
    QApplication::sendEvent(Viewport(), &none);
    host_.menu =
        L"<MENU><ITEM NAME=\"first\" CAPTION=\"删除\" MSG=\"MENU_DEL\"/>"
        L"<ITEM NAME=\"second\" CAPTION=\"重命名\" MSG=\"MENU_RENAME\"/></MENU>";
    QStringList shown;
    // Queued before the right click is sent, because sendEvent does not return until the menu has
    // closed.
    QTimer::singleShot(0, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (popup == nullptr) return;
        for (QAction* action : popup->actions()) shown << action->text();
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, Cell(1, 2).center(),
                            Viewport()->mapToGlobal(Cell(1, 2).center()));
    QApplication::sendEvent(Viewport(), &event);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("删除"), QStringLiteral("重命名")}));
    // The host is asked with the NAME of the entry numbered as the column under the cursor.
    EXPECT_EQ(host_.Lines(L"menu"), (std::vector<std::wstring>{L"menu ", L"menu "}));
    // An entry chosen here reaches the host as a tool bar command with an empty value, not as a
    // cell report.
    EXPECT_EQ(host_.Lines(L"tool"), (std::vector<std::wstring>{L"tool MENU_RENAME="}));
    host_.menu.clear();
    QContextMenuEvent again(QContextMenuEvent::Mouse, Cell(1, 1).center(),
                            Viewport()->mapToGlobal(Cell(1, 1).center()));
    // Closes a menu should one appear, as an open one would keep sendEvent from returning.
    QTimer::singleShot(0, [] {
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) popup->close();
    });
    QApplication::sendEvent(Viewport(), &again);
    // Column 1 gives entry 1, counted from 0, of the menu the host supplied last, hence "second".
    // The two earlier right clicks had no such menu to look in and passed an empty name.
    EXPECT_EQ(host_.Lines(L"menu").back(), L"menu second");
}

TEST_F(PallixList, CallsFromAnotherThreadRunOnTheWindowsThread) {
    Configure();
    // The worker's calls are carried out on the window's thread, so this thread must keep handling
    // events until done is set. Joining first would leave the two threads waiting for each other.
    std::atomic<bool> done{false};
    int32_t count = 0;
    BOOL selected = FALSE;
    std::thread worker([&] {
        list_->AddItems(
            (L"<LCDATA>" + Row(21, L"from a worker", 0, L"1;2;3", L"x") + L"</LCDATA>").c_str());
        count = list_->GetItemCount();
        selected = list_->Invoke(kInvokeSelectItem, 21, 0);
        done = true;
    });
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    // The three configured rows plus the worker's own: each call has finished before the worker
    // goes on, so the count already includes the row just added. count and selected are read only
    // after the join.
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(selected);
    ASSERT_EQ(host_.Lines(L"INVOKE_MSG_SELECT"),
              (std::vector<std::wstring>{L"INVOKE_MSG_SELECT_CHANGE 3 0"}));
    // The selection report caused by the worker must reach the host on the application's thread,
    // so hosts need no locking of their own for it.
    for (QThread* thread : host_.threads) EXPECT_EQ(thread, App().thread());
}

TEST_F(PallixList, RowHeightImagesAndColumnOrderInDrawing) {
    // Rows are as high as the header for a height below 10, else as given.
    std::wstring low = kConfig;
    // 9 is the largest height still below the limit of 10, so the row takes the header's height
    // instead.
    low.replace(low.find(L"ITEMHEIGHT=\"24\""), 15, L"ITEMHEIGHT=\"9\" ");
    Configure(low);
    EXPECT_EQ(table_->rowHeight(0), table_->horizontalHeader()->sizeHint().height());
    std::wstring high = kConfig;
    high.replace(high.find(L"ITEMHEIGHT=\"24\""), 15, L"ITEMHEIGHT=\"40\"");
    Configure(high);
    EXPECT_EQ(table_->rowHeight(0), 40);

    // Image i of the strip is the i-th 16-pixel square; an index beyond the strip draws none.
    QImage strip(64, 16, QImage::Format_RGB32);
    // Four images, numbered 0 to 3; image 2, for example, covers x 32 to 47 and is blue.
    const QColor blocks[] = {Qt::red, Qt::green, Qt::blue, Qt::magenta};
    for (int i = 0; i < 4; ++i) {
        for (int x = 0; x < 16; ++x) {
            for (int y = 0; y < 16; ++y) strip.setPixelColor(i * 16 + x, y, blocks[i]);
        }
    }
    HBITMAP images = &strip;
    Configure(kConfig, &images);
    list_->UpdateItem(L"<F LOGO=\"2\"/>", 11, L"NAME");
    // 4 is the first index beyond the strip.
    list_->UpdateItem(L"<F LOGO=\"4\"/>", 12, L"NAME");
    QApplication::processEvents();
    auto pixel = [&](int row) {
        const QRect cell = Cell(row, 1);
        // Left-aligned content starts 5 pixels into the cell, after the cell's 2-pixel margin.
        const QPoint at(cell.left() + 2 + 5 + 8, cell.center().y());
        // 2 + 5 + 8 = 15 pixels into the cell, the middle of a 16-pixel image.
        return table_->viewport()->grab().toImage().pixelColor(at);
    };
    EXPECT_EQ(pixel(0), QColor(Qt::blue));
    // Compared with all four colours, so that neither a wrapped index nor one cut down to the last
    // image passes.
    for (const QColor& block : blocks) EXPECT_NE(pixel(1), block);

    // Cells and grid lines follow the header's order after the user moves a column.
    table_->horizontalHeader()->moveSection(4, 1);
    QApplication::processEvents();
    const QRect colour = Cell(0, 4);
    // Cell still finds the colour column by its number 4 after the move. Its left side is 0, so
    // section 0, which stays in front of it, takes no width.
    EXPECT_EQ(colour.left(), 0);
    const QImage shot = table_->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(colour.center()), QColor(255, 0, 0));
    // The cell's last pixel column and last pixel line belong to the grid, so the lines have moved
    // along with the column.
    EXPECT_EQ(shot.pixelColor(colour.right(), colour.center().y()), QColor(0x94, 0xA3, 0xA0));
    EXPECT_EQ(shot.pixelColor(colour.center().x(), colour.bottom()), QColor(0x94, 0xA3, 0xA0));
}

TEST_F(PallixList, PictureOfAConfiguredList) {
    Configure();
    // Selects row 1 so that the picture shows a selected row, while the colour checked below is in
    // row 0, which is not selected.
    list_->Invoke(kInvokeSelectItem, 12, 0);
    QApplication::processEvents();
    const QImage shot = top_.grab().toImage();
    QDir().mkpath(QStringLiteral(LIST_ARTIFACTS));
    ASSERT_TRUE(shot.save(QStringLiteral(LIST_ARTIFACTS "/pallix_list.png")));
    // The colour cell of row 0 is filled red, with a grey outline.
    const QRect colour = Cell(0, 4).adjusted(2, 0, -2, 0).adjusted(4, 3, -4, -3);
    // The picture was taken of the outer window, so the point is mapped from the viewport to it,
    // past the tool bar band and the header. Both insets are the same on opposite sides and leave
    // the centre where it was.
    const QPoint inside = table_->viewport()->mapTo(&top_, colour.center());
    EXPECT_EQ(shot.pixelColor(inside), QColor(255, 0, 0));
}
