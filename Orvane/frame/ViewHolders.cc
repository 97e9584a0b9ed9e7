#include "Orvane/frame/ViewHolders.h"

#include <QCloseEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>

#include "Orvane/frame/MainFrame.h"
#include "Orvane/frame/PaneIcons.h"

namespace Orvane3 {

int PaneIdOf(QWidget* viewWindow) {
    return viewWindow != nullptr ? viewWindow->property(kPaneIdProperty).toInt() : 0;
}

void SetPaneIdOf(QWidget* viewWindow, int paneId) {
    if (viewWindow != nullptr) viewWindow->setProperty(kPaneIdProperty, paneId);
}

QIcon IconFromBitmap(HBITMAP bitmap) {
    if (bitmap == nullptr || bitmap->isNull()) return QIcon();
    return QIcon(QPixmap::fromImage(*bitmap));
}

CChildFrame::CChildFrame(QWidget* parent) : QMdiSubWindow(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
}

void CChildFrame::SetIcon(HBITMAP icon) {
    icon_ = icon;
    if (icon_ == nullptr && view_ != nullptr) {
        // The tab's icon comes from the view's own description when none was given.
        ViewInfo info;
        if (view_->GetInfo(&info)) icon_ = info.icon;
    }
    setWindowIcon(IconFromBitmap(icon_));
}

QWidget* CChildFrame::TakeViewWindow() {
    QWidget* window = widget();
    if (window != nullptr) {
        window->hide();
        window->setParent(nullptr);
    }
    view_ = nullptr;
    return window;
}

void CChildFrame::closeEvent(QCloseEvent* event) {
    if (view_ == nullptr) {
        event->ignore();
        return;
    }
    // The view stays open: only its holder goes (the workspace drops it at once).
    TakeViewWindow();
    QMdiSubWindow::closeEvent(event);
}

CViewPane::CViewPane(CMainFrame* frame, int paneId, bool viewPane)
    : QDockWidget(frame), frame_(frame), paneId_(paneId), viewPane_(viewPane) {
    setObjectName(QStringLiteral("Pane%1").arg(paneId));
    setContextMenuPolicy(Qt::CustomContextMenu);
    ShowIconInPaneTitle(this);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = BuildMenu(this);
        if (QAction* chosen = menu->exec(mapToGlobal(at))) RunMenuCommand(chosen->data().toInt());
        delete menu;
    });
}

void CViewPane::SetIcon(HBITMAP icon) {
    setWindowIcon(IconFromBitmap(icon));
    update();  // the title shows the icon
}

QWidget* CViewPane::TakeViewWindow() {
    QWidget* window = widget();
    if (window != nullptr) {
        window->hide();
        window->setParent(nullptr);  // the pane's layout lets it go
        setWidget(nullptr);
    }
    view_ = nullptr;
    return window;
}

void CViewPane::ForbidDocking() {
    if (dockingForbidden()) return;
    if (!isFloating()) setFloating(true);
    setAllowedAreas(Qt::NoDockWidgetArea);
}

void CViewPane::AllowDocking() {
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
    floatAction->setCheckable(true);
    dockAction->setCheckable(true);
    floatAction->setChecked(dockingForbidden());
    dockAction->setChecked(!dockingForbidden());
    add(204, QStringLiteral("隐藏"));
    return menu;
}

void CViewPane::RunMenuCommand(int id) {
    switch (id) {
        case 200:
            ForbidDocking();
            break;
        case 201:
            AllowDocking();
            break;
        case 202:
            frame_->TabWindow(this);
            break;
        case 204:
            close();
            break;
        default:
            break;
    }
}

bool CViewPane::event(QEvent* event) {
    // A double click on the caption of a floating pane that holds a view turns it into a tab
    // of the workspace; otherwise the pane docks back as usual.
    bool onCaption = event->type() == QEvent::NonClientAreaMouseButtonDblClick;
    if (event->type() == QEvent::MouseButtonDblClick) {
        const QPointF at = static_cast<QMouseEvent*>(event)->position();
        onCaption = widget() == nullptr || at.y() < widget()->geometry().top();
    }
    if (onCaption && isFloating() && view_ != nullptr && viewPane_) {
        frame_->TabWindow(this);
        return true;
    }
    return QDockWidget::event(event);
}

}  // namespace Orvane3
