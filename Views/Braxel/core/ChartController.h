// The editing logic of the flow-chart control, free of any window system: it owns the chart,
// its zoom and scroll, the selection, the tool mode and the drag in progress, and turns
// commands, mouse and key input (in window pixels) into edits of the chart.  The widget feeds
// it events and paints what it describes; tests drive it directly.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Storage/OVStorage.h"
#include "Views/Braxel/core/Catalogue.h"
#include "Views/Braxel/core/Generator.h"
#include "Views/Braxel/core/Shapes.h"

namespace braxel {

// Ribbon command ids of the editor.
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
    bool known = false;  // the id is one of the chart's
    bool enabled = true;
    bool checked = false;
};

enum class Key { Left, Right, Up, Down, Delete };

class ChartController final : public IShapeCallBack {
public:
    ChartController();
    ChartController(const ChartController&) = delete;
    ChartController& operator=(const ChartController&) = delete;

    Chart& GetChart() { return chart_; }
    const Chart& GetChart() const { return chart_; }
    const ChartView& View() const { return view_; }

    // --- window geometry --------------------------------------------------------------------
    void SetClientSize(int32_t width, int32_t height);
    int32_t ClientWidth() const { return clientWidth_; }
    int32_t ClientHeight() const { return clientHeight_; }
    // The scroll range is 0 to 3000 times the scale; the page is the client size.
    int32_t ScrollRangeX() const;
    int32_t ScrollRangeY() const;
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

    // --- commands ---------------------------------------------------------------------------
    int Mode() const { return mode_; }
    // Runs a chart command; import and export are the widget's (they need a file name).
    void Command(int id);
    CommandState State(int id) const;

    // --- input, in window pixels ------------------------------------------------------------
    void Press(Point window, bool control);
    void Move(Point window);
    void Release(Point window);
    void DoubleClick(Point window);
    void KeyPress(Key key, int repeat);
    // Wheel: with Control zooms around the pointer, else scrolls one line.
    void Wheel(bool forward, bool control, Point window);

    // Adds a link (id 0) or a step of that catalogue function centred at the window point.
    // False when the catalogue has no such function.
    bool AddShapeAt(uint32_t functionId, Point window);

    // --- state for painting -----------------------------------------------------------------
    const std::vector<CShape*>& Selection() const { return selection_; }
    bool IsSelected(const CShape* shape) const;
    int GetDragState() const { return drag_; }
    Point PressPoint() const { return press_; }
    Point CurrentPoint() const { return current_; }
    // The outline of the selection while it is being moved (chart units), when drawn.
    std::optional<Rect> MovePreview() const;
    // The rubber band (chart units) while one is drawn.
    std::optional<Rect> Band() const;
    // The target of a connection under the pointer: the shape and the rect to mark (chart
    // units), while connecting.
    struct ConnectTarget {
        const CShape* shape = nullptr;
        Rect rect;
    };
    std::optional<ConnectTarget> ConnectFeedback() const;
    Cursor CurrentCursor() const { return cursor_; }

    // --- content ----------------------------------------------------------------------------
    FunctionCatalogue& Catalogue() { return catalogue_; }
    const FunctionCatalogue& Catalogue() const { return catalogue_; }
    // The host's bus list; refreshes the options of every step.  False when it does not parse.
    bool SetBusList(std::wstring_view info);
    const std::vector<BusItem>& BusList() const { return buses_; }
    Generation GenerateText() const { return Generate(chart_); }

    // The properties of the step last shown (its id, -1 none) and the edit of one of them.
    int32_t PropertyShapeId() const { return propertyShapeId_; }
    std::function<void(const std::wstring& functionXml)> onShowProperties;
    bool SetStepProperty(std::wstring_view name, std::wstring_view value);

    // Writes or reads the chart as the request says; a read replaces the chart only when it
    // came in whole.  `error` says why a read failed.
    bool Serialize(Orvane3::IOVStorage* storage, std::wstring_view request, std::wstring* error);
    // A ".trig" file.  Export replaces the file only once the new one is complete.
    bool ImportFile(const std::wstring& path, std::wstring* error);
    bool ExportFile(const std::wstring& path, std::wstring* error);

    // Replaces the chart (after a read): the selection and every remembered shape go.
    void ReplaceChart(Chart& chart);

    // IShapeCallBack
    void Relayout() override;
    void Reserved() override {}

private:
    Point ToChart(Point window) const { return view_.ToChart(window); }
    CShape* Topmost(Point p, bool linksToo) const;
    CShape* BoxWithConnectionPoint(Point p, int* index) const;
    void SelectOnly(CShape* shape);
    void ClearSelection();
    Rect SelectionBounds() const;
    // The offset reduced so that the selection's bounding box stays inside the canvas.
    Point ClampOffset(Point delta) const;
    void OffsetSelection(Point delta);
    void DeleteSelection();
    void Forget(const CShape* shape);
    std::vector<CLine*> TouchedLinks() const;
    void RerouteTouched();
    void InsertIntoLink();
    void ShowProperties(CShape* shape);
    void DragLinkEnd(CLine& line, bool first, Point p);
    void AttachOnRelease(CLine& line, bool first, Point p);

    Chart chart_;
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
    int32_t propertyShapeId_ = -1;
    FunctionCatalogue catalogue_;
    std::vector<BusItem> buses_;
};

// Whether segment a-b crosses segment c-d: the ends of each lie strictly on opposite sides of
// the line through the other, or all four points lie on one line.
bool SegmentsCross(Point a, Point b, Point c, Point d);

}  // namespace braxel
