// The waveform view in the main program after a capture, driven as a user drives it: its
// ribbon tab (shown while the view is active, its buttons clicked), the property pane after
// clicks on the waveform and on the row names, edits made in that pane, and the wheel over the
// mark bar.  Pictures: build/tests/artifacts/lessivo_ribbon_*.png.
// (The fixture's simulator headers name a member "signals": before Qt's keywords.)
#include "Views/Lessivo/tests/CaptureFixture.h"

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWheelEvent>

#include "Orvane/frame/ViewHolders.h"
#include "Orvane/ribbon/RibbonBar.h"
#include "Orvane/trigger/TriggerDevice.h"
#include "platform/guid.h"

using namespace lessivo_test;

namespace {

class WaveformRibbon : public WaveformInProgram {
protected:
    void SetUp() override {
        WaveformInProgram::SetUp();
        if (HasFatalFailure()) return;
        platform::ParseGuid(lessivo::kWaveformViewGuid, guid);
        view = CaptureIntoView();
        ASSERT_NE(view, nullptr);
        wendrick = view->Frame();
        // The view's child frame maximised and in front, as a user looks at it.
        for (QWidget* w = view->GetHwnd()->parentWidget(); w; w = w->parentWidget())
            if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
                sub->showMaximized();
                break;
            }
        frame->ShowView(view, true);
        frame_ = wendrick->GetHwnd();
        Settle();
        ctrl = frame_->findChild<QAbstractScrollArea*>(QStringLiteral("WaveCtrl"));
        tree = frame_->findChild<QWidget*>(QStringLiteral("WaveTree"));
        ASSERT_TRUE(ctrl && tree);
    }
    // After a command: what it queued served, the frame's command states and the views'
    // periodic refresh done at once (as the frame's refresh tick does them), and the view's
    // frame laid out and painted.
    void Settle() {
        ASSERT_TRUE(SpinUntilServed());
        frame->Refresh();
        ASSERT_TRUE(SpinUntilServed());
        ASSERT_TRUE(SpinUntilStill(frame_)) << "the view settles";
    }
    // The ribbon's button of one of the view's commands.
    QToolButton* Button(UINT local) {
        for (const auto& [id, command] : frame->commandBars().commands())
            if (command.view == guid && command.localId == local)
                return frame->ribbon()->ButtonFor(id);
        return nullptr;
    }
    void Click(UINT local) {
        QToolButton* b = Button(local);
        ASSERT_NE(b, nullptr) << "no ribbon button for " << local;
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << local;
        b->click();
        Settle();
    }
    int WaveTab() {
        const std::vector<int> tabs = frame->commandBars().GetTabs(guid);
        return tabs.empty() ? -1 : tabs.front();
    }
    // From the whole capture in towards about two hundred samples across the view, at its start.
    void ZoomToStart() {
        // (The zooms are queued commands of the frame: served before the jump.)
        wendrick->ZoomFull();
        const double steps = std::log(double(rig->Truth().end) / 200.0) / std::log(2.2);
        for (int i = 0; i < int(steps); ++i) wendrick->ZoomIn();
        ASSERT_TRUE(SpinUntilServed());
        wendrick->GoTo(0);
        Settle();
    }
    QImage Waveform() { return ctrl->viewport()->grab().toImage(); }
    // Opens a popup menu (`open` makes it appear and returns when it has closed) and picks the
    // entry with that caption with the keyboard, as a user would; false when no menu showed it.
    bool ChooseInMenu(const QString& caption, const std::function<void()>& open) {
        bool chosen = false;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions())
                if (a->text().remove(u'&').startsWith(caption)) {
                    menu->setActiveAction(a);
                    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    QApplication::sendEvent(menu, &enter);
                    chosen = true;
                    return;
                }
            menu->close();  // not there: the menu goes, the test says so
        });
        user.start(30);
        open();
        user.stop();
        Settle();
        return chosen;
    }
    void Mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button) {
        QMouseEvent e(type, at, target->mapToGlobal(at), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                      Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
    void LeftClick(QWidget* target, QPoint at) {
        Mouse(target, QEvent::MouseButtonPress, at, Qt::LeftButton);
        Mouse(target, QEvent::MouseButtonRelease, at, Qt::LeftButton);
        Settle();
    }
    // The property pane's grid and the names of what it shows, by level.
    QTreeView* Grid() {
        return frame->propertyPane()->findChild<QTreeView*>(QStringLiteral("PropertyGridView"));
    }
    QStringList Shown(const QModelIndex& parent = {}) {
        QStringList names;
        QAbstractItemModel* m = Grid()->model();
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            names << i.data().toString();
            names << Shown(i);
        }
        return names;
    }
    bool EditInPane(const QString& caption, const QString& value, const QModelIndex& parent = {}) {
        QAbstractItemModel* m = Grid()->model();
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            if (i.data().toString() == caption)
                return m->setData(m->index(r, 1, parent), value, Qt::EditRole);
            if (EditInPane(caption, value, i)) return true;
        }
        return false;
    }

    platform::Guid guid;
    lessivo::CMainView* view = nullptr;
    IWendrick* wendrick = nullptr;
    QWidget* frame_ = nullptr;
    QAbstractScrollArea* ctrl = nullptr;
    QWidget* tree = nullptr;
};

