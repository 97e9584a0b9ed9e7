/*
 * Stacks the tool bar band above the list in one widget and paints a plain background until the
 * first configuration. SetList swaps the list in, marks the frame configured and calls Layout;
 * from then on resizes call Layout too. Layout asks the callback anew on each run whether the band
 * shows.
 */
#include "common/listctrl/ListFrame.h"

#include <QPainter>

#include "common/listctrl/ListPainter.h"

namespace Orvane3 {

CListFrame::CListFrame(QWidget* parent, std::function<bool()> showToolBar)
    : QWidget(parent), showToolBar_(std::move(showToolBar)) {
    container_ = new QWidget(this);
    container_->setObjectName(QStringLiteral("ToolBarBand"));
    container_->setGeometry(0, 0, 0, 0);
    toolBar_ = CreateOVToolBar(container_);
}

// Runs before QWidget's destructor deletes the child container, so the tool bar goes while the
// widget it was created in still exists.
CListFrame::~CListFrame() {
    if (toolBar_ != nullptr) toolBar_->Destroy();
}

void CListFrame::SetList(QWidget* list) {
    if (list_ != nullptr && list_ != list) {
        // A host may configure the list again from inside one of the list's own reports: the
        // old list goes once its handler has returned.
        list_->hide();
        list_->deleteLater();
    }
    list_ = list;
    if (list_ != nullptr) list_->show();
    if (toolBar_->GetHwnd() != nullptr) toolBar_->GetHwnd()->show();
    configured_ = true;
    Layout();
    update();
}

void CListFrame::Layout() {
    const QRect client = rect();
    int top = client.top();
    if (toolBar_->GetHwnd() != nullptr) {
        int band = 0;
        if (showToolBar_ && showToolBar_()) {
            QSize size;
            toolBar_->Layout(client, &size);
            band = size.height();
        }
        container_->setGeometry(client.left(), client.top(), client.width(), band);
        container_->setVisible(band > 0);
        top += band;
    }
    if (list_ != nullptr) {
        // bottom() is the last pixel inside, hence the + 1: a client 300 high with a 28 pixel band
        // leaves 299 + 1 - 28 = 272.
        list_->setGeometry(client.left(), top, client.width(), client.bottom() + 1 - top);
        list_->update();
    }
}

void CListFrame::paintEvent(QPaintEvent*) {
    if (configured_) return;
    QPainter painter(this);
    painter.fillRect(rect(), kUnconfiguredColor);
}

void CListFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (configured_ && list_ != nullptr) Layout();
}

}  // namespace Orvane3
