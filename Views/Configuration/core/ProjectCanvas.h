// The project canvas without a window: the project's nodes as device boxes and its links as
// arrows, edited with the chart editors' shared base.  It owns no project data: adding a node,
// drawing, re-ending or deleting a link and deleting a node are calls on the project, and the
// canvas changes only as far as the project accepts.  It also keeps the boxes' positions
// ("Config.XML") and lays them out as a left-to-right tree of the data flow.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Views/Configuration/core/DeviceShape.h"
#include "common/IOVProjectManager.h"
#include "common/flowchart/EditorBase.h"

namespace flowchart {

inline constexpr uint32_t kFirstLinkId = 0x1000000;
inline constexpr const wchar_t* kRefuseDeleteWhileRunning =
    L"正处于运行状态，不能进行删除操作，请停止运行后再试！";
inline constexpr const wchar_t* kRefuseDropWhileRunning =
    L"正处于运行状态，不能进行模块拖入操作，请停止运行后再试！";
inline constexpr const wchar_t* kPositionStream = L"Config.XML";
// The mark (`VERSION` of `SHAPE_INFO`) of position files whose items carry their chart point
// (`CX`, `CY`) beside the window point (`PX`, `PY`).
inline constexpr int32_t kPositionsVersion = 2;

// Links on the project canvas always join the nearest of the boxes' twelve points.
class ProjectChart final : public Chart {
public:
    void Route(CLine& line) const override;
};

class ProjectCanvas final : public EditorBase, public IProjectShapeCallBack {
public:
    ProjectCanvas();
    ~ProjectCanvas() override;

    void SetProject(Orvane3::IOVProjectManager* project) { project_ = project; }
    Orvane3::IOVProjectManager* Project() const { return project_; }
    void SetRunning(bool running);
    bool Running() const { return running_; }

    // Where refusals are told (a popup notice on the window) and the tools pane is filled
    // (null: empty it).
    std::function<void(const std::wstring& text)> onRefusal;
    std::function<void(const CDeviceShape* box)> onTools;

    // --- from the view ----------------------------------------------------------------------
    // Every shape reads its state again.
    void Refresh();
    // Rebuilds the canvas from the project text: new boxes and links for new items, stale
    // shapes removed from the canvas (never from the project); a text that does not load
    // changes nothing.  With `layout` the layout runs when new boxes came.
    void Rebuild(bool layout);
    // Places a node's box at a chart point (the window's centre for a negative coordinate),
    // making the box when it has none; false when it cannot be made.
    bool PlaceDevice(uint32_t id, Point chart);
    // "<LIST>\r\n" + "<ITEM ID="%u"/>\r\n" per selected shape + "</LIST>".
    std::wstring SelectionList() const;
    CShape* Find(uint32_t id) const;
    // A node of the catalogue type dropped at the window point: its new id, or 0.
    uint32_t AddDevice(uint32_t type, Point window);
    // The blink flag, inverted at every tick of the window's 300 ms timer.
    bool Blink() const { return blink_; }
    void ToggleBlink() { blink_ = !blink_; }

    // --- commands and input -----------------------------------------------------------------
    void Command(int id);
    CommandState State(int id) const;
    // The pointer has rested where it last moved for `restedMs`: the module panel of the box
    // under it shows once it has rested long enough.
    void Rest(int64_t restedMs);
    // How long after the last move a module panel is due to show under a resting pointer;
    // -1 when none is.
    int64_t PanelDueAfterMove() const;
    // The pointer left the window: no module panel stays open.
    void Leave();
    // The box under a window point for its context menu (links are not considered).
    CDeviceShape* MenuBoxAt(Point window) const;
    CShape* ActiveShape() const { return active_; }

    // --- positions --------------------------------------------------------------------------
    // MODE 1 to 5 writes "Config.XML" into the storage, 129 to 133 reads it: the centre of
    // each shape's rect under its id, as a window point of the canvas (and, marked, as a
    // chart point too); on reading, matched through the old ids the project reports.
    void Serialize(Orvane3::IOVStorage* storage, std::wstring_view request);
    std::wstring PositionsText() const;
    // Moves the shapes to the positions of the text and shows them all, none selected: a
    // marked text's chart points, any other text's window points on the canvas as it is now.
    void ApplyPositions(const std::wstring& text);
    // Scrolls so that every shape is in the window (the top-left of their bounds a margin in
    // when they do not all fit), as soon as the window has a size; the first paint then
    // centres nothing.
    void RevealShapes();
    // A reveal asked for before the window had a size; true when it scrolled now.
    bool RevealIfPending();

    // IShapeCallBack
    void Relayout() override;
    void Reserved() override {}
    // IProjectShapeCallBack
    bool UpdateLink(uint32_t id, const std::wstring& linkText) override;
    bool GetDeviceText(uint32_t id, std::wstring& text) override;
    bool GetDeviceName(uint32_t id, Orvane3::DeviceTypeInfo& info) override;
    bool QueryDevice(uint32_t id, const std::wstring& query, std::wstring& answer) override;
    bool DeviceCommand(uint32_t id, const std::wstring& command) override;

private:
    void Forget(const CShape* shape) override;
    CDeviceShape* NewBox(uint32_t id, uint32_t type);
    CLine* NewLink(uint32_t id, int32_t from, int32_t to);
    // Removes shapes from the canvas; with `fromProject` the project removes them first, and
    // a shape the project keeps stays.
    void RemoveShapes(const std::vector<CShape*>& shapes, bool fromProject);
    void Splice();
    void Activate(CShape* shape);

    // The canvas's gestures: the pointer shows the module panel of the box under it; a press
    // in select mode activates the box and presses its buttons, which run on release; a press
    // on a showing panel's upper part moves nothing; links are made, re-ended and removed by
    // the project, never while it runs; a dropped box is spliced into the link it lands on;
    // a double-click opens the box.
    void PointerMoved(Point window, int64_t nowMs) override;
    void PressedAt(CShape* hit, Point window) override;
    bool PressStartsMove(const CShape& hit) const override;
    void ShapePressed(CShape& shape) override;
    void Released(Point window) override;
    bool LinksEditable() const override { return !running_; }
    CLine* StartLink() override;
    // The project decides: true when the end was set.
    bool SetLinkEnd(CLine& line, bool start, int32_t boxId, int32_t point) override;
    void LinkEndDropped(CLine& line) override { chart_->Route(line); }
    bool KeepsDrawnLink(const CLine& line) const override;
    void DiscardLink(CLine* line) override { RemoveShapes({line}, true); }
    void SpliceSelection() override { Splice(); }
    void DoubleClicked(CShape& shape) override;
    void DeleteSelection() override;

    Orvane3::IOVProjectManager* project_ = nullptr;
    bool running_ = false;
    bool blink_ = true;
    bool revealPending_ = false;
    CShape* active_ = nullptr;
    // Where and when the pointer last moved in the window, while it is in it.
    bool pointerIn_ = false;
    Point pointer_{};
    int64_t pointerMs_ = 0;
};

// The project canvas's layout: columns by the distance from the sources of the data flow,
// each tree stacked downward, 35 units apart, columns the widest box plus 60 apart.
void LayoutProject(Chart& chart, const ChartView& view);

}  // namespace flowchart