// Columns of the image where a vertical run of at least `length` pixels has the colour.
std::vector<int> ColumnsWithRun(const QImage& image, QRgb colour, int length) {
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        int run = 0, best = 0;
        for (int y = 0; y < image.height(); ++y) {
            run = (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? run + 1 : 0;
            best = std::max(best, run);
        }
        if (best >= length) columns.push_back(x);
    }
    return columns;
}

TEST_F(WaveformRibbon, TabShowsWithTheViewAndItsButtonsWorkTheWaveform) {
    CRibbonBar* ribbon = frame->ribbon();
    const int tab = WaveTab();
    ASSERT_GE(tab, 0) << "the view's command bar became a ribbon tab";
    EXPECT_TRUE(ribbon->IsTabVisible(tab));
    EXPECT_EQ(ribbon->CurrentTabId(), tab) << "activating the view selects its tab";
    // Another view in front hides the tab; the waveform in front again shows it.
    auto* mdi = frame->findChild<QMdiArea*>();
    ASSERT_NE(mdi, nullptr);
    QMdiSubWindow* waveformWindow = mdi->currentSubWindow();
    for (QMdiSubWindow* sub : mdi->subWindowList())
        if (sub != waveformWindow) mdi->setActiveSubWindow(sub);
    EXPECT_TRUE(SpinUntil([&] { return !ribbon->IsTabVisible(tab); }, 3s))
        << "the tab goes with its view; windows " << mdi->subWindowList().size() << " current "
        << (mdi->currentSubWindow() == waveformWindow) << " active "
        << (mdi->activeSubWindow() == waveformWindow);
    mdi->setActiveSubWindow(waveformWindow);
    EXPECT_TRUE(SpinUntil([&] { return ribbon->IsTabVisible(tab); }, 3s));
    Settle();
    for (UINT local : {101u, 102u, 103u, 201u, 202u, 203u, 301u, 302u, 303u, 304u, 305u, 401u,
                       402u, 403u, 404u})
        EXPECT_NE(Button(local), nullptr) << local;

    // Zoom: in by one level, the whole capture again.
    ZoomToStart();
    const int zoom = wendrick->GetZoom();
    Click(202);
    EXPECT_EQ(wendrick->GetZoom(), zoom + 1) << "放大";
    Click(201);
    EXPECT_EQ(wendrick->GetZoom(), zoom) << "缩小";
    // Modes, ticked in the ribbon.
    Click(103);
    EXPECT_EQ(wendrick->GetMode(), 2) << "放大镜";
    EXPECT_TRUE(Button(103)->isChecked());
    EXPECT_FALSE(Button(101)->isChecked());
    Click(101);
    EXPECT_EQ(wendrick->GetMode(), 0);
    EXPECT_TRUE(Button(101)->isChecked());
    // Positions: to the end, a page back, to the start.
    const int start = ctrl->horizontalScrollBar()->value();
    Click(305);
    const int atEnd = ctrl->horizontalScrollBar()->value();
    EXPECT_GT(atEnd, start) << "结束";
    Click(302);
    EXPECT_LT(ctrl->horizontalScrollBar()->value(), atEnd) << "上一页";
    Click(301);
    EXPECT_EQ(ctrl->horizontalScrollBar()->value(), 0) << "开始";

    // The horizontal grid: a grey line across the waveform under each row.
    const QRgb grid = qRgb(50, 50, 50);
    auto gridRows = [&] {
        const QImage shot = Waveform();
        int rows = 0;
        for (int y = 0; y < shot.height(); ++y) {
            int n = 0;
            for (int x = 0; x < shot.width(); ++x)
                if ((shot.pixel(x, y) & 0xFFFFFF) == (grid & 0xFFFFFF)) ++n;
            if (n > shot.width() * 9 / 10) ++rows;
        }
        return rows;
    };
    EXPECT_EQ(gridRows(), 0);
    Click(401);
    EXPECT_EQ(gridRows(), 2) << "one line under each of the two rows";
    EXPECT_TRUE(Button(401)->isChecked());
    Click(401);
    EXPECT_EQ(gridRows(), 0);

    // The navigator and the frame's tool bar, shown and hidden by their check boxes.
    QWidget* navigator = frame_->findChild<QWidget*>(QStringLiteral("WaveNavigator"));
    QWidget* toolBar = frame_->findChild<QWidget*>(QStringLiteral("WaveToolBar"));
    ASSERT_TRUE(navigator && toolBar);
    EXPECT_FALSE(navigator->isVisible());
    EXPECT_FALSE(toolBar->isVisible());
    const int rowsHeight = ctrl->height();
    Click(404);
    EXPECT_TRUE(navigator->isVisible()) << "显示导航条";
    EXPECT_EQ(navigator->height(), 30);
    EXPECT_EQ(ctrl->height(), rowsHeight - 30) << "the navigator takes its strip under the rows";
    EXPECT_TRUE(Button(404)->isChecked());
    Click(404);
    EXPECT_FALSE(navigator->isVisible());
    Click(404);
    Click(403);
    EXPECT_TRUE(toolBar->isVisible()) << "显示工具条";
    EXPECT_TRUE(Button(403)->isChecked());
    // The tool bar's time box takes a time: the view's left edge moves there.
    auto* offset = toolBar->findChild<QLineEdit*>(QStringLiteral("WaveTimeOffset"));
    ASSERT_NE(offset, nullptr);
    offset->setFocus();
    offset->setText(QStringLiteral("2us"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(offset, &enter);
    Settle();
    EXPECT_GT(ctrl->horizontalScrollBar()->value(), 0) << "the view starts at 2 us";
    ctrl->setFocus();
    Click(301);

    // The trigger position: a solid red line on the rows at the trigger mark, and "触发"
    // brings it back into view from the end of the capture.
    Click(305);
    const std::vector<int> none = ColumnsWithRun(Waveform(), qRgb(255, 0, 0), 30);
    Click(303);
    const QImage shot = Waveform();
    const std::vector<int> red = ColumnsWithRun(shot, qRgb(255, 0, 0), 30);
    EXPECT_TRUE(none.empty()) << "no trigger line at the end of the capture";
    ASSERT_FALSE(red.empty()) << "the trigger position is marked on the rows";
    EXPECT_LE(red.size(), 3u) << "one line, two pixels wide";
    QDir().mkpath(QStringLiteral(ORVANE_TEST_ARTIFACTS));
    frame->grab().save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/lessivo_ribbon_frame.png"));
    shot.save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/lessivo_ribbon_trigger.png"));
    // The waveform's own menu has the jump too.
    Click(305);
    ASSERT_TRUE(ChooseInMenu(QStringLiteral("到触发位置"), [&] {
        const QPoint at(250, 17);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, ctrl->viewport()->mapToGlobal(at));
        QApplication::sendEvent(ctrl->viewport(), &menu);
    }));
    EXPECT_FALSE(ColumnsWithRun(Waveform(), qRgb(255, 0, 0), 30).empty());
}

TEST_F(WaveformRibbon, PaneShowsOneSheetPerClickAndItsEditsTakeEffect) {
    ZoomToStart();
    QWidget* area = ctrl->viewport();
    // A click on a bus row of the waveform: the view's sheet, once.
    LeftClick(area, QPoint(250, 17));  // between two marks
    QStringList shown = Shown();
    EXPECT_EQ(shown.count(QStringLiteral("窗口属性")), 1) << shown.join(u'|').toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("总线设置")));
    // Its background edited there: the waveform's ground takes the colour.
    ASSERT_TRUE(EditInPane(QStringLiteral("背景颜色"), QStringLiteral("0;0;128")));
    Settle();
    EXPECT_EQ(Waveform().pixel(area->width() - 5, area->height() - 5) & 0xFFFFFF, 0x000080u)
        << "the edit made after a click on a row takes effect";
    // A click on the second row's name: that row's sheet alone.
    LeftClick(tree, QPoint(60, 35 + 17));
    shown = Shown();
    EXPECT_TRUE(shown.contains(QStringLiteral("总线设置"))) << shown.join(u'|').toStdString();
    EXPECT_EQ(shown.count(QStringLiteral("窗口属性")), 0) << "the view's sheet is replaced";
    // Its name and height edited there: the row is renamed and grows.
    ASSERT_TRUE(EditInPane(QStringLiteral("总线名称"), QStringLiteral("Clock")));
    ASSERT_TRUE(EditInPane(QStringLiteral("显示高度"), QStringLiteral("80")));
    Settle();
    IRowItem* second = view->Tree().Root().children[1]->frameRow;
    std::wstring name;
    EXPECT_EQ(second->GetCaption(name), L"Clock");
    // The clock's low level lies near the bottom of its band: the lowest bright pixel of its
    // trace between two marks.
    const QImage wave = Waveform();
    int lowest = -1;
    for (int x = 210; x < 240; ++x)
        for (int y = 0; y < wave.height(); ++y)
            if (qGray(wave.pixel(x, y)) > 200) lowest = std::max(lowest, y);
    EXPECT_EQ(lowest, 35 + 80 - 4) << "the second row's band is 80 pixels high";
    // Back on the waveform: the view's sheet again, once, without the row's.
    LeftClick(area, QPoint(250, 17));  // between two marks
    shown = Shown();
    EXPECT_EQ(shown.count(QStringLiteral("窗口属性")), 1) << shown.join(u'|').toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("总线设置")));
    frame->grab().save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/lessivo_ribbon_sheets.png"));

    // The wheel over the mark bar scrolls the waveform as over the rows.
    QWidget* bar = frame_->findChild<QWidget*>(QStringLiteral("WaveMarkBar"));
    ASSERT_NE(bar, nullptr);
    const int before = ctrl->horizontalScrollBar()->value();
    const QPoint at(200, 10);
    QWheelEvent wheel(at, bar->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &wheel);
    Settle();
    EXPECT_EQ(ctrl->horizontalScrollBar()->value(), before + 100) << "one line to the right";
}

