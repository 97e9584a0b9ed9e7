// Editing the chart as a user does, through the control's logic in window pixels: dropping a
// step on a link, moving and snapping, connecting, deleting, zooming, the command states, and
// the automatic layout.
#include <gtest/gtest.h>

#include "Views/Braxel/core/ChartController.h"
#include "Views/Braxel/core/Layout.h"
#include "common/flowchart/ChartDocument.h"

namespace flowchart {
namespace {

const wchar_t kCatalogue[] =
    L"<TRIGGER><function ID=\"1\" CAPTION=\"步骤\">"
    L"<code VALUE=\"step0:if(true){goto jump_true;}else{goto jump_false;}\"/>"
    L"<params><param NAME=\"P\" DTYPE=\"data\" VALUE=\"1\"/></params></function></TRIGGER>";

// A controller showing the chart at zoom 0 with the window's origin at chart (1000, 1000).
struct Editor {
    ChartController c;
    Editor() {
        c.Catalogue().LoadText(kCatalogue);
        c.SetClientSize(1000, 1000);
        c.SetScroll(1000, 1000);
    }
    static Point W(int32_t x, int32_t y) { return {x - 1000, y - 1000}; }
    const CShape* At(std::size_t i) const { return c.GetChart().Shapes()[i].get(); }
    const CLine& LineAt(std::size_t i) const { return static_cast<const CLine&>(*At(i)); }
    void Click(Point chart, bool control = false) {
        c.Press(W(chart.x, chart.y), control);
        c.Release(W(chart.x, chart.y));
    }
    // A drag as the mouse makes it: a move just off the press point, then one at the target.
    void Drag(Point from, Point to) {
        c.Press(W(from.x, from.y), false);
        c.Move(W(from.x + 1, from.y + 1));
        c.Move(W(to.x, to.y));
        c.Release(W(to.x, to.y));
    }
};

TEST(EditingTest, DroppingAStepOnTheStartLinkSplitsIt) {
    Editor e;
    ASSERT_TRUE(e.c.AddShapeAt(1, Editor::W(1500, 1500)));
    ASSERT_EQ(e.c.GetChart().Size(), 5u);
    const CShape* step = e.At(3);
    EXPECT_EQ(step->title, L"步骤");
    EXPECT_EQ(e.LineAt(2).startId, 0);
    EXPECT_EQ(e.LineAt(2).endId, step->id);
    EXPECT_EQ(e.LineAt(4).startId, step->id);
    EXPECT_EQ(e.LineAt(4).endId, 1);
    EXPECT_EQ(e.LineAt(4).flag, 1);
    // Routed to the box's top and bottom.
    EXPECT_EQ(e.LineAt(2).path.back(), (Point{1500, 1475}));
    EXPECT_EQ(e.LineAt(4).path.front(), (Point{1500, 1525}));
    EXPECT_FALSE(e.c.AddShapeAt(42, Editor::W(100, 100)));  // not in the catalogue
}

TEST(EditingTest, AMovedBoxSnapsToTensAndTheCanvasHoldsIt) {
    Editor e;
    e.c.AddShapeAt(1, Editor::W(1200, 1200));
    const CShape* step = e.At(3);
    e.Drag({1200, 1200}, {1233, 1247});
    EXPECT_EQ(step->rect.Center(), (Point{1230, 1250}));
    // Several shapes move as a group, clamped at the canvas edge.
    e.c.SetScroll(0, 0);
    e.c.Press({0, 0}, false);
    e.c.Move({2000, 2000});  // a band over everything
    e.c.Release({2000, 2000});
    EXPECT_EQ(e.c.Selection().size(), 4u);
    e.c.KeyPress(Key::Left, 5000);
    Rect bounds = step->rect;
    for (const auto& s : e.c.GetChart().Shapes()) {
        bounds.left = std::min(bounds.left, s->rect.left);
    }
    EXPECT_EQ(bounds.left, 0);
}

TEST(EditingTest, ConnectingFromTheStartCircleAndIntoEmptySpace) {
    Editor e;
    e.c.AddShapeAt(1, Editor::W(1200, 1200));
    e.c.Command(CMD_CONNECT_MODE);
    const std::size_t before = e.c.GetChart().Size();
    // From the start circle (id 0) to the step: the new link stays.
    e.Drag({1500, 1400}, {1200, 1200});
    ASSERT_EQ(e.c.GetChart().Size(), before + 1);
    const CLine& link = e.LineAt(before);
    EXPECT_EQ(link.startId, 0);
    EXPECT_EQ(link.endId, e.At(3)->id);
    // Released over empty space: deleted.
    e.Drag({1200, 1200}, {500, 500});
    EXPECT_EQ(e.c.GetChart().Size(), before + 1);
    // Click on the source, then on the target: the link follows the second click.
    e.Click({1200, 1200});
    EXPECT_EQ(e.c.GetDragState(), DRAG_NEW_LINK);
    e.c.Move(Editor::W(1300, 1300));
    e.c.Move(Editor::W(1500, 1600));
    e.c.Press(Editor::W(1500, 1600), false);
    e.c.Release(Editor::W(1500, 1600));
    ASSERT_EQ(e.c.GetChart().Size(), before + 2);
    EXPECT_EQ(e.LineAt(before + 1).endId, 1);
}

TEST(EditingTest, DeleteKeepsTheCirclesAndDeadLinks) {
    Editor e;
    e.c.AddShapeAt(1, Editor::W(1500, 1500));
    int32_t stepId = e.At(3)->id;
    e.Click({1500, 1500});  // the step alone
    EXPECT_EQ(e.c.Selection().size(), 1u);
    e.c.KeyPress(Key::Delete, 1);
    ASSERT_EQ(e.c.GetChart().Size(), 4u);
    EXPECT_EQ(e.LineAt(2).endId, stepId);  // the link keeps the dead id
    // Everything selected: the circles stay.
    e.c.Command(CMD_RELAYOUT);
    e.c.Command(CMD_DELETE);
    ASSERT_EQ(e.c.GetChart().Size(), 2u);
    EXPECT_EQ(e.At(0)->Kind(), ShapeKind::Begin);
    EXPECT_EQ(e.At(1)->Kind(), ShapeKind::End);
    EXPECT_FALSE(e.c.State(CMD_DELETE).enabled);
}

TEST(EditingTest, DoubleClickTogglesTheBranchAndCtrlAddsToTheSelection) {
    Editor e;
    e.Click({1500, 1500});
    e.c.DoubleClick(Editor::W(1500, 1500));
    EXPECT_EQ(e.LineAt(2).flag, 0);
    e.c.DoubleClick(Editor::W(1500, 1500));
    EXPECT_EQ(e.LineAt(2).flag, 1);
    e.Click({1500, 1400});
    e.Click({1500, 1600}, true);
    EXPECT_EQ(e.c.Selection().size(), 2u);
    e.Click({1500, 1400});  // already selected: the selection stays
    EXPECT_EQ(e.c.Selection().size(), 2u);
}

TEST(EditingTest, ZoomLimitsAndCommandStates) {
    Editor e;
    EXPECT_FALSE(e.c.State(CMD_ZOOM_DEFAULT).enabled);
    EXPECT_TRUE(e.c.State(CMD_SELECT_MODE).checked);
    for (int i = 0; i < 4; ++i) e.c.Command(CMD_ZOOM_IN);
    EXPECT_EQ(e.c.View().zoom, 2);
    EXPECT_FALSE(e.c.State(CMD_ZOOM_IN).enabled);
    for (int i = 0; i < 6; ++i) e.c.Command(CMD_ZOOM_OUT);
    EXPECT_EQ(e.c.View().zoom, -2);
    EXPECT_FALSE(e.c.State(CMD_ZOOM_OUT).enabled);
    EXPECT_FALSE(e.c.State(CMD_UNDO).enabled);
    EXPECT_FALSE(e.c.State(999).known);
    // Ctrl + wheel zooms around the pointer: the chart point under it stays.
    e.c.Command(CMD_ZOOM_DEFAULT);
    e.c.SetScroll(1000, 1000);
    Point under = e.c.View().ToChart({400, 300});
    e.c.Wheel(true, true, {400, 300});
    EXPECT_EQ(e.c.View().zoom, 1);
    Point after = e.c.View().ToChart({400, 300});
    EXPECT_LE(std::abs(after.x - under.x), 1);
    EXPECT_LE(std::abs(after.y - under.y), 1);
    // The grid steps of the levels.
    const int steps[] = {11, 15, 10, 13, 16};
    for (int level = -2; level <= 2; ++level) {
        e.c.ZoomTo(level, {0, 0});
        EXPECT_EQ(e.c.GridStep(), steps[level + 2]) << level;
    }
    e.c.Command(CMD_PAN_MODE);
    EXPECT_TRUE(e.c.Selection().empty());
}

TEST(EditingTest, ShownPropertiesAreEditedInTheStep) {
    Editor e;
    std::wstring shown;
    e.c.onShowProperties = [&](const std::wstring& xml) { shown = xml; };
    e.c.AddShapeAt(1, Editor::W(1200, 1200));
    EXPECT_NE(shown.find(L"NAME=\"P\""), shown.npos);
    ASSERT_TRUE(e.c.SetStepProperty(L"P", L"9"));
    const auto& step = static_cast<const CRoundRect&>(*e.At(3));
    EXPECT_NE(step.functionXml.find(L"VALUE=\"9\""), step.functionXml.npos);
    EXPECT_FALSE(e.c.SetStepProperty(L"NOPE", L"1"));
}

// "后退" and "重做" step back and forth through every edit: a drop, a property, a move, a
// branch flag, a deletion and the layout; a new edit forgets what was undone, and a chart read
// from a file starts a history of its own.
TEST(EditingTest, EveryEditCanBeUndoneAndRedone) {
    Editor e;
    auto text = [&] { return WriteChartText(e.c.GetChart()); };
    auto enabled = [&](int id) { return e.c.State(id).enabled; };
    std::wstring shown;
    e.c.onShowProperties = [&](const std::wstring& xml) { shown = xml; };
    EXPECT_FALSE(enabled(CMD_UNDO));
    EXPECT_FALSE(enabled(CMD_REDO));
    std::vector<std::wstring> states{text()};
    e.c.AddShapeAt(1, Editor::W(1200, 1200));
    states.push_back(text());
    EXPECT_TRUE(enabled(CMD_UNDO));
    EXPECT_FALSE(enabled(CMD_REDO));
    ASSERT_TRUE(e.c.SetStepProperty(L"P", L"9"));
    states.push_back(text());
    e.Drag({1200, 1200}, {1300, 1250});
    states.push_back(text());
    e.c.Press(Editor::W(1500, 1500), false);  // the link from the step to the end circle
    e.c.Release(Editor::W(1500, 1500));
    e.c.DoubleClick(Editor::W(1500, 1500));
    states.push_back(text());
    e.c.Command(CMD_RELAYOUT);
    states.push_back(text());
    e.Click({2900, 2900});  // a click on nothing selects nothing and changes nothing
    EXPECT_EQ(e.c.UndoCount(), states.size() - 1);
    e.Click(e.At(3)->rect.Center());
    e.c.KeyPress(Key::Delete, 1);
    states.push_back(text());
    for (std::size_t i = 1; i < states.size(); ++i) EXPECT_NE(states[i], states[i - 1]) << i;
    EXPECT_EQ(e.c.UndoCount(), states.size() - 1);

    for (std::size_t i = states.size() - 1; i-- > 0;) {
        e.c.Command(CMD_UNDO);
        EXPECT_EQ(text(), states[i]) << i;
        EXPECT_TRUE(enabled(CMD_REDO));
    }
    EXPECT_FALSE(enabled(CMD_UNDO));
    for (std::size_t i = 1; i < states.size(); ++i) {
        e.c.Command(CMD_REDO);
        EXPECT_EQ(text(), states[i]) << i;
    }
    EXPECT_FALSE(enabled(CMD_REDO));

    // Back to the property edit: the shown sheet shows the value the step has again.
    for (int i = 0; i < 4; ++i) e.c.Command(CMD_UNDO);
    ASSERT_EQ(text(), states[2]);
    shown.clear();
    e.c.Command(CMD_UNDO);
    EXPECT_NE(shown.find(L"VALUE=\"1\""), std::wstring::npos) << shown.size();
    ASSERT_TRUE(e.c.SetStepProperty(L"P", L"5"));
    EXPECT_FALSE(enabled(CMD_REDO));

    Chart read;
    MakeInitialChart(read);
    e.c.ReplaceChart(read);
    EXPECT_FALSE(enabled(CMD_UNDO));
    EXPECT_FALSE(enabled(CMD_REDO));
}

TEST(LayoutTest, TheWholeChartStaysInSight) {
    // A chain of three steps from the start to the end circle, in a window of 600 by 400: laid
    // out at zoom 0 it reaches past the window's right edge (the end circle at 810 to 850).
    Editor e;
    e.c.SetClientSize(600, 400);
    Chart& chart = e.c.GetChart();
    chart.Clear();
    CShape* from = chart.Add(std::make_unique<CRoundBegin>());
    CShape* end = chart.Add(std::make_unique<CRoundEnd>());
    auto link = [&](CShape* a, CShape* b) {
        auto l = std::make_unique<CLine>();
        l->startId = a->id;
        l->endId = b->id;
        chart.Add(std::move(l));
    };
    for (int i = 0; i < 3; ++i) {
        CShape* step = chart.Add(std::make_unique<CRoundRect>());
        link(from, step);
        from = step;
    }
    link(from, end);
    e.c.Command(CMD_RELAYOUT);
    EXPECT_LT(e.c.View().zoom, 0);

    for (const auto& shape : chart.Shapes()) {
        const Rect r = shape->GetRect();
        const Point a = e.c.View().ToWindow({r.left, r.top});
        const Point b = e.c.View().ToWindow({r.right, r.bottom});
        EXPECT_GE(a.x, 0) << shape->id;
        EXPECT_GE(a.y, 0) << shape->id;
        EXPECT_LE(b.x, 600) << shape->id;
        EXPECT_LE(b.y, 400) << shape->id;
    }
    // The start circle keeps its place in from the top-left corner.
    EXPECT_EQ(e.c.View().ToWindow({chart.Shapes()[0]->rect.left, chart.Shapes()[0]->rect.top}),
              (Point{10, 10}));
}

TEST(LayoutTest, NewChartAndBranches) {
    Editor e;
    e.c.SetScroll(0, 0);
    e.c.Command(CMD_RELAYOUT);
    // Start at window (10, 10); end one column (40 + 100) to its right.
    EXPECT_EQ(e.At(0)->rect, (Rect{10, 10, 50, 50}));
    EXPECT_EQ(e.At(1)->rect, (Rect{150, 10, 190, 50}));
    EXPECT_EQ(e.c.Selection().size(), 3u);

    // Two unconnected charts stack; a cycle without a free box still gets placed.
    Chart chart;
    ChartView view;
    chart.Attach(&view, nullptr);
    auto add = [&](int32_t w) { return chart.Add(std::make_unique<CRoundRect>(L"s", 0, 0, w, 50)); };
    CShape* a = add(100);
    CShape* b = add(100);
    CShape* c = add(100);
    CShape* d = add(100);
    auto link = [&](CShape* from, CShape* to) {
        auto l = std::make_unique<CLine>();
        l->startId = from->id;
        l->endId = to->id;
        chart.Add(std::move(l));
    };
    link(a, b);
    link(c, d);
    link(d, c);
    auto dead = std::make_unique<CLine>();
    dead->startId = a->id;
    dead->endId = 99;  // a deleted box
    chart.Add(std::move(dead));
    CShapeAlgorithm(chart, view).Layout();
    EXPECT_EQ(a->rect.left, 10);
    EXPECT_EQ(b->rect.left, 210);
    EXPECT_EQ(a->rect.top, b->rect.top);
    EXPECT_EQ(c->rect.top, a->rect.bottom + 50);
    EXPECT_EQ(d->rect.left, 210);
}

}  // namespace
}  // namespace flowchart
