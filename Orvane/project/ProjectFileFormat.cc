/*
 * Converts lists of relation items and connect items to XML text and back. Both builders append
 * one ITEM per entry under a root element, in list order. Both readers empty the output list,
 * count start tags in the raw text against a limit, and only then parse it and turn the ITEM
 * children of the root into entries. An optional attribute that is missing is kept apart from an
 * empty one.
 */
#include "Orvane/project/ProjectFileFormat.h"

#include "Orvane/framework/InfoXml.h"
#include "common/xml/XmlDom.h"
#include "platform/number.h"

using namespace Orvane3;

namespace {

// Calls f for every ITEM child of the root element; false when the text does not parse or its
// root element is not `root`.
template <class F>
bool ForEachItem(const std::wstring& text, const char* root, F&& f) {
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(text)) return false;
    const xmlNode* top = doc.GetDocumentElement();
    // The root name must match exactly, case included, so a text of the other stream is refused
    // here, before f has been called.
    if (!top || xmlStrcmp(top->name, BAD_CAST root) != 0) return false;
    // Visits direct children of the root, not deeper ones. The type is tested because text and
    // comment nodes stand in the same sibling list.
    for (const xmlNode* n = top->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST "ITEM") == 0) f(n);
    return true;
}

// How many start tags of the element the text holds, counting on only until `limit` is
// passed.
size_t CountStartTags(const std::wstring& text, const wchar_t* name, size_t limit) {
    // A plain text search that needs no parsed document. Tags at any depth count, and so does a
    // match inside a comment, so the result can exceed what ForEachItem visits.
    const std::wstring open = L"<" + std::wstring(name);
    size_t count = 0;
    // Stops once the count reaches limit + 1: with a limit of 10000, a text of a million tags is
    // left after the 10001st.
    for (size_t at = text.find(open); at != std::wstring::npos && count <= limit;
         at = text.find(open, at + open.size())) {
        // The character after the name tells whether the whole name matched: for ITEM, "<ITEM/>"
        // and "<ITEM ID=" count, "<ITEMS>" does not. A text that ends right after the name yields
        // a null character, which does not count either.
        const size_t after = at + open.size();
        const wchar_t next = after < text.size() ? text[after] : L'\0';
        if (next == L' ' || next == L'\t' || next == L'\r' || next == L'\n' || next == L'/' ||
            next == L'>')
            ++count;
    }
    return count;
}

// Refuses, with a message, a text with more elements of that name than `limit`.
bool WithinCount(const std::wstring& text, const wchar_t* stream, const wchar_t* name,
                 const wchar_t* what, size_t limit, std::vector<std::wstring>* messages) {
    if (CountStartTags(text, name, limit) <= limit) return true;
    if (messages)
        messages->push_back(std::wstring(stream) + L" holds more than " +
                            platform::FormatUInt(limit) + L" " + what +
                            L", more than any project has");
    return false;
}

// A missing attribute reads as empty text; a caller that must tell missing from empty passes
// present.
std::wstring Attr(const xmlNode* n, const wchar_t* name, bool* present = nullptr) {
    std::wstring value;
    const bool has = GetAttributeText(n, name, value) != FALSE;
    if (present) *present = has;
    return has ? value : std::wstring();
}

}  // namespace

std::wstring BuildRelationInfo(const std::vector<RelationItem>& items) {
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"RELATION_INFO");
    for (const RelationItem& item : items) {
        xmlNode* e = AppendChildElement(root, L"ITEM");
        AddAttribute(e, L"ID", item.idText);
        AddAttribute(e, L"TYPEID", platform::FormatUInt(item.type));
        // The two kinds carry different attributes, so the ends of a node or the name and captions
        // of a link are not saved even when set.
        if (item.type == 0) {
            // Written signed, unlike the type, because an unset end is -1.
            AddAttribute(e, L"STARTID", platform::FormatInt(item.start));
            AddAttribute(e, L"ENDID", platform::FormatInt(item.end));
        } else {
            if (item.name) AddAttribute(e, L"NAME", *item.name);
            for (const auto& [bus, caption] : item.captions) {
                xmlNode* c = AppendChildElement(e, L"OUTBUS");
                AddAttribute(c, L"NAME", bus);
                AddAttribute(c, L"CAPTION", caption);
            }
        }
    }
    return doc.GetXml(FALSE);
}

