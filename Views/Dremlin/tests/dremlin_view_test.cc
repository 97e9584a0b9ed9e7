// The virtual list view of the installed Views/Dremlin.so, loaded by name: a quarter of a
// billion rows and 2^40 rows shown from the host's texts, the rows asked for per paint, the
// selection and the host's commands.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "Views/Dremlin/tests/DremlinTestHost.h"
#include "common/IView.h"
#include "platform/loader.h"
#include "platform/text.h"
#include "testsupport/OffscreenApp.h"

using namespace Orvane3;
using dremlintest::Host;

namespace {

// Drives the list as the main program and a host would: through the exported create function, the
// two interfaces, and real mouse, key and scroll bar events. SetUp gives each test a fresh view,
// configured but without rows, and the tests then set a row count, scroll, and call Paint to make
// the list fetch what it shows. Results are read from three places: the host's record, the ids
// that GetSelectedRows returns, and the colour of painted pixels. Ids exist only for rows whose
// text has been fetched, so painting must come before a check of ids, while pixels also show the
// selection of rows never fetched before.
class DremlinView : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        library_ = platform::LoadLibrary(
            (std::filesystem::path(ORVANE_BIN_DIR) / "Views" / "Dremlin.so").wstring());
        ASSERT_TRUE(library_) << platform::WideToUtf8(platform::LastLoadError());
        create_ = library_.GetExportAs<CreateViewFunc>(kCreateViewExport);
        ASSERT_NE(create_, nullptr);
        view_ = create_();
        ASSERT_NE(view_, nullptr);
        top_ = std::make_unique<QWidget>();
        top_->resize(400, 300);
        window_ = view_->Create(top_.get());
        ASSERT_NE(window_, nullptr);
        window_->resize(top_->size());
        top_->show();
        list_ = Query(view_);
        ASSERT_NE(list_, nullptr);
        list_->SetCallBack(&host_);
        ASSERT_TRUE(list_->Init(dremlintest::kConfig, nullptr));
        // The list is looked up only after Init, because Init creates it; a second Init replaces
        // it and leaves this pointer stale.
        area_ = window_->findChild<QAbstractScrollArea*>(QStringLiteral("VirtualList"));
        ASSERT_NE(area_, nullptr);
        QApplication::processEvents();
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp failed, possibly before there was a view.
        if (view_ != nullptr) view_->Release();
    }
    static IVirListCtrl* Query(IView* view) {
        // The event takes the address of the name pointer and the address of the result. The
        // result is untyped, so the cast back is right only because the view stores an
        // IVirListCtrl pointer there.
        const wchar_t* name = kVirListCtrlInterface;
        void* answer = nullptr;
        if (view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                          reinterpret_cast<LPARAM>(&answer)) != 1) {
            return nullptr;
        }
        return static_cast<IVirListCtrl*>(answer);
    }
    // Must match ITEMHEIGHT in kConfig, since click points and pixel checks are computed from it.
    int RowHeight() { return 22; }
    // Counts whole rows only. A viewport 200 pixels high gives 200 / 22 = 9, with 2 pixels left
    // for part of a tenth row, which is why the tests allow Visible() + 1 requests.
    int Visible() { return area_->viewport()->height() / RowHeight(); }
    // Lets the list lay out and paint what is pending, paints it once more, and answers the
    // rows asked for meanwhile (shown rows are held, so a second paint asks for none).
    std::vector<int64_t> Paint() {
        // The host's list only grows, so the rows asked for from here on are those past this
        // index. They keep the order in which they were asked for.
        const size_t before = host_.asked.size();
        QApplication::processEvents();
        area_->viewport()->repaint();
        return std::vector<int64_t>(host_.asked.begin() + static_cast<std::ptrdiff_t>(before),
                                    host_.asked.end());
    }
    void ScrollTo(int value) { area_->verticalScrollBar()->setValue(value); }
    int Maximum() { return area_->verticalScrollBar()->maximum(); }
    QPoint RowPoint(int visibleRow, int position) {
        const QHeaderView* header = window_->findChild<QHeaderView*>();
        // The point is in viewport coordinates, 10 pixels into the column and halfway down the
        // row: visible row 2 gives y = 2 * 22 + 11 = 55.
        return QPoint(header->sectionViewportPosition(position) + 10,
                      visibleRow * RowHeight() + RowHeight() / 2);
    }
    // Whether the row shown at that place of the list is painted selected (seen right of the
    // columns, where no cell editor covers it).
    bool ShownSelected(int visibleRow) {
        const QImage image = area_->viewport()->grab().toImage();
        const QRgb at =
            image.pixel(image.width() - 3, visibleRow * RowHeight() + RowHeight() / 2);
        // White and grey have equal red and blue and fail this test, while a blue highlight
        // passes: with red 48, a blue of 198 is above the limit of 108.
        return qBlue(at) > qRed(at) + 60;
    }
    // Whether every row shown is painted selected (all true) or none is (all false).
    bool AllShown(bool selected) {
        // A mixture answers false for either argument, so a false result for true does not mean
        // that no row is selected.
        for (int k = 0; k < Visible(); ++k)
            if (ShownSelected(k) != selected) return false;
        return true;
    }
    std::vector<int64_t> Selected() {
        std::vector<int64_t> ids;
        list_->GetSelectedRows(&ids);
        return ids;
    }

    // Declared before top_ and therefore destroyed after it, because widgets still under top_ run
    // code from this library.
    platform::Library library_;
    CreateViewFunc create_ = nullptr;
    IView* view_ = nullptr;
    std::unique_ptr<QWidget> top_;
    QWidget* window_ = nullptr;
    IVirListCtrl* list_ = nullptr;
    QAbstractScrollArea* area_ = nullptr;
    Host host_;
};

}  // namespace

