/*
 * Turns trigger definitions into finished trigger text, whether they come from a file, a library,
 * a project node or a captured data set. An Init reads a description document, makes its PARAMS
 * the property document and appends its MODULES to it. An edit enters through SetBuilderProperty,
 * which writes the value and calls the virtual Apply, where a library may refuse the whole set.
 * GetText then puts the names and values from the properties into the template by FillTriggerText.
 * SetBusList ties the bus parameters to one analyzer's buses and has to run again when that
 * analyzer or its buses change.
 */
#include "Orvane/trigger/TriggerBuilder.h"

#include <vector>

#include "common/DataManager.h"

namespace Orvane3 {
namespace {

bool IsIdentStart(wchar_t c) {
    return c == L'_' || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}
bool IsIdentChar(wchar_t c) {
    return IsIdentStart(c) || (c >= L'0' && c <= L'9');
}
bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// The length of `token` without its trailing "_<digits>" groups, or npos when it has none
// left to drop.
size_t DropNumberGroup(const std::wstring& token, size_t length) {
    size_t i = length;
    while (i > 0 && IsDigit(token[i - 1])) --i;
    // A group needs at least one digit with an underscore right before it. "S_1_2" (length 5)
    // gives 3 and then 1, while "Step12" gives npos because no underscore precedes the digits.
    // "_5" gives 0, so a caller can be left with an empty name.
    if (i == length || i == 0 || token[i - 1] != L'_') return std::wstring::npos;
    return i - 1;
}

std::wstring Attr(const CXMLDocument& doc, XmlNodeId id, const wchar_t* name) {
    std::wstring v;
    doc.GetAttribute(id, name, v);
    return v;
}

// Ids of the elements with the tag, in document order.
std::vector<XmlNodeId> Elements(const CXMLDocument& doc, const wchar_t* tag) {
    std::vector<XmlNodeId> ids;
    doc.GetElementIds(tag, ids);
    return ids;
}

// The child of the document's root whose NAME is `name`; 0 when none.
XmlNodeId RootChildByName(const CXMLDocument& doc, const std::wstring& name) {
    const int64_t n = doc.GetChildCount(0);
    for (int64_t i = 1; i <= n; ++i) {
        const XmlNodeId id = doc.MakeChildId(0, i);
        std::wstring v;
        if (doc.GetAttribute(id, L"NAME", v) && v == name) return id;
    }
    return 0;
}

std::wstring ChildText(const CXMLDocument& doc, const wchar_t* tag) {
    const XmlNodeId id = doc.GetChildByName(tag);
    std::wstring text;
    // Both 0 and kInvalidXmlNodeId count as no such child. The callers then get an empty text and
    // skip their load or append.
    if (id != 0 && id != kInvalidXmlNodeId) doc.GetXml(text, id);
    return WithoutDeclaration(text);
}

}  // namespace

// Tries the longest name first and shortens it by one number group at a time. With the names "A"
// and "A_1", the identifier "A_1_2" takes the value of "A_1" and keeps "_2"; "A_3" takes the value
// of "A" and keeps "_3". Inserted values go straight to the output and are not scanned again.
std::wstring ReplaceIdentifiers(const std::wstring& text,
                                const std::map<std::wstring, std::wstring>& names) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (!IsIdentStart(text[i])) {
            out += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && IsIdentChar(text[end])) ++end;
        const std::wstring token = text.substr(i, end - i);
        size_t length = token.size();
        bool done = false;
        while (length != std::wstring::npos) {
            auto hit = names.find(token.substr(0, length));
            if (hit != names.end()) {
                out += hit->second;
                out += token.substr(length);
                done = true;
                break;
            }
            length = DropNumberGroup(token, length);
        }
        if (!done) out += token;
        i = end;
    }
    return out;
}

CTriggerBuilder::CTriggerBuilder() = default;
CTriggerBuilder::~CTriggerBuilder() = default;

std::wstring CTriggerBuilder::GetPropertyXml() const {
    std::wstring text;
    property_.GetXml(text);
    return text;
}

