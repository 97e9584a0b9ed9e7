// The ribbon as the command-bar XML describes it, read into plain records that the ribbon
// widget is built from: the ribbon's own controls, its system button, tabs with groups of
// controls, the quick-access controls and the popup bars by id.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane3 {

struct RibbonControl {
    std::wstring cls;  // "CXTPControlButton", "CXTPControlPopup" ...
    std::optional<int> id;
    std::wstring caption;
    std::wstring tooltip;
    std::wstring description;
    std::optional<int> commandBarId;  // the popup bar a popup control opens
    int icon = -1;                    // index into the view's command-icon strip
    int iconId = -1;                  // the image id (system button, groups)
    bool beginGroup = false;          // a separator goes before it
    bool split = false;               // a split button: the button runs the command

    bool IsPopup() const { return commandBarId.has_value(); }
};

struct RibbonGroup {
    std::optional<int> id;
    std::wstring caption;
    int iconId = -1;
    std::vector<RibbonControl> controls;
};

struct RibbonTab {
    std::optional<int> id;
    std::wstring caption;
    bool selected = false;
    std::vector<RibbonGroup> groups;
};

struct RibbonPopupBar {
    std::wstring cls;
    std::vector<RibbonControl> controls;
};

struct RibbonLayout {
    std::vector<RibbonControl> controls;  // the ribbon's own controls, right of the tabs
    std::optional<RibbonControl> systemButton;
    std::vector<RibbonTab> tabs;
    std::vector<RibbonControl> quickAccess;
    std::map<int, RibbonPopupBar> popups;  // by BarID
};

// Reads the "Settings" text of the command bars; false (with a reason) when it does not parse
// or holds no ribbon bar.
bool ParseRibbonLayout(std::wstring_view xml, RibbonLayout& layout, std::wstring* error = nullptr);

}  // namespace Orvane3
