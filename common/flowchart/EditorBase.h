// What the two chart editors (the flow-chart trigger and the project canvas) share, free of
// any window system: the chart with its zoom and scroll on the 3000-unit canvas, the dot
// grid, the selection and its rubber band, moving with the 10-unit grid inside the canvas,
// keyboard moves, hit tests, the feedback a window paints, and the gestures of the mouse:
// a press on a shape, a handle or a connection point, dragging shapes or a rubber band,
// drawing a link and dropping it, a double-click.  Each editor fills in through hooks what
// its own edits are (what a drawn link is, whether an end may join a box, what a dropped
// move splices, what a double-click opens).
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

    // --- input, in window pixels -------------------------------------------------------------
    // A press on a handle of the only selected shape drags the handle; on a shape selects it
    // (Control adds it) and starts moving it, or in connect mode on a box starts a link; on
    // the empty canvas starts a rubber band, or in connect mode on a connection point a link.
    // While a drag waits for its next move (a link begun by a click) a press starts nothing.
    void Press(Point window, bool control);
    // `nowMs`: the time of the move on a steady clock, for what waits on the pointer resting.
    // The first move of a link being drawn makes the link; its free end then follows the
    // pointer and joins the box under it as far as the editor allows.
    void Move(Point window, int64_t nowMs = 0);
    // Ends the drag: a band selects, a move (when the pointer moved at all) drops the
    // selection, a link end joins what is under it, a drawn link stays only when complete.  A
    // link begun by a click (no move yet) keeps waiting for its next move.
    void Release(Point window);
    // On a shape: what the editor opens for it; on the empty canvas: every shape comes under
    // the pointer.
    void DoubleClick(Point window);
    // Arrow keys move the selection, Delete deletes it.
    void KeyPress(Key key, int repeat);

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
    // Whether the end of a link last dragged was refused where it is (the window shows "not
    // allowed"); cleared by the next press.
    bool Refused() const { return refused_; }

protected:
    // --- what each editor's edits are --------------------------------------------------------
    // Every pointer move, before any gesture sees it.
    virtual void PointerMoved(Point /*window*/, int64_t /*nowMs*/) {}
    // A press in any mode on the shape (null: on the empty canvas) found under the pointer,
    // before the selection changes.
    virtual void PressedAt(CShape* /*hit*/, Point /*window*/) {}
    // Whether a press on the shape starts moving it.
    virtual bool PressStartsMove(const CShape& /*hit*/) const { return true; }
    // A press that takes the shape (in select mode, or on a link in connect mode), after the
    // drag it starts is set.
    virtual void ShapePressed(CShape& /*shape*/) {}
    // Every release, before the drag ends.
    virtual void Released(Point /*window*/) {}
    // Whether links may be drawn and their ends moved now; when not, a drawn link is not made
    // and a dragged end stays where it is, refused.
    virtual bool LinksEditable() const { return true; }
    // A new link in the chart for the user to draw, or null when none can be made now.
    virtual CLine* StartLink() = 0;
    // Joins the link's start or end to the box (`boxId` -1: to nothing) at the connection
    // point (`point` -1: chosen automatically).  False when the editor refuses that end here;
    // the link then stays as it was.
    virtual bool SetLinkEnd(CLine& line, bool start, int32_t boxId, int32_t point);
    // Whether the dragged end of a link is drawn at the connection point of the box under it
    // (else at the pointer).
    virtual bool SnapsLinkEnds() const { return false; }
    // An end of the link was dropped and joined where it lies.
    virtual void LinkEndDropped(CLine& /*line*/) {}
    // Whether a link just drawn stays: both its ends join boxes.
    virtual bool KeepsDrawnLink(const CLine& line) const;
    // Takes out of the chart a drawn link that does not stay.
    virtual void DiscardLink(CLine* line);
    // After a moved selection is dropped: what it lands on (a box dropped on a link).
    virtual void SpliceSelection() {}
    // A double-click on the shape.
    virtual void DoubleClicked(CShape& /*shape*/) {}
    // The Delete key with a selection.
    virtual void DeleteSelection() = 0;
    // A release that ended a gesture, or a key on the selection: the chart may have changed.
    virtual void Edited() {}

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
    // A dragged end of the link (its start when `first`) at the chart point: it joins the box
    // under the point, or the box of the connection point under it, or nothing.
    void DragLinkEnd(CLine& line, bool first, Point p);
    // A dragged end of the link dropped at the chart point: it joins the box of the connection
    // point under it, or the box under it, or nothing.
    void AttachOnRelease(CLine& line, bool first, Point p);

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
    bool refused_ = false;
};

}  // namespace flowchart
