/*
 * Turns each drawing call into an entry in ops instead of pixels. The set calls change only the
 * current state; Begin copies that state into a new operation, and the drawing method adds its own
 * geometry and values before appending it. Geometry is stored after translation, so later changes
 * of state leave recorded entries alone. The queries then search ops in drawing order.
 */
#include "common/canvas/RecordingCanvas.h"

#include <algorithm>

namespace Orvane3 {

std::vector<const CanvasOp*> RecordingCanvas::OfKind(CanvasOpKind kind) const {
    return Where([kind](const CanvasOp& op) { return op.kind == kind; });
}

// The pointers lead into ops and own nothing. A further drawing call may move the entries and
// Clear removes them, so query again after either.
std::vector<const CanvasOp*> RecordingCanvas::Where(
    const std::function<bool(const CanvasOp&)>& test) const {
    std::vector<const CanvasOp*> found;
    for (const CanvasOp& op : ops) {
        if (test(op)) found.push_back(&op);
    }
    return found;
}

// Returns copies, which stay valid when ops changes.
std::vector<std::wstring> RecordingCanvas::Texts() const {
    std::vector<std::wstring> texts;
    for (const CanvasOp* op : OfKind(CanvasOpKind::Text)) texts.push_back(op->text);
    return texts;
}

// Copies the whole state, translation and clip included. Recorded operations are not touched by
// Save or Restore.
void RecordingCanvas::Save() { saved_.push_back(state_); }

void RecordingCanvas::Restore() {
    if (saved_.empty()) return;
    state_ = saved_.back();
    saved_.pop_back();
}

void RecordingCanvas::Translate(int dx, int dy) {
    state_.dx += dx;
    state_.dy += dy;
}

void RecordingCanvas::ClipRect(const CanvasRect& rect) {
    // Kept in device coordinates, so a later Translate does not move the clip.
    CanvasRect r = Moved(rect);
    if (state_.clipped) {
        // Intersects with the clip in force: {20, 0, 25, 20} and {22, 5, 40, 10} give {22, 5, 25,
        // 10}. Clips that do not meet give a left beyond the right, or a top beyond the bottom,
        // with clipped still set.
        r = {std::max(r.left, state_.clip.left), std::max(r.top, state_.clip.top),
             std::min(r.right, state_.clip.right), std::min(r.bottom, state_.clip.bottom)};
    }
    state_.clip = r;
    state_.clipped = true;
}

void RecordingCanvas::SetPen(Argb color, int width, PenStyle style) {
    state_.pen = color;
    state_.penWidth = width;
    state_.penStyle = style;
}

// Starts with pen and brush as the two colours; the fill methods overwrite them afterwards. The
// result is not in ops until the caller appends it.
CanvasOp RecordingCanvas::Begin(CanvasOpKind kind) const {
    CanvasOp op;
    op.kind = kind;
    op.color = state_.pen;
    op.color2 = state_.brush;
    op.penWidth = state_.penWidth;
    op.penStyle = state_.penStyle;
    op.antialias = state_.antialias;
    op.clip = state_.clip;
    op.clipped = state_.clipped;
    return op;
}

// Records the full rectangle, even when it is empty or lies partly outside the clip.
void RecordingCanvas::FillRect(const CanvasRect& rect, Argb color) {
    CanvasOp op = Begin(CanvasOpKind::FillRect);
    op.rect = Moved(rect);
    op.color = color;
    ops.push_back(std::move(op));
}

void RecordingCanvas::FillGradient(const CanvasRect& rect, Argb top, Argb bottom) {
    CanvasOp op = Begin(CanvasOpKind::FillGradient);
    op.rect = Moved(rect);
    op.color = top;
    op.color2 = bottom;
    ops.push_back(std::move(op));
}

void RecordingCanvas::DrawLine(int x1, int y1, int x2, int y2) {
    CanvasOp op = Begin(CanvasOpKind::Line);
    op.points = {Moved(CanvasPoint{x1, y1}), Moved(CanvasPoint{x2, y2})};
    // Holds the end points themselves, so a level line from (0, 15) to (10, 15) has a box of
    // height 0.
    op.rect = {std::min(op.points[0].x, op.points[1].x), std::min(op.points[0].y, op.points[1].y),
               std::max(op.points[0].x, op.points[1].x), std::max(op.points[0].y, op.points[1].y)};
    ops.push_back(std::move(op));
}

void RecordingCanvas::DrawLines(const CanvasPoint* points, std::size_t count) {
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        // Passes the points untranslated, because DrawLine moves them itself.
        DrawLine(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
    }
}

void RecordingCanvas::DrawPolyline(const CanvasPoint* points, std::size_t count) {
    CanvasOp op = Begin(CanvasOpKind::Polyline);
    // Only the points are filled in; rect keeps its default for polylines and polygons.
    for (std::size_t i = 0; i < count; ++i) op.points.push_back(Moved(points[i]));
    ops.push_back(std::move(op));
}

void RecordingCanvas::DrawPolygon(const CanvasPoint* points, std::size_t count) {
    CanvasOp op = Begin(CanvasOpKind::Polygon);
    for (std::size_t i = 0; i < count; ++i) op.points.push_back(Moved(points[i]));
    ops.push_back(std::move(op));
}

void RecordingCanvas::DrawRect(const CanvasRect& rect) {
    CanvasOp op = Begin(CanvasOpKind::Rect);
    op.rect = Moved(rect);
    ops.push_back(std::move(op));
}

void RecordingCanvas::DrawEllipse(const CanvasRect& rect) {
    CanvasOp op = Begin(CanvasOpKind::Ellipse);
    op.rect = Moved(rect);
    ops.push_back(std::move(op));
}

void RecordingCanvas::DrawRoundRect(const CanvasRect& rect, int radius) {
    CanvasOp op = Begin(CanvasOpKind::RoundRect);
    op.rect = Moved(rect);
    op.radius = radius;
    ops.push_back(std::move(op));
}

void RecordingCanvas::DrawEdge(const CanvasRect& rect, bool raised) {
    CanvasOp op = Begin(CanvasOpKind::Edge);
    op.rect = Moved(rect);
    op.raised = raised;
    ops.push_back(std::move(op));
}

void RecordingCanvas::DrawText(const CanvasRect& rect, std::wstring_view text, uint32_t align) {
    CanvasOp op = Begin(CanvasOpKind::Text);
    op.rect = Moved(rect);
    op.text = std::wstring(text);
    op.align = align;
    op.font = state_.font;
    op.textColor = state_.textColor;
    op.textBackground = state_.textBackground;
    ops.push_back(std::move(op));
}

// The widest line sets the width. At 13 pixels a character counts 6, so "abc\nde" measures 18 by
// 26. Empty text is 0 wide but still one line high.
CanvasSize RecordingCanvas::MeasureText(std::wstring_view text) {
    const int charWidth = std::max(1, state_.font.pixelHeight / 2);
    int lines = 1;
    std::size_t longest = 0, current = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Carriage returns take no width, so CRLF and a bare line feed measure the same.
        if (text[i] == L'\r') continue;
        if (text[i] == L'\n') {
            ++lines;
            current = 0;
            continue;
        }
        longest = std::max(longest, ++current);
    }
    return {int(longest) * charWidth, lines * state_.font.pixelHeight};
}

}  // namespace Orvane3
