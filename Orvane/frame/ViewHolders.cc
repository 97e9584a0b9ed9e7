/*
 * Keeps a view's window in one of two holders, a child frame of the tab workspace or a docking
 * pane, and lets it change holder while the view stays open. Both give the window up through
 * TakeViewWindow, which leaves it hidden and without a parent and clears the holder's view
 * pointer, so the holder can go without taking the window along. The pane id is a property of the
 * window itself and so survives the move. A pane's caption reads its floating and maximised state
 * from the pane, while auto-hiding is left to the frame's pane manager.
 */
#include "Orvane/frame/ViewHolders.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

#include "Orvane/frame/DockingPanes.h"
#include "Orvane/frame/MainFrame.h"
#include "Orvane/frame/PaneIcons.h"

namespace Orvane3 {

// A window that never got the property gives an invalid QVariant, whose toInt() is 0, so a null
// window and a missing id both read as "no pane".
int PaneIdOf(QWidget* viewWindow) {
    return viewWindow != nullptr ? viewWindow->property(kPaneIdProperty).toInt() : 0;
}

void SetPaneIdOf(QWidget* viewWindow, int paneId) {
    if (viewWindow != nullptr) viewWindow->setProperty(kPaneIdProperty, paneId);
}

QIcon IconFromBitmap(HBITMAP bitmap) {
    // A null handle and an empty image both give a null icon, which the pane caption turns into an
    // empty picture. QPixmap::fromImage converts the pixels, so the icon no longer depends on the
    // bitmap afterwards.
    if (bitmap == nullptr || bitmap->isNull()) return QIcon();
    return QIcon(QPixmap::fromImage(*bitmap));
}

QIcon PinIcon(bool pinned) {
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!pinned) {
        // Lying: the same pin turned to point left.
        painter.translate(16, 0);
        // Together with the shift by 16 this sends a point (x, y) to (16 - y, x). The needle's tip
        // at (8, 15) lands at (1, 8), at the left edge; without the shift its x would be -15,
        // outside the picture.
        painter.rotate(90);
    }
    const QColor ink(40, 40, 40);
    painter.setPen(QPen(ink, 1.2));
    painter.drawLine(QPointF(8, 11), QPointF(8, 15));  // the needle
    painter.setBrush(QColor(235, 235, 235));
    painter.drawRect(QRectF(5.5, 2.5, 5, 6.5));                 // the body
    painter.drawLine(QPointF(3.5, 10.5), QPointF(12.5, 10.5));  // the collar
    painter.drawLine(QPointF(4.5, 2.5), QPointF(11.5, 2.5));    // the head
    return QIcon(picture);
}

CChildFrame::CChildFrame(QWidget* parent) : QMdiSubWindow(parent) {
    // An accepted close destroys the frame, so its pointer must not be kept past close().
    setAttribute(Qt::WA_DeleteOnClose);
}

void CChildFrame::SetIcon(HBITMAP icon) {
    icon_ = icon;
    // The fallback needs view_, so SetView has to come before SetIcon when no icon is given. If
    // the view has none either, the window icon is cleared.
    if (icon_ == nullptr && view_ != nullptr) {
        // The tab's icon comes from the view's own description when none was given.
        ViewInfo info;
        if (view_->GetInfo(&info)) icon_ = info.icon;
    }
    setWindowIcon(IconFromBitmap(icon_));
}

QWidget* CChildFrame::TakeViewWindow() {
    QWidget* window = widget();
    // A parent widget deletes its children, so the window has to lose its parent before the frame
    // is destroyed, or the view's window would go with it.
    if (window != nullptr) {
        window->hide();
        window->setParent(nullptr);
    }
    view_ = nullptr;
    return window;
}

