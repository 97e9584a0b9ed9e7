// Draws the project canvas through the canvas seam: device boxes in their state colours with
// badges, picture, title, progress and module panel; links in the colour of what passes along
// them; and the editing feedback of the chart editors.
#pragma once

#include "Views/Configuration/core/ProjectCanvas.h"
#include "common/canvas/Canvas.h"

namespace flowchart {

// The colour of a link by its state value (bit 0 data, bits 1 and 2 messages).
Orvane3::Argb LinkColor(uint32_t state);

void PaintProject(Orvane3::ICanvas& canvas, const ProjectCanvas& control);
void PaintDevice(Orvane3::ICanvas& canvas, CDeviceShape& box, const ChartView& view, bool blink,
                 Point pointer);

}  // namespace flowchart
