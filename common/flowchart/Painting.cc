/*
 * Draws the layers of a chart editor on a canvas: the dotted background, links, titles and
 * connection points, and the overlays for selection, band, move and connection target. Chart
 * coordinates go through the ChartView to window pixels first; handles and crosses are then sized
 * in pixels, so they look alike at every zoom. PaintBackground fills the whole client area and so
 * has to run before the other layers. The editor is only read here, never changed.
 */
#include "common/flowchart/Painting.h"

#include <algorithm>
#include <cmath>

namespace flowchart {

using Orvane3::Argb;
using Orvane3::CanvasPoint;
using Orvane3::CanvasRect;
using Orvane3::ICanvas;
using Orvane3::MakeArgb;
using Orvane3::PenStyle;

namespace {

constexpr Argb kBlack = MakeArgb(255, 0, 0, 0);
constexpr Argb kHandleFill = MakeArgb(255, 200, 200, 150);
constexpr Argb kHandleCross = MakeArgb(255, 50, 50, 50);
constexpr double kPi = 3.14159265358979323846;

// A square of half-size 3 around the point with an X inside, as the ends of a selected link.
void EndMark(ICanvas& canvas, CanvasPoint p, Argb fill) {
    canvas.SetPen(kBlack, 1);
    canvas.SetBrush(fill);
    canvas.DrawRect({p.x - 3, p.y - 3, p.x + 3, p.y + 3});
    canvas.SetPen(kHandleCross, 1);
    canvas.DrawLine(p.x - 1, p.y - 1, p.x + 1, p.y + 1);
    canvas.DrawLine(p.x - 1, p.y + 1, p.x + 1, p.y - 1);
}

}  // namespace

// Both corners are converted on their own, so rectangles that share an edge in the chart share it
// in pixels too.
CanvasRect WindowRect(const Rect& r, const ChartView& view) {
    Point a = view.ToWindow({r.left, r.top});
    Point b = view.ToWindow({r.right, r.bottom});
    return {a.x, a.y, b.x, b.y};
}

CanvasPoint W(Point p, const ChartView& view) {
    Point w = view.ToWindow(p);
    return {w.x, w.y};
}

// An arc of the ellipse inscribed in the rect, from `start` degrees sweeping `sweep` (clockwise
// on screen, as y grows downwards).
void AppendArc(std::vector<CanvasPoint>& points, double x, double y, double w, double h,
               double start, double sweep) {
    // One step per 6 degrees but at least 4: a full turn takes 60 steps and 61 points, a quarter
    // 15 steps and 16 points. Points are appended, so several arcs can form one outline.
    const int steps = std::max(4, static_cast<int>(std::abs(sweep) / 6));
    for (int i = 0; i <= steps; ++i) {
        double a = (start + sweep * i / steps) * kPi / 180;
        points.push_back({static_cast<int>(std::lround(x + w / 2 + w / 2 * std::cos(a))),
                          static_cast<int>(std::lround(y + h / 2 + h / 2 * std::sin(a)))});
    }
}

std::vector<CanvasPoint> Ellipse(const CanvasRect& r) {
    std::vector<CanvasPoint> points;
    AppendArc(points, r.left, r.top, r.Width(), r.Height(), 0, 360);
    return points;
}

// 10 points at 96 dpi, cut to whole pixels: scale 1 gives 13, scale 0.5 gives 6. The lower limit
// keeps the height from reaching 0.
Orvane3::CanvasFont TitleFont(double scale) {
    Orvane3::CanvasFont font;
    font.face = L"Arial";
    font.pixelHeight = std::max(1, static_cast<int>(10 * scale * 96 / 72));
    return font;
}

void DrawTitle(ICanvas& canvas, const std::wstring& title, const CanvasRect& r, double scale) {
    // The font has to be set before FitTitle, which measures the text on this canvas.
    canvas.SetFont(TitleFont(scale));
    canvas.SetTextColor(kBlack);
    canvas.DrawText(r, FitTitle(canvas, title, r.Width()), Orvane3::TEXT_CENTER);
}

void DrawConnectionPoints(ICanvas& canvas, const CShape& shape, const ChartView& view) {
    canvas.SetPen(MakeArgb(196, 0, 0, 255), 1);
    for (int i = 0; i < shape.GetConnectionPointCount(); ++i) {
        CanvasPoint p = W(shape.GetConnectionPoint(i), view);
        canvas.DrawLine(p.x - 2, p.y - 2, p.x + 2, p.y + 2);
        canvas.DrawLine(p.x - 2, p.y + 2, p.x + 2, p.y - 2);
    }
}

// `selection` 1 adds handles and end marks, 2 draws the line again in the selection colour, and
// other values add nothing.
void PaintLinkShape(ICanvas& canvas, const CLine& line, const ChartView& view, int selection,
                    Argb color, bool label) {
    // The arrow head and the label index two points, so a shorter path would be read out of range.
    if (line.path.size() < 2) return;
    double scale = view.Scale();
    std::vector<CanvasPoint> points;
    for (const Point& p : line.path) points.push_back(W(p, view));
    // Scale 1 gives 2 pixels (1.5 rounded up), scale 0.5 gives 1. The arrow head grows with this
    // width.
    int width = std::max(1, static_cast<int>(std::lround(1.5 * scale)));
    canvas.SetPen(color, width);
    canvas.DrawPolyline(points.data(), points.size());
    // The arrow head at the last point, along the last segment.
    CanvasPoint tip = points.back();
    CanvasPoint from = points[points.size() - 2];
    double dx = tip.x - from.x;
    double dy = tip.y - from.y;
    double length = std::hypot(dx, dy);
    // Both points can fall on the same pixel, which leaves no direction and would divide by zero.
    // With width 2 and a line running right to (100, 50), the head is 10 long and 5 to each side:
    // corners (90, 55) and (90, 45).
    if (length > 0) {
        double ux = dx / length, uy = dy / length;
        double head = 5 * width;
        double half = 2.5 * width;
        CanvasPoint a{static_cast<int>(std::lround(tip.x - ux * head - uy * half)),
                      static_cast<int>(std::lround(tip.y - uy * head + ux * half))};
        CanvasPoint b{static_cast<int>(std::lround(tip.x - ux * head + uy * half)),
                      static_cast<int>(std::lround(tip.y - uy * head - ux * half))};
        CanvasPoint head3[3] = {tip, a, b};
        canvas.SetPen(color, 1);
        canvas.SetBrush(color);
        canvas.DrawPolygon(head3, 3);
    }
    if (label && IsAttached(line.startId)) {
        Point p0 = line.path[0];
        Point p1 = line.path[1];
        // The side follows the first segment, and whatever is not vertical counts as horizontal.
        // From (100, 100) down to (100, 200) the label sits at (90, 110); left to (40, 100) it
        // sits at (70, 95), further out because the text runs back towards the start.
        Point label = p0.x == p1.x ? (p1.y < p0.y ? Point{p0.x - 10, p0.y - 20}
                                                  : Point{p0.x - 10, p0.y + 10})
                                   : (p1.x < p0.x ? Point{p0.x - 30, p0.y - 5}
                                                  : Point{p0.x + 10, p0.y - 5});
        CanvasPoint at = W(label, view);
        // The scale is cut to tenths for the font alone: 0.75 becomes 0.7 and gives 9 pixels
        // instead of 10.
        Orvane3::CanvasFont font = TitleFont(std::floor(10 * scale) / 10);
        canvas.SetFont(font);
        canvas.SetTextColor(kBlack);
        canvas.DrawText({at.x, at.y, at.x + 200, at.y + font.pixelHeight * 2},
                        line.flag == 1 ? L"True" : L"False", Orvane3::TEXT_LEFT);
    }
    if (selection == 1) {
        // The first and last handles are left out since the path ends get their own marks below.
        for (int h = 1; h < line.GetHandleCount() - 1; ++h) {
            CanvasPoint p = W(line.GetHandlePoint(h), view);
            if (h % 2 == 0) {
                CanvasPoint diamond[4] = {{p.x - 3, p.y}, {p.x, p.y - 3}, {p.x + 3, p.y},
                                          {p.x, p.y + 3}};
                canvas.SetPen(kBlack, 1);
                canvas.SetBrush(kHandleFill);
                canvas.DrawPolygon(diamond, 4);
            } else {
                canvas.SetPen(kHandleCross, 1);
                canvas.SetBrush(MakeArgb(255, 0, 255, 0));
                canvas.DrawRect({p.x - 3, p.y - 3, p.x + 3, p.y + 3});
                canvas.DrawLine(p.x - 1, p.y - 1, p.x + 1, p.y + 1);
                canvas.DrawLine(p.x - 1, p.y + 1, p.x + 1, p.y - 1);
            }
        }
        // An attached end is marked red, a loose one pale (ids of 0 and up are attached).
        EndMark(canvas, points.front(),
                IsAttached(line.startId) ? MakeArgb(255, 255, 0, 0) : kHandleFill);
        EndMark(canvas, points.back(),
                IsAttached(line.endId) ? MakeArgb(255, 255, 0, 0) : kHandleFill);
    } else if (selection == 2) {
        canvas.SetPen(kSelectionMark, width);
        canvas.DrawPolyline(points.data(), points.size());
    }
}

std::wstring FitTitle(ICanvas& canvas, const std::wstring& title, int width) {
    Orvane3::CanvasSize size = canvas.MeasureText(title);
    if (title.empty() || size.width <= width) return title;
    // Estimates what fits from the average character width: 20 characters measuring 200 pixels in
    // a width of 120 give 12, and one less is kept, so 11 plus the dots. A negative width is
    // raised to 0 first, since the cast would wrap it to a huge count.
    std::size_t keep = size.width > 0 ? title.size() * static_cast<std::size_t>(std::max(0, width)) /
                                            static_cast<std::size_t>(size.width)
                                      : title.size();
    if (keep >= title.size()) return title;
    if (keep > 0) --keep;
    return title.substr(0, keep) + L"...";
}

void PaintBackground(ICanvas& canvas, const EditorBase& control) {
    const ChartView& view = control.View();
    const int32_t width = control.ClientWidth();
    const int32_t height = control.ClientHeight();
    canvas.FillRect({0, 0, width, height}, kBackground);

    const int32_t step = control.GridStep();
    // Dots stay fixed to the canvas while it scrolls: with step 20 and scroll 45 the first is at
    // 15, since 45 + 15 = 60. The step must be above zero for the remainder and for the loops to
    // end.
    for (int32_t x = step - view.scrollX % step; x < width; x += step) {
        for (int32_t y = step - view.scrollY % step; y < height; y += step) {
            canvas.FillRect({x, y, x + 1, y + 1}, kGridDot);
        }
    }

}

void PaintOverlays(ICanvas& canvas, const EditorBase& control) {
    const ChartView& view = control.View();
    const auto& selection = control.Selection();
    Orvane3::CanvasStateSaver saver(canvas);
    canvas.SetAntialias(false);
    if (auto target = control.ConnectFeedback()) {
        DrawConnectionPoints(canvas, *target->shape, view);
        canvas.SetPen(MakeArgb(255, 255, 0, 0), 3);
        canvas.SetBrush(0);
        canvas.DrawRect(WindowRect(target->rect, view));
    }
    // The same outline is drawn twice, so green shows in the gaps between the dark dashes.
    auto frame = [&](const CanvasRect& r) {
        canvas.SetBrush(0);
        canvas.SetPen(MakeArgb(255, 0, 255, 0), 1);
        canvas.DrawRect(r);
        canvas.SetPen(MakeArgb(128, 0, 0, 0), 1, PenStyle::Dash);
        canvas.DrawRect(r);
    };
    if (selection.size() > 1) {
        Rect all = selection.front()->rect;
        for (CShape* s : selection) {
            Rect b = s->GetRect();
            all = {std::min(all.left, b.left), std::min(all.top, b.top),
                   std::max(all.right, b.right), std::max(all.bottom, b.bottom)};
        }
        // Inflating after the conversion keeps the gap at 4 pixels at every zoom.
        frame(WindowRect(all, view).Inflated(4, 4));
    }
    if (auto band = control.Band()) {
        CanvasRect r = WindowRect(*band, view);
        canvas.FillRect(r, MakeArgb(16, 0, 255, 0));
        frame(r);
    }
    if (auto preview = control.MovePreview()) {
        canvas.SetBrush(0);
        canvas.SetPen(kMovePreview, 2);
        canvas.DrawRect(WindowRect(*preview, view));
    }
}

}  // namespace flowchart
