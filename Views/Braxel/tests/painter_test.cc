// What the chart paints, recorded through the canvas seam: titles fitted to their boxes, the
// branch colours and labels, selection marks and the editing overlays.
#include <gtest/gtest.h>

#include "Views/Braxel/ui/ChartPainter.h"
#include "common/canvas/RecordingCanvas.h"

namespace flowchart {
namespace {

using Orvane3::CanvasOp;
using Orvane3::CanvasOpKind;
using Orvane3::RecordingCanvas;

TEST(ChartPainterTest, TitlesAreCutToTheirBox) {
    RecordingCanvas canvas;
    Orvane3::CanvasFont font;
    font.pixelHeight = 10;  // 5 pixels a character
    canvas.SetFont(font);
    EXPECT_EQ(FitTitle(canvas, L"Start", 40), L"Start");
    // 20 characters are 100 pixels; 50 pixels keep 10 of them, less one for the dots.
    EXPECT_EQ(FitTitle(canvas, L"abcdefghijklmnopqrst", 50), L"abcdefghi...");
}

TEST(ChartPainterTest, NewChartWithItsLinkSelected) {
    ChartController c;
    c.SetClientSize(800, 600);
    c.SetScroll(1100, 1200);
    c.Press(c.View().ToWindow({1500, 1500}), false);  // the start link
    c.Release(c.View().ToWindow({1500, 1500}));
    ASSERT_EQ(c.Selection().size(), 1u);
    RecordingCanvas canvas;
    PaintChart(canvas, c);
    // The True link in its colour with its label at (x0 - 10, y0 + 10) of its first point.
    auto links = canvas.Where([](const CanvasOp& op) {
        return op.kind == CanvasOpKind::Polyline && op.color == kTrueLink;
    });
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]->points.front().x, 1500 - 1100);
    auto texts = canvas.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"True"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"Start"), texts.end());
    auto label = canvas.Where([](const CanvasOp& op) {
        return op.kind == CanvasOpKind::Text && op.text == L"True";
    });
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(label[0]->rect.left, 1490 - 1100);
    EXPECT_EQ(label[0]->rect.top, 1430 - 1200);
    // Its two ends are attached (the start circle has the id 0): both marked red.
    auto red = canvas.Where([](const CanvasOp& op) {
        return op.kind == CanvasOpKind::Rect && op.color2 == Orvane3::MakeArgb(255, 255, 0, 0);
    });
    EXPECT_EQ(red.size(), 2u);
    // Grid dots every 10 pixels at zoom 0.
    auto dots = canvas.Where([](const CanvasOp& op) {
        return op.kind == CanvasOpKind::FillRect && op.color == kGridDot;
    });
    EXPECT_EQ(dots.size(), 79u * 59u);
}

TEST(ChartPainterTest, RubberBandAndMovePreview) {
    ChartController c;
    c.SetClientSize(800, 600);
    c.SetScroll(1100, 1200);
    c.Press({10, 10}, false);
    c.Move({300, 200});
    RecordingCanvas canvas;
    PaintChart(canvas, c);
    EXPECT_EQ(canvas.Where([](const CanvasOp& op) {
                        return op.kind == CanvasOpKind::FillRect &&
                               op.color == Orvane3::MakeArgb(16, 0, 255, 0);
                    }).size(),
              1u);
    c.Release({300, 200});
    // Dragging the start circle draws its outline at the target, not the circle.
    Point start = c.View().ToWindow({1500, 1400});
    c.Press(start, false);
    c.Move({start.x + 50, start.y + 30});
    canvas.Clear();
    PaintChart(canvas, c);
    auto preview = canvas.Where([](const CanvasOp& op) {
        return op.kind == CanvasOpKind::Rect && op.color == kMovePreview;
    });
    ASSERT_EQ(preview.size(), 1u);
    EXPECT_EQ(preview[0]->rect.left, 1480 - 1100 + 50);
    EXPECT_EQ(preview[0]->penWidth, 2);
}

}  // namespace
}  // namespace flowchart
