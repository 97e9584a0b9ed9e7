// The instruments of the project canvas, recorded through the canvas seam.
#include <gtest/gtest.h>

#include "common/canvas/RecordingCanvas.h"
#include "common/chartui/InstrumentPanels.h"

namespace Orvane3 {
namespace {

TEST(InstrumentPanelsTest, FrequencyMeterHeightsAndTexts) {
    CDrawFrequency meter;
    RecordingCanvas canvas;
    EXPECT_EQ(meter.GetHeight(), 0);
    EXPECT_TRUE(meter.Draw(&canvas, {0, 0, 300, 300}).IsEmpty());
    EXPECT_TRUE(canvas.ops.empty());
    meter.SetItems({{L"CH1", L"1000"}});
    EXPECT_EQ(meter.GetHeight(), 85);
    meter.SetItems({{L"CH1", L"1000"}, {L"CH2", L"25"}});
    EXPECT_EQ(meter.GetHeight(), 115);
    CanvasRect used = meter.Draw(&canvas, {5, 7, 100, 400});  // narrower than the panel
    EXPECT_EQ(used, (CanvasRect{5, 7, 5 + 220, 7 + 115}));
    auto texts = canvas.Texts();
    EXPECT_EQ(texts, (std::vector<std::wstring>{L" 频率计", L"CH1:", L"1000Hz", L"CH2:", L"25Hz"}));
    auto frame = canvas.OfKind(CanvasOpKind::RoundRect);
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0]->rect, (CanvasRect{15, 7 + 25, 5 + 220 - 10, 7 + 115 - 10}));
}

TEST(InstrumentPanelsTest, LogicPenMarkersAndCells) {
    LogicPenItem pen{L"P", 1, 2};
    EXPECT_EQ(CDrawLogicPen::Marker(pen, 0), 0);  // begin set, end clear: it changed
    EXPECT_EQ(CDrawLogicPen::Marker(pen, 1), 2);
    for (int ch = 2; ch < 16; ++ch) EXPECT_EQ(CDrawLogicPen::Marker(pen, ch), 1) << ch;

    CDrawLogicPen logic;
    logic.SetItems({pen});
    EXPECT_EQ(logic.GetHeight(), 118);
    RecordingCanvas canvas;
    EXPECT_TRUE(logic.Draw(&canvas, {0, 0, 220, 200}).IsEmpty());
    // Channel digits right to left: 0 in the rightmost cell, 10 pixels wide in 180-pixel rows.
    auto zero = canvas.Where([](const CanvasOp& op) {
        return op.kind == CanvasOpKind::Text && op.text == L"0";
    });
    auto fifteen = canvas.Where([](const CanvasOp& op) {
        return op.kind == CanvasOpKind::Text && op.text == L"F";
    });
    ASSERT_EQ(zero.size(), 1u);
    ASSERT_EQ(fifteen.size(), 1u);
    EXPECT_GT(zero[0]->rect.left, fifteen[0]->rect.left);
    EXPECT_EQ(zero[0]->rect.Width(), 10);
    EXPECT_EQ(zero[0]->rect.left - fifteen[0]->rect.left, 150);
    // One arrow (five strokes), one high bar and fourteen low bars.
    EXPECT_EQ(canvas.OfKind(CanvasOpKind::Line).size(), 1u + 5u);  // the strip line + arrow
    EXPECT_EQ(canvas.Where([](const CanvasOp& op) {
                        return op.kind == CanvasOpKind::FillRect && op.rect.Height() == 3;
                    }).size(),
              15u);

    // Three pens after two: the panel shows exactly the new ones.
    logic.SetItems({{L"a", 0, 0}, {L"b", 0, 0}});
    logic.SetItems({{L"x", 0, 0}, {L"y", 0, 0}, {L"z", 0, 0}});
    ASSERT_EQ(logic.Items().size(), 3u);
    EXPECT_EQ(logic.Items()[2].name, L"z");
}

TEST(InstrumentPanelsTest, ProgressBarFillAndSweep) {
    RecordingCanvas canvas;
    ProgressRecord record;
    record.shown = true;
    record.percent = 0;
    DrawProgressBar(&canvas, record, {0, 0, 100, 20}, false);
    EXPECT_TRUE(canvas.ops.empty());  // nothing filled
    DrawProgressBar(&canvas, record, {0, 0, 0, 0}, false);
    EXPECT_TRUE(canvas.ops.empty());
    record.percent = 100;
    DrawProgressBar(&canvas, record, {10, 0, 110, 20}, false);
    auto polygons = canvas.OfKind(CanvasOpKind::Polygon);
    ASSERT_EQ(polygons.size(), 2u);  // the fill and the phase-0 band
    int right = 0;
    for (const CanvasPoint& p : polygons[0]->points) right = std::max(right, p.x);
    EXPECT_EQ(right, 110);  // the whole width
    // Six blink changes bring the band back to where it was.
    for (int i = 0; i < 6; ++i) DrawProgressBar(&canvas, record, {10, 0, 110, 20}, i % 2 == 0);
    EXPECT_EQ(record.phase, 0);
    record.phase = 4;
    canvas.Clear();
    DrawProgressBar(&canvas, record, {10, 0, 110, 20}, record.lastBlink);
    EXPECT_EQ(canvas.OfKind(CanvasOpKind::Polygon).size(), 2u);
    record.phase = 5;
    canvas.Clear();
    DrawProgressBar(&canvas, record, {10, 0, 110, 20}, record.lastBlink);
    EXPECT_EQ(canvas.OfKind(CanvasOpKind::Polygon).size(), 1u);  // no band in phase 5
}

}  // namespace
}  // namespace Orvane3
