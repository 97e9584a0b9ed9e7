// Reading replies in tests by parsing them, never by comparing bytes.
#pragma once

#include <string>
#include <vector>

#include "common/xml/XmlDom.h"
#include "platform/text.h"

namespace tessaly_test {

// The text of the first node the XPath selects; "<none>" when nothing, "<bad xml>" when the
// text does not parse.
inline std::wstring Field(const std::wstring& xml, const std::wstring& xpath) {
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(xml)) return L"<bad xml>";
    xmlNode* n = doc.SelectSingleNode(xpath);
    return n ? GetNodeTextValue(n) : L"<none>";
}
inline std::wstring Field(const std::string& xml, const std::wstring& xpath) {
    return Field(platform::Cp936ToWide(xml), xpath);
}

inline std::vector<std::wstring> Fields(const std::wstring& xml, const std::wstring& xpath) {
    std::vector<std::wstring> out;
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(xml)) return out;
    for (xmlNode* n : doc.SelectNodes(xpath)) out.push_back(GetNodeTextValue(n));
    return out;
}
inline std::vector<std::wstring> Fields(const std::string& xml, const std::wstring& xpath) {
    return Fields(platform::Cp936ToWide(xml), xpath);
}

// The name of the root element, or empty.
inline std::wstring RootName(const std::string& xml) {
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(platform::Cp936ToWide(xml))) return {};
    xmlNode* e = doc.GetDocumentElement();
    return e ? platform::Utf8ToWide(reinterpret_cast<const char*>(e->name)) : std::wstring();
}

}  // namespace tessaly_test
