// The texts that drive a list control and the records it turns them into: the configuration
// (LCINFO: STYLE, TOOLBAR, COLUMNS), the rows (LCDATA / LISTITEM / LISTFIELD), the updates of
// a row's cells and the MENU texts.  Element names of the root and of the children are never
// checked, except STYLE, TOOLBAR, COLUMNS and LISTITEM; attribute names and the listed values
// are exact.  An attribute that is absent leaves the default.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace Orvane3 {

// Cell kinds (TYPE of a column).
enum CellType : int32_t {
    CELL_NONE = 0,
    CELL_TEXT = 1,
    CELL_COMBOBOX = 2,
    CELL_CHECK = 3,
    CELL_BUTTON = 4,
    CELL_COLOR = 5,
};

// The list style bit of single selection.
constexpr int32_t kListSingleSelect = 0x4;
// Line-style bits: a line under every row, a line at the right edge of every column.
constexpr int32_t kLineHorizontal = 1;
constexpr int32_t kLineVertical = 2;

struct ListStyle {
    int32_t showToolBar = 0;
    int32_t styleBits = 0;   // kListSingleSelect for "SELTYPE_SINGLE"
    int32_t lineStyle = 0;   // 0 to 3
    int32_t itemHeight = 0;  // -1 (from the header) when below 10
    int32_t logoWidth = 0;
    int32_t logoHeight = 0;
};

struct ColumnInfo {
    int32_t enable = 1;
    int32_t kind = CELL_NONE;
    std::wstring name, msg, tip, title;
    int32_t width = 1;
    int32_t alignment = 0;  // 0 left, 1 centred, 2 right
    int32_t editable = 0;   // COMBOBOX
    std::wstring option;    // COMBOBOX: as given
    std::vector<std::wstring> choices;
};

struct CellInfo {
    int32_t enable = 1;
    int32_t kind = CELL_NONE;
    std::wstring name, msg, tip;
    virtual ~CellInfo() = default;
};
struct TextCellInfo : CellInfo {
    std::wstring value;
    int32_t logo = -1;
};
struct ComboCellInfo : CellInfo {
    int32_t editable = 0;
    std::wstring value;
    std::wstring option;  // as last given
    std::vector<std::wstring> choices;
};
struct CheckCellInfo : CellInfo {
    int32_t value = 0;
    int32_t logo = -1;
    std::wstring caption;
};
struct ButtonCellInfo : CellInfo {
    std::wstring caption;
};
struct ColorCellInfo : CellInfo {
    uint8_t red = 0, green = 0, blue = 0;
    COLORREF color = 0;
    std::wstring value;  // as last given
};

// A row's cells by column NAME.
using RowCells = std::map<std::wstring, std::unique_ptr<CellInfo>>;

struct MenuItemInfo {
    int32_t logo = -1;
    std::wstring name, caption, tip;
    std::wstring status = L"ENABLE";
    std::wstring msg;
};

// What a configuration text gives.
struct ListConfig {
    ListStyle style;
    bool hasToolBar = false;
    std::wstring toolBar;  // the TOOLBAR element with the declaration line
    std::vector<ColumnInfo> columns;
};

// Reads a configuration text; a text that does not parse gives the empty configuration (and
// false).  At most 255 columns are read; a column whose TYPE is none of the five kinds is
// skipped.
bool ReadListConfig(std::wstring_view text, ListConfig& config);

// The choices of an OPTION text: the pieces between ";" separators, empty pieces dropped.
std::vector<std::wstring> SplitOptions(std::wstring_view option);
// Sets the colour of a cell from a "red;green;blue" text (stored as given); an empty text
// keeps the colour.  Pieces that are no number read 0; the low 8 bits of each count.
void ParseColorText(ColorCellInfo& cell, std::wstring_view text);
// The colour as the list reports it: "%d;%d;%d".
std::wstring FormatColorText(uint8_t red, uint8_t green, uint8_t blue);

// The row element's fields made into cells (the first field for a column wins; fields that
// name no column are ignored).
RowCells MakeRowCells(const xmlNode* row, const std::vector<ColumnInfo>& columns);
// The rows of a rows text's root: every child when one is named LISTITEM, else the root.
std::vector<xmlNode*> RowElements(xmlNode* root);

// Applies the update attributes of `attributes` to the cell: each attribute of the cell's
// kind that is present (and, with `compare`, differs from the record) is stored and, when
// `field` is given, written into that field element.
void ApplyCellAttributes(CellInfo& cell, const xmlNode* attributes, xmlNode* field, bool compare);
// Sets one attribute of a cell without comparing; false for an attribute the kind has not.
bool SetCellAttribute(CellInfo& cell, std::wstring_view attribute, std::wstring_view value);

// The entries of a MENU text (at most 255); false, entries untouched, for an empty text.
bool ReadMenu(std::wstring_view text, std::vector<MenuItemInfo>& entries);

// The text of a cell as the model shows it (display role, editors' start values).
std::wstring CellText(const CellInfo& cell);

// Reading attributes.
bool ReadText(const xmlNode* node, std::wstring_view name, std::wstring& value);
bool ReadInt32(const xmlNode* node, std::wstring_view name, int32_t& value);
bool ReadUInt32(const xmlNode* node, std::wstring_view name, uint32_t& value);

}  // namespace Orvane3