TEST_F(DremlinView, InfoEventsAndCallsBeforeAWindow) {
    ViewInfo info;
    ASSERT_TRUE(view_->GetInfo(&info));
    EXPECT_EQ(std::wstring(info.name), L"虚拟列表视图");
    EXPECT_EQ(platform::FormatGuid(info.guid), L"{CF3A1C00-9264-44B4-ACB0-5E71632195B3}");
    const wchar_t* other = L"IPallixManager";
    void* answer = nullptr;
    EXPECT_EQ(view_->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&other),
                             reinterpret_cast<LPARAM>(&answer)),
              kEventNotHandled);
    EXPECT_EQ(view_->OnEvent(VIEW_EVENT_COMMAND, 1, 0), 1);
    EXPECT_EQ(view_->OnEvent(77, 0, 0), kEventNotHandled);
    EXPECT_EQ(view_->OnEvent(VIEW_EVENT_ACTIVATE, 0, 0), 1);
    // Activation is the one event here that reaches the host; the prefix leaves out other kinds of
    // log lines.
    EXPECT_EQ(host_.Lines(L"INVOKE_NOTIFY"),
              (std::vector<std::wstring>{L"INVOKE_NOTIFY_ACTIVE_VIEW 0 0"}));
    EXPECT_FALSE(list_->Init(L"", nullptr));
    std::wstring value;
    // The text arrives through the last argument although the call answers FALSE, so a caller
    // cannot judge by the answer whether there is a value.
    EXPECT_FALSE(list_->GetToolBarValue(L"tbHistory", L"VALUE", &value));
    EXPECT_EQ(value, L"查找 2");
    EXPECT_TRUE(list_->SetToolBarValue(L"tbDel", L"ENABLE", L"0"));

    // This view never gets Create, so it has no list to pass calls to and they must answer FALSE.
    // TearDown knows only view_, so this one is released here.
    IView* windowless = create_();
    IVirListCtrl* bare = Query(windowless);
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->SetRowCount(10));
    EXPECT_FALSE(bare->Invoke(kInvokeSelectItem, 1, 0));
    windowless->Release();
}

