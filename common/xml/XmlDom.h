// Helpers for code that builds or reads XML directly on DOM nodes (the streams of the project
// file), beside CXMLDocument.  The DOM is libxml2's: documents are xmlDoc, nodes xmlNode,
// attributes xmlAttr; texts cross these helpers as wide strings.
//
// Every text is parsed as CXMLDocument parses it: the declared encoding of a wide text is
// ignored, no document type declaration is accepted, white-space-only text nodes are dropped.
// Node pointers stay valid until their document changes or goes away.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace Orvane3 {

// Owns one DOM document, empty (no root element) when made.
class CXMLDOMDocumentHelpPtr {
public:
    CXMLDOMDocumentHelpPtr();
    virtual ~CXMLDOMDocumentHelpPtr();
    CXMLDOMDocumentHelpPtr(const CXMLDOMDocumentHelpPtr&) = delete;
    CXMLDOMDocumentHelpPtr& operator=(const CXMLDOMDocumentHelpPtr&) = delete;

    xmlDoc* get() const { return doc_; }
    explicit operator bool() const { return doc_ != nullptr; }
    xmlNode* GetDocumentElement() const;
    // Why the last failing call failed.
    const std::wstring& LastError() const { return error_; }

    // Replaces the document by the parsed text; FALSE (document unchanged) for an empty or
    // malformed text.
    BOOL LoadXmlTextToDocument(std::wstring_view text);
    // The document's text: the declaration line, CR LF and the root element, or with
    // `withDeclaration` FALSE the root element alone; empty without a root element.
    std::wstring GetXml(BOOL withDeclaration = TRUE) const;

    // XPath 1.0 from the context node (the document when null): the first selected node, or
    // all of them in document order.  Nothing for an invalid expression (LastError says why).
    xmlNode* SelectSingleNode(std::wstring_view xpath, xmlNode* context = nullptr) const;
    std::vector<xmlNode*> SelectNodes(std::wstring_view xpath, xmlNode* context = nullptr) const;

private:
    xmlDoc* doc_;
    mutable std::wstring error_;
};

}  // namespace Orvane3

// Creates the document element; null when the document has one already or the name is no XML
// name.
xmlNode* CreateRootElement(xmlDoc* doc, std::wstring_view name);
inline xmlNode* CreateRootElement(Orvane3::CXMLDOMDocumentHelpPtr& doc, std::wstring_view name) {
    return CreateRootElement(doc.get(), name);
}
// Appends a new element as the parent element's last child; null on any error.
xmlNode* AppendChildElement(xmlNode* parent, std::wstring_view name);
// Parses the text and appends a copy of each of its top-level elements, in order, as the
// parent's last children; the last one appended, null when none (or the text does not parse).
xmlNode* AppendXmlElements(xmlNode* parent, std::wstring_view xml);
// Sets the attribute on the element (replacing one of the same name); null on any error (not
// an element, no XML name, a value XML cannot carry).
xmlAttr* AddAttribute(xmlNode* element, std::wstring_view name, std::wstring_view value);
// The attribute's text; FALSE when the node is null or has no such attribute.
BOOL GetAttributeText(const xmlNode* node, std::wstring_view name, std::wstring& text);
xmlAttr* GetAttributeNode(const xmlNode* node, std::wstring_view name);
// The text content of the node and everything below it.
std::wstring GetNodeTextValue(const xmlNode* node);
// "//@" followed by the name: the first attribute of that name anywhere.
std::wstring MakeAttributeXPath(std::wstring_view name);
// The value of the first attribute of that name anywhere in the XML text; FALSE (value empty)
// when the text does not parse or holds no such attribute.
BOOL GetAttributeByXPath(std::wstring_view xml, std::wstring_view name, std::wstring& value);
