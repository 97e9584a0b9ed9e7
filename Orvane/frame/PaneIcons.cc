#include "Orvane/frame/PaneIcons.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionDockWidget>
#include <QTabBar>
#include <QTimer>

namespace Orvane3 {

namespace {

// The application's style, with the pane's icon in front of the title.
class PaneTitleStyle final : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* title = qstyleoption_cast<const QStyleOptionDockWidget*>(option);
        if (element != CE_DockWidgetTitle || title == nullptr || widget == nullptr ||
            widget->windowIcon().isNull()) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionDockWidget shifted(*title);
        const int side = 16;
        const QRect icon(title->rect.left() + 3, title->rect.top() + (title->rect.height() - side) / 2,
                         side, side);
        widget->windowIcon().paint(painter, icon);
        shifted.rect.setLeft(icon.right() + 5);
        QProxyStyle::drawControl(element, &shifted, painter, widget);
    }
};

// The frame's tab bars of stacked panes are made and refilled by its layout whenever panes
// move, so their icons are looked at a few times a second (a handful of tabs, nothing drawn
// unless an icon changed).  Each tab names its pane by the pane's address.
void RefreshTabIcons(QMainWindow* frame) {
    const QList<QDockWidget*> panes = frame->findChildren<QDockWidget*>();
    for (QTabBar* tabs : frame->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        for (int i = 0; i < tabs->count(); ++i) {
            const quintptr id = tabs->tabData(i).value<quintptr>();
            for (QDockWidget* pane : panes) {
                if (reinterpret_cast<quintptr>(pane) != id) continue;
                const QIcon icon = pane->windowIcon();
                if (tabs->tabIcon(i).cacheKey() != icon.cacheKey()) tabs->setTabIcon(i, icon);
            }
        }
    }
}

}  // namespace

void ShowIconInPaneTitle(QDockWidget* pane) {
    auto* style = new PaneTitleStyle;
    style->setParent(pane);
    pane->setStyle(style);
}

void ShowIconsOnPaneTabs(QMainWindow* frame) {
    auto* timer = new QTimer(frame);
    timer->setInterval(250);
    QObject::connect(timer, &QTimer::timeout, frame, [frame] { RefreshTabIcons(frame); });
    timer->start();
}

}  // namespace Orvane3
