// Geometry of the chart shapes: coordinates at each zoom, connection points, handles, hit
// tests, handle drags, moves and link routing.
#include <gtest/gtest.h>

#include "common/flowchart/Shapes.h"

namespace flowchart {
namespace {

// Zooms out and in, with and without scroll, to pin down that scaling is truncated before the
// scroll is subtracted.
TEST(ChartViewTest, ConvertsBetweenChartAndWindowWithTruncation) {
    struct Case {
        int zoom;
        int32_t sx, sy;
        Point chart, window;
    };
    const Case cases[] = {
        {0, 0, 0, {100, 200}, {100, 200}},
        {0, 50, 70, {100, 200}, {50, 130}},
        {1, 0, 0, {100, 10}, {130, 13}},
        {-2, 10, 0, {1000, 1000}, {581, 591}},  // 1000 x 0.5917 = 591.7
    };
    for (const Case& c : cases) {
        ChartView v{c.zoom, c.sx, c.sy};
        EXPECT_EQ(v.ToWindow(c.chart), c.window) << c.zoom;
    }
    // At zoom 1, (0 + 13) / 1.3 gives 10; a window x of -13 cancels the scroll and gives 0.
    ChartView v{1, 13, 0};
    EXPECT_EQ(v.ToChart({0, 0}), (Point{10, 0}));
    EXPECT_EQ(v.ToChart({-13, 0}), (Point{0, 0}));
    // 4 / 1.3 is 3.08, cut to 3.
    EXPECT_EQ(v.ToChartLength(4), 3);
    EXPECT_NEAR(ZoomScale(-2), 0.5917, 1e-4);
    EXPECT_NEAR(ZoomScale(2), 1.69, 1e-9);
}

// Links store these indices, so changing either order would move the fixed ends of existing links.
TEST(ShapeTest, ConnectionPointsUseTwoNumberings) {
    CRoundRect box(L"s", 0, 0, 100, 50);
    EXPECT_EQ(box.GetConnectionPoint(0), (Point{100, 25}));
    EXPECT_EQ(box.GetConnectionPoint(1), (Point{0, 25}));
    EXPECT_EQ(box.GetConnectionPoint(2), (Point{50, 0}));
    EXPECT_EQ(box.GetConnectionPoint(3), (Point{50, 50}));
    CRoundBegin begin;
    EXPECT_EQ(begin.GetConnectionPoint(0), (Point{20, 0}));
    EXPECT_EQ(begin.GetConnectionPoint(1), (Point{40, 20}));
    EXPECT_EQ(begin.GetConnectionPoint(2), (Point{20, 40}));
    EXPECT_EQ(begin.GetConnectionPoint(3), (Point{0, 20}));
    // Equal distances: the higher index.
    EXPECT_EQ(begin.FindNearestConnectionPoint({20, 20}), 3);
    // The squared distance to the right middle (100,25) is 2, far below that to any other point.
    EXPECT_EQ(box.FindNearestConnectionPoint({99, 26}), 0);
}

TEST(ShapeTest, HandlesAndHitTests) {
    CRoundRect box(L"s", 100, 100, 200, 150);
    EXPECT_EQ(box.GetHandleCount(), 8);
    EXPECT_EQ(box.GetHandlePoint(3), (Point{200, 125}));
    EXPECT_EQ(box.GetHandleCursor(0), Cursor::SizeNwSe);
    EXPECT_EQ(box.GetHandleCursor(7), Cursor::SizeWe);
    EXPECT_TRUE(box.HitTest({100, 100}));
    EXPECT_FALSE(box.HitTest({200, 120}));  // right edge excluded
    // Handle 0 sits at (100,100) and its rect spans 96 up to but not including 104.
    EXPECT_EQ(box.HitHandle({97, 103}), 0);
    EXPECT_EQ(box.HitHandle({150, 150}), 5);
    EXPECT_EQ(box.HitHandle({150, 125}), -1);
    // The connection point (200,125) grown by 6 reaches x 205; 206 would miss.
    EXPECT_EQ(box.HitConnectionPoint({205, 125}), 0);

    CRoundBegin begin;
    EXPECT_EQ(begin.HitHandle({0, 0}), -1);  // circles have no resize handles

    CLine line;
    line.path = {{0, 0}, {100, 0}};
    // The grown box holds y from -5 to 4, so this is the last row that hits.
    EXPECT_TRUE(line.HitTest({50, 4}));
    EXPECT_FALSE(line.HitTest({50, 6}));  // outside the bounding box grown by 5
    line.path = {{0, 0}, {100, 100}};
    EXPECT_TRUE(line.HitTest({50, 55}));  // distance 3.5 to the line
    EXPECT_FALSE(line.HitTest({30, 60}));  // distance 21
    line.path = {{0, 0}, {0, 100}, {100, 100}};
    // The corner is reached through the segment (0,100)-(100,100), whose box grown by 4 ends just
    // before 104.
    EXPECT_TRUE(line.HitTest({103, 103}));
    EXPECT_EQ(line.GetHandleCount(), 5);
    EXPECT_EQ(line.GetHandlePoint(1), (Point{0, 50}));
    EXPECT_EQ(line.GetHandleCursor(1), Cursor::SizeWe);  // vertical segment moves sideways
    EXPECT_EQ(line.GetHandleCursor(3), Cursor::SizeNs);
    EXPECT_EQ(line.GetHandleCursor(2), Cursor::Cross);
}

// Covers a corner stopped by the minimum, a corner with one axis stopped, and a side handle that
// ignores the other axis.
TEST(ShapeTest, BoxHandleDragKeepsNinetyUnits) {
    CRoundRect box(L"s", 100, 100, 200, 200);
    int h = 0;
    box.MoveHandle(h, 500, 500);
    EXPECT_EQ(box.rect, (Rect{110, 110, 200, 200}));
    h = 4;
    // The right edge follows to 400, while the bottom stays at 200 because 120 is above top 110
    // plus 90.
    box.MoveHandle(h, 400, 120);
    EXPECT_EQ(box.rect, (Rect{110, 110, 400, 200}));
    h = 1;
    // Handle 1 is the top middle, so the x of 0 has no effect.
    box.MoveHandle(h, 0, 50);
    EXPECT_EQ(box.rect.top, 50);
    EXPECT_EQ(h, 1);
}

TEST(ShapeTest, BoxesAreClampedToTheCanvasLinksAreNot) {
    ChartView view;
    CRoundRect box(L"s", 2900, 10, 3000, 60);
    box.owner = &view;
    // Left would be 3400 and top -90; they stop at 2900 and 0, and the size of 100 by 50 survives.
    box.Offset(500, -100);
    EXPECT_EQ(box.rect, (Rect{2900, 0, 3000, 50}));
    CRoundRect loose(L"s", 2900, 10, 3000, 60);  // not in a chart: no clamping
    loose.Offset(500, 0);
    EXPECT_EQ(loose.rect.left, 3400);
    CLine line;
    line.owner = &view;
    line.path = {{2990, 0}, {3000, 0}};
    line.Offset(100, -5);
    EXPECT_EQ(line.path[1], (Point{3100, -5}));
    // Without points there is nothing to shift, so a level link of 20 units is laid around the
    // target.
    line.path.clear();
    line.MoveCenterTo(50, 60);
    EXPECT_EQ(line.path, (std::vector<Point>{{40, 60}, {60, 60}}));
}

TEST(LineTest, DraggingTheFirstSegmentOfAnAttachedLinkInsertsABend) {
    CLine line;
    line.startId = 3;
    line.path = {{0, 0}, {0, 90}};
    int h = 1;  // middle of the only segment
    // The bend (0,30) is inserted twice and handle 1 becomes 5, the middle of the segment from
    // (0,30) to (0,90). That segment is vertical, so x becomes 40 and the y of 45 is ignored. The
    // far end moves too, because endId is still -1.
    line.MoveHandle(h, 40, 45);
    ASSERT_EQ(line.path.size(), 4u);
    EXPECT_EQ(line.path[0], (Point{0, 0}));  // the end stays on its box
    EXPECT_EQ(h, 5);
    // The bend one third along the segment; the dragged segment (points 2 and 3) moved sideways.
    EXPECT_EQ(line.path[1], (Point{0, 30}));
    EXPECT_EQ(line.path[2], (Point{40, 30}));
    EXPECT_EQ(line.path[3], (Point{40, 90}));

    CLine free;
    free.path = {{0, 0}, {100, 0}};
    h = 1;
    // The segment is horizontal, so just y is taken; no bend is inserted because startId is -1.
    free.MoveHandle(h, 50, 20);  // detached: the whole segment moves
    EXPECT_EQ(free.path, (std::vector<Point>{{0, 20}, {100, 20}}));
    // Handle 2 is the last of three, the end point itself, and follows the mouse on both axes.
    h = 2;
    free.MoveHandle(h, 120, 30);
    EXPECT_EQ(free.path.back(), (Point{120, 30}));
}

TEST(RoutingTest, JoinsNearestPointsAndKeepsAutomaticEnds) {
    Chart chart;
    ChartView view;
    chart.Attach(&view, nullptr);
    CShape* left = chart.Add(std::make_unique<CRoundRect>(L"a", 100, 100, 200, 150));
    CShape* right = chart.Add(std::make_unique<CRoundRect>(L"b", 400, 100, 500, 150));
    auto* line = static_cast<CLine*>(chart.Add(std::make_unique<CLine>()));
    line->startId = left->id;
    line->endId = right->id;
    // The right middle of the left box and the left middle of the right box are 200 apart, the
    // closest pair.
    chart.Route(*line);
    EXPECT_EQ(line->path, (std::vector<Point>{{200, 125}, {400, 125}}));
    EXPECT_EQ(line->startPoint, -1);

    // The automatic start is now measured against (450,100): its right middle wins with 63125
    // against 90000 for its top.
    line->endPoint = 2;  // fixed: top middle of the right box
    chart.Route(*line);
    EXPECT_EQ(line->path, (std::vector<Point>{{200, 125}, {450, 100}}));

    // The start is still attached and is chosen again, this time towards the kept last point.
    line->endId = 99;  // names no box: keeps its last point
    line->endPoint = -1;
    chart.Route(*line);
    EXPECT_EQ(line->path.back(), (Point{450, 100}));

    Chart fresh;
    fresh.Attach(&view, nullptr);
    MakeInitialChart(fresh);
    ASSERT_EQ(fresh.Size(), 3u);
    // A circle of 40 by 40 centred at (1500,1400).
    EXPECT_EQ(fresh.Shapes()[0]->rect, (Rect{1480, 1380, 1520, 1420}));
    auto* first = static_cast<CLine*>(fresh.Shapes()[2].get());
    EXPECT_EQ(first->path, (std::vector<Point>{{1500, 1420}, {1500, 1580}}));
}

// Links refer to boxes by id, so a repeated id could tie a link to the wrong box. Loading 41 moves
// the counter to 42, and removing 42 does not free it, so the next shape gets 43.
TEST(ChartTest, NewIdsNeverCollideWithLoadedOnes) {
    Chart chart;
    auto loaded = std::make_unique<CRoundRect>();
    loaded->id = 41;
    chart.AddLoaded(std::move(loaded));
    EXPECT_EQ(chart.Add(std::make_unique<CLine>())->id, 42);
    chart.Remove(chart.Find(42));
    EXPECT_EQ(chart.Add(std::make_unique<CLine>())->id, 43);
}

}  // namespace
}  // namespace flowchart
