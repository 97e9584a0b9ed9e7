// What the two chart editors (the flow-chart trigger and the project canvas) share, free of
// any window system: the chart with its zoom and scroll on the 3000-unit canvas, the dot
// grid, the selection and its rubber band, moving with the 10-unit grid inside the canvas,
// keyboard moves, hit tests and the feedback a window paints.  Each editor adds its own
// mouse handling and edits on top.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/flowchart/Shapes.h"

namespace flowchart {

// Ribbon command ids of both editors.
enum ChartCommand : int {
    CMD_SELECT_MODE = 101,
    CMD_CONNECT_MODE = 102,
    CMD_PAN_MODE = 103,
    CMD_ZOOM_IN = 201,
    CMD_ZOOM_OUT = 202,
    CMD_ZOOM_DEFAULT = 203,
    CMD_DELETE = 204,
    CMD_RELAYOUT = 205,
    CMD_UNDO = 301,
    CMD_REDO = 302,
    CMD_IMPORT = 401,
    CMD_EXPORT = 402,
};

enum DragState : int {
    DRAG_IDLE = 0,
    DRAG_BAND = 1,
    DRAG_HANDLE = 2,
    DRAG_MOVE = 3,
    DRAG_NEW_LINK = 4,
};

struct CommandState {
    bool known = false;  // the id is one of the editor's
    bool enabled = true;
    bool checked = false;
};

enum class Key { Left, Right, Up, Down, Delete };

// Whether segment a-b crosses segment c-d: the ends of each lie strictly on opposite sides of
// the line through the other, or all four points lie on one line.
bool SegmentsCross(Point a, Point b, Point c, Point d);

class EditorBase {
public:
    explicit EditorBase(std::unique_ptr<Chart> chart);
    virtual ~EditorBase() = default;
    EditorBase(const EditorBase&) = delete;
    EditorBase& operator=(const EditorBase&) = delete;

    Chart& GetChart() { return *chart_; }
    const Chart& GetChart() const { return *chart_; }
    const ChartView& View() const { return view_; }

    // --- window geometry --------------------------------------------------------------------
    void SetClientSize(int32_t width, int32_t height);
    int32_t ClientWidth() const { return clientWidth_; }
    int32_t ClientHeight() const { return clientHeight_; }
    // The scroll range is 0 to 3000 times the scale; the page is the client size.
    int32_t ScrollRangeX() const;
    int32_t ScrollRangeY() const { return ScrollRangeX(); }
    int32_t MaxScrollX() const;
    int32_t MaxScrollY() const;
    void SetScroll(int32_t x, int32_t y);
    // The first paint puts the middle of the canvas in the middle of the window, once.
    void CenterOnce();
    // Zooms to the level (ignored outside -2..2) keeping the chart point under the window
    // point.
    void ZoomTo(int level, Point window);
    // The spacing of the grid dots in window pixels at the current zoom.
    int32_t GridStep() const;
    // Wheel: with Control zooms around the pointer, else scrolls one line.
    void Wheel(bool forward, bool control, Point window);

    // --- input, in window pixels (each editor's own edits) -----------------------------------
    virtual void Press(Point window, bool control) = 0;
    // `nowMs`: the time of the move on a steady clock, for what waits on the pointer resting.
    virtual void Move(Point window, int64_t nowMs) = 0;
    virtual void Release(Point window) = 0;
    virtual void DoubleClick(Point window) = 0;
    virtual void KeyPress(Key key, int repeat) = 0;

    // --- state for painting -----------------------------------------------------------------
    int Mode() const { return mode_; }
    const std::vector<CShape*>& Selection() const { return selection_; }
    bool IsSelected(const CShape* shape) const;
    int GetDragState() const { return drag_; }
    Point PressPoint() const { return press_; }
    Point CurrentPoint() const { return current_; }
    // The outline of the selection while it is being moved (chart units), when drawn.
    std::optional<Rect> MovePreview() const;
    // The rubber band (chart units) while one is drawn.
    std::optional<Rect> Band() const;
    // The target of a connection under the pointer while connecting: the shape and the rect
    // to mark (chart units).
    struct ConnectTarget {
        const CShape* shape = nullptr;
        Rect rect;
    };
    std::optional<ConnectTarget> ConnectFeedback() const;
    Cursor CurrentCursor() const { return cursor_; }

protected:
    Point ToChart(Point window) const { return view_.ToChart(window); }
    // The last shape in list order under the point (boxes only unless `linksToo`).
    CShape* Topmost(Point p, bool linksToo) const;
    // The last box with a connection point under the point, and that point's index.
    CShape* BoxWithConnectionPoint(Point p, int* index) const;
    void SelectOnly(CShape* shape);
    void SelectAll();
    Rect SelectionBounds() const;
    // The offset reduced so that the selection's bounding box stays inside the canvas.
    Point ClampOffset(Point delta) const;
    void OffsetSelection(Point delta);
    // Drops every reference to a shape that is about to go.
    virtual void Forget(const CShape* shape);
    // Every selected link and every link that names a selected box.
    std::vector<CLine*> TouchedLinks() const;
    void RerouteTouched();
    void RerouteAll();
    // The first link in list order with a segment crossing one of the box's edges (top,
    // bottom, left, right).
    CLine* FirstLinkCrossing(const CShape& box) const;
    // The zoom commands and their states; false for other ids.
    bool ZoomCommand(int id);
    bool ZoomState(int id, CommandState& state) const;
    // Release of a rubber band: every shape whose corners lie in it becomes selected.
    void SelectInBand();
    // Release of a move: one shape is centred on the 10-unit grid, several keep their
    // offsets; all stay inside the canvas.
    void DropMovedSelection();
    // Arrow keys: the selection moves by the repeat count inside the canvas.
    void MoveSelectionByKey(Key key, int repeat);
    // Scrolls so that the centre of all shapes comes under the window point.
    void CenterShapesUnder(Point window);
    // A link being moved on its own follows the pointer at once.
    bool MovingSingleLink() const;

    // The common start of a press: the press point, pan mode, a drag waiting for its next
    // move, and a handle of the only selected shape.  True when that took the press.
    bool BeginPress(Point window, bool control);
    // Pan mode's move: true when the move was taken.
    bool PanMove(Point window);
    // The start of a move in every mode: a lone link being moved follows the pointer; at rest
    // the cursor shows the handle under the pointer.
    void FollowPointer(Point p);

    std::unique_ptr<Chart> chart_;
    ChartView view_;
    int32_t clientWidth_ = 0;
    int32_t clientHeight_ = 0;
    bool centerPending_ = true;
    int mode_ = CMD_SELECT_MODE;
    int drag_ = DRAG_IDLE;
    Point press_;
    Point current_;
    CShape* dragged_ = nullptr;
    int handle_ = -1;
    CShape* pressed_ = nullptr;
    CLine* newLink_ = nullptr;
    std::vector<CShape*> selection_;
    Cursor cursor_ = Cursor::Arrow;
};

}  // namespace flowchart
