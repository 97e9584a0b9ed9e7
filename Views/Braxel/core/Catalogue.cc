/*
 * Keeps the loaded step catalogue as an XML document and answers from it: one method lists the
 * entries, another cuts a single function out as an XML text of its own. From then on a function
 * is that text, and the free functions work on it by parsing it, changing attributes and writing
 * the whole text back. Bus choices get into the text from a parsed bus list. The document parsed
 * for such a change ends with the call, so the text is the state that callers keep.
 */
#include "Views/Braxel/core/Catalogue.h"

#include "common/xml/XmlDom.h"
#include "platform/number.h"
#include "platform/text.h"

namespace flowchart {

namespace {

bool ReadUInt32(const std::wstring& text, uint32_t& value) {
    uint64_t v = 0;
    // A minus sign is refused on its own, so "-1" cannot pass as a wrapped unsigned number
    // whatever the parser makes of it. 4294967295 is the largest text accepted; on false `value`
    // stays as it was.
    if (!platform::ParseUInt64Exact(text, v) || v > UINT32_MAX || text.find(L'-') != text.npos) {
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

std::wstring Attr(xmlNode* node, const wchar_t* name) {
    std::wstring value;
    GetAttributeText(node, name, value);
    return value;
}

std::wstring TagOf(const xmlNode* node) {
    return node->name ? platform::Utf8ToWide(reinterpret_cast<const char*>(node->name)) : L"";
}

}  // namespace

FunctionCatalogue::FunctionCatalogue() : doc_(L"TRIGGER") {}

bool FunctionCatalogue::Load(std::wstring_view path) {
    std::wstring file(path.empty() ? std::wstring_view(kDefaultCatalogue) : path);
    if (!doc_.LoadFile(file, XML_FOLDER_PROGRAM)) {
        error_ = L"无法读取触发功能文件 " + file + L": " + doc_.LastError();
        // Clear comes after the error text is taken, and drops whatever a failed load left behind.
        doc_.Clear();
        return false;
    }
    return true;
}

bool FunctionCatalogue::LoadText(std::wstring_view text) {
    if (!doc_.LoadXml(text)) {
        error_ = doc_.LastError();
        doc_.Clear();
        return false;
    }
    return true;
}

std::vector<CatalogueEntry> FunctionCatalogue::Entries() const {
    std::vector<CatalogueEntry> entries;
    xmlNode* root = doc_.GetNode(0);
    if (root == nullptr) return entries;
    for (xmlNode* child = xmlFirstElementChild(root); child; child = xmlNextElementSibling(child)) {
        CatalogueEntry e;
        // Id 0 is left out because AddShapeAt takes 0 as the request for a link. The tag is not
        // checked here, while Function() accepts `function` elements alone.
        if (!ReadUInt32(Attr(child, L"ID"), e.id) || e.id == 0) continue;
        e.caption = Attr(child, L"CAPTION");
        e.image = Attr(child, L"IMG");
        entries.push_back(std::move(e));
    }
    return entries;
}

bool FunctionCatalogue::Function(uint32_t id, std::wstring& xml, std::wstring& caption) const {
    xmlNode* root = doc_.GetNode(0);
    if (root == nullptr || id == 0) return false;
    for (xmlNode* child = xmlFirstElementChild(root); child; child = xmlNextElementSibling(child)) {
        uint32_t entryId = 0;
        if (TagOf(child) != L"function" || !ReadUInt32(Attr(child, L"ID"), entryId) ||
            entryId != id) {
            continue;
        }
        Orvane3::CXMLDOMDocumentHelpPtr one;
        // A deep copy (1) brings the attributes and children along. It becomes the root of its own
        // document, so the catalogue's tree stays whole and GetXml writes just this entry.
        xmlNode* copy = xmlDocCopyNode(child, one.get(), 1);
        if (copy == nullptr) return false;
        xmlDocSetRootElement(one.get(), copy);
        xml = one.GetXml(TRUE);
        caption = Attr(child, L"CAPTION");
        return true;
    }
    return false;
}

bool ParseBusList(std::wstring_view text, std::vector<BusItem>& items) {
    items.clear();
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    if (text.empty() || !doc.LoadXmlTextToDocument(text)) return false;
    xmlNode* root = doc.GetDocumentElement();
    for (xmlNode* child = xmlFirstElementChild(root); child; child = xmlNextElementSibling(child)) {
        BusItem item;
        // An unreadable ID leaves 0 and the bus is still kept, since choices are matched by
        // CHILDTYPE and not by id.
        ReadUInt32(Attr(child, L"ID"), item.id);
        item.name = Attr(child, L"NAME");
        item.dataType = Attr(child, L"DATATYPE");
        item.childType = Attr(child, L"CHILDTYPE");
        item.value = Attr(child, L"VALUE");
        item.type = Attr(child, L"TYPE");
        items.push_back(std::move(item));
    }
    return true;
}

std::wstring RefreshBusOptions(const std::wstring& functionXml, const std::vector<BusItem>& buses) {
    if (buses.empty()) return functionXml;
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(functionXml)) return functionXml;
    xmlNode* params = doc.SelectSingleNode(L"//params");
    if (params != nullptr) {
        for (xmlNode* p = xmlFirstElementChild(params); p; p = xmlNextElementSibling(p)) {
            if (Attr(p, L"DTYPE") != L"bus") continue;
            std::wstring busType = Attr(p, L"BUSTYPE");
            std::wstring options;
            std::wstring masks;
            if (!busType.empty()) {
                for (const BusItem& bus : buses) {
                    if (bus.childType.find(busType) == std::wstring::npos) continue;
                    // Both lists grow together, so position k names the same bus in each; an empty
                    // mask still adds its ";". Buses X (value 1) and Y (value 2) give "X;Y;" and
                    // "1;2;".
                    options += bus.name + L";";
                    masks += bus.value + L";";
                }
            }
            // Written also when empty, so that no choices of a former bus list stay behind.
            AddAttribute(p, L"OPTIONS", options);
            AddAttribute(p, L"BUSMASKS", masks);
        }
    }
    return doc.GetXml(TRUE);
}

bool SetFunctionValue(std::wstring& functionXml, std::wstring_view name, std::wstring_view value) {
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(functionXml)) return false;
    xmlNode* node = doc.SelectSingleNode(L"//*[@NAME=" + XPathLiteral(name) + L"]");
    if (node == nullptr || AddAttribute(node, L"VALUE", value) == nullptr) return false;
    functionXml = doc.GetXml(TRUE);
    return true;
}

}  // namespace flowchart
