/*
 * Folds a docked pane into a tab by moving its content widget out of the dock into one stacked
 * panel, which lies over the main window and is shared by the auto-hidden panes. Hovering over or
 * clicking a tab leads to ShowBeside, which selects the content, places the panel and records the
 * pane in shown_. Leaving the tab or the panel, or moving the focus out, only starts foldTimer_;
 * CheckFold then decides from the pointer flags and the focus. The pane's autoHideArea_ must be
 * set before AddTab and stay unchanged until RemoveTab, since both find the strip through it.
 */
#include "Orvane/frame/DockingPanes.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Orvane/frame/MainFrame.h"
#include "Orvane/frame/ViewHolders.h"

namespace Orvane3 {

namespace {

constexpr const char* kAutoHideKey = "AutoHidePanes";
// Marks a tab bar that already has the event filter, because WatchTabBars runs again whenever a
// child of the frame is polished.
constexpr const char* kWatchedProperty = "OrvanePaneTabsWatched";

// Any value other than left, top or bottom falls to the right, the same fallback SetAutoHide uses
// for a pane without an area.
Qt::ToolBarArea ToolBarAreaOf(Qt::DockWidgetArea side) {
    switch (side) {
        case Qt::LeftDockWidgetArea:
            return Qt::LeftToolBarArea;
        case Qt::TopDockWidgetArea:
            return Qt::TopToolBarArea;
        case Qt::BottomDockWidgetArea:
            return Qt::BottomToolBarArea;
        default:
            return Qt::RightToolBarArea;
    }
}

// Forms the tail of a strip's object name, as in AutoHideStripLeft; QMainWindow::saveState tells
// toolbars apart by that name, so it must differ from side to side.
QString SideName(Qt::DockWidgetArea side) {
    switch (side) {
        case Qt::LeftDockWidgetArea:
            return QStringLiteral("Left");
        case Qt::TopDockWidgetArea:
            return QStringLiteral("Top");
        case Qt::BottomDockWidgetArea:
            return QStringLiteral("Bottom");
        default:
            return QStringLiteral("Right");
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The tab of an auto-hidden pane

CAutoHideTab::CAutoHideTab(CViewPane* pane, Qt::Orientation orientation, QWidget* parent)
    : QAbstractButton(parent), pane_(pane), orientation_(orientation) {
    setObjectName(QStringLiteral("AutoHideTab%1").arg(pane->paneId()));
    setText(pane->windowTitle());
    setIcon(pane->windowIcon());
    setToolTip(pane->windowTitle());
    // The tab takes no focus when clicked; the click handler in AddTab passes the focus to the
    // pane's content instead.
    setFocusPolicy(Qt::NoFocus);
    // Requests a repaint when the pointer enters or leaves, which the underMouse test in
    // paintEvent depends on.
    setAttribute(Qt::WA_Hover);
}

// The margins here must agree with the offsets in paintEvent. On a vertical strip, three
// characters at a font height of 16 with an icon need 3 * 16 + 12 + 20 = 80 pixels: painting
// starts at 6, the icon and its gap take 20, the text 48, and 6 remain below.
QSize CAutoHideTab::sizeHint() const {
    const QFontMetrics metrics(font());
    const int iconRoom = icon().isNull() ? 0 : 20;
    if (orientation_ == Qt::Vertical) {
        // The characters stand upright, one below the other, as a vertical caption reads.
        int widest = 0;
        for (const QChar c : text()) widest = std::max(widest, metrics.horizontalAdvance(c));
        const int length = static_cast<int>(text().size()) * metrics.height() + 12 + iconRoom;
        return QSize(std::max(22, widest + 8), length);
    }
    const int length = metrics.horizontalAdvance(text()) + 16 + iconRoom;
    return QSize(length, std::max(22, metrics.height() + 8));
}

void CAutoHideTab::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionToolButton option;
    option.initFrom(this);
    option.state |= QStyle::State_AutoRaise;
    if (underMouse() || isDown()) option.state |= QStyle::State_MouseOver | QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);
    painter.setPen(palette().color(QPalette::ButtonText));
    const QFontMetrics metrics(font());
    if (orientation_ == Qt::Vertical) {
        int y = 6;
        if (!icon().isNull()) {
            // The icon shrinks with a narrow tab so that 2 pixels stay free on either side; at the
            // minimum width of 22 it keeps its full 16.
            const int side = std::min(16, width() - 4);
            painter.drawPixmap((width() - side) / 2, y, icon().pixmap(side, side));
            y += side + 4;
        }
        for (const QChar c : text()) {
            painter.drawText(QRect(0, y, width(), metrics.height()), Qt::AlignCenter, QString(c));
            y += metrics.height();
        }
    } else {
        int x = 6;
        if (!icon().isNull()) {
            const int side = std::min(16, height() - 4);
            painter.drawPixmap(x, (height() - side) / 2, icon().pixmap(side, side));
            x += side + 4;
        }
        painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
    }
    painter.setPen(palette().color(QPalette::Mid));
    // A one-pixel outline of a QRect reaches one pixel past its right and bottom edges, so the
    // rectangle is reduced to keep the border inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CAutoHideTab::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    emit hovered(true);
}

void CAutoHideTab::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    emit hovered(false);
}

void CAutoHideTab::contextMenuEvent(QContextMenuEvent* event) {
    pane_->PopupMenu(event->globalPos());
    // Accepting ends the event here, so it does not travel on to the strip and the main window.
    event->accept();
}

// ---------------------------------------------------------------------------------------------
// The manager

CDockingPaneManager::CDockingPaneManager(CMainFrame* frame) : QObject(frame), frame_(frame) {
    setObjectName(QStringLiteral("DockingPaneManager"));
    // The panel is a child of the frame but sits in none of its layouts, so it can cover docks and
    // workspace; PlacePanel has to set its geometry by hand.
    panel_ = new QFrame(frame);
    panel_->setObjectName(QStringLiteral("AutoHidePanel"));
    panel_->setFrameShape(QFrame::StyledPanel);
    panel_->setFrameShadow(QFrame::Raised);
    panel_->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(0);
    auto* caption = new QWidget(panel_);
    caption->setObjectName(QStringLiteral("AutoHideCaption"));
    caption->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(caption, &QWidget::customContextMenuRequested, this, [this, caption](const QPoint& at) {
        if (shown_) shown_->PopupMenu(caption->mapToGlobal(at));
    });
    auto* row = new QHBoxLayout(caption);
    row->setContentsMargins(4, 2, 2, 2);
    panelTitle_ = new QLabel(caption);
    row->addWidget(panelTitle_, 1);
    auto* pin = new QToolButton(caption);
    pin->setObjectName(QStringLiteral("AutoHidePin"));
    pin->setAutoRaise(true);
    pin->setToolTip(QStringLiteral("自动隐藏"));
    pin->setIcon(PinIcon(false));
    connect(pin, &QToolButton::clicked, this, [this] {
        // The QPointer becomes a plain pointer for the call, so the argument stays valid although
        // Fold clears shown_ inside SetAutoHide.
        if (shown_) SetAutoHide(shown_, false);
    });
    row->addWidget(pin);
    auto* close = new QToolButton(caption);
    close->setObjectName(QStringLiteral("AutoHideClose"));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("隐藏"));
    close->setIcon(frame->style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    connect(close, &QToolButton::clicked, this, [this] {
        if (shown_) shown_->close();
    });
    row->addWidget(close);
    column->addWidget(caption);
    panelBody_ = new QStackedWidget(panel_);
    column->addWidget(panelBody_, 1);
    panel_->hide();
    panel_->installEventFilter(this);

    // Each start() counts the delay anew, so several leave and focus events in a row lead to one
    // check, after the last of them.
    foldTimer_.setSingleShot(true);
    foldTimer_.setInterval(kFoldDelayMs);
    connect(&foldTimer_, &QTimer::timeout, this, &CDockingPaneManager::CheckFold);
    // A click elsewhere takes the focus away from a shown pane: it folds once the pointer is
    // away as well.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // A null widget means that no widget of the program has the focus. The timer is merely
        // started here, as CheckFold may still keep the pane open for the pointer's sake.
        if (shown_ && (now == nullptr || !panel_->isAncestorOf(now))) foldTimer_.start();
    });
    frame->installEventFilter(this);
}

