#include "Views/Wendrick/Tips.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimerEvent>
#include <QWidget>
#include <map>

#include "common/chartui/HtmlTips.h"

namespace Orvane3 {

namespace {

// Every cursor is drawn on 32 by 32 pixels: black strokes with a white rim, so that it shows
// on the dark waveform and on the light strips alike.
QPixmap Draw(const std::function<void(QPainter&, const QPen&)>& glyph) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen rim(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QPen ink(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    glyph(p, rim);
    glyph(p, ink);
    return pixmap;
}

// A horizontal double arrow through (16, y), with a bar at x = 16 of the given half height.
void DoubleArrow(QPainter& p, const QPen& pen, int y, int bar, bool left, bool right) {
    p.setPen(pen);
    p.drawLine(QPointF(5, y), QPointF(27, y));
    if (left) {
        const QPointF head[] = {{10, y - 5.0}, {5, double(y)}, {10, y + 5.0}};
        p.drawPolyline(head, 3);
    }
    if (right) {
        const QPointF head[] = {{22, y - 5.0}, {27, double(y)}, {22, y + 5.0}};
        p.drawPolyline(head, 3);
    }
    if (bar > 0) p.drawLine(QPointF(16, y - bar), QPointF(16, y + bar));
}

QCursor Make(int id) {
    switch (id) {
        case 4002:  // over a mark: the mark's line between two arrows
            return QCursor(Draw([](QPainter& p, const QPen& pen) { DoubleArrow(p, pen, 16, 10, true, true); }), 16, 16);
        case 4003:  // resizing a row: a vertical double arrow over a bar
            return QCursor(Draw([](QPainter& p, const QPen& pen) {
                               p.setPen(pen);
                               p.drawLine(QPointF(16, 5), QPointF(16, 27));
                               const QPointF up[] = {{11, 10}, {16, 5}, {21, 10}};
                               const QPointF down[] = {{11, 22}, {16, 27}, {21, 22}};
                               p.drawPolyline(up, 3);
                               p.drawPolyline(down, 3);
                               p.drawLine(QPointF(8, 16), QPointF(24, 16));
                           }),
                           16, 16);
        case 4004:  // a mark dragged to the left
            return QCursor(Draw([](QPainter& p, const QPen& pen) { DoubleArrow(p, pen, 16, 8, true, false); }), 16, 16);
        case 4005:  // a mark dragged to the right
            return QCursor(Draw([](QPainter& p, const QPen& pen) { DoubleArrow(p, pen, 16, 8, false, true); }), 16, 16);
        case 4006:  // the splitter: two bars between two arrows
            return QCursor(Draw([](QPainter& p, const QPen& pen) {
                               DoubleArrow(p, pen, 16, 0, true, true);
                               p.drawLine(QPointF(14, 8), QPointF(14, 24));
                               p.drawLine(QPointF(18, 8), QPointF(18, 24));
                           }),
                           16, 16);
        case 4007:  // zoom with Ctrl: a lens with a plus
            return QCursor(Draw([](QPainter& p, const QPen& pen) {
                               p.setPen(pen);
                               p.setBrush(Qt::NoBrush);
                               p.drawEllipse(QRectF(3, 3, 16, 16));
                               p.drawLine(QPointF(17, 17), QPointF(28, 28));
                               p.drawLine(QPointF(7, 11), QPointF(15, 11));
                               p.drawLine(QPointF(11, 7), QPointF(11, 15));
                           }),
                           11, 11);
        case 4017:  // a row dragged: an arrow with a small row under it
            return QCursor(Draw([](QPainter& p, const QPen& pen) {
                               p.setPen(pen);
                               const QPointF arrow[] = {{4, 4}, {4, 20}, {9, 15}, {15, 15}, {4, 4}};
                               p.drawPolyline(arrow, 5);
                               p.drawRect(QRectF(12, 20, 16, 8));
                           }),
                           4, 4);
        case 4018:  // browse: an open hand
            return QCursor(Draw([](QPainter& p, const QPen& pen) {
                               p.setPen(pen);
                               for (int i = 0; i < 4; ++i)
                                   p.drawLine(QPointF(10 + i * 4, 5 + (i == 0 || i == 3 ? 3 : 0)),
                                              QPointF(10 + i * 4, 16));
                               p.drawLine(QPointF(5, 15), QPointF(9, 20));
                               QPainterPath palm;
                               palm.moveTo(9, 16);
                               palm.lineTo(9, 22);
                               palm.quadTo(10, 28, 16, 28);
                               palm.quadTo(23, 28, 23, 21);
                               palm.lineTo(23, 13);
                               p.drawPath(palm);
                           }),
                           16, 16);
        default:
            return QCursor(Qt::ArrowCursor);
    }
}

}  // namespace

QCursor FrameCursor(int id) {
    static std::map<int, QCursor> made;
    auto it = made.find(id);
    if (it == made.end()) it = made.emplace(id, Make(id)).first;
    return it->second;
}

// ---- tooltips ---------------------------------------------------------------------------------

FrameTips::FrameTips(QWidget* widget, TextAt text, int maxWidth, int minimum)
    : QObject(widget), widget_(widget), text_(std::move(text)), minimum_(minimum) {
    tip_ = std::make_unique<COVHTMLToolTip>(widget);
    tip_->setObjectName(QStringLiteral("WaveTip"));
    tip_->SetOpacity(kOpacity);
    tip_->SetMargins(QMargins(5, 5, 5, 5));
    tip_->SetMaxTipWidth(maxWidth);
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
}

FrameTips::~FrameTips() = default;

QWidget* FrameTips::Shown() const {
    return shown_ && tip_->isVisible() ? tip_.get() : nullptr;
}

void FrameTips::Hide() {
    wait_.stop();
    pop_.stop();
    shown_ = false;
    tip_->HideTip();
}

bool FrameTips::eventFilter(QObject* watched, QEvent* event) {
    if (watched != widget_) return false;
    switch (event->type()) {
        case QEvent::MouseMove: {
            const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
            if (shown_ && p == point_) break;
            point_ = p;
            // The tip belongs to the point it was shown for: moving on asks again, at once
            // while a tip is up.
            const bool wasShown = shown_;
            if (shown_) Hide();
            wait_.start(wasShown ? kReshowDelay : kInitialDelay, this);
            break;
        }
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::Hide:
        case QEvent::FocusOut:
            if (event->type() == QEvent::FocusOut && !shown_) break;
            Hide();
            break;
        case QEvent::ToolTip:
            return true;  // the toolkit's own tip stays away
        default:
            break;
    }
    return false;
}

void FrameTips::timerEvent(QTimerEvent* event) {
    if (event->timerId() == wait_.timerId()) {
        wait_.stop();
        if (!widget_ || !widget_->isVisible() || !widget_->rect().contains(point_)) return;
        const QString text = text_(point_);
        if (text.size() < minimum_) return;
        // Beside the pointer, below its hot spot.
        tip_->ShowTip(widget_->mapToGlobal(point_ + QPoint(2, 20)), text);
        shown_ = tip_->isVisible();
        if (shown_) pop_.start(kAutoPop, this);
    } else if (event->timerId() == pop_.timerId()) {
        Hide();
    }
}

}  // namespace Orvane3
