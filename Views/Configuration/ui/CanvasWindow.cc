#include "Views/Configuration/ui/CanvasWindow.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include "Views/Configuration/ui/ProjectPainter.h"

namespace flowchart {

CanvasWindow::CanvasWindow(QWidget* parent) : ChartArea(canvas_, parent) {
    setObjectName(QStringLiteral("ProjectCanvas"));
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    tip_ = new Orvane3::COVHTMLToolTip(this);
    tip_->SetOpacity(196);
    tip_->SetMaxTipWidth(200);
    tip_->SetMargins(QMargins(5, 5, 5, 5));
    canvas_.onRefusal = [this](const std::wstring& text) {
        Orvane3::ShowPopupTip(this, QString::fromStdWString(text));
    };
    // The tick also lets a module panel show under a pointer that has come to rest.
    connect(&blink_, &QTimer::timeout, this, [this] {
        canvas_.ToggleBlink();
        if (sinceMove_.isValid()) canvas_.Rest(sinceMove_.elapsed());
        CheckTip();
        viewport()->update();
    });
    blink_.start(300);
}

void CanvasWindow::mouseMoveEvent(QMouseEvent* event) {
    ChartArea::mouseMoveEvent(event);
    sinceMove_.start();
}

void CanvasWindow::RunCommand(int id) {
    canvas_.Command(id);
    CheckTip();
    Refresh();
}

CDeviceShape* CanvasWindow::BoxAt(const QPoint& at) const {
    const Point p = canvas_.View().ToChart(At(at));
    const auto& shapes = canvas_.GetChart().Shapes();
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) {
        if ((*it)->Kind() == ShapeKind::Device && (*it)->HitTest(p))
            return static_cast<CDeviceShape*>(it->get());
    }
    return nullptr;
}

void CanvasWindow::HideTip() {
    tip_->HideTip();
    tipBox_ = 0;
}

void CanvasWindow::CheckTip() {
    if (tipBox_ == 0) return;
    // The tip names a box: it goes with the box, when the pointer leaves the box, and after
    // five seconds on screen.
    const CDeviceShape* under = BoxAt(pointer_);
    if (canvas_.Find(tipBox_) == nullptr || under == nullptr ||
        static_cast<uint32_t>(under->id) != tipBox_ || tipShown_.elapsed() >= 5000) {
        HideTip();
    }
}

bool CanvasWindow::viewportEvent(QEvent* e) {
    switch (e->type()) {
        case QEvent::MouseMove:
            pointer_ = static_cast<QMouseEvent*>(e)->position().toPoint();
            break;
        case QEvent::Leave:
            pointer_ = QPoint(-1, -1);
            sinceMove_.invalidate();
            canvas_.Leave();
            HideTip();
            viewport()->update();
            break;
        case QEvent::ToolTip: {
            // The pointer rests on the viewport.
            auto* help = static_cast<QHelpEvent*>(e);
            ShowTipAt(help->pos(), help->globalPos());
            return true;
        }
        default: break;
    }
    const bool handled = ChartArea::viewportEvent(e);
    if (e->type() == QEvent::MouseMove) CheckTip();
    return handled;
}

void CanvasWindow::paintEvent(QPaintEvent* e) {
    canvas_.SetClientSize(viewport()->width(), viewport()->height());
    canvas_.RevealIfPending();
    ChartArea::paintEvent(e);
}

void CanvasWindow::resizeEvent(QResizeEvent* e) {
    ChartArea::resizeEvent(e);
    if (canvas_.RevealIfPending()) Refresh();
}

void CanvasWindow::hideEvent(QHideEvent* e) {
    HideTip();
    ChartArea::hideEvent(e);
}

void CanvasWindow::keyPressEvent(QKeyEvent* e) {
    ChartArea::keyPressEvent(e);
    CheckTip();
}

void CanvasWindow::PaintContent(Orvane3::ICanvas& canvas) {
    PaintProject(canvas, canvas_);
}

Qt::CursorShape CanvasWindow::CursorShape() const {
    if (canvas_.Refused()) return Qt::ForbiddenCursor;
    return ChartArea::CursorShape();
}

void CanvasWindow::ShowTipAt(const QPoint& at, const QPoint& global) {
    pointer_ = at;
    if (CDeviceShape* hit = BoxAt(at)) {
        // The box's name is the module's text: shown as text, never as markup.
        tip_->ShowTip(global + QPoint(12, 16), QString::fromStdWString(hit->Name()).toHtmlEscaped());
        tipBox_ = static_cast<uint32_t>(hit->id);
        tipShown_.start();
    } else {
        HideTip();
    }
}

bool CanvasWindow::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        ShowTipAt(viewport()->mapFrom(this, help->pos()), help->globalPos());
        return true;
    }
    return ChartArea::event(e);
}

void CanvasWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        ContextMenu(event->position().toPoint());
        return;
    }
    ChartArea::mouseReleaseEvent(event);
}

void CanvasWindow::ContextMenu(const QPoint& at) {
    CDeviceShape* box = canvas_.MenuBoxAt(At(at));
    if (box == nullptr || box->MenuItems().empty()) return;
    QMenu menu(this);
    int index = 1;
    for (const DeviceMenuItem& item : box->MenuItems()) {
        QAction* action = menu.addAction(QString::fromStdWString(item.caption));
        action->setData(index++);
        action->setEnabled(item.enable != 0);
    }
    QAction* chosen = menu.exec(viewport()->mapToGlobal(at));
    if (chosen != nullptr) box->RunMenu(chosen->data().toInt());
    Refresh();
}

void CanvasWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(kDeviceTypeMime)) event->acceptProposedAction();
}

void CanvasWindow::dragMoveEvent(QDragMoveEvent* event) {
    // Taken also while the project runs, so that the drop can say why nothing is added.
    if (event->mimeData()->hasFormat(kDeviceTypeMime)) event->acceptProposedAction();
}

void CanvasWindow::dropEvent(QDropEvent* event) {
    bool ok = false;
    uint type = QString::fromLatin1(event->mimeData()->data(kDeviceTypeMime)).toUInt(&ok);
    if (!ok) return;
    QPoint at = event->position().toPoint();
    if (viewport()->rect().contains(at)) canvas_.AddDevice(type, At(at));
    event->acceptProposedAction();
    Refresh();
}

}  // namespace flowchart