QToolBar* CDockingPaneManager::Strip(Qt::DockWidgetArea side) const {
    return strips_.value(static_cast<int>(side), nullptr);
}

// Creates a side's strip on first use and keeps it for good; a strip without tabs is hidden by
// RemoveTab, not deleted.
QToolBar* CDockingPaneManager::StripFor(Qt::DockWidgetArea side) {
    if (QToolBar* strip = Strip(side)) return strip;
    auto* strip = new QToolBar(frame_);
    strip->setObjectName(QStringLiteral("AutoHideStrip") + SideName(side));
    strip->setMovable(false);
    strip->setFloatable(false);
    // Keeps a right click on the strip from being passed to the main window, which would offer its
    // own menu of docks and toolbars.
    strip->setContextMenuPolicy(Qt::PreventContextMenu);
    strip->setOrientation(side == Qt::LeftDockWidgetArea || side == Qt::RightDockWidgetArea
                              ? Qt::Vertical
                              : Qt::Horizontal);
    frame_->addToolBar(ToolBarAreaOf(side), strip);
    strip->hide();
    strips_.insert(static_cast<int>(side), strip);
    return strip;
}

CAutoHideTab* CDockingPaneManager::TabOf(const CViewPane* pane) const {
    return tabs_.value(pane).data();
}