void CChildFrame::closeEvent(QCloseEvent* event) {
    // Without a view the close is refused and the frame stays. This covers a frame whose window
    // was already taken and the hidden frame of a dialog view; such frames are removed with
    // deleteLater() instead.
    if (view_ == nullptr) {
        event->ignore();
        return;
    }
    // The view stays open: only its holder goes (the workspace drops it at once).
    TakeViewWindow();
    QMdiSubWindow::closeEvent(event);
}

// ---------------------------------------------------------------------------------------------
// The caption of a pane

CPaneCaption::CPaneCaption(CViewPane* pane) : QWidget(pane), pane_(pane) {
    setObjectName(QStringLiteral("PaneCaption"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 1, 1, 1);
    row->setSpacing(1);
    icon_ = new QLabel(this);
    icon_->setFixedSize(16, 16);
    row->addWidget(icon_);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("PaneTitle"));
    row->addWidget(title_, 1);
    auto button = [this, row](const char* name, QStyle::StandardPixmap picture,
                              const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        // A click on a caption button leaves the keyboard focus where it was, in the view for
        // instance.
        b->setFocusPolicy(Qt::NoFocus);
        b->setIcon(style()->standardIcon(picture));
        b->setIconSize(QSize(12, 12));
        b->setToolTip(tip);
        row->addWidget(b);
        return b;
    };
    pin_ = button("PanePin", QStyle::SP_TitleBarShadeButton, QStringLiteral("自动隐藏"));
    pin_->setIcon(PinIcon(true));
    maximise_ = button("PaneMaximise", QStyle::SP_TitleBarMaxButton, QStringLiteral("最大化"));
    close_ = button("PaneClose", QStyle::SP_TitleBarCloseButton, QStringLiteral("隐藏"));
    // One button serves both commands. The id in this property decides at click time between
    // Maximise and Restore, and UpdateButtons keeps it in step with the pane.
    maximise_->setProperty("commandId", ID_PANE_MAXIMIZE);
    connect(pin_, &QToolButton::clicked, pane, [pane] { pane->SetAutoHide(true); });
    connect(maximise_, &QToolButton::clicked, pane, [pane, this] {
        if (maximise_->property("commandId").toInt() == ID_PANE_MAXIMIZE) {
            pane->Maximise();
        } else {
            pane->Restore();
        }
    });
    // Goes through the pane's closeEvent, so the pane manager hears of it when the pane is
    // auto-hidden.
    connect(close_, &QToolButton::clicked, pane, [pane] { pane->close(); });
    connect(pane, &QWidget::windowTitleChanged, title_, &QLabel::setText);
    connect(pane, &QWidget::windowIconChanged, icon_, [this](const QIcon& icon) {
        icon_->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(16, 16));
    });
    connect(pane, &QDockWidget::topLevelChanged, this, [this] { UpdateButtons(); });
    // The pane is still in its constructor here. That works because UpdateButtons asks only for
    // the QDockWidget state and maximised_, which has its initial value before the constructor
    // body runs.
    UpdateButtons();
}

QToolButton* CPaneCaption::Button(int id) const {
    // Answers for the button as it stands now: a floating pane of normal size gives it for 9458
    // and null for 9459, a maximised one the reverse, a docked one null for both. isVisibleTo()
    // ignores whether the pane itself is on screen.
    if (id == ID_PANE_MAXIMIZE || id == ID_PANE_RESTORE)
        return maximise_->property("commandId").toInt() == id && maximise_->isVisibleTo(pane_)
                   ? maximise_
                   : nullptr;
    return nullptr;
}

void CPaneCaption::UpdateButtons() {
    const bool floating = pane_->isFloating();
    // Maximise and restore belong to floating panes, the pin to docked ones.
    maximise_->setVisible(floating);
    pin_->setVisible(!floating);
    // The floating test matters when a maximised pane docks: the caption connected to
    // topLevelChanged before the pane did, so this runs while maximised_ is still set.
    const bool maximised = floating && pane_->maximised();
    maximise_->setProperty("commandId", maximised ? ID_PANE_RESTORE : ID_PANE_MAXIMIZE);
    maximise_->setIcon(style()->standardIcon(maximised ? QStyle::SP_TitleBarNormalButton
                                                       : QStyle::SP_TitleBarMaxButton));
    maximise_->setToolTip(maximised ? QStringLiteral("还原") : QStringLiteral("最大化"));
    update();
}