BOOL CTriggerBuilder::LoadPropertyXml(const std::wstring& text) {
    // The former properties are dropped before the parse, so a failed load does not bring them
    // back.
    property_.Clear();
    return property_.LoadXml(text);
}

void CTriggerBuilder::FillTriggerText(std::wstring& text, const std::wstring& tmpl) const {
    // emplace leaves an existing key alone, and that makes the order of insertion the order of
    // precedence. Assigning through operator[] would turn it round and let a parameter override a
    // placeholder.
    std::map<std::wstring, std::wstring> names;
    names.emplace(L"STEPT_NAME", stepName);
    names.emplace(L"TRUE_ACTION", trueAction);
    names.emplace(L"FALSE_ACTION", falseAction);
    for (XmlNodeId bus : Elements(property_, L"BUS")) {
        const std::wstring chosen = Attr(property_, bus, L"VALUE");
        // The stored mask is the fallback: it stays when nothing is chosen or when the chosen name
        // is not in the current bus list.
        std::wstring value = Attr(property_, bus, L"BUSMASK");
        // "ROOTBUS[mask]" is the choice SetBusList makes for a mask no bus of the list has; it
        // stands for the mask, also where the list names a channel bus the same way.
        const bool ownMask = !value.empty() && chosen == L"ROOTBUS[" + value + L"]";
        const XmlNodeId listed = chosen.empty() || ownMask ? 0 : RootChildByName(busList_, chosen);
        if (listed != 0) value = Attr(busList_, listed, L"VALUE");
        names.emplace(Attr(property_, bus, L"NAME"), value);
    }
    for (const wchar_t* tag : {L"PARAM", L"MODULE"})
        for (XmlNodeId id : Elements(property_, tag))
            names.emplace(Attr(property_, id, L"NAME"), Attr(property_, id, L"VALUE"));
    // Elements without a NAME add an empty key. ReplaceIdentifiers can shorten "_5" to the empty
    // name, which would then match and put a stray value in front of "_5".
    names.erase(L"");
    text = ReplaceIdentifiers(tmpl, names);
}

// Offers each bus parameter the listed buses whose CHILDTYPE contains its BUSTYPE, and selects by
// mask, not by name. With mask 3 and the buses A=1, B=3, C=3 the options are "A;B;C;" and the
// choice is B, the first equal one. Without a mask, the first matching bus that has a value
// supplies both mask and name.
void CTriggerBuilder::SetBusList(const std::wstring& busList) {
    if (busList.empty()) return;
    busList_.Clear();
    // A list that does not parse leaves the options, choices and masks in the properties as they
    // were.
    if (!busList_.LoadXml(busList)) return;
    const int64_t count = busList_.GetChildCount(0);
    for (XmlNodeId bus : Elements(property_, L"BUS")) {
        const std::wstring type = Attr(property_, bus, L"BUSTYPE");
        std::wstring mask = Attr(property_, bus, L"BUSMASK");
        std::wstring options, chosen;
        for (int64_t i = 1; i <= count; ++i) {
            const XmlNodeId child = busList_.MakeChildId(0, i);
            std::wstring name, value, childType;
            if (!busList_.GetAttribute(child, L"NAME", name)) continue;
            busList_.GetAttribute(child, L"VALUE", value);
            busList_.GetAttribute(child, L"CHILDTYPE", childType);
            // An empty BUSTYPE is found in any CHILDTYPE, so such a parameter is offered each
            // named bus.
            if (childType.find(type) == std::wstring::npos) continue;
            options += name + L";";
            if (value == mask && chosen.empty()) chosen = name;
            if (mask.empty()) {
                mask = value;
                chosen = name;
            }
        }
        if (chosen.empty() && !mask.empty()) chosen = L"ROOTBUS[" + mask + L"]";
        property_.SetAttribute(bus, L"OPTIONS", options);
        property_.SetAttribute(bus, L"VALUE", chosen);
        property_.SetAttribute(bus, L"BUSMASK", mask);
    }
}