bool ReadRelationInfo(const std::wstring& text, std::vector<RelationItem>& items,
                      std::vector<std::wstring>& messages) {
    items.clear();
    // A file of a million tiny items would take gigabytes as a parsed document.
    if (!WithinCount(text, L"Relation.XML", L"ITEM", L"items", kMaxRelationItems, &messages) ||
        !WithinCount(text, L"Relation.XML", L"OUTBUS", L"bus captions", kMaxRelationItems,
                     &messages))
        return false;
    // Counts ITEM elements from 1, left-out ones included, so the number in a message is the
    // item's place in the text: the second ITEM is "item 2" even when the first was dropped.
    size_t position = 0;
    const bool ok = ForEachItem(text, "RELATION_INFO", [&](const xmlNode* n) {
        ++position;
        RelationItem item;
        item.idText = Attr(n, L"ID");
        uint32_t id = 0;
        bool readable =
            ParseUInt32Text(item.idText, id) && ParseUInt32Text(Attr(n, L"TYPEID"), item.type);
        item.id = static_cast<int32_t>(id);
        // The ends are required of links alone; a node without STARTID and ENDID is readable.
        if (readable && item.type == 0)
            readable = ParseInt32Text(Attr(n, L"STARTID"), item.start) &&
                       ParseInt32Text(Attr(n, L"ENDID"), item.end);
        if (!readable) {
            messages.push_back(L"Relation.XML: item " + platform::FormatUInt(position) +
                               L" (ID \"" + item.idText +
                               L"\") has an unreadable id, type or end and is left out");
            // Leaves the lambda for this item only: the walk goes on and the read can still return
            // true.
            return;
        }
        if (item.type != 0) {
            bool named = false;
            std::wstring name = Attr(n, L"NAME", &named);
            if (named) item.name = std::move(name);
            for (const xmlNode* c = n->children; c; c = c->next) {
                bool hasBus = false, hasCaption = false;
                if (c->type != XML_ELEMENT_NODE || xmlStrcmp(c->name, BAD_CAST "OUTBUS") != 0)
                    continue;
                std::wstring bus = Attr(c, L"NAME", &hasBus);
                std::wstring caption = Attr(c, L"CAPTION", &hasCaption);
                // An OUTBUS lacking either attribute is passed over without a message, while a
                // caption that is present but empty is kept.
                if (hasBus && hasCaption) item.captions.emplace_back(bus, caption);
            }
        }
        items.push_back(std::move(item));
    });
    if (!ok) items.clear();
    return ok;
}

std::wstring BuildConnectInfo(const std::vector<ConnectItem>& items) {
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"CONNECT_INFO");
    for (const ConnectItem& item : items) {
        xmlNode* e = AppendChildElement(root, L"ITEM");
        AddAttribute(e, L"IN_NAME", item.inName);
        // Left out rather than written empty when there is no source, since the reader takes a
        // SOURCE_NAME that is present, even an empty one, as a chosen source.
        if (item.sourceName) AddAttribute(e, L"SOURCE_NAME", *item.sourceName);
        for (const std::wstring& output : item.unused)
            AddAttribute(AppendChildElement(e, L"UNUSED"), L"SOURCE_NAME", output);
    }
    return doc.GetXml(FALSE);
}

bool ReadConnectInfo(const std::wstring& text, std::vector<ConnectItem>& items) {
    items.clear();
    // Items and UNUSED children are counted separately against the same limit. No message list is
    // passed, so the caller learns of a refusal from the result alone.
    if (!WithinCount(text, L"Connect.XML", L"ITEM", L"items", kMaxRelationItems, nullptr) ||
        !WithinCount(text, L"Connect.XML", L"UNUSED", L"sources", kMaxRelationItems, nullptr))
        return false;
    const bool ok = ForEachItem(text, "CONNECT_INFO", [&](const xmlNode* n) {
        ConnectItem item;
        // A missing IN_NAME gives an empty name and the item is still kept, unlike an unreadable
        // relation item.
        item.inName = Attr(n, L"IN_NAME");
        bool has = false;
        std::wstring source = Attr(n, L"SOURCE_NAME", &has);
        if (has) item.sourceName = std::move(source);
        for (const xmlNode* c = n->children; c; c = c->next) {
            bool named = false;
            if (c->type != XML_ELEMENT_NODE || xmlStrcmp(c->name, BAD_CAST "UNUSED") != 0) continue;
            std::wstring output = Attr(c, L"SOURCE_NAME", &named);
            if (named) item.unused.push_back(std::move(output));
        }
        items.push_back(std::move(item));
    });
    if (!ok) items.clear();
    return ok;
}
