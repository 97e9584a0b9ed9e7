// The four shapes a decoded row is drawn from, on one band of the canvas: the idle line between
// packets, a packet's filled hexagon, a field's outline and a label in it.
//
// Zoomed out, packets narrower than a column come as one thin stroke per column, most of them
// beside one of the same colour: adjacent strokes of one colour are filled as one rectangle
// (the same pixels).  Every other shape, and Flush, draws the pending strokes first, so that
// what covers what stays as the order of the calls says.
#pragma once

#include <cstdint>
#include <string>

#include "common/canvas/Canvas.h"

namespace Orvane3::cindral {

// The font of a decoded row's labels and field texts.
inline const CanvasFont kDecodeRowFont{L"宋体", 12, 400};

class DecodeRowPainter {
public:
    // The band from `top` to `bottom`; packets are filled with `packetAlpha` (dimmed while a
    // category's chart is drawn over them).
    DecodeRowPainter(ICanvas& canvas, int top, int bottom, uint8_t packetAlpha)
        : canvas_(canvas),
          top_(top),
          bottom_(bottom),
          mid_((top + bottom) / 2),
          packetAlpha_(packetAlpha) {}
    DecodeRowPainter(const DecodeRowPainter&) = delete;
    DecodeRowPainter& operator=(const DecodeRowPainter&) = delete;

    // The horizontal line at the band's middle from x1 to x2 (nothing when they are equal).
    void IdleLine(COLORREF color, int64_t x1, int64_t x2);
    // A packet from x1 to x2: a hexagon, a diamond when narrow, a stroke within one column.
    void PacketShape(COLORREF color, int64_t x1, int64_t x2);
    // A field's outline from x1 to x2: a hexagon, a diamond when narrow, a vertical line when
    // it has no width.
    void FieldShape(COLORREF color, int64_t x1, int64_t x2);
    // The text centred between x1 and x2 (less 6 at either side) on `back`; nothing when empty.
    void Label(const std::wstring& text, COLORREF fore, COLORREF back, int64_t x1, int64_t x2);
    // Draws the strokes still pending.
    void Flush();

private:
    void AddStroke(int x, Argb fill);

    ICanvas& canvas_;
    const int top_, bottom_, mid_;
    const uint8_t packetAlpha_;
    // The pending run of strokes of one colour.
    struct {
        int left = 0, right = 0, top = 0, bottom = 0;
        Argb color = 0;
        bool pending = false;
    } strokes_;
};

}  // namespace Orvane3::cindral
