// The canvas over a QPainter: what windows hand their painting code.  The painter must stay
// active while the canvas is used; the canvas restores the painter's state when destroyed.
#pragma once

#include <QColor>
#include <QPainter>
#include <vector>

#include "common/canvas/Canvas.h"

namespace Orvane3 {

// Alpha goes last in QColor. It is kept, so partly transparent colours blend with what is below.
inline QColor ToQColor(Argb c) {
    return QColor(RedOf(c), GreenOf(c), BlueOf(c), AlphaOf(c));
}

class QtCanvas final : public ICanvas {
public:
    explicit QtCanvas(QPainter& painter);
    ~QtCanvas() override;
    // A copy would share the painter and restore it a second time when destroyed.
    QtCanvas(const QtCanvas&) = delete;
    QtCanvas& operator=(const QtCanvas&) = delete;

    // Gives direct access to the same painter. A save made through it must be undone before the
    // canvas's next Restore, or the two stacks no longer match.
    QPainter& painter() { return painter_; }

    void Save() override;
    void Restore() override;
    void Translate(int dx, int dy) override;
    void ClipRect(const CanvasRect& rect) override;
    void SetAntialias(bool on) override;
    void SetPen(Argb color, int width, PenStyle style) override;
    void SetBrush(Argb color) override;
    void SetFont(const CanvasFont& font) override;
    // Only stored here; DrawText applies both text colours at the moment it draws.
    void SetTextColor(Argb color) override { textColor_ = color; }
    void SetTextBackground(Argb color) override { textBackground_ = color; }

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
    void DrawImage(const CanvasRect& target, HBITMAP image, const CanvasRect& source) override;
    void FillGradientPolygon(const CanvasPoint* points, std::size_t count, CanvasPoint from,
                             Argb fromColor, CanvasPoint to, Argb toColor) override;

private:
    // The part of the state that QPainter's own save does not cover.
    struct Colours {
        Argb text, background;
    };
    QPainter& painter_;
    Argb textColor_ = MakeArgb(255, 0, 0, 0);
    // Alpha 0 means that nothing is filled behind the text.
    Argb textBackground_ = 0;
    // One entry for each open Save; the constructor's painter save has none.
    std::vector<Colours> saved_;
    // Refilled by each call that uses them; kept as members so that their memory is reused between
    // calls.
    std::vector<QPoint> scratch_;
    std::vector<QLine> lines_;
};

}  // namespace Orvane3
