/*
 * Builds the XML of a node's setup sheet and sends a changed value back to the part that owns it.
 * GetProperties takes the node's own text from BuildSetupXml, parses it into combined_ and appends
 * the module sheets under its root. SetProperty looks the path up in combined_ and uses the
 * position bytes of the id to choose a module sheet or the node's SetSetupValue. The sheet
 * therefore has to be built before a value can be set.
 */
#include "Orvane/framework/DeviceSetup.h"

#include "Orvane/framework/BaseDevice.h"
#include "common/Resource.h"

using namespace Orvane3;

// The order of the three categories matters: they take positions 1, 2 and 3 under the root, which
// BuildSetupXml and SetSetupValue use as fixed numbers. An input or output category without
// entries is hidden, not removed, so these positions hold.
ORVANE_HTML_RESOURCE(
    kSetupSheetTemplate,
    "<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n"
    "<OVDEVICE NAME=\"OVDevice\" CAPTION=\"DEVICE_NAME设置\" CTYPE=\"CATEGORY\" DTYPE=\"ULONG\" "
    "VALUE=\"1\">"
    "<BASESETUP NAME=\"Setup\" CAPTION=\"基本信息设置\" CTYPE=\"CATEGORY\" DTYPE=\"ULONG\" "
    "VALUE=\"1\">"
    "<SETUP NAME=\"DeviceName\" CAPTION=\"模块名称\" CTYPE=\"EDIT\" DTYPE=\"STRING\" "
    "VALUE=\"DEVICE_NAME\" TIP=\"请输入你需要输入的模块名称\"/>"
    "</BASESETUP>"
    "<INDATA NAME=\"InDataSetup\" CAPTION=\"输入总线设置\" CTYPE=\"CATEGORY\" DTYPE=\"ULONG\" "
    "VALUE=\"1\" HIDE=\"0\"/>"
    "<OUTDATA NAME=\"OutDataSetup\" CAPTION=\"输出总线设置\" CTYPE=\"CATEGORY\" DTYPE=\"ULONG\" "
    "VALUE=\"1\" HIDE=\"0\"/>"
    "</OVDEVICE>");

ORVANE_HTML_RESOURCE(kSetupOutputTemplate,
                     "<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n"
                     "<SETUP NAME=\"OUT_DATA_NAME\" CAPTION=\"OUT_DATA_CAPTION\" CTYPE=\"EDIT\" "
                     "DTYPE=\"STRING\" VALUE=\"OUT_CAPTION\" ENABLE=\"CAN_RENAME\" "
                     "TIP=\"请输入该数据信号，对外名称\"/>");

namespace {

// The top-level position (first level) and the position below it (second level) of an id.
uint32_t Level(XmlNodeId id, int level) {
    // One byte per level, lowest first: id 0x0203 gives 3 for level 0 and 2 for level 1.
    return static_cast<uint32_t>((id >> (8 * level)) & 0xFF);
}

// Id 0 is the root element, which is no setting, so it is refused like the invalid id.
bool Names(XmlNodeId id) {
    return id != 0 && id != kInvalidXmlNodeId;
}

}  // namespace

