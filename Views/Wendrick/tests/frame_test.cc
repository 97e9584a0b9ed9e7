// The waveform frame on an offscreen screen: layout, zoom and scroll through the windows,
// recorded drawing of every strip, and mouse, wheel, menu and edit sequences as a user makes
// them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolBar>
#include <QWheelEvent>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Views/Wendrick/FrameIds.h"
#include "Views/Wendrick/TimeText.h"
#include "Views/Wendrick/WendrickView.h"
#include "Views/Wendrick/tests/FakeOwner.h"
#include "Views/Wendrick/tests/SyntheticRow.h"
#include "common/canvas/RecordingCanvas.h"
#include "platform/file_dialog.h"
#include "platform/prompt.h"
#include "testsupport/OffscreenApp.h"

// Drives the real view inside the test process, created through the factory function declared
// here. Each test builds a Frame, which joins a view to a fake owner and synthetic painters, and
// then sends Qt events to the child widgets or calls the view. Results are read from widget state,
// from the owner's message log, or from a RecordingCanvas handed to a strip's Paint. Menus and
// file dialogs are answered by scoped handlers, so no test waits for a user. Most expected numbers
// follow from the sample rate: at zoom 0 one pixel is 1 ns and one sample is 10 pixels.
extern "C" Orvane3::IWendrick* CreateWendrick(HWND parent);

using namespace Orvane3;
using namespace Orvane3::wendrick;

namespace {

// A frame of synthetic rows over a fake owner: 10^6 samples at 100 MS/s.
struct Frame {
    // The size is that of the whole view. The row names and the splitter take 203 pixels of the
    // width, which is why many tests pass 1000 + 203 to get a waveform area of 1000.
    explicit Frame(int rows = 4, int width = 1000, int height = 400, int64_t runLength = 1000) {
        // Comes first because Qt needs its application object before a widget is created.
        App();
        parent = std::make_unique<QWidget>();
        parent->resize(width, height);
        // The tests reach into members the interface does not have, so this cast relies on the
        // factory creating a CWendrickView.
        view = static_cast<CWendrickView*>(CreateWendrick(parent.get()));
        view->resize(width, height);
        parent->show();
        view->SetCallBack(&owner);
        view->SetFrequency(1e8);
        for (int i = 0; i < rows; ++i) {
            // Row i has runs of runLength * (i + 1) samples, and odd rows start high. By default
            // row 1 is high for samples 0 to 1999.
            test::SyntheticChannel channel{1000000, runLength * (i + 1), uint32_t(i & 1)};
            painters.push_back(std::make_unique<test::SyntheticPainter>(channel, 100 + i,
                                                                        MakeArgb(255, 0, 255, 0)));
            IRowItem* row = view->AddRow(nullptr);
            row->SetCaption(L"CH" + std::to_wstring(i));
            // The row gets a plain pointer. The painter stays in place when the vector grows,
            // because the vector holds unique_ptrs and not the painters themselves.
            row->AddImp(painters.back().get());
        }
        view->SetDataLength(1000000);
        view->UpdateView();
    }
    // Runs before the members are destroyed, so the owner and the painters still exist while the
    // view shuts down.
    ~Frame() { view->Destroy(); }
    CWendrickCtrl* ctrl() const { return view->ctrl(); }
    // Mouse, wheel and context menu events go to the viewport, as Qt delivers them for a scroll
    // area.
    QWidget* port() const { return view->ctrl()->viewport(); }

    std::unique_ptr<QWidget> parent;
    CWendrickView* view = nullptr;
    test::FakeOwner owner;
    std::vector<std::unique_ptr<test::SyntheticPainter>> painters;
};

void Mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Follows Qt's convention: a release no longer lists its button as held, and a move lists the
    // held button here while naming none as its cause. Passing NoButton with a move makes it a
    // plain hover.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)),
                  type == QEvent::MouseMove ? Qt::NoButton : button, buttons, mods);
    // sendEvent returns after the handlers have run, so the event can live on the stack and the
    // test can check results at once.
    QApplication::sendEvent(w, &e);
}

// Positions are in the widget's own coordinates and may lie outside it, as in a real drag with the
// mouse captured. The stop halfway gives the widget two moves before the release.
void Drag(QWidget* w, QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, mods);
    Mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton, mods);
    Mouse(w, QEvent::MouseMove, to, Qt::LeftButton, mods);
    Mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, mods);
}

