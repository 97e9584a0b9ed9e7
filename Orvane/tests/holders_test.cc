// The holders of views in the main frame as a user works them, on an offscreen screen with
// the fake view libraries of a test tree: tab groups made from the tab menu and kept with the
// layout, auto-hidden panes folded at the side and shown while the pointer rests on their tab,
// floating panes maximised and restored, and the pane menu on the tabs of tabbed panes.  Every
// step goes through the events a user's mouse and keys make.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Orvane/frame/DockingPanes.h"
#include "Orvane/frame/MainFrame.h"
#include "Orvane/frame/TabWorkspace.h"
#include "Orvane/frame/ViewHolders.h"
#include "platform/folders.h"
#include "platform/prompt.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Wait.h"

namespace fs = std::filesystem;
using namespace Orvane3;

namespace {

const fs::path kHostTree = fs::path(SHELL_TREES) / "host";

// One turn of the event loop as the program's own runs it, deferred deletions included.
void Turn() {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The shared wait with the deferred deletions of each turn done as well.
bool SpinUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    return testsupport::SpinUntil([&] {
        Turn();
        return done();
    }, limit);
}

// Lets the time pass that the test is about (a delay of the frame's own).
void Spin(std::chrono::milliseconds time) {
    SpinUntil([] { return false; }, time);
}

void Shot(QWidget* widget, const char* name) {
    QApplication::processEvents();
    QDir().mkpath(QStringLiteral(SHELL_ARTIFACTS));
    widget->grab().save(QStringLiteral(SHELL_ARTIFACTS "/") + QString::fromLatin1(name));
}

void Key(QWidget* to, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(to, &release);
}

// The menu that pops up next, as the user sees it: each entry's caption, with "[x]" when it
// carries a check mark and "(-)" when it is greyed.  The entry with the caption `choose` is
// chosen with the arrow keys and Return; without one the menu is left with Escape.
class NextMenu {
public:
    explicit NextMenu(QString choose = QString()) : choose_(std::move(choose)) {
        // Tied to this object: a menu that never comes leaves no timer behind.
        QTimer::singleShot(0, &context_, [this] { Handle(); });
    }
    const QStringList& shown() const { return shown_; }
    bool popped() const { return popped_; }

private:
    void Handle() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        popped_ = true;
        int steps = 0;
        int target = -1;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            QString entry = action->text();
            if (action->isChecked()) entry += QStringLiteral("[x]");
            if (!action->isEnabled()) entry += QStringLiteral("(-)");
            shown_ << entry;
            if (!action->isEnabled()) continue;
            ++steps;
            if (action->text() == choose_) target = steps;
        }
        if (target < 0) {
            Key(menu, Qt::Key_Escape);
            return;
        }
        for (int i = 0; i < target; ++i) Key(menu, Qt::Key_Down);
        Key(menu, Qt::Key_Return);
    }

    QObject context_;
    QString choose_;
    QStringList shown_;
    bool popped_ = false;
};

void RightClick(QWidget* widget, QPoint at) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    QApplication::processEvents();
}

