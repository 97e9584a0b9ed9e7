#include "Views/Configuration/ui/CanvasWindow.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include "Views/Configuration/ui/Cursors.h"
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
    connect(&blink_, &QTimer::timeout, this, [this] {
        canvas_.ToggleBlink();
        CheckTip();
        viewport()->update();
    });
    blink_.start(300);
    // The delays are the user's: kept to the millisecond, not coarsened by the timer.
    tipDelay_.setTimerType(Qt::PreciseTimer);
    tipShown_.setTimerType(Qt::PreciseTimer);
    panelDue_.setTimerType(Qt::PreciseTimer);
    tipDelay_.setSingleShot(true);
    connect(&tipDelay_, &QTimer::timeout, this, &CanvasWindow::ShowPendingTip);
    tipShown_.setSingleShot(true);
    connect(&tipShown_, &QTimer::timeout, this, [this] {
        spentBox_ = tipBox_;
        HideTip();
    });
    // The panel needs no further move: its own timer runs out under the resting pointer.
    panelDue_.setSingleShot(true);
    connect(&panelDue_, &QTimer::timeout, this, [this] {
        if (!sinceMove_.isValid()) return;
        canvas_.Rest(sinceMove_.elapsed());
        SchedulePanel();
        viewport()->update();
    });
}

void CanvasWindow::mouseMoveEvent(QMouseEvent* event) {
    ChartArea::mouseMoveEvent(event);
    sinceMove_.start();
    SchedulePanel();
}

void CanvasWindow::mousePressEvent(QMouseEvent* event) {
    // A click ends the tip of its box until the pointer has left the box.
    if (tipBox_ != 0) spentBox_ = tipBox_;
    if (const CDeviceShape* box = BoxAt(event->position().toPoint()))
        spentBox_ = static_cast<uint32_t>(box->id);
    HideTip();
    tipDelay_.stop();
    ChartArea::mousePressEvent(event);
    SchedulePanel();
}

void CanvasWindow::SchedulePanel() {
    const int64_t due = canvas_.PanelDueAfterMove();
    if (due < 0 || !sinceMove_.isValid()) {
        panelDue_.stop();
        return;
    }
    panelDue_.start(static_cast<int>(std::max<int64_t>(0, due - sinceMove_.elapsed())));
}

void CanvasWindow::RunCommand(int id) {
    canvas_.Command(id);
    CheckTip();
    Refresh();
}

CDeviceShape* CanvasWindow::BoxAt(const QPoint& at) const {
    if (at.x() < 0 || at.y() < 0) return nullptr;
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
    tipShown_.stop();
}

void CanvasWindow::CheckTip() {
    if (tipBox_ == 0) return;
    // The tip names a box: it goes with the box and when the pointer leaves the box.
    const CDeviceShape* under = BoxAt(pointer_);
    if (canvas_.Find(tipBox_) == nullptr || under == nullptr ||
        static_cast<uint32_t>(under->id) != tipBox_) {
        HideTip();
    }
}

void CanvasWindow::PointerMoved(const QPoint& at) {
    pointer_ = at;
    const CDeviceShape* under = BoxAt(at);
    const uint32_t box = under != nullptr ? static_cast<uint32_t>(under->id) : 0;
    const bool wasShowing = tipBox_ != 0;
    if (wasShowing && box != tipBox_) HideTip();
    if (box != spentBox_) spentBox_ = 0;
    if (box == 0 || box == tipBox_ || box == spentBox_) {
        if (box == 0) {
            tipDelay_.stop();
            pendingBox_ = 0;
        }
        return;
    }
    // The pointer has to rest on the box; from one box's tip to the next it hardly waits.
    pendingBox_ = box;
    tipDelay_.start(wasShowing ? kTipReshowMs : kTipDelayMs);
}

void CanvasWindow::ShowPendingTip() {
    const CDeviceShape* under = BoxAt(pointer_);
    if (under == nullptr || static_cast<uint32_t>(under->id) != pendingBox_) return;
    // The box's name is the module's text: shown as text, never as markup.
    const QPoint global = viewport()->mapToGlobal(pointer_);
    tip_->ShowTip(global + QPoint(12, 16), QString::fromStdWString(under->Name()).toHtmlEscaped());
    tipBox_ = pendingBox_;
    pendingBox_ = 0;
    tipShown_.start(kTipShownMs);
}

bool CanvasWindow::viewportEvent(QEvent* e) {
    switch (e->type()) {
        case QEvent::MouseMove:
            PointerMoved(static_cast<QMouseEvent*>(e)->position().toPoint());
            break;
        case QEvent::Leave:
            pointer_ = QPoint(-1, -1);
            sinceMove_.invalidate();
            panelDue_.stop();
            canvas_.Leave();
            HideTip();
            tipDelay_.stop();
            pendingBox_ = 0;
            spentBox_ = 0;
            viewport()->update();
            break;
        case QEvent::ToolTip:
            // The canvas keeps its own tooltip timing.
            return true;
        default: break;
    }
    return ChartArea::viewportEvent(e);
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

QCursor CanvasWindow::PointerCursor() const {
    if (canvas_.Refused()) return QCursor(Qt::ForbiddenCursor);
    // The modes' own cursors: panning shows the hand, linking the canvas's link cursor while
    // no link end is dragged and no handle is under the pointer, selecting the arrow.
    if (canvas_.Mode() == CMD_PAN_MODE) return QCursor(Qt::PointingHandCursor);
    const Cursor now = canvas_.CurrentCursor();
    if (canvas_.Mode() == CMD_CONNECT_MODE && canvas_.GetDragState() == DRAG_IDLE &&
        (now == Cursor::Cross || now == Cursor::Arrow)) {
        return ConfigurationCursorOf(kCursorConnect);
    }
    return QCursor(CursorShape());
}

bool CanvasWindow::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) return true;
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
    if (!event->mimeData()->hasFormat(kDeviceTypeMime)) return;
    // Taken also while the project runs, so that the drop can say why nothing is added; the
    // drag then shows that it may not be dropped.
    event->setDropAction(canvas_.Running() ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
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
