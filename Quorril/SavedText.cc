/*
 * Adds text elements to an XML tree and reads texts and decimal numbers back out of it by path.
 * Selecting a number chains three steps, finding the node, trimming its text and parsing what is
 * left, and fails at the first that does not succeed.
 */
#include "Quorril/SavedText.h"

#include <libxml/xmlsave.h>

#include <algorithm>

#include "platform/number.h"
#include "platform/text.h"

namespace Orvane3 {
namespace {

// Strips blanks at both ends but not inside, so " 12\n" becomes "12" while "1 2" stays and is no
// number. The result is a view into the caller's text and must not outlive it.
std::wstring_view Trimmed(std::wstring_view text) {
    const auto blank = [](wchar_t c) {
        return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
    };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

xmlNode* AppendTextElement(xmlNode* parent, std::wstring_view name, std::wstring_view text) {
    xmlNode* element = AppendChildElement(parent, name);
    // Empty text leaves the element without a text child.
    if (element && !text.empty()) {
        const std::string bytes = platform::WideToUtf8(text);
        // Takes raw text, so characters such as & and < need no escaping here. The length counts
        // UTF-8 bytes, which can exceed the number of wide characters.
        xmlNodeAddContentLen(element, reinterpret_cast<const xmlChar*>(bytes.data()),
                             static_cast<int>(bytes.size()));
    }
    return element;
}

bool SelectText(const CXMLDOMDocumentHelpPtr& doc, std::wstring_view xpath, std::wstring& text,
                xmlNode* context) {
    const xmlNode* node = doc.SelectSingleNode(xpath, context);
    // `text` keeps its old content when no node matches.
    if (!node) return false;
    text = GetNodeTextValue(node);
    return true;
}

bool ParseUInt32Text(std::wstring_view text, uint32_t& value) {
    return platform::ParseUInt32Exact(Trimmed(text), value);
}

bool ParseInt64Text(std::wstring_view text, int64_t& value) {
    return platform::ParseInt64Exact(Trimmed(text), value);
}

bool SelectInt64(const CXMLDOMDocumentHelpPtr& doc, std::wstring_view xpath, int64_t& value,
                 xmlNode* context) {
    std::wstring text;
    return SelectText(doc, xpath, text, context) && ParseInt64Text(text, value);
}

bool SelectUInt32(const CXMLDOMDocumentHelpPtr& doc, std::wstring_view xpath, uint32_t& value,
                  xmlNode* context) {
    std::wstring text;
    return SelectText(doc, xpath, text, context) && ParseUInt32Text(text, value);
}


}  // namespace Orvane3
