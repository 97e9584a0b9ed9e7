// The pictures of the waveform's commands, drawn here: one strip of square images in the order
// of the ribbon's Icon numbers.  The frame's tool bar shows them at 16 pixels, the view's ribbon
// tab at 32 (both libraries build this file).
#include "Views/Wendrick/CommandPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <functional>

namespace Orvane3::wendrick {
namespace {

// Every glyph is drawn on a 32 by 32 grid; the strip scales it to its side.
using Glyph = std::function<void(QPainter&)>;

const QColor kInk(30, 60, 110);
const QColor kWave(20, 140, 60);
const QColor kTrigger(200, 40, 40);

void Trace(QPainter& p, const QColor& colour) {
    p.setPen(QPen(colour, 2));
    const QPointF points[] = {{4, 24}, {9, 24}, {9, 12}, {16, 12}, {16, 24},
                              {22, 24}, {22, 12}, {28, 12}};
    p.drawPolyline(points, 8);
}

void Lens(QPainter& p, const QString& sign) {
    p.setPen(QPen(kInk, 2.5));
    p.setBrush(QColor(220, 235, 255));
    p.drawEllipse(QRectF(5, 5, 16, 16));
    p.drawLine(QPointF(19, 19), QPointF(27, 27));
    if (sign == QLatin1String("+") || sign == QLatin1String("-")) {
        p.drawLine(QPointF(9, 13), QPointF(17, 13));
        if (sign == QLatin1String("+")) p.drawLine(QPointF(13, 9), QPointF(13, 17));
    }
}

void Arrow(QPainter& p, bool left, double x) {
    const double d = left ? -1 : 1;
    const QPointF tip(x + 5 * d, 16);
    const QPointF points[] = {{x - 4 * d, 8}, tip, {x - 4 * d, 24}};
    p.drawPolyline(points, 3);
}

void Bar(QPainter& p, double x) {
    p.drawLine(QPointF(x, 7), QPointF(x, 25));
}

std::vector<Glyph> Glyphs() {
    return {
        // 0 标准: the pointer over a trace.
        [](QPainter& p) {
            Trace(p, kWave);
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(Qt::white);
            const QPointF arrow[] = {{8, 3}, {8, 23}, {13, 18}, {17, 27}, {20, 26},
                                     {16, 17}, {23, 17}};
            p.drawPolygon(arrow, 7);
        },
        // 1 移动: a hand (palm and fingers).
        [](QPainter& p) {
            p.setPen(QPen(kInk, 1.5));
            p.setBrush(QColor(250, 225, 190));
            for (int i = 0; i < 4; ++i) {
                const double lift = i == 0 || i == 3 ? 3 : 0;
                p.drawRoundedRect(QRectF(9 + i * 4, 5 + lift, 4, 14), 2, 2);
            }
            p.drawRoundedRect(QRectF(9, 14, 16, 13), 4, 4);
            p.drawRoundedRect(QRectF(4, 15, 7, 4), 2, 2);
        },
        // 2 放大镜: a lens over a trace.
        [](QPainter& p) {
            Trace(p, kWave);
            Lens(p, QString());
        },
        // 3 缩小, 4 放大
        [](QPainter& p) { Lens(p, QStringLiteral("-")); },
        [](QPainter& p) { Lens(p, QStringLiteral("+")); },
        // 5 全屏: the trace between two outward arrows.
        [](QPainter& p) {
            Trace(p, kWave);
            p.setPen(QPen(kInk, 2));
            p.drawLine(QPointF(3, 5), QPointF(29, 5));
            const QPointF l[] = {{7, 2}, {3, 5}, {7, 8}};
            const QPointF r[] = {{25, 2}, {29, 5}, {25, 8}};
            p.drawPolyline(l, 3);
            p.drawPolyline(r, 3);
        },
        // 6 开始 |<, 7 上一页 <, 8 下一页 >, 9 结束 >|
        [](QPainter& p) {
            p.setPen(QPen(kInk, 3));
            Bar(p, 9);
            Arrow(p, true, 19);
        },
        [](QPainter& p) {
            p.setPen(QPen(kInk, 3));
            Arrow(p, true, 14);
            Arrow(p, true, 22);
        },
        [](QPainter& p) {
            p.setPen(QPen(kInk, 3));
            Arrow(p, false, 10);
            Arrow(p, false, 18);
        },
        [](QPainter& p) {
            p.setPen(QPen(kInk, 3));
            Arrow(p, false, 13);
            Bar(p, 23);
        },
        // 10 触发: a trace with the trigger line and its flag.
        [](QPainter& p) {
            Trace(p, kWave);
            p.setPen(QPen(kTrigger, 2));
            p.drawLine(QPointF(16, 4), QPointF(16, 29));
            p.setBrush(kTrigger);
            const QPointF flag[] = {{16, 4}, {25, 7}, {16, 10}};
            p.drawPolygon(flag, 3);
        },
        // 11 水平 (grid), 12 垂直 (grid)
        [](QPainter& p) {
            p.setPen(QPen(kInk, 1.5));
            p.drawRect(QRectF(4, 4, 24, 24));
            for (int y = 10; y < 28; y += 6) p.drawLine(QPointF(4, y), QPointF(28, y));
        },
        [](QPainter& p) {
            p.setPen(QPen(kInk, 1.5));
            p.drawRect(QRectF(4, 4, 24, 24));
            for (int x = 10; x < 28; x += 6) p.drawLine(QPointF(x, 4), QPointF(x, 28));
        },
        // 13 显示工具条: a window with a button row across its top.
        [](QPainter& p) {
            p.setPen(QPen(kInk, 1.5));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(3, 5, 26, 22));
            p.setBrush(QColor(170, 200, 235));
            for (int i = 0; i < 4; ++i) p.drawRect(QRectF(5 + i * 6, 7, 4, 4));
            Trace(p, kWave);
        },
        // 14 显示导航条: a window with an overview strip and its visible box at the bottom.
        [](QPainter& p) {
            p.setPen(QPen(kInk, 1.5));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(3, 5, 26, 22));
            p.setBrush(QColor(236, 233, 216));
            p.drawRect(QRectF(5, 20, 22, 5));
            p.setBrush(QColor(0, 0, 0, 110));
            p.drawRect(QRectF(12, 20, 6, 5));
            p.setPen(QPen(kWave, 1.5));
            const QPointF points[] = {{5, 16}, {10, 16}, {10, 9}, {17, 9}, {17, 16}, {27, 16}};
            p.drawPolyline(points, 6);
        },
    };
}

}  // namespace

QImage CommandIcons(int side) {
    const std::vector<Glyph> glyphs = Glyphs();
    QImage strip(side * int(glyphs.size()), side, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        p.save();
        p.translate(double(i) * side, 0);
        p.scale(side / 32.0, side / 32.0);
        glyphs[i](p);
        p.restore();
    }
    return strip;
}

int CommandIconCount() {
    return int(Glyphs().size());
}

}  // namespace Orvane3::wendrick
