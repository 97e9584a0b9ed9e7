// Helpers of the list widget tests: the offscreen application, a list host that records
// what the list reports, and clicks on cells.
#pragma once

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <QThread>
#include <string>
#include <vector>

#include "common/IPallix.h"
#include "testsupport/OffscreenApp.h"

namespace listtest {

// Records each report as one line of text, and the thread it arrived on.
struct Recorder : Orvane3::IPallixCallBack {
    std::vector<std::wstring> log;
    std::vector<QThread*> threads;
    std::wstring menu;                    // the answer to OnGetMenu
    std::function<void(int32_t)> onCell;  // run inside OnCellChanged
    void Note(std::wstring line) {
        log.push_back(std::move(line));
        threads.push_back(QThread::currentThread());
    }
    void OnToolBarCommand(const wchar_t* m, const wchar_t* v) override {
        Note(L"tool " + std::wstring(m) + L"=" + v);
    }
    void OnCellChanged(int32_t item, const wchar_t* m, const wchar_t* v) override {
        Note(L"cell " + std::to_wstring(item) + L" " + m + L"=" + v);
        if (onCell) onCell(item);
    }
    void OnDeleteItems(const std::vector<int32_t>& items) override {
        std::wstring line = L"delete";
        for (int32_t id : items) line += L" " + std::to_wstring(id);
        Note(line);
    }
    void OnGetMenu(const wchar_t* name, std::wstring* text) override {
        Note(L"menu " + std::wstring(name));
        *text = menu;
    }
    int OnInvoke(const wchar_t* e, intptr_t item, intptr_t param) override {
        const std::wstring event = e;
        if (event == Orvane3::kInvokeLeftClick || event == Orvane3::kInvokeDoubleClick) {
            const auto* at = reinterpret_cast<const Orvane3::ListItemActivate*>(item);
            Note(event + L" " + std::to_wstring(at->row) + L"," + std::to_wstring(at->column));
        } else {
            Note(event + L" " + std::to_wstring(item) + L" " + std::to_wstring(param));
        }
        return 0;
    }
    // The lines that start with `prefix`.
    std::vector<std::wstring> Lines(const std::wstring& prefix) const {
        std::vector<std::wstring> lines;
        for (const std::wstring& line : log) {
            if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        }
        return lines;
    }
};

// The rectangle of a cell in viewport coordinates, from the header's sections.
inline QRect CellRect(const QHeaderView* header, int rowTop, int rowHeight, int position) {
    return QRect(header->sectionViewportPosition(position), rowTop, header->sectionSize(position),
                 rowHeight);
}

inline void Click(QWidget* viewport, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseMove(viewport, at);
    QTest::mouseClick(viewport, Qt::LeftButton, modifiers, at);
}

}  // namespace listtest
