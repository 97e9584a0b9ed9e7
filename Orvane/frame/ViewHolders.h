// The windows that hold views: MDI child frames (tabs of the workspace) and docking panes.
#pragma once

#include <QDockWidget>
#include <QMdiSubWindow>

#include "common/IView.h"

namespace Orvane3 {

class CMainFrame;

// The name of the view window's property that carries the id of its docking pane (0: none).
constexpr const char* kPaneIdProperty = "OrvanePaneId";
int PaneIdOf(QWidget* viewWindow);
void SetPaneIdOf(QWidget* viewWindow, int paneId);

QIcon IconFromBitmap(HBITMAP bitmap);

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

// A docking pane.  View panes hold a view (null once the view has left); the property pane
// holds the frame's own property widget.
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
    QWidget* TakeViewWindow();

    // Docking forbidden ("浮动") or allowed again ("可停靠").
    bool dockingForbidden() const { return allowedAreas() == Qt::NoDockWidgetArea; }
    void ForbidDocking();
    void AllowDocking();

    // The pane's context menu: 202 "选项卡窗口" (view panes only), 200 "浮动", 201 "可停靠",
    // 204 "隐藏".  Built for `pane`; the chosen id is acted on by RunMenuCommand.
    QMenu* BuildMenu(QWidget* parent);
    void RunMenuCommand(int id);

protected:
    bool event(QEvent* event) override;

private:
    CMainFrame* frame_;
    int paneId_;
    bool viewPane_;
    IView* view_ = nullptr;
};

}  // namespace Orvane3