// Does nothing when the pane already has a tab, so ShowBeside can call it every time to bring back
// the tab of a closed pane.
void CDockingPaneManager::AddTab(CViewPane* pane) {
    if (TabOf(pane) != nullptr) return;
    QToolBar* strip = StripFor(pane->autoHideArea_);
    auto* tab = new CAutoHideTab(pane, strip->orientation(), strip);
    connect(tab, &CAutoHideTab::hovered, this, [this, pane](bool inside) {
        pointerOnTab_ = inside;
        if (inside) {
            // Resting on the tab shows its pane.
            ShowBeside(pane);
        } else {
            // The delay gives the pointer time to travel from the tab to the panel, whose Enter
            // event stops the timer.
            foldTimer_.start();
        }
    });
    connect(tab, &QAbstractButton::clicked, this, [this, pane] {
        ShowBeside(pane);
        // Unlike hovering, a click moves the focus into the panel, and CheckFold then leaves the
        // pane open after the pointer has gone.
        if (QWidget* content = pane->Content()) content->setFocus();
    });
    // With the tab as context object the connection ends when the tab is deleted, while the pane
    // lives on and may get a new tab later.
    connect(pane, &QWidget::windowTitleChanged, tab, [tab](const QString& title) {
        tab->setText(title);
        tab->setToolTip(title);
        // The size hint depends on the length of the title, so the strip has to lay the tab out
        // again.
        tab->updateGeometry();
    });
    connect(pane, &QWidget::windowIconChanged, tab, [tab](const QIcon& icon) {
        tab->setIcon(icon);
        tab->update();
    });
    tabs_.insert(pane, tab);
    // A toolbar gives up a widget through the action that addWidget returned, so the action is
    // kept for RemoveTab.
    tabActions_.insert(pane, strip->addWidget(tab));
    strip->show();
}

void CDockingPaneManager::RemoveTab(CViewPane* pane) {
    QAction* action = tabActions_.take(pane);
    QPointer<CAutoHideTab> tab = tabs_.take(pane);
    QToolBar* strip = Strip(pane->autoHideArea_);
    if (strip != nullptr && action != nullptr) strip->removeAction(action);
    // Deletion waits for the event loop, so a handler of this tab that is still running, such as
    // its context menu, can finish first.
    if (tab) tab->deleteLater();
    if (shown_ == pane) pointerOnTab_ = false;
    if (strip != nullptr && strip->actions().isEmpty()) strip->hide();
}

// Folding moves the content into panelBody_ and remembers it in hiddenContent_, since the dock's
// own widget() is null from then on. Pinning runs the same steps backwards. A null pane or an
// unchanged state has no effect.
void CDockingPaneManager::SetAutoHide(CViewPane* pane, bool on) {
    if (pane == nullptr || pane->autoHidden_ == on) return;
    if (on) {
        Qt::DockWidgetArea side = frame_->dockWidgetArea(pane);
        if (pane->isFloating()) {
            // A floating pane folds to the side it was last docked on.
            pane->AllowDocking();
            pane->setFloating(false);
            side = frame_->dockWidgetArea(pane);
        }
        if (side == Qt::NoDockWidgetArea) side = Qt::RightDockWidgetArea;
        pane->autoHideArea_ = side;
        // Taken while the pane still holds its content and is not yet hidden; PlacePanel derives
        // the panel's width or height from it.
        pane->autoHideSize_ = pane->size();
        QWidget* content = pane->widget();
        pane->autoHidden_ = true;
        if (content != nullptr) {
            pane->hiddenContent_ = content;
            pane->setWidget(nullptr);
            panelBody_->addWidget(content);
        }
        // Hidden, not removed: the pane keeps its place for when it is pinned again.
        pane->hide();
        AddTab(pane);
        return;
    }
    // Folding comes first, so the panel is no longer on screen when its content is taken away.
    if (shown_ == pane) Fold();
    RemoveTab(pane);
    pane->autoHidden_ = false;
    if (QWidget* content = pane->hiddenContent_) {
        // Removing a page from the stack neither deletes nor hides it for the dock's use;
        // setWidget makes the dock its parent, and show() undoes the hiding of a page that was not
        // current.
        panelBody_->removeWidget(content);
        pane->setWidget(content);
        content->show();
    }
    pane->hiddenContent_ = nullptr;
    pane->show();
    pane->raise();
}