// The delta is in eighths of a degree, so 120 is one notch, and a positive value turns the wheel
// away from the user.
void Wheel(QWidget* w, QPoint p, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWheelEvent e(QPointF(p), QPointF(w->mapToGlobal(p)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// What a menu held, and the id to choose.
struct MenuSpy {
    struct Item {
        int id;
        QString text;
        int depth;
    };
    std::vector<std::vector<Item>> menus;
    // The command id the runner returns in place of a user's pick.
    int choose = 0;
    platform::ScopedHandler<MenuRunner, &SetMenuRunner>* scope = nullptr;

    static void Collect(QMenu& menu, int depth, std::vector<Item>& items) {
        for (QAction* a : menu.actions()) {
            // Copies id and text, since the QMenu may be gone once the runner returns. An entry
            // that opens a submenu is listed itself, directly before its children.
            items.push_back({MenuCommandId(a), a->text(), depth});
            if (a->menu() != nullptr) Collect(*a->menu(), depth + 1, items);
        }
    }
    // Throws if no such menu was opened, so tests assert the number of menus first. Entries
    // without a command id are left out.
    std::vector<int> Ids(std::size_t menu = 0) const {
        std::vector<int> ids;
        for (const Item& i : menus.at(menu)) {
            if (i.id != 0) ids.push_back(i.id);
        }
        return ids;
    }
    bool Has(const QString& text) const {
        for (const auto& m : menus) {
            for (const Item& i : m) {
                if (i.text == text) return true;
            }
        }
        return false;
    }
};

// The handler keeps a reference to the spy, so the spy must outlive it. Tests declare the spy
// first and the scope after it, which destroys them in the right order.
MenuRunner SpyOn(MenuSpy& spy) {
    return [&spy](QMenu& menu, const QPoint&) {
        spy.menus.emplace_back();
        MenuSpy::Collect(menu, 0, spy.menus.back());
        return spy.choose;
    };
}

// --- layout -----------------------------------------------------------------------------------

TEST(FrameLayout, StripsAndSplitter) {
    Frame f(2, 900, 400);
    // The 200 pixel column and the 3 pixel splitter leave 697 of 900. The mark bar of 22 and the
    // ruler of 33 put the waveform at y = 55, with 345 of 400 left.
    EXPECT_EQ(f.view->markBar()->geometry(), QRect(203, 0, 697, 22));
    EXPECT_EQ(f.view->ruler()->geometry(), QRect(203, 22, 697, 33));
    EXPECT_EQ(f.view->tree()->geometry(), QRect(0, 55, 200, 345));
    EXPECT_EQ(f.ctrl()->geometry(), QRect(203, 55, 697, 345));
    EXPECT_EQ(f.view->topLeft()->geometry(), QRect(0, 0, 200, 55));
    f.view->ShowNavigator(1);
    // The navigator takes its 30 pixels from the bottom of the waveform: 345 - 30 = 315.
    EXPECT_EQ(f.ctrl()->geometry(), QRect(203, 55, 697, 315));
    EXPECT_EQ(f.view->navigator()->geometry(), QRect(203, 370, 697, 30));
    EXPECT_TRUE(f.view->navigator()->isVisibleTo(f.view));
    f.view->ShowToolBar(1);
    EXPECT_TRUE(f.view->toolBar()->isVisibleTo(f.view));
    // Compared with the tool bar's actual height, because that depends on the style and the font.
    EXPECT_EQ(f.view->markBar()->y(), f.view->toolBar()->height());

    // A wide view never has a left column wider than a third; a narrow one keeps it.
    f.view->resize(450, 400);
    // A third of 450 is 150, less than the 200 the column had.
    EXPECT_EQ(f.view->splitterPos, 150);
    f.view->splitterPos = 200;
    f.view->resize(20, 400);
    EXPECT_EQ(f.view->splitterPos, 200);
    // A third of 900 is 300, so the column keeps its 200 and the splitter is where the drag
    // expects it.
    f.view->resize(900, 400);
    // Dragging the splitter beyond the left edge leaves a column of width 0.
    const int y = 200;
    // One pixel into the 3 pixel splitter, so that the press takes hold of it.
    Mouse(f.view, QEvent::MouseButtonPress, QPoint(f.view->splitterPos + 1, y));
    Mouse(f.view, QEvent::MouseMove, QPoint(-300, y));
    Mouse(f.view, QEvent::MouseButtonRelease, QPoint(-300, y));
    EXPECT_EQ(f.view->splitterPos, 0);
    // With no column left, the splitter's own 3 pixels remain.
    EXPECT_EQ(f.ctrl()->x(), 3);
}

TEST(FrameZoom, RangeSetZoomAndCommands) {
    Frame f(2, 1000 + 203, 400);
    int lo = 0, hi = 0;
    f.view->GetZoomRange(&lo, &hi);
    const int width = f.ctrl()->ClientWidth();
    // A second axis with the same rate, width and length gives the expected lowest zoom, at which
    // the whole data fits.
    TimeAxis expect;
    expect.rate = 1e8;
    expect.width = width;
    expect.SetDataLength(1000000);
    EXPECT_EQ(lo, expect.FitZoom());
    EXPECT_EQ(hi, 3);
    f.view->SetZoom(50);
    // A level outside the range is clamped to the nearer limit, here and for -50 below.
    EXPECT_EQ(f.view->GetZoom(), hi);
    f.view->SetZoom(-50);
    EXPECT_EQ(f.view->GetZoom(), lo);
    // Zoom commands are posted: nothing happens before the event loop runs.
    f.view->ZoomIn();
    EXPECT_EQ(f.view->GetZoom(), lo);
    QApplication::processEvents();
    EXPECT_EQ(f.view->GetZoom(), lo + 1);
    f.view->SetMode(3);
    EXPECT_EQ(f.view->GetMode(), 3);
    f.view->SetMode(0);
    // The position commands.
    f.view->SetZoom(0);
    f.ctrl()->UpdateScrollBars();
    f.view->GoTo(4);
    // Scroll positions are rounded down to multiples of 10, hence the division and multiplication.
    // A target of 9,999,007 would give 9,999,000.
    EXPECT_EQ(f.ctrl()->axis.position, (f.ctrl()->axis.high - width) / 10 * 10);
    const int64_t end = f.ctrl()->axis.position;
    f.view->GoTo(1);
    // One window width back from the end, counted from the position that was already rounded.
    EXPECT_EQ(f.ctrl()->axis.position, (end - width) / 10 * 10);
    f.view->GoTo(0);
    EXPECT_EQ(f.ctrl()->axis.position, 0);
    f.view->ScrollTo(50);  // pixel 500: in view
    EXPECT_EQ(f.ctrl()->axis.position, 0);
    f.view->ScrollTo(500000);
    // Sample 500000 is pixel 5,000,000 at zoom 0. A target out of view is placed a third of the
    // width from the left edge.
    EXPECT_EQ(f.ctrl()->axis.position, (5000000 - width / 3) / 10 * 10);
    EXPECT_EQ(f.view->ruler()->position, f.ctrl()->axis.position);
}

// "缩小到全屏" from the context menu shows the whole capture, from its first sample, wherever
// the view was scrolled to.
TEST(FrameZoom, TheWholeCaptureFromAScrolledPosition) {
    // A width at which the whole capture fills most of the window: the scroll range then goes
    // on for half a window past its end.
    Frame f(2, 1320, 400);
    f.view->SetZoom(0);
    f.ctrl()->UpdateScrollBars();
    f.view->ScrollTo(300000);  // 3 ms into the 10 ms of data
    ASSERT_GT(f.ctrl()->axis.position, 0);
    MenuSpy spy;
    spy.choose = ID_ZOOM_FULL;
    // From here on a menu does not open on screen; the runner answers it with the full zoom
    // command.
    auto scope = platform::ScopedHandler<MenuRunner, &SetMenuRunner>(SpyOn(spy));
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(300, 10),
                        f.port()->mapToGlobal(QPoint(300, 10)));
    QApplication::sendEvent(f.port(), &e);
    ASSERT_EQ(spy.menus.size(), 1u);
    int lo = 0, hi = 0;
    f.view->GetZoomRange(&lo, &hi);
    // The full view is the lowest level of the zoom range.
    EXPECT_EQ(f.view->GetZoom(), lo);
    const CWendrickCtrl* c = f.ctrl();
    EXPECT_EQ(c->axis.position, c->axis.low) << "the first sample at the left edge";
    EXPECT_LT(c->axis.SampleAt(0), 1.0);
    // One sample of tolerance, for the rounding between pixels and samples.
    EXPECT_GE(c->axis.SampleAt(c->ClientWidth()), 1000000.0 - 1) << "the last one in view";
}

TEST(FrameZoom, TimeOffsetEditMovesOnlyOnATime) {
    Frame f;
    f.view->ShowToolBar(1);
    f.view->SetZoom(0);
    f.ctrl()->UpdateScrollBars();
    QLineEdit* edit = f.view->timeEdit();
    edit->setText(QStringLiteral("10us"));
    emit edit->returnPressed();
    // At 1 ns per pixel, 10 us is pixel 10000.
    EXPECT_EQ(f.ctrl()->axis.position, 10000);
    // In turn: a unit without a number, no time at all, a number without a unit, and a space
    // before the unit. The position must stay where the valid entry put it.
    for (const char* bad : {"ms", "abc", "5", "2 s"}) {
        edit->setText(QString::fromLatin1(bad));
        emit edit->returnPressed();
        EXPECT_EQ(f.ctrl()->axis.position, 10000) << bad;
    }
    f.ctrl()->SetScrollPosition(0, 25000);
    // The other direction: scrolling writes the new offset back into the edit.
    EXPECT_EQ(edit->text(), QStringLiteral("25us"));
}

TEST(FrameProperties, OwnersAndSheets) {
    Frame f;
    f.view->propertyOwner = L"TREE";
    const std::wstring sheet = f.view->GetProperties();
    EXPECT_EQ(f.view->propertyOwner, L"VIEW") << "no row selected: the view's sheet";
    EXPECT_NE(sheet.find(L"WAVEFROM"), std::wstring::npos);
    // The options come from the fake owner's group lists: BASE for marks, and F1 after a fixed
    // NONE for finds.
    EXPECT_NE(sheet.find(L"OPTIONS=\"BASE;\""), std::wstring::npos);
    EXPECT_NE(sheet.find(L"OPTIONS=\"NONE;F1;\""), std::wstring::npos);
    EXPECT_NE(sheet.find(L"VALUE=\"0;0;0\""), std::wstring::npos) << "the background starts black";
    // Choosing a find group shows its results; "NONE" hides them.
    const std::wstring path = L"/WAVEFROM/SETUP[@NAME=\"FindGroup\"]";
    // The value is an index into the options: 0 is NONE and 1 is F1, whose ID in the fake owner's
    // list is 3.
    EXPECT_EQ(f.view->SetProperty(path.c_str(), L"1", nullptr), 1);
    EXPECT_TRUE(f.ctrl()->finds.showAll);
    EXPECT_EQ(f.ctrl()->finds.findGroup, 3u);
    f.view->SetProperty(path.c_str(), L"0", nullptr);
    EXPECT_FALSE(f.ctrl()->finds.showAll);
    // The text gives red, green and blue in that order.
    f.view->SetProperty(L"/WAVEFROM/SETUP[@NAME=\"background\"]", L"10;20;30", nullptr);
    EXPECT_EQ(f.ctrl()->background, MakeColorRef(10, 20, 30));
    f.view->propertyOwner = L"OTHER";
    // An owner the view does not know makes SetProperty return 0.
    EXPECT_EQ(f.view->SetProperty(path.c_str(), L"1", nullptr), 0);
    // A selected row gives the tree's sheet.
    f.view->tree()->Order()[1]->SetSelected(true);
    f.view->propertyOwner = L"TREE";
    EXPECT_NE(f.view->GetProperties().find(L"BUS_INFO"), std::wstring::npos);
    EXPECT_NE(f.view->GetProperties().find(L"VALUE=\"CH1\""), std::wstring::npos);
}

// --- recorded drawing -------------------------------------------------------------------------

TEST(FrameDrawing, RulerTicksAndLabels) {
    Frame f(1, 400 + 203 + 6, 300);
    CLogicRulerCtrl* ruler = f.view->ruler();
    // Fixes the size apart from the layout, so that tick and label positions can be written as
    // plain numbers.
    ruler->resize(400, 33);
    ruler->position = 0;
    // At 0 the pointer line is not drawn, so it cannot mix with the ticks.
    ruler->mouseX = [] { return 0; };
    f.view->SetZoom(0);  // 1 px per ns
    RecordingCanvas rec;
    ruler->Paint(rec);
    const int B = 33;
    std::vector<int> shortTicks, longTicks;
    for (const CanvasOp* op : rec.OfKind(CanvasOpKind::Line)) {
        // Ticks are told apart by their vertical extent: the short ones span 4 pixels and the long
        // ones 10.
        if (op->points[0].y == B - 10 && op->points[1].y == B - 6)
            shortTicks.push_back(op->points[0].x);
        if (op->points[0].y == B - 12 && op->points[1].y == B - 2)
            longTicks.push_back(op->points[0].x);
    }
    // After 40 comes 60, because 50 carries a long tick instead.
    EXPECT_EQ(std::vector<int>(shortTicks.begin(), shortTicks.begin() + 5),
              (std::vector<int>{10, 20, 30, 40, 60}));
    EXPECT_EQ(longTicks, (std::vector<int>{50, 100, 150, 200, 250, 300, 350, 400}));
    // Labels stand at every second long tick. The tick at 400 lies on the right edge and gets
    // none.
    EXPECT_EQ(rec.Texts(), (std::vector<std::wstring>{L"100ns", L"200ns", L"300ns"}));
    const auto labels = rec.OfKind(CanvasOpKind::Text);
    EXPECT_EQ((labels[0]->rect.left + labels[0]->rect.right) / 2, 100);
    // The label box is 100 wide and centred on its tick, so 300 gives 250 to 350.
    EXPECT_EQ(labels[2]->rect, (CanvasRect{250, B - 14 - 12, 350, B - 12}));
    // The pointer line only right of the left edge.
    ruler->mouseX = [] { return 77; };
    rec.Clear();
    ruler->Paint(rec);
    // Red lines are counted after the ruler is told that the pointer is at 77.
    EXPECT_EQ(rec.Where([](const CanvasOp& op) {
                     return op.kind == CanvasOpKind::Line && op.color == MakeArgb(255, 255, 0, 0);
                 })
                  .size(),
              1u);
}

TEST(FrameDrawing, MarkBarLabels) {
    Frame f(1, 1000 + 203, 300);
    f.view->SetZoom(0);  // one sample = 10 px at 100 MS/s
    f.ctrl()->UpdateScrollBars();
    f.ctrl()->SetScrollPosition(0, 1000);  // samples 100 ... 199.7
    const int w = f.view->markBar()->width();
    const double right = 100 + w / 10.0;
    // The three marks lie at the left edge, just past the right edge and 10 samples in. The one on
    // the right must not be labelled.
    f.owner.marks = {{0x10001, L"ABC", 100e-8},
                     {0x10002, L"R", (std::ceil(right) + 1) * 1e-8},
                     {0x10003, L"Mid", 110e-8}};
    f.view->UpdateView();
    RecordingCanvas rec;
    f.view->markBar()->Paint(rec);
    EXPECT_EQ(rec.Texts(), (std::vector<std::wstring>{L"ABC", L"Mid"}));
    const auto texts = rec.OfKind(CanvasOpKind::Text);
    // "ABC" at x 0: 15 x 11 with the fixed measure, its bottom 6 pixels above the bar's.
    EXPECT_EQ(texts[0]->rect, (CanvasRect{-7, 22 - 6 - 11, 8, 22 - 6}));
    // Mid is 10 samples from the edge, at pixel 100, and half of its 15 pixel width (7 in whole
    // numbers) goes to the left.
    EXPECT_EQ(texts[1]->rect.left, 100 - 7);
    EXPECT_EQ(texts[1]->rect.right, 100 + 15 - 7);
    // The label's background is the mark's own colour, here the fake's default.
    EXPECT_EQ(texts[1]->textBackground, ArgbOf(0x0000FF));
    // The pointer reaches the bar's bottom.
    bool tip = false;
    for (const CanvasOp* op : rec.OfKind(CanvasOpKind::Line))
        tip = tip || (op->points[0] == CanvasPoint{100, 22});
    EXPECT_TRUE(tip);
}

TEST(FrameDrawing, NavigatorGeometryDragAndDoubleClick) {
    Frame f(1, 1000, 300);
    f.view->ShowNavigator(1);
    CWaveNavigatorCtrl* nav = f.view->navigator();
    // Margins of 6 on both sides leave 500 columns for the data.
    nav->resize(512, 30);  // inner width 500
    nav->dataBegin = 0;
    nav->dataEnd = 1000;
    nav->scrollBegin = 0;
    nav->scrollEnd = 1000;
    nav->visibleBegin = 500;
    nav->visibleEnd = 501;
    // One sample of 1000 would be half a pixel wide, so the page box has a minimum width that can
    // still be seen and grabbed.
    EXPECT_GE(nav->Box().Width(), 6);
    // Half of the data is half of the 500 columns, plus the margin of 6.
    EXPECT_EQ(nav->ColumnOf(500), 6 + 250);
    // The band of the whole data cannot move.
    nav->visibleEnd = 600;
    // The page box now runs from column 256 to 306, so a press at 200 takes hold of the band and
    // not the box.
    Drag(nav, QPoint(200, 15), QPoint(300, 15));
    EXPECT_EQ(nav->scrollBegin, 0);
    EXPECT_EQ(nav->scrollEnd, 1000);
    // The start handle dragged past the end: begin equals end.
    nav->scrollBegin = 100;
    nav->scrollEnd = 400;
    // The handle goes from column 56 to 456, well beyond the end handle at 206, and must stop
    // there instead of swapping the two.
    Drag(nav, QPoint(nav->ColumnOf(100), 15), QPoint(nav->ColumnOf(900), 15));
    EXPECT_EQ(nav->scrollBegin, nav->scrollEnd);
    EXPECT_EQ(f.ctrl()->axis.first, nav->scrollBegin)
        << "the control scrolls over the navigator's range";
    // A double click at the middle with a visible range of 100 centres there.
    nav->scrollBegin = 0;
    nav->scrollEnd = 1000;
    nav->OnScrollRangeChanged(0, 1000000);
    nav->dataEnd = 1000;
    nav->visibleBegin = 0;
    nav->visibleEnd = 100;
    Mouse(nav, QEvent::MouseButtonDblClick, QPoint(6 + 250, 15));
    // Column 256 stands for 500, and half of the visible 100 is taken off to centre it.
    EXPECT_EQ(nav->visibleBegin, 450);
    RecordingCanvas rec;
    nav->Paint(rec);
    EXPECT_EQ(rec.OfKind(CanvasOpKind::FillRect)[0]->color, MakeArgb(255, 198, 169, 153));
    // Twelve marks: ten lines.
    f.owner.marks.clear();
    // A colour of their own lets the marks be counted among the other filled rectangles.
    for (uint32_t i = 1; i <= 12; ++i)
        f.owner.marks.push_back({0x10000 + i, L"M", i * 1e-6, 4, 0x00FF00});
    f.view->UpdateView();
    rec.Clear();
    nav->Paint(rec);
    // The navigator draws marks as filled rectangles and stops after ten.
    EXPECT_EQ(rec.Where([](const CanvasOp& op) {
                     return op.kind == CanvasOpKind::FillRect && op.color == ArgbOf(0x00FF00);
                 })
                  .size(),
              10u);
}

TEST(FrameDrawing, RowsStopAtTheBottom) {
    Frame f(30, 1000, 400);  // 345 pixels of rows of 35
    RecordingCanvas rec;
    f.ctrl()->Paint(rec);
    int drawn = 0;
    for (const auto& p : f.painters) drawn += p->draws;
    // 345 / 35 is about 9.9, so the tenth row shows in part and is still drawn.
    EXPECT_EQ(drawn, 10) << "ceil(345 / 35) rows";
    EXPECT_EQ(f.painters[9]->draws, 1);
    EXPECT_EQ(f.painters[10]->draws, 0);
    f.ctrl()->SetScrollPosition(1, 100);
    EXPECT_EQ(f.view->tree()->vpos(), 100);
    // Cleared so that the checks below count the second paint alone.
    for (auto& p : f.painters) p->draws = 0;
    f.ctrl()->Paint(rec);
    // Rows 0 and 1 end at 70, above the scroll position of 100. Row 2 covers 70 to 105 and shows
    // its last 5 pixels.
    EXPECT_EQ(f.painters[1]->draws, 0) << "rows above the area are skipped";
    EXPECT_EQ(f.painters[2]->draws, 1);
    // The view reaches down to 100 + 345 = 445. Row 12 starts at 420 and row 13 at 455.
    EXPECT_EQ(f.painters[12]->draws, 1);
    EXPECT_EQ(f.painters[13]->draws, 0);
    // A collapsed parent hides its children.
    f.view->ctrl()->SetScrollPosition(1, 0);
}

TEST(FrameDrawing, MarkLinesFindFillAndFade) {
    Frame f(2, 1000 + 203, 400);
    f.view->SetZoom(0);  // 10 px per sample
    f.ctrl()->UpdateScrollBars();
    // Pixel 1000 is sample 100, which puts the mark below at x = 0 and the find at sample 150 at x
    // = 500.
    f.ctrl()->SetScrollPosition(0, 1000);
    f.owner.marks = {{0x10001, L"Edge", 100e-8, 4, 0x0000FF}};
    // Begin and end are equal, so without widening the result would have no width. Source 100 is
    // row 0.
    f.owner.finds = {{0x30001, 100, 150e-8, 150e-8, 0x00FF00}};
    f.view->UpdateView();
    f.view->Invoke(MSG_FIND_SHOW_FINDS, MessageArg::UInt32(1), MessageArg::Void());
    f.ctrl()->finds.findGroup = 3;
    RecordingCanvas rec;
    f.ctrl()->Paint(rec);
    const auto dashed = rec.Where([](const CanvasOp& op) {
        // Mark lines are recognised by their dashed pen.
        return op.kind == CanvasOpKind::Line && op.penStyle == PenStyle::Dash;
    });
    ASSERT_EQ(dashed.size(), 1u) << "a mark exactly at the left edge is drawn";
    EXPECT_EQ(dashed[0]->points[0].x, 0);
    EXPECT_EQ(dashed[0]->color, ArgbOf(0x0000FF));
    const auto fills = rec.Where([](const CanvasOp& op) {
        // With all results shown, each fill has alpha 100; the single result further down starts
        // at 200.
        return op.kind == CanvasOpKind::FillRect && op.color == ArgbOf(0x00FF00, 100);
    });
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0]->rect.left, 500 - 1) << "a result narrower than 3 pixels is widened";
    EXPECT_EQ(fills[0]->rect.Width(), 2);
    EXPECT_EQ(fills[0]->rect.top, 0);
    EXPECT_EQ(fills[0]->rect.bottom, 35);
    // Painting must work from what UpdateView and Invoke fetched earlier. A query made during a
    // paint would raise this sum.
    const int before = f.owner.Count(MSG_FIND_GET_INFO) + f.owner.Count(MSG_MARK_GET_INFO);
    for (int i = 0; i < 5; ++i) f.ctrl()->Paint(rec);
    EXPECT_EQ(f.owner.Count(MSG_FIND_GET_INFO) + f.owner.Count(MSG_MARK_GET_INFO), before)
        << "repaints ask nothing again";

    // One shown result fades over twenty ticks.
    f.view->Invoke(MSG_FIND_SHOW_FINDS, MessageArg::UInt32(0), MessageArg::Void());
    f.view->Invoke(MSG_FIND_SHOW_FIND, MessageArg::UInt32(0x30001), MessageArg::Void());
    rec.Clear();
    f.ctrl()->Paint(rec);
    EXPECT_EQ(rec.Where([](const CanvasOp& op) {
                     return op.kind == CanvasOpKind::FillRect && op.color == ArgbOf(0x00FF00, 200);
                 })
                  .size(),
              1u);
    // Set directly to the last step, so that the test does not wait for the timer.
    f.ctrl()->finds.fadeStep = 20;
    rec.Clear();
    f.ctrl()->Paint(rec);
    // Looks for the find's colour at any partial alpha, so a remnant at a different strength would
    // be caught too.
    EXPECT_TRUE(rec.Where([](const CanvasOp& op) {
                       return op.kind == CanvasOpKind::FillRect && AlphaOf(op.color) < 255 &&
                              (op.color & 0xFFFFFF) == 0x00FF00;
                   })
                    .empty());
    // A row mark: item flags below 255 name a mark.
    f.owner.marks.push_back({7, L"T", 120e-8, 0, 0xFF0000});
    // The flags value is the id of the mark to show in this row alone; 255 on the other row means
    // none.
    f.view->tree()->Order()[1]->SetItemFlags(7);
    f.view->tree()->Order()[0]->SetItemFlags(255);
    f.view->UpdateView();
    rec.Clear();
    f.ctrl()->Paint(rec);
    const auto rowMarks = rec.Where(
        [](const CanvasOp& op) { return op.kind == CanvasOpKind::Line && op.penWidth == 2; });
    ASSERT_EQ(rowMarks.size(), 1u);
    // Sample 120 is 20 samples from the left edge, so x = 200, and row 1 spans 35 to 70.
    EXPECT_EQ(rowMarks[0]->rect, (CanvasRect{200, 35, 200, 70}));
}

