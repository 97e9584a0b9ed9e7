// Reads arbitrary texts as a list's configuration, rows, updates and menu: the input's first
// line is the configuration, the rest the rows; every row's fields are applied to its cells
// again as updates.  Whatever the texts hold, the records come out within their limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/listctrl/ListTexts.h"
#include "common/xml/XmlDom.h"
#include "platform/text.h"

using namespace Orvane3;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text =
        platform::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    const size_t line = text.find(L'\n');
    const std::wstring config = text.substr(0, line);
    const std::wstring rows = line == std::wstring::npos ? std::wstring() : text.substr(line + 1);

    ListConfig read;
    ReadListConfig(config, read);
    if (read.columns.size() > 255) __builtin_trap();
    for (const ColumnInfo& column : read.columns) {
        if (column.kind < CELL_TEXT || column.kind > CELL_COLOR) __builtin_trap();
        if (column.alignment < 0 || column.alignment > 2) __builtin_trap();
    }
    CXMLDOMDocumentHelpPtr doc;
    if (doc.LoadXmlTextToDocument(rows)) {
        for (xmlNode* row : RowElements(doc.GetDocumentElement())) {
            RowCells cells = MakeRowCells(row, read.columns);
            for (xmlNode* field : ElementChildren(row)) {
                std::wstring name;
                ReadText(field, L"COLUMNNAME", name);
                auto cell = cells.find(name);
                if (cell != cells.end()) ApplyCellAttributes(*cell->second, field, field, true);
            }
        }
    }
    std::vector<MenuItemInfo> menu;
    ReadMenu(rows, menu);
    if (menu.size() > 255) __builtin_trap();
    return 0;
}