// The columns where the row's find highlight (its outline) stands in the waveform.
std::vector<int> FoundColumns(const QImage& shot) {
    return ColumnsWithRun(shot, qRgb(255, 200, 0), 25);
}

TEST_F(WaveformRibbon, RowMenusSetATriggerAndFindTheValueUnderTheClick) {
    ZoomToStart();
    QWidget* area = ctrl->viewport();
    auto* trigger = dynamic_cast<COVTriggerDevice*>(project->FindDevice(2));
    ASSERT_NE(trigger, nullptr);
    ASSERT_TRUE(trigger->ItemIds(L"DataTrigger", L"LOGIC").empty());
    // A range dragged over the clock's row, "设置为触发" from its menu.
    const int clockRow = 35 + 17;
    ASSERT_TRUE(ChooseInMenu(QStringLiteral("设置为触发"), [&] {
        Mouse(area, QEvent::MouseButtonPress, QPoint(250, clockRow), Qt::LeftButton);
        QMouseEvent move(QEvent::MouseMove, QPoint(330, clockRow), area->mapToGlobal(QPoint(330, clockRow)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &move);
        Mouse(area, QEvent::MouseButtonRelease, QPoint(330, clockRow), Qt::LeftButton);
    })) << "the range menu offers the row's command";
    const std::vector<uint32_t> items = trigger->ItemIds(L"DataTrigger", L"LOGIC");
    ASSERT_EQ(items.size(), 1u) << "the range became a data trigger of the trigger node";
    CTriggerBuilder* made = trigger->Builder(items[0]);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(trigger->CurrentBuilder(), made);
    ASSERT_NE(trigger->CurrentEntry(), nullptr);
    EXPECT_EQ(trigger->CurrentEntry()->builder, made)
        << "checked and sent to the analyzer: " << platform::WideToUtf8(trigger->LastCheckError());
    // The value where the range begins: the clock's level under the press.
    std::wstring text;
    made->GetText(text);
    EXPECT_NE(text.find(L"=="), std::wstring::npos) << platform::WideToUtf8(text);

    // "查找下一个" on the counter bus: the next run of the value under the click, brought into
    // view and lit.  (Columns are compared as absolute pixels: the view may scroll to it.)
    const int busRow = 17;
    auto position = [&] { return ctrl->horizontalScrollBar()->value(); };
    EXPECT_TRUE(FoundColumns(Waveform()).empty());
    const int clicked = position() + 250;
    ASSERT_TRUE(ChooseInMenu(QStringLiteral("查找下一个"), [&] {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(250, busRow),
                               area->mapToGlobal(QPoint(250, busRow)));
        QApplication::sendEvent(area, &menu);
    }));
    wendrick->Invalidate();
    Settle();
    QImage shot = Waveform();
    std::vector<int> found = FoundColumns(shot);
    ASSERT_FALSE(found.empty()) << "the run found is lit";
    const int next = position() + found.front();
    EXPECT_GT(next, clicked) << "after the click";
    shot.save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/lessivo_ribbon_find_next.png"));
    // "查找上一个" from just beyond it: back to a run before that point.
    const int from = found.front() + 40;
    const int again = position() + from;
    ASSERT_TRUE(ChooseInMenu(QStringLiteral("查找上一个"), [&] {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(from, busRow),
                               area->mapToGlobal(QPoint(from, busRow)));
        QApplication::sendEvent(area, &menu);
    }));
    wendrick->Invalidate();
    Settle();
    found = FoundColumns(Waveform());
    ASSERT_FALSE(found.empty());
    EXPECT_LT(position() + found.front(), again);

    // "删除" in the tree's menu takes the clock's row out of the view; the bus row stays.
    ASSERT_EQ(view->Tree().Root().children.size(), 2u);
    const QPoint name(60, 35 + 17);
    Mouse(tree, QEvent::MouseButtonPress, name, Qt::RightButton);
    ASSERT_TRUE(ChooseInMenu(QStringLiteral("删除"), [&] {
        QMouseEvent up(QEvent::MouseButtonRelease, name, tree->mapToGlobal(name), Qt::RightButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tree, &up);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, name, tree->mapToGlobal(name));
        QApplication::sendEvent(tree, &menu);
    }));
    ASSERT_EQ(view->Tree().Root().children.size(), 1u);
    EXPECT_EQ(view->Tree().Root().children[0]->caption, L"MyBus0(Jarnel)");
    wendrick->UpdateView();
    Settle();
    const QImage rows = Waveform();
    int bright = 0;
    for (int y = 40; y < 70; ++y)
        for (int x = 0; x < rows.width(); x += 3)
            if (qGray(rows.pixel(x, y)) > 200 && x % 100 > 8) ++bright;  // beside the mark lines
    EXPECT_EQ(bright, 0) << "nothing is drawn where the clock's row was";
}