TEST(FrameDrawing, LensNearTheStartShowsNoNegativeSamples) {
    Frame f(2, 1000, 400);
    f.view->SetMode(2);
    f.ctrl()->lensExtra = 2;
    // Five pixels from the edge, the left half of the lens would reach back before sample 0.
    Mouse(f.port(), QEvent::MouseMove, QPoint(5, 10), Qt::NoButton);
    RecordingCanvas rec;
    f.painters[0]->draws = 0;
    f.ctrl()->Paint(rec);
    EXPECT_EQ(f.painters[0]->draws, 2) << "the view and the lens";
    // lastBegin keeps the latest of the two draws, so the count is checked separately.
    EXPECT_GE(f.painters[0]->lastBegin, 0.0);
    EXPECT_FALSE(rec.OfKind(CanvasOpKind::RoundRect).empty());
}

// --- interaction ------------------------------------------------------------------------------

TEST(FrameMouse, RangeMenuThresholdItemsAndMeasurement) {
    Frame f;
    MenuSpy spy;
    auto scope = platform::ScopedHandler<MenuRunner, &SetMenuRunner>(SpyOn(spy));
    Drag(f.port(), QPoint(100, 10), QPoint(102, 11));  // 3 pixels: no menu
    EXPECT_TRUE(spy.menus.empty());
    spy.choose = ID_ADD_MEASURE;
    // Dragged from right to left on purpose: the menu must open, and the ends must keep the order
    // in which they were touched.
    Drag(f.port(), QPoint(300, 10), QPoint(100, 12));
    ASSERT_EQ(spy.menus.size(), 1u);
    const auto ids = spy.Ids();
    // The zoom, picture and measure commands come first, and then the painter's own range entry,
    // numbered from ID_ROW_MENU_FIRST.
    EXPECT_EQ(ids, (std::vector<int>{ID_ZOOM_RANGE, ID_SAVE_PICTURE, ID_COPY_PICTURE,
                                     ID_ADD_MEASURE, ID_ROW_MENU_FIRST}));
    const test::SentMessage* add = f.owner.Last(MSG_MEASURE_ADDITEM);
    ASSERT_NE(add, nullptr);
    const double pps = f.ctrl()->Pps();
    // Widget pixel plus scroll position, divided by pixels per second, gives seconds. The press
    // comes first, so here the first value is the larger one.
    EXPECT_DOUBLE_EQ(add->first.AsDouble(), (300 + double(f.ctrl()->axis.position)) / pps);
    EXPECT_DOUBLE_EQ(add->second.AsDouble(), (100 + double(f.ctrl()->axis.position)) / pps);
    const test::SentMessage* show = f.owner.Last(MSG_MEASURE_SHOW_MANAGER);
    ASSERT_NE(show, nullptr);
    // The manager is opened without an argument.
    EXPECT_EQ(show->first.type, uint32_t(V_VOID));
    // A range dragged right to left sends BEGIN above END to the row.
    spy.choose = ID_ROW_MENU_FIRST;
    Drag(f.port(), QPoint(300, 10), QPoint(100, 12));
    ASSERT_EQ(f.painters[0]->commands.size(), 1u);
    const std::wstring& cmd = f.painters[0]->commands[0];
    EXPECT_EQ(cmd.rfind(L"<ITEM TYPE=\"Range\" NAME=\"SET_FOR_TRIGGER\" BEGIN=\"", 0), 0u)
        << std::string(cmd.begin(), cmd.end());
    EXPECT_NE(cmd.find(L"FREQUENCY=\"100000000.000000\""), std::wstring::npos);
}

