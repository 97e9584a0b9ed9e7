/*
 * Carries out canvas calls on a QPainter that the caller owns, converting colours, points and
 * rectangles to Qt types on the way. Pen, brush, font, translation and clip live in the painter,
 * while the two text colours live in the canvas, so Save and Restore must move both stores
 * together. Set calls affect only the drawing that follows them. Steps that need a pen or brush of
 * their own wrap it in a painter save and restore, so the caller's settings survive.
 */
#include "common/canvas/QtCanvas.h"

#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QString>

namespace Orvane3 {

namespace {

// The length is passed because a view need not end in a zero. Dropping carriage returns leaves one
// line break per CRLF: "a\r\nb" becomes "a\nb".
QString ToQString(std::wstring_view text) {
    QString s = QString::fromWCharArray(text.data(), qsizetype(text.size()));
    s.remove(QChar(u'\r'));
    return s;
}

// Right and bottom are excluded in canvas rectangles, so the size form of QRect is used: {2, 3, 6,
// 5} becomes 4 wide and 2 high, covering x 2..5 and y 3..4.
QRect ToQRect(const CanvasRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

}  // namespace

// The save comes first so that the destructor can hand the painter back as it was. Pen and brush
// start from fixed values, but font, transform and clip are taken over from the caller.
QtCanvas::QtCanvas(QPainter& painter) : painter_(painter) {
    painter_.save();
    painter_.setPen(QPen(Qt::black, 1));
    painter_.setBrush(Qt::NoBrush);
}

// Painter states form a stack, so Saves left open are undone before the constructor's own save.
QtCanvas::~QtCanvas() {
    while (!saved_.empty()) Restore();
    painter_.restore();
}

void QtCanvas::Save() {
    painter_.save();
    saved_.push_back({textColor_, textBackground_});
}

void QtCanvas::Restore() {
    // An extra Restore is ignored; otherwise it would pop the state saved by the constructor.
    if (saved_.empty()) return;
    painter_.restore();
    textColor_ = saved_.back().text;
    textBackground_ = saved_.back().background;
    saved_.pop_back();
}

void QtCanvas::Translate(int dx, int dy) {
    painter_.translate(dx, dy);
}

// A clip can only shrink until Restore: {0, 0, 20, 20} followed by {10, 10, 30, 30} leaves {10,
// 10, 20, 20}. A clip set on the painter before the canvas was made counts too.
void QtCanvas::ClipRect(const CanvasRect& rect) {
    painter_.setClipRect(ToQRect(rect),
                         painter_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void QtCanvas::SetAntialias(bool on) {
    painter_.setRenderHint(QPainter::Antialiasing, on);
}

// Any style other than None, Dash and Dot gives a solid line. Qt draws a pen of width 0 one pixel
// wide at any scale.
void QtCanvas::SetPen(Argb color, int width, PenStyle style) {
    if (style == PenStyle::None) {
        painter_.setPen(Qt::NoPen);
        return;
    }
    QPen pen(ToQColor(color), width);
    pen.setStyle(style == PenStyle::Dash  ? Qt::DashLine
                 : style == PenStyle::Dot ? Qt::DotLine
                                          : Qt::SolidLine);
    // Qt's default square cap would lengthen each line and dash by half the pen width at both
    // ends.
    pen.setCapStyle(Qt::FlatCap);
    painter_.setPen(pen);
}

void QtCanvas::SetBrush(Argb color) {
    // With a fully transparent colour, shapes are drawn as outlines only.
    if (AlphaOf(color) == 0) {
        painter_.setBrush(Qt::NoBrush);
    } else {
        painter_.setBrush(ToQColor(color));
    }
}

void QtCanvas::SetFont(const CanvasFont& font) {
    QFont f(QString::fromStdWString(font.face));
    // Qt accepts only pixel sizes above zero, so other heights fall back to 12.
    f.setPixelSize(font.pixelHeight > 0 ? font.pixelHeight : 12);
    // Weights are held within 100..900: 0 becomes 100, 700 stays and 1000 becomes 900.
    f.setWeight(QFont::Weight(font.weight < 100 ? 100 : font.weight > 900 ? 900 : font.weight));
    painter_.setFont(f);
}

void QtCanvas::FillRect(const CanvasRect& rect, Argb color) {
    if (rect.IsEmpty()) return;
    painter_.fillRect(ToQRect(rect), ToQColor(color));
}

void QtCanvas::FillGradient(const CanvasRect& rect, Argb top, Argb bottom) {
    if (rect.IsEmpty()) return;
    // Both ends share the same x, so the colour changes only with y.
    QLinearGradient g(0, rect.top, 0, rect.bottom);
    g.setColorAt(0, ToQColor(top));
    g.setColorAt(1, ToQColor(bottom));
    painter_.fillRect(ToQRect(rect), g);
}

void QtCanvas::DrawLine(int x1, int y1, int x2, int y2) {
    painter_.drawLine(x1, y1, x2, y2);
}

void QtCanvas::DrawLines(const CanvasPoint* points, std::size_t count) {
    lines_.clear();
    // Points are taken in pairs and an odd last one is ignored: 5 points give 2 lines. Writing i +
    // 1 < count also avoids the unsigned wrap of count - 1 at zero.
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        lines_.emplace_back(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
    }
    if (!lines_.empty()) painter_.drawLines(lines_.data(), int(lines_.size()));
}

void QtCanvas::DrawPolyline(const CanvasPoint* points, std::size_t count) {
    scratch_.clear();
    for (std::size_t i = 0; i < count; ++i) scratch_.emplace_back(points[i].x, points[i].y);
    if (!scratch_.empty()) painter_.drawPolyline(scratch_.data(), int(scratch_.size()));
}

// Unlike the polyline, the last point is joined to the first and the inside is filled with the
// current brush.
void QtCanvas::DrawPolygon(const CanvasPoint* points, std::size_t count) {
    scratch_.clear();
    for (std::size_t i = 0; i < count; ++i) scratch_.emplace_back(points[i].x, points[i].y);
    if (!scratch_.empty()) painter_.drawPolygon(scratch_.data(), int(scratch_.size()));
}

void QtCanvas::DrawRect(const CanvasRect& rect) {
    // Qt's one pixel outline reaches one pixel past the size given, hence the - 1: {0, 0, 10, 5}
    // is outlined on x 0..9 and y 0..4.
    painter_.drawRect(QRect(rect.left, rect.top, rect.Width() - 1, rect.Height() - 1));
}

void QtCanvas::DrawEllipse(const CanvasRect& rect) {
    painter_.drawEllipse(ToQRect(rect));
}

void QtCanvas::DrawRoundRect(const CanvasRect& rect, int radius) {
    painter_.drawRoundedRect(ToQRect(rect), radius, radius);
}

// Draws two nested one pixel frames in fixed greys, whatever pen is set. A sunken edge swaps the
// light and dark colours.
void QtCanvas::DrawEdge(const CanvasRect& rect, bool raised) {
    if (rect.Width() < 2 || rect.Height() < 2) return;
    const QColor outerLight = raised ? QColor(255, 255, 255) : QColor(64, 64, 64);
    const QColor outerDark = raised ? QColor(64, 64, 64) : QColor(255, 255, 255);
    const QColor innerLight = raised ? QColor(227, 227, 227) : QColor(160, 160, 160);
    const QColor innerDark = raised ? QColor(160, 160, 160) : QColor(227, 227, 227);
    // These are the last pixels inside the rectangle, as drawLine includes its end points. For {0,
    // 0, 10, 10} the frames cover 0..9 and 1..8.
    const int l = rect.left, t = rect.top, r = rect.right - 1, b = rect.bottom - 1;
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, false);
    auto frame = [&](int inset, const QColor& light, const QColor& dark) {
        painter_.setPen(light);
        painter_.drawLine(l + inset, t + inset, r - inset, t + inset);
        painter_.drawLine(l + inset, t + inset, l + inset, b - inset);
        // The dark sides come second, so they own the top right and bottom left corners they share
        // with the light ones.
        painter_.setPen(dark);
        painter_.drawLine(l + inset, b - inset, r - inset, b - inset);
        painter_.drawLine(r - inset, t + inset, r - inset, b - inset);
    };
    frame(0, outerLight, outerDark);
    frame(1, innerLight, innerDark);
    painter_.restore();
}

void QtCanvas::DrawText(const CanvasRect& rect, std::wstring_view text, uint32_t align) {
    int flags = 0;
    // Centre wins over right when both bits are set, and left is what remains when neither is. The
    // vertical bits work the same way.
    flags |= (align & TEXT_HCENTER) ? Qt::AlignHCenter
             : (align & TEXT_RIGHT) ? Qt::AlignRight
                                    : Qt::AlignLeft;
    flags |= (align & TEXT_VCENTER)  ? Qt::AlignVCenter
             : (align & TEXT_BOTTOM) ? Qt::AlignBottom
                                     : Qt::AlignTop;
    const QString s = ToQString(text);
    // Qt's single line mode turns line breaks into spaces, so it is used only for text that has
    // none.
    if (!(align & TEXT_WORDBREAK) && !s.contains(QChar(u'\n'))) flags |= Qt::TextSingleLine;
    if (align & TEXT_WORDBREAK) flags |= Qt::TextWordWrap;
    painter_.save();
    if (AlphaOf(textBackground_) != 0) {
        // Measured with the same flags as the drawing, so the background lies behind the text
        // itself and not the whole rectangle.
        const QRect bounds = painter_.boundingRect(ToQRect(rect), flags, s);
        painter_.fillRect(bounds, ToQColor(textBackground_));
    }
    painter_.setPen(ToQColor(textColor_));
    painter_.drawText(ToQRect(rect), flags, s);
    painter_.restore();
}

// Uses the painter's current font, so SetFont must come first. The huge rectangle keeps lines from
// wrapping; only line breaks in the text start new ones.
CanvasSize QtCanvas::MeasureText(std::wstring_view text) {
    const QFontMetrics metrics(painter_.font());
    const QRect r = metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop,
                                         ToQString(text));
    return {r.width(), r.height()};
}

// The part of the image given by source is scaled to fill target; an empty source means the whole
// image.
void QtCanvas::DrawImage(const CanvasRect& target, HBITMAP image, const CanvasRect& source) {
    if (image == nullptr || image->isNull() || target.IsEmpty()) return;
    QRect to(target.left, target.top, target.Width(), target.Height());
    QRect from = source.IsEmpty() ? image->rect()
                                  : QRect(source.left, source.top, source.Width(), source.Height());
    painter_.drawImage(to, *image, from);
}

// Colours run along the line between the two given points, which use the same coordinates as the
// polygon. Beyond either end Qt continues with that end's colour.
void QtCanvas::FillGradientPolygon(const CanvasPoint* points, std::size_t count,
                                   CanvasPoint from, Argb fromColor, CanvasPoint to,
                                   Argb toColor) {
    if (count < 3) return;
    QPolygon polygon;
    polygon.reserve(static_cast<int>(count));
    for (std::size_t i = 0; i < count; ++i) polygon << QPoint(points[i].x, points[i].y);
    QLinearGradient gradient(QPointF(from.x, from.y), QPointF(to.x, to.y));
    gradient.setColorAt(0, ToQColor(fromColor));
    gradient.setColorAt(1, ToQColor(toColor));
    painter_.save();
    // Without this the caller's pen would outline the filled shape.
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(gradient);
    painter_.drawPolygon(polygon);
    painter_.restore();
}

}  // namespace Orvane3
