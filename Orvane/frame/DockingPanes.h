// The frame's docking panes beyond what the window toolkit does by itself: auto-hidden panes,
// folded into tabs on strips along the sides of the main window and shown over the workspace
// while the pointer rests on them, and the pane menu on the tabs of panes tabbed together.
#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QTimer>

class QLabel;
class QStackedWidget;
class QTabBar;
class QToolBar;

namespace Orvane3 {

class CMainFrame;
class CViewPane;

// The tab of an auto-hidden pane on its strip: the pane's icon and title, written downward on
// the left and right strips.
class CAutoHideTab final : public QAbstractButton {
    Q_OBJECT
public:
    CAutoHideTab(CViewPane* pane, Qt::Orientation orientation, QWidget* parent);
    CViewPane* pane() const { return pane_; }
    QSize sizeHint() const override;

signals:
    void hovered(bool inside);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CViewPane* pane_;
    Qt::Orientation orientation_;
};

class CDockingPaneManager final : public QObject {
    Q_OBJECT
public:
    explicit CDockingPaneManager(CMainFrame* frame);

    // Auto-hide on or off ("自动隐藏", the pin).  On: the pane folds into a tab at the side
    // it was docked on (a floating pane docks there first).  Off: it docks where it was.
    void SetAutoHide(CViewPane* pane, bool on);
    // An auto-hidden pane shown beside its tab, over the workspace; its tab comes back first
    // when the pane was closed.
    void ShowBeside(CViewPane* pane);
    // The shown auto-hidden pane folds back into its tab.
    void Fold();
    // The auto-hidden pane that shows now, or null.
    CViewPane* ShownPane() const { return shown_; }
    // An auto-hidden pane was closed ("隐藏"): it folds and its tab goes; it stays auto-hidden.
    void PaneClosed(CViewPane* pane);
    // The pane's window leaves for good (an auto-hidden pane whose view moves elsewhere).
    QWidget* Release(CViewPane* pane);

    // For the tests and the screenshots.
    QToolBar* Strip(Qt::DockWidgetArea side) const;
    CAutoHideTab* TabOf(const CViewPane* pane) const;
    QFrame* Panel() const { return panel_; }
    // How long the pointer may be away before a shown pane folds.
    static constexpr int kFoldDelayMs = 500;

    // Which panes were auto-hidden, kept with the other pane layout.
    void SaveLayout(QSettings& settings) const;
    void RestoreLayout(QSettings& settings);
    // A pane that the restored layout had auto-hidden becomes so again.
    void ApplyRestored(CViewPane* pane);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolBar* StripFor(Qt::DockWidgetArea side);
    void AddTab(CViewPane* pane);
    void RemoveTab(CViewPane* pane);
    void PlacePanel();
    void CheckFold();
    void WatchTabBars();
    void OnPaneTabMenu(QTabBar* bar, const QPoint& at, const QPoint& global);

    CMainFrame* frame_;
    QMap<int, QToolBar*> strips_;  // by Qt::DockWidgetArea
    QMap<const CViewPane*, QPointer<CAutoHideTab>> tabs_;
    QMap<const CViewPane*, QAction*> tabActions_;
    QFrame* panel_ = nullptr;
    QLabel* panelTitle_ = nullptr;
    QStackedWidget* panelBody_ = nullptr;
    QPointer<CViewPane> shown_;
    bool pointerOnTab_ = false;
    bool pointerOnPanel_ = false;
    QTimer foldTimer_;
    QSet<QString> restoredAutoHide_;
};

}  // namespace Orvane3
