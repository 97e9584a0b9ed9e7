/*
 * Reads XML texts into XmlElement records and writes the bus info text, both through CXMLDocument.
 * Elements share ownership of the parsed document, so their attributes can still be read after the
 * InfoDocument is gone; ParseRootElement depends on this.
 */
#include "Orvane/framework/InfoXml.h"

#include "common/xml/XMLDocument.h"
#include "common/xml/XmlStream.h"
#include "platform/number.h"
#include "platform/text.h"

namespace {

// GetXml heads every text with the declaration line; an element's own text is without it.
std::wstring ElementText(const CXMLDocument& doc, XmlNodeId id) {
    std::wstring text;
    if (!doc.GetXml(text, id)) return {};
    if (text.rfind(L"<?xml", 0) == 0) {
        const size_t end = text.find(L"?>");
        // A declaration without its closing mark leaves the text as it is. Otherwise the line
        // breaks after it go too, so the result starts at the element.
        if (end != std::wstring::npos) {
            size_t start = end + 2;
            while (start < text.size() && (text[start] == L'\r' || text[start] == L'\n')) ++start;
            text.erase(0, start);
        }
    }
    return text;
}

XmlElement MakeElement(const std::shared_ptr<CXMLDocument>& doc, XmlNodeId id) {
    XmlElement e;
    e.doc = doc;
    e.id = id;
    // The empty attribute name asks for the element's tag.
    doc->GetAttribute(id, L"", e.tag);
    e.xml = ElementText(*doc, id);
    return e;
}

}  // namespace

std::optional<std::wstring> XmlElement::Find(const wchar_t* name) const {
    std::wstring value;
    // An element without a document, as default-constructed, has no attributes.
    if (!doc || !doc->GetAttribute(id, name, value)) return std::nullopt;
    return value;
}

std::wstring XmlElement::Get(const wchar_t* name) const {
    return Find(name).value_or(L"");
}

InfoDocument::InfoDocument() : doc_(std::make_shared<CXMLDocument>(L"INFO")) {}
InfoDocument::~InfoDocument() = default;

bool InfoDocument::Load(const std::wstring& text) {
    loaded_ = !text.empty() && doc_->LoadXml(text);
    // A new document replaces the one that failed to load, so nothing half parsed can be reached
    // through Document().
    if (!loaded_) doc_ = std::make_shared<CXMLDocument>(L"INFO");
    return loaded_;
}

std::optional<XmlElement> InfoDocument::Root() const {
    if (!loaded_) return std::nullopt;
    return MakeElement(doc_, 0);
}

std::vector<XmlElement> InfoDocument::Elements(const wchar_t* tag) const {
    std::vector<XmlElement> out;
    if (!loaded_) return out;
    std::vector<XmlNodeId> ids;
    doc_->GetElementIds(tag, ids);
    for (XmlNodeId id : ids) out.push_back(MakeElement(doc_, id));
    return out;
}

bool InfoDocument::Selects(const wchar_t* xpath) const {
    return loaded_ && doc_->FindByPath(xpath) != 0;
}

std::optional<XmlElement> ParseRootElement(const std::wstring& text) {
    InfoDocument doc;
    if (!doc.Load(text)) return std::nullopt;
    return doc.Root();
}

uint64_t FindEntryPosition(const std::wstring& text, const std::wstring& path) {
    CXMLDocument doc(L"SETUP");
    if (text.empty() || !doc.LoadXml(text)) return 0;
    const XmlNodeId id = doc.FindByPath(path);
    // Only a child of the root element: one level, positions 1 to 255.
    if (id == 0 || id == kInvalidXmlNodeId || id > 0xFF) return 0;
    return id;
}

std::wstring EscapeXml(const std::wstring& text) {
    return EscapeXmlText(text);
}

std::wstring BuildBusInfoText(const std::vector<BusInfoEntry>& entries) {
    CXMLDocument doc(L"DataBus");
    // The root of a new document carries VERSION; the export's root has no attributes.
    doc.LoadXml(L"<DataBus/>");
    for (const BusInfoEntry& e : entries) {
        const XmlNodeId bus = doc.AppendXml(L"<Bus/>", 0);
        // An entry whose element can't be added is left out and the rest still follow.
        if (!bus || bus == kInvalidXmlNodeId) continue;
        doc.SetAttribute(bus, L"ID", platform::FormatUInt(e.dataId));
        doc.SetAttribute(bus, L"NAME", e.name);
        // The description is XML already and becomes a child element, so it is not escaped.
        if (!e.description.empty()) doc.AppendXml(e.description, bus);
    }
    std::wstring text;
    doc.GetXml(text, 0);
    return text;
}

bool ParseUInt32Text(const std::wstring& text, uint32_t& value) {
    return platform::ParseUInt32Exact(text, value);
}

bool ParseInt32Text(const std::wstring& text, int32_t& value) {
    int64_t v = 0;
    // Parsing in 64 bits first lets 2147483648 be refused as out of range instead of wrapping to a
    // negative number. On failure value keeps what it held.
    if (!platform::ParseInt64Exact(text, v) || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}
