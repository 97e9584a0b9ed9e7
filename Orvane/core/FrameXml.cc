// The frame's two XML texts: VIEW requests and the settings file.
#include <string>

#include "Orvane/core/FrameSettings.h"
#include "Orvane/core/ViewXml.h"
#include "common/xml/XMLDocument.h"
#include "platform/text.h"

namespace Orvane3 {

// The exact names come before the substring test because "PANE_LEFT" also contains "PANE" and
// would otherwise become PaneRight. "PANE_RIGHT" has no line of its own and is caught by the
// substring test. Case counts: "pane_left" gives a child frame.
ViewFrameType ParseViewFrameType(std::wstring_view text) {
    if (text == L"PANE_LEFT") return ViewFrameType::PaneLeft;
    if (text == L"PANE_TOP") return ViewFrameType::PaneTop;
    if (text == L"PANE_BOTTOM") return ViewFrameType::PaneBottom;
    if (text == L"PANE_FLOAT") return ViewFrameType::PaneFloat;
    if (text.find(L"PANE") != std::wstring_view::npos) return ViewFrameType::PaneRight;
    if (text == L"DIALOG") return ViewFrameType::Dialog;
    return ViewFrameType::ChildFrame;
}

// Every failure leaves through `fail`, which fills `error` only when the caller passed one; on
// success `error` keeps its old content.
std::optional<ViewXml> ParseViewXml(std::wstring_view text, std::wstring* error) {
    auto fail = [&](std::wstring why) -> std::optional<ViewXml> {
        if (error != nullptr) *error = std::move(why);
        return std::nullopt;
    };
    CXMLDocument doc(L"VIEW");
    if (!doc.LoadXml(text)) return fail(L"the VIEW text does not parse: " + doc.LastError());
    ViewXml view;
    std::wstring value;
    if (!doc.GetAttribute(0, L"GUID", value)) return fail(L"the VIEW element has no GUID");
    if (!platform::ParseGuid(value, view.guid)) return fail(L"the VIEW GUID is malformed");
    if (doc.GetAttribute(0, L"CAPTION", value)) view.caption = value;
    // Only a missing FRAMETYPE is "CHILD_FRAME"; an empty one ends in a child frame too.
    value = L"CHILD_FRAME";
    doc.GetAttribute(0, L"FRAMETYPE", value);
    view.frameType = ParseViewFrameType(value);
    // `value` still holds the frame type here, so the default must be set again; without it a VIEW
    // that has no SHOW would be hidden.
    value = L"1";
    doc.GetAttribute(0, L"SHOW", value);
    view.show = value == L"1";
    return view;
}

namespace {

template <XMLVALUE Code, class T>
void ReadValue(const CXMLDocument& doc, XmlNodeId id, const wchar_t* name, T& value) {
    // The attribute is read into a copy, so a failed read cannot leave a half-converted number in
    // the setting.
    T read = value;
    if (doc.GetValue<Code>(id, name, &read)) value = read;
}

}  // namespace

void FrameSettings::Read(const std::filesystem::path& file) {
    if (file.empty()) return;
    CXMLDocument doc(L"Setting");
    if (!doc.LoadFile(platform::PathToWide(file))) return;
    const XmlNodeId face = doc.FindByTag(L"FACE");
    // Id 0 is the root element in this document class, so a FACE found below the root has neither
    // of these two ids.
    if (face != 0 && face != kInvalidXmlNodeId) {
        ReadValue<XMLVALUE::UINT32>(doc, face, L"SKIN", skin);
        ReadValue<XMLVALUE::INT32>(doc, face, L"FONT", fontHeight);
    }
    // UPDATE is looked up on its own, so a file without FACE still gives its update values.
    const XmlNodeId update = doc.FindByTag(L"UPDATE");
    if (update != 0 && update != kInvalidXmlNodeId) {
        ReadValue<XMLVALUE::UINT32>(doc, update, L"TYPE", updateType);
        ReadValue<XMLVALUE::INT64>(doc, update, L"TIME", lastCheck);
    }
}

bool FrameSettings::Write(const std::filesystem::path& file) const {
    if (file.empty()) return false;
    CXMLDocument doc(L"Setting");
    if (!doc.LoadXml(L"<SETTING NAME=\"Orvane\"/>")) return false;
    // Only numbers are inserted, so nothing needs escaping: skin 1 and height 14 give SKIN="1"
    // FONT="14".
    const std::wstring faceXml = L"<FACE SKIN=\"" + std::to_wstring(skin) + L"\" FONT=\"" +
                                 std::to_wstring(fontHeight) + L"\"/>";
    const std::wstring updateXml = L"<UPDATE TYPE=\"" + std::to_wstring(updateType) +
                                   L"\" TIME=\"" + std::to_wstring(lastCheck) + L"\" />";
    // Parent 0 is the SETTING root, and a result of 0 means that nothing was added. The save is
    // then skipped, so a file with half the settings is not written.
    if (doc.AppendXml(faceXml, 0) == 0 || doc.AppendXml(updateXml, 0) == 0) return false;
    return doc.SaveFile(XML_FOLDER_NONE, platform::PathToWide(file)) != FALSE;
}

}  // namespace Orvane3