void CPaneCaption::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Highlighted while the keyboard focus is inside the pane. With no focus widget isAncestorOf()
    // gets null and gives false.
    const bool active = pane_->isAncestorOf(QApplication::focusWidget());
    QLinearGradient fill(0, 0, 0, height());
    const QColor base = palette().color(active ? QPalette::Highlight : QPalette::Button);
    fill.setColorAt(0, base.lighter(125));
    fill.setColorAt(1, base);
    painter.fillRect(rect(), fill);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

// ---------------------------------------------------------------------------------------------
// Docking panes

CViewPane::CViewPane(CMainFrame* frame, int paneId, bool viewPane)
    : QDockWidget(frame), frame_(frame), paneId_(paneId), viewPane_(viewPane) {
    // QMainWindow tells docks apart by object name when it saves and restores its state, so pane
    // ids have to be unique; id 7 gives "Pane7".
    setObjectName(QStringLiteral("Pane%1").arg(paneId));
    caption_ = new CPaneCaption(this);
    setTitleBarWidget(caption_);
    setContextMenuPolicy(Qt::CustomContextMenu);
    ShowIconInPaneTitle(this);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu(mapToGlobal(at)); });
    connect(this, &QDockWidget::topLevelChanged, this, [this](bool floating) {
        // Docking again ends a maximised state.
        if (!floating) maximised_ = false;
    });
}

void CViewPane::PopupMenu(const QPoint& global) {
    QMenu* menu = BuildMenu(this);
    QPointer<CViewPane> self(this);
    QAction* chosen = menu->exec(global);
    // The action belongs to the menu, so its id is read before the menu is deleted. A dismissed
    // menu gives 0, which no menu entry uses.
    const int id = chosen != nullptr ? chosen->data().toInt() : 0;
    delete menu;
    if (self && id != 0) RunMenuCommand(id);
}

void CViewPane::SetIcon(HBITMAP icon) {
    setWindowIcon(IconFromBitmap(icon));
    update();  // the title shows the icon
}

QWidget* CViewPane::Content() const {
    // While auto-hidden the window is not the dock's widget. The QPointer turns null by itself if
    // that window is destroyed meanwhile.
    return autoHidden_ ? hiddenContent_.data() : widget();
}

bool CViewPane::ContentVisible() const {
    QWidget* content = Content();
    return content != nullptr && content->isVisible();
}

void CViewPane::ShowPane(bool pin) {
    if (autoHidden_) {
        if (pin) {
            SetAutoHide(false);
        } else {
            frame_->paneManager()->ShowBeside(this);
        }
        return;
    }
    show();
    raise();
}

QWidget* CViewPane::TakeViewWindow() {
    QWidget* window = nullptr;
    // An auto-hidden window is in the pane manager's hands, so the manager has to release it.
    if (autoHidden_) {
        window = frame_->paneManager()->Release(this);
    } else {
        window = widget();
        if (window != nullptr) {
            window->hide();
            window->setParent(nullptr);  // the pane's layout lets it go
            setWidget(nullptr);
        }
    }
    // Callers that still need the view must read view() before this call. The cleared pointer also
    // tells the frame that the pane is vacant, although the window keeps its pane id.
    view_ = nullptr;
    return window;
}

void CViewPane::SetAutoHide(bool on) {
    // The normal size is put back first, so a pane does not enter auto-hide with its
    // screen-filling geometry.
    if (maximised_) Restore();
    frame_->paneManager()->SetAutoHide(this, on);
}

