/*
 * A workspace of tab groups: each group is a tabbed QMdiArea in one shared splitter, and the class
 * answers for all of them much as a single QMdiArea would. groups_ holds the areas in order and
 * active_ the one that currentSubWindow and new frames use; focus, tab presses, activation and
 * moves change it and report through subWindowActivated. RestoreLayout only records a saved
 * arrangement, and addSubWindow rebuilds its groups as frames with known titles arrive, so it has
 * to be called before the frames are added. Groups left empty are removed, but one always remains.
 */
#include "Orvane/frame/TabWorkspace.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>
#include <QTabBar>
#include <QTimer>
#include <algorithm>

namespace Orvane3 {

namespace {

constexpr const char* kLayoutGroup = "TabGroups";

QString GroupCommandCaption(int id) {
    switch (id) {
        case ID_NEW_HORZ_TAB_GROUP:
            return QStringLiteral("新建水平选项卡组(&H)");
        case ID_NEW_VERT_TAB_GROUP:
            return QStringLiteral("新建垂直选项卡组(&V)");
        case ID_PREV_TAB_GROUP:
            return QStringLiteral("移到上一个选项卡组(&P)");
        case ID_NEXT_TAB_GROUP:
            return QStringLiteral("移到下一个选项卡组(&N)");
        default:
            return QString();
    }
}

}  // namespace

CMyTabClientWnd::CMyTabClientWnd(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabWorkspace"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(5);
    layout->addWidget(splitter_);
    // The first group takes saved index 0, so frames saved in the first group land here and no
    // second group is made for them.
    active_ = NewGroup(0, 0);
    // Focus coming into a group (a click into a view) makes that group the active one.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Climbs from the focused widget to the nearest area that is one of the groups; an area
        // nested inside a view, or one already dropped, is passed over. Focus going outside the
        // workspace leaves the active group as it is.
        for (QWidget* w = now; w != nullptr && w != this; w = w->parentWidget()) {
            auto* area = qobject_cast<QMdiArea*>(w);
            if (area == nullptr || GroupOfArea(area) < 0) continue;
            if (area != active_) {
                active_ = area;
                emit subWindowActivated(area->currentSubWindow());
            }
            return;
        }
    });
}

// The same position goes to the splitter and to groups_, so that group numbers follow the order on
// screen. savedIndex ties the group to a group of the restored layout; -1 means it has no
// counterpart there.
QMdiArea* CMyTabClientWnd::NewGroup(int at, int savedIndex) {
    auto* area = new QMdiArea();
    area->setObjectName(QStringLiteral("TabGroup"));
    area->setViewMode(QMdiArea::TabbedView);
    area->setTabsClosable(true);
    area->setTabsMovable(true);
    area->setDocumentMode(true);
    splitter_->insertWidget(at, area);
    groups_.insert(groups_.begin() + at, GroupSlot{area, savedIndex});
    // A null frame counts only from the active group: another group losing its current frame must
    // not tell listeners that the workspace has none.
    connect(area, &QMdiArea::subWindowActivated, this, [this, area](QMdiSubWindow* frame) {
        if (frame != nullptr) {
            active_ = area;
            emit subWindowActivated(frame);
        } else if (area == active_) {
            emit subWindowActivated(nullptr);
        }
    });
    // The area has its tab bar as a direct child once it is in tabbed view, so this lookup has to
    // follow setViewMode.
    if (QTabBar* tabs = area->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        tabs->installEventFilter(this);
        tabs->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tabs, &QWidget::customContextMenuRequested, this,
                [this, tabs](const QPoint& at) { OnTabMenu(tabs, at); });
        connect(tabs, &QTabBar::tabBarDoubleClicked, this, [this, area](int index) {
            // The tabs stand in the area's own order of its frames.
            const QList<QMdiSubWindow*> frames = area->subWindowList();
            if (index < 0 || index >= frames.size()) return;
            setActiveSubWindow(frames[index]);
            emit detachRequested(frames[index]);
        });
    }
    return area;
}

// Null for an index out of range, so the -1 of GroupOf can be passed straight in.
QMdiArea* CMyTabClientWnd::Group(int index) const {
    return index >= 0 && index < GroupCount() ? groups_[static_cast<size_t>(index)].area : nullptr;
}

int CMyTabClientWnd::GroupOfArea(const QMdiArea* area) const {
    for (int i = 0; i < GroupCount(); ++i)
        if (groups_[static_cast<size_t>(i)].area == area) return i;
    return -1;
}

// The cast is there because the list holds non-const pointers; the frame is only compared, not
// changed.
int CMyTabClientWnd::GroupOf(const QMdiSubWindow* frame) const {
    if (frame == nullptr) return -1;
    for (int i = 0; i < GroupCount(); ++i) {
        if (groups_[static_cast<size_t>(i)].area->subWindowList().contains(
                const_cast<QMdiSubWindow*>(frame)))
            return i;
    }
    return -1;
}

