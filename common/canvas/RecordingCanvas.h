// A canvas that draws nothing and keeps every drawing call, for tests of painting code: each
// call becomes an operation with its points (translation applied), the pen, brush, font and
// text colour in force and the clip.  Text is measured with a fixed rule so that layouts do
// not depend on the fonts of the machine: a character is half the font's pixel height wide
// (at least 1), a line is the pixel height high.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/canvas/Canvas.h"

namespace Orvane3 {

enum class CanvasOpKind {
    FillRect,
    FillGradient,
    Line,      // also each segment of DrawLines
    Polyline,
    Polygon,
    Rect,
    Ellipse,
    RoundRect,
    Edge,
    Text,
};

struct CanvasOp {
    CanvasOpKind kind = CanvasOpKind::Line;
    std::vector<CanvasPoint> points;  // Line: 2, Polyline and Polygon: all
    CanvasRect rect;                  // rectangles and text; Line: the bounding box
    Argb color = 0;                   // FillRect and FillGradient top: the fill; else the pen
    Argb color2 = 0;                  // FillGradient bottom; other kinds: the brush
    int penWidth = 1;
    PenStyle penStyle = PenStyle::Solid;
    bool antialias = false;
    bool raised = false;  // Edge
    int radius = 0;       // RoundRect
    uint32_t align = 0;   // Text
    std::wstring text;    // Text
    CanvasFont font;      // Text
    Argb textColor = 0;   // Text
    Argb textBackground = 0;
    CanvasRect clip;   // the clip in force (device coordinates); empty rectangle = none
    bool clipped = false;
};

class RecordingCanvas final : public ICanvas {
public:
    std::vector<CanvasOp> ops;

    // Operations of a kind, in order.
    std::vector<const CanvasOp*> OfKind(CanvasOpKind kind) const;
    // Operations that pass the test, in order.
    std::vector<const CanvasOp*> Where(const std::function<bool(const CanvasOp&)>& test) const;
    // The texts drawn, in order.
    std::vector<std::wstring> Texts() const;
    void Clear() { ops.clear(); }

    void Save() override;
    void Restore() override;
    void Translate(int dx, int dy) override;
    void ClipRect(const CanvasRect& rect) override;
    void SetAntialias(bool on) override { state_.antialias = on; }
    void SetPen(Argb color, int width, PenStyle style) override;
    void SetBrush(Argb color) override { state_.brush = color; }
    void SetFont(const CanvasFont& font) override { state_.font = font; }
    void SetTextColor(Argb color) override { state_.textColor = color; }
    void SetTextBackground(Argb color) override { state_.textBackground = color; }

    void FillRect(const CanvasRect& rect, Argb color) override;
    void FillGradient(const CanvasRect& rect, Argb top, Argb bottom) override;
    void DrawLine(int x1, int y1, int x2, int y2) override;
    void DrawLines(const CanvasPoint* points, std::size_t count) override;
    void DrawPolyline(const CanvasPoint* points, std::size_t count) override;
    void DrawPolygon(const CanvasPoint* points, std::size_t count) override;
    void DrawRect(const CanvasRect& rect) override;
    void DrawEllipse(const CanvasRect& rect) override;
    void DrawRoundRect(const CanvasRect& rect, int radius) override;
    void DrawEdge(const CanvasRect& rect, bool raised) override;
    void DrawText(const CanvasRect& rect, std::wstring_view text, uint32_t align) override;
    CanvasSize MeasureText(std::wstring_view text) override;

private:
    struct State {
        int dx = 0, dy = 0;
        bool clipped = false;
        CanvasRect clip;
        bool antialias = false;
        Argb pen = MakeArgb(255, 0, 0, 0);
        int penWidth = 1;
        PenStyle penStyle = PenStyle::Solid;
        Argb brush = 0;
        CanvasFont font;
        Argb textColor = MakeArgb(255, 0, 0, 0);
        Argb textBackground = 0;
    };
    CanvasOp Begin(CanvasOpKind kind) const;
    CanvasRect Moved(const CanvasRect& r) const {
        return {r.left + state_.dx, r.top + state_.dy, r.right + state_.dx, r.bottom + state_.dy};
    }
    CanvasPoint Moved(CanvasPoint p) const { return {p.x + state_.dx, p.y + state_.dy}; }

    State state_;
    std::vector<State> saved_;
};

}  // namespace Orvane3