TEST_F(DremlinView, AQuarterBillionRowsScrollToTheLastRow) {
    // More rows than the 100,000,000 items the list can hold, so items and rows cannot match one
    // to one: on average an item stands for 2.5 rows.
    const int64_t rows = 250000000;
    ASSERT_TRUE(list_->SetRowCount(rows));
    const std::vector<int64_t> top = Paint();
    ASSERT_FALSE(top.empty());
    EXPECT_LE(top.size(), static_cast<size_t>(Visible() + 1));
    EXPECT_EQ(top.front(), 0);
    EXPECT_TRUE(Paint().empty());  // shown rows are held

    ScrollTo(Maximum());
    const std::vector<int64_t> end = Paint();
    ASSERT_FALSE(end.empty());
    EXPECT_LE(end.size(), static_cast<size_t>(Visible() + 1));
    // Requests may also include rows from a paint before the final layout, so the largest row is
    // sought rather than the last one asked for.
    EXPECT_EQ(*std::max_element(end.begin(), end.end()), rows - 1);
    EXPECT_GE(*std::min_element(end.begin(), end.end()), rows - Visible() - 1);
    EXPECT_TRUE(area_->verticalScrollBar()->isVisible());
    QDir().mkpath(QStringLiteral(LIST_ARTIFACTS));
    ASSERT_TRUE(top_->grab().save(QStringLiteral(LIST_ARTIFACTS "/dremlin_list.png")));

    ScrollTo(Maximum() / 2);
    const std::vector<int64_t> middle = Paint();
    ASSERT_FALSE(middle.empty());
    // Half of the scroll range must show half of the row count. The tolerance leaves room for the
    // page size and rounding.
    EXPECT_NEAR(static_cast<double>(middle.front()), 125000000.0, 1000.0);
    // Consecutive rows under the thumb.
    for (size_t k = 1; k < middle.size(); ++k) EXPECT_EQ(middle[k], middle[0] + int64_t(k));

    // Scrolling a long way and back asks again: the held rows are bounded.
    for (int page = 0; page < 600; ++page) {
        // With 9 whole rows in view, 600 pages show 5,400 rows, more than the 4096 the cache
        // keeps. The top rows, being unselected, are dropped on the way, so the return to 0 has to
        // fetch again.
        ScrollTo(1000 + page * Visible());
        Paint();
    }
    ScrollTo(0);
    EXPECT_FALSE(Paint().empty());
}

TEST_F(DremlinView, TwoToTheFortyRowsWithoutOverflow) {
    // At the middle of the scroll bar the position is about 5 * 10^7; times 2^40 that is about 5.5
    // * 10^19, beyond the 9.2 * 10^18 a signed 64-bit number holds. A mapping that multiplied the
    // two directly would fail here.
    const int64_t rows = int64_t{1} << 40;
    ASSERT_TRUE(list_->SetRowCount(rows));
    EXPECT_EQ(Paint().front(), 0);
    ScrollTo(Maximum() / 2);
    const std::vector<int64_t> middle = Paint();
    ASSERT_FALSE(middle.empty());
    // Compared as a fraction: 1e-6 of 2^40 rows is about 1.1 million rows. Row numbers of this
    // size convert to double exactly.
    EXPECT_NEAR(static_cast<double>(middle.front()) / static_cast<double>(rows), 0.5, 1e-6);
    ScrollTo(Maximum());
    const std::vector<int64_t> end = Paint();
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(*std::max_element(end.begin(), end.end()), rows - 1);
    for (int64_t row : end) EXPECT_GE(row, rows - Visible() - 1);
}

TEST_F(DremlinView, ANewRowCountAsksForTheShownRowsAgain) {
    ASSERT_TRUE(list_->SetRowCount(50));
    const size_t first = Paint().size();
    // The extra row is the one partly visible at the bottom; a list shorter than the viewport
    // would ask for its 50 rows and no more.
    EXPECT_EQ(first, static_cast<size_t>(std::min(50, Visible() + 1)));
    ASSERT_TRUE(list_->SetRowCount(50));
    // Setting the same count again still empties the cache, so a host can use it to say that its
    // texts have changed.
    EXPECT_EQ(Paint().size(), first);
    ASSERT_TRUE(list_->SetRowCount(3));
    EXPECT_EQ(Paint(), (std::vector<int64_t>{0, 1, 2}));
}