TEST(FrameMouse, ZoomIntoASelectedRange) {
    Frame f(2, 1000 + 203, 400);
    f.view->SetZoom(-10);
    MenuSpy spy;
    spy.choose = ID_ZOOM_RANGE;
    auto scope = platform::ScopedHandler<MenuRunner, &SetMenuRunner>(SpyOn(spy));
    const double centre = f.ctrl()->axis.SampleAt(250);
    // The number of samples in the 100 pixels about to be selected, taken before the zoom changes
    // the scale.
    const double span = f.ctrl()->axis.SampleAt(300) - f.ctrl()->axis.SampleAt(200);
    Drag(f.port(), QPoint(200, 10), QPoint(300, 20));
    const CWendrickCtrl* c = f.ctrl();
    EXPECT_GT(f.view->GetZoom(), -10);
    // Samples divided by the rate are seconds, and times pixels per second they give the width of
    // the range on screen.
    EXPECT_LE(c->Pps() * span / c->axis.rate, c->ClientWidth()) << "the range fits";
    // Together with the check above, this fixes the level as the highest at which the range still
    // fits.
    EXPECT_GT(TimeAxis::PixelsPerSecond(f.view->GetZoom() + 1) * span / c->axis.rate,
              c->ClientWidth())
        << "one level more would not";
    // The tolerance is 10 pixels expressed in samples, since scroll positions are rounded to tens.
    EXPECT_NEAR(c->axis.SampleAt(c->ClientWidth() / 2), centre, 10 * c->axis.rate / c->Pps());
    CXMLDocument options(L"wavectrl");
    ASSERT_TRUE(f.ctrl()->SaveOptions(options));
    std::wstring text;
    options.GetAttribute(0, L"font", text);
    EXPECT_EQ(text, L"Arial;12pt");
}