// Ends the auto-hidden state without showing the pane again. The content is returned hidden and
// without a parent, so the caller must give it a new one or delete it; null means the pane was not
// auto-hidden or had no content.
QWidget* CDockingPaneManager::Release(CViewPane* pane) {
    if (pane == nullptr || !pane->autoHidden_) return nullptr;
    if (shown_ == pane) Fold();
    RemoveTab(pane);
    pane->autoHidden_ = false;
    QWidget* content = pane->hiddenContent_;
    pane->hiddenContent_ = nullptr;
    if (content != nullptr) {
        panelBody_->removeWidget(content);
        content->hide();
        content->setParent(nullptr);
    }
    return content;
}

void CDockingPaneManager::ShowBeside(CViewPane* pane) {
    if (pane == nullptr || !pane->autoHidden_) return;
    // A fold still pending from the pane shown before must not close this one.
    foldTimer_.stop();
    AddTab(pane);
    QWidget* content = pane->hiddenContent_;
    if (content != nullptr) {
        panelBody_->setCurrentWidget(content);
        content->show();
    }
    // Has to precede PlacePanel, which reads the side and size from shown_. Going from one tab to
    // another needs no Fold, as the same panel just changes its page.
    shown_ = pane;
    panelTitle_->setText(pane->windowTitle());
    PlacePanel();
    panel_->show();
    panel_->raise();
}

void CDockingPaneManager::PlacePanel() {
    if (!shown_) return;
    // The room between the strips, below the ribbon and above the status bar.
    QRect room = frame_->rect();
    if (QWidget* ribbon = frame_->menuWidget(); ribbon != nullptr && ribbon->isVisible())
        room.setTop(ribbon->geometry().bottom() + 1);
    if (QStatusBar* status = frame_->statusBar(); status->isVisible())
        room.setBottom(status->geometry().top() - 1);
    for (auto it = strips_.cbegin(); it != strips_.cend(); ++it) {
        QToolBar* strip = it.value();
        // A hidden strip may still report an old geometry, which would cut space off for nothing.
        if (!strip->isVisible()) continue;
        const QRect g = strip->geometry();
        switch (static_cast<Qt::DockWidgetArea>(it.key())) {
            case Qt::LeftDockWidgetArea:
                room.setLeft(std::max(room.left(), g.right() + 1));
                break;
            case Qt::RightDockWidgetArea:
                room.setRight(std::min(room.right(), g.left() - 1));
                break;
            case Qt::TopDockWidgetArea:
                room.setTop(std::max(room.top(), g.bottom() + 1));
                break;
            default:
                room.setBottom(std::min(room.bottom(), g.top() - 1));
                break;
        }
    }
    const QSize want = shown_->autoHideSize_;
    // At most four fifths of the room is covered: in a room 1000 wide, a wish for 900 gives 800
    // and one for 50 gives 120. In a room 100 wide the upper bound would be 80, below the lower
    // one, which std::clamp does not allow; the inner max raises it to 120.
    const int width = std::clamp(want.width(), 120, std::max(120, room.width() * 4 / 5));
    const int height = std::clamp(want.height(), 80, std::max(80, room.height() * 4 / 5));
    // Starting from the whole room, only the dimension away from the pane's side is changed, so
    // the panel fills the other one.
    QRect at = room;
    switch (shown_->autoHideArea_) {
        case Qt::LeftDockWidgetArea:
            at.setWidth(width);
            break;
        case Qt::TopDockWidgetArea:
            at.setHeight(height);
            break;
        case Qt::BottomDockWidgetArea:
            at.setTop(room.bottom() - height + 1);
            break;
        default:
            // QRect's right() is the last pixel inside, hence the + 1: with right at 999 and a
            // width of 300, left becomes 700 and 700 to 999 are 300 pixels. The bottom case works
            // alike.
            at.setLeft(room.right() - width + 1);
            break;
    }
    panel_->setGeometry(at);
}

// Hides the panel only; the content stays in panelBody_ until the pane is pinned or released.
void CDockingPaneManager::Fold() {
    foldTimer_.stop();
    if (!shown_) return;
    panel_->hide();
    shown_ = nullptr;
    pointerOnPanel_ = false;
}