TEST_F(DremlinView, SelectCommandSelectedRowsAndCells) {
    const int64_t rows = 250000000;
    ASSERT_TRUE(list_->SetRowCount(rows));
    // A row that was never shown gives no id.
    ASSERT_TRUE(list_->Invoke(kInvokeSelectItem, 5, 0));
    // Row 5 is selected already, but its id is known only once its text has been fetched. The next
    // paint fetches it, and the same selection then yields id 6.
    EXPECT_TRUE(Selected().empty());
    Paint();
    EXPECT_EQ(Selected(), (std::vector<int64_t>{6}));
    // Far from the scroll position: the list scrolls to the row and selects the item showing it.
    ASSERT_TRUE(list_->Invoke(kInvokeSelectItem, 200000000, 0));
    Paint();
    EXPECT_EQ(Selected(), (std::vector<int64_t>{200000001}));
    // An unknown command is accepted but leaves the selection as it was and reports no change.
    EXPECT_TRUE(list_->Invoke(L"OTHER", 7, 0));
    EXPECT_EQ(Selected(), (std::vector<int64_t>{200000001}));
    const std::vector<std::wstring> changes = host_.Lines(L"INVOKE_MSG_SELECT");
    // The count covers the first selection, its loss, and the second selection. The third line is
    // left unchecked because it carries an item number, which for this row depends on the scroll
    // position.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0], L"INVOKE_MSG_SELECT_CHANGE 5 0");
    EXPECT_EQ(changes[1], L"INVOKE_MSG_SELECT_CHANGE -1 0");

    // SetCell takes an item id, not a row, and finds only items that are held. Id 12345 would
    // belong to row 12344, which was never shown; the next call has a held item but an unknown
    // column.
    EXPECT_FALSE(list_->SetCell(12345, L"NAME", L"VALUE", L"x"));
    EXPECT_FALSE(list_->SetCell(200000001, L"NOSUCH", L"VALUE", L"x"));
    EXPECT_TRUE(list_->SetCell(200000001, L"NAME", L"VALUE", L"已改"));

    ASSERT_TRUE(list_->SetRowCount(rows));
    // A new count drops the selection even when the number is unchanged, and the host is told with
    // -1.
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(host_.Lines(L"INVOKE_MSG_SELECT").back(), L"INVOKE_MSG_SELECT_CHANGE -1 0");
}

TEST_F(DremlinView, AShiftClickSelectsEveryRowBetweenHoweverFarApart) {
    const int64_t rows = int64_t{1} << 40;
    ASSERT_TRUE(list_->SetRowCount(rows));
    Paint();
    QWidget* viewport = area_->viewport();
    // The plain click sets the anchor at row 0, which stays in force while the list is scrolled to
    // the other end.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, RowPoint(0, 1));
    EXPECT_EQ(Selected(), (std::vector<int64_t>{1}));
    // To the last row: 2^40 rows selected by one click.
    ScrollTo(Maximum());
    Paint();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, RowPoint(Visible() - 1, 1));
    EXPECT_TRUE(AllShown(true));
    const std::vector<int64_t> ends = Selected();
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.front(), 1);
    // The last row is rows - 1 and ids are one higher, so its id equals the row count.
    EXPECT_EQ(ends.back(), rows) << "the last row's id";
    // Most of these rows were neither shown nor fetched when the range was made, so their
    // highlight can come only from the stored range.
    for (int at : {Maximum() / 2, Maximum() / 3, 0}) {
        ScrollTo(at);
        Paint();
        EXPECT_TRUE(AllShown(true)) << at;
    }
    const std::vector<int64_t> shown = Selected();
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    // Four places have been painted inside the selection: the end, the middle, a third of the way
    // and the top. Selected rows are kept in the cache, so at least four screens of ids must be
    // there.
    EXPECT_GE(shown.size(), static_cast<size_t>(4 * Visible()));
    EXPECT_EQ(host_.Lines(L"INVOKE_MSG_SELECT").size(), 1u) << "a range reports no single row";
    // Ctrl takes one row out; Delete reports the rest of what was shown.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, RowPoint(3, 1));
    // Taking row 3 out splits the range in two; the neighbours on both sides must stay selected.
    EXPECT_FALSE(ShownSelected(3));
    EXPECT_TRUE(ShownSelected(2));
    EXPECT_TRUE(ShownSelected(4));
    QTest::keyClick(area_, Qt::Key_Delete);
    const std::vector<std::wstring> deleted = host_.Lines(L"delete");
    ASSERT_EQ(deleted.size(), 1u);
    // Row 3 has id 4, which is missing from the list. The trailing space makes sure that 6 is a
    // whole number and not the start of a longer one.
    EXPECT_EQ(deleted[0].rfind(L"delete 1 2 3 5 6 ", 0), 0u) << platform::WideToUtf8(deleted[0]);
    EXPECT_NE(deleted[0].find(L" " + std::to_wstring(rows)), std::wstring::npos);
}

