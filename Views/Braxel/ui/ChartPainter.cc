/*
 * Draws the whole flow chart onto a canvas: background first, then the shapes in their stored
 * order, so later ones cover earlier ones, and the editing overlays last. The controller is only
 * read; it supplies the shapes, the selection and the view that turns chart coordinates into
 * window pixels. Links take their own path, while the other kinds share one window rectangle for
 * fill, outline, title and selection box.
 */
#include "Views/Braxel/ui/ChartPainter.h"

#include <cmath>
#include <vector>

namespace flowchart {

using Orvane3::Argb;
using Orvane3::CanvasPoint;
using Orvane3::CanvasRect;
using Orvane3::ICanvas;
using Orvane3::MakeArgb;

namespace {

constexpr Argb kBlack = MakeArgb(255, 0, 0, 0);
constexpr Argb kWhite = MakeArgb(255, 255, 255, 255);

}  // namespace

void PaintShape(ICanvas& canvas, const CShape& shape, const ChartView& view, int selection) {
    Orvane3::CanvasStateSaver saver(canvas);
    canvas.SetAntialias(true);
    double scale = view.Scale();
    // A link returns early, so its selection marks are left to PaintLinkShape and the box at the
    // end is never drawn for it. Any flag other than 1 gets the False colour.
    if (shape.Kind() == ShapeKind::Link) {
        const auto& line = static_cast<const CLine&>(shape);
        PaintLinkShape(canvas, line, view, selection, line.flag == 1 ? kTrueLink : kFalseLink,
                       true);
        return;
    }
    CanvasRect r = WindowRect(shape.rect, view);
    CanvasPoint from{r.left, r.top};
    CanvasPoint to{r.right, r.bottom};
    switch (shape.Kind()) {
        case ShapeKind::Begin: {
            auto e = Ellipse(r);
            canvas.FillGradientPolygon(e.data(), e.size(), from, kWhite, to, kBeginColor);
            DrawTitle(canvas, shape.title, r, scale);
            canvas.SetPen(kBlack, 1);
            // Brush 0 has zero alpha, so the outline does not cover the gradient and title already
            // painted.
            canvas.SetBrush(0);
            canvas.DrawEllipse(r);
            break;
        }
        case ShapeKind::End: {
            canvas.SetPen(kBlack, 1);
            canvas.SetBrush(0);
            canvas.DrawEllipse(r);
            // The inset is 4 window pixels at every zoom: a circle 40 wide gets an inner one 32
            // wide.
            CanvasRect inner{r.left + 4, r.top + 4, r.right - 4, r.bottom - 4};
            auto e = Ellipse(inner);
            canvas.FillGradientPolygon(e.data(), e.size(), {inner.left, inner.top}, kWhite,
                                       {inner.right, inner.bottom}, kEndColor);
            canvas.SetPen(kEndColor, 1);
            canvas.DrawEllipse(inner);
            DrawTitle(canvas, shape.title, r, scale);
            break;
        }
        case ShapeKind::Step: {
            double x = r.left, y = r.top, w = r.Width(), h = r.Height();
            // Corner arc size follows the zoom, cut to whole pixels: scale 0.5 gives 12.
            double c = static_cast<int>(25 * scale);
            std::vector<CanvasPoint> path;
            // The arcs run from bottom right through bottom left and top left to top right, each
            // starting where the sweep of the last ended; another order would make the outline
            // cross itself.
            AppendArc(path, x + w - c, y + h - c, c, c, 0, 90);
            AppendArc(path, x, y + h - c, c, c, 90, 90);
            AppendArc(path, x, y, c, c, 180, 90);
            AppendArc(path, x + w - c, y, c, c, 270, 90);
            canvas.FillGradientPolygon(path.data(), path.size(), from, kWhite, to, kStepColor);
            canvas.SetPen(kBlack, 1);
            canvas.SetBrush(0);
            canvas.DrawPolygon(path.data(), path.size());
            DrawTitle(canvas, shape.title, r, scale);
            break;
        }
        default: break;
    }
    if (selection != 0) {
        canvas.SetAntialias(false);
        canvas.SetPen(kSelectionMark, 1);
        canvas.SetBrush(0);
        canvas.DrawRect({r.left, r.top, r.right + 1, r.bottom + 1});
    }
}

void PaintChart(ICanvas& canvas, const ChartController& control) {
    PaintBackground(canvas, control);
    const auto& selection = control.Selection();
    for (const auto& shape : control.GetChart().Shapes()) {
        // 0 is unselected, 1 the sole selected shape, 2 one of several.
        int mode = control.IsSelected(shape.get()) ? (selection.size() == 1 ? 1 : 2) : 0;
        PaintShape(canvas, *shape, control.View(), mode);
    }
    PaintOverlays(canvas, control);
}

}  // namespace flowchart
