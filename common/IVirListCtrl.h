// The virtual list view ("Views/Dremlin.so", view GUID {CF3A1C00-9264-44B4-ACB0-5E71632195B3}):
// a list of up to 2^63 rows that it does not hold.  The host gives the row count, and the view
// asks the host for the text of each row it is about to show (IVirListCallBack::GetItemText:
// one LISTITEM root with a 64-bit ITEMID and LISTFIELD children, as the rows of
// common/IPallix.h).  The view answers IVirListCtrl to the name "IOVVirListCtrl"
// (IEventHandler::OnEvent with VIEW_EVENT_QUERY_INTERFACE).
//
// Threads: SetCallBack and Init run on the caller's thread (the user-interface thread); the
// other operations are carried onto the view window's thread and the caller waits.  Every
// callback arrives on the view window's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace Orvane3 {

constexpr const wchar_t* kVirListCtrlInterface = L"IOVVirListCtrl";

class IVirListCallBack {
public:
    // 0: a tool-bar control reported (passed on unchanged), or a context-menu entry was chosen
    // (its MSG, empty value).
    virtual void OnToolBarCommand(const wchar_t* message, const wchar_t* value) = 0;
    // 1: an editor ended with a new value, or a check or button cell was clicked (empty
    // value), in a row whose item id is known.
    virtual void OnCellChanged(int64_t item, const wchar_t* message, const wchar_t* value) = 0;
    // 2: the Delete key with at least one selected row whose item id is known.
    virtual void OnDeleteItems(const std::vector<int64_t>& items) = 0;
    // 3: before a context menu; the host fills the MENU text or leaves it empty.
    virtual void OnGetMenu(const wchar_t* name, std::wstring* menu) = 0;
    // 4: the text of row `row` (0-based), or an empty text when the host has none.
    virtual void GetItemText(int64_t row, std::wstring* text) = 0;
    // 5: the rows the list will show next; the result is ignored.
    virtual int OnCacheHint(int64_t first, int64_t last) = 0;
    // 6: "INVOKE_MSG_LCLICK", "INVOKE_MSG_LDBLCLICK" (item: ListItemActivate*),
    // "INVOKE_MSG_SELECT_CHANGE" (the list item, -1 when none), "INVOKE_MSG_SORT_ITEM" (column,
    // new flag), "INVOKE_NOTIFY_ACTIVE_VIEW"; the result is ignored.
    virtual int OnInvoke(const wchar_t* event, intptr_t item, intptr_t param) = 0;

protected:
    ~IVirListCallBack() = default;
};

class IVirListCtrl {
public:
    // 0: the host's callback (borrowed); while none is set the view fetches no row, makes no
    // report and shows no menu.
    virtual void SetCallBack(IVirListCallBack* callback) = 0;
    // 1: style, tool bar and columns of an LCINFO text; 0 for an empty text, else 1.
    virtual BOOL Init(const wchar_t* config, HBITMAP* images) = 0;
    // 2: IOVToolBar::SetCtrlValue's result; 0 without a tool bar.
    virtual BOOL SetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                                 const wchar_t* value) = 0;
    // 3: always 0; the value comes back through the out text.
    virtual BOOL GetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                                 std::wstring* value) = 0;
    // 4: sets one attribute of a shown row's cell (not compared with the stored value); 1 when
    // the row of that item id is held and has a cell for the column, else 0.
    virtual BOOL SetCell(int64_t item, const wchar_t* column, const wchar_t* attribute,
                         const wchar_t* value) = 0;
    // 5: appends the item ids of the selected rows whose text is held, in row order.
    virtual void GetSelectedRows(std::vector<int64_t>* items) = 0;
    // 6: as IPallixManager::PopupMenu.
    virtual std::wstring PopupMenu(const wchar_t* menu) = 0;
    // 7: the number of rows; forgets every held row text, the selection and any edit.  1.
    virtual BOOL SetRowCount(int64_t count) = 0;
    // 8: "INVOKE_SELECT_ITEM" selects and shows row `first` (its low 32 bits, unsigned); any
    // other command does nothing.  1.
    virtual BOOL Invoke(const wchar_t* command, int32_t first, int32_t second) = 0;

protected:
    ~IVirListCtrl() = default;
};

}  // namespace Orvane3