std::wstring FillTemplate(const std::wstring& text,
                          const std::vector<std::pair<std::wstring, std::wstring>>& values) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [key, value] : values) {
            // Keys are tried in list order and the first match wins, so a key that begins another
            // key must stand after it. An empty key would match at every position without moving i
            // forward.
            if (!key.empty() && text.compare(i, key.size(), key) == 0) {
                out += value;
                i += key.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

// ---- CDeviceSetup ---------------------------------------------------------------------

CDeviceSetup::~CDeviceSetup() {
    Clear();
}

BOOL CDeviceSetup::GetProperties(std::wstring* xml) {
    if (!xml) return FALSE;
    const std::wstring own = owner_->BuildSetupXml();
    combined_.Clear();
    if (!combined_.LoadXml(own)) return FALSE;
    for (IPropertyAccess* sheet : sheets_) {
        std::wstring text;
        if (sheet && sheet->GetProperties(&text) && !text.empty()) combined_.AppendXml(text, 0);
    }
    return combined_.GetXml(*xml, 0);
}

BOOL CDeviceSetup::SetProperty(const wchar_t* path, const wchar_t* value, std::wstring* error) {
    const std::wstring p = path ? path : L"";
    const std::wstring v = value ? value : L"";
    const XmlNodeId id = combined_.FindByPath(p);
    if (!Names(id)) return FALSE;
    const uint32_t top = Level(id, 0);
    if (top >= 4) {
        // Position 4 is sheets_[0], position 6 is sheets_[2].
        const size_t index = top - 4;
        if (index >= sheets_.size() || !sheets_[index]) return FALSE;
        const std::wstring rootPath = combined_.GetPath(0);
        const std::wstring relative = p.size() >= rootPath.size() ? p.substr(rootPath.size()) : p;
        return sheets_[index]->SetProperty(relative.c_str(), v.c_str(), error);
    }
    // The node looks the same path up again in setupDoc_, whose text was the start of combined_.
    if (Level(id, 1) != 0) return owner_->SetSetupValue(p, v);
    // The value of a category row itself stays in combined_ and is lost when GetProperties next
    // rebuilds it.
    return combined_.SetAttribute(id, L"VALUE", v);
}

void CDeviceSetup::ClearShown() {
    shown_ = false;
    for (IPropertyAccess* sheet : sheets_)
        if (sheet) sheet->ClearShown();
}

void CDeviceSetup::Clear() {
    // Resetting shown_ keeps a later Clear, such as the destructor's, from emptying the pane a
    // second time.
    if (shown_) {
        if (host_ && host_->frame) host_->frame->ShowProperties(nullptr, nullptr);
        shown_ = false;
    }
    combined_.Clear();
    sheets_.clear();
}

// ---- the node's own part --------------------------------------------------------------

std::wstring CBaseDevice::BuildSetupXml() {
    // The name lands inside quoted attributes, where a raw quote or ampersand would break the
    // parse below.
    const std::wstring sheet = FillTemplate(LoadHtmlResource(kSetupSheetTemplate),
                                            {{L"DEVICE_NAME", EscapeXmlText(GetName())}});
    setupDoc_.Clear();
    inEntryOwners_.clear();
    outEntryOwners_.clear();
    if (!setupDoc_.LoadXml(sheet)) return {};

    const XmlNodeId inputs = setupDoc_.MakeChildId(0, 2);
    const size_t inCount = InBusCount();
    for (size_t i = 0; i < inCount; ++i) {
        const std::wstring entry = BuildInBusSetupEntry(i);
        if (entry.empty()) continue;
        // Inputs without an entry are skipped, so entry positions and bus indexes can differ. If
        // buses 0 and 2 have entries, the list is {0, 2} and the second entry leads back to bus 2.
        // The index is added only after a successful append, to keep both in step.
        if (setupDoc_.AppendXml(entry, inputs)) inEntryOwners_.push_back(i);
    }
    setupDoc_.SetAttribute(inputs, L"HIDE", inEntryOwners_.empty() ? L"1" : L"0");

    const XmlNodeId outputs = setupDoc_.MakeChildId(0, 3);
    const std::wstring outTemplate = LoadHtmlResource(kSetupOutputTemplate);
    const auto outs = OutBuses();
    for (size_t i = 0; i < outs.size(); ++i) {
        OutBusInfo o = outs[i]->Info();
        if (o.busType.find(L"RENAME") == std::wstring::npos) continue;
        // An output without a display caption takes its plain caption. The local copy is set as
        // well, because the edit field below is filled from it.
        if (o.displayCaption.empty()) {
            outs[i]->SetDisplayCaption(o.caption);
            o.displayCaption = o.caption;
        }
        const std::wstring entry =
            FillTemplate(outTemplate, {
                                          {L"OUT_DATA_NAME", EscapeXmlText(o.name)},
                                          {L"OUT_DATA_CAPTION", EscapeXmlText(o.caption)},
                                          {L"OUT_CAPTION", EscapeXmlText(o.displayCaption)},
                                          {L"CAN_RENAME", L"1"},
                                      });
        if (setupDoc_.AppendXml(entry, outputs)) outEntryOwners_.push_back(i);
    }
    setupDoc_.SetAttribute(outputs, L"HIDE", outEntryOwners_.empty() ? L"1" : L"0");

    std::wstring text;
    setupDoc_.GetXml(text, 0);
    return text;
}

int CBaseDevice::SetSetupValue(const std::wstring& path, const std::wstring& value) {
    const XmlNodeId id = setupDoc_.FindByPath(path);
    if (!Names(id)) return 0;
    const uint32_t top = Level(id, 0);
    const uint32_t second = Level(id, 1);
    if (top < 1 || top > 3) return 0;
    if (second == 0) return setupDoc_.SetAttribute(id, L"VALUE", value) ? 1 : 0;
    if (top == 1) {
        Rename(value);
        return 1;
    }
    if (top == 2) {
        if (second > inEntryOwners_.size()) return 0;
        const std::wstring categoryPath = setupDoc_.GetPath(setupDoc_.MakeChildId(0, 2));
        // The input setting gets its path relative to the input category, whose own path is cut
        // off by length.
        const std::wstring relative =
            path.size() >= categoryPath.size() ? path.substr(categoryPath.size()) : path;
        return SetInBusSetting(inEntryOwners_[second - 1], relative, value);
    }
    if (second > outEntryOwners_.size()) return 0;
    const auto outs = OutBuses();
    const size_t index = outEntryOwners_[second - 1];
    // The outputs are fetched anew here, so an index stored when the sheet was built is checked
    // against the present list.
    if (index >= outs.size()) return 0;
    SetOutputCaption(outs[index]->Info().name, value);
    return 1;
}
