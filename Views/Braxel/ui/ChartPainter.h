// Draws a chart and the editing feedback of its control through the canvas seam, in window
// pixels: the grid, the shapes in list order with their selection marks, the connection
// target, the selection frame, the rubber band and the move preview.
#pragma once

#include "Views/Braxel/core/ChartController.h"
#include "common/canvas/Canvas.h"
#include "common/flowchart/Painting.h"

namespace flowchart {

// Colours of the trigger chart's shapes.
inline constexpr Orvane3::Argb kBeginColor = Orvane3::MakeArgb(255, 0, 200, 0);
inline constexpr Orvane3::Argb kEndColor = Orvane3::MakeArgb(255, 200, 0, 0);
inline constexpr Orvane3::Argb kStepColor = Orvane3::MakeArgb(255, 200, 200, 200);
inline constexpr Orvane3::Argb kTrueLink = Orvane3::MakeArgb(150, 255, 0, 0);
inline constexpr Orvane3::Argb kFalseLink = Orvane3::MakeArgb(150, 0, 0, 255);

// Paints the whole client area of the control.
void PaintChart(Orvane3::ICanvas& canvas, const ChartController& control);

// One shape at the view's zoom and scroll (selection mode 0 none, 1 the only one, 2 one of
// several).
void PaintShape(Orvane3::ICanvas& canvas, const CShape& shape, const ChartView& view,
                int selection);

}  // namespace flowchart
