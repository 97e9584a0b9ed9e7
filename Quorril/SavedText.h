// Building and reading the XML texts of the data manager: the descriptions it is given and
// the streams it saves into containers (UTF-16LE, no byte-order mark, no declaration).
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "Storage/OVStorage.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"  // ReadTextStreamChecked, kMaxTextStreamBytes
#include "platform/types.h"

namespace Orvane3 {

// A new element with a text child (escaped when the document is written).
xmlNode* AppendTextElement(xmlNode* parent, std::wstring_view name, std::wstring_view text);
inline xmlNode* AppendNumberElement(xmlNode* parent, std::wstring_view name, int64_t value);

// The text of the first node the path selects; false when it selects none.
bool SelectText(const CXMLDOMDocumentHelpPtr& doc, std::wstring_view xpath, std::wstring& text,
                xmlNode* context = nullptr);
// The text of the first node the path selects as a decimal number (white space around it
// allowed).  false when the node is missing or its text is no number of the type.
bool SelectInt64(const CXMLDOMDocumentHelpPtr& doc, std::wstring_view xpath, int64_t& value,
                 xmlNode* context = nullptr);
bool SelectUInt32(const CXMLDOMDocumentHelpPtr& doc, std::wstring_view xpath, uint32_t& value,
                  xmlNode* context = nullptr);
bool ParseUInt32Text(std::wstring_view text, uint32_t& value);
bool ParseInt64Text(std::wstring_view text, int64_t& value);

// The markup of an element, tags included.
std::wstring NodeMarkup(const xmlNode* node);

}  // namespace Orvane3

#include "platform/number.h"

inline xmlNode* Orvane3::AppendNumberElement(xmlNode* parent, std::wstring_view name,
                                             int64_t value) {
    return AppendTextElement(parent, name, platform::FormatInt(value));
}
