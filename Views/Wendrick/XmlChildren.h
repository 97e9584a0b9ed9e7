// The child elements of a document's root element, however many there are (node ids name only
// the first 255 children of a node, and answers such as find lists may hold more).
#pragma once

#include <libxml/tree.h>

#include <string>
#include <vector>

#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"

namespace Orvane3 {

inline std::vector<const xmlNode*> RootChildElements(const CXMLDocument& doc) {
    std::vector<const xmlNode*> children;
    const xmlNode* root = doc.GetNode(0);
    if (root == nullptr) return children;
    for (const xmlNode* n = root->children; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) children.push_back(n);
    }
    return children;
}

inline std::wstring AttributeOf(const xmlNode* node, const wchar_t* name, bool* found = nullptr) {
    std::wstring text;
    const bool ok = GetAttributeText(node, name, text) != FALSE;
    if (found != nullptr) *found = ok;
    return text;
}

// "name;" and "id;" for every child with both attributes, in document order.
inline void CollectNamesAndIds(const CXMLDocument& doc, std::wstring& names, std::wstring& ids) {
    for (const xmlNode* item : RootChildElements(doc)) {
        bool hasName = false, hasId = false;
        const std::wstring name = AttributeOf(item, L"NAME", &hasName);
        const std::wstring id = AttributeOf(item, L"ID", &hasId);
        if (!hasName || !hasId) continue;
        names += name + L";";
        ids += id + L";";
    }
}

}  // namespace Orvane3