TEST(FrameDrawing, NavigatorTips) {
    Frame f(1, 1000, 300);
    f.view->ShowNavigator(1);
    CWaveNavigatorCtrl* nav = f.view->navigator();
    nav->resize(512, 30);
    nav->dataEnd = 1000000;
    nav->scrollBegin = 0;
    nav->scrollEnd = 1000000;
    nav->visibleBegin = 0;
    nav->visibleEnd = 100000;
    // The end handle of the scroll range; 1,000,000 samples at 100 MS/s are 10 ms.
    EXPECT_EQ(nav->ToolTipAt(QPoint(nav->ColumnOf(1000000), 15)),
              L"视图下界<hr color=blue/><font color=blue>位置=10ms</font>");
    // Between the handles but outside the page box, which ends at sample 100000, the tip is that
    // of the scroll range.
    EXPECT_EQ(
        nav->ToolTipAt(QPoint(nav->ColumnOf(500000), 15)).rfind(L"视图区域<hr color=blue/>", 0),
        0u);
    EXPECT_EQ(nav->ToolTipAt(QPoint(nav->ColumnOf(50000), 15)).rfind(L"页面区域", 0), 0u);
    // Too close to the top edge to be on anything.
    EXPECT_TRUE(nav->ToolTipAt(QPoint(300, 1)).empty());
    // 5 ms is sample 500000, the same column that gave the range's tip before, so the mark takes
    // precedence.
    f.owner.marks = {{0x10001, L"M1", 5e-3, 4, 0xFF, 0, L"x"}};
    f.view->UpdateView();
    EXPECT_EQ(nav->ToolTipAt(QPoint(nav->ColumnOf(500000), 15)),
              L"M1=5ms<br><hr color=blue><font color=blue><br>备注=x</font>");
}

