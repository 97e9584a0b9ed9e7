// The tab workspace of the main frame: the MDI child frames as tabs, in one or more tab groups
// laid side by side (vertical groups) or one above the other (horizontal groups), so that two
// views can be seen at once.  Each group is a tabbed MDI area of its own; the workspace keeps
// which group is the active one, so that "the active MDI child" stays one frame.
#pragma once

#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QWidget>
#include <vector>

class QMenu;
class QSplitter;
class QTabBar;

namespace Orvane3 {

// The workspace's tab-group commands, in the tab menu after "浮动窗口" (145).
enum TabGroupCommand : int {
    ID_PREV_TAB_GROUP = 9155,      // "移到上一个选项卡组(&P)"
    ID_NEXT_TAB_GROUP = 9156,      // "移到下一个选项卡组(&N)"
    ID_NEW_HORZ_TAB_GROUP = 9157,  // "新建水平选项卡组(&H)": a new group below
    ID_NEW_VERT_TAB_GROUP = 9158,  // "新建垂直选项卡组(&V)": a new group to the right
};

class CMyTabClientWnd final : public QWidget {
    Q_OBJECT
public:
    explicit CMyTabClientWnd(QWidget* parent = nullptr);

    // The calls of an MDI area, over every group.  A new frame goes into the group that the
    // restored layout names for its title, else into the active group.
    QMdiSubWindow* addSubWindow(QMdiSubWindow* frame);
    // Every frame, group by group, each group in its tab order.
    QList<QMdiSubWindow*> subWindowList() const;
    // The current frame of the active group.
    QMdiSubWindow* currentSubWindow() const;
    void setActiveSubWindow(QMdiSubWindow* frame);
    // "Arrange" (57649): each group tiles its frames.
    void tileSubWindows();

    // Groups, in their order (left to right, or top to bottom).
    int GroupCount() const { return static_cast<int>(groups_.size()); }
    QMdiArea* Group(int index) const;
    int GroupOf(const QMdiSubWindow* frame) const;
    int ActiveGroup() const;
    // Qt::Horizontal when the groups stand side by side, Qt::Vertical when one above the other.
    Qt::Orientation GroupOrientation() const;
    QTabBar* TabBarOf(int group) const;

    // The tab-group commands for the frame: whether the workspace offers it, and doing it.
    bool IsGroupCommandEnabled(int id, const QMdiSubWindow* frame) const;
    void RunGroupCommand(int id, QMdiSubWindow* frame);
    // The tab menu of a frame's tab: "浮动窗口" (145), then the group commands offered for it.
    // The chosen action carries its command id as data.
    QMenu* BuildTabMenu(const QMdiSubWindow* frame, QWidget* parent) const;

    // The groups kept with the other pane layout: their orientation, sizes and the titles of
    // their tabs.  Restoring keeps the groups pending until frames of those titles come.
    void SaveLayout(QSettings& settings) const;
    void RestoreLayout(QSettings& settings);

signals:
    // The active frame changed (null when no frame is active any more).
    void subWindowActivated(QMdiSubWindow* frame);
    // A double click on a tab, or "浮动窗口" from its menu, asks to detach that frame's view;
    // the frame is the active one by then.
    void detachRequested(QMdiSubWindow* frame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct GroupSlot {
        QMdiArea* area = nullptr;
        int savedIndex = -1;  // the group of the restored layout it stands for
    };

    QMdiArea* NewGroup(int at, int savedIndex);
    void MoveToGroup(QMdiSubWindow* frame, int group);
    // Groups left without a frame go (the first one stays).
    void DropEmptyGroups();
    void ApplySavedSizes();
    void OnTabMenu(QTabBar* bar, const QPoint& at);
    int GroupOfArea(const QMdiArea* area) const;

    QSplitter* splitter_ = nullptr;
    std::vector<GroupSlot> groups_;
    QPointer<QMdiArea> active_;
    // The restored layout, while frames of its titles are awaited.
    Qt::Orientation savedOrientation_ = Qt::Horizontal;
    QList<int> savedSizes_;
    std::vector<QStringList> savedTitles_;
};

}  // namespace Orvane3
