// The windows that hold views: MDI child frames (tabs of the workspace) and docking panes.
#pragma once

#include <QDockWidget>
#include <QMdiSubWindow>
#include <QPointer>

#include "common/IView.h"

class QLabel;
class QToolButton;

namespace Orvane3 {

class CMainFrame;
class CViewPane;
class CDockingPaneManager;

// The name of the view window's property that carries the id of its docking pane (0: none).
constexpr const char* kPaneIdProperty = "OrvanePaneId";
int PaneIdOf(QWidget* viewWindow);
void SetPaneIdOf(QWidget* viewWindow, int paneId);

QIcon IconFromBitmap(HBITMAP bitmap);
// The pin of a pane's caption: standing while the pane is pinned (docked), lying while it is
// auto-hidden.
QIcon PinIcon(bool pinned);

// An MDI child frame that holds one view.  Closing it takes the view window out (hidden,
// without a parent) and destroys the frame; the view stays open.
class CChildFrame final : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit CChildFrame(QWidget* parent = nullptr);

    IView* view() const { return view_; }
    void SetView(IView* view) { view_ = view; }
    HBITMAP icon() const { return icon_; }
    void SetIcon(HBITMAP icon);
    // Takes the view window out of the frame (hidden, no parent) and forgets the view.
    QWidget* TakeViewWindow();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    IView* view_ = nullptr;
    HBITMAP icon_ = nullptr;
};

// The caption of a docking pane: its icon and title, and the buttons of its state: "自动隐藏"
// (the pin) while docked, maximise (9458) or restore (9459) while floating, and close.  Mouse
// presses elsewhere on it go on to the pane, which drags and docks as usual.
class CPaneCaption final : public QWidget {
    Q_OBJECT
public:
    explicit CPaneCaption(CViewPane* pane);
    // The buttons follow the pane's state (docked or floating, maximised or not).
    void UpdateButtons();
    QToolButton* Button(int id) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CViewPane* pane_;
    QLabel* icon_;
    QLabel* title_;
    QToolButton* maximise_;  // carries 9458 or 9459
    QToolButton* pin_;
    QToolButton* close_;
};

// The caption buttons of a floating pane.
constexpr int ID_PANE_MAXIMIZE = 9458;
constexpr int ID_PANE_RESTORE = 9459;

// A docking pane.  View panes hold a view (null once the view has left); the property pane
// holds the frame's own property widget.  A pane can be docked, tabbed with others, floating
// (and then maximised) or auto-hidden: folded into a tab at the side of the main window and
// shown over the workspace while the pointer is on it (CDockingPaneManager).
class CViewPane final : public QDockWidget {
    Q_OBJECT
public:
    CViewPane(CMainFrame* frame, int paneId, bool viewPane);

    int paneId() const { return paneId_; }
    bool isViewPane() const { return viewPane_; }
    IView* view() const { return view_; }
    void SetView(IView* view) { view_ = view; }
    void SetIcon(HBITMAP icon);
    // Takes the view window out of the pane (hidden, no parent); the pane forgets the view.
    // An auto-hidden pane stops being auto-hidden.
    QWidget* TakeViewWindow();
    // The window the pane holds, wherever it is shown (in the pane or, auto-hidden, beside).
    QWidget* Content() const;
    // Whether the user sees the pane's window now.
    bool ContentVisible() const;
    // Shows the pane; an auto-hidden one is pinned (docked again) when `pin`, else shown
    // beside its tab.
    void ShowPane(bool pin);

    // Docking forbidden ("浮动") or allowed again ("可停靠").
    bool dockingForbidden() const { return allowedAreas() == Qt::NoDockWidgetArea; }
    void ForbidDocking();
    void AllowDocking();

    // Auto-hide ("自动隐藏").
    bool autoHidden() const { return autoHidden_; }
    void SetAutoHide(bool on);

    // A floating pane maximised on its screen (9458) and restored (9459).
    bool maximised() const { return maximised_; }
    void Maximise();
    void Restore();

    // The pane's context menu: 202 "选项卡窗口" (view panes only), 200 "浮动", 201 "可停靠",
    // 203 "自动隐藏", 204 "隐藏".  Built for the pane's state; the chosen id is acted on by
    // RunMenuCommand.
    QMenu* BuildMenu(QWidget* parent);
    void RunMenuCommand(int id);
    // Shows the menu at a global point and runs the choice.
    void PopupMenu(const QPoint& global);

    CPaneCaption* caption() const { return caption_; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class CDockingPaneManager;

    CMainFrame* frame_;
    int paneId_;
    bool viewPane_;
    IView* view_ = nullptr;
    CPaneCaption* caption_ = nullptr;
    // Auto-hide: the side it folds to, the size it shows at, and its window meanwhile.
    bool autoHidden_ = false;
    Qt::DockWidgetArea autoHideArea_ = Qt::RightDockWidgetArea;
    QSize autoHideSize_;
    QPointer<QWidget> hiddenContent_;
    bool maximised_ = false;
    QRect normalGeometry_;
};

}  // namespace Orvane3
