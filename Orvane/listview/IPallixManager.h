// The list control's model interface as its hosts use it, and the host's callback.  A list
// view answers it to the name "IOVListManager" (IEventHandler::OnEvent with
// VIEW_EVENT_QUERY_INTERFACE).  All calls are made on the user-interface thread.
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

constexpr const wchar_t* kListManagerInterface = L"IOVListManager";

class IPallixCallBack {
public:
    // A tool-bar control reported (its MSG text and value).
    virtual void OnToolBarCommand(const wchar_t* message, const wchar_t* value) = 0;
    // A cell's editor ended with a new value, or a check or button cell was clicked.
    virtual void OnCellChanged(int32_t item, const wchar_t* message, const wchar_t* value) = 0;
    virtual void OnDeleteItems(const std::vector<int32_t>& items) = 0;
    virtual void OnGetMenu(const wchar_t* name, std::wstring* menu) = 0;
    // "INVOKE_NOTIFY_ACTIVE_VIEW" when the list's view becomes active, and the list's events.
    virtual int OnInvoke(const wchar_t* event, intptr_t item, intptr_t param) = 0;

protected:
    ~IPallixCallBack() = default;
};

class IPallixManager {
public:
    virtual void SetCallBack(IPallixCallBack* callback) = 0;
    // Builds tool bar and columns from the LCINFO text; FALSE for an empty text.
    virtual BOOL Init(const wchar_t* config, HBITMAP* images) = 0;
    // One attribute of a tool-bar control: "OPTION" (";"-separated), "VALUE", "ENABLE",
    // "CAPTION".
    virtual BOOL SetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                                 const wchar_t* value) = 0;
    virtual BOOL GetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                                 std::wstring* value) = 0;
    // The stored text of a row (id -1: all rows), or of one of its cells.
    virtual BOOL GetItemXml(std::wstring* text, int32_t item, const wchar_t* column) = 0;
    // Appends the rows of an LCDATA text.
    virtual BOOL AddItems(const wchar_t* rows) = 0;
    virtual BOOL UpdateItem(const wchar_t* update, int32_t item, const wchar_t* column) = 0;
    virtual BOOL DeleteItem(int32_t item) = 0;
    virtual void DeleteAllItems() = 0;
    virtual void GetSelectedItems(std::vector<int32_t>* items) = 0;
    virtual int32_t GetItemCount() = 0;
    virtual int32_t GetColumnCount() = 0;
    virtual std::wstring PopupMenu(const wchar_t* menu) = 0;
    virtual BOOL Invoke(const wchar_t* command, int32_t item, int32_t param) = 0;

protected:
    ~IPallixManager() = default;
};

}  // namespace Orvane3
