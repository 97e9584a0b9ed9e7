/*
 * Draws cursor pictures with vector strokes at run time, so no image resources are loaded.
 * ConfigurationCursorOf asks CursorPicture for the picture and then picks the hot spot by the same
 * number, so a change to the drawn coordinates needs a matching change there. No state is kept:
 * each call paints a new pixmap. NotAllowedPicture stands apart, as a bare pixmap without a hot
 * spot.
 */
#include "Views/Configuration/ui/Cursors.h"

#include <QPainter>
#include <QPainterPath>

namespace flowchart {

namespace {

// The outline of an arrow pointer with its tip at (x, y), as long as `size`.
QPainterPath Arrow(double x, double y, double size) {
    // The points are fractions of size, and the tail's end lies deepest at 1.1 times size. With y
    // 1.5 and size 17 it reaches 20.2, so the picture still fits in 32 pixels.
    QPainterPath arrow;
    arrow.moveTo(x, y);
    arrow.lineTo(x, y + size);
    arrow.lineTo(x + size * 0.28, y + size * 0.76);
    arrow.lineTo(x + size * 0.45, y + size * 1.1);
    arrow.lineTo(x + size * 0.58, y + size * 1.04);
    arrow.lineTo(x + size * 0.42, y + size * 0.7);
    arrow.lineTo(x + size * 0.74, y + size * 0.7);
    arrow.closeSubpath();
    return arrow;
}

// A double-headed arrow across a pair of bars: horizontal for the splitter that moves left and
// right, vertical for the one that moves up and down.
void SplitterPicture(QPainter& p, bool horizontalMove) {
    // The shape below is laid out for the horizontal move only. The painter applies the rotation
    // first and the shift second, so (x, y) lands at (32 - y, x): the left tip (2, 16) becomes the
    // top tip (16, 2). Without the shift the turned shape would lie left of the picture.
    if (!horizontalMove) {
        p.translate(32, 0);
        p.rotate(90);
    }
    QPainterPath shape;
    shape.moveTo(2, 16);
    shape.lineTo(9, 9);
    shape.lineTo(9, 13);
    shape.lineTo(23, 13);
    shape.lineTo(23, 9);
    shape.lineTo(30, 16);
    shape.lineTo(23, 23);
    shape.lineTo(23, 19);
    shape.lineTo(9, 19);
    shape.lineTo(9, 23);
    shape.closeSubpath();
    // The wide white stroke goes down first and stays visible as a rim around the black arrow,
    // which keeps it readable on a dark ground.
    p.setPen(QPen(Qt::white, 2.5));
    p.drawPath(shape);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::black);
    p.drawPath(shape);
    p.setBrush(QColor(90, 90, 90));
    p.setPen(QPen(Qt::white, 1));
    p.drawRect(QRectF(13.5, 5.5, 2, 21));
    p.drawRect(QRectF(16.5, 5.5, 2, 21));
}

}  // namespace

QPixmap CursorPicture(int resource) {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    switch (resource) {
        case kCursorDropModule: {
            // An arrow carrying a module box marked with a plus.
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(Qt::white);
            p.drawPath(Arrow(1.5, 1.5, 17));
            p.setBrush(QColor(250, 250, 250));
            p.setPen(QPen(QColor(64, 64, 64), 1.2));
            p.drawRoundedRect(QRectF(15.5, 15.5, 14, 14), 3, 3);
            p.setPen(QPen(QColor(30, 140, 40), 2.2));
            p.drawLine(QPointF(22.5, 18.5), QPointF(22.5, 26.5));
            p.drawLine(QPointF(18.5, 22.5), QPointF(26.5, 22.5));
            break;
        }
        case kCursorVerticalSplitter:
            SplitterPicture(p, true);
            break;
        case kCursorHorizontalSplitter:
            SplitterPicture(p, false);
            break;
        case kCursorConnect: {
            // Cross hairs with a link arrow from one small box to another below right.
            p.setPen(QPen(Qt::white, 3));
            // The lines meet at (10, 10), which is the hot spot for this picture.
            p.drawLine(QPointF(10, 1), QPointF(10, 19));
            p.drawLine(QPointF(1, 10), QPointF(19, 10));
            p.setPen(QPen(Qt::black, 1));
            p.drawLine(QPointF(10, 1), QPointF(10, 19));
            p.drawLine(QPointF(1, 10), QPointF(19, 10));
            p.setBrush(Qt::white);
            p.setPen(QPen(QColor(64, 64, 64), 1));
            p.drawRect(QRectF(15.5, 15.5, 6, 6));
            p.drawRect(QRectF(25.5, 25.5, 6, 6));
            p.setPen(QPen(QColor(50, 160, 50), 1.5));
            p.drawLine(QPointF(21.5, 21.5), QPointF(25.5, 25.5));
            break;
        }
        default:
            // The null pixmap is the signal on which ConfigurationCursorOf falls back to the plain
            // arrow.
            return QPixmap();
    }
    return picture;
}

QPixmap NotAllowedPicture() {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // White at width 5 under red at width 3 leaves a one pixel rim on both sides of the ring. The
    // bar's ends lie 9.9 from the centre, inside the ring's red stroke from 9.5 to 12.5, so the
    // two join.
    p.setPen(QPen(Qt::white, 5));
    p.drawEllipse(QRectF(5, 5, 22, 22));
    p.setPen(QPen(QColor(200, 30, 30), 3));
    p.drawEllipse(QRectF(5, 5, 22, 22));
    p.drawLine(QPointF(9, 9), QPointF(23, 23));
    return picture;
}

QCursor ConfigurationCursorOf(int resource) {
    const QPixmap picture = CursorPicture(resource);
    if (picture.isNull()) return QCursor(Qt::ArrowCursor);
    switch (resource) {
        case kCursorDropModule:
            // The whole pixel nearest the arrow's tip, which is drawn at (1.5, 1.5).
            return QCursor(picture, 1, 1);
        case kCursorConnect:
            return QCursor(picture, 10, 10);
        default:
            // Both splitter pictures are centred on (16, 16), so one hot spot serves them.
            return QCursor(picture, 16, 16);
    }
}

}  // namespace flowchart
