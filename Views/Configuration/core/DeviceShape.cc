/*
 * Turns the XML a project supplies about a device into what its shape shows, and maps window
 * points back to device commands. UpdateInfo reads the type's description into tables of state
 * colours, medal pictures and module buttons; UpdateState reads the present state, which refers to
 * those tables by name. Medals and buttons are looked up when asked for, colours while the state
 * is read. Hover decides whether the button panel is shown, and HitCode and RunButton obey that
 * flag.
 */
#include "Views/Configuration/core/DeviceShape.h"

#include "common/xml/XmlDom.h"
#include "platform/number.h"

namespace flowchart {

namespace {

std::wstring Attr(const xmlNode* node, const wchar_t* name) {
    std::wstring value;
    GetAttributeText(node, name, value);
    return value;
}

// "%d" of an attribute: its leading number, 0 when none.
int32_t IntAttr(const xmlNode* node, const wchar_t* name) {
    int64_t v = 0;
    platform::ParseInt64(Attr(node, name), v);
    return static_cast<int32_t>(v);
}

std::wstring NameOf(const xmlNode* node) {
    std::wstring name;
    // Widens byte by byte, which is right for ASCII element names only; libxml2 keeps names in
    // UTF-8.
    for (const xmlChar* c = node ? node->name : nullptr; c && *c; ++c) name += wchar_t(*c);
    return name;
}

// The first child element of the node with that name.
xmlNode* Child(const xmlNode* node, const wchar_t* name) {
    // Accepting null here and in Children lets the readers chain the two: a missing section simply
    // gives an empty list.
    if (node == nullptr) return nullptr;
    for (xmlNode* c = xmlFirstElementChild(const_cast<xmlNode*>(node)); c;
         c = xmlNextElementSibling(c)) {
        if (NameOf(c) == name) return c;
    }
    return nullptr;
}

std::vector<xmlNode*> Children(const xmlNode* node) {
    std::vector<xmlNode*> out;
    if (node == nullptr) return out;
    for (xmlNode* c = xmlFirstElementChild(const_cast<xmlNode*>(node)); c;
         c = xmlNextElementSibling(c)) {
        out.push_back(c);
    }
    return out;
}

// Empty parts are dropped, so "A;;B;" gives A and B.
std::vector<std::wstring> SplitNames(const std::wstring& text) {
    std::vector<std::wstring> names;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(L';', start);
        std::wstring part = text.substr(start, end == std::wstring::npos ? end : end - start);
        if (!part.empty()) names.push_back(part);
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return names;
}

}  // namespace

// Reads up to three numbers parted by semicolons; missing ones stay 0 and larger ones keep their
// low byte, so "300;20" gives 44, 20, 0.
StateColor ParseStateColor(const std::wstring& text) {
    uint8_t parts[3] = {0, 0, 0};
    std::size_t start = 0;
    for (int i = 0; i < 3 && start <= text.size(); ++i) {
        std::size_t end = text.find(L';', start);
        std::wstring part = text.substr(start, end == std::wstring::npos ? end : end - start);
        int64_t v = 0;
        platform::ParseInt64(part, v);
        parts[i] = static_cast<uint8_t>(v & 0xFF);
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return {parts[0], parts[1], parts[2]};
}

// Indexes run in threes: right, left, top, bottom edge, each with its middle first, then the
// quarter points. For a rect from 0,0 to 100,40, index 1 is 100,10 and index 8 is 75,0. The
// default serves 11 and also any index out of range.
Point CDeviceShape::GetConnectionPoint(int index) const {
    const int32_t w = rect.Width();
    const int32_t h = rect.Height();
    const int32_t cx = rect.left + w / 2;
    const int32_t cy = rect.top + h / 2;
    switch (index) {
        case 0: return {rect.right, cy};
        case 1: return {rect.right, rect.top + h / 4};
        case 2: return {rect.right, rect.bottom - h / 4};
        case 3: return {rect.left, cy};
        case 4: return {rect.left, rect.top + h / 4};
        case 5: return {rect.left, rect.bottom - h / 4};
        case 6: return {cx, rect.top};
        case 7: return {rect.left + w / 4, rect.top};
        case 8: return {rect.right - w / 4, rect.top};
        case 9: return {cx, rect.bottom};
        case 10: return {rect.left + w / 4, rect.bottom};
        default: return {rect.right - w / 4, rect.bottom};
    }
}

// Resets the title to the type name, so UpdateState has to run afterwards to bring the device's
// own name back. A failed query leaves everything as it was.
void CDeviceShape::UpdateInfo() {
    if (project == nullptr) return;
    Orvane3::DeviceTypeInfo info;
    if (!project->GetDeviceName(static_cast<uint32_t>(id), info)) return;
    name_ = info.type;
    title = name_;
    picture_ = info.picture;
    strip_ = info.pictureStrip;
    ReadDescription(info.setupTemplate);
}

// Text that is empty or does not parse only clears the flag, which keeps the panel hidden; the
// tables of the previous description stay. Where a name occurs twice in a section, the later entry
// wins.
void CDeviceShape::ReadDescription(const std::wstring& text) {
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    if (text.empty() || !doc.LoadXmlTextToDocument(text)) {
        hasDescription_ = false;
        return;
    }
    hasDescription_ = true;
    states_.clear();
    medals_.clear();
    modules_.clear();
    xmlNode* root = doc.GetDocumentElement();
    for (xmlNode* s : Children(Child(root, L"STATUSES"))) {
        states_[Attr(s, L"NAME")] = {Attr(s, L"COLOR1"), Attr(s, L"COLOR2")};
    }
    for (xmlNode* m : Children(Child(root, L"MEDALS"))) {
        // LOGO counts from 1 and the stored index from 0, so 3 becomes 2 and a missing number
        // becomes -1.
        medals_[Attr(m, L"NAME")] = IntAttr(m, L"LOGO") - 1;
    }
    for (xmlNode* m : Children(Child(root, L"MODLES"))) {
        modules_[Attr(m, L"NAME")] = {IntAttr(m, L"LOGO") - 1, Attr(m, L"MSG"), Attr(m, L"TIP")};
    }
    // A changed description colours the present state anew.
    colorsFor_.clear();
}

// An empty name answer keeps the old title, and missing state text keeps the whole previous state.
void CDeviceShape::UpdateState() {
    if (project == nullptr) return;
    std::wstring answer;
    project->QueryDevice(static_cast<uint32_t>(id), L"NAME", answer);
    name_ = answer;
    if (!answer.empty()) title = answer;
    std::wstring text;
    if (!project->GetDeviceText(static_cast<uint32_t>(id), text) || text.empty()) return;
    ReadState(text);
}

// Everything is cleared first, so text that does not parse leaves no medals, modules or menu and
// hides the progress, while the colours stay.
void CDeviceShape::ReadState(const std::wstring& text) {
    save_ = 0;
    stateName_.clear();
    frequencies_.clear();
    pens_.clear();
    medalNames_.clear();
    moduleNames_.clear();
    menu_.clear();
    double progress = -1;
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    if (doc.LoadXmlTextToDocument(text)) {
        xmlNode* root = doc.GetDocumentElement();
        if (xmlNode* save = Child(root, L"SAVE")) save_ = IntAttr(save, L"VALUE");
        if (xmlNode* statuses = Child(root, L"STATUSES")) {
            stateName_ = Attr(statuses, L"VALUE");
            // This search covers the whole document at any depth, unlike Child, but runs only when
            // a STATUSES element exists.
            for (xmlNode* f : doc.SelectNodes(L"//FREQUENCY")) {
                frequencies_.push_back({Attr(f, L"NAME"), Attr(f, L"VALUE")});
            }
            for (xmlNode* p : doc.SelectNodes(L"//LOGIC_PEN")) {
                pens_.push_back({Attr(p, L"NAME"), static_cast<uint32_t>(IntAttr(p, L"BEGIN")),
                                 static_cast<uint32_t>(IntAttr(p, L"END"))});
            }
            if (xmlNode* p = Child(statuses, L"PROGRESS")) {
                double v = 0;
                if (platform::ParseDouble(Attr(p, L"VALUE"), v) != 0) progress = v;
            }
        }
        if (xmlNode* m = Child(root, L"MEDALS")) medalNames_ = SplitNames(Attr(m, L"VALUE"));
        if (xmlNode* m = Child(root, L"MODLES")) moduleNames_ = SplitNames(Attr(m, L"VALUE"));
        if (xmlNode* menu = Child(root, L"MENU")) {
            for (xmlNode* item : Children(menu)) {
                menu_.push_back({IntAttr(item, L"LOGO"), IntAttr(item, L"ENABLE"),
                                 Attr(item, L"NAME"), Attr(item, L"CAPTION"), Attr(item, L"TIP"),
                                 Attr(item, L"MSG")});
            }
        }
    }
    // Colours are parsed again only when the state name changes or ReadDescription has emptied
    // colorsFor_. A state the description lacks gets zeros for both colours.
    if (!stateName_.empty() && stateName_ != colorsFor_) {
        colorsFor_ = stateName_;
        auto it = states_.find(stateName_);
        color1_ = ParseStateColor(it != states_.end() ? it->second.first : L"");
        color2_ = ParseStateColor(it != states_.end() ? it->second.second : L"");
    }
    // A negative value counts as no progress; the last percentage is kept while hidden.
    progress_.shown = progress >= 0;
    if (progress >= 0) progress_.percent = progress;
}

// At most four medals; an unknown name takes picture 0 instead of losing its place.
std::vector<int32_t> CDeviceShape::MedalPictures() const {
    std::vector<int32_t> pictures;
    for (const std::wstring& name : medalNames_) {
        if (pictures.size() == 4) break;
        auto it = medals_.find(name);
        pictures.push_back(it != medals_.end() ? it->second : 0);
    }
    return pictures;
}

std::vector<DeviceModule> CDeviceShape::ModuleButtons() const {
    std::vector<DeviceModule> buttons;
    for (const std::wstring& name : moduleNames_) {
        // The limit of six fits the hit codes: button 5 gets 2 << 5 = 64, and a seventh would get
        // 128, the code of the shape's body.
        if (buttons.size() == 6) break;
        auto it = modules_.find(name);
        buttons.push_back(it != modules_.end() ? it->second : DeviceModule{});
    }
    return buttons;
}

// Choices count from 1 into the menu of the latest state; 0 and anything past the end run nothing.
bool CDeviceShape::RunMenu(int choice) {
    if (choice < 1 || choice > static_cast<int>(menu_.size())) return false;
    Command(menu_[static_cast<std::size_t>(choice - 1)].command);
    return true;
}

void CDeviceShape::Command(const std::wstring& text) {
    if (project != nullptr) project->DeviceCommand(static_cast<uint32_t>(id), text);
}

// Sizes are fixed and ignore the scale: a rect 0,0 to 100,80 has its strip at 4,60 to 96,76.
Orvane3::CanvasRect CDeviceShape::TitleStrip(const Orvane3::CanvasRect& r) {
    Orvane3::CanvasRect inner{r.left + 4, r.top + 4, r.right - 4, r.bottom - 4};
    return {inner.left, inner.bottom - 16, inner.right, inner.bottom};
}

// Lays buttons out three to a row. With r at 0,0 and scale 1, index 4 is column 1, row 1: x = 34,
// y = 37, grown by 4 to 30,33 to 58,61, so neighbours touch without a gap.
Orvane3::CanvasRect CDeviceShape::ButtonRect(const Orvane3::CanvasRect& r, int index,
                                             double scale) {
    Orvane3::CanvasRect panel{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    int x = panel.left + static_cast<int>((1 + 4 + 28 * (index % 3)) * scale);
    int y = panel.top + static_cast<int>((8 + 28 * (index / 3)) * scale);
    int size = static_cast<int>(20 * scale);
    int grow = static_cast<int>(4 * scale);
    return {x - grow, y - grow, x + size + grow, y + size + grow};
}

// Returns 0 for nothing, 1 for the title strip, 2 << i for button i and 128 for the body. The
// strip is tested first and so wins over a button beneath it.
int CDeviceShape::HitCode(const Orvane3::CanvasRect& r, Point window, double scale) const {
    if (!r.Contains(window.x, window.y)) return 0;
    Orvane3::CanvasRect strip = TitleStrip(r);
    if (strip.Contains(window.x, window.y)) return 1;
    if (window.y >= strip.top) return 0;
    if (panelShown_) {
        const int buttons = static_cast<int>(ModuleButtons().size());
        for (int i = 0; i < buttons; ++i) {
            if (ButtonRect(r, i, scale).Contains(window.x, window.y)) return 2 << i;
        }
    }
    return 128;
}

// The panel changes only during a call, so it needs repeated calls with advancing time to appear.
// While not allowed, the clock restarts each time, and the full delay runs again afterwards.
void CDeviceShape::Hover(bool inside, bool allowed, int64_t nowMs) {
    if (!inside) {
        hovering_ = false;
        panelShown_ = false;
        return;
    }
    if (!hovering_) {
        hovering_ = true;
        hoverStart_ = nowMs;
    }
    panelShown_ = allowed && hasDescription_ && nowMs - hoverStart_ > kPanelDelayMs;
    if (!allowed && !panelShown_) hoverStart_ = nowMs;
}

// Takes a code from HitCode. The buttons are looked up afresh, so the command is that of the
// present state; a code matching no button, such as 6, returns false.
bool CDeviceShape::RunButton(int code) {
    if (!panelShown_ || code < 2 || code > 64) return false;
    auto buttons = ModuleButtons();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (code == (2 << i)) {
            Command(buttons[i].command);
            return true;
        }
    }
    return false;
}

}  // namespace flowchart
