// A list view for the node tests: it answers the list interface and records what the node
// put into it (tool bar values, rows, selections).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/IPallix.h"
#include "common/IView.h"
#include "common/xml/XmlDom.h"

// Stands in for a list view by keeping in memory what a node sends it. Item texts are parsed from
// XML into rows, which later calls find by id, and tool bar values go into a map, so a test can
// compare both afterwards. In the other direction the test fills the selection that the node reads
// and can reach the node through the stored callback. The window and event calls have no effect.
class FakeListView final : public Orvane3::IView, public Orvane3::IPallixManager {
public:
    struct Row {
        int32_t id = 0;
        std::map<std::wstring, std::wstring> cells;
    };

    // IView.
    void SetEventPublisher(Orvane3::IEventPublisher*) override {}
    int OnEvent(int, WPARAM, LPARAM) override { return Orvane3::kEventNotHandled; }
    // Does not delete the object: the test that made it owns it and can still read the records
    // after the node has released its view.
    void Release() override {}
    BOOL GetInfo(Orvane3::ViewInfo*) override { return FALSE; }
    HWND Create(HWND) override { return nullptr; }
    HWND GetHwnd() override { return nullptr; }

    // IPallixManager.
    void SetCallBack(Orvane3::IPallixCallBack* c) override { callback = c; }
    // A null text is stored as empty, and both give FALSE. The text is kept unparsed.
    BOOL Init(const wchar_t* text, HBITMAP*) override {
        config = text ? text : L"";
        return !config.empty();
    }
    BOOL SetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                         const wchar_t* value) override {
        toolBar[{control, attribute}] = value;
        return TRUE;
    }
    BOOL GetToolBarValue(const wchar_t*, const wchar_t*, std::wstring*) override { return FALSE; }
    BOOL GetItemXml(std::wstring*, int32_t, const wchar_t*) override { return FALSE; }
    BOOL AddItems(const wchar_t* text) override {
        Orvane3::CXMLDOMDocumentHelpPtr doc;
        if (!doc.LoadXmlTextToDocument(text)) return FALSE;
        // Appends without looking for equal ids, so adding an item twice gives two rows. A text
        // that does not parse adds none.
        for (xmlNode* item : doc.SelectNodes(L"//LISTITEM")) rows.push_back(Parse(item));
        return TRUE;
    }
    BOOL UpdateItem(const wchar_t* text, int32_t item, const wchar_t*) override {
        Orvane3::CXMLDOMDocumentHelpPtr doc;
        if (!doc.LoadXmlTextToDocument(text)) return FALSE;
        // Replaces the whole row, id included: columns absent from the new text are lost, and the
        // row takes the ITEMID of that text. The update is counted even when no row matches.
        for (Row& row : rows)
            if (row.id == item) row = Parse(doc.GetDocumentElement());
        ++updates;
        return TRUE;
    }
    BOOL DeleteItem(int32_t item) override {
        std::erase_if(rows, [item](const Row& r) { return r.id == item; });
        return TRUE;
    }
    void DeleteAllItems() override { rows.clear(); }
    void GetSelectedItems(std::vector<int32_t>* items) override { *items = selected; }
    int32_t GetItemCount() override { return static_cast<int32_t>(rows.size()); }
    int32_t GetColumnCount() override { return 0; }
    std::wstring PopupMenu(const wchar_t*) override { return {}; }
    BOOL Invoke(const wchar_t*, int32_t item, int32_t) override {
        invoked.push_back(item);
        return TRUE;
    }

    std::wstring Value(const std::wstring& control, const std::wstring& attribute) const {
        auto it = toolBar.find({control, attribute});
        // "(unset)" tells a value that was never set from one set to the empty text.
        return it == toolBar.end() ? L"(unset)" : it->second;
    }
    std::vector<std::wstring> Column(const std::wstring& name) const {
        std::vector<std::wstring> values;
        // A row without the column gives an empty string, so that the positions still match the
        // rows.
        for (const Row& r : rows) values.push_back(r.cells.count(name) ? r.cells.at(name) : L"");
        return values;
    }

    Orvane3::IPallixCallBack* callback = nullptr;
    std::wstring config;
    std::map<std::pair<std::wstring, std::wstring>, std::wstring> toolBar;
    std::vector<Row> rows;
    std::vector<int32_t> selected;
    std::vector<int32_t> invoked;
    int updates = 0;

private:
    static Row Parse(const xmlNode* item) {
        Row row;
        std::wstring id;
        GetAttributeText(item, L"ITEMID", id);
        // ITEMID has to be present and start with a number, since std::stoi throws on an empty
        // string.
        row.id = std::stoi(id);
        for (const xmlNode* f = item->children; f; f = f->next) {
            std::wstring column, value;
            // Children lacking either attribute, such as white space between elements, are
            // skipped; a repeated column keeps its last value.
            if (GetAttributeText(f, L"COLUMNNAME", column) && GetAttributeText(f, L"VALUE", value))
                row.cells[column] = value;
        }
        return row;
    }
};