// When it decides to keep the pane open it does not restart the timer; the next leave event or
// focus change does.
void CDockingPaneManager::CheckFold() {
    if (!shown_) return;
    if (pointerOnTab_ || pointerOnPanel_) return;
    QWidget* focus = QApplication::focusWidget();
    // Focus inside the panel holds the pane open only while the main window is the active one.
    if (focus != nullptr && panel_->isAncestorOf(focus) && panel_->isActiveWindow()) return;
    Fold();
}

// Leaves autoHidden_ and hiddenContent_ untouched, which lets ShowBeside reopen the pane with its
// content and a new tab.
void CDockingPaneManager::PaneClosed(CViewPane* pane) {
    if (pane == nullptr || !pane->autoHidden_) return;
    if (shown_ == pane) Fold();
    RemoveTab(pane);
}

void CDockingPaneManager::SaveLayout(QSettings& settings) const {
    QStringList names;
    for (auto it = tabs_.cbegin(); it != tabs_.cend(); ++it) names << it.key()->objectName();
    // Closed auto-hidden panes stay auto-hidden as well.
    for (CViewPane* pane : frame_->findChildren<CViewPane*>(QString(), Qt::FindDirectChildrenOnly))
        if (pane->autoHidden() && !names.contains(pane->objectName())) names << pane->objectName();
    settings.setValue(QLatin1String(kAutoHideKey), names);
}

// Only collects the names, so it can run before the panes exist; ApplyRestored must then be called
// for each pane once it is there.
void CDockingPaneManager::RestoreLayout(QSettings& settings) {
    const QStringList names = settings.value(QLatin1String(kAutoHideKey)).toStringList();
    restoredAutoHide_ = QSet<QString>(names.begin(), names.end());
}

void CDockingPaneManager::ApplyRestored(CViewPane* pane) {
    // remove() is true just the first time, so a restored name folds its pane once and a later
    // call does not undo the user's pinning.
    if (pane != nullptr && restoredAutoHide_.remove(pane->objectName())) SetAutoHide(pane, true);
}

void CDockingPaneManager::WatchTabBars() {
    // The tabs of panes tabbed together belong to the main window's own layout.
    for (QTabBar* bar : frame_->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (bar->property(kWatchedProperty).toBool()) continue;
        bar->setProperty(kWatchedProperty, true);
        bar->installEventFilter(this);
    }
}

void CDockingPaneManager::OnPaneTabMenu(QTabBar* bar, const QPoint& at, const QPoint& global) {
    const int index = bar->tabAt(at);
    if (index < 0) return;
    // The tab names its pane; the pane becomes the selected one of the group first.
    CViewPane* pane = nullptr;
    // The tab data is compared as a number with the addresses of existing panes and is not
    // dereferenced, so an outdated value simply matches nothing. The title is the second attempt;
    // among visible panes with equal titles the last one found is taken.
    const quintptr id = bar->tabData(index).value<quintptr>();
    const QString title = bar->tabText(index);
    for (CViewPane* candidate :
         frame_->findChildren<CViewPane*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (reinterpret_cast<quintptr>(candidate) == id) pane = candidate;
    }
    if (pane == nullptr) {
        for (CViewPane* candidate :
             frame_->findChildren<CViewPane*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (candidate->windowTitle() == title && candidate->isVisible()) pane = candidate;
        }
    }
    if (pane == nullptr) return;
    bar->setCurrentIndex(index);
    pane->PopupMenu(global);
}

bool CDockingPaneManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == frame_) {
        // The main window creates tab bars as panes are tabbed together, so new ones are looked
        // for each time a child is polished.
        if (event->type() == QEvent::ChildPolished) WatchTabBars();
        // No layout moves the panel, so it has to follow the frame's size here.
        if (event->type() == QEvent::Resize && shown_) PlacePanel();
        return false;
    }
    if (watched == panel_) {
        // Moving onto a child widget inside the panel sends the panel no Leave, so the flag covers
        // its whole area.
        if (event->type() == QEvent::Enter) {
            pointerOnPanel_ = true;
            foldTimer_.stop();
        } else if (event->type() == QEvent::Leave) {
            pointerOnPanel_ = false;
            foldTimer_.start();
        }
        return false;
    }
    if (event->type() == QEvent::ContextMenu) {
        if (auto* bar = qobject_cast<QTabBar*>(watched)) {
            auto* menu = static_cast<QContextMenuEvent*>(event);
            OnPaneTabMenu(bar, menu->pos(), menu->globalPos());
            // Consuming the event keeps the main window from opening its own menu as well; the
            // other branches return false and let events pass.
            return true;
        }
    }
    return false;
}

}  // namespace Orvane3
