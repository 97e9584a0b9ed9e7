// The list control's model interface (IPallixManager) and its host's callback
// (IPallixCallBack), in their slot order.  Every list that hosts fill through these texts uses
// this one declaration: the list view plug-in answers IPallixManager to the name
// "IOVListManager" (IEventHandler::OnEvent with VIEW_EVENT_QUERY_INTERFACE), and the hosts
// (the module version list, the hardware list, the analysis nodes) call it and implement the
// callback.  A second declaration with another slot order would call the wrong operations.
// All calls are made on the user-interface thread.
//
// Texts: LCINFO (the configuration: TOOLBAR/SUBTOOLBAR/TOOLBARCTRL with NAME, TYPE, CAPTION,
// LOGO, WIDTH, ENABLE, MSG, TIP; COLUMNS/COLUMNNODE with NAME, TYPE, TITLE, WIDTH, ALIGNMENT,
// ENABLE, MSG, TIP; STYLE), LCDATA (rows: LISTITEM with ITEMID, holding LISTFIELD with
// COLUMNNAME and VALUE).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace Orvane3 {

// The name a list view answers its IPallixManager to.
constexpr const wchar_t* kListManagerInterface = L"IOVListManager";

class IPallixCallBack {
public:
    // 0: a tool-bar control reported (its MSG text and value), or a context-menu entry was
    // chosen (its MSG, empty value).
    virtual void OnToolBarCommand(const wchar_t* message, const wchar_t* value) = 0;
    // 1: a cell's editor ended with a new value, or a check or button cell was clicked (the
    // name "ColBtnClick" for a button, empty value).
    virtual void OnCellChanged(int32_t item, const wchar_t* message, const wchar_t* value) = 0;
    // 2: the Delete key with rows selected.
    virtual void OnDeleteItems(const std::vector<int32_t>& items) = 0;
    // 3: before a context menu; the host fills the menu text or leaves it empty.
    virtual void OnGetMenu(const wchar_t* name, std::wstring* menu) = 0;
    // 4: "INVOKE_NOTIFY_ACTIVE_VIEW" when the list's view becomes active, and the list's
    // events; the result is ignored.
    virtual int OnInvoke(const wchar_t* event, intptr_t item, intptr_t param) = 0;

protected:
    ~IPallixCallBack() = default;
};

class IPallixManager {
public:
    // 0
    virtual void SetCallBack(IPallixCallBack* callback) = 0;
    // 1: builds tool bar and columns from the LCINFO text; FALSE for an empty text.  `images`
    // is the address of the host's image strip handle (null for none).
    virtual BOOL Init(const wchar_t* config, HBITMAP* images) = 0;
    // 2: one attribute of a tool-bar control: "OPTION" (";"-separated), "VALUE", "ENABLE",
    // "CAPTION".
    virtual BOOL SetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                                 const wchar_t* value) = 0;
    // 3: always FALSE; the value comes back through the out text.
    virtual BOOL GetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                                 std::wstring* value) = 0;
    // 4: the stored text of a row (id -1: all rows), or of one of its cells (a LISTFIELD
    // element with COLUMNNAME and VALUE) when a column is named.
    virtual BOOL GetItemXml(std::wstring* text, int32_t item, const wchar_t* column) = 0;
    // 5: appends the rows of an LCDATA text.
    virtual BOOL AddItems(const wchar_t* rows) = 0;
    // 6
    virtual BOOL UpdateItem(const wchar_t* update, int32_t item, const wchar_t* column) = 0;
    // 7
    virtual BOOL DeleteItem(int32_t item) = 0;
    // 8
    virtual void DeleteAllItems() = 0;
    // 9
    virtual void GetSelectedItems(std::vector<int32_t>* items) = 0;
    // 10
    virtual int32_t GetItemCount() = 0;
    // 11
    virtual int32_t GetColumnCount() = 0;
    // 12: the MSG of the chosen entry, empty when none.
    virtual std::wstring PopupMenu(const wchar_t* menu) = 0;
    // 13: "INVOKE_SELECT_ITEM" selects the row of the item.
    virtual BOOL Invoke(const wchar_t* command, int32_t item, int32_t param) = 0;

protected:
    ~IPallixManager() = default;
};

}  // namespace Orvane3
