// Loads arbitrary input the three ways XML reaches the system: as a wide text, as the UTF-16LE
// bytes of a stream and as the bytes of a file.  Whatever loads must serialise into a text
// that loads again to the same document, also through the GB2312 file form, and the id
// operations must stay within the tree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDomInternal.h"
#include "platform/text.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void Exercise(CXMLDocument& doc) {
    std::wstring text;
    Check(doc.GetXml(text, 0));
    CXMLDocument again(L"X");
    Check(again.LoadXml(text));
    std::wstring back;
    Check(again.GetXml(back, 0));
    Check(back == text);

    // The file form: GB2312 bytes with character references where needed.
    std::wstring fileText, error;
    if (xmldom::Serialize(doc.GetNode(0), fileText, &error, &xmldom::IsGb2312)) {
        xmldom::DocPtr file = xmldom::ParseBytes(
            "<?xml version=\"1.0\" encoding=\"GB2312\"?>" + xmldom::ToGb2312(fileText), &error);
        Check(file != nullptr);
        Check(xmldom::Serialize(xmlDocGetRootElement(file.get())) ==
              text.substr(text.find(L'<', 2)));
    }

    std::vector<XmlNodeId> ids;
    doc.GetElementIds(L"*", ids);
    for (XmlNodeId id : ids) {
        Check(doc.GetNode(id) != nullptr);
        Check(doc.FindByPath(doc.GetPath(id)) != kInvalidXmlNodeId || id == 0 ||
              !doc.LastError().empty());
        int64_t children = doc.GetChildCount(id);
        for (int64_t i = 1; i <= children && i <= 3; ++i) {
            XmlNodeId child = doc.MakeChildId(id, i);
            Check(child == kInvalidXmlNodeId || doc.GetNode(child) != nullptr);
        }
    }
    doc.FindByTag(L"A");
    doc.FindByNameAttr(L"");
    doc.SelectNode(L"//*[@NAME]");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    CXMLDocument doc(L"KEEP");
    bool loaded = false;
    switch (data[0] % 3) {
        case 0:
            loaded = doc.LoadXml(platform::Utf8ToWide(bytes));
            break;
        case 1:
            loaded = doc.LoadXml(platform::Utf16leToWide(bytes));
            break;
        default: {
            std::wstring error;
            xmldom::DocPtr file = xmldom::ParseBytes(bytes, &error);
            Check((file != nullptr) == error.empty());
            if (file) loaded = doc.LoadXml(xmldom::Serialize(xmlDocGetRootElement(file.get())));
            break;
        }
    }
    if (!loaded) {
        std::wstring text;
        Check(doc.GetXml(text, 0));
        Check(text.find(L"<KEEP VERSION=\"1.0\"/>") != std::wstring::npos);
        return 0;
    }
    Exercise(doc);
    return 0;
}