// The value is written before Apply judges it. FALSE can therefore mean an unknown path, with
// nothing changed, or a refusal, after which a library builder may have put back other values.
BOOL CTriggerBuilder::SetBuilderProperty(const std::wstring& path, const std::wstring& value) {
    const XmlNodeId id = property_.FindByPath(path);
    if (id == 0 || id == kInvalidXmlNodeId) return FALSE;
    if (!property_.SetAttribute(id, L"VALUE", value)) return FALSE;
    std::wstring tag;
    property_.GetAttribute(id, L"", tag);
    // The mask has to follow the chosen name, because SetBusList finds the choice again by its
    // mask; with the old mask the next bus list would undo the user's choice.
    if (tag == L"BUS") {
        const XmlNodeId listed = RootChildByName(busList_, value);
        if (listed != 0) property_.SetAttribute(id, L"BUSMASK", Attr(busList_, listed, L"VALUE"));
    }
    return Apply();
}

// ---------------------------------------------------------------------------------------------

BOOL CTriggerSourceTL::Init() {
    CXMLDocument def(L"TRIGGER");
    if (!def.LoadFile(path_)) return FALSE;
    def.GetAttribute(0, L"CAPTION", caption);
    const std::wstring params = ChildText(def, L"PARAMS");
    if (!params.empty() && !LoadPropertyXml(params)) return FALSE;
    const std::wstring modules = ChildText(def, L"MODULES");
    // Modules go below the same root as the parameters, so one property document serves the pane,
    // the paths and the filling.
    if (!modules.empty()) property_.AppendXml(modules, 0);
    const XmlNodeId code = def.GetChildByName(L"CODE");
    // A definition without CODE is refused, since there would be no template for GetText to fill.
    if (code == 0 || code == kInvalidXmlNodeId) return FALSE;
    code_.clear();
    def.GetAttribute(code, L"VALUE", code_);
    return TRUE;
}

void CTriggerSourceTL::GetText(std::wstring& text) {
    FillTriggerText(text, code_);
}

void CTriggerSourceTL::Export(std::wstring& text) {
    text.clear();
    CXMLDocument def(L"TRIGGER");
    // The file is read again because the properties hold neither the CODE nor the caption; these
    // go out as they are stored.
    if (!def.LoadFile(path_)) return;
    std::map<std::wstring, std::wstring> values;
    for (const wchar_t* tag : {L"PARAM", L"MODULE", L"BUS"})
        for (XmlNodeId id : Elements(property_, tag))
            values.emplace(Attr(property_, id, L"NAME"), Attr(property_, id, L"VALUE"));
    for (const wchar_t* tag : {L"PARAM", L"MODULE"})
        for (XmlNodeId id : Elements(def, tag)) {
            auto v = values.find(Attr(def, id, L"NAME"));
            if (v != values.end()) def.SetAttribute(id, L"VALUE", v->second);
        }
    // A bus keeps its mask: the bus names belong to the analyzer the trigger was made for.
    for (XmlNodeId id : Elements(def, L"BUS")) {
        const std::wstring name = Attr(def, id, L"NAME");
        for (XmlNodeId own : Elements(property_, L"BUS"))
            if (Attr(property_, own, L"NAME") == name)
                def.SetAttribute(id, L"BUSMASK", Attr(property_, own, L"BUSMASK"));
    }
    def.GetXml(text);
}

// ---------------------------------------------------------------------------------------------

CDLLTriggerBuilder::CDLLTriggerBuilder(const std::wstring& path) {
    Bind(path);
}

CDLLTriggerBuilder::~CDLLTriggerBuilder() {
    Release();
}

void CDLLTriggerBuilder::Release() {
    plugin_.Reset();
}

void CDLLTriggerBuilder::Bind(const std::wstring& path) {
    // The former library is let go first, so a failed bind does not leave the old one working
    // under the new path.
    Release();
    loadError_.clear();
    // The path comes from a catalogue: only the program's trigger folder may supply code.
    if (!plugin_.Bind<CreateTriggerBuilderFunc>(platform::LoadPluginLibrary(path, {kBuilderFolder}),
                                                kCreateTriggerBuilderExport))
        loadError_ = L"the trigger builder " + path + L" is not bound: " + plugin_.error();
}