// Falls back to the first group when active_ is not among the groups.
int CMyTabClientWnd::ActiveGroup() const {
    const int group = GroupOfArea(active_);
    return group >= 0 ? group : 0;
}

Qt::Orientation CMyTabClientWnd::GroupOrientation() const {
    return splitter_->orientation();
}

QTabBar* CMyTabClientWnd::TabBarOf(int group) const {
    QMdiArea* area = Group(group);
    return area != nullptr ? area->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)
                           : nullptr;
}

// The frame must have its title before it is added, as the title is what finds its saved group.
// With saved groups {A, B} and {C} and one group of saved index 0, a frame C matches saved group
// 1, gets a new group at position 1 and joins it. A title the layout does not name goes to the
// active group.
QMdiSubWindow* CMyTabClientWnd::addSubWindow(QMdiSubWindow* frame) {
    int group = -1;
    // A frame whose title the restored layout names goes back into its group.
    const QString title = frame->windowTitle();
    for (size_t saved = 0; saved < savedTitles_.size() && group < 0; ++saved) {
        const int at = savedTitles_[saved].indexOf(title);
        if (at < 0) continue;
        // A saved title is used up by one frame, so two frames of the same title take two entries,
        // and one opened again later goes to the active group.
        savedTitles_[saved].removeAt(at);
        const int index = static_cast<int>(saved);
        for (int g = 0; g < GroupCount(); ++g)
            if (groups_[static_cast<size_t>(g)].savedIndex == index) group = g;
        if (group < 0) {
            // Groups stay in the order of the saved layout.
            int before = 0;
            while (before < GroupCount() && groups_[static_cast<size_t>(before)].savedIndex < index)
                ++before;
            splitter_->setOrientation(savedOrientation_);
            NewGroup(before, index);
            group = before;
        }
    }
    if (group < 0) group = ActiveGroup();
    groups_[static_cast<size_t>(group)].area->addSubWindow(frame);
    // The check waits for the next turn of the event loop, when the frame's destruction is over
    // and its area no longer lists it. MoveToGroup adds to the area directly, so a move does not
    // connect this a second time.
    connect(frame, &QObject::destroyed, this,
            [this] { QTimer::singleShot(0, this, [this] { DropEmptyGroups(); }); });
    ApplySavedSizes();
    return frame;
}

QList<QMdiSubWindow*> CMyTabClientWnd::subWindowList() const {
    QList<QMdiSubWindow*> all;
    for (const GroupSlot& slot : groups_) all += slot.area->subWindowList();
    return all;
}

QMdiSubWindow* CMyTabClientWnd::currentSubWindow() const {
    QMdiArea* area = Group(ActiveGroup());
    return area != nullptr ? area->currentSubWindow() : nullptr;
}

// Null or a frame of no group is ignored; unlike in QMdiArea, null does not clear the activation.
void CMyTabClientWnd::setActiveSubWindow(QMdiSubWindow* frame) {
    const int group = GroupOf(frame);
    if (group < 0) return;
    QMdiArea* area = groups_[static_cast<size_t>(group)].area;
    const bool moved = area != active_;
    // Set before the area is told, so that listeners called from within setActiveSubWindow already
    // see the new group.
    active_ = area;
    const bool already = area->currentSubWindow() == frame;
    area->setActiveSubWindow(frame);
    // The area says nothing when the frame was its current one already.
    if (moved && already) emit subWindowActivated(frame);
}

void CMyTabClientWnd::tileSubWindows() {
    for (const GroupSlot& slot : groups_) slot.area->tileSubWindows();
}

// A new group needs a second tab in the old one, or the move would only empty it. All groups share
// one splitter and so one direction: a "horizontal" group lies below the others (Qt::Vertical), a
// "vertical" one beside them (Qt::Horizontal), and once there are two groups only the matching
// command stays enabled.
bool CMyTabClientWnd::IsGroupCommandEnabled(int id, const QMdiSubWindow* frame) const {
    const int group = GroupOf(frame);
    if (group < 0) return false;
    const bool several = groups_[static_cast<size_t>(group)].area->subWindowList().size() > 1;
    switch (id) {
        case ID_NEW_HORZ_TAB_GROUP:
            return several && (GroupCount() == 1 || GroupOrientation() == Qt::Vertical);
        case ID_NEW_VERT_TAB_GROUP:
            return several && (GroupCount() == 1 || GroupOrientation() == Qt::Horizontal);
        case ID_PREV_TAB_GROUP:
            return group > 0;
        case ID_NEXT_TAB_GROUP:
            return group < GroupCount() - 1;
        default:
            return false;
    }
}

