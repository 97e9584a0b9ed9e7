// The list control's model interface (IPallixManager) and its host's callback
// (IPallixCallBack), in their slot order.  Every list that hosts fill through these texts uses
// this one declaration: the list view plug-in answers IPallixManager to the name
// "IOVListManager" (IEventHandler::OnEvent with VIEW_EVENT_QUERY_INTERFACE), and the hosts
// (the module version list, the hardware list, the analysis nodes) call it and implement the
// callback.  A second declaration with another slot order would call the wrong operations.
//
// The list-control library ("Pallix.so") makes the list windows behind these interfaces: its
// export CreateListCtrl gives an IPallix, which adds the window's life to IPallixManager.
// IPallix carries every IPallixManager operation but SetCallBack onto the list window's
// thread (the caller waits), so a host may call it from any thread; callbacks arrive on the
// window's thread.
//
// Texts: LCINFO (the configuration: STYLE with SHOWTOOLBAR, LINESTYLE, SELECTTYPE, ITEMHEIGHT,
// LOGOWIDTH, LOGOHIGH; TOOLBAR/SUBTOOLBAR/TOOLBARCTRL as common/IOVToolBar.h reads them;
// COLUMNS/COLUMNNODE with TYPE (TEXT, COMBOBOX, CHECK, BUTTON, COLOR), NAME, TITLE, WIDTH,
// ALIGNMENT, ENABLE, MSG, TIP, OPTION, EDITABLE), LCDATA (rows: LISTITEM with ITEMID, holding
// LISTFIELD with COLUMNNAME and the cell's attributes), update texts (a LISTFIELD-like root
// for one named column, else LISTFIELD children by COLUMNNAME) and MENU texts (ITEM children
// with LOGO, NAME, CAPTION, TIP, STATUS, MSG).  Lists are host-authoritative: edits, clicks on
// check and button cells, the Delete key and header clicks only produce callbacks; the host
// stores values with UpdateItem and removes rows with DeleteItem.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace Orvane3 {

// The names a list view answers its IPallixManager to.
constexpr const wchar_t* kListManagerInterface = L"IOVListManager";
constexpr const wchar_t* kPallixManagerInterface = L"IPallixManager";

// Events of IPallixCallBack::OnInvoke (and IVirListCallBack::OnInvoke).
constexpr const wchar_t* kInvokeLeftClick = L"INVOKE_MSG_LCLICK";       // item: ListItemActivate*
constexpr const wchar_t* kInvokeDoubleClick = L"INVOKE_MSG_LDBLCLICK";  // item: ListItemActivate*
constexpr const wchar_t* kInvokeSelectChange = L"INVOKE_MSG_SELECT_CHANGE";  // item: row or -1
constexpr const wchar_t* kInvokeSortItem = L"INVOKE_MSG_SORT_ITEM";         // column, new sort flag
constexpr const wchar_t* kInvokeActiveView = L"INVOKE_NOTIFY_ACTIVE_VIEW";  // 0, 0
// The command of IPallixManager::Invoke that selects a row.
constexpr const wchar_t* kInvokeSelectItem = L"INVOKE_SELECT_ITEM";

// What a click or double click event points at (valid during the call only): the list row
// (-1 when none) and the list column position (1 is the first configured column; 0 and -1
// when none).
struct ListItemActivate {
    int32_t row = -1;
    int32_t column = -1;
};

class IPallixCallBack {
public:
    // 0: a tool-bar control reported (its MSG text and value), or a context-menu entry was
    // chosen (its MSG, empty value).
    virtual void OnToolBarCommand(const wchar_t* message, const wchar_t* value) = 0;
    // 1: a cell's editor ended with a value different from the stored one, or a check or
    // button cell was clicked (empty value); `message` is the cell's MSG text.
    virtual void OnCellChanged(int32_t item, const wchar_t* message, const wchar_t* value) = 0;
    // 2: the Delete key with rows selected.
    virtual void OnDeleteItems(const std::vector<int32_t>& items) = 0;
    // 3: before a context menu; the host fills the menu text or leaves it empty.
    virtual void OnGetMenu(const wchar_t* name, std::wstring* menu) = 0;
    // 4: the events above ("INVOKE_NOTIFY_ACTIVE_VIEW" when the list's view becomes active);
    // the result is ignored.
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
    // 2: one attribute of a tool-bar control (IOVToolBar::SetCtrlValue); FALSE without a tool
    // bar or such a control.
    virtual BOOL SetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                                 const wchar_t* value) = 0;
    // 3: always FALSE; the value comes back through the out text.
    virtual BOOL GetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                                 std::wstring* value) = 0;
    // 4: the declaration line, CR LF and the stored text of a row (id -1: the whole LCDATA
    // document), or of one of its fields when a column is named; FALSE, text untouched, when
    // not found.
    virtual BOOL GetItemXml(std::wstring* text, int32_t item, const wchar_t* column) = 0;
    // 5: appends the rows of an LCDATA text (or one LISTITEM root); rows without ITEMID, without
    // fields or with an id already listed are skipped.  FALSE for an empty text or a root
    // without children.
    virtual BOOL AddItems(const wchar_t* rows) = 0;
    // 6: applies the root's attributes to the named column's cell, or with an empty column each
    // child's attributes to the cell of its COLUMNNAME; FALSE when the row or a cell is missing.
    virtual BOOL UpdateItem(const wchar_t* update, int32_t item, const wchar_t* column) = 0;
    // 7
    virtual BOOL DeleteItem(int32_t item) = 0;
    // 8
    virtual void DeleteAllItems() = 0;
    // 9: appends the selected rows' ids in row order.
    virtual void GetSelectedItems(std::vector<int32_t>* items) = 0;
    // 10
    virtual int32_t GetItemCount() = 0;
    // 11
    virtual int32_t GetColumnCount() = 0;
    // 12: shows the MENU text under the pressed button cell; the MSG of the chosen entry,
    // empty when none.
    virtual std::wstring PopupMenu(const wchar_t* menu) = 0;
    // 13: "INVOKE_SELECT_ITEM" selects and shows the row of the item (FALSE when it is not
    // listed); any other command does nothing and answers TRUE.
    virtual BOOL Invoke(const wchar_t* command, int32_t item, int32_t param) = 0;

protected:
    ~IPallixManager() = default;
};

// A list window with its model.  Operations 0 to 13 are IPallixManager's.
class IPallix : public IPallixManager {
public:
    // 14: deletes the object: the window, its children and the model go with it.
    virtual void Destroy() = 0;
    // 15: creates the list window as a child of `parent` (grey until Init); null on failure.
    // Before Create the operations of IPallixManager but SetCallBack answer 0 and do nothing.
    virtual HWND Create(HWND parent) = 0;
    // 16: the window, null before Create.
    virtual HWND GetHwnd() = 0;
    // 17: tells the host "INVOKE_NOTIFY_ACTIVE_VIEW"; TRUE.
    virtual BOOL Activate() = 0;

protected:
    ~IPallix() = default;
};

// The export of the list-control library; a new list object (no window yet) or null.
using CreateListCtrlFunc = IPallix* (*)();
constexpr const char* kCreateListCtrlExport = "CreateListCtrl";
constexpr const wchar_t* kListCtrlLibrary = L"Pallix.dll";

}  // namespace Orvane3
