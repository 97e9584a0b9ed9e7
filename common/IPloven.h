// The trigger management view ("Views/Ploven.so", view GUID
// {26A954D1-996B-466F-8F4F-C3A2AE609355}): the triggers of the trigger device as a tree in a
// docked pane, a tool bar above it and an information panel (caption, picture, description
// of the trigger last clicked) below it.  The view holds no trigger logic: the device fills
// the tree from XML texts and hears clicks, double clicks, menu choices, tool bar commands
// and edited labels through IPlovenCallBack.
//
// The TRIGGER text of Create: a root (any name) with STYLE (LOGOWIDTH, LOGOHEIGHT,
// SHOWTOOLBAR; without STYLE they are read from the root), TOOLBAR (common/IOVToolBar.h) and
// TREECTRL (the tree text), the last two required.  The tree text: a root whose child
// elements are the top-level items, each item's children its sub-items; item attributes ID
// (unsigned, required: an item without one ends the reading of its level and of the levels
// above), NAME, CAPTION (the label, the panel's title), TIP (the panel's description), IMG
// (the panel's picture, a file below the program folder) and USED (non-zero: bold).
//
// The device opens the view with kPlovenViewXml, asks it for "IPloven"
// (VIEW_EVENT_QUERY_INTERFACE: 1 when answered, 0 for another name), sets its callback and
// then calls Create.
//
// Threads: user-interface thread only; nothing is carried to another thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace Orvane3 {

inline constexpr const wchar_t* kPlovenInterfaceName = L"IPloven";
inline constexpr const wchar_t* kPlovenViewGuid = L"{26A954D1-996B-466F-8F4F-C3A2AE609355}";
inline constexpr const wchar_t* kPlovenViewXml =
    L"<VIEW NAME=\"Ploven\" GUID=\"{26A954D1-996B-466f-8F4F-C3A2AE609355}\" CAPTION=\"触发管理\" "
    L"FRAMETYPE=\"PANE_LEFT\"/>";
// Events of IPlovenCallBack::OnItemEvent.
inline constexpr const wchar_t* kPlovenItemClick = L"ItemClick";
inline constexpr const wchar_t* kPlovenItemDoubleClick = L"ItemDBClick";

class IPlovenCallBack {
public:
    // 0: a tool bar report (passed on unchanged), a chosen menu entry's MSG (empty value), or
    // "INVOKE_NOTIFY_ACTIVE_VIEW" (empty value) when the view became the active one.
    virtual void OnToolBarCommand(const wchar_t* message, const wchar_t* value) = 0;
    // 1: "ItemClick" when the selection changed (0 when it became empty), "ItemDBClick" for a
    // double click on an item.
    virtual int OnItemEvent(uint32_t id, const wchar_t* event) = 0;
    // 2: an item was right-clicked: a MENU text for it (common/listctrl/ListTexts.h), or empty
    // for none.
    virtual int GetItemMenu(uint32_t id, std::wstring* menu) = 0;
    // 3: a label edit ended with a non-empty text; non-zero takes the new label.
    virtual int OnItemRenamed(uint32_t id, const wchar_t* label) = 0;

protected:
    ~IPlovenCallBack() = default;
};

class IPloven {
public:
    // 0: the TRIGGER text and the address of the tool bar's picture strip handle (or null); 1
    // when the text has TOOLBAR and TREECTRL and the view window exists, else 0.
    virtual int Create(const wchar_t* trigger, HBITMAP* pictures) = 0;
    // 1: replaces the tree by a tree text (expanded items stay expanded); 0 for an empty text
    // or before the view window exists.
    virtual int SetItems(const wchar_t* tree) = 0;
    // 2: replaces the tool bar by a TOOLBAR text; 0 for an empty text.
    virtual int SetToolBar(const wchar_t* toolbar) = 0;
    // 3: the device's callback (borrowed).
    virtual void SetCallBack(IPlovenCallBack* callback) = 0;
    // 4, 5: IOVToolBar::SetCtrlValue and GetCtrlValue; 1.
    virtual int SetToolBarValue(const wchar_t* name, const wchar_t* attribute,
                                const wchar_t* value) = 0;
    virtual int GetToolBarValue(const wchar_t* name, const wchar_t* attribute,
                                std::wstring* value) = 0;
    // 6: adds one item (an element with the item attributes) as the last child of the parent
    // (0 or an unknown id: the top level), scrolled to and selected; 0 when its id is present.
    virtual int AddItem(uint32_t parent, const wchar_t* item) = 0;
    // 7: removes the item and its sub-items and clears the selection; 0 for an unknown id.
    virtual int DeleteItem(uint32_t id) = 0;
    // 8: shows the item's label bold or not; 0 for an unknown id.
    virtual int SetItemBold(uint32_t id, int bold) = 0;
    // 9: starts editing the item's label; 0 for an unknown id.
    virtual int EditItemLabel(uint32_t id) = 0;

protected:
    ~IPloven() = default;
};

}  // namespace Orvane3
