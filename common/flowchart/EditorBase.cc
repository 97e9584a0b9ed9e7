/*
 * Carries the logic of a chart editor apart from any widget: scroll and zoom, selection, mouse
 * gestures, hit tests and the links between boxes. A gesture runs Press, Move, Release; Press
 * picks the kind of drag, Move follows it and Release applies it and goes back to idle. The
 * methods share the drag kind, the press point, the last pointer position and the dragged shape,
 * with points kept in chart units while the input arrives in window pixels. The selection and drag
 * pointers refer to shapes the chart owns, so a shape has to be forgotten here before it is
 * removed.
 */
#include "common/flowchart/EditorBase.h"

#include <algorithm>

namespace flowchart {

namespace {

// The sign tells on which side of the line from o to a the point b lies, and 0 means on it. The
// operands are widened before subtracting, since differences and products could overflow 32 bits.
int64_t Cross(Point o, Point a, Point b) {
    return (int64_t{a.x} - o.x) * (int64_t{b.y} - o.y) - (int64_t{a.y} - o.y) * (int64_t{b.x} - o.x);
}

// Rounds a coordinate from 0 up to the nearest ten, halves upward: 14 becomes 10 and 15 becomes
// 20.
int32_t RoundTen(int32_t v) {
    return (v + 5) / 10 * 10;
}

Rect Normalized(Point a, Point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

Rect Union(const Rect& a, const Rect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

}  // namespace

// Each segment must have its ends strictly on opposite sides of the other. For (0,0)-(10,10)
// against (0,10)-(10,0) the values are -100, 100, 100 and -100, so they cross. An end that just
// touches the other segment gives a single 0 and does not count; four points on one line do.
bool SegmentsCross(Point a, Point b, Point c, Point d) {
    int64_t d1 = Cross(c, d, a);
    int64_t d2 = Cross(c, d, b);
    int64_t d3 = Cross(a, b, c);
    int64_t d4 = Cross(a, b, d);
    if (d1 == 0 && d2 == 0 && d3 == 0 && d4 == 0) return true;
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

EditorBase::EditorBase(std::unique_ptr<Chart> chart) : chart_(std::move(chart)) {}

// --- geometry ----------------------------------------------------------------------------------

void EditorBase::SetClientSize(int32_t width, int32_t height) {
    clientWidth_ = std::max(0, width);
    clientHeight_ = std::max(0, height);
    // Sets the same position again so that it is clamped to the limits of the new size.
    SetScroll(view_.scrollX, view_.scrollY);
}

int32_t EditorBase::ScrollRangeX() const {
    return static_cast<int32_t>(kCanvasSize * view_.Scale());
}

int32_t EditorBase::MaxScrollX() const {
    // A 3000-pixel canvas in an 800-pixel window scrolls up to 2200. A window wider than the
    // canvas gives 0 and not a negative limit, which std::clamp in SetScroll could not take.
    return std::max(0, ScrollRangeX() - clientWidth_);
}

int32_t EditorBase::MaxScrollY() const {
    return std::max(0, ScrollRangeY() - clientHeight_);
}

void EditorBase::SetScroll(int32_t x, int32_t y) {
    view_.scrollX = std::clamp(x, 0, MaxScrollX());
    view_.scrollY = std::clamp(y, 0, MaxScrollY());
}

void EditorBase::CenterOnce() {
    if (!centerPending_) return;
    // Cleared before scrolling, so later calls leave the user's position alone. The client size
    // should be set by then, as half of it is subtracted below.
    centerPending_ = false;
    SetScroll(ScrollRangeX() / 2 - clientWidth_ / 2, ScrollRangeY() / 2 - clientHeight_ / 2);
}

void EditorBase::ZoomTo(int level, Point window) {
    // Levels out of range are ignored, so the wheel and the commands can pass one step up or down
    // unchecked.
    if (level < kMinZoomLevel || level > kMaxZoomLevel) return;
    // Taken before the zoom changes, because this chart point is to stay under the same window
    // pixel. With chart x 300 under pixel 200, a new scale of 2 needs a scroll of 600 - 200 = 400.
    // Near the canvas edge the clamp wins and the point shifts.
    Point c = view_.ToChart(window);
    view_.zoom = level;
    double s = view_.Scale();
    SetScroll(static_cast<int32_t>(c.x * s) - window.x, static_cast<int32_t>(c.y * s) - window.y);
}

// Finds the smallest multiple of ten chart units that is at least 10 pixels wide, so the grid does
// not become too dense when zoomed out. At a scale of 0.25 the tries give 2, 5, 7 and 10 pixels,
// and the fourth is taken.
int32_t EditorBase::GridStep() const {
    double s = view_.Scale();
    for (int k = 1;; ++k) {
        int32_t step = static_cast<int32_t>(s * 10 * k);
        if (step >= 10) return step;
    }
}

void EditorBase::Wheel(bool forward, bool control, Point window) {
    if (control) {
        ZoomTo(view_.zoom + (forward ? 1 : -1), window);
    } else {
        SetScroll(view_.scrollX, view_.scrollY + (forward ? -100 : 100));
    }
}

// Zooms about the window's top left corner. False means the id is no zoom command and is left to
// the caller.
bool EditorBase::ZoomCommand(int id) {
    switch (id) {
        case CMD_ZOOM_IN: ZoomTo(view_.zoom + 1, {0, 0}); return true;
        case CMD_ZOOM_OUT: ZoomTo(view_.zoom - 1, {0, 0}); return true;
        case CMD_ZOOM_DEFAULT: ZoomTo(0, {0, 0}); return true;
        default: return false;
    }
}

bool EditorBase::ZoomState(int id, CommandState& s) const {
    s.known = true;
    switch (id) {
        case CMD_ZOOM_IN: s.enabled = view_.zoom < kMaxZoomLevel; return true;
        case CMD_ZOOM_OUT: s.enabled = view_.zoom > kMinZoomLevel; return true;
        case CMD_ZOOM_DEFAULT: s.enabled = view_.zoom != 0; return true;
        default: s.known = false; return false;
    }
}

// --- selection ---------------------------------------------------------------------------------

bool EditorBase::IsSelected(const CShape* shape) const {
    return std::find(selection_.begin(), selection_.end(), shape) != selection_.end();
}

void EditorBase::SelectOnly(CShape* shape) {
    selection_.clear();
    if (shape) selection_.push_back(shape);
}

void EditorBase::SelectAll() {
    selection_.clear();
    for (const auto& shape : chart_->Shapes()) selection_.push_back(shape.get());
}

Rect EditorBase::SelectionBounds() const {
    Rect r;
    // The first rectangle is taken as it is; a union with the default one would bring a rectangle
    // into the bounds that belongs to no shape.
    bool first = true;
    for (CShape* s : selection_) {
        Rect b = s->GetRect();
        r = first ? b : Union(r, b);
        first = false;
    }
    return r;
}

Point EditorBase::ClampOffset(Point d) const {
    if (selection_.empty()) return d;
    Rect b = SelectionBounds();
    // Bounds from 100 to 300 may move by -100 to 2700. The inner max keeps the upper limit from
    // falling below the lower one when the selection is larger than the canvas, which std::clamp
    // requires.
    d.x = std::clamp(d.x, -b.left, std::max(-b.left, kCanvasSize - b.right));
    d.y = std::clamp(d.y, -b.top, std::max(-b.top, kCanvasSize - b.bottom));
    return d;
}

void EditorBase::OffsetSelection(Point delta) {
    // The offset is limited once for the whole selection, so shapes keep their distances when one
    // of them reaches the edge.
    Point d = ClampOffset(delta);
    for (CShape* s : selection_) s->Offset(d.x, d.y);
}

// Clears the pointers to a shape that is about to go. It has to run before the chart removes the
// shape, as in DiscardLink, or a later move would use a dangling pointer.
void EditorBase::Forget(const CShape* shape) {
    if (dragged_ == shape) dragged_ = nullptr;
    if (pressed_ == shape) pressed_ = nullptr;
    if (newLink_ == shape) newLink_ = nullptr;
    selection_.erase(std::remove(selection_.begin(), selection_.end(), shape), selection_.end());
}

void EditorBase::SelectInBand() {
    Rect band = Normalized(press_, current_);
    selection_.clear();
    for (const auto& shape : chart_->Shapes()) {
        Rect r = shape->GetRect();
        // Both corners must lie in the band, so a shape only partly covered is not selected.
        if (band.Contains({r.left, r.top}) && band.Contains({r.right, r.bottom})) {
            selection_.push_back(shape.get());
        }
    }
}

bool EditorBase::MovingSingleLink() const {
    return selection_.size() == 1 && selection_[0]->Kind() == ShapeKind::Link;
}

void EditorBase::DropMovedSelection() {
    if (MovingSingleLink()) return;  // it moved with the pointer
    Point d{current_.x - press_.x, current_.y - press_.y};
    if (selection_.size() == 1) {
        CShape* s = selection_[0];
        Point c = s->GetRect().Center();
        // A single box lands with its centre on a multiple of ten: a centre at 203 moved by 14
        // gives 217 and ends at 220. Several shapes move by the plain offset instead, since
        // rounding each one would change their spacing.
        s->MoveCenterTo(RoundTen(c.x + d.x), RoundTen(c.y + d.y));
    } else {
        OffsetSelection(d);
    }
}

void EditorBase::MoveSelectionByKey(Key key, int repeat) {
    // The key's repeat count is the distance in chart units, and at least 1.
    int n = std::max(1, repeat);
    Point d;
    switch (key) {
        case Key::Left: d.x = -n; break;
        case Key::Right: d.x = n; break;
        case Key::Up: d.y = -n; break;
        case Key::Down: d.y = n; break;
        default: return;
    }
    OffsetSelection(d);
    RerouteTouched();
}

void EditorBase::CenterShapesUnder(Point window) {
    if (chart_->Size() == 0) return;
    Rect all;
    bool first = true;
    for (const auto& shape : chart_->Shapes()) {
        Rect b = shape->GetRect();
        all = first ? b : Union(all, b);
        first = false;
    }
    Point c = all.Center();
    double s = view_.Scale();
    SetScroll(static_cast<int32_t>(c.x * s) - window.x, static_cast<int32_t>(c.y * s) - window.y);
}

bool EditorBase::BeginPress(Point window, bool control) {
    press_ = current_ = ToChart(window);
    if (mode_ == CMD_PAN_MODE) {
        drag_ = DRAG_MOVE;
        return true;
    }
    // A link begun by a click is still being drawn when the next press comes; that press belongs
    // to it and must not start another gesture.
    if (drag_ != DRAG_IDLE) return true;
    if (selection_.size() == 1 && !control) {
        CShape* s = selection_[0];
        int h = s->HitHandle(press_);
        // In connect mode the handles of a box are passed over, so a press there starts a link and
        // does not resize the box.
        if (h >= 0 && (mode_ != CMD_CONNECT_MODE || s->Kind() == ShapeKind::Link)) {
            drag_ = DRAG_HANDLE;
            dragged_ = s;
            handle_ = h;
            cursor_ = s->GetHandleCursor(h);
            return true;
        }
    }
    return false;
}

bool EditorBase::PanMove(Point window) {
    if (mode_ != CMD_PAN_MODE) return false;
    Point p = ToChart(window);
    if (drag_ == DRAG_MOVE) {
        double s = view_.Scale();
        // The difference in chart units is scaled back to pixels. If 500 was pressed and the
        // pointer is now at 480, a scale of 1 scrolls by 20, which brings 500 under the pointer
        // again.
        SetScroll(view_.scrollX + static_cast<int32_t>((press_.x - p.x) * s),
                  view_.scrollY + static_cast<int32_t>((press_.y - p.y) * s));
    }
    // Converted anew, because after scrolling the same pixel shows another chart point.
    current_ = ToChart(window);
    return true;
}

void EditorBase::FollowPointer(Point p) {
    // A single link moves at once, by the step since the last position. Move therefore updates
    // current_ only at its end, after this call.
    if (drag_ == DRAG_MOVE && MovingSingleLink() && selection_[0] == dragged_) {
        OffsetSelection({p.x - current_.x, p.y - current_.y});
    }
    if (drag_ == DRAG_IDLE) {
        cursor_ = mode_ == CMD_CONNECT_MODE ? Cursor::Cross : Cursor::Arrow;
        if (selection_.size() == 1 &&
            (mode_ != CMD_CONNECT_MODE || selection_[0]->Kind() == ShapeKind::Link)) {
            int h = selection_[0]->HitHandle(p);
            if (h >= 0) cursor_ = selection_[0]->GetHandleCursor(h);
        }
    }
}

// --- gestures ----------------------------------------------------------------------------------

void EditorBase::Press(Point window, bool control) {
    refused_ = false;
    if (BeginPress(window, control)) return;
    CShape* hit = Topmost(press_, true);
    if (mode_ == CMD_SELECT_MODE) pressed_ = hit;
    PressedAt(hit, window);
    if (hit != nullptr) {
        // Pressing a shape that is already selected keeps the selection, so a group can be dragged
        // by any of its members. Otherwise the shape replaces the selection, or joins it with
        // control held.
        if (!IsSelected(hit)) {
            if (!control) selection_.clear();
            selection_.push_back(hit);
        }
        if (mode_ != CMD_CONNECT_MODE || hit->Kind() == ShapeKind::Link) {
            if (PressStartsMove(*hit)) {
                drag_ = DRAG_MOVE;
                dragged_ = hit;
            }
            ShapePressed(*hit);
        } else {
            drag_ = DRAG_NEW_LINK;
        }
        return;
    }
    selection_.clear();
    if (mode_ == CMD_SELECT_MODE) {
        drag_ = DRAG_BAND;
    } else if (mode_ == CMD_CONNECT_MODE) {
        // A connection point can be hit where the box itself is not, so a link may also start from
        // a press that found no shape.
        drag_ = BoxWithConnectionPoint(press_, nullptr) != nullptr ? DRAG_NEW_LINK : DRAG_BAND;
    }
}

void EditorBase::Move(Point window, int64_t nowMs) {
    PointerMoved(window, nowMs);
    if (PanMove(window)) return;
    Point p = ToChart(window);
    FollowPointer(p);
    switch (drag_) {
        case DRAG_NEW_LINK:
            // The link is made at the first move, not at the press. Its start is attached to
            // whatever lies under the press point, and its free end follows from the next move on.
            if (newLink_ == nullptr) {
                if (!LinksEditable()) break;
                newLink_ = StartLink();
                if (newLink_ == nullptr) break;
                newLink_->path = {press_, press_};
                SelectOnly(newLink_);
                dragged_ = newLink_;
                DragLinkEnd(*newLink_, true, press_);
                // DragLinkEnd has just set the handle to the start, while the pointer drags the
                // other end.
                handle_ = newLink_->GetHandleCount() - 1;
            } else {
                DragLinkEnd(*newLink_, false, p);
            }
            break;
        case DRAG_HANDLE:
            if (dragged_ == nullptr) break;
            if (dragged_->Kind() != ShapeKind::Link) {
                dragged_->MoveHandle(handle_, p.x, p.y);
            } else {
                auto& line = static_cast<CLine&>(*dragged_);
                int last = line.GetHandleCount() - 1;
                // Only the two end handles change what the link joins, so only they need editable
                // links; the inner ones just bend the path.
                if (handle_ == 0 || handle_ == last) {
                    if (LinksEditable()) {
                        DragLinkEnd(line, handle_ == 0, p);
                    } else {
                        refused_ = true;
                    }
                } else {
                    line.MoveHandle(handle_, p.x, p.y);
                }
            }
            cursor_ = dragged_->GetHandleCursor(handle_);
            break;
        default: break;
    }
    current_ = p;
}

void EditorBase::Release(Point window) {
    Released(window);
    Point p = ToChart(window);
    switch (drag_) {
        case DRAG_BAND: SelectInBand(); break;
        case DRAG_MOVE:
            // A press and release on one spot is a click and must not move anything, not even by
            // rounding to the grid. Panning has already scrolled in Move.
            if (mode_ == CMD_PAN_MODE || current_ == press_) break;
            DropMovedSelection();
            SpliceSelection();
            // Comes last, so the links are routed to where the boxes finally lie.
            RerouteTouched();
            break;
        case DRAG_HANDLE:
            if (dragged_ == nullptr) break;
            if (dragged_->Kind() != ShapeKind::Link) {
                RerouteTouched();
            } else if (LinksEditable()) {
                auto& line = static_cast<CLine&>(*dragged_);
                int last = line.GetHandleCount() - 1;
                if (handle_ == 0 || handle_ == last) AttachOnRelease(line, handle_ == 0, p);
            }
            break;
        case DRAG_NEW_LINK:
            if (newLink_ == nullptr) {
                if (!LinksEditable()) break;  // none can be drawn now: the gesture ends
                // Leaves the drag kind set and skips the clean-up below, so a link can also be
                // drawn by click, move and click.
                return;                       // a click: the link follows from the next move
            }
            // A link that does not pass the check is taken out of the chart again, so a drag
            // ending on empty canvas leaves nothing behind.
            if (KeepsDrawnLink(*newLink_)) {
                chart_->Route(*newLink_);
            } else {
                DiscardLink(newLink_);
            }
            newLink_ = nullptr;
            break;
        default: break;
    }
    dragged_ = nullptr;
    drag_ = DRAG_IDLE;
    Edited();
}

void EditorBase::DoubleClick(Point window) {
    // Uses the point of the last press, so a Press has to come first.
    CShape* hit = Topmost(press_, true);
    if (hit != nullptr) {
        DoubleClicked(*hit);
        return;
    }
    CenterShapesUnder(window);
}

void EditorBase::KeyPress(Key key, int repeat) {
    if (selection_.empty()) return;
    if (key == Key::Delete) {
        DeleteSelection();
    } else {
        MoveSelectionByKey(key, repeat);
    }
    Edited();
}

// A box id of -1 is a free end, and a point of -1 means the box without a particular connection
// point. A false result would mark the drag as refused; this version accepts every end.
bool EditorBase::SetLinkEnd(CLine& line, bool start, int32_t boxId, int32_t point) {
    (start ? line.startId : line.endId) = boxId;
    (start ? line.startPoint : line.endPoint) = point;
    return true;
}

bool EditorBase::KeepsDrawnLink(const CLine& line) const {
    return IsAttached(line.startId) && IsAttached(line.endId);
}

void EditorBase::DiscardLink(CLine* line) {
    Forget(line);
    chart_->Remove(line);
}

void EditorBase::DragLinkEnd(CLine& line, bool first, Point p) {
    // Makes sure that a first and a last point exist before one of them is read.
    if (line.path.size() < 2) line.path = {p, p};
    // A copy, because the path is replaced below.
    const Point fixed = first ? line.path.back() : line.path.front();
    int32_t boxId = -1;
    int32_t point = -1;
    Point end = p;
    int index = -1;
    // While dragging, the box under the pointer comes before a connection point, so the point
    // stays -1 there; AttachOnRelease asks in the opposite order and records the exact point.
    if (CShape* box = Topmost(p, false)) {
        boxId = box->id;
        // The box's connection point nearest to the fixed end, chosen again at each move.
        if (SnapsLinkEnds()) end = NearestConnectionPoint(*box, fixed);
    } else if (CShape* box = BoxWithConnectionPoint(p, &index)) {
        boxId = box->id;
        point = index;
        if (SnapsLinkEnds()) end = box->GetConnectionPoint(index);
    }
    // The attachment is not tried when links are not editable. The line still follows the pointer
    // in either case.
    refused_ = !LinksEditable() || !SetLinkEnd(line, first, boxId, point);
    // The path shrinks to a straight line of two points, so the handle index has to be worked out
    // again for the dragged end.
    line.path = first ? std::vector<Point>{end, fixed} : std::vector<Point>{fixed, end};
    handle_ = first ? 0 : line.GetHandleCount() - 1;
}

void EditorBase::AttachOnRelease(CLine& line, bool first, Point p) {
    int index = -1;
    if (CShape* box = BoxWithConnectionPoint(p, &index)) {
        SetLinkEnd(line, first, box->id, index);
    } else if (CShape* box = Topmost(p, false)) {
        SetLinkEnd(line, first, box->id, -1);
    } else {
        // Dropped on empty canvas, the end is detached from the box it had before.
        SetLinkEnd(line, first, -1, -1);
    }
    LinkEndDropped(line);
}

// --- hit tests ---------------------------------------------------------------------------------

CShape* EditorBase::Topmost(Point p, bool linksToo) const {
    const auto& shapes = chart_->Shapes();
    // Runs from the back of the list, so where shapes overlap the later one wins.
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) {
        CShape* s = it->get();
        if (!linksToo && !s->IsBox()) continue;
        if (s->HitTest(p)) return s;
    }
    return nullptr;
}

CShape* EditorBase::BoxWithConnectionPoint(Point p, int* index) const {
    const auto& shapes = chart_->Shapes();
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) {
        CShape* s = it->get();
        if (!s->IsBox()) continue;
        int i = s->HitConnectionPoint(p);
        if (i >= 0) {
            if (index) *index = i;
            return s;
        }
    }
    return nullptr;
}

// --- links -------------------------------------------------------------------------------------

std::vector<CLine*> EditorBase::TouchedLinks() const {
    std::vector<CLine*> links;
    for (const auto& shape : chart_->Shapes()) {
        if (shape->Kind() != ShapeKind::Link) continue;
        auto* line = static_cast<CLine*>(shape.get());
        bool touched = IsSelected(line);
        for (CShape* s : selection_) {
            // A link counts as touched when it is selected itself or when either end is on a
            // selected box, so moving one box brings along links that are not selected.
            if (s->IsBox() && (line->startId == s->id || line->endId == s->id)) touched = true;
        }
        if (touched) links.push_back(line);
    }
    return links;
}

void EditorBase::RerouteTouched() {
    for (CLine* line : TouchedLinks()) chart_->Route(*line);
}

void EditorBase::RerouteAll() {
    for (const auto& shape : chart_->Shapes()) {
        if (shape->Kind() == ShapeKind::Link) chart_->Route(static_cast<CLine&>(*shape));
    }
}

CLine* EditorBase::FirstLinkCrossing(const CShape& box) const {
    Rect r = box.rect;
    const Point edges[4][2] = {{{r.left, r.top}, {r.right, r.top}},
                               {{r.left, r.bottom}, {r.right, r.bottom}},
                               {{r.left, r.top}, {r.left, r.bottom}},
                               {{r.right, r.top}, {r.right, r.bottom}}};
    for (const auto& shape : chart_->Shapes()) {
        if (shape->Kind() != ShapeKind::Link) continue;
        auto* line = static_cast<CLine*>(shape.get());
        // Each path segment is tested against the four edges of the box. Writing k + 1 < size
        // keeps an empty path from wrapping the unsigned count; a path with fewer than two points
        // crosses nothing.
        for (std::size_t k = 0; k + 1 < line->path.size(); ++k) {
            for (const auto& edge : edges) {
                if (SegmentsCross(line->path[k], line->path[k + 1], edge[0], edge[1])) return line;
            }
        }
    }
    return nullptr;
}

// --- feedback ----------------------------------------------------------------------------------

std::optional<Rect> EditorBase::MovePreview() const {
    if (drag_ != DRAG_MOVE || mode_ == CMD_PAN_MODE || selection_.empty()) return std::nullopt;
    if (MovingSingleLink()) return std::nullopt;
    Rect b = SelectionBounds();
    // The same limit as in OffsetSelection, so the preview stops at the canvas edge as the shapes
    // will.
    Point d = ClampOffset({current_.x - press_.x, current_.y - press_.y});
    return Rect{b.left + d.x, b.top + d.y, b.right + d.x, b.bottom + d.y};
}

std::optional<Rect> EditorBase::Band() const {
    if (drag_ != DRAG_BAND) return std::nullopt;
    return Normalized(press_, current_);
}

std::optional<EditorBase::ConnectTarget> EditorBase::ConnectFeedback() const {
    bool endDrag = drag_ == DRAG_NEW_LINK;
    if (drag_ == DRAG_HANDLE && dragged_ && dragged_->Kind() == ShapeKind::Link) {
        int last = dragged_->GetHandleCount() - 1;
        // Dragging an inner handle of a link shows no target, since it cannot attach anything.
        endDrag = handle_ == 0 || handle_ == last;
    }
    if (mode_ != CMD_CONNECT_MODE && !endDrag) return std::nullopt;
    const auto& shapes = chart_->Shapes();
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) {
        int i = (*it)->HitConnectionPoint(current_);
        if (i >= 0) {
            Point c = (*it)->GetConnectionPoint(i);
            // The margin is converted from the zoom, so the mark keeps about the same size on
            // screen.
            int32_t g = view_.ToChartLength(4);
            return ConnectTarget{it->get(), {c.x - g, c.y - g, c.x + g, c.y + g}};
        }
    }
    // Links take part in this test, so a link lying on top of a box hides the box as a target.
    if (CShape* box = Topmost(current_, true); box && box->IsBox()) {
        return ConnectTarget{box, box->rect};
    }
    return std::nullopt;
}

}  // namespace flowchart