BOOL CDLLTriggerBuilder::Init() {
    if (!plugin_) return FALSE;
    std::wstring info;
    plugin_->GetInfo(info);
    CXMLDocument doc(L"INFO");
    if (!doc.LoadXml(info)) return FALSE;
    type_.clear();
    doc.GetAttribute(0, L"TYPE", type_);
    // Init runs again after a refusal and on Detach. Without this Clear, the modules would be
    // appended a second time and a library without PARAMS would keep the edited values.
    property_.Clear();
    const std::wstring params = ChildText(doc, L"PARAMS");
    if (!params.empty()) LoadPropertyXml(params);
    const std::wstring modules = ChildText(doc, L"MODULES");
    if (!modules.empty()) property_.AppendXml(modules, 0);
    return TRUE;
}

// The library gets the whole property document, not the single edit, and signals a refusal by a
// non-empty error text.
BOOL CDLLTriggerBuilder::Apply() {
    if (!plugin_) return FALSE;
    std::wstring error;
    plugin_->SetParams(GetPropertyXml(), error);
    if (error.empty()) {
        lastError_.clear();
        return TRUE;
    }
    // Refused: the builder's own parameters replace the edited ones, and the reason is kept
    // for the user.
    lastError_ = error;
    // Called by its qualified name so that a device builder's own Init does not run here, which
    // would ask the node again and might bind another library in the middle of an Apply.
    CDLLTriggerBuilder::Init();
    return FALSE;
}

void CDLLTriggerBuilder::GetText(std::wstring& text) {
    TextOfPlugin(plugin_.get(), text);
}

void CDLLTriggerBuilder::Export(std::wstring& text) {
    ExtraOfPlugin(plugin_.get(), text);
}

// ---------------------------------------------------------------------------------------------

CDeviceTriggerBuilder::CDeviceTriggerBuilder(uint32_t node, InfoSource source)
    : node_(node), source_(std::move(source)) {}

BOOL CDeviceTriggerBuilder::ReadNodeInfo(CXMLDocument& info) {
    // A detached builder has node 0 and stops here, so its former node's values are not applied
    // again.
    if (node_ == 0 || !source_) return FALSE;
    const std::wstring text = source_(node_);
    return !text.empty() && info.LoadXml(text);
}

void CDeviceTriggerBuilder::ApplyNodeValues(const CXMLDocument& info) {
    // The node's values are looked for below PARAMS and then directly below the root. When both
    // name the same parameter, the second pass wins.
    ApplyDeviceParams(ChildText(info, L"PARAMS"));
    std::wstring whole;
    info.GetXml(whole);
    ApplyDeviceParams(whole);
}

// Overwrites and hides the parameters the node fixes. An entry needs both NAME and VALUE, a name
// the library does not know is passed over, and the first property of that name takes the value.
void CDeviceTriggerBuilder::ApplyDeviceParams(const std::wstring& text) {
    if (text.empty()) return;
    CXMLDocument given(L"PARAMS");
    if (!given.LoadXml(text)) return;
    const int64_t n = given.GetChildCount(0);
    const int64_t own = property_.GetChildCount(0);
    for (int64_t i = 1; i <= n; ++i) {
        const XmlNodeId g = given.MakeChildId(0, i);
        std::wstring name, value;
        if (!given.GetAttribute(g, L"NAME", name) || !given.GetAttribute(g, L"VALUE", value))
            continue;
        for (int64_t j = 1; j <= own; ++j) {
            const XmlNodeId p = property_.MakeChildId(0, j);
            std::wstring pname;
            if (!property_.GetAttribute(p, L"NAME", pname) || pname != name) continue;
            property_.SetAttribute(p, L"VALUE", value);
            property_.SetAttribute(p, L"HIDE", L"1");
            break;
        }
    }
}

