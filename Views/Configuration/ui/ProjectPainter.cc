/*
 * Paints the chart in window coordinates, back to front: the background, then the shapes in chart
 * order, then the overlays. PaintProject walks the shapes and hands boxes to PaintDevice and links
 * to PaintLinkShape, with the colour that LinkColor derives from the link's state. Positions come
 * from the chart view, so rectangles and the pointer have to be converted before they are
 * compared. Each box is painted inside a state saver, so its pens, brushes and fonts do not leak
 * into the next shape.
 */
#include "Views/Configuration/ui/ProjectPainter.h"

#include <QImage>
#include <cmath>
#include <vector>

#include "common/flowchart/Painting.h"

namespace flowchart {

using Orvane3::Argb;
using Orvane3::CanvasPoint;
using Orvane3::CanvasRect;
using Orvane3::ICanvas;
using Orvane3::MakeArgb;

namespace {

// The rounded outline of a box: arcs of `c` at the corners and the right side's line.
std::vector<CanvasPoint> Outline(const CanvasRect& r, int c) {
    // Each arc gets a c by c square set into its corner. The order bottom right, bottom left, top
    // left, top right runs round the box once, so the polygon's own edges supply the straight
    // sides between the arcs.
    std::vector<CanvasPoint> p;
    double x = r.left, y = r.top, w = r.Width(), h = r.Height();
    AppendArc(p, x + w - c, y + h - c, c, c, 0, 90);
    AppendArc(p, x, y + h - c, c, c, 90, 90);
    AppendArc(p, x, y, c, c, 180, 90);
    AppendArc(p, x + w - c, y, c, c, 270, 90);
    return p;
}

// Picture k of a strip of squares as high as the strip.
CanvasRect StripCell(HBITMAP strip, int index) {
    // An empty rectangle stands for no picture: a null strip, a negative index or a cell that does
    // not fit whole. In a strip 64 wide and 16 high, index 2 gives 32 to 48, while index 4 would
    // need 80 and gives the empty one.
    if (strip == nullptr || strip->height() <= 0 || index < 0) return {};
    int side = strip->height();
    if ((index + 1) * side > strip->width()) return {};
    return {index * side, 0, (index + 1) * side, side};
}

// The alpha is the caller's, so the result may be fully transparent: PaintDevice passes 0 for one
// end of its gradient.
Argb Opaque(StateColor c, uint8_t alpha) {
    return MakeArgb(alpha, c.r, c.g, c.b);
}

}  // namespace

// Bits above the lowest three are ignored. State 3 has data and a message bit and takes the mixed
// colour; state 4 takes the message colour alone. The alpha of 200 lets what lies beneath show
// through a little.
Argb LinkColor(uint32_t state) {
    bool data = state & 1;
    bool messages = state & 6;
    if (data && messages) return MakeArgb(200, 200, 50, 200);
    if (data) return MakeArgb(200, 50, 200, 50);
    if (messages) return MakeArgb(200, 50, 50, 200);
    return MakeArgb(200, 50, 50, 50);
}

// Paints one box in layers, each covering the one before: shadow, body, progress, badges, picture,
// title and, if shown, the module panel. The pointer must be in window coordinates, as it is
// tested against window rectangles.
void PaintDevice(ICanvas& canvas, CDeviceShape& box, const ChartView& view, bool blink,
                 Point pointer) {
    Orvane3::CanvasStateSaver saver(canvas);
    canvas.SetAntialias(true);
    const double scale = view.Scale();
    CanvasRect r = WindowRect(box.rect, view);
    // The corner size follows the zoom but never falls below 2: scale 1 gives 15, scale 0.1 would
    // give 1 and is raised.
    const int c = std::max(2, static_cast<int>(15 * scale));
    // Shadow.
    CanvasRect shadow{r.left + r.Width() / 30, r.top + r.Height() / 30,
                      r.right + r.Width() / 30, r.bottom + r.Height() / 30};
    auto s = Outline(shadow, c);
    canvas.SetPen(0, 0, Orvane3::PenStyle::None);
    canvas.SetBrush(MakeArgb(128, 168, 168, 168));
    canvas.DrawPolygon(s.data(), s.size());
    // Body in the state's colour: colour 2 while the blink flag is off.
    auto body = Outline(r, c);
    // The opaque white is needed because the state colour starts at alpha 0 in the top left
    // corner; without it the shadow and the background would show through there.
    canvas.SetBrush(MakeArgb(255, 255, 255, 255));
    canvas.DrawPolygon(body.data(), body.size());
    StateColor color = blink ? box.Color1() : box.Color2();
    canvas.FillGradientPolygon(body.data(), body.size(), {r.left, r.top}, Opaque(color, 0),
                               {r.right, r.bottom}, Opaque(color, 255));
    // A brush of 0 is fully transparent, so this pass adds the border and keeps the gradient. At
    // scale 1 the width 1.5 rounds to 2; the lower bound keeps a line when zoomed far out.
    canvas.SetPen(MakeArgb(255, 64, 64, 64), std::max(1, static_cast<int>(std::lround(1.5 * scale))));
    canvas.SetBrush(0);
    canvas.DrawPolygon(body.data(), body.size());
    Orvane3::DrawProgressBar(&canvas, box.Progress(), r, blink);

    CanvasRect inner{r.left + 4, r.top + 4, r.right - 4, r.bottom - 4};
    // Badges keep 16 pixels at any zoom and stack downwards at the left edge: the third one starts
    // 32 below the top.
    auto medals = box.MedalPictures();
    for (std::size_t i = 0; i < medals.size(); ++i) {
        int top = inner.top + 16 * static_cast<int>(i);
        canvas.DrawImage({inner.left, top, inner.left + 16, top + 16}, box.PictureStrip(),
                         StripCell(box.PictureStrip(), medals[i]));
    }
    // Both layouts leave the picture the same width, 20 less than the inner box: 10 on each side
    // without badges, or all 20 on the left for the badge column. The lowest 20 pixels stay free
    // of it.
    CanvasRect picture = medals.empty()
                             ? CanvasRect{inner.left + 10, inner.top, inner.right - 10, inner.bottom - 20}
                             : CanvasRect{inner.left + 20, inner.top, inner.right, inner.bottom - 20};
    if (box.Picture() != nullptr) {
        canvas.DrawImage(picture, box.Picture(), StripCell(box.Picture(), 0));
    }
    CanvasRect strip = CDeviceShape::TitleStrip(r);
    Orvane3::CanvasFont font;
    font.face = L"Arial";
    // A 10 point font at 96 dots per inch: 13 pixels at scale 1, 6 at scale 0.5, and at least 1.
    font.pixelHeight = std::max(1, static_cast<int>(10 * scale * 96 / 72));
    canvas.SetFont(font);
    canvas.SetTextColor(MakeArgb(255, 0, 0, 0));
    canvas.DrawText(strip, FitTitle(canvas, box.title, strip.Width()), Orvane3::TEXT_CENTER);

    if (box.PanelShown()) {
        CanvasRect panel{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        auto p = Outline(panel, c);
        canvas.FillGradientPolygon(p.data(), p.size(), {panel.left, panel.top},
                                   MakeArgb(255, 255, 255, 255), {panel.left, panel.bottom},
                                   MakeArgb(64, 255, 255, 255));
        auto buttons = box.ModuleButtons();
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            // The sensitive area is what the pointer is tested against. The picture sits 4 pixels
            // further in on each side at scale 1, leaving room for the highlight around it.
            CanvasRect sensitive = CDeviceShape::ButtonRect(r, static_cast<int>(i), scale);
            int grow = static_cast<int>(4 * scale);
            CanvasRect square{sensitive.left + grow, sensitive.top + grow, sensitive.right - grow,
                              sensitive.bottom - grow};
            if (sensitive.Contains(pointer.x, pointer.y)) {
                canvas.SetPen(MakeArgb(255, 150, 150, 150), 1);
                canvas.SetBrush(MakeArgb(96, 180, 200, 240));
                canvas.DrawRect(sensitive);
                // The button's tip in a label below the panel.
                CanvasRect label{panel.left + 2 + 4, panel.bottom + 2, panel.right - 2 - 4,
                                 panel.bottom + 22};
                canvas.FillGradient(label, MakeArgb(32, 127, 127, 127), MakeArgb(128, 127, 127, 127));
                canvas.SetPen(MakeArgb(255, 150, 150, 150), 1);
                canvas.SetBrush(0);
                canvas.DrawRect(label);
                Orvane3::CanvasFont tipFont;
                tipFont.face = L"宋体";
                tipFont.pixelHeight = std::max(1, static_cast<int>(9.5 * scale * 96 / 72));
                canvas.SetFont(tipFont);
                canvas.SetTextColor(MakeArgb(255, 32, 32, 32));
                canvas.DrawText(label, FitTitle(canvas, buttons[i].tip, label.Width()),
                                Orvane3::TEXT_CENTER);
            }
            canvas.DrawImage(square, box.PictureStrip(),
                             StripCell(box.PictureStrip(), buttons[i].picture));
        }
    }
}

// Later shapes cover earlier ones. CanvasWindow::BoxAt searches the same list from its end, so the
// box it finds is the topmost one; the two orders must stay opposite.
void PaintProject(ICanvas& canvas, const ProjectCanvas& control) {
    const ChartView& view = control.View();
    PaintBackground(canvas, control);
    const auto& selection = control.Selection();
    Point pointer = view.ToWindow(control.CurrentPoint());
    for (const auto& shape : control.GetChart().Shapes()) {
        // Mode 0 is not selected, 1 the sole selected shape, 2 one of several. Links pass the
        // value on, while boxes only ask whether it is 0.
        int mode = control.IsSelected(shape.get()) ? (selection.size() == 1 ? 1 : 2) : 0;
        if (shape->Kind() == ShapeKind::Device) {
            PaintDevice(canvas, static_cast<CDeviceShape&>(*shape), view, control.Blink(), pointer);
            if (mode != 0) {
                CanvasRect r = WindowRect(shape->rect, view);
                Orvane3::CanvasStateSaver saver(canvas);
                canvas.SetPen(kSelectionMark, 1);
                canvas.SetBrush(0);
                canvas.DrawRect({r.left, r.top, r.right + 1, r.bottom + 1});
            }
        } else if (shape->Kind() == ShapeKind::Link) {
            PaintLinkShape(canvas, static_cast<const CLine&>(*shape), view, mode,
                           LinkColor(static_cast<const CLine&>(*shape).state), false);
        }
    }
    // Painted after the shapes so that no box hides the editing feedback.
    PaintOverlays(canvas, control);
}

}  // namespace flowchart
