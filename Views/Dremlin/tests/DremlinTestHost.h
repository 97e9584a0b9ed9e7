// A host of the virtual list whose rows are made from their numbers: row r has the item id
// r + 1 and the cells ID (r) and NAME.
#pragma once

#include <QThread>
#include <set>
#include <string>
#include <vector>

#include "common/IPallix.h"
#include "common/IVirListCtrl.h"

namespace dremlintest {

// Answers the list with rows made from their numbers and records what the list does, so that a
// test can compare exact rows and strings. Rows whose text is requested go to asked; tool bar,
// cell, delete, cache hint and invoke calls add one line each to log, and Lines picks these out by
// how they begin. The two calls that fetch or announce rows also note their thread. Nothing is
// emptied between steps, so a test that wants only the latest requests has to remember the earlier
// size.
struct Host : Orvane3::IVirListCallBack {
    std::vector<int64_t> asked;  // rows asked for, in order
    std::vector<std::wstring> log;
    std::set<QThread*> threads;
    bool refuse = false;  // answer texts the list must refuse

    void OnToolBarCommand(const wchar_t* m, const wchar_t* v) override {
        log.push_back(L"tool " + std::wstring(m) + L"=" + v);
    }
    void OnCellChanged(int64_t item, const wchar_t* m, const wchar_t* v) override {
        log.push_back(L"cell " + std::to_wstring(item) + L" " + m + L"=" + v);
    }
    void OnDeleteItems(const std::vector<int64_t>& items) override {
        std::wstring line = L"delete";
        for (int64_t id : items) line += L" " + std::to_wstring(id);
        log.push_back(line);
    }
    void OnGetMenu(const wchar_t*, std::wstring*) override {}
    void GetItemText(int64_t row, std::wstring* text) override {
        asked.push_back(row);
        threads.insert(QThread::currentThread());
        // The id differs from the row so that a mix-up of the two shows: row 5 has the ID cell 5
        // but the item id 6.
        const std::wstring r = std::to_wstring(row), id = std::to_wstring(row + 1);
        const std::wstring item = L"<LISTITEM ITEMID=\"" + id +
                                  L"\"><LISTFIELD COLUMNNAME=\"ID\" VALUE=\"" + r +
                                  L"\"/><LISTFIELD COLUMNNAME=\"NAME\" VALUE=\"结果 " + r +
                                  L"\"/><LISTFIELD COLUMNNAME=\"GO\" CAPTION=\"转到\"/></LISTITEM>";
        *text = refuse ? L"<DATA>" + item + L"</DATA>" : item;
    }
    int OnCacheHint(int64_t first, int64_t last) override {
        threads.insert(QThread::currentThread());
        log.push_back(L"hint " + std::to_wstring(first) + L" " + std::to_wstring(last));
        return 1;
    }
    int OnInvoke(const wchar_t* e, intptr_t item, intptr_t param) override {
        const std::wstring event = e;
        if (event == Orvane3::kInvokeLeftClick || event == Orvane3::kInvokeDoubleClick) {
            // Click events carry the address of a ListItemActivate in the integer argument, so it
            // is cast back and read at once; other events carry plain numbers.
            const auto* at = reinterpret_cast<const Orvane3::ListItemActivate*>(item);
            log.push_back(event + L" " + std::to_wstring(at->row) + L"," +
                          std::to_wstring(at->column));
        } else {
            log.push_back(event + L" " + std::to_wstring(item) + L" " + std::to_wstring(param));
        }
        return 0;
    }
    std::vector<std::wstring> Lines(const std::wstring& prefix) const {
        std::vector<std::wstring> lines;
        for (const std::wstring& line : log) {
            // Searching backwards from position 0 can match only at the start, so
            // INVOKE_MSG_SELECT finds INVOKE_MSG_SELECT_CHANGE lines but no line that merely
            // contains it.
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        }
        return lines;
    }
};

// The tests depend on these values: ITEMHEIGHT must equal the fixture's RowHeight, and MSG_GO is
// the message expected from a click on the button.
constexpr const wchar_t* kConfig =
    L"<LCINFO NAME=\"find\">"
    L"<STYLE SHOWTOOLBAR=\"1\" LINESTYLE=\"LINE_HORZ\" SELECTTYPE=\"SELTYPE_MULTI\" "
    L"ITEMHEIGHT=\"22\"/>"
    L"<TOOLBAR><SUBTOOLBAR>"
    L"<TOOLBARCTRL NAME=\"tbHistory\" TYPE=\"COMBOBOX\" CAPTION=\"历史\" WIDTH=\"180\" "
    L"OPTION=\"查找 1;查找 2\" VALUE=\"查找 2\" MSG=\"TB_CB_HISTORY\"/>"
    L"<TOOLBARCTRL NAME=\"tbDel\" TYPE=\"BUTTON\" CAPTION=\"删除\" WIDTH=\"60\" MSG=\"TB_BT_DEL\"/>"
    L"</SUBTOOLBAR></TOOLBAR>"
    L"<COLUMNS>"
    L"<COLUMNNODE TYPE=\"TEXT\" NAME=\"ID\" TITLE=\"序号\" WIDTH=\"110\" ALIGNMENT=\"RIGHT\"/>"
    L"<COLUMNNODE TYPE=\"TEXT\" NAME=\"NAME\" TITLE=\"结果\" WIDTH=\"170\" MSG=\"MSG_NAME\"/>"
    L"<COLUMNNODE TYPE=\"BUTTON\" NAME=\"GO\" TITLE=\"操作\" WIDTH=\"80\" MSG=\"MSG_GO\"/>"
    L"</COLUMNS></LCINFO>";

}  // namespace dremlintest