BOOL CDeviceTriggerBuilder::Init() {
    CXMLDocument info(L"INFO");
    if (!ReadNodeInfo(info)) return FALSE;
    std::wstring path;
    info.GetAttribute(0, L"PATH", path);
    // The library is bound again only for a new path or when none is bound; a repeated Init with
    // the same path keeps the loaded one.
    if (!path.empty() && (path != path_ || !plugin_)) {
        // The node names its library; it is loaded only from the program's builder folder.
        path_ = path;
        Bind(path);
    }
    if (!CDLLTriggerBuilder::Init()) return FALSE;
    // This has to follow the library's Init, which rebuilds the property document and would wipe
    // the node's values.
    ApplyDeviceParams(ChildText(info, L"PARAMS"));
    return TRUE;
}

// The node is asked at each call, so its present values replace edited ones before the text is
// made. The base method then calls the virtual Apply, and a refusal there leaves the text empty.
void CDeviceTriggerBuilder::GetText(std::wstring& text) {
    CXMLDocument info(L"INFO");
    if (ReadNodeInfo(info)) ApplyNodeValues(info);
    CDLLTriggerBuilder::GetText(text);
}

BOOL CDeviceTriggerBuilder::Apply() {
    if (CDLLTriggerBuilder::Apply()) return TRUE;
    // A refusal has just reloaded the library's own parameters, without the node's values and
    // their HIDE marks; both are put back. The edit still counts as refused.
    CXMLDocument info(L"INFO");
    if (ReadNodeInfo(info)) ApplyNodeValues(info);
    return FALSE;
}

void CDeviceTriggerBuilder::Detach() {
    // The node number is cleared first; reading the library's information again then drops the
    // fixed values and their HIDE marks.
    node_ = 0;
    CDLLTriggerBuilder::Init();
}

// ---------------------------------------------------------------------------------------------

CTriggerSourceData::CTriggerSourceData(DataSetRef data, std::wstring request,
                                       const std::wstring& path)
    : data_(std::move(data)), request_(std::move(request)) {
    if (!plugin_.Bind<CreateTLSourceBuilderFunc>(
            platform::LoadPluginLibrary(path, {CDLLTriggerBuilder::kBuilderFolder}),
            kCreateTLSourceBuilderExport))
        loadError_ = L"the source builder " + path + L" is not bound: " + plugin_.error();
}

CTriggerSourceData::~CTriggerSourceData() {
    // The builder goes before the data set it reads.
    plugin_.Reset();
    data_.Close();
}

BOOL CTriggerSourceData::Init() {
    if (!plugin_ || !data_) return FALSE;
    // The library gets the data set and the request before it is asked for its caption and
    // parameters.
    if (!plugin_->Init(data_.get(), request_)) return FALSE;
    std::wstring info;
    plugin_->GetInfo(info);
    CXMLDocument doc(L"INFO");
    if (!doc.LoadXml(info)) return FALSE;
    std::wstring title;
    if (doc.GetAttribute(0, L"CAPTION", title) && !title.empty()) caption = title;
    // Missing or unreadable parameters leave an empty property document and do not make Init fail.
    if (!LoadPropertyXml(ChildText(doc, L"PARAMS"))) property_.Clear();
    const std::wstring modules = ChildText(doc, L"MODULES");
    if (!modules.empty()) property_.AppendXml(modules, 0);
    return TRUE;
}

// Unlike a library builder's Apply, a refusal here leaves the edited values in place and only
// keeps the reason.
BOOL CTriggerSourceData::Apply() {
    if (!plugin_) return FALSE;
    std::wstring error;
    plugin_->SetParams(GetPropertyXml(), error);
    lastError_ = error;
    return error.empty() ? TRUE : FALSE;
}

void CTriggerSourceData::GetText(std::wstring& text) {
    TextOfPlugin(plugin_.get(), text);
}

void CTriggerSourceData::Export(std::wstring& text) {
    ExtraOfPlugin(plugin_.get(), text);
}

}  // namespace Orvane3
