/*
 * Merges the command bar XML of the views into one main document and keeps tables that lead a
 * global command or tab id back to its view. LoadMain must succeed first; it also empties the
 * tables and restarts the view numbers at 1. MergeView rewrites the ids inside the view's own
 * document, records them, and then copies tabs and bars into the main one, so the copies already
 * carry global ids. The lookups answer from the tables and do not search the XML.
 */
#include "Orvane/ribbon/CommandBarRegistry.h"

#include <libxml/tree.h>

#include <algorithm>

#include "platform/number.h"

namespace Orvane3 {

namespace {

constexpr const wchar_t* kRibbonBar = L"//CommandBar[@Class='CXTPRibbonBar']";

// On false, value is left untouched, so a caller's default survives a missing or malformed
// attribute. The number is parsed into an int64_t first because that may be a different type from
// long long.
bool ReadNumber(const xmlNode* node, std::wstring_view name, long long& value) {
    std::wstring text;
    if (!GetAttributeText(node, name, text)) return false;
    int64_t parsed = 0;
    if (!platform::ParseInt64Exact(text, parsed)) return false;
    value = parsed;
    return true;
}

// Renumbers one attribute of the element by the view number; false when it holds no number.
bool Renumber(xmlNode* node, std::wstring_view name, int viewNumber, int* global) {
    long long value = 0;
    if (!ReadNumber(node, name, value)) return false;
    const int id = GlobalCommandId(viewNumber, value);
    AddAttribute(node, name, platform::FormatInt(id));
    if (global != nullptr) *global = id;
    return true;
}

}  // namespace

// The tables are cleared before parsing, so a failed load leaves an empty registry that refuses
// merges until a later load succeeds.
BOOL CommandBarRegistry::LoadMain(std::wstring_view text) {
    commands_.clear();
    tabs_.clear();
    nextViewNumber_ = 1;
    loaded_ = main_.LoadXmlTextToDocument(text) != FALSE;
    return loaded_ ? TRUE : FALSE;
}

BOOL CommandBarRegistry::MergeView(const ViewInfo& info, std::wstring_view xml) {
    if (!loaded_ || xml.empty()) return FALSE;
    for (const auto& [id, guid] : tabs_) {
        if (guid == info.guid) return FALSE;  // each view type is merged once
    }
    CXMLDOMDocumentHelpPtr view;
    if (!view.LoadXmlTextToDocument(xml)) return FALSE;
    // Where the view's tabs and popups go; checked before anything changes, so that a
    // refused merge leaves no half-registered view behind.
    xmlNode* mainTabs = main_.SelectSingleNode(std::wstring(kRibbonBar) + L"/Tabs");
    xmlNode* mainBars = main_.SelectSingleNode(L"//CommandBars/CommandBars");
    if (mainTabs == nullptr || mainBars == nullptr) return FALSE;

    const int number = nextViewNumber_;
    std::vector<xmlNode*> elements = view.SelectNodes(L"//Control");
    const std::vector<xmlNode*> groups = view.SelectNodes(L"//Group");
    elements.insert(elements.end(), groups.begin(), groups.end());
    for (xmlNode* element : elements) {
        long long local = 0;
        if (!ReadNumber(element, L"Id", local)) continue;  // stays as it is, not routed
        int global = 0;
        Renumber(element, L"Id", number, &global);
        // A repeated id has been renumbered by now but keeps the entry of its first element;
        // controls come before groups, so a control wins.
        if (commands_.count(global) != 0) continue;
        Command command;
        command.view = info.guid;
        // Keeps the low 16 bits: a local id of 70000 is stored as 4464.
        command.localId = static_cast<UINT>(local & 0xFFFF);
        long long icon = -1;
        // The upper bound also limits the list that GetIconIds allocates, as its size follows the
        // largest icon index.
        if (ReadNumber(element, L"Icon", icon) && icon >= 0 && icon < kMaxCommandIcons) {
            command.icon = static_cast<int>(icon);
        }
        commands_[global] = command;
    }
    // References to bars get the same view number as the ids, so that they still match after
    // renumbering.
    for (xmlNode* element : view.SelectNodes(L"//*[@CommandBarId]")) {
        Renumber(element, L"CommandBarId", number, nullptr);
    }
    for (xmlNode* element : view.SelectNodes(L"//*[@BarID]")) {
        Renumber(element, L"BarID", number, nullptr);
    }
    const std::vector<xmlNode*> viewTabs =
        view.SelectNodes(std::wstring(kRibbonBar) + L"/Tabs/Tab");
    for (xmlNode* tab : viewTabs) {
        int global = 0;
        if (Renumber(tab, L"Id", number, &global)) tabs_[global] = info.guid;
    }

    for (xmlNode* tab : viewTabs) AppendCopy(mainTabs, tab);
    for (xmlNode* bar : view.SelectNodes(L"//CommandBar[not(@Class='CXTPRibbonBar')]")) {
        AppendCopy(mainBars, bar);
    }
    // Advanced on success alone, so a refused merge uses up no view number.
    ++nextViewNumber_;
    return TRUE;
}

std::wstring CommandBarRegistry::GetText() const {
    return loaded_ ? main_.GetXml(TRUE) : std::wstring();
}

BOOL CommandBarRegistry::LookupCommand(int globalId, platform::Guid* view, UINT* localId) const {
    auto it = commands_.find(globalId);
    if (it == commands_.end()) return FALSE;
    if (view != nullptr) *view = it->second.view;
    if (localId != nullptr) *localId = it->second.localId;
    return TRUE;
}

std::vector<int> CommandBarRegistry::GetIconIds(const platform::Guid& view) const {
    int largest = -1;
    for (const auto& [id, command] : commands_) {
        if (command.view == view) largest = std::max(largest, command.icon);
    }
    // Slots are icon indexes: icons 0 and 3 give four entries, with 1 and 2 holding
    // kNoCommandIconId. Without icons, largest stays -1 and the list is empty.
    std::vector<int> ids(static_cast<size_t>(largest + 1), kNoCommandIconId);
    for (const auto& [id, command] : commands_) {
        if (command.view == view && command.icon >= 0) {
            ids[static_cast<size_t>(command.icon)] = id;
        }
    }
    return ids;
}

std::vector<int> CommandBarRegistry::GetTabs(const platform::Guid& view) const {
    std::vector<int> ids;
    for (const auto& [id, guid] : tabs_) {
        if (guid == view) ids.push_back(id);
    }
    return ids;
}

BOOL CommandBarRegistry::LookupTab(int globalTabId, platform::Guid* view) const {
    auto it = tabs_.find(globalTabId);
    if (it == tabs_.end()) return FALSE;
    if (view != nullptr) *view = it->second;
    return TRUE;
}

}  // namespace Orvane3
