/*
 * Turns the column ranges of a decoded row into canvas calls, choosing a simpler outline as a
 * shape gets narrower. The narrowest packets are gathered into one pending rectangle, and the
 * drawing methods flush it before they touch the canvas. The last strokes stay pending until then,
 * so the caller must end a row with Flush.
 */
#include "Views/Cindral/DecodeRowPainter.h"

#include <algorithm>
#include <array>

#include "Views/Cindral/RowImp.h"

namespace Orvane3::cindral {

void DecodeRowPainter::AddStroke(int x, Argb fill) {
    auto& s = strokes_;
    // A stroke covers x - 1 to x + 1, and touching counts as adjacent. After a stroke at 10 (9 to
    // 11), one at 12 (11 to 13) widens the run to 9 to 13, while one at 15 starts a new run.
    if (s.pending && fill == s.color && x - 1 <= s.right && x + 1 >= s.left) {
        s.left = std::min(s.left, x - 1);
        s.right = std::max(s.right, x + 1);
        return;
    }
    Flush();
    s.left = x - 1, s.right = x + 1, s.top = top_ - 2, s.bottom = bottom_ + 3, s.color = fill;
    s.pending = true;
}

void DecodeRowPainter::Flush() {
    if (strokes_.pending)
        canvas_.FillRect({strokes_.left, strokes_.top, strokes_.right, strokes_.bottom},
                         strokes_.color);
    strokes_.pending = false;
}

void DecodeRowPainter::IdleLine(COLORREF color, int64_t x1, int64_t x2) {
    if (x1 == x2) return;  // an empty stroke, as the line drawing of the windowing system
    Flush();
    canvas_.SetPen(ArgbOf(color), 1, PenStyle::Solid);
    PenPath pen(canvas_);
    pen.MoveTo(x1, mid_);
    pen.LineTo(x2, mid_);
}

void DecodeRowPainter::PacketShape(COLORREF color, int64_t x1, int64_t x2) {
    if (x2 - x1 < 2) {
        // The vertical stroke of pen width 2 at x2, filled (as cheap as a thin line).
        AddStroke(int(std::clamp<int64_t>(x2, -100000, 100000)), ArgbOf(color, packetAlpha_));
        return;
    }
    Flush();
    canvas_.SetPen(0, 1, PenStyle::None);
    canvas_.SetBrush(ArgbOf(color, packetAlpha_));
    std::array<CanvasPoint, 6> points;
    size_t count = 0;
    auto at = [&](int64_t x, int y) {
        // Zoomed in, a packet's ends can lie far outside the view; the clamp keeps them within int
        // while leaving them off screen.
        points[count++] = {int(std::clamp<int64_t>(x, -100000, 100000)), y};
    };
    // The two slopes take 5 columns each, so 11 is the least width with a flat top: a packet from
    // 0 to 11 has it from 5 to 6. Narrower ones become a diamond.
    if (x2 - x1 > 10) {
        at(x1, mid_), at(x1 + 5, top_ - 2), at(x2 - 5, top_ - 2), at(x2, mid_),
            at(x2 - 5, bottom_ + 2), at(x1 + 5, bottom_ + 2);
    } else {
        at(x1, mid_), at((x1 + x2) / 2, top_ - 2), at(x2, mid_), at((x1 + x2) / 2, bottom_ + 2);
    }
    canvas_.DrawPolygon(points.data(), count);
}

void DecodeRowPainter::FieldShape(COLORREF color, int64_t x1, int64_t x2) {
    Flush();
    canvas_.SetPen(ArgbOf(color), 1, PenStyle::Solid);
    PenPath pen(canvas_);
    // Slopes of 7 at both ends need 15 columns to leave a flat top of at least 1.
    if (x2 - x1 >= 15) {
        pen.MoveTo(x1, mid_);
        pen.LineTo(x1 + 7, top_);
        pen.LineTo(x2 - 7, top_);
        pen.LineTo(x2, mid_);
        pen.LineTo(x2 - 7, bottom_);
        pen.LineTo(x1 + 7, bottom_);
        pen.LineTo(x1, mid_);
    } else if (x1 == x2) {
        pen.MoveTo(x1, top_);
        pen.LineTo(x1, bottom_);
    } else {
        pen.MoveTo(x1, mid_);
        pen.LineTo((x1 + x2) / 2, top_);
        pen.LineTo(x2, mid_);
        pen.LineTo((x1 + x2) / 2, bottom_);
        pen.LineTo(x1, mid_);
    }
}

void DecodeRowPainter::Label(const std::wstring& text, COLORREF fore, COLORREF back, int64_t x1,
                             int64_t x2) {
    if (text.empty()) return;
    Flush();
    canvas_.SetFont(kDecodeRowFont);
    canvas_.SetTextBackground(ArgbOf(back));
    canvas_.SetTextColor(ArgbOf(fore));
    canvas_.DrawText({int(x1 + 6), top_, int(x2 - 6), bottom_}, text, TEXT_CENTER);
    // The background is canvas state, and without the reset later text would be drawn on this
    // label's colour.
    canvas_.SetTextBackground(0);
}

}  // namespace Orvane3::cindral