void Click(QWidget* widget, QPoint at, QEvent::Type type = QEvent::MouseButtonRelease) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), widget->mapToGlobal(QPointF(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(type, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    QApplication::processEvents();
}

void DoubleClick(QWidget* widget, QPoint at) {
    Click(widget, at);
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(at), widget->mapToGlobal(QPointF(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &twice);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), widget->mapToGlobal(QPointF(at)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    QApplication::processEvents();
}

void Enter(QWidget* widget) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent event(at, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    QApplication::processEvents();
}

void Leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
    QApplication::processEvents();
}

class Holders : public testing::Test {
protected:
    void SetUp() override {
        App();
        platform::SetProgramDir(kHostTree);
        MakeFrame(false);
    }
    void TearDown() override { frame_.reset(); }

    // A new frame over the same settings folder; with `keepLayout` it restores the layout
    // that the last one kept when it closed.
    void MakeFrame(bool keepLayout) {
        frame_.reset();
        FrameOptions options;
        options.project = std::make_unique<CStandInProject>(std::chrono::milliseconds(30));
        options.settingsDir = settings_.path();
        options.restoreLayout = keepLayout;
        options.updateLauncher = [](const fs::path&, const std::vector<std::wstring>&) {
            return true;
        };
        frame_ = std::make_unique<CMainFrame>(std::move(options));
        ASSERT_TRUE(frame_->Create());
        frame_->resize(1000, 700);
        frame_->show();
        QApplication::processEvents();
    }

    IView* Open(const wchar_t* guid, const std::wstring& attributes) {
        const std::wstring xml =
            std::wstring(L"<VIEW NAME=\"v\" GUID=\"") + guid + L"\" " + attributes + L"/>";
        IView* view = nullptr;
        EXPECT_EQ(frame_->OpenView(xml.c_str(), &view), 0);
        QApplication::processEvents();
        return view;
    }
    void Request(IView* view, uint32_t code) {
        view->SendToHost(static_cast<int>(code), 0, 0);
        QApplication::processEvents();
    }
    CMyTabClientWnd* Workspace() { return frame_->mdiArea(); }
    // The right click on the tab of a child frame, with the menu entry to choose.
    QStringList TabMenu(IView* view, const QString& choose = QString()) {
        CChildFrame* holder = frame_->ChildFrameOfView(view);
        const int group = Workspace()->GroupOf(holder);
        QTabBar* tabs = Workspace()->TabBarOf(group);
        const int index =
            static_cast<int>(Workspace()->Group(group)->subWindowList().indexOf(holder));
        if (tabs == nullptr || index < 0) return {QStringLiteral("no tab")};
        NextMenu menu(choose);
        RightClick(tabs, tabs->tabRect(index).center());
        return menu.shown();
    }
    // The right click on a pane's caption.
    QStringList PaneMenu(CViewPane* pane, const QString& choose = QString()) {
        NextMenu menu(choose);
        RightClick(pane->caption(), pane->caption()->rect().center());
        return menu.shown();
    }

    testsupport::TempFolder settings_;
    std::unique_ptr<CMainFrame> frame_;
    platform::ScopedPromptHandler prompt_{[](const platform::PromptRequest&) { return IDNO; }};
};

TEST_F(Holders, TabGroupsFromTheTabMenuShowViewsSideBySideAndComeBackWithTheLayout) {
    MakeFrame(true);  // keeps its layout when it closes
    IView* a = Open(GUID_ONE, L"CAPTION=\"波形一\"");
    IView* b = Open(GUID_ONE, L"CAPTION=\"波形二\"");
    IView* c = Open(GUID_TWO, L"CAPTION=\"列表\"");
    ASSERT_EQ(Workspace()->GroupCount(), 1);

    // One group of three tabs: a new group either way; nothing to move to.
    EXPECT_EQ(TabMenu(b, QStringLiteral("新建垂直选项卡组(&V)")),
              (QStringList{QStringLiteral("浮动窗口"), QStringLiteral("新建水平选项卡组(&H)"),
                           QStringLiteral("新建垂直选项卡组(&V)")}));
    ASSERT_EQ(Workspace()->GroupCount(), 2);
    EXPECT_EQ(Workspace()->GroupOrientation(), Qt::Horizontal);
    EXPECT_EQ(Workspace()->GroupOf(frame_->ChildFrameOfView(b)), 1);
    EXPECT_EQ(Workspace()->currentSubWindow(), frame_->ChildFrameOfView(b));
    EXPECT_TRUE(frame_->IsViewVisible(b));
    // Both groups show a view at once, side by side.
    QApplication::processEvents();
    EXPECT_TRUE(b->GetHwnd()->isVisible());
    EXPECT_TRUE(a->GetHwnd()->isVisible() || c->GetHwnd()->isVisible());
    const QRect left = Workspace()->Group(0)->geometry();
    const QRect right = Workspace()->Group(1)->geometry();
    EXPECT_LT(left.right(), right.left());
    EXPECT_EQ(left.top(), right.top());
    EXPECT_GT(left.width(), 200);
    EXPECT_GT(right.width(), 200);

    // The second group's one tab can only go back; the first group's tabs may make another
    // group beside the others (not one below them) or go to the next group.
    EXPECT_EQ(TabMenu(b),
              (QStringList{QStringLiteral("浮动窗口"), QStringLiteral("移到上一个选项卡组(&P)")}));
    EXPECT_EQ(TabMenu(c, QStringLiteral("移到下一个选项卡组(&N)")),
              (QStringList{QStringLiteral("浮动窗口"), QStringLiteral("新建垂直选项卡组(&V)"),
                           QStringLiteral("移到下一个选项卡组(&N)")}));
    EXPECT_EQ(Workspace()->GroupOf(frame_->ChildFrameOfView(c)), 1);
    EXPECT_EQ(Workspace()->currentSubWindow(), frame_->ChildFrameOfView(c));
    EXPECT_TRUE(a->GetHwnd()->isVisible());
    EXPECT_TRUE(c->GetHwnd()->isVisible());
    Shot(frame_.get(), "tab_groups.png");

    // Closed and opened again: the views come back into their groups.
    frame_->close();
    MakeFrame(true);
    a = Open(GUID_ONE, L"CAPTION=\"波形一\"");
    b = Open(GUID_ONE, L"CAPTION=\"波形二\"");
    c = Open(GUID_TWO, L"CAPTION=\"列表\"");
    ASSERT_EQ(Workspace()->GroupCount(), 2);
    EXPECT_EQ(Workspace()->GroupOrientation(), Qt::Horizontal);
    EXPECT_EQ(Workspace()->GroupOf(frame_->ChildFrameOfView(a)), 0);
    EXPECT_EQ(Workspace()->GroupOf(frame_->ChildFrameOfView(b)), 1);
    EXPECT_EQ(Workspace()->GroupOf(frame_->ChildFrameOfView(c)), 1);

    // The last tab leaving a group takes the group with it.
    TabMenu(a, QStringLiteral("移到下一个选项卡组(&N)"));
    EXPECT_EQ(Workspace()->GroupCount(), 1);
    EXPECT_EQ(Workspace()->subWindowList().size(), 3);
    // Below one another: a horizontal group, and then no vertical one.
    EXPECT_EQ(TabMenu(a, QStringLiteral("新建水平选项卡组(&H)")).size(), 3);
    EXPECT_EQ(Workspace()->GroupOrientation(), Qt::Vertical);
    EXPECT_LT(Workspace()->Group(0)->geometry().bottom(), Workspace()->Group(1)->geometry().top());
    EXPECT_EQ(TabMenu(b),
              (QStringList{QStringLiteral("浮动窗口"), QStringLiteral("新建水平选项卡组(&H)"),
                           QStringLiteral("移到下一个选项卡组(&N)")}));

    // "浮动窗口" and a double click on a tab detach the tab's view, whatever its group.
    TabMenu(a, QStringLiteral("浮动窗口"));
    ASSERT_NE(frame_->PaneOfView(a), nullptr);
    EXPECT_EQ(frame_->ChildFrameOfView(a), nullptr);
    EXPECT_TRUE(SpinUntil([&] { return Workspace()->GroupCount() == 1; }))
        << "the group of the detached view went with it";
    QTabBar* tabs = Workspace()->TabBarOf(Workspace()->GroupOf(frame_->ChildFrameOfView(c)));
    const int index = static_cast<int>(
        Workspace()->Group(0)->subWindowList().indexOf(frame_->ChildFrameOfView(c)));
    DoubleClick(tabs, tabs->tabRect(index).center());
    EXPECT_NE(frame_->PaneOfView(c), nullptr);
}

TEST_F(Holders, AnAutoHiddenPaneFoldsAtItsSideAndShowsWhileThePointerRestsOnItsTab) {
    CViewPane* pane = frame_->propertyPane();
    CDockingPaneManager* manager = frame_->paneManager();
    ASSERT_TRUE(pane->isVisible());
    EXPECT_EQ(PaneMenu(pane, QStringLiteral("自动隐藏")),
              (QStringList{QStringLiteral("浮动"), QStringLiteral("可停靠[x]"),
                           QStringLiteral("自动隐藏"), QStringLiteral("隐藏")}));
    ASSERT_TRUE(pane->autoHidden());
    // Folded: the pane gives its room back and a tab on the right strip stands for it.
    EXPECT_FALSE(pane->isVisible());
    EXPECT_FALSE(pane->ContentVisible());
    CAutoHideTab* tab = manager->TabOf(pane);
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->isVisible());
    EXPECT_EQ(tab->text(), QStringLiteral("属性栏"));
    QToolBar* strip = manager->Strip(Qt::RightDockWidgetArea);
    ASSERT_NE(strip, nullptr);
    EXPECT_GT(strip->geometry().left(), frame_->width() - 60) << "at the right edge";
    EXPECT_FALSE(frame_->QueryCommand(ID_VIEW_PROPERTIES).checked);
    Shot(frame_.get(), "pane_auto_hidden_folded.png");
    tab->grab()
        .scaled(tab->size() * 4)
        .save(QStringLiteral(SHELL_ARTIFACTS "/pane_auto_hide_tab.png"));

    // Its menu, from the tab: auto-hide checked, floating and docking greyed.
    NextMenu menu;
    RightClick(tab, tab->rect().center());
    EXPECT_EQ(menu.shown(), (QStringList{QStringLiteral("浮动(-)"), QStringLiteral("可停靠(-)"),
                                         QStringLiteral("自动隐藏[x]"), QStringLiteral("隐藏")}));

    // The pointer on the tab shows the pane over the workspace, at the right side.
    Enter(tab);
    ASSERT_EQ(manager->ShownPane(), pane);
    EXPECT_TRUE(manager->Panel()->isVisible());
    EXPECT_TRUE(pane->ContentVisible());
    EXPECT_TRUE(frame_->QueryCommand(ID_VIEW_PROPERTIES).checked);
    const QRect shown = manager->Panel()->geometry();
    EXPECT_LE(shown.right(), strip->geometry().left());
    EXPECT_GT(shown.left(), frame_->width() / 2);
    Shot(frame_.get(), "pane_auto_hidden_shown.png");
    // From the tab onto the pane it stays; the pointer away from both folds it when the
    // delay has run out.
    Leave(tab);
    Enter(manager->Panel());
    Spin(std::chrono::milliseconds(CDockingPaneManager::kFoldDelayMs + 200));
    EXPECT_TRUE(manager->Panel()->isVisible());
    Leave(manager->Panel());
    EXPECT_TRUE(manager->Panel()->isVisible()) << "not at once";
    EXPECT_TRUE(SpinUntil([&] { return !manager->Panel()->isVisible(); }));
    EXPECT_FALSE(pane->ContentVisible());

    // The property command shows it again, pinned: docked where it was, the tab gone.
    frame_->ExecuteCommand(ID_VIEW_PROPERTIES);
    EXPECT_FALSE(pane->autoHidden());
    EXPECT_TRUE(pane->isVisible());
    EXPECT_TRUE(pane->ContentVisible());
    EXPECT_EQ(frame_->dockWidgetArea(pane), Qt::RightDockWidgetArea);
    EXPECT_EQ(manager->TabOf(pane), nullptr);
    EXPECT_FALSE(strip->isVisible());
}

TEST_F(Holders, AutoHiddenViewPanesArePinnedWhenTheirViewIsShownAndKeepTheirView) {
    IView* view = Open(GUID_TWO, L"CAPTION=\"工程管理\" FRAMETYPE=\"PANE_LEFT\"");
    CViewPane* pane = frame_->PaneOfView(view);
    ASSERT_NE(pane, nullptr);
    // The pin of its caption folds it to the left.
    QToolButton* pin = pane->caption()->findChild<QToolButton*>(QStringLiteral("PanePin"));
    ASSERT_NE(pin, nullptr);
    ASSERT_TRUE(pin->isVisible());
    Click(pin, pin->rect().center());
    ASSERT_TRUE(pane->autoHidden());
    ASSERT_NE(frame_->paneManager()->TabOf(pane), nullptr);
    EXPECT_TRUE(frame_->paneManager()->Strip(Qt::LeftDockWidgetArea)->isVisible());
    int visible = -1;
    view->SendToHost(VIEW_REQ_IS_VISIBLE, reinterpret_cast<WPARAM>(&visible), 0);
    EXPECT_EQ(visible, 0) << "folded";

    // Hidden by its view: the tab goes, and the pane stays auto-hidden.
    Request(view, VIEW_REQ_HIDE);
    EXPECT_EQ(frame_->paneManager()->TabOf(pane), nullptr);
    EXPECT_TRUE(pane->autoHidden());
    // Shown by its view: pinned, the view in it.
    Request(view, VIEW_REQ_SHOW);
    EXPECT_FALSE(pane->autoHidden());
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->widget(), view->GetHwnd());
    EXPECT_TRUE(view->GetHwnd()->isVisible());

    // "选项卡窗口" from an auto-hidden pane takes the view into a child frame.
    PaneMenu(pane, QStringLiteral("自动隐藏"));
    ASSERT_TRUE(pane->autoHidden());
    PaneMenu(pane, QStringLiteral("选项卡窗口"));
    ASSERT_NE(frame_->ChildFrameOfView(view), nullptr);
    EXPECT_FALSE(pane->autoHidden());
    EXPECT_EQ(frame_->paneManager()->TabOf(pane), nullptr);
    EXPECT_TRUE(view->GetHwnd()->isVisible());
}

