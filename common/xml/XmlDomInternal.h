// The pieces the XML classes of this folder share over libxml2: parsing with the system's
// rules, serialising, names, attributes and XPath.  Not for use outside common/.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/xml/XmlDom.h"  // kDeclarationLine

namespace xmldom {

struct DocFree {
    void operator()(xmlDoc* doc) const {
        if (doc) xmlFreeDoc(doc);
    }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Prepares libxml2 once per process; every entry point that makes documents calls it.
void EnsureInit();

// Text conversions between the wide texts of the interfaces and libxml2's UTF-8.
std::string ToUtf8(std::wstring_view text);
std::wstring ToWide(const xmlChar* text);
inline const xmlChar* X(const std::string& s) {
    return reinterpret_cast<const xmlChar*>(s.c_str());
}

// Parses a text held in memory as wide characters; any encoding its declaration names is
// ignored.  Null and *error (when given) set when the text is empty or not well-formed.
DocPtr ParseText(std::wstring_view text, std::wstring* error);
// Parses a text that may hold several top-level elements (after an optional declaration):
// the result's root element is a wrapper whose children are the text's top-level nodes.
DocPtr ParseFragment(std::wstring_view text, std::wstring* error);
// Parses the bytes of a file, decoded as its byte-order mark or declaration says.
DocPtr ParseBytes(std::string_view bytes, std::wstring* error);
// Both refuse a document type declaration (no DTD is read and no entity defined), never touch
// the network or other files, and drop text nodes made only of white space (except under
// xml:space="preserve"), so that a pretty-printed text and its compact form have the same
// child nodes.

// XML 1.0 characters and names.
bool IsXmlChar(char32_t c);
bool IsXmlText(std::wstring_view text);
bool IsXmlName(std::wstring_view name);

// The node's name as the DOM gives it: the qualified tag name of an element, "#text",
// "#cdata-section", "#comment", the target of a processing instruction.
std::wstring NodeName(const xmlNode* node);

// The attribute of that qualified name, or null.
xmlAttr* FindAttribute(const xmlNode* node, std::wstring_view name);
bool GetAttribute(const xmlNode* node, std::wstring_view name, std::wstring& value);
// Sets (or adds) the attribute; null and *error (when given) set for a node that is not an
// element, a name that is no XML name, or a value holding characters XML cannot carry.
xmlAttr* SetAttribute(xmlNode* element, std::wstring_view name, std::wstring_view value,
                      std::wstring* error);
// A new element of the document; null and *error (when given) set when the name is no XML
// name.
xmlNode* NewElement(xmlDoc* doc, std::wstring_view name, std::wstring* error);

// Makes `child` the last child of `parent`, exactly as it is (adjacent text nodes are not
// merged).  The child must be unlinked and belong to the parent's document.
void LinkLast(xmlNode* parent, xmlNode* child);
// A deep copy of the node owned by `doc`, not yet linked.
xmlNode* CopyInto(xmlDoc* doc, const xmlNode* node);
bool IsAncestorOrSelf(const xmlNode* ancestor, const xmlNode* node);

// Serialisation: compact, empty elements as "<A/>", attribute values in double quotes.
// `encodable` decides which characters may stand as themselves; the others are written as
// character references in texts and attribute values.  False (and *error set, when given) when
// such a character stands where no reference can replace it (names, comments, CDATA,
// instructions).
using Encodable = bool (*)(char32_t c);
bool Serialize(const xmlNode* node, std::wstring& out, std::wstring* error,
               Encodable encodable = nullptr);
std::wstring Serialize(const xmlNode* node);

// XPath 1.0 over the document (context node the document itself when `context` is null).
// Nodes in document order; empty and *error (when given) set for an expression that does not
// compile or does not select nodes.
std::vector<xmlNode*> Select(xmlDoc* doc, xmlNode* context, std::wstring_view xpath,
                             std::wstring* error);
xmlNode* SelectFirst(xmlDoc* doc, xmlNode* context, std::wstring_view xpath, std::wstring* error);

// GB2312 (EUC-CN) for the files the system writes.
bool IsGb2312(char32_t c);
std::string ToGb2312(std::wstring_view text);  // every character must be IsGb2312

}  // namespace xmldom
