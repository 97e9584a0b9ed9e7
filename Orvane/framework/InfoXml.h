// The framework's XML texts (module info, device items, link texts, state texts) read into
// plain element records through the shared XML document class.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CXMLDocument;

// One element of a parsed text: its tag, its own XML text, and its attributes read on demand.
struct XmlElement {
    std::shared_ptr<const CXMLDocument> doc;
    uint64_t id = 0;
    std::wstring tag;
    std::wstring xml;

    // The attribute's text, or nothing when absent.
    std::optional<std::wstring> Find(const wchar_t* name) const;
    bool Has(const wchar_t* name) const { return Find(name).has_value(); }
    // The attribute's text, empty when absent.
    std::wstring Get(const wchar_t* name) const;
};

// A parsed XML text.
class InfoDocument {
public:
    InfoDocument();
    ~InfoDocument();
    InfoDocument(const InfoDocument&) = delete;
    InfoDocument& operator=(const InfoDocument&) = delete;

    // Replaces the document by the parsed text; false for empty or malformed text (the
    // document is then empty).
    bool Load(const std::wstring& text);
    bool Loaded() const { return loaded_; }
    // The document element.
    std::optional<XmlElement> Root() const;
    // Every element with the tag anywhere in the document, in document order.
    std::vector<XmlElement> Elements(const wchar_t* tag) const;
    // Whether an XPath selects a node.
    bool Selects(const wchar_t* xpath) const;
    CXMLDocument& Document() { return *doc_; }

private:
    std::shared_ptr<CXMLDocument> doc_;
    bool loaded_ = false;
};

// Parses a text and returns its document element.
std::optional<XmlElement> ParseRootElement(const std::wstring& text);

// One output bus of a node's data export.
struct BusInfoEntry {
    uint32_t dataId = 0;
    std::wstring name;
    std::wstring description;  // the reader's description (a BUSINFO element)
};
// The "BusInfo.XML" text: a DataBus root with one Bus element (ID, NAME, and the description
// inside) per entry.
std::wstring BuildBusInfoText(const std::vector<BusInfoEntry>& entries);

// The 1-based position, under the root element of the text, of the child that the XPath
// selects (0 when it selects nothing there).
uint64_t FindEntryPosition(const std::wstring& text, const std::wstring& path);

// A text made safe to stand inside an attribute value of XML built by format.
std::wstring EscapeXml(const std::wstring& text);

// Reads an unsigned 32-bit attribute value (platform::ParseUInt32Exact: decimal, a '-' is
// refused).
bool ParseUInt32Text(const std::wstring& text, uint32_t& value);
// A decimal int32 attribute value.
bool ParseInt32Text(const std::wstring& text, int32_t& value);
