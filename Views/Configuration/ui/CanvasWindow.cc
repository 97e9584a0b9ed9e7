#include "Views/Configuration/ui/CanvasWindow.h"

#include <QHelpEvent>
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
        viewport()->update();
    });
    blink_.start(300);
}

void CanvasWindow::mouseMoveEvent(QMouseEvent* event) {
    ChartArea::mouseMoveEvent(event);
    sinceMove_.start();
}

bool CanvasWindow::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) {
        sinceMove_.invalidate();
        canvas_.Leave();
        viewport()->update();
    }
    return ChartArea::viewportEvent(event);
}

void CanvasWindow::RunCommand(int id) {
    canvas_.Command(id);
    Refresh();
}

void CanvasWindow::PaintContent(Orvane3::ICanvas& canvas) {
    PaintProject(canvas, canvas_);
}

Qt::CursorShape CanvasWindow::CursorShape() const {
    if (canvas_.Refused()) return Qt::ForbiddenCursor;
    return ChartArea::CursorShape();
}

bool CanvasWindow::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        QPoint at = viewport()->mapFrom(this, help->pos());
        Point p = canvas_.View().ToChart(At(at));
        CShape* hit = nullptr;
        const auto& shapes = canvas_.GetChart().Shapes();
        for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) {
            if ((*it)->Kind() == ShapeKind::Device && (*it)->HitTest(p)) {
                hit = it->get();
                break;
            }
        }
        if (hit != nullptr) {
            // The box's name is the module's text: shown as text, never as markup.
            tip_->ShowTip(help->globalPos() + QPoint(12, 16),
                          QString::fromStdWString(static_cast<CDeviceShape*>(hit)->Name())
                              .toHtmlEscaped());
        } else {
            tip_->HideTip();
        }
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
