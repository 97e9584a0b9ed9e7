// The message table of a module's info template as the tests read it: every MSG element's
// NAME with its ID, so that a suite checks its module's named message ids against the
// template they stand for.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/xml/XmlDom.h"
#include "common/xml/XmlDomInternal.h"
#include "platform/number.h"

namespace testsupport {

// NAME -> ID of every MSG element of the template (in any MODE); a name that two MODEs give
// different ids maps to 0xFFFFFFFF, an unreadable ID to 0xFFFFFFFE.
inline std::map<std::wstring, uint32_t> TemplateMessageIds(const std::wstring& templateXml) {
    std::map<std::wstring, uint32_t> ids;
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(templateXml)) return ids;
    auto walk = [&](auto&& self, const xmlNode* node) -> void {
        for (const xmlNode* n = node; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            std::wstring name, id;
            if (xmldom::NodeName(n) == L"MSG" && ::GetAttributeText(n, L"NAME", name) &&
                ::GetAttributeText(n, L"ID", id)) {
                uint32_t value = 0;
                if (!platform::ParseUInt32Exact(id, value)) value = 0xFFFFFFFEu;
                auto [it, added] = ids.emplace(name, value);
                if (!added && it->second != value) it->second = 0xFFFFFFFFu;
            }
            self(self, n->children);
        }
    };
    walk(walk, doc.GetDocumentElement());
    return ids;
}

}  // namespace testsupport
