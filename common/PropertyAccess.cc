/*
 * Serves a property pane from two parallel documents and undoes a change its owner turns down.
 * Init fills both from one text; ResetShown followed by AddShownText calls rebuilds the shown one.
 * SetProperty looks a path up in the definitions first and falls back to the shown document, where
 * 0, the root's id, counts as nothing to change. Both branches remember old values, write, ask
 * their callback and restore on refusal.
 */
#include "common/PropertyAccess.h"

#include "common/IDevice.h"

namespace {

constexpr const wchar_t* kValue = L"VALUE";

// A VALUE attribute as it was before a change, to put back when the owner refuses the change.
struct OldValue {
    // Tells a VALUE that was empty from one that was missing, so PutBack removes the attribute
    // instead of leaving an empty one.
    bool present = false;
    std::wstring text;
};

OldValue Remember(const CXMLDocument& doc, XmlNodeId id) {
    OldValue old;
    old.present = doc.GetAttribute(id, kValue, old.text) != FALSE;
    return old;
}

void PutBack(CXMLDocument& doc, XmlNodeId id, const OldValue& old) {
    if (old.present)
        doc.SetAttribute(id, kValue, old.text);
    else
        doc.RemoveAttribute(id, kValue);
}

BOOL Refuse(const CXMLDocument& doc, std::wstring* error) {
    if (error) *error = doc.LastError();
    return FALSE;
}

}  // namespace

CPropertyAccess::CPropertyAccess() : definitions_(L"BASE"), shown_(L"Extern") {}

CPropertyAccess::~CPropertyAccess() {
    if (isShown_ && callback_) callback_->ShowProperties(nullptr, nullptr);
}

BOOL CPropertyAccess::Show() {
    if (!callback_) return FALSE;
    // Setting the flag and reading its old state are one atomic step, so of two threads calling at
    // once only one reaches ShowProperties.
    if (isShown_.exchange(true)) {
        callback_->PostDeviceMessage(Orvane3::NODE_REQ_REFRESH_PROPERTIES, 0,
                                     Orvane3::MessageArg::Void(), Orvane3::MessageArg::Void());
        return FALSE;
    }
    return callback_->ShowProperties(this, nullptr);
}

BOOL CPropertyAccess::GetProperties(std::wstring* xml) {
    std::wstring text;
    if (!xml || !shown_.GetXml(text, 0) || text.empty()) return FALSE;
    *xml = std::move(text);
    return TRUE;
}

BOOL CPropertyAccess::SetProperty(const wchar_t* pathText, const wchar_t* valueText,
                                  std::wstring* error) {
    const std::wstring path = pathText ? pathText : L"";
    const std::wstring value = valueText ? valueText : L"";

    const XmlNodeId id = definitions_.FindByPath(path);
    if (id == kInvalidXmlNodeId) return Refuse(definitions_, error);
    if (id != 0) {
        const OldValue oldDefinition = Remember(definitions_, id);
        const OldValue oldShown = Remember(shown_, id);
        if (!definitions_.SetAttribute(id, kValue, value)) return Refuse(definitions_, error);
        // Loads the bound variables before the callback runs, so the owner already sees the new
        // value there; a refusal needs the same call again after PutBack.
        definitions_.ExchangeBoundValues(id, XML_EXCHANGE_LOAD);
        shown_.SetAttribute(id, kValue, value);
        if (!onDefinition_) return TRUE;
        if (onDefinition_(static_cast<uint32_t>(id), path, value)) return TRUE;
        PutBack(definitions_, id, oldDefinition);
        definitions_.ExchangeBoundValues(id, XML_EXCHANGE_LOAD);
        PutBack(shown_, id, oldShown);
        return FALSE;
    }

    const XmlNodeId shownId = shown_.FindByPath(path);
    if (shownId == kInvalidXmlNodeId) return Refuse(shown_, error);
    if (shownId == 0) return TRUE;
    std::wstring reported = path;
    // Cuts the root's own path off the front: with a root path of 6 characters, a path of 15 is
    // reported as its last 9.
    if (relativePaths_) reported.erase(0, shown_.GetPath(0).size());
    const OldValue oldShown = Remember(shown_, shownId);
    if (!shown_.SetAttribute(shownId, kValue, value)) return Refuse(shown_, error);
    if (!onShown_) return TRUE;
    // Only the low byte goes out: an id of 0x0203 is reported as 3.
    if (onShown_(static_cast<uint32_t>(shownId & 0xFF), reported, value)) return TRUE;
    PutBack(shown_, shownId, oldShown);
    return FALSE;
}

void CPropertyAccess::ClearShown() {
    isShown_ = false;
}

BOOL CPropertyAccess::Init(std::wstring_view propertyXml, Orvane3::ICallBack* callback) {
    if (!callback) return FALSE;
    // Kept before the text is looked at, so Show has its callback even after an empty or
    // unparsable text.
    callback_ = callback;
    if (propertyXml.empty()) return TRUE;
    definitions_.LoadXml(propertyXml);
    shownLoaded_ = shown_.LoadXml(propertyXml) != FALSE;
    return shownLoaded_ ? TRUE : FALSE;
}

void CPropertyAccess::ResetShown() {
    shown_.Clear();
    shownLoaded_ = false;
    // Without definitions the document stays empty and unloaded, which lets the next AddShownText
    // load its text as the whole document.
    if (definitions_.GetChildCount(0) > 0) {
        std::wstring text;
        shownLoaded_ = definitions_.GetXml(text, 0) && shown_.LoadXml(text);
    }
}

XmlNodeId CPropertyAccess::AddShownText(std::wstring_view text) {
    if (!shownLoaded_ && shown_.LoadXml(text)) {
        shownLoaded_ = true;
        relativePaths_ = false;
        return 0;
    }
    return shown_.AppendXml(text, 0);
}

BOOL CPropertyAccess::GetItemName(std::wstring_view path, std::wstring& name) const {
    return shown_.GetAttribute(shown_.FindByPath(path), L"NAME", name);
}
