// The VIEW XML text with which a node asks the main frame for a view:
//   <VIEW NAME="..." GUID="{...}" CAPTION="..." FRAMETYPE="PANE_LEFT" SHOW="1"/>
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/guid.h"

namespace Orvane3 {

// Where a view is placed.
enum class ViewFrameType {
    ChildFrame,  // an MDI child frame (anything not below, the empty text included)
    PaneLeft,
    PaneTop,
    PaneBottom,
    PaneFloat,
    PaneRight,  // any other text containing "PANE"
    Dialog,     // "DIALOG": kept hidden until the view asks for its modal dialog
};

ViewFrameType ParseViewFrameType(std::wstring_view text);
inline bool IsPane(ViewFrameType type) {
    return type != ViewFrameType::ChildFrame && type != ViewFrameType::Dialog;
}

struct ViewXml {
    platform::Guid guid;
    std::wstring caption;                                 // CAPTION, default empty
    ViewFrameType frameType = ViewFrameType::ChildFrame;  // FRAMETYPE, default "CHILD_FRAME"
    bool show = true;  // SHOW: only the exact text "1" shows (default "1")
};

// The attributes of the root element; nothing when the text does not parse, has no GUID or
// the GUID is not in registry form.  `error` (when given) says why.
std::optional<ViewXml> ParseViewXml(std::wstring_view text, std::wstring* error = nullptr);

}  // namespace Orvane3