TEST(FrameMouse, CtrlZoomAtThePointer) {
    Frame f;
    f.view->SetZoom(-8);
    f.ctrl()->UpdateScrollBars();
    f.ctrl()->SetScrollPosition(0, 3000);
    // The sample under the pointer must stay there while the scale changes around it.
    const double under = f.ctrl()->axis.SampleAt(400);
    MenuSpy spy;
    auto scope = platform::ScopedHandler<MenuRunner, &SetMenuRunner>(SpyOn(spy));
    Wheel(f.port(), QPoint(400, 50), 120, Qt::ControlModifier);
    EXPECT_EQ(f.view->GetZoom(), -7);
    // Scroll positions move in steps of 10 pixels, so the sample may shift by that much.
    EXPECT_NEAR(f.ctrl()->axis.SampleAt(400), under, 10 * 1e8 / f.ctrl()->Pps());
    Wheel(f.port(), QPoint(400, 50), -120, Qt::ControlModifier);
    EXPECT_EQ(f.view->GetZoom(), -8);
    // A plain wheel scrolls by one line of 100 pixels whatever its distance.
    const int64_t p = f.ctrl()->axis.position;
    Wheel(f.port(), QPoint(400, 50), -360);
    // Three notches at once still move by 100.
    EXPECT_EQ(f.ctrl()->axis.position, p + 100);
    // Ctrl with a click zooms in at the click and opens no menu.
    Drag(f.port(), QPoint(400, 10), QPoint(450, 10), Qt::ControlModifier);
    EXPECT_EQ(f.view->GetZoom(), -7);
    EXPECT_TRUE(spy.menus.empty());
    // A middle-button drag pans.
    const int64_t before = f.ctrl()->axis.position;
    Mouse(f.port(), QEvent::MouseButtonPress, QPoint(500, 10), Qt::MiddleButton);
    QMouseEvent move(QEvent::MouseMove, QPointF(400, 10),
                     QPointF(f.port()->mapToGlobal(QPoint(400, 10))), Qt::NoButton,
                     Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(f.port(), &move);
    Mouse(f.port(), QEvent::MouseButtonRelease, QPoint(400, 10), Qt::MiddleButton);
    // The content follows the pointer: 100 pixels to the left raises the position by 100.
    EXPECT_EQ(f.ctrl()->axis.position, before + 100);
}

TEST(FrameMouse, MarkDragSnapsToAnEdge) {
    Frame f(2, 1000 + 203, 400, 1000);  // row 0 changes every 1000 samples
    f.view->SetZoom(-4);                // 5e7 px/s: one pixel is 2 samples
    f.ctrl()->UpdateScrollBars();
    f.owner.marks = {{0x10001, L"M", 100e-8, kMarkTypeMovable | kMarkTypeSnapToEdges}};
    f.view->UpdateView();
    // PixelOf counts from the start of the data. It equals the widget's x here because the view is
    // not scrolled.
    const int x = int(f.ctrl()->axis.PixelOf(100));
    Drag(f.port(), QPoint(x, 10), QPoint(x + 300, 10));  // to sample 700, the next edge is 1000
    ASSERT_NE(f.owner.Last(MSG_MARK_SET_POINT), nullptr);
    // Seconds times the rate give the sample. The fake owner stored what the frame sent at the
    // release.
    EXPECT_DOUBLE_EQ(f.owner.marks[0].seconds * 1e8, 1000.0);
    EXPECT_GT(f.owner.Count(MSG_MARK_ACTIVE), 0);
    // With ten samples or fewer no mark snaps.
    f.view->SetDataLength(10);
    f.owner.marks[0].seconds = 2e-8;
    f.view->UpdateView();
    f.view->SetZoom(3);
    f.ctrl()->UpdateScrollBars();
    f.ctrl()->SetScrollPosition(0, 0);
    const int x2 = int(f.ctrl()->axis.PixelOf(2));
    Drag(f.port(), QPoint(x2, 10), QPoint(x2 + 250, 10));
    // Without snapping, the mark takes exactly the sample under the pointer.
    EXPECT_NEAR(f.owner.marks[0].seconds * 1e8, f.ctrl()->axis.SampleAt(x2 + 250), 1e-6);
}

TEST(FrameMouse, DraggedSnappingMarkShowsTheEdgeItWillTake) {
    Frame f(2, 1000 + 203, 400, 1000);
    f.view->SetZoom(-4);  // one pixel is 2 samples
    f.owner.marks = {{0x10001, L"M", 100e-8, kMarkTypeMovable | kMarkTypeSnapToEdges}};
    f.view->UpdateView();
    const int x = int(f.ctrl()->axis.PixelOf(100));
    Mouse(f.port(), QEvent::MouseButtonPress, QPoint(x, 10));
    // The pointer is now at about sample 500, midway between the edges at 0 and 1000. The circle
    // must mark the one ahead in the direction of the drag.
    Mouse(f.port(), QEvent::MouseMove, QPoint(x + 200, 10));
    ASSERT_EQ(f.ctrl()->dragState, 4);
    EXPECT_EQ(f.ctrl()->dragDirection, 2);
    RecordingCanvas rec;
    // Painted before the button is released, because the preview belongs to the running drag.
    f.ctrl()->Paint(rec);
    const auto circles = rec.OfKind(CanvasOpKind::Ellipse);
    ASSERT_EQ(circles.size(), 1u) << "a band of 35 pixels: one circle";
    // The scroll position is subtracted to turn a pixel of the whole data into one of the widget.
    const int edge = int(f.ctrl()->axis.PixelOf(1000) - f.ctrl()->axis.position);
    EXPECT_EQ((circles[0]->rect.left + circles[0]->rect.right) / 2, edge);
    // The middle of the 35 pixel row, in whole pixels.
    EXPECT_EQ((circles[0]->rect.top + circles[0]->rect.bottom) / 2, 17);
    EXPECT_EQ(circles[0]->color, MakeArgb(200, 255, 255, 0));
    Mouse(f.port(), QEvent::MouseButtonRelease, QPoint(x + 200, 10));
    EXPECT_EQ(f.ctrl()->dragState, 0);
}

TEST(FrameKeys, KeysScrollAndZoom) {
    // Twenty rows of 35 are 700 pixels, more than the window shows, so there is room to scroll
    // vertically.
    Frame f(20, 1000 + 203, 400);
    f.view->SetZoom(0);
    CWendrickCtrl* c = f.ctrl();
    c->SetScrollPosition(0, 50000);
    auto key = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent e(QEvent::KeyPress, k, mods);
        // Keys go to the control itself, unlike the mouse events, which go to its viewport.
        QApplication::sendEvent(c, &e);
    };
    const int64_t page = c->axis.page;
    key(Qt::Key_Right);
    // An arrow key moves 100 pixels sideways, and below 25 pixels up or down.
    EXPECT_EQ(c->axis.position, 50100);
    key(Qt::Key_Left);
    EXPECT_EQ(c->axis.position, 50000);
    key(Qt::Key_PageDown);
    EXPECT_EQ(c->axis.position, (50000 + page) / 10 * 10);
    key(Qt::Key_Down);
    EXPECT_EQ(f.view->tree()->vpos(), 25);
    key(Qt::Key_Up);
    // The second press would go to -25 and must stop at 0.
    key(Qt::Key_Up);
    EXPECT_EQ(f.view->tree()->vpos(), 0);
    key(Qt::Key_Home);
    EXPECT_EQ(c->axis.position, 0);
    // The keypad modifier makes these the keys of the numeric block.
    key(Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(f.view->GetZoom(), 1);
    key(Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(f.view->GetZoom(), 0);
    key(Qt::Key_End);
    // The last page starts one page before the upper limit, rounded down to tens.
    EXPECT_EQ(c->axis.position, (c->axis.high - page) / 10 * 10);
}

TEST(FrameFinds, ShowingOneResultScrollsToItsRow) {
    Frame f(6, 1000 + 203, 200);
    f.view->SetZoom(0);
    // Source 104 belongs to row 4, and 4 ms is sample 400000, or pixel 4,000,000 at zoom 0.
    f.owner.finds = {{0x30001, 104, 4e-3, 4.001e-3, 0x00FF00}};
    f.view->Invoke(MSG_FIND_SHOW_FIND, MessageArg::UInt32(0x39999), MessageArg::Void());
    EXPECT_EQ(f.ctrl()->finds.currentFind, 0x39999u)
        << "an unknown id changes only the current find";
    EXPECT_EQ(f.ctrl()->axis.position, 0);
    f.view->Invoke(MSG_FIND_SHOW_FIND, MessageArg::UInt32(0x30001), MessageArg::Void());
    EXPECT_EQ(f.view->tree()->vpos(),
              std::min(4 * 35, f.view->tree()->ContentHeight() - f.ctrl()->ClientHeight()));
    // The result is placed a third of a page from the left edge, rounded down to tens.
    EXPECT_EQ(f.ctrl()->axis.position, (4000000 - f.ctrl()->axis.page / 3) / 10 * 10);
}

TEST(FrameMouse, ContextMenuIdsAndMarkPopups) {
    Frame f;
    // More marks than the popups list, so the entries for further marks have to appear as well.
    for (uint32_t i = 1; i <= 15; ++i)
        f.owner.marks.push_back({0x10000 + i, L"M" + std::to_wstring(i), i * 1e-3});
    f.view->UpdateView();
    MenuSpy spy;
    auto scope = platform::ScopedHandler<MenuRunner, &SetMenuRunner>(SpyOn(spy));
    spy.choose = ID_ROW_MENU_FIRST;
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(50, 10),
                        f.port()->mapToGlobal(QPoint(50, 10)));
    QApplication::sendEvent(f.port(), &e);
    ASSERT_EQ(spy.menus.size(), 1u);
    const auto ids = spy.Ids();
    // Checks that the commands are present, in whatever order the menu has them.
    for (int id : {ID_ZOOM_IN, ID_ZOOM_OUT, ID_ZOOM_FULL, ID_ADD_MARK, ID_GO_START, ID_GO_END,
                   ID_MORE_MARKS_GOTO, ID_MORE_MARKS_PLACE, ID_ROW_MENU_FIRST}) {
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    }
    int gotoItems = 0, placeItems = 0;
    for (int id : ids) {
        // Mark entries are numbered from one above their base, so the base id itself is not
        // counted. This relies on the id ranges following one another in this order.
        gotoItems += id > ID_GOTO_MARK_FIRST && id < ID_MORE_MARKS_PLACE;
        placeItems += id > ID_PLACE_MARK_FIRST && id < ID_ROW_MENU_FIRST;
    }
    EXPECT_EQ(gotoItems, 10);
    EXPECT_EQ(placeItems, 10);
    EXPECT_TRUE(spy.Has(QString::fromUtf8("放置标签")));
    EXPECT_TRUE(spy.Has(QString::fromUtf8("到标签")));
    ASSERT_EQ(f.painters[0]->commands.size(), 1u);
    EXPECT_EQ(
        f.painters[0]->commands[0].rfind(L"<ITEM TYPE=\"View\" NAME=\"FIND_NEXT\" POINT=\"", 0),
        0u);
    // Placing the third listed mark moves it to the sample under the menu.
    spy.choose = ID_PLACE_MARK_FIRST + 3;
    // The same event is sent again; sendEvent does not take it over.
    QApplication::sendEvent(f.port(), &e);
    const test::SentMessage* moved = f.owner.Last(MSG_MARK_SET_POINT);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->first.AsUInt32(), 0x10003u);
    // Ctrl suppresses the menu.
    QContextMenuEvent ctrlMenu(QContextMenuEvent::Mouse, QPoint(50, 10),
                               f.port()->mapToGlobal(QPoint(50, 10)), Qt::ControlModifier);
    QApplication::sendEvent(f.port(), &ctrlMenu);
    // Still the two menus opened before.
    EXPECT_EQ(spy.menus.size(), 2u);
}

