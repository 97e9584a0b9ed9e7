/*
 * Wraps a libxml2 document in an owning class and adds free functions that build, copy, search and
 * read its nodes. The work runs through the xmldom helpers: text is parsed into a tree, and new
 * elements are made or copied for the target document before they are linked in. The tree owns its
 * nodes, so the pointers handed out here are not for callers to free. Failures come back as null,
 * FALSE or an empty result; the class keeps an error text, while the free functions drop it.
 */
#include "common/xml/XmlDom.h"

#include "common/xml/XmlDomInternal.h"

namespace Orvane3 {

CXMLDOMDocumentHelpPtr::CXMLDOMDocumentHelpPtr() {
    // libxml2 must be set up before the document is made. doc_ can still be null when memory runs
    // out, so the other methods allow for that.
    xmldom::EnsureInit();
    doc_ = xmlNewDoc(BAD_CAST "1.0");
}

CXMLDOMDocumentHelpPtr::~CXMLDOMDocumentHelpPtr() {
    if (doc_) xmlFreeDoc(doc_);
}

xmlNode* CXMLDOMDocumentHelpPtr::GetDocumentElement() const {
    return doc_ ? xmlDocGetRootElement(doc_) : nullptr;
}

BOOL CXMLDOMDocumentHelpPtr::LoadXmlTextToDocument(std::wstring_view text) {
    // Parsing comes first so that a failure leaves the old document in place. On success the old
    // tree is freed, and node pointers taken from it dangle. Success does not clear error_.
    xmldom::DocPtr doc = xmldom::ParseText(text, &error_);
    if (!doc) return FALSE;
    if (doc_) xmlFreeDoc(doc_);
    doc_ = doc.release();
    return TRUE;
}

std::wstring CXMLDOMDocumentHelpPtr::GetXml(BOOL withDeclaration) const {
    const xmlNode* root = GetDocumentElement();
    if (!root) return {};
    std::wstring text = withDeclaration ? xmldom::kDeclarationLine : L"";
    // Comments and instructions that stand beside the root element are not part of the result.
    return text + xmldom::Serialize(root);
}

xmlNode* CXMLDOMDocumentHelpPtr::SelectSingleNode(std::wstring_view xpath, xmlNode* context) const {
    return xmldom::SelectFirst(doc_, context, xpath, &error_);
}

std::vector<xmlNode*> CXMLDOMDocumentHelpPtr::SelectNodes(std::wstring_view xpath,
                                                          xmlNode* context) const {
    return xmldom::Select(doc_, context, xpath, &error_);
}

}  // namespace Orvane3

xmlNode* CreateRootElement(xmlDoc* doc, std::wstring_view name) {
    // A second root is refused because xmlDocSetRootElement would unlink the first one without
    // freeing it.
    if (!doc || xmlDocGetRootElement(doc)) return nullptr;
    xmlNode* root = xmldom::NewElement(doc, name, nullptr);
    if (root) xmlDocSetRootElement(doc, root);
    return root;
}

xmlNode* AppendChildElement(xmlNode* parent, std::wstring_view name) {
    if (!parent || parent->type != XML_ELEMENT_NODE) return nullptr;
    xmlNode* child = xmldom::NewElement(parent->doc, name, nullptr);
    if (child) xmldom::LinkLast(parent, child);
    return child;
}

xmlNode* AppendXmlElements(xmlNode* parent, std::wstring_view xml) {
    if (!parent || parent->type != XML_ELEMENT_NODE) return nullptr;
    xmldom::DocPtr fragment = xmldom::ParseFragment(xml, nullptr);
    if (!fragment) return nullptr;
    xmlNode* last = nullptr;
    // Walks the children of ParseFragment's wrapper and skips whatever is no element:
    // "<A/>text<B/>" appends A and B and returns B.
    for (const xmlNode* n = xmlDocGetRootElement(fragment.get())->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        // The fragment's nodes are freed on return, so the parent gets copies. If a copy fails,
        // the elements linked so far stay and the last of them is returned.
        xmlNode* copy = xmldom::CopyInto(parent->doc, n);
        if (!copy) break;
        xmldom::LinkLast(parent, copy);
        last = copy;
    }
    return last;
}

xmlAttr* AddAttribute(xmlNode* element, std::wstring_view name, std::wstring_view value) {
    return xmldom::SetAttribute(element, name, value, nullptr);
}