TEST_F(DremlinView, ARangeStaysWithItsRowsWhereverTheListIsScrolled) {
    // Above 32 bits and not a power of two, so a truncated row number or a mapping that relies on
    // even division would show.
    const int64_t rows = (int64_t{1} << 33) + 12345;
    ASSERT_TRUE(list_->SetRowCount(rows));
    QWidget* viewport = area_->viewport();
    // The anchor in the middle, the range back to row 5 at the top.
    ScrollTo(Maximum() / 2);
    const std::vector<int64_t> middle = Paint();
    ASSERT_GE(middle.size(), 3u);
    // Rows are asked for from the top down and none was held here, so index 2 is the row on the
    // third visible line, the one clicked next.
    const int64_t anchor = middle[2];
    QTest::mouseClick(viewport, Qt::LeftButton, {}, RowPoint(2, 1));
    ScrollTo(0);
    Paint();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, RowPoint(5, 1));
    // The range now runs from row 5 down to the anchor; at scroll position 0 the visible line
    // equals the row number.
    for (int k = 0; k < Visible(); ++k) EXPECT_EQ(ShownSelected(k), k >= 5) << k;
    // Shift with a key moves the range's free end.
    QTest::keyClick(area_, Qt::Key_Up, Qt::ShiftModifier);
    // Shift and Up move the end last clicked, from row 5 to row 4, while the anchor stays, so the
    // range grows by one row.
    EXPECT_TRUE(ShownSelected(4));
    EXPECT_FALSE(ShownSelected(3));
    // Far inside and far beyond the range, and back where the anchor was: it ends there.
    ScrollTo(Maximum() / 4);
    Paint();
    EXPECT_TRUE(AllShown(true));
    ScrollTo(Maximum() * 3 / 4);
    Paint();
    EXPECT_TRUE(AllShown(false));
    ScrollTo(Maximum() / 2);
    Paint();
    for (int k = 0; k < Visible(); ++k) EXPECT_EQ(ShownSelected(k), k <= 2) << k;
    ASSERT_TRUE(top_->grab().save(QStringLiteral(LIST_ARTIFACTS "/dremlin_range_end.png")));
    const std::vector<int64_t> ids = Selected();
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front(), 5) << "row 4's id";
    EXPECT_EQ(ids.back(), anchor + 1);
    // Ctrl and Shift add a second range to the first.
    ScrollTo(Maximum());
    Paint();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, RowPoint(1, 1));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier,
                      RowPoint(4, 1));
    for (int k = 0; k < Visible(); ++k) EXPECT_EQ(ShownSelected(k), k >= 1 && k <= 4) << k;
    ScrollTo(0);
    Paint();
    EXPECT_TRUE(ShownSelected(6)) << "the first range stays";
}

