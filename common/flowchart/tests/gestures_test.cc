// The editors' shared gestures through an editor whose hooks are switches: what becomes of a
// drawn link where the editor lets it join or refuses, and where a press ends as a click.
#include <gtest/gtest.h>

#include "common/flowchart/EditorBase.h"

namespace flowchart {
namespace {

// Two boxes, A at (100, 100)-(200, 150) and B at (400, 100)-(500, 150), at zoom 0 with no
// scroll: window pixels are chart units.
class SwitchEditor final : public EditorBase {
public:
    SwitchEditor() : EditorBase(std::make_unique<Chart>()) {
        chart_->Attach(&view_, nullptr);
        a = chart_->Add(std::make_unique<CRoundRect>(L"A", 100, 100, 200, 150));
        b = chart_->Add(std::make_unique<CRoundRect>(L"B", 400, 100, 500, 150));
        SetClientSize(1000, 1000);
        SetScroll(0, 0);
    }
    void SetMode(int mode) { mode_ = mode; }
    void Drag(Point from, Point to) {
        Press(from, false);
        Move({from.x + 1, from.y + 1});
        Move(to);
        Release(to);
    }

    CShape* a = nullptr;
    CShape* b = nullptr;
    bool linksEditable = true;
    bool refuseEnds = false;  // the end of a link may join no box
    int splices = 0;
    int edits = 0;
    int discarded = 0;

private:
    bool LinksEditable() const override { return linksEditable; }
    CLine* StartLink() override {
        return static_cast<CLine*>(chart_->Add(std::make_unique<CLine>()));
    }
    bool SetLinkEnd(CLine& line, bool start, int32_t boxId, int32_t point) override {
        if (refuseEnds && !start && boxId >= 0) return false;
        return EditorBase::SetLinkEnd(line, start, boxId, point);
    }
    void DiscardLink(CLine* line) override {
        ++discarded;
        EditorBase::DiscardLink(line);
    }
    void SpliceSelection() override { ++splices; }
    void DeleteSelection() override {}
    void Edited() override { ++edits; }
};

TEST(GestureTest, ADrawnLinkStaysOnlyWhereTheEditorLetsItJoin) {
    struct Case {
        const char* name;
        bool linksEditable;
        bool refuseEnds;
        Point to;
        bool kept;
        bool refused;  // the window shows "not allowed"
        bool discarded;
    };
    const Case cases[] = {
        {"onto a box", true, false, {450, 125}, true, false, false},
        {"into empty space", true, false, {700, 700}, false, false, true},
        {"onto a box that refuses it", true, true, {450, 125}, false, true, true},
        {"while links cannot be edited", false, false, {450, 125}, false, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SwitchEditor e;
        e.SetMode(CMD_CONNECT_MODE);
        e.linksEditable = k.linksEditable;
        e.refuseEnds = k.refuseEnds;
        e.Drag({150, 125}, k.to);
        EXPECT_EQ(e.GetChart().Size(), k.kept ? 3u : 2u);
        EXPECT_EQ(e.Refused(), k.refused);
        EXPECT_EQ(e.discarded, k.discarded ? 1 : 0);
        EXPECT_EQ(e.GetDragState(), DRAG_IDLE) << "the gesture ended";
        EXPECT_EQ(e.edits, 1);
        if (k.kept) {
            const auto& link = static_cast<const CLine&>(*e.GetChart().Shapes()[2]);
            EXPECT_EQ(link.startId, e.a->id);
            EXPECT_EQ(link.endId, e.b->id);
            EXPECT_EQ(link.path, (std::vector<Point>{{200, 125}, {400, 125}})) << "routed";
        }
        // The next press clears the refusal.
        e.Press({700, 700}, false);
        EXPECT_FALSE(e.Refused());
    }
}

TEST(GestureTest, APressThatEndsWhereItBeganIsAClick) {
    struct Case {
        const char* name;
        std::vector<Point> moves;
        Point release;
        Point centre;  // of A afterwards
        int splices;
    };
    const Case cases[] = {
        {"no move", {}, {150, 125}, {150, 125}, 0},
        {"moved and back", {{151, 126}, {180, 140}, {150, 125}}, {150, 125}, {150, 125}, 0},
        {"dragged", {{151, 126}, {183, 147}}, {183, 147}, {180, 150}, 1},  // on the 10 grid
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SwitchEditor e;
        e.Press({150, 125}, false);
        for (Point p : k.moves) e.Move(p);
        e.Release(k.release);
        EXPECT_EQ(e.a->rect.Center(), k.centre);
        EXPECT_EQ(e.splices, k.splices);
        ASSERT_EQ(e.Selection().size(), 1u);
        EXPECT_EQ(e.Selection()[0], e.a);
        EXPECT_EQ(e.b->rect.Center(), (Point{450, 125}));
    }
}

}  // namespace
}  // namespace flowchart