BOOL GetAttributeText(const xmlNode* node, std::wstring_view name, std::wstring& text) {
    // On FALSE the text keeps its former value, whereas GetAttributeByXPath clears its result
    // first.
    return xmldom::GetAttribute(node, name, text) ? TRUE : FALSE;
}

xmlAttr* GetAttributeNode(const xmlNode* node, std::wstring_view name) {
    return xmldom::FindAttribute(node, name);
}

std::wstring GetNodeTextValue(const xmlNode* node) {
    if (!node) return {};
    xmlChar* text = xmlNodeGetContent(node);
    std::wstring value = xmldom::ToWide(text);
    xmlFree(text);
    return value;
}

std::wstring MakeAttributeXPath(std::wstring_view name) {
    return L"//@" + std::wstring(name);
}

BOOL GetAttributeByXPath(std::wstring_view xml, std::wstring_view name, std::wstring& value) {
    value.clear();
    // Only a name can follow "//@"; anything else would change the expression.
    if (!xmldom::IsXmlName(name)) return FALSE;
    xmldom::DocPtr doc = xmldom::ParseText(xml, nullptr);
    if (!doc) return FALSE;
    const xmlNode* attribute =
        xmldom::SelectFirst(doc.get(), nullptr, MakeAttributeXPath(name), nullptr);
    if (!attribute) return FALSE;
    // The attribute belongs to doc, so its text is copied out before doc goes out of scope.
    value = GetNodeTextValue(attribute);
    return TRUE;
}

namespace {

// Compares the name without its prefix: with p declared, <p:A> matches "A". FindAttribute, by
// contrast, compares prefix and name together.
bool NameIs(const xmlNode* node, std::string_view name) {
    return node->name != nullptr && std::string_view(reinterpret_cast<const char*>(node->name)) == name;
}

}  // namespace

bool IsElement(const xmlNode* node) {
    return node != nullptr && node->type == XML_ELEMENT_NODE;
}

bool IsElement(const xmlNode* node, std::string_view name) {
    return IsElement(node) && NameIs(node, name);
}

bool IsElement(const xmlNode* node, std::wstring_view name) {
    return IsElement(node, xmldom::ToUtf8(name));
}

std::vector<xmlNode*> ChildElements(const xmlNode* node) {
    std::vector<xmlNode*> out;
    // A null node gives an empty list. The list is complete before it is returned, so a caller may
    // unlink the children while walking it.
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (IsElement(c)) out.push_back(c);
    return out;
}

std::vector<xmlNode*> ChildElements(const xmlNode* node, std::string_view name) {
    std::vector<xmlNode*> out;
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (IsElement(c, name)) out.push_back(c);
    return out;
}

std::vector<xmlNode*> ChildElements(const xmlNode* node, std::wstring_view name) {
    return ChildElements(node, xmldom::ToUtf8(name));
}

xmlNode* FirstChildElement(const xmlNode* node, std::string_view name) {
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (IsElement(c, name)) return c;
    return nullptr;
}

xmlNode* FirstChildElement(const xmlNode* node, std::wstring_view name) {
    return FirstChildElement(node, xmldom::ToUtf8(name));
}

std::wstring NodeText(const xmlNode* node) {
    // Gives markup, not content: for <A>x</A> this is "<A>x</A>", where GetNodeTextValue gives
    // "x".
    return xmldom::Serialize(node);
}

std::unique_ptr<Orvane3::CXMLDOMDocumentHelpPtr> CopyToDocument(const xmlNode* node) {
    if (!IsElement(node)) return nullptr;
    auto doc = std::make_unique<Orvane3::CXMLDOMDocumentHelpPtr>();
    if (!doc->get()) return nullptr;
    xmlNode* copy = xmldom::CopyInto(doc->get(), node);
    if (copy == nullptr) return nullptr;
    // The new document has no root yet, so nothing is displaced, and from here on it owns the
    // copy.
    xmlDocSetRootElement(doc->get(), copy);
    return doc;
}

xmlNode* AppendCopy(xmlNode* parent, const xmlNode* node) {
    if (parent == nullptr || node == nullptr || parent->doc == nullptr) return nullptr;
    if (parent->type != XML_ELEMENT_NODE) return nullptr;
    // The copy is finished before it is linked, so a node can even be appended to itself: A under
    // A gives <A><A/></A>.
    xmlNode* copy = xmldom::CopyInto(parent->doc, node);
    if (copy == nullptr) return nullptr;
    xmldom::LinkLast(parent, copy);
    return copy;
}
