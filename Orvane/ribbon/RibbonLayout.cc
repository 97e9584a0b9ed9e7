#include "Orvane/ribbon/RibbonLayout.h"

#include <libxml/tree.h>

#include "common/xml/XmlDom.h"
#include "platform/number.h"

namespace Orvane3 {

namespace {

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

bool Flag(const xmlNode* node, std::wstring_view name) {
    const std::optional<int> value = Number(node, name);
    return value.has_value() && *value != 0;
}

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
    for (const xmlNode* n : ChildElements(parent, "Control")) controls.push_back(ReadControl(n));
    return controls;
}

}  // namespace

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
    out.controls = ReadControls(FirstChildElement(ribbon, "Controls"));
    if (const xmlNode* system = FirstChildElement(ribbon, "SystemButton"))
        out.systemButton = ReadControl(system);
    for (const xmlNode* t : ChildElements(FirstChildElement(ribbon, "Tabs"), "Tab")) {
        RibbonTab tab;
        tab.id = Number(t, L"Id");
        tab.caption = Text(t, L"Caption");
        tab.selected = Flag(t, L"Selected");
        for (const xmlNode* g : ChildElements(FirstChildElement(t, "Groups"), "Group")) {
            RibbonGroup group;
            group.id = Number(g, L"Id");
            group.caption = Text(g, L"Caption");
            group.iconId = Number(g, L"IconId").value_or(-1);
            group.controls = ReadControls(FirstChildElement(g, "Controls"));
            tab.groups.push_back(std::move(group));
        }
        out.tabs.push_back(std::move(tab));
    }
    out.quickAccess = ReadControls(FirstChildElement(ribbon, "QuickAccessControls"));
    for (const xmlNode* bar : doc.SelectNodes(L"//CommandBar[not(@Class='CXTPRibbonBar')]")) {
        const std::optional<int> barId = Number(bar, L"BarID");
        if (!barId || out.popups.count(*barId) != 0) continue;  // the first bar of an id wins
        RibbonPopupBar popup;
        popup.cls = Text(bar, L"Class");
        popup.controls = ReadControls(FirstChildElement(bar, "Controls"));
        out.popups[*barId] = std::move(popup);
    }
    layout = std::move(out);
    return true;
}

}  // namespace Orvane3
