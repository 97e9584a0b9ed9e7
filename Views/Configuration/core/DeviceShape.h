// A project node on the configuration canvas: a box that shows what its module tells about
// itself through the project — its name and picture, a colour that follows its state (and
// blinks when the state's two colours differ), badges, a progress bar, a panel of command
// buttons shown while the pointer rests on the box, and a context menu.  All of it comes from
// the module's description text (read once) and its state text (read at every refresh).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/IDevice.h"
#include "common/chartui/InstrumentPanels.h"
#include "common/flowchart/Shapes.h"

namespace flowchart {

// What a box and a link ask of the project canvas (the project's answers, by node id).
class IProjectShapeCallBack : public IShapeCallBack {
public:
    virtual bool UpdateLink(uint32_t id, const std::wstring& linkText) = 0;
    virtual bool GetDeviceText(uint32_t id, std::wstring& text) = 0;
    virtual bool GetDeviceName(uint32_t id, Orvane3::DeviceTypeInfo& info) = 0;
    // The node's answer to a query ("NAME"); true when it is not empty.
    virtual bool QueryDevice(uint32_t id, const std::wstring& query, std::wstring& answer) = 0;
    virtual bool DeviceCommand(uint32_t id, const std::wstring& command) = 0;

protected:
    ~IProjectShapeCallBack() = default;
};

// A colour of a state, opaque and fully transparent.
struct StateColor {
    uint8_t r = 127, g = 127, b = 127;
};

struct DeviceMenuItem {
    int32_t logo = 0;
    int32_t enable = 1;
    std::wstring name;
    std::wstring caption;
    std::wstring tip;
    std::wstring command;
};

// One module button of the description.
struct DeviceModule {
    int32_t picture = 0;  // index in the picture strip
    std::wstring command;
    std::wstring tip;
};

class CDeviceShape final : public CShape {
public:
    CDeviceShape() : CShape(L"Untitled", 0, 0, 90, 90) {}
    ShapeKind Kind() const override { return ShapeKind::Device; }
    int GetConnectionPointCount() const override { return 12; }
    Point GetConnectionPoint(int index) const override;
    int HitHandle(Point) const override { return -1; }  // boxes are not resized

    // The project the box reads from; set by the canvas.
    IProjectShapeCallBack* project = nullptr;

    // Name, pictures and description.
    void UpdateInfo();
    // Name again and the state text.
    void UpdateState();
    // Loads a description or state text directly (UpdateInfo and UpdateState use them).
    void ReadDescription(const std::wstring& text);
    void ReadState(const std::wstring& text);

    // Module commands of the box.
    void OnClick() { Command(L""); }
    void OnDoubleClick() { Command(L"OnLButtonDblClk"); }
    // The menu items of the state, and running the chosen one (1-based; 0 runs nothing).
    const std::vector<DeviceMenuItem>& MenuItems() const { return menu_; }
    bool RunMenu(int choice);

    // --- what the box shows -----------------------------------------------------------------
    const std::wstring& Name() const { return name_; }
    bool HasDescription() const { return hasDescription_; }
    const std::wstring& StateName() const { return stateName_; }
    StateColor Color1() const { return color1_; }
    StateColor Color2() const { return color2_; }
    // Badges to draw: picture indexes, at most four.
    std::vector<int32_t> MedalPictures() const;
    // Buttons of the module panel, at most six.
    std::vector<DeviceModule> ModuleButtons() const;
    const std::vector<Orvane3::FrequencyItem>& Frequencies() const { return frequencies_; }
    const std::vector<Orvane3::LogicPenItem>& LogicPens() const { return pens_; }
    Orvane3::ProgressRecord& Progress() { return progress_; }
    HBITMAP Picture() const { return picture_; }
    HBITMAP PictureStrip() const { return strip_; }
    int32_t SaveValue() const { return save_; }

    // --- module panel ----------------------------------------------------------------------
    // Geometry in window pixels of the box's rect R at the zoom scale: the title strip, the
    // sensitive rects of the buttons.
    static Orvane3::CanvasRect TitleStrip(const Orvane3::CanvasRect& r);
    static Orvane3::CanvasRect ButtonRect(const Orvane3::CanvasRect& r, int index, double scale);
    // Hit codes: 1 title strip; 2, 4 ... 64 buttons 0 to 5 while the panel shows; 128 the
    // rest of the upper area; 0 outside.
    int HitCode(const Orvane3::CanvasRect& r, Point window, double scale) const;
    bool PanelShown() const { return panelShown_; }
    // The pointer over the box at `nowMs`; shows the panel after half a second when allowed.
    void Hover(bool inside, bool allowed, int64_t nowMs);
    // When the panel of a box the pointer is over would show (ms of the same clock), or -1
    // when none is due: the pointer is not over it, it shows already or the box has no
    // description.
    int64_t PanelDueAt() const {
        return hovering_ && !panelShown_ && hasDescription_ ? hoverStart_ + kPanelDelayMs + 1 : -1;
    }
    static constexpr int64_t kPanelDelayMs = 500;
    void HidePanel() { panelShown_ = false; }
    bool active = false;
    int pressCode = 0;
    // Runs the button with the code when the panel shows.
    bool RunButton(int code);

private:
    void Command(const std::wstring& text);

    std::wstring name_;
    HBITMAP picture_ = nullptr;
    HBITMAP strip_ = nullptr;
    bool hasDescription_ = false;
    std::map<std::wstring, std::pair<std::wstring, std::wstring>> states_;  // colour texts
    std::map<std::wstring, int32_t> medals_;                                 // picture index
    std::map<std::wstring, DeviceModule> modules_;
    std::wstring stateName_;
    std::wstring colorsFor_;
    StateColor color1_, color2_;
    int32_t save_ = 0;
    std::vector<Orvane3::FrequencyItem> frequencies_;
    std::vector<Orvane3::LogicPenItem> pens_;
    Orvane3::ProgressRecord progress_;
    std::vector<std::wstring> medalNames_;
    std::vector<std::wstring> moduleNames_;
    std::vector<DeviceMenuItem> menu_;
    bool panelShown_ = false;
    bool hovering_ = false;
    int64_t hoverStart_ = 0;
};

// A colour text "r;g;b": at most three decimal numbers, the low 8 bits of each, missing parts 0.
StateColor ParseStateColor(const std::wstring& text);

}  // namespace flowchart