// The check is repeated here, which also guarantees that the frame has a group and that the
// neighbour it moves to exists.
void CMyTabClientWnd::RunGroupCommand(int id, QMdiSubWindow* frame) {
    if (!IsGroupCommandEnabled(id, frame)) return;
    const int group = GroupOf(frame);
    switch (id) {
        case ID_NEW_HORZ_TAB_GROUP:
        case ID_NEW_VERT_TAB_GROUP: {
            splitter_->setOrientation(id == ID_NEW_VERT_TAB_GROUP ? Qt::Horizontal : Qt::Vertical);
            NewGroup(group + 1, -1);
            // The groups share the workspace evenly.
            const int side = splitter_->orientation() == Qt::Horizontal ? splitter_->width()
                                                                        : splitter_->height();
            // A workspace 900 wide with three groups gives 300 to each; the minimum of 1 covers a
            // workspace that has no size yet.
            splitter_->setSizes(QList<int>(GroupCount(), std::max(1, side / GroupCount())));
            MoveToGroup(frame, group + 1);
            break;
        }
        case ID_PREV_TAB_GROUP:
            MoveToGroup(frame, group - 1);
            break;
        case ID_NEXT_TAB_GROUP:
            MoveToGroup(frame, group + 1);
            break;
        default:
            break;
    }
}

void CMyTabClientWnd::MoveToGroup(QMdiSubWindow* frame, int group) {
    QMdiArea* to = Group(group);
    QMdiArea* from = Group(GroupOf(frame));
    if (to == nullptr || from == nullptr || to == from) return;
    // The group it leaves shows another of its tabs first, which takes over the filling of
    // the group from the frame (the frame then leaves in its normal state).
    const QList<QMdiSubWindow*> frames = from->subWindowList();
    if (frames.size() > 1) {
        const int at = static_cast<int>(frames.indexOf(frame));
        // The tab to the left takes over, or the second when the first one leaves: of A, B, C,
        // moving B shows A and moving A shows B.
        from->setActiveSubWindow(frames.value(at > 0 ? at - 1 : 1));
    }
    // Removing hands the frame over without destroying it, so its destroyed signal does not fire
    // and the emptied group has to be dropped by the call at the end.
    from->removeSubWindow(frame);
    to->addSubWindow(frame);
    frame->showMaximized();
    active_ = to;
    to->setActiveSubWindow(frame);
    // Sent explicitly because the new area may say nothing if the frame is already its current
    // one; listeners may therefore hear of the same frame twice.
    emit subWindowActivated(frame);
    DropEmptyGroups();
}

// Runs from the last group down, so an erase does not shift the groups still to be visited, and
// stops while one group is left, even an empty one.
void CMyTabClientWnd::DropEmptyGroups() {
    for (int g = GroupCount() - 1; g >= 0 && GroupCount() > 1; --g) {
        QMdiArea* area = groups_[static_cast<size_t>(g)].area;
        if (!area->subWindowList().isEmpty()) continue;
        groups_.erase(groups_.begin() + g);
        if (area == active_) {
            // The group before the dropped one becomes active: losing group 2 picks group 1.
            // Losing group 0 picks the former group 1, which has moved to position 0.
            active_ = groups_[static_cast<size_t>(std::max(0, g - 1))].area;
            emit subWindowActivated(active_->currentSubWindow());
        }
        // Hidden at once so that its room goes to the others; deleted later because this can run
        // inside one of the area's own signals.
        area->hide();
        area->deleteLater();
    }
    // The sole group stands for the first saved one again, as after construction.
    if (GroupCount() == 1) groups_.front().savedIndex = 0;
}

// Waits until every saved group exists in its saved place, since sizes for three groups mean
// nothing while two are there. They are applied once and then cleared, so that later frames do not
// undo the user's dragging of the splitter.
void CMyTabClientWnd::ApplySavedSizes() {
    if (savedSizes_.size() != GroupCount() || GroupCount() < 2) return;
    for (int g = 0; g < GroupCount(); ++g)
        if (groups_[static_cast<size_t>(g)].savedIndex != g) return;
    splitter_->setSizes(savedSizes_);
    savedSizes_.clear();
}

// Each action carries its command id as data, which OnTabMenu reads back; 145 is the value it
// answers with detachRequested. Disabled group commands are left out, and the separator appears
// only if at least one is offered.
QMenu* CMyTabClientWnd::BuildTabMenu(const QMdiSubWindow* frame, QWidget* parent) const {
    auto* menu = new QMenu(parent);
    menu->addAction(QStringLiteral("浮动窗口"))->setData(145);
    bool separated = false;
    for (int id :
         {ID_NEW_HORZ_TAB_GROUP, ID_NEW_VERT_TAB_GROUP, ID_PREV_TAB_GROUP, ID_NEXT_TAB_GROUP}) {
        if (!IsGroupCommandEnabled(id, frame)) continue;
        if (!separated) menu->addSeparator();
        separated = true;
        menu->addAction(GroupCommandCaption(id))->setData(id);
    }
    return menu;
}