TEST_F(Holders, AFloatingPaneIsMaximisedAndRestoredFromItsCaption) {
    IView* view = Open(GUID_ONE, L"CAPTION=\"浮动视图\" FRAMETYPE=\"PANE_FLOAT\"");
    CViewPane* pane = frame_->PaneOfView(view);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->isFloating());
    QToolButton* maximise = pane->caption()->Button(ID_PANE_MAXIMIZE);
    ASSERT_NE(maximise, nullptr);
    EXPECT_EQ(pane->caption()->Button(ID_PANE_RESTORE), nullptr);
    EXPECT_FALSE(pane->caption()->findChild<QToolButton*>(QStringLiteral("PanePin"))->isVisible())
        << "a floating pane has no pin";
    const QRect normal = pane->geometry();
    Click(maximise, maximise->rect().center());
    EXPECT_TRUE(pane->maximised());
    EXPECT_EQ(pane->geometry(), pane->screen()->availableGeometry());
    QToolButton* restore = pane->caption()->Button(ID_PANE_RESTORE);
    ASSERT_NE(restore, nullptr);
    Click(restore, restore->rect().center());
    EXPECT_FALSE(pane->maximised());
    EXPECT_EQ(pane->geometry(), normal);
    EXPECT_NE(pane->caption()->Button(ID_PANE_MAXIMIZE), nullptr);

    // A double click on its caption takes the view into the workspace.
    DoubleClick(pane->caption(), QPoint(40, pane->caption()->height() / 2));
    EXPECT_NE(frame_->ChildFrameOfView(view), nullptr);
    EXPECT_EQ(frame_->PaneOfView(view), nullptr);
}

