/*
 * Positions, resizes, hit-tests and routes chart shapes in integer chart units, which ChartView
 * converts to and from window pixels. Handle and connection-point rects are derived on demand from
 * virtual point methods, so the base hit tests serve boxes and links alike. Chart owns the shapes,
 * numbers them and hands them its view and callback. Links name boxes by id, so Route looks the
 * boxes up afresh and rebuilds the path between them. A link's geometry is its path; its rect is a
 * cache that GetRect refreshes.
 */
#include "common/flowchart/Shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace flowchart {

// Widened to 64 bits before subtracting: a difference of 50000 already squares to 2.5 billion,
// beyond int32_t. Callers compare distances, so no root is needed.
int64_t SquaredDistance(Point a, Point b) {
    int64_t dx = int64_t{a.x} - b.x;
    int64_t dy = int64_t{a.y} - b.y;
    return dx * dx + dy * dy;
}

namespace {

// Contains excludes right and bottom, so with d = 4 the rect holds p - 4 through p + 3 on each
// axis.
Rect Around(Point p, int32_t d) {
    return {p.x - d, p.y - d, p.x + d, p.y + d};
}

// Accepts the corners in either order. A horizontal or vertical segment gives an empty rect, which
// holds no point until it is grown.
Rect Bounds(Point a, Point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace

double ZoomScale(int level) {
    return std::pow(1.3, level);
}

// Scales and truncates first, then subtracts the scroll, which is therefore in window pixels. At
// zoom -2 with scrollX 10, chart x 1000 becomes 591 and then 581.
Point ChartView::ToWindow(Point chart) const {
    double s = Scale();
    return {static_cast<int32_t>(chart.x * s) - scrollX, static_cast<int32_t>(chart.y * s) - scrollY};
}

// The scroll must be added before the division. Truncation both ways can lose a unit: at zoom 1,
// chart 11 maps to pixel 14, which maps back to 10.
Point ChartView::ToChart(Point window) const {
    double s = Scale();
    return {static_cast<int32_t>((window.x + scrollX) / s),
            static_cast<int32_t>((window.y + scrollY) / s)};
}

int32_t ChartView::ToWindowLength(int32_t chart) const {
    return static_cast<int32_t>(chart * Scale());
}

int32_t ChartView::ToChartLength(int32_t pixels) const {
    return static_cast<int32_t>(pixels / Scale());
}

// ---------------------------------------------------------------------------------------------

CShape::CShape(std::wstring title_, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : title(std::move(title_)), rect{left, top, right, bottom} {}

// Keeps grab areas about the same size on screen at every zoom: 4 pixels are 3 units at zoom 1 and
// 6 units at zoom -2.
int32_t CShape::PixelsInChart(int32_t pixels) const {
    return owner != nullptr ? owner->ToChartLength(pixels) : pixels;
}

// Handles run clockwise from the top left corner, so opposite handles differ by 4. MoveHandle and
// GetHandleCursor rely on this numbering.
Point CShape::GetHandlePoint(int index) const {
    Point c = rect.Center();
    switch (index) {
        case 0: return {rect.left, rect.top};
        case 1: return {c.x, rect.top};
        case 2: return {rect.right, rect.top};
        case 3: return {rect.right, c.y};
        case 4: return {rect.right, rect.bottom};
        case 5: return {c.x, rect.bottom};
        case 6: return {rect.left, rect.bottom};
        case 7: return {rect.left, c.y};
        default: return c;
    }
}

Rect CShape::GetHandleRect(int index) const {
    return Around(GetHandlePoint(index), PixelsInChart(4));
}

Cursor CShape::GetHandleCursor(int index) const {
    switch (index) {
        case 0:
        case 4: return Cursor::SizeNwSe;
        case 1:
        case 5: return Cursor::SizeNs;
        case 2:
        case 6: return Cursor::SizeNeSw;
        case 3:
        case 7: return Cursor::SizeWe;
        default: return Cursor::Arrow;
    }
}

// The order is right, left, top, bottom, and any other index also gives the bottom. Circles
// override this with another order, so a stored index has meaning only together with its box.
Point CShape::GetConnectionPoint(int index) const {
    Point c = rect.Center();
    switch (index) {
        case 0: return {rect.right, c.y};
        case 1: return {rect.left, c.y};
        case 2: return {c.x, rect.top};
        default: return {c.x, rect.bottom};
    }
}

Rect CShape::GetConnectionPointRect(int index) const {
    return Around(GetConnectionPoint(index), PixelsInChart(6));
}

// NearestConnectionPoint settles ties the other way. From the centre of a circle all four points
// are equally far: this method returns index 3, that function the point of index 0.
int CShape::FindNearestConnectionPoint(Point p) const {
    int best = 0;
    int64_t bestDistance = SquaredDistance(GetConnectionPoint(0), p);
    for (int i = 1; i < GetConnectionPointCount(); ++i) {
        int64_t d = SquaredDistance(GetConnectionPoint(i), p);
        if (d <= bestDistance) {  // equal distances: the higher index wins
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

int CShape::HitHandle(Point p) const {
    for (int i = 0; i < GetHandleCount(); ++i) {
        if (GetHandleRect(i).Contains(p)) return i;
    }
    return -1;
}

int CShape::HitConnectionPoint(Point p) const {
    for (int i = 0; i < GetConnectionPointCount(); ++i) {
        if (GetConnectionPointRect(i).Contains(p)) return i;
    }
    return -1;
}

// Each edge is held against the opposite edge, which stays put, so a box cannot turn inside out.
// With left 100 and right 200, dragging the left edge to 500 stops at 110. A box below the minimum
// jumps to it: with top 100 and bottom 150, dragging the bottom to 160 gives 190. The handle
// number is left as it is.
void CShape::MoveHandle(int& handle, int32_t x, int32_t y) {
    auto moveLeft = [&] { rect.left = std::min(x, rect.right - kMinBoxSize); };
    auto moveRight = [&] { rect.right = std::max(x, rect.left + kMinBoxSize); };
    auto moveTop = [&] { rect.top = std::min(y, rect.bottom - kMinBoxSize); };
    auto moveBottom = [&] { rect.bottom = std::max(y, rect.top + kMinBoxSize); };
    switch (handle) {
        case 0: moveLeft(); moveTop(); break;
        case 1: moveTop(); break;
        case 2: moveRight(); moveTop(); break;
        case 3: moveRight(); break;
        case 4: moveRight(); moveBottom(); break;
        case 5: moveBottom(); break;
        case 6: moveLeft(); moveBottom(); break;
        case 7: moveLeft(); break;
        default: break;
    }
}

// The size is saved first and right and bottom are rebuilt from it, so clamping shifts the box
// without squeezing it.
void CShape::Offset(int32_t dx, int32_t dy) {
    int32_t w = rect.Width();
    int32_t h = rect.Height();
    rect.left += dx;
    rect.top += dy;
    if (owner != nullptr) {
        // The inner max keeps the upper bound from falling below 0 for a shape larger than the
        // canvas; std::clamp requires ordered bounds.
        rect.left = std::clamp(rect.left, 0, std::max(0, kCanvasSize - w));
        rect.top = std::clamp(rect.top, 0, std::max(0, kCanvasSize - h));
    }
    rect.right = rect.left + w;
    rect.bottom = rect.top + h;
}

// Goes through Offset, so the canvas limits apply: a box 100 wide in a chart, sent to centre x 10,
// ends with left 0 and centre 50.
void CShape::MoveCenterTo(int32_t x, int32_t y) {
    Offset(x - (rect.left + rect.right) / 2, y - (rect.top + rect.bottom) / 2);
}

namespace {

// The circles number their connection points clockwise from the top.
Point CircleConnectionPoint(const Rect& rect, int index) {
    Point c = rect.Center();
    switch (index) {
        case 0: return {c.x, rect.top};
        case 1: return {rect.right, c.y};
        case 2: return {c.x, rect.bottom};
        default: return {rect.left, c.y};
    }
}

// The path must not be empty, since its first point seeds the bounds. Right and bottom lie on the
// outermost points, not one past them.
Rect PathBounds(const std::vector<Point>& path) {
    Rect b{path[0].x, path[0].y, path[0].x, path[0].y};
    for (const Point& p : path) {
        b.left = std::min(b.left, p.x);
        b.right = std::max(b.right, p.x);
        b.top = std::min(b.top, p.y);
        b.bottom = std::max(b.bottom, p.y);
    }
    return b;
}

}  // namespace

Point CRoundBegin::GetConnectionPoint(int index) const {
    return CircleConnectionPoint(rect, index);
}

Point CRoundEnd::GetConnectionPoint(int index) const {
    return CircleConnectionPoint(rect, index);
}

// ---------------------------------------------------------------------------------------------

CLine::CLine() : CShape(L"", 0, 0, 100, 0), path{{0, 0}, {100, 0}} {}

// Every path point has a handle and so has the middle of every segment: 3 points give 5 handles.
int CLine::GetHandleCount() const {
    return path.empty() ? 0 : static_cast<int>(path.size()) * 2 - 1;
}

// Even indices are path points, odd ones segment middles. The last valid index is even, so path[k
// + 1] exists for every odd one.
Point CLine::GetHandlePoint(int index) const {
    if (index < 0 || index >= GetHandleCount()) return {};
    std::size_t k = static_cast<std::size_t>(index / 2);
    if (index % 2 == 0) return path[k];
    return {(path[k].x + path[k + 1].x) / 2, (path[k].y + path[k + 1].y) / 2};
}

Cursor CLine::GetHandleCursor(int index) const {
    if (index < 0 || index >= GetHandleCount()) return Cursor::Arrow;
    if (index % 2 == 0) return Cursor::Cross;
    std::size_t k = static_cast<std::size_t>(index / 2);
    // A segment that changes x counts as horizontal, even when slanted, and is dragged up or down.
    // MoveHandle makes the same choice.
    return path[k].x != path[k + 1].x ? Cursor::SizeNs : Cursor::SizeWe;
}

// A two-point link may be slanted, so its bounding box alone would accept points far from it; the
// distance to the line is tested as well. Longer paths are tested by the grown box of each
// segment. The margins are chart units, so they grow and shrink on screen with the zoom.
bool CLine::HitTest(Point p) const {
    if (path.size() < 2) return false;
    if (path.size() == 2) {
        Point a = path[0];
        Point b = path[1];
        if (!Bounds(a, b).Grown(5).Contains(p)) return false;
        double dx = double(b.x) - a.x;
        double dy = double(b.y) - a.y;
        double length = std::hypot(dx, dy);
        // Both ends coincide, so there is no direction to measure against and the division below
        // would be by zero.
        if (length == 0) return std::hypot(double(p.x) - a.x, double(p.y) - a.y) < 10;
        // The cross product over the length is the perpendicular distance. For (0,0)-(100,100) and
        // the point (50,55) it is 500 / 141.4, about 3.5.
        double distance = std::abs(dy * (p.x - a.x) - dx * (p.y - a.y)) / length;
        return distance < 10;
    }
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
        if (Bounds(path[k], path[k + 1]).Grown(4).Contains(p)) return true;
    }
    return false;
}

int CLine::HitHandle(Point p) const {
    return CShape::HitHandle(p);
}

// The caller must keep the updated handle for the rest of the drag. With the old number, every
// further move near an attached start would insert another bend.
void CLine::MoveHandle(int& handle, int32_t x, int32_t y) {
    if (path.size() < 2) return;
    // Dragging next to an attached end first puts a bend one third along the end segment, so
    // that the end itself stays on its box.
    if (IsAttached(startId) && (handle == 1 || handle == 2)) {
        Point p0 = path[0];
        Point p1 = path[1];
        Point j = p0.x == p1.x ? Point{p0.x, p0.y + (p1.y - p0.y) / 3}
                               : Point{p0.x + (p1.x - p0.x) / 3, p0.y};
        // The point goes in twice, giving a segment of no length that opens into the sideways step
        // when the dragged part moves. Two new points before the handle shift its number by 4.
        path.insert(path.begin() + 1, {j, j});
        handle += 4;
    }
    int count = GetHandleCount();
    // Counted again because the start may just have grown. Points inserted behind the handle leave
    // its number alone but put it further from the end, so the next move does not insert again.
    if (IsAttached(endId) && (handle == count - 2 || handle == count - 3)) {
        Point pl = path.back();
        Point pp = path[path.size() - 2];
        Point j = pl.x == pp.x ? Point{pl.x, pl.y - (pl.y - pp.y) / 3}
                               : Point{pl.x - (pl.x - pp.x) / 3, pl.y};
        path.insert(path.end() - 1, {j, j});
    }
    count = GetHandleCount();
    if (handle <= 0) {
        path.front() = {x, y};
        handle = 0;
        return;
    }
    if (handle >= count - 1) {
        path.back() = {x, y};
        handle = count - 1;
        return;
    }
    std::size_t k = static_cast<std::size_t>(handle / 2);
    if (handle % 2 == 1) {
        // The segment moves across its own direction, taking both its points along; the other
        // mouse coordinate is ignored.
        if (path[k].x != path[k + 1].x) {
            path[k].y = path[k + 1].y = y;
        } else {
            path[k].x = path[k + 1].x = x;
        }
        return;
    }
    // A bend moves freely while its neighbours follow on one axis each, so a vertical segment
    // followed by a horizontal one keeps both directions.
    if (path[k - 1].x == path[k].x) {
        path[k - 1].x = path[k].x = x;
        path[k].y = path[k + 1].y = y;
    } else {
        path[k - 1].y = path[k].y = y;
        path[k].x = path[k + 1].x = x;
    }
}

// Links are not held to the canvas, with or without an owner. The cached rect is stale until the
// next GetRect.
void CLine::Offset(int32_t dx, int32_t dy) {
    for (Point& p : path) {
        p.x += dx;
        p.y += dy;
    }
}

void CLine::MoveCenterTo(int32_t x, int32_t y) {
    if (path.empty()) {
        path = {{x - 10, y}, {x + 10, y}};
        return;
    }
    Rect b = PathBounds(path);
    Offset(x - (b.left + b.right) / 2, y - (b.top + b.bottom) / 2);
}

// Width and height are at least 1, so a straight horizontal or vertical link still has a rect that
// can contain points.
Rect CLine::GetRect() {
    if (path.empty()) return rect;
    Rect b = PathBounds(path);
    rect = {b.left, b.top, b.left + std::max(1, b.Width()), b.top + std::max(1, b.Height())};
    return rect;
}

// ---------------------------------------------------------------------------------------------

CShape* Chart::Add(std::unique_ptr<CShape> shape) {
    shape->id = nextId_++;
    shape->owner = view_;
    shape->callback = callback_;
    shapes_.push_back(std::move(shape));
    return shapes_.back().get();
}

CShape* Chart::AddLoaded(std::unique_ptr<CShape> shape) {
    // The guard avoids overflow in id + 1.
    if (shape->id >= nextId_) nextId_ = shape->id == INT32_MAX ? INT32_MAX : shape->id + 1;
    shape->owner = view_;
    shape->callback = callback_;
    shapes_.push_back(std::move(shape));
    return shapes_.back().get();
}

// Links naming a removed box keep its id. FindBox then returns null, and Route treats that end as
// loose.
bool Chart::Remove(const CShape* shape) {
    auto it = std::find_if(shapes_.begin(), shapes_.end(),
                           [&](const std::unique_ptr<CShape>& s) { return s.get() == shape; });
    if (it == shapes_.end()) return false;
    shapes_.erase(it);
    return true;
}

// The id counter keeps running, so old ids are not given out again.
void Chart::Clear() {
    shapes_.clear();
}

void Chart::Swap(Chart& other) {
    shapes_.swap(other.shapes_);
    std::swap(nextId_, other.nextId_);
    // View and callback belong to each chart and are not swapped. Without attaching again, the
    // shapes would still point to the view of the chart they came from.
    Attach(view_, callback_);
    other.Attach(other.view_, other.callback_);
}

CShape* Chart::Find(int32_t id) const {
    if (id < 0) return nullptr;
    for (const auto& s : shapes_) {
        if (s->id == id) return s.get();
    }
    return nullptr;
}

CShape* Chart::FindBox(int32_t id) const {
    if (id < 0) return nullptr;
    for (const auto& s : shapes_) {
        // The search goes on past a link with this id, so a link's end cannot resolve to another
        // link.
        if (s->id == id && s->IsBox()) return s.get();
    }
    return nullptr;
}

void Chart::Attach(const ChartView* view, IShapeCallBack* callback) {
    view_ = view;
    callback_ = callback;
    for (auto& s : shapes_) {
        s->owner = view;
        s->callback = callback;
    }
}

Point NearestConnectionPoint(const CShape& box, Point to) {
    Point best = box.GetConnectionPoint(0);
    int64_t bestDistance = SquaredDistance(best, to);
    for (int i = 1; i < box.GetConnectionPointCount(); ++i) {
        Point c = box.GetConnectionPoint(i);
        int64_t d = SquaredDistance(c, to);
        if (d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

void NearestConnectionPair(const CShape& from, const CShape& to, Point& a, Point& b) {
    a = from.GetConnectionPoint(0);
    b = to.GetConnectionPoint(0);
    // -1 means no pair has been measured yet; real distances are never negative.
    int64_t best = -1;
    for (int i = 0; i < from.GetConnectionPointCount(); ++i) {
        for (int j = 0; j < to.GetConnectionPointCount(); ++j) {
            Point p = from.GetConnectionPoint(i);
            Point q = to.GetConnectionPoint(j);
            int64_t d = SquaredDistance(p, q);
            if (best < 0 || d < best) {
                best = d;
                a = p;
                b = q;
            }
        }
    }
}

// With at least one box found, the path becomes a straight two-point one and earlier bends are
// dropped. With none, it stays as it is. Automatic ends remain -1, so they are chosen anew at each
// call.
void Chart::Route(CLine& line) const {
    const CShape* s = FindBox(line.startId);
    const CShape* e = FindBox(line.endId);
    auto fixedPoint = [](const CShape& box, int32_t index) {
        // An index beyond the box's points is pulled into range: 9 becomes 3 on a box with four.
        return box.GetConnectionPoint(std::clamp(index, 0, box.GetConnectionPointCount() - 1));
    };
    if (line.path.empty()) line.path = {{0, 0}, {100, 0}};
    // Copied before the path is replaced, because an end without a box keeps its old place.
    Point first = line.path.front();
    Point last = line.path.back();
    if (s != nullptr) {
        if (line.startPoint < 0) {
            if (e != nullptr && line.endPoint < 0) {
                Point a, b;
                NearestConnectionPair(*s, *e, a, b);
                line.path = {a, b};
            } else if (e != nullptr) {
                Point b = fixedPoint(*e, line.endPoint);
                line.path = {NearestConnectionPoint(*s, b), b};
            } else {
                line.path = {NearestConnectionPoint(*s, last), last};
            }
        } else {
            Point a = fixedPoint(*s, line.startPoint);
            if (e == nullptr) {
                line.path = {a, last};
            } else if (line.endPoint < 0) {
                line.path = {a, NearestConnectionPoint(*e, a)};
            } else {
                line.path = {a, fixedPoint(*e, line.endPoint)};
            }
        }
    } else if (e != nullptr) {
        Point b = line.endPoint < 0 ? NearestConnectionPoint(*e, first) : fixedPoint(*e, line.endPoint);
        line.path = {first, b};
    }
    line.GetRect();
}

// The link copies the ids of the new circles because Clear does not restart numbering. The nearest
// pair is the bottom of the start circle and the top of the end circle, so the path runs from
// (1500,1420) to (1500,1580).
void MakeInitialChart(Chart& chart) {
    chart.Clear();
    CShape* begin = chart.Add(std::make_unique<CRoundBegin>());
    begin->MoveCenterTo(1500, 1400);
    CShape* end = chart.Add(std::make_unique<CRoundEnd>());
    end->MoveCenterTo(1500, 1600);
    auto link = std::make_unique<CLine>();
    link->startId = begin->id;
    link->endId = end->id;
    link->flag = 1;
    auto* line = static_cast<CLine*>(chart.Add(std::move(link)));
    chart.Route(*line);
}

}  // namespace flowchart
