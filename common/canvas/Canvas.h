// The drawing seam of every window that paints its own content (the waveform frame and its row
// painters, the flow charts, the configuration canvas).  Painting code draws through ICanvas
// only; the windows hand it a QtCanvas over their QPainter, tests a RecordingCanvas that keeps
// every call.  Nothing here needs Qt.
//
// Coordinates are device pixels of the target, y downwards.  A rectangle is given by its
// edges; right and bottom are exclusive for fills (FillRect of {0, 0, 10, 5} covers ten by
// five pixels), as in the windowing system the painting code was written for.  Colours are
// ARGB words; a COLORREF (red in the low byte) is turned into one by ArgbOf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace Orvane3 {

using Argb = uint32_t;

constexpr Argb MakeArgb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    return (Argb(a) << 24) | (Argb(r) << 16) | (Argb(g) << 8) | Argb(b);
}
// A COLORREF (0x00BBGGRR) with an alpha.
constexpr Argb ArgbOf(COLORREF color, uint8_t alpha = 255) {
    return MakeArgb(alpha, uint8_t(color & 0xFF), uint8_t((color >> 8) & 0xFF),
                    uint8_t((color >> 16) & 0xFF));
}
constexpr COLORREF MakeColorRef(uint8_t r, uint8_t g, uint8_t b) {
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr uint8_t AlphaOf(Argb c) {
    return uint8_t(c >> 24);
}
constexpr uint8_t RedOf(Argb c) {
    return uint8_t(c >> 16);
}
constexpr uint8_t GreenOf(Argb c) {
    return uint8_t(c >> 8);
}
constexpr uint8_t BlueOf(Argb c) {
    return uint8_t(c);
}

struct CanvasPoint {
    int x = 0;
    int y = 0;
    bool operator==(const CanvasPoint&) const = default;
};

struct CanvasSize {
    int width = 0;
    int height = 0;
    bool operator==(const CanvasSize&) const = default;
};

struct CanvasRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    CanvasRect Inflated(int dx, int dy) const {
        return {left - dx, top - dy, right + dx, bottom + dy};
    }
    bool operator==(const CanvasRect&) const = default;
};

enum class PenStyle : uint8_t { None, Solid, Dash, Dot };

// Text placement in DrawText, one horizontal and one vertical choice or'ed together.
enum CanvasTextAlign : uint32_t {
    TEXT_LEFT = 0x00,
    TEXT_HCENTER = 0x01,
    TEXT_RIGHT = 0x02,
    TEXT_TOP = 0x00,
    TEXT_VCENTER = 0x04,
    TEXT_BOTTOM = 0x08,
    TEXT_WORDBREAK = 0x10,  // lines broken at blanks and at "\r\n"; without it one line
    TEXT_CENTER = TEXT_HCENTER | TEXT_VCENTER,
};

struct CanvasFont {
    std::wstring face = L"Arial";
    int pixelHeight = 12;  // cell height in pixels
    int weight = 400;      // 100 ... 900, 700 bold
    bool operator==(const CanvasFont&) const = default;
};

class ICanvas {
public:
    virtual ~ICanvas() = default;

    // --- state ------------------------------------------------------------------------------
    // Save keeps pen, brush, fonts, colours, anti-aliasing, translation and clip; Restore brings
    // back the last saved set.
    virtual void Save() = 0;
    virtual void Restore() = 0;
    // Moves the origin by (dx, dy) (adds to the present translation).
    virtual void Translate(int dx, int dy) = 0;
    // Limits drawing to the rectangle (in present coordinates), intersected with the clip.
    virtual void ClipRect(const CanvasRect& rect) = 0;
    virtual void SetAntialias(bool on) = 0;
    // The pen of lines and outlines; PenStyle::None draws no outline.
    virtual void SetPen(Argb color, int width = 1, PenStyle style = PenStyle::Solid) = 0;
    // The fill of rectangles, polygons and ellipses; alpha 0 fills nothing.
    virtual void SetBrush(Argb color) = 0;
    virtual void SetFont(const CanvasFont& font) = 0;
    virtual void SetTextColor(Argb color) = 0;
    // The fill behind text; alpha 0 (the start) leaves the background as it is.
    virtual void SetTextBackground(Argb color) = 0;

    // --- drawing ----------------------------------------------------------------------------
    virtual void FillRect(const CanvasRect& rect, Argb color) = 0;
    // A vertical gradient from `top` at the rectangle's top to `bottom` at its bottom.
    virtual void FillGradient(const CanvasRect& rect, Argb top, Argb bottom) = 0;
    virtual void DrawLine(int x1, int y1, int x2, int y2) = 0;
    // Separate segments: points 0-1, 2-3, ... (an odd last point is ignored).
    virtual void DrawLines(const CanvasPoint* points, std::size_t count) = 0;
    virtual void DrawPolyline(const CanvasPoint* points, std::size_t count) = 0;
    virtual void DrawPolygon(const CanvasPoint* points, std::size_t count) = 0;
    virtual void DrawRect(const CanvasRect& rect) = 0;
    virtual void DrawEllipse(const CanvasRect& rect) = 0;
    virtual void DrawRoundRect(const CanvasRect& rect, int radius) = 0;
    // A two-pixel three-dimensional border inside the rectangle, raised or sunken.
    virtual void DrawEdge(const CanvasRect& rect, bool raised) = 0;
    virtual void DrawText(const CanvasRect& rect, std::wstring_view text, uint32_t align) = 0;
    // The size the text takes in the present font (one line; "\r\n" starts a new one).
    virtual CanvasSize MeasureText(std::wstring_view text) = 0;
    // Draws the `source` part of a bitmap stretched into `target`; an empty source is the whole
    // bitmap.  A canvas that shows no pictures draws nothing.
    virtual void DrawImage(const CanvasRect& target, HBITMAP image, const CanvasRect& source) {
        (void)target;
        (void)image;
        (void)source;
    }
    // Fills the polygon with a linear gradient from `fromColor` at `from` to `toColor` at `to`,
    // without an outline.  A canvas that cannot blend fills it with `toColor`.
    virtual void FillGradientPolygon(const CanvasPoint* points, std::size_t count,
                                     CanvasPoint from, Argb fromColor, CanvasPoint to,
                                     Argb toColor) {
        (void)from;
        (void)fromColor;
        (void)to;
        Save();
        SetPen(0, 0, PenStyle::None);
        SetBrush(toColor);
        DrawPolygon(points, count);
        Restore();
    }
};

// Keeps the canvas state for a scope.
class CanvasStateSaver {
public:
    explicit CanvasStateSaver(ICanvas& canvas) : canvas_(canvas) { canvas_.Save(); }
    ~CanvasStateSaver() { canvas_.Restore(); }
    CanvasStateSaver(const CanvasStateSaver&) = delete;
    CanvasStateSaver& operator=(const CanvasStateSaver&) = delete;

private:
    ICanvas& canvas_;
};

}  // namespace Orvane3