void CMyTabClientWnd::OnTabMenu(QTabBar* bar, const QPoint& at) {
    const int index = bar->tabAt(at);
    auto* area = qobject_cast<QMdiArea*>(bar->parentWidget());
    if (index < 0 || area == nullptr) return;
    const QList<QMdiSubWindow*> frames = area->subWindowList();
    if (index >= frames.size()) return;
    // The menu runs its own event loop, in which the frame may be destroyed; the weak pointer then
    // reads null and the choice is dropped.
    QPointer<QMdiSubWindow> frame = frames[index];
    // The menu's commands act on the tab's frame, which becomes the active one first.
    setActiveSubWindow(frame);
    QMenu* menu = BuildTabMenu(frame, this);
    QAction* chosen = menu->exec(bar->mapToGlobal(at));
    const int id = chosen != nullptr ? chosen->data().toInt() : 0;
    delete menu;
    if (frame == nullptr || id == 0) return;
    if (id == 145) {
        emit detachRequested(frame);
    } else {
        RunGroupCommand(id, frame);
    }
}

bool CMyTabClientWnd::eventFilter(QObject* watched, QEvent* event) {
    // A press on a group's tabs makes that group the active one, even on its current tab.
    if (event->type() == QEvent::MouseButtonPress) {
        if (auto* bar = qobject_cast<QTabBar*>(watched)) {
            // After the tabs have taken the press: a press on another tab activates its frame
            // by itself, one on the current tab does not.
            QPointer<QMdiArea> area = qobject_cast<QMdiArea*>(bar->parentWidget());
            QTimer::singleShot(0, this, [this, area] {
                // By the time this runs the area may be deleted or no longer a group, so both are
                // checked.
                if (area != nullptr && area != active_ && GroupOfArea(area) >= 0) {
                    active_ = area;
                    emit subWindowActivated(area->currentSubWindow());
                }
            });
        }
    }
    // The press is only watched, not consumed; the tabs still handle it.
    return QWidget::eventFilter(watched, event);
}

// Frames are saved by title, in tab order within each group, which is what addSubWindow matches
// against.
void CMyTabClientWnd::SaveLayout(QSettings& settings) const {
    // Old keys go first: after a change from three groups to two, a stale "Group2" would otherwise
    // stay behind.
    settings.remove(QLatin1String(kLayoutGroup));
    settings.beginGroup(QLatin1String(kLayoutGroup));
    settings.setValue(QStringLiteral("Count"), GroupCount());
    settings.setValue(QStringLiteral("Orientation"), GroupOrientation() == Qt::Horizontal
                                                         ? QStringLiteral("SIDE_BY_SIDE")
                                                         : QStringLiteral("STACKED"));
    QVariantList sizes;
    for (int size : splitter_->sizes()) sizes << size;
    settings.setValue(QStringLiteral("Sizes"), sizes);
    for (int g = 0; g < GroupCount(); ++g) {
        QStringList titles;
        for (QMdiSubWindow* frame : groups_[static_cast<size_t>(g)].area->subWindowList())
            titles << frame->windowTitle();
        settings.setValue(QStringLiteral("Group%1").arg(g), titles);
    }
    settings.endGroup();
}

void CMyTabClientWnd::RestoreLayout(QSettings& settings) {
    settings.beginGroup(QLatin1String(kLayoutGroup));
    const int count = settings.value(QStringLiteral("Count"), 1).toInt();
    savedTitles_.clear();
    savedSizes_.clear();
    // One group needs no restoring, and the upper bound keeps a damaged count from driving the
    // loop below. Outside 2 to 64 the saved lists stay empty and frames simply join the active
    // group.
    if (count >= 2 && count <= 64) {
        savedOrientation_ =
            settings.value(QStringLiteral("Orientation")).toString() == QStringLiteral("STACKED")
                ? Qt::Vertical
                : Qt::Horizontal;
        for (const QVariant& size : settings.value(QStringLiteral("Sizes")).toList())
            savedSizes_ << std::max(1, size.toInt());
        // Sizes that do not fit the count are dropped as a whole, while the titles still restore
        // the groups.
        if (savedSizes_.size() != count) savedSizes_.clear();
        for (int g = 0; g < count; ++g)
            savedTitles_.push_back(settings.value(QStringLiteral("Group%1").arg(g)).toStringList());
    }
    settings.endGroup();
}

}  // namespace Orvane3
