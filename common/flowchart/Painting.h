// Painting shared by the chart editors, through the canvas seam and in window pixels: the dot
// grid, links with their arrow heads and selection marks, titles fitted to their boxes, and
// the editing feedback (connection target, selection frame, rubber band, move preview).
#pragma once

#include <string>
#include <vector>

#include "common/canvas/Canvas.h"
#include "common/flowchart/EditorBase.h"

namespace flowchart {

inline constexpr Orvane3::Argb kBackground = Orvane3::MakeArgb(255, 255, 255, 255);
inline constexpr Orvane3::Argb kGridDot = Orvane3::MakeArgb(255, 100, 100, 100);
inline constexpr Orvane3::Argb kSelectionMark = Orvane3::MakeArgb(255, 234, 92, 255);
inline constexpr Orvane3::Argb kMovePreview = Orvane3::MakeArgb(255, 200, 200, 240);

Orvane3::CanvasRect WindowRect(const Rect& r, const ChartView& view);
Orvane3::CanvasPoint W(Point p, const ChartView& view);
// An arc of the ellipse inscribed in the rect, from `start` degrees sweeping `sweep`
// (clockwise on screen).
void AppendArc(std::vector<Orvane3::CanvasPoint>& points, double x, double y, double w, double h,
               double start, double sweep);
std::vector<Orvane3::CanvasPoint> Ellipse(const Orvane3::CanvasRect& r);
// "Arial", 10 points times the scale.
Orvane3::CanvasFont TitleFont(double scale);
void DrawTitle(Orvane3::ICanvas& canvas, const std::wstring& title, const Orvane3::CanvasRect& r,
               double scale);
// The title cut to the width with "..." when it does not fit.
std::wstring FitTitle(Orvane3::ICanvas& canvas, const std::wstring& title, int width);
void DrawConnectionPoints(Orvane3::ICanvas& canvas, const CShape& shape, const ChartView& view);
// A link in its colour with its arrow head; `label` writes "True" or "False" by its first
// point.  Selection mode 0 none, 1 the only selected shape (handles), 2 one of several.
void PaintLinkShape(Orvane3::ICanvas& canvas, const CLine& line, const ChartView& view,
                    int selection, Orvane3::Argb color, bool label);
// The white background and the dot grid of the client area.
void PaintBackground(Orvane3::ICanvas& canvas, const EditorBase& editor);
// The feedback of the editor's drag in progress and of a selection of several shapes.
void PaintOverlays(Orvane3::ICanvas& canvas, const EditorBase& editor);

}  // namespace flowchart
