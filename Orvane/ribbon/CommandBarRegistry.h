// The command-bar registry of the main frame: the ribbon template with the command bars of
// every view library merged in, and the maps from the ribbon's ids back to the views.
//
// A view's commands keep the ids the view knows (local ids); in the ribbon they get ids that
// are unique across views: (view number << 16) | (local id & 0xFFFF), where the view number is
// 1 for the first view type merged, 2 for the second and so on.  The same rule renumbers the
// view's popup bar ids and ribbon tab ids, so nothing a view adds collides with the main
// template (whose ids are all below 65536) or with another view.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/IView.h"
#include "common/xml/XmlDom.h"
#include "platform/guid.h"

namespace Orvane3 {

// The id of an icon slot that no command uses.
constexpr int kNoCommandIconId = 2147483647;
// Icon indexes from here on are not taken: no strip holds that many images.
constexpr int kMaxCommandIcons = 1024;

class CommandBarRegistry {
public:
    struct Command {
        platform::Guid view;
        UINT localId = 0;
        int icon = -1;  // index into the view's command-icon strip; -1 without one
    };

    // Loads the main template, empties both maps and sets the next view number to 1; FALSE
    // when the text does not parse (the registry is then empty).
    BOOL LoadMain(std::wstring_view text);
    // Merges a view type's command bars: its controls, groups, popup bars and ribbon tabs are
    // renumbered, its tabs appended to the ribbon and its popups to the command bars.  FALSE,
    // with nothing changed, when the view type was merged already, the text is empty or does
    // not parse, or the main template has no ribbon tabs to append to.
    BOOL MergeView(const ViewInfo& info, std::wstring_view xml);
    // The main document's XML (declaration line first); empty before LoadMain.
    std::wstring GetText() const;

    // A view command: the view type and the view's local id.
    BOOL LookupCommand(int globalId, platform::Guid* view, UINT* localId) const;
    // The global ids of a view's commands by icon index: (largest index + 1) slots, those
    // without a command holding kNoCommandIconId; empty when no command has an icon.
    std::vector<int> GetIconIds(const platform::Guid& view) const;
    // The global ribbon tab ids of a view type, in tab-map order.
    std::vector<int> GetTabs(const platform::Guid& view) const;
    BOOL LookupTab(int globalTabId, platform::Guid* view) const;

    const std::map<int, Command>& commands() const { return commands_; }
    int nextViewNumber() const { return nextViewNumber_; }

private:
    CXMLDOMDocumentHelpPtr main_;
    std::map<int, Command> commands_;
    std::map<int, platform::Guid> tabs_;
    int nextViewNumber_ = 1;
    bool loaded_ = false;
};

// The view number rule: (view number << 16) | (value & 0xFFFF).
inline int GlobalCommandId(int viewNumber, long long localValue) {
    return static_cast<int>((static_cast<unsigned>(viewNumber) << 16) |
                            (static_cast<unsigned long long>(localValue) & 0xFFFFu));
}

}  // namespace Orvane3