// The tip window shown over the frame, or null.
QWidget* ShownTip(QWidget* frame) {
    for (QWidget* tip : frame->findChildren<QWidget*>(QStringLiteral("WaveTip")))
        if (tip->isVisible()) return tip;
    return nullptr;
}

// The waveform's tips come after the pointer rests 500 ms (no further move), stay 5000 ms,
// follow the pointer at once while one is up and go when it leaves; they are drawn at opacity
// 196.  The pointer shapes are the frame's own pictures: over a mark, with Ctrl, in the browse
// mode.  Pictures: lessivo_ribbon_tip.png, lessivo_ribbon_cursors.png.
TEST_F(WaveformRibbon, TipsWaitForTheRestingPointerAndCursorsAreTheFramesOwn) {
    ZoomToStart();
    QWidget* area = ctrl->viewport();
    auto move = [&](QPoint at) {
        QMouseEvent e(QEvent::MouseMove, at, area->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(area, &e);
    };
    move(QPoint(250, 17));
    // Less than the 500 ms the view's own timer waits for a resting pointer: no tip yet.
    SpinFor(300ms);
    EXPECT_EQ(ShownTip(frame_), nullptr) << "not before the pointer has rested 500 ms";
    ASSERT_TRUE(SpinUntil([&] { return ShownTip(frame_) != nullptr; }, 1s)) << "then it shows";
    QWidget* tip = ShownTip(frame_);
    const QImage picture = tip->grab().toImage();
    picture.save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/lessivo_ribbon_tip.png"));
    EXPECT_EQ(qAlpha(picture.pixel(2, picture.height() / 2)), 196) << "drawn at opacity 196";
    EXPECT_GT(tip->width(), 40);
    // Moving on while it is up: the next tip at once.
    move(QPoint(262, 17));
    EXPECT_TRUE(SpinUntil([&] { return ShownTip(frame_) != nullptr; }, 400ms))
        << "sooner than the first tip";
    // Five seconds later it has gone by itself.
    EXPECT_TRUE(SpinUntil([&] { return ShownTip(frame_) == nullptr; }, 5500ms));
    // Shown again after a rest; leaving the waveform takes it away at once.
    move(QPoint(240, 17));
    ASSERT_TRUE(SpinUntil([&] { return ShownTip(frame_) != nullptr; }, 1s));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(area, &leave);
    EXPECT_EQ(ShownTip(frame_), nullptr);
    // The navigator's tips come the same way: over its page box, the visible times.
    Click(404);
    QWidget* navigator = frame_->findChild<QWidget*>(QStringLiteral("WaveNavigator"));
    ASSERT_TRUE(navigator && navigator->isVisible());
    const QPoint box(8, navigator->height() / 2);
    QMouseEvent over(QEvent::MouseMove, box, navigator->mapToGlobal(box), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(navigator, &over);
    ASSERT_TRUE(SpinUntil([&] { return ShownTip(frame_) != nullptr; }, 2s));
    EXPECT_EQ(ShownTip(frame_)->parentWidget(), navigator);
    QApplication::sendEvent(navigator, &leave);
    EXPECT_EQ(ShownTip(frame_), nullptr);
    Click(404);

    // Pointer shapes.
    auto cursor = [&] { return area->cursor(); };
    move(QPoint(300, 17));  // on the mark M3
    ASSERT_EQ(cursor().shape(), Qt::BitmapCursor) << "over a mark: the frame's own picture";
    const QImage overMark = cursor().pixmap().toImage();
    move(QPoint(250, 17));
    EXPECT_EQ(cursor().shape(), Qt::ArrowCursor);
    QKeyEvent ctrlDown(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    ctrl->setFocus();
    QApplication::sendEvent(ctrl, &ctrlDown);
    ASSERT_EQ(cursor().shape(), Qt::BitmapCursor) << "Ctrl: the zoom picture";
    const QImage zoom = cursor().pixmap().toImage();
    QKeyEvent ctrlUp(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QApplication::sendEvent(ctrl, &ctrlUp);
    EXPECT_EQ(cursor().shape(), Qt::ArrowCursor);
    Click(102);  // 移动
    move(QPoint(250, 17));
    ASSERT_EQ(cursor().shape(), Qt::BitmapCursor) << "browse: the hand";
    const QImage hand = cursor().pixmap().toImage();
    Click(101);
    EXPECT_NE(overMark, zoom);
    EXPECT_NE(zoom, hand);
    QImage sheet(3 * 40, 40, QImage::Format_ARGB32);
    sheet.fill(QColor(90, 90, 90));
    QPainter p(&sheet);
    p.drawImage(4, 4, overMark);
    p.drawImage(44, 4, zoom);
    p.drawImage(84, 4, hand);
    p.end();
    sheet.save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/lessivo_ribbon_cursors.png"));
}

}  // namespace