TEST_F(Holders, TheTabsOfTabbedPanesOfferThePaneMenu) {
    IView* first = Open(GUID_TWO, L"CAPTION=\"版本管理\" FRAMETYPE=\"PANE_LEFT\"");
    IView* second = Open(GUID_TWO, L"CAPTION=\"触发管理\" FRAMETYPE=\"PANE_LEFT\"");
    CViewPane* firstPane = frame_->PaneOfView(first);
    CViewPane* secondPane = frame_->PaneOfView(second);
    ASSERT_TRUE(frame_->tabifiedDockWidgets(firstPane).contains(secondPane));
    QApplication::processEvents();
    QTabBar* tabs = nullptr;
    for (QTabBar* bar : frame_->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly))
        if (bar->isVisible() && bar->count() == 2) tabs = bar;
    ASSERT_NE(tabs, nullptr);
    int index = -1;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QStringLiteral("版本管理")) index = i;
    ASSERT_GE(index, 0);

    NextMenu menu(QStringLiteral("隐藏"));
    RightClick(tabs, tabs->tabRect(index).center());
    EXPECT_EQ(menu.shown(), (QStringList{QStringLiteral("选项卡窗口"), QStringLiteral("浮动"),
                                         QStringLiteral("可停靠[x]"), QStringLiteral("自动隐藏"),
                                         QStringLiteral("隐藏")}));
    EXPECT_FALSE(firstPane->isVisible()) << "the pane of the clicked tab was hidden";
    EXPECT_TRUE(secondPane->isVisible());

    // From the other tab, its view goes into the workspace.
    frame_->ShowView(first, true);
    QApplication::processEvents();
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QStringLiteral("触发管理")) index = i;
    NextMenu again(QStringLiteral("选项卡窗口"));
    RightClick(tabs, tabs->tabRect(index).center());
    EXPECT_TRUE(again.popped());
    EXPECT_NE(frame_->ChildFrameOfView(second), nullptr);
    EXPECT_TRUE(firstPane->isVisible());
}

}  // namespace