TEST_F(DremlinView, RefusedRowTextsStayEmpty) {
    host_.refuse = true;
    ASSERT_TRUE(list_->SetRowCount(10));
    // Pending layout and paint events are handled first, so that each count below covers exactly
    // one repaint.
    QApplication::processEvents();
    for (int paint = 0; paint < 2; ++paint) {  // asked once per paint: nothing was held
        const size_t before = host_.asked.size();
        area_->viewport()->repaint();
        // A row has several cells, but a refusal is remembered for the length of one paint, so 10
        // rows cost 10 requests and not one per cell.
        EXPECT_EQ(host_.asked.size() - before, 10u);
    }
    list_->Invoke(kInvokeSelectItem, 2, 0);
    // The row can be selected, but a refused text leaves it without an id, so there is nothing to
    // return, and the Delete key below sends the host no empty list.
    EXPECT_TRUE(Selected().empty());
    QTest::keyClick(area_, Qt::Key_Delete);
    EXPECT_TRUE(host_.Lines(L"delete").empty());
}

TEST_F(DremlinView, ClicksButtonsAndTheDeleteKey) {
    ASSERT_TRUE(list_->SetRowCount(1000));
    Paint();
    QWidget* viewport = area_->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, RowPoint(2, 2));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, RowPoint(4, 2));
    QTest::keyClick(area_, Qt::Key_Delete);
    // Rows 2 and 4 were clicked, the second with Ctrl to keep the first; the host gets their ids,
    // 3 and 5.
    EXPECT_EQ(host_.Lines(L"delete"), (std::vector<std::wstring>{L"delete 3 5"}));
    const QHeaderView* header = window_->findChild<QHeaderView*>();
    const QPoint button(header->sectionViewportPosition(3) + header->sectionSize(3) / 2,
                        RowHeight() / 2);
    // The list passes its last known mouse position to the cells, so the pointer is brought onto
    // the button before the press.
    QTest::mouseMove(viewport, button);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, button);
    // The button in row 0 reports the item id 1 with the column's message.
    EXPECT_EQ(host_.Lines(L"cell"), (std::vector<std::wstring>{L"cell 1 MSG_GO="}));
    // Only the first entry is checked, since the later clicks add lines of their own.
    EXPECT_EQ(host_.Lines(L"INVOKE_MSG_LCLICK").front(), L"INVOKE_MSG_LCLICK 2,2");
    EXPECT_EQ(host_.Lines(L"INVOKE_MSG_SELECT").front(), L"INVOKE_MSG_SELECT_CHANGE 2 0");
}

TEST_F(DremlinView, CallsFromAWorkerThreadRunOnTheWindowsThread) {
    // The worker's calls need this thread to carry them out, so it must go on handling events
    // until the flag is set; joining at once would leave both threads waiting. The two results are
    // plain variables and are read only after the join.
    std::atomic<bool> done{false};
    BOOL result = FALSE;
    BOOL configured = FALSE;
    std::thread worker([&] {
        configured = list_->Init(dremlintest::kConfig, nullptr);
        result = list_->SetRowCount(250000000);
        list_->Invoke(kInvokeSelectItem, 3, 0);
        done = true;
    });
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_TRUE(configured);
    EXPECT_TRUE(result);
    // The second Init replaced the list, and the old one is deleted later through a posted event
    // that processEvents does not deliver here. Without this line the search below could find the
    // old list.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the first list
    area_ = window_->findChild<QAbstractScrollArea*>(QStringLiteral("VirtualList"));
    ASSERT_NE(area_, nullptr);
    EXPECT_EQ(window_->findChildren<QAbstractScrollArea*>(QStringLiteral("VirtualList")).size(), 1);
    EXPECT_EQ(area_->thread(), App().thread());
    Paint();
    // Row 3 was selected from the worker before its text was known; the paint supplies id 4.
    EXPECT_EQ(Selected(), (std::vector<int64_t>{4}));
    // Texts and cache hints must have been requested on the window's thread alone, although the
    // row count was set from another one.
    EXPECT_EQ(host_.threads, (std::set<QThread*>{App().thread()}));
}