void CViewPane::Maximise() {
    // A second call while maximised must not get through, or normalGeometry_ would be overwritten
    // with the full-screen rectangle and Restore could not go back.
    if (!isFloating() || maximised_) return;
    normalGeometry_ = geometry();
    QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) setGeometry(screen->availableGeometry());
    maximised_ = true;
    caption_->UpdateButtons();
}

void CViewPane::Restore() {
    if (!maximised_) return;
    maximised_ = false;
    // A pane that has docked meanwhile keeps the geometry the main window gave it.
    if (isFloating() && normalGeometry_.isValid()) setGeometry(normalGeometry_);
    caption_->UpdateButtons();
}

void CViewPane::ForbidDocking() {
    if (dockingForbidden()) return;
    // Changing the allowed areas does not undock a pane, so a docked one is floated first. The
    // allowed areas themselves are the record of the state; there is no separate flag.
    if (!isFloating()) setFloating(true);
    setAllowedAreas(Qt::NoDockWidgetArea);
}

void CViewPane::AllowDocking() {
    // The pane stays floating; it may only dock again from now on.
    if (dockingForbidden()) setAllowedAreas(Qt::AllDockWidgetAreas);
}

QMenu* CViewPane::BuildMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    auto add = [&](int id, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setData(id);
        return action;
    };
    if (viewPane_) add(202, QStringLiteral("选项卡窗口"));
    QAction* floatAction = add(200, QStringLiteral("浮动"));
    QAction* dockAction = add(201, QStringLiteral("可停靠"));
    QAction* hideAction = add(203, QStringLiteral("自动隐藏"));
    // The check marks just show the state. Choosing an entry toggles its mark in the menu, but
    // RunMenuCommand decides by the pane, so picking 201 on a dockable pane changes nothing.
    floatAction->setCheckable(true);
    dockAction->setCheckable(true);
    hideAction->setCheckable(true);
    if (autoHidden_) {
        hideAction->setChecked(true);
        floatAction->setEnabled(false);
        dockAction->setEnabled(false);
    } else {
        floatAction->setChecked(dockingForbidden());
        dockAction->setChecked(!dockingForbidden());
    }
    add(204, QStringLiteral("隐藏"));
    return menu;
}

void CViewPane::RunMenuCommand(int id) {
    switch (id) {
        case 200:
            // Repeats the menu's disabling of 200 and 201, so an id passed in directly has no
            // effect on an auto-hidden pane either.
            if (!autoHidden_) ForbidDocking();
            break;
        case 201:
            if (!autoHidden_) AllowDocking();
            break;
        case 202:
            frame_->TabWindow(this);
            break;
        case 203:
            SetAutoHide(!autoHidden_);
            break;
        case 204:
            close();
            break;
        default:
            break;
    }
}

void CViewPane::closeEvent(QCloseEvent* event) {
    // An auto-hidden pane folds and leaves its strip; it stays auto-hidden for the next show.
    if (autoHidden_) frame_->paneManager()->PaneClosed(this);
    QDockWidget::closeEvent(event);
}

bool CViewPane::event(QEvent* event) {
    // A double click on the caption of a floating pane that holds a view turns it into a tab
    // of the workspace; otherwise the pane docks back as usual.
    bool onCaption = event->type() == QEvent::NonClientAreaMouseButtonDblClick;
    if (event->type() == QEvent::MouseButtonDblClick) {
        const QPointF at = static_cast<QMouseEvent*>(event)->position();
        // The position is relative to the pane. If the content starts at y = 22, a double click at
        // y = 10 is on the caption and one at y = 40 is not.
        onCaption = widget() == nullptr || at.y() < widget()->geometry().top();
    }
    if (onCaption && isFloating() && view_ != nullptr && viewPane_) {
        frame_->TabWindow(this);
        // Returning true keeps QDockWidget from also docking the pane, which has just been
        // emptied.
        return true;
    }
    return QDockWidget::event(event);
}

}  // namespace Orvane3
