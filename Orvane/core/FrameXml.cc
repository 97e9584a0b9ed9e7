#include <cstdio>
#include <fstream>
#include <limits>

#include "Orvane/core/FrameSettings.h"
#include "Orvane/core/ViewXml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

#include "platform/number.h"
#include "platform/text.h"

namespace Orvane3 {

ViewFrameType ParseViewFrameType(std::wstring_view text) {
    if (text == L"PANE_LEFT") return ViewFrameType::PaneLeft;
    if (text == L"PANE_TOP") return ViewFrameType::PaneTop;
    if (text == L"PANE_BOTTOM") return ViewFrameType::PaneBottom;
    if (text == L"PANE_FLOAT") return ViewFrameType::PaneFloat;
    if (text.find(L"PANE") != std::wstring_view::npos) return ViewFrameType::PaneRight;
    if (text == L"DIALOG") return ViewFrameType::Dialog;
    return ViewFrameType::ChildFrame;
}

namespace {

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

std::optional<std::wstring> Attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) return std::nullopt;
    std::wstring text = platform::Utf8ToWide(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

}  // namespace

std::optional<ViewXml> ParseViewXml(std::wstring_view text, std::wstring* error) {
    auto fail = [&](const wchar_t* why) -> std::optional<ViewXml> {
        if (error != nullptr) *error = why;
        return std::nullopt;
    };
    const std::string utf8 = platform::WideToUtf8(text);
    // An in-memory text: the declared encoding is ignored.  No DTD, no entities, no network.
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) return fail(L"the VIEW text is not well-formed XML");
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) return fail(L"the VIEW text has no element");
    ViewXml view;
    const auto guid = Attribute(root, "GUID");
    if (!guid) return fail(L"the VIEW element has no GUID");
    if (!platform::ParseGuid(*guid, view.guid)) return fail(L"the VIEW GUID is malformed");
    view.caption = Attribute(root, "CAPTION").value_or(L"");
    view.frameType = ParseViewFrameType(Attribute(root, "FRAMETYPE").value_or(L"CHILD_FRAME"));
    view.show = Attribute(root, "SHOW").value_or(L"1") == L"1";
    return view;
}

namespace {

xmlNode* FirstElement(xmlNode* node, const char* name) {
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0) return node;
        if (xmlNode* found = FirstElement(node->children, name)) return found;
    }
    return nullptr;
}

template <typename T>
void ReadNumber(xmlNode* node, const char* name, T& value) {
    const auto text = Attribute(node, name);
    if (!text) return;
    if constexpr (std::is_signed_v<T>) {
        int64_t v = 0;
        if (platform::ParseInt64Exact(*text, v) && v >= std::numeric_limits<T>::min() &&
            v <= std::numeric_limits<T>::max()) {
            value = static_cast<T>(v);
        }
    } else {
        uint64_t v = 0;
        if (platform::ParseUInt64Exact(*text, v) && v <= std::numeric_limits<T>::max()) {
            value = static_cast<T>(v);
        }
    }
}

}  // namespace

void FrameSettings::Read(const std::filesystem::path& file) {
    if (file.empty()) return;
    // A file on disk is read in the encoding its declaration names.
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadFile(
        file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) return;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (xmlNode* face = FirstElement(root, "FACE")) {
        ReadNumber(face, "SKIN", skin);
        ReadNumber(face, "FONT", fontHeight);
    }
    if (xmlNode* update = FirstElement(root, "UPDATE")) {
        ReadNumber(update, "TYPE", updateType);
        ReadNumber(update, "TIME", lastCheck);
    }
}

std::string FrameSettings::ToXml() const {
    // Only digits and ASCII letters: the text is the same in GB2312.
    std::string xml = "<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n";
    xml += "<SETTING NAME=\"Orvane\"><FACE SKIN=\"" + std::to_string(skin) + "\" FONT=\"" +
           std::to_string(fontHeight) + "\"/><UPDATE TYPE=\"" + std::to_string(updateType) +
           "\" TIME=\"" + std::to_string(lastCheck) + "\"/></SETTING>";
    return xml;
}

bool FrameSettings::Write(const std::filesystem::path& file) const {
    if (file.empty()) return false;
    // Written beside the old file and moved over it, so that a failed write keeps the old one.
    std::filesystem::path temp = file;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        const std::string xml = ToXml();
        out.write(xml.data(), static_cast<std::streamsize>(xml.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    return !ec;
}

}  // namespace Orvane3
