#include "Views/Braxel/ui/FlowchartCtrl.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "Views/Braxel/ui/ChartPainter.h"
#include "common/canvas/QtCanvas.h"
#include "common/propgrid/FileDialog.h"
#include "platform/prompt.h"

namespace flowchart {

namespace {

Point At(const QPoint& p) {
    return {p.x(), p.y()};
}

Qt::CursorShape ShapeOf(Cursor c) {
    switch (c) {
        case Cursor::SizeNwSe: return Qt::SizeFDiagCursor;
        case Cursor::SizeNs: return Qt::SizeVerCursor;
        case Cursor::SizeNeSw: return Qt::SizeBDiagCursor;
        case Cursor::SizeWe: return Qt::SizeHorCursor;
        case Cursor::Cross: return Qt::CrossCursor;
        default: return Qt::ArrowCursor;
    }
}

constexpr const wchar_t* kTrigFilter = L"流程图触发文件(*.trig)|*.trig||";

}  // namespace

FlowchartCtrl::FlowchartCtrl(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("FlowchartCtrl"));
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setSingleStep(100);
    horizontalScrollBar()->setSingleStep(100);
}

void FlowchartCtrl::SyncScrollBars() {
    syncing_ = true;
    horizontalScrollBar()->setRange(0, control_.MaxScrollX());
    horizontalScrollBar()->setPageStep(control_.ClientWidth());
    verticalScrollBar()->setRange(0, control_.MaxScrollY());
    verticalScrollBar()->setPageStep(control_.ClientHeight());
    horizontalScrollBar()->setValue(control_.View().scrollX);
    verticalScrollBar()->setValue(control_.View().scrollY);
    syncing_ = false;
}

void FlowchartCtrl::Refresh() {
    SyncScrollBars();
    UpdateCursor();
    viewport()->update();
}

void FlowchartCtrl::UpdateCursor() {
    Qt::CursorShape shape = ShapeOf(control_.CurrentCursor());
    if (control_.GetDragState() == DRAG_IDLE && control_.CurrentCursor() == Cursor::Arrow) {
        if (control_.Mode() == CMD_CONNECT_MODE) shape = Qt::CrossCursor;
        if (control_.Mode() == CMD_PAN_MODE) shape = Qt::OpenHandCursor;
    }
    viewport()->setCursor(shape);
}

void FlowchartCtrl::Report(const std::wstring& error) {
    if (onError) {
        onError(error);
    } else {
        platform::MessageBox(this, error, L"错误", MB_OK | MB_ICONERROR);
    }
}

void FlowchartCtrl::RunCommand(int id) {
    if (id == CMD_IMPORT || id == CMD_EXPORT) {
        Orvane3::FileDialogRequest request;
        request.kind = id == CMD_IMPORT ? Orvane3::FileDialogRequest::Open
                                        : Orvane3::FileDialogRequest::Save;
        request.parent = this;
        request.defaultExt = L"trig";
        request.filter = kTrigFilter;
        request.flags = Orvane3::OFN_HIDEREADONLY | Orvane3::OFN_OVERWRITEPROMPT |
                        Orvane3::OFN_FILEMUSTEXIST;
        std::optional<std::wstring> path = Orvane3::ShowFileDialog(request);
        if (!path || path->empty()) return;
        std::wstring error;
        bool ok = id == CMD_IMPORT ? control_.ImportFile(*path, &error)
                                   : control_.ExportFile(*path, &error);
        if (!ok) Report(error);
    } else {
        control_.Command(id);
    }
    Refresh();
}

void FlowchartCtrl::paintEvent(QPaintEvent*) {
    control_.SetClientSize(viewport()->width(), viewport()->height());
    if (control_.ClientWidth() > 0 && control_.ClientHeight() > 0) control_.CenterOnce();
    SyncScrollBars();
    QPainter painter(viewport());
    Orvane3::QtCanvas canvas(painter);
    PaintChart(canvas, control_);
}

void FlowchartCtrl::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    control_.SetClientSize(viewport()->width(), viewport()->height());
    SyncScrollBars();
}

void FlowchartCtrl::scrollContentsBy(int, int) {
    if (syncing_) return;
    control_.SetScroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    viewport()->update();
}

void FlowchartCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setFocus();
    control_.Press(At(event->position().toPoint()), event->modifiers() & Qt::ControlModifier);
    Refresh();
}

void FlowchartCtrl::mouseMoveEvent(QMouseEvent* event) {
    control_.Move(At(event->position().toPoint()));
    Refresh();
}

void FlowchartCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    control_.Release(At(event->position().toPoint()));
    Refresh();
}

void FlowchartCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    control_.Press(At(event->position().toPoint()), false);
    control_.Release(At(event->position().toPoint()));
    control_.DoubleClick(At(event->position().toPoint()));
    Refresh();
}

void FlowchartCtrl::wheelEvent(QWheelEvent* event) {
    int delta = event->angleDelta().y();
    if (delta == 0) return;
    control_.Wheel(delta > 0, event->modifiers() & Qt::ControlModifier,
                   At(event->position().toPoint()));
    Refresh();
    event->accept();
}

void FlowchartCtrl::keyPressEvent(QKeyEvent* event) {
    int repeat = std::max(1, event->count());
    switch (event->key()) {
        case Qt::Key_Left: control_.KeyPress(Key::Left, repeat); break;
        case Qt::Key_Right: control_.KeyPress(Key::Right, repeat); break;
        case Qt::Key_Up: control_.KeyPress(Key::Up, repeat); break;
        case Qt::Key_Down: control_.KeyPress(Key::Down, repeat); break;
        case Qt::Key_Delete: control_.KeyPress(Key::Delete, repeat); break;
        default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    Refresh();
}

void FlowchartCtrl::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(kFunctionMime)) event->acceptProposedAction();
}

void FlowchartCtrl::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasFormat(kFunctionMime)) event->acceptProposedAction();
}

void FlowchartCtrl::dropEvent(QDropEvent* event) {
    bool ok = false;
    uint id = QString::fromLatin1(event->mimeData()->data(kFunctionMime)).toUInt(&ok);
    if (!ok) return;
    // Positions of the scroll area's events are those of its viewport.
    QPoint at = event->position().toPoint();
    if (viewport()->rect().contains(at)) control_.AddShapeAt(id, At(at));
    event->acceptProposedAction();
    Refresh();
}

}  // namespace flowchart
