// The shapes of the chart editors: the base of every shape, the links, and the start circle,
// end circle and step boxes of the flow-chart trigger, with their geometry, handles,
// connection points, hit tests and the editing of link paths.  The project canvas adds its
// device boxes on the same base.  Everything here is in chart units on a square canvas of
// kCanvasSize units; the chart view supplies the zoom and scroll that turn chart units into
// window pixels for the tests that depend on pixel sizes.  No drawing and no Qt here: the
// painter of the chart control draws what these classes describe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace flowchart {

inline constexpr int32_t kCanvasSize = 3000;
inline constexpr int kMinZoomLevel = -2;
inline constexpr int kMaxZoomLevel = 2;
// The least width and height a box keeps while one of its handles is dragged.
inline constexpr int32_t kMinBoxSize = 90;

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    Point Center() const { return {left + Width() / 2, top + Height() / 2}; }
    // Left and top inclusive, right and bottom exclusive.
    bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    Rect Grown(int32_t d) const { return {left - d, top - d, right + d, bottom + d}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The scale of a zoom level: 1.3 raised to the level.
double ZoomScale(int level);

// Zoom level and scroll positions of the window that shows a chart.
struct ChartView {
    int zoom = 0;
    int32_t scrollX = 0;
    int32_t scrollY = 0;

    double Scale() const { return ZoomScale(zoom); }
    Point ToWindow(Point chart) const;
    Point ToChart(Point window) const;
    int32_t ToWindowLength(int32_t chart) const;
    // A length of window pixels in chart units (truncated).
    int32_t ToChartLength(int32_t pixels) const;
};

// The mouse cursors a handle asks for.
enum class Cursor {
    Arrow,
    SizeNwSe,
    SizeNs,
    SizeNeSw,
    SizeWe,
    Cross,
};

enum class ShapeKind { Begin, End, Step, Link, Device };

// What a shape asks of the chart that holds it.
class IShapeCallBack {
public:
    virtual void Relayout() = 0;
    virtual void Reserved() = 0;

protected:
    ~IShapeCallBack() = default;
};

class CShape {
public:
    CShape(std::wstring title, int32_t left, int32_t top, int32_t right, int32_t bottom);
    virtual ~CShape() = default;
    CShape(const CShape&) = delete;
    CShape& operator=(const CShape&) = delete;

    virtual ShapeKind Kind() const = 0;
    bool IsBox() const { return Kind() != ShapeKind::Link; }

    virtual int GetHandleCount() const { return 8; }
    virtual Point GetHandlePoint(int index) const;
    // The handle point grown by 4 window pixels on every side, in chart units.
    Rect GetHandleRect(int index) const;
    virtual Cursor GetHandleCursor(int index) const;
    virtual int GetConnectionPointCount() const { return 4; }
    virtual Point GetConnectionPoint(int index) const;
    // The connection point grown by 6 window pixels on every side, in chart units.
    Rect GetConnectionPointRect(int index) const;
    // Smallest squared distance; among equal distances the higher index.
    int FindNearestConnectionPoint(Point p) const;
    virtual bool HitTest(Point p) const { return rect.Contains(p); }
    // First handle (index upward) whose rect holds the point, else -1.
    virtual int HitHandle(Point p) const;
    int HitConnectionPoint(Point p) const;
    // Drags a handle; links may renumber it.
    virtual void MoveHandle(int& handle, int32_t x, int32_t y);
    virtual void Offset(int32_t dx, int32_t dy);
    virtual void MoveCenterTo(int32_t x, int32_t y);
    virtual Rect GetRect() { return rect; }

    IShapeCallBack* callback = nullptr;
    // The view of the chart that holds the shape; null until the shape is put into a chart.
    const ChartView* owner = nullptr;
    std::wstring title;
    int32_t id = -1;
    uint32_t type = 0;  // the project canvas: the device type or the project item's type
    Rect rect;

protected:
    // The grow of handle and connection-point rects: `pixels` in chart units at the owner's
    // zoom (as at zoom 0 without an owner).
    int32_t PixelsInChart(int32_t pixels) const;
};

class CRoundBegin final : public CShape {
public:
    CRoundBegin() : CShape(L"Start", 0, 0, 40, 40) {}
    ShapeKind Kind() const override { return ShapeKind::Begin; }
    Point GetConnectionPoint(int index) const override;
    int HitHandle(Point) const override { return -1; }
};

class CRoundEnd final : public CShape {
public:
    CRoundEnd() : CShape(L"Trig", 0, 0, 40, 40) {}
    ShapeKind Kind() const override { return ShapeKind::End; }
    Point GetConnectionPoint(int index) const override;
    int HitHandle(Point) const override { return -1; }
};

class CRoundRect final : public CShape {
public:
    CRoundRect(std::wstring title = L"Untitled", int32_t left = 0, int32_t top = 0,
               int32_t right = 100, int32_t bottom = 50)
        : CShape(std::move(title), left, top, right, bottom) {}
    ShapeKind Kind() const override { return ShapeKind::Step; }

    // The step's `function` element: parameters, actions and the code template.
    std::wstring functionXml;
};

class CLine final : public CShape {
public:
    CLine();
    ShapeKind Kind() const override { return ShapeKind::Link; }

    int GetHandleCount() const override;
    Point GetHandlePoint(int index) const override;
    Cursor GetHandleCursor(int index) const override;
    bool HitTest(Point p) const override;
    int HitHandle(Point p) const override;
    void MoveHandle(int& handle, int32_t x, int32_t y) override;
    void Offset(int32_t dx, int32_t dy) override;
    void MoveCenterTo(int32_t x, int32_t y) override;
    Rect GetRect() override;

    std::vector<Point> path;
    int32_t flag = 1;    // the trigger chart: 1 True branch, 0 False branch
    uint32_t state = 0;  // the project canvas: bit 0 data, bits 1 and 2 messages pass
    int32_t startId = -1;
    int32_t startPoint = -1;  // connection point, -1 chosen automatically
    int32_t endId = -1;
    int32_t endPoint = -1;
};

int64_t SquaredDistance(Point a, Point b);
// The box's connection point nearest to a point: the first with the smallest squared distance
// in index order.
Point NearestConnectionPoint(const CShape& box, Point to);
// The pair of connection points of two boxes nearest to each other: the first pair (points of
// `from` in index order, and for each the points of `to`) with the smallest squared distance.
void NearestConnectionPair(const CShape& from, const CShape& to, Point& a, Point& b);

// Whether an end of a link names a box (the id of a box; 0 is the start circle of a new chart).
inline bool IsAttached(int32_t boxId) {
    return boxId >= 0;
}

// The shapes of one chart in drawing order, with the ids they are known by.
class Chart {
public:
    virtual ~Chart() = default;
    const std::vector<std::unique_ptr<CShape>>& Shapes() const { return shapes_; }
    std::size_t Size() const { return shapes_.size(); }

    // Appends a new shape under the next free id.
    CShape* Add(std::unique_ptr<CShape> shape);
    // Appends a shape read from a file; it keeps its id, and later new ids lie above it.
    CShape* AddLoaded(std::unique_ptr<CShape> shape);
    // Removes and destroys the shape; false when it is not in the chart.
    bool Remove(const CShape* shape);
    void Clear();
    // Takes every shape of the other chart (used to replace a chart by one read in full).
    void Swap(Chart& other);

    CShape* Find(int32_t id) const;
    // The box (not a link) with the id, or null.
    CShape* FindBox(int32_t id) const;
    int32_t NextId() const { return nextId_; }

    // Re-routes the link between the boxes it names (a straight path of two points): fixed
    // connection points as stored, automatic ones nearest.
    virtual void Route(CLine& line) const;

    // Gives every shape the view and the callback.
    void Attach(const ChartView* view, IShapeCallBack* callback);

private:
    std::vector<std::unique_ptr<CShape>> shapes_;
    int32_t nextId_ = 0;
    const ChartView* view_ = nullptr;
    IShapeCallBack* callback_ = nullptr;
};

// Builds the chart a new editor starts with: the start circle centred at (1500, 1400), the end
// circle at (1500, 1600) and a True link between them, routed.
void MakeInitialChart(Chart& chart);

}  // namespace flowchart
