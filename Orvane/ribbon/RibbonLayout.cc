/*
 * Reads command-bar XML into RibbonLayout records in one pass. ParseRibbonLayout finds the bars by
 * XPath and walks down from them through direct children, while small helpers turn attributes into
 * numbers, texts and flags. Absent elements give empty lists and absent numbers give nullopt or
 * -1, so a sparse document still parses. The values are copied out of the DOM, and the records do
 * not refer to it afterwards.
 */
#include "Orvane/ribbon/RibbonLayout.h"

#include <libxml/tree.h>

#include "common/xml/XmlDom.h"
#include "platform/number.h"

namespace Orvane3 {

namespace {

// Gives nullopt alike for a missing attribute, text that is not a number and a number outside int.
// Without the range check, the cast would turn 2147483648 into a wrong id.
std::optional<int> Number(const xmlNode* node, std::wstring_view name) {
    std::wstring text;
    int64_t value = 0;
    if (!GetAttributeText(node, name, text) || !platform::ParseInt64Exact(text, value)) {
        return std::nullopt;
    }
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int>(value);
}

std::wstring Text(const xmlNode* node, std::wstring_view name) {
    std::wstring text;
    GetAttributeText(node, name, text);
    return text;
}

// A number other than 0 is true; a missing or non-numeric value, such as "true", is false.
bool Flag(const xmlNode* node, std::wstring_view name) {
    const std::optional<int> value = Number(node, name);
    return value.has_value() && *value != 0;
}

// The type test skips the whitespace text nodes that lie between elements in indented XML. The
// name comparison is case-sensitive.
bool Named(const xmlNode* node, const char* name) {
    return node != nullptr && node->type == XML_ELEMENT_NODE &&
           xmlStrcmp(node->name, BAD_CAST name) == 0;
}

// Looks at direct children and takes the first match. A null parent gives null, so calls can be
// chained over elements that may be absent.
const xmlNode* Child(const xmlNode* parent, const char* name) {
    for (const xmlNode* n = parent != nullptr ? parent->children : nullptr; n; n = n->next) {
        if (Named(n, name)) return n;
    }
    return nullptr;
}

template <class Fn>
void ForEachChild(const xmlNode* parent, const char* name, Fn fn) {
    for (const xmlNode* n = parent != nullptr ? parent->children : nullptr; n; n = n->next) {
        if (Named(n, name)) fn(n);
    }
}

// The link to a popup bar comes from CommandBarId, not from the class. Control 57603 of the main
// template gets commandBarId 3 and split true, and its icon stays -1 as it has no Icon attribute.
RibbonControl ReadControl(const xmlNode* node) {
    RibbonControl c;
    c.cls = Text(node, L"Class");
    c.id = Number(node, L"Id");
    c.caption = Text(node, L"Caption");
    c.tooltip = Text(node, L"TooltipText");
    c.description = Text(node, L"DescriptionText");
    c.commandBarId = Number(node, L"CommandBarId");
    c.icon = Number(node, L"Icon").value_or(-1);
    c.iconId = Number(node, L"IconId").value_or(-1);
    c.beginGroup = Flag(node, L"BeginGroup");
    c.split = Text(node, L"Type") == L"SplitButtonPopup";
    return c;
}

std::vector<RibbonControl> ReadControls(const xmlNode* parent) {
    std::vector<RibbonControl> controls;
    ForEachChild(parent, "Control", [&](const xmlNode* n) { controls.push_back(ReadControl(n)); });
    return controls;
}

}  // namespace

// Fills a local layout and moves it to the caller at the end, so on failure the caller's layout is
// unchanged. The error text is written only on failure.
bool ParseRibbonLayout(std::wstring_view xml, RibbonLayout& layout, std::wstring* error) {
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(xml)) {
        if (error != nullptr) *error = L"the command bars do not parse: " + doc.LastError();
        return false;
    }
    const xmlNode* ribbon = doc.SelectSingleNode(L"//CommandBar[@Class='CXTPRibbonBar']");
    if (ribbon == nullptr) {
        if (error != nullptr) *error = L"the command bars hold no ribbon bar";
        return false;
    }
    RibbonLayout out;
    // Uses the direct child because groups have Controls elements of their own, which a search at
    // any depth would mix in.
    out.controls = ReadControls(Child(ribbon, "Controls"));
    if (const xmlNode* system = Child(ribbon, "SystemButton"))
        out.systemButton = ReadControl(system);
    ForEachChild(Child(ribbon, "Tabs"), "Tab", [&](const xmlNode* t) {
        RibbonTab tab;
        tab.id = Number(t, L"Id");
        tab.caption = Text(t, L"Caption");
        tab.selected = Flag(t, L"Selected");
        ForEachChild(Child(t, "Groups"), "Group", [&](const xmlNode* g) {
            RibbonGroup group;
            group.id = Number(g, L"Id");
            group.caption = Text(g, L"Caption");
            group.iconId = Number(g, L"IconId").value_or(-1);
            group.controls = ReadControls(Child(g, "Controls"));
            tab.groups.push_back(std::move(group));
        });
        out.tabs.push_back(std::move(tab));
    });
    out.quickAccess = ReadControls(Child(ribbon, "QuickAccessControls"));
    // Also picks up the system button's bar and bars without a class. A bar with no controls is
    // still recorded, which lets BuildMenu tell it from an unknown one.
    for (const xmlNode* bar : doc.SelectNodes(L"//CommandBar[not(@Class='CXTPRibbonBar')]")) {
        const std::optional<int> barId = Number(bar, L"BarID");
        if (!barId || out.popups.count(*barId) != 0) continue;  // the first bar of an id wins
        RibbonPopupBar popup;
        popup.cls = Text(bar, L"Class");
        popup.controls = ReadControls(Child(bar, "Controls"));
        out.popups[*barId] = std::move(popup);
    }
    layout = std::move(out);
    return true;
}

}  // namespace Orvane3
