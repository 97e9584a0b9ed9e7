/*
 * Asks the mark node for its marks and keeps the answer as a snapshot: a map from full name to id
 * and the joined name text. QueryMarkList replaces the snapshot; FindMarkByFullName and GetNames
 * read it and send nothing, so a caller that needs current marks must refresh first. The property
 * text and begin time are not kept but asked for on each call.
 */
#include "Orvane/analysis/MarkList.h"

#include <utility>
#include <vector>

#include "Orvane/framework/BaseDevice.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"

using namespace Orvane3;

namespace {

constexpr const wchar_t* kGetList = L"OV_MSG_MARK_GET_LIST";
constexpr const wchar_t* kGetInfo = L"OV_MSG_MARK_GET_INFO";

}  // namespace

void CMarkList::SetOwner(CBaseDevice* owner) {
    std::lock_guard<std::mutex> g(lock_);
    owner_ = owner;
}

CBaseDevice* CMarkList::Owner() const {
    // The pointer is copied out under the lock, so the callers publish after the lock has been
    // released.
    std::lock_guard<std::mutex> g(lock_);
    return owner_;
}

BOOL CMarkList::QueryMarkList() {
    std::wstring answer;
    if (CBaseDevice* owner = Owner())
        owner->PublishByName(kGetList, 0, 0, MessageArg::OutText(&answer), MessageArg::Void());

    // Walked on the DOM: a group may hold more marks than a document id can name.
    std::wstring names;
    // The new content is gathered in locals, so readers on other threads keep seeing the old names
    // until the swap at the end.
    std::vector<std::pair<std::wstring, uint32_t>> entries;
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root =
        !answer.empty() && doc.LoadXmlTextToDocument(answer) ? doc.GetDocumentElement() : nullptr;
    for (xmlNode* group = root ? root->children : nullptr; group; group = group->next) {
        if (group->type != XML_ELEMENT_NODE) continue;
        for (xmlNode* item = group->children; item; item = item->next) {
            if (item->type != XML_ELEMENT_NODE) continue;
            std::wstring groupName, name, idText;
            uint32_t id = 0;
            if (!GetAttributeText(item, L"GROUP", groupName) ||
                !GetAttributeText(item, L"NAME", name) || !GetAttributeText(item, L"ID", idText))
                continue;
            ParseTypedValue<XMLVALUE::UINT32>(idText, &id);
            // GROUP "BASE" with NAME "A" gives "BASE.A"; with a second mark "B" the text grows to
            // "BASE.A;BASE.B;" before its last separator is cut off.
            std::wstring full = groupName + L"." + name;
            names += full + L";";
            entries.emplace_back(std::move(full), id);
        }
    }
    while (!names.empty() && names.back() == L';') names.pop_back();

    // Map and name text change under one lock, so they describe the same answer.
    std::lock_guard<std::mutex> g(lock_);
    ids_.clear();
    for (auto& [full, id] : entries) ids_[full] = id;  // the later of equal names wins
    names_ = std::move(names);
    return TRUE;
}

BOOL CMarkList::TryQueryMarkInfo(uint32_t id, std::wstring& text) {
    CBaseDevice* owner = Owner();
    if (!owner) return FALSE;
    std::wstring answer;
    owner->PublishByName(kGetInfo, 0, 0, MessageArg::UInt32(id), MessageArg::OutText(&answer));
    if (answer.empty()) return FALSE;
    text = std::move(answer);
    return TRUE;
}

std::wstring CMarkList::QueryMarkInfo(uint32_t id) {
    std::wstring text;
    TryQueryMarkInfo(id, text);
    return text;
}

void CMarkList::QueryMarkBegin(uint32_t id, std::wstring& text) {
    const std::wstring info = QueryMarkInfo(id);
    if (info.empty()) return;
    CXMLDocument doc(L"MASK");
    if (!doc.LoadXml(info)) return;
    const XmlNodeId begin = doc.FindByNameAttr(L"BEGIN", 0);
    // Both values mean that the text has no BEGIN property.
    if (begin == 0 || begin == kInvalidXmlNodeId) return;
    doc.GetAttribute(begin, L"VALUE", text);
}

BOOL CMarkList::FindMarkByFullName(const std::wstring& name, uint32_t& id) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = ids_.find(name);
    if (it == ids_.end()) return FALSE;
    id = it->second;
    return TRUE;
}

std::wstring CMarkList::GetNames() const {
    std::lock_guard<std::mutex> g(lock_);
    return names_;
}
