/*
 * Connects a Qt scroll area to the flowchart editor. Mouse, wheel and key events become calls on
 * the editor, after which Refresh copies its state back into the scroll bars and the cursor and
 * queues a repaint. The scroll position is the editor's; the bars mirror it and write to it only
 * when they are moved outside SyncScrollBars. Painting first gives the editor the viewport size,
 * then draws through a canvas wrapped around the painter.
 */
#include "common/flowchart/ChartArea.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "common/canvas/QtCanvas.h"

namespace flowchart {

ChartArea::ChartArea(EditorBase& editor, QWidget* parent)
    : QAbstractScrollArea(parent), editor_(editor) {
    // With tracking on, moves arrive without a pressed button too, so the editor can update its
    // cursor while the mouse hovers.
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setSingleStep(100);
    horizontalScrollBar()->setSingleStep(100);
    clock_.start();
}

Qt::CursorShape ChartArea::ShapeOf(Cursor c) {
    switch (c) {
        case Cursor::SizeNwSe: return Qt::SizeFDiagCursor;
        case Cursor::SizeNs: return Qt::SizeVerCursor;
        case Cursor::SizeNeSw: return Qt::SizeBDiagCursor;
        case Cursor::SizeWe: return Qt::SizeHorCursor;
        case Cursor::Cross: return Qt::CrossCursor;
        default: return Qt::ArrowCursor;
    }
}

Qt::CursorShape ChartArea::CursorShape() const {
    // The mode's own cursor shows only while nothing is dragged and the editor asks for the plain
    // arrow; a resize cursor therefore wins over the connect or pan one.
    if (editor_.GetDragState() == DRAG_IDLE && editor_.CurrentCursor() == Cursor::Arrow) {
        if (editor_.Mode() == CMD_CONNECT_MODE) return Qt::CrossCursor;
        if (editor_.Mode() == CMD_PAN_MODE) return Qt::OpenHandCursor;
    }
    return ShapeOf(editor_.CurrentCursor());
}

void ChartArea::SyncScrollBars() {
    // Changing a range or value can call scrollContentsBy at once. Without the flag, a bar at 500
    // cut to a new maximum of 200 would write 200 into the editor before its real position is read
    // below. Ranges go before values because setValue clamps to the range.
    syncing_ = true;
    horizontalScrollBar()->setRange(0, editor_.MaxScrollX());
    horizontalScrollBar()->setPageStep(editor_.ClientWidth());
    verticalScrollBar()->setRange(0, editor_.MaxScrollY());
    verticalScrollBar()->setPageStep(editor_.ClientHeight());
    horizontalScrollBar()->setValue(editor_.View().scrollX);
    verticalScrollBar()->setValue(editor_.View().scrollY);
    syncing_ = false;
}

void ChartArea::Refresh() {
    SyncScrollBars();
    viewport()->setCursor(PointerCursor());
    viewport()->update();
}

void ChartArea::paintEvent(QPaintEvent*) {
    editor_.SetClientSize(viewport()->width(), viewport()->height());
    // Centring waits until the viewport has a real area; the bars are synced after it so that they
    // show the resulting position.
    if (editor_.ClientWidth() > 0 && editor_.ClientHeight() > 0) editor_.CenterOnce();
    SyncScrollBars();
    QPainter painter(viewport());
    Orvane3::QtCanvas canvas(painter);
    PaintContent(canvas);
}

void ChartArea::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    editor_.SetClientSize(viewport()->width(), viewport()->height());
    SyncScrollBars();
}

void ChartArea::scrollContentsBy(int, int) {
    if (syncing_) return;
    // The absolute bar values are used, not the deltas passed in.
    editor_.SetScroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    viewport()->update();
}

void ChartArea::wheelEvent(QWheelEvent* event) {
    int delta = event->angleDelta().y();
    if (delta == 0) return;
    // Only the sign of the turn counts, so a delta of 120 and one of 15 each make one step.
    editor_.Wheel(delta > 0, event->modifiers() & Qt::ControlModifier,
                  At(event->position().toPoint()));
    Refresh();
    event->accept();
}

void ChartArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setFocus();
    editor_.Press(At(event->position().toPoint()), event->modifiers() & Qt::ControlModifier);
    Refresh();
}

void ChartArea::mouseMoveEvent(QMouseEvent* event) {
    editor_.Move(At(event->position().toPoint()), clock_.elapsed());
    Refresh();
}

void ChartArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    editor_.Release(At(event->position().toPoint()));
    Refresh();
}

void ChartArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The second press of a double click arrives as this event alone.
    const Point at = At(event->position().toPoint());
    // Press and release are replayed so the editor sees a whole second click before DoubleClick,
    // and without Ctrl even if it is held. Qt still sends the real release afterwards, so Release
    // then comes once more without a Press.
    editor_.Press(at, false);
    editor_.Release(at);
    editor_.DoubleClick(at);
    Refresh();
}

void ChartArea::keyPressEvent(QKeyEvent* event) {
    // Qt may merge auto-repeated keys into one event; the count passes them on together.
    const int repeat = std::max(1, event->count());
    switch (event->key()) {
        case Qt::Key_Left: editor_.KeyPress(Key::Left, repeat); break;
        case Qt::Key_Right: editor_.KeyPress(Key::Right, repeat); break;
        case Qt::Key_Up: editor_.KeyPress(Key::Up, repeat); break;
        case Qt::Key_Down: editor_.KeyPress(Key::Down, repeat); break;
        case Qt::Key_Delete: editor_.KeyPress(Key::Delete, repeat); break;
        default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    Refresh();
}

}  // namespace flowchart