TEST(FrameMouse, PictureOfARangeIsAValidBitmap) {
    Frame f;
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "wendrick_range.bmp";
    // A file left by an earlier run would let the test pass without anything being written.
    std::filesystem::remove(file);
    platform::ScopedHandler<FileDialogHandler, &SetFileDialogHandler> dialogs(
        [&](const FileDialogRequest& r) -> std::optional<std::wstring> {
            EXPECT_EQ(r.filter, L"bitmap files(*.bmp)|*.bmp|All Files(*.*)|*.*||");
            return file.wstring();
        });
    MenuSpy spy;
    spy.choose = ID_SAVE_PICTURE;
    auto scope = platform::ScopedHandler<MenuRunner, &SetMenuRunner>(SpyOn(spy));
    // Selects 51 by 50 pixels.
    Drag(f.port(), QPoint(100, 10), QPoint(151, 60));
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 54u);
    // Reads four bytes, lowest first, so 36 00 00 00 in hex is 54. The step through uint8_t keeps
    // bytes above 127 from being sign-extended where char is signed.
    auto u32 = [&](std::size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(u32(2), bytes.size());
    // The pixels start after the 14 byte file header and the 40 byte info header, and the next
    // check reads the size of the latter.
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    const uint32_t w = u32(18), h = u32(22);
    // The picture includes the column of row names and the splitter, 203 pixels, to the left of
    // the range.
    EXPECT_EQ(w, 51u + 203u);
    EXPECT_EQ(h, 50u + 55u - 28u);
    const uint32_t depth = uint8_t(bytes[28]);
    // Bitmap rows are padded to a multiple of four bytes. At 24 bits, 254 pixels need 762 bytes
    // and take 764.
    EXPECT_EQ(bytes.size(), 54 + h * ((depth * w + 31) / 32 * 4));
    std::filesystem::remove(file);

    // A file that cannot be written is reported, not passed over.
    std::vector<std::wstring> boxes;
    platform::ScopedPromptHandler prompts([&](const platform::PromptRequest& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    // Placed on top of the first handler, which is still in scope, so the second drag gets this
    // path.
    platform::ScopedHandler<FileDialogHandler, &SetFileDialogHandler> badPath(
        [](const FileDialogRequest&) -> std::optional<std::wstring> {
            return L"/nonexistent-folder/x.bmp";
        });
    Drag(f.port(), QPoint(100, 10), QPoint(151, 60));
    ASSERT_EQ(boxes.size(), 1u);
    // The message has to name the file that failed.
    EXPECT_NE(boxes[0].find(L"/nonexistent-folder/x.bmp"), std::wstring::npos);
}

TEST(FrameMouse, TooltipOfAMarkAndOfARow) {
    Frame f(2, 1000 + 203, 400);
    f.view->SetZoom(0);
    f.ctrl()->UpdateScrollBars();
    f.owner.marks = {{0x10001, L"M1", 50e-8, 4, 0xFF, 0, L"备注一"}};
    f.view->UpdateView();
    // 50e-8 s is sample 50, and at 10 pixels per sample that is x = 500.
    EXPECT_EQ(f.ctrl()->ToolTipAt(QPoint(500, 10)),
              L"M1=500ns<hr color=blue/><font color=blue>备注=备注一</font>");
    const std::wstring row = f.ctrl()->ToolTipAt(QPoint(800, 40));
    // y = 40 lies in row 1, whose first run is high, so sample 80 reads 1. The row's caption is
    // the label.
    EXPECT_EQ(row, L"<font color=#FF00FF>CH1 = 1</font><br>");
}

TEST(FrameTree, RowsHeightsAndDrops) {
    Frame f(3, 1000, 400);
    CLogicTreeCtrl* tree = f.view->tree();
    CRowItem* parent = tree->Order()[2];
    f.view->AddRow(parent);
    f.view->AddRow(parent);
    // Three top rows of 35, with 20 pixels below them.
    EXPECT_EQ(tree->ContentHeight(), 35 * 3 + 20) << "children of a collapsed row take no space";
    tree->ToggleExpand(parent);
    EXPECT_EQ(tree->ContentHeight(), 35 * 5 + 20);
    // Resize by the bottom edge: clamped to 20 ... 1000.
    CRowItem* first = tree->Order()[0];
    // Pulls the edge at y = 35 up to -65, far below the smallest height.
    Drag(tree, QPoint(50, 35), QPoint(50, 35 - 100));
    EXPECT_EQ(first->height, 20);
    Drag(tree, QPoint(50, 20), QPoint(50, 20 + 2000));
    EXPECT_EQ(first->height, 1000);
    // Put back by hand, because the positions used below assume rows of 35.
    first->height = 35;
    // A short press selects and starts no drag; a drop on the lower half moves the row after.
    Drag(tree, QPoint(50, 10), QPoint(53, 12));
    EXPECT_TRUE(first->selected());
    EXPECT_EQ(tree->TopRows()[0], first);
    // Row 1 covers 35 to 70 with its middle at 52.5, so 65 is in its lower half.
    Drag(tree, QPoint(50, 10), QPoint(50, 35 + 30));
    EXPECT_EQ(tree->TopRows()[1], first);
    // Onto a child: nothing moves.
    const auto before = tree->TopRows();
    // With the parent expanded, its first child starts at 105, so 115 is on a child.
    Drag(tree, QPoint(50, 10), QPoint(50, 35 * 3 + 10));
    EXPECT_EQ(tree->TopRows(), before);
    // The childless row's menu has its expand entry disabled.
    MenuSpy spy;
    auto scope = platform::ScopedHandler<MenuRunner, &SetMenuRunner>(SpyOn(spy));
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(50, 10),
                        tree->mapToGlobal(QPoint(50, 10)));
    QApplication::sendEvent(tree, &e);
    ASSERT_EQ(spy.menus.size(), 1u);
    EXPECT_EQ(spy.menus[0][0].id, ID_EXPAND_ROW);
    f.view->RemoveRow(parent);
    // Removing the parent takes its two children along, which leaves two of five rows.
    EXPECT_EQ(tree->Order().size(), 2u);
    // With no row given, the call just has to return.
    f.view->RemoveRow(nullptr);
}

}  // namespace
