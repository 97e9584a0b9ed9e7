/*
 * Turns the list's XML texts into records and answers changes to them. ReadListConfig yields the
 * style, the tool bar text and the columns; MakeRowCells then builds a row's cells from those
 * columns, so the configuration has to be read first. ReadMenu handles menu texts on its own. A
 * cell's attributes are reached through the slot table of SlotsOf, which building a row, applying
 * XML updates and setting a single attribute share. Writes go through Store, which keeps combo
 * choices and colour values in step with their texts.
 */
#include "common/listctrl/ListTexts.h"

#include "common/xml/XmlDom.h"
#include "common/xml/XmlDomInternal.h"
#include "common/xml/XmlValue.h"
#include "platform/number.h"

namespace Orvane3 {

namespace {

constexpr size_t kMaxColumns = 255;
constexpr size_t kMaxMenuEntries = 255;

std::wstring Name(const xmlNode* node) {
    return xmldom::ToWide(node->name);
}

// The match is exact and case-sensitive; any other text, including a missing TYPE, gives
// CELL_NONE, which makes ReadColumn drop the column.
int32_t KindOf(std::wstring_view type) {
    if (type == L"TEXT") return CELL_TEXT;
    if (type == L"COMBOBOX") return CELL_COMBOBOX;
    if (type == L"CHECK") return CELL_CHECK;
    if (type == L"BUTTON") return CELL_BUTTON;
    if (type == L"COLOR") return CELL_COLOR;
    return CELL_NONE;
}

int32_t AlignmentOf(std::wstring_view text) {
    if (text == L"CENTER") return 1;
    if (text == L"RIGHT") return 2;
    return 0;
}

// Names must match letter for letter, LINE_GIRD included; anything else gives 0.
int32_t LineStyleOf(std::wstring_view text) {
    if (text == L"LINE_HORZ") return 1;
    if (text == L"LINE_VERT") return 2;
    if (text == L"LINE_GIRD") return 3;
    return 0;
}

void ReadStyle(const xmlNode* node, ListStyle& style) {
    ReadInt32(node, L"SHOWTOOLBAR", style.showToolBar);
    std::wstring text;
    if (ReadText(node, L"LINESTYLE", text)) style.lineStyle = LineStyleOf(text);
    // The bits are rebuilt from nothing, so a missing or different SELECTTYPE clears single
    // selection.
    style.styleBits = 0;
    if (ReadText(node, L"SELECTTYPE", text) && text == L"SELTYPE_SINGLE") {
        style.styleBits |= kListSingleSelect;
    }
    style.itemHeight = -1;
    ReadInt32(node, L"ITEMHEIGHT", style.itemHeight);
    // Heights under 10 count as not configured: 9 becomes -1, while 10 is kept.
    if (style.itemHeight < 10) style.itemHeight = -1;
    ReadInt32(node, L"LOGOWIDTH", style.logoWidth);
    ReadInt32(node, L"LOGOHIGH", style.logoHeight);
}

// Returns false for an unknown TYPE before reading anything else. Attributes that are absent leave
// the column's defaults in place, and the choices are split here once so that each cell can copy
// them.
bool ReadColumn(const xmlNode* node, ColumnInfo& column) {
    std::wstring type;
    ReadText(node, L"TYPE", type);
    column.kind = KindOf(type);
    if (column.kind == CELL_NONE) return false;
    ReadText(node, L"NAME", column.name);
    ReadText(node, L"MSG", column.msg);
    ReadText(node, L"TIP", column.tip);
    ReadText(node, L"TITLE", column.title);
    ReadInt32(node, L"WIDTH", column.width);
    std::wstring alignment;
    ReadText(node, L"ALIGNMENT", alignment);
    column.alignment = AlignmentOf(alignment);
    ReadInt32(node, L"ENABLE", column.enable);
    if (column.kind == CELL_COMBOBOX) {
        ReadInt32(node, L"EDITABLE", column.editable);
        ReadText(node, L"OPTION", column.option);
        column.choices = SplitOptions(column.option);
    }
    return true;
}

// The concrete type made here has to agree with the kind later stored in the cell, because
// SlotsOf, Store and CellText cast by kind without a check.
std::unique_ptr<CellInfo> NewCell(int32_t kind) {
    switch (kind) {
        case CELL_TEXT:
            return std::make_unique<TextCellInfo>();
        case CELL_COMBOBOX:
            return std::make_unique<ComboCellInfo>();
        case CELL_CHECK:
            return std::make_unique<CheckCellInfo>();
        case CELL_BUTTON:
            return std::make_unique<ButtonCellInfo>();
        case CELL_COLOR:
            return std::make_unique<ColorCellInfo>();
        default:
            return nullptr;
    }
}

// One attribute of a cell: how to read it from a text, compare it and write it back.
enum class Field { Text, Int, UInt };

// Points into a cell without owning anything. A Text field uses `text` and the other two use
// `number`; the unused pointer stays null.
struct Slot {
    const wchar_t* name;
    Field field;
    std::wstring* text = nullptr;
    int32_t* number = nullptr;
};

// Lists the attributes a cell of this kind understands, the three common ones first. The slots
// hold addresses of the cell's members, so they are valid only while that cell exists. An
// attribute added here is at once handled by row building, updates and SetCellAttribute.
std::vector<Slot> SlotsOf(CellInfo& cell) {
    std::vector<Slot> slots = {{L"MSG", Field::Text, &cell.msg},
                               {L"ENABLE", Field::UInt, nullptr, &cell.enable},
                               {L"TIP", Field::Text, &cell.tip}};
    switch (cell.kind) {
        case CELL_TEXT: {
            auto& c = static_cast<TextCellInfo&>(cell);
            slots.push_back({L"VALUE", Field::Text, &c.value});
            slots.push_back({L"LOGO", Field::Int, nullptr, &c.logo});
            break;
        }
        case CELL_COMBOBOX: {
            auto& c = static_cast<ComboCellInfo&>(cell);
            slots.push_back({L"VALUE", Field::Text, &c.value});
            slots.push_back({L"OPTION", Field::Text, &c.option});
            slots.push_back({L"EDITABLE", Field::Int, nullptr, &c.editable});
            break;
        }
        case CELL_CHECK: {
            auto& c = static_cast<CheckCellInfo&>(cell);
            slots.push_back({L"VALUE", Field::Int, nullptr, &c.value});
            slots.push_back({L"CAPTION", Field::Text, &c.caption});
            slots.push_back({L"LOGO", Field::Int, nullptr, &c.logo});
            break;
        }
        case CELL_BUTTON:
            slots.push_back({L"CAPTION", Field::Text, &static_cast<ButtonCellInfo&>(cell).caption});
            break;
        case CELL_COLOR:
            slots.push_back({L"VALUE", Field::Text, &static_cast<ColorCellInfo&>(cell).value});
            break;
        default:
            break;
    }
    return slots;
}

// Starting from 0 gives a defined result even when the parser stores nothing.
int32_t ParseInt32(std::wstring_view text) {
    int32_t value = 0;
    ParseTypedValue<XMLVALUE::INT32>(text, &value);
    return value;
}

// Cells keep unsigned attributes in signed fields, so a parsed value above 2147483647 comes back
// negative with the same bits.
int32_t ParseUInt32(std::wstring_view text) {
    uint32_t value = 0;
    ParseTypedValue<XMLVALUE::UINT32>(text, &value);
    return static_cast<int32_t>(value);
}

// Stores the slot's new text (with what follows from it: new choices, a new colour); true
// when the record changed, or always without `compare`.
bool Store(CellInfo& cell, const Slot& slot, std::wstring_view text, bool compare) {
    if (slot.field == Field::Text) {
        if (compare && *slot.text == text) return false;
        *slot.text = text;
        const std::wstring_view name = slot.name;
        if (cell.kind == CELL_COMBOBOX && name == L"OPTION") {
            // The choices are derived from the option text, so they must be replaced whenever it
            // changes.
            static_cast<ComboCellInfo&>(cell).choices = SplitOptions(text);
        } else if (cell.kind == CELL_COLOR && name == L"VALUE") {
            ParseColorText(static_cast<ColorCellInfo&>(cell), text);
        }
        return true;
    }
    // Numbers are compared after parsing, so two spellings of the same number do not count as a
    // change.
    const int32_t value = slot.field == Field::Int ? ParseInt32(text) : ParseUInt32(text);
    if (compare && *slot.number == value) return false;
    *slot.number = value;
    return true;
}

// Gives the value as the cell now holds it; a number is formatted afresh rather than repeating the
// incoming text.
std::wstring StoredText(const Slot& slot) {
    return slot.field == Field::Text ? *slot.text : platform::FormatInt(*slot.number);
}

}  // namespace

// A null node reads as a missing attribute, so callers can pass on a lookup result unchecked.
bool ReadText(const xmlNode* node, std::wstring_view name, std::wstring& value) {
    return node != nullptr && GetAttributeText(node, name, value);
}

// A missing attribute leaves `value` alone, which is how callers supply defaults; a present one
// always overwrites it.
bool ReadInt32(const xmlNode* node, std::wstring_view name, int32_t& value) {
    std::wstring text;
    if (!ReadText(node, name, text)) return false;
    value = ParseInt32(text);
    return true;
}

bool ReadUInt32(const xmlNode* node, std::wstring_view name, uint32_t& value) {
    std::wstring text;
    if (!ReadText(node, name, text)) return false;
    value = 0;
    ParseTypedValue<XMLVALUE::UINT32>(text, &value);
    return true;
}

// Skips text and comment nodes, such as the line breaks between elements. The pointers belong to
// the document and must not outlive it.
std::vector<xmlNode*> ElementChildren(const xmlNode* node) {
    std::vector<xmlNode*> children;
    if (node == nullptr) return children;
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) children.push_back(child);
    }
    return children;
}

bool ReadListConfig(std::wstring_view text, ListConfig& config) {
    // Resetting first means a text that fails to load leaves an empty configuration, not the
    // previous one.
    config = ListConfig{};
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(text)) return false;
    const xmlNode* root = doc.GetDocumentElement();
    const xmlNode *style = nullptr, *toolBar = nullptr, *columns = nullptr;
    for (const xmlNode* child : ElementChildren(root)) {
        const std::wstring name = Name(child);
        // The first element of each name wins; later duplicates are ignored.
        if (name == L"STYLE" && style == nullptr) style = child;
        if (name == L"TOOLBAR" && toolBar == nullptr) toolBar = child;
        if (name == L"COLUMNS" && columns == nullptr) columns = child;
    }
    if (style != nullptr) ReadStyle(style, config.style);
    if (toolBar != nullptr) {
        config.hasToolBar = true;
        // The tool bar is kept as text with its own declaration line, because the nodes go away
        // with `doc` when this method returns.
        config.toolBar = std::wstring(xmldom::kDeclarationLine) + xmldom::Serialize(toolBar);
    }
    for (const xmlNode* node : ElementChildren(columns)) {
        // Counts accepted columns, so elements with an unknown TYPE do not use up the limit.
        if (config.columns.size() >= kMaxColumns) break;
        ColumnInfo column;
        if (ReadColumn(node, column)) config.columns.push_back(std::move(column));
    }
    return true;
}

// Empty pieces are dropped: "a;;b;" gives "a" and "b", and an empty text gives no choices.
std::vector<std::wstring> SplitOptions(std::wstring_view option) {
    std::vector<std::wstring> choices;
    size_t start = 0;
    while (start <= option.size()) {
        size_t end = option.find(L';', start);
        if (end == std::wstring_view::npos) end = option.size();
        if (end > start) choices.emplace_back(option.substr(start, end - start));
        // Stepping past the separator also ends the loop: after the last piece `end` is the size,
        // so `start` exceeds it.
        start = end + 1;
    }
    return choices;
}

void ParseColorText(ColorCellInfo& cell, std::wstring_view text) {
    cell.value = text;
    // An empty text is stored, but the colour parts keep their earlier values.
    if (text.empty()) return;
    uint8_t parts[3] = {0, 0, 0};
    size_t start = 0;
    for (int i = 0; i < 3 && start <= text.size(); ++i) {
        size_t end = text.find(L';', start);
        if (end == std::wstring_view::npos) end = text.size();
        int64_t value = 0;
        platform::ParseInt64(text.substr(start, end - start), value);
        // Only the low byte is kept, and parts that are missing stay 0: "300;16" gives red 44,
        // green 16, blue 0.
        parts[i] = static_cast<uint8_t>(value & 0xFF);
        start = end + 1;
    }
    cell.red = parts[0];
    cell.green = parts[1];
    cell.blue = parts[2];
    // Red sits in the lowest byte: "255;128;0" becomes 0x0080FF.
    cell.color = COLORREF{cell.red} | COLORREF{cell.green} << 8 | COLORREF{cell.blue} << 16;
}

// Produces the form ParseColorText reads, for example "255;128;0".
std::wstring FormatColorText(uint8_t red, uint8_t green, uint8_t blue) {
    return platform::FormatInt(red) + L";" + platform::FormatInt(green) + L";" +
           platform::FormatInt(blue);
}

// Fields that name no column, or one not configured, are skipped, and the first of several fields
// for the same column wins. Each column's kind must be one NewCell knows, as ReadColumn ensures.
RowCells MakeRowCells(const xmlNode* row, const std::vector<ColumnInfo>& columns) {
    RowCells cells;
    for (const xmlNode* field : ElementChildren(row)) {
        std::wstring columnName;
        if (!ReadText(field, L"COLUMNNAME", columnName)) continue;
        if (cells.count(columnName) != 0) continue;
        const ColumnInfo* column = nullptr;
        for (const ColumnInfo& c : columns) {
            if (c.name == columnName) {
                column = &c;
                break;
            }
        }
        if (column == nullptr) continue;
        std::unique_ptr<CellInfo> cell = NewCell(column->kind);
        // The kind must be set before SlotsOf runs, since it selects the slots. The column's
        // values go in first as defaults, and the field's own attributes then override them.
        cell->kind = column->kind;
        cell->name = column->name;
        cell->enable = column->enable;
        cell->msg = column->msg;
        cell->tip = column->tip;
        if (cell->kind == CELL_COMBOBOX) {
            auto& combo = static_cast<ComboCellInfo&>(*cell);
            combo.editable = column->editable;
            combo.option = column->option;
            combo.choices = column->choices;
        }
        for (const Slot& slot : SlotsOf(*cell)) {
            std::wstring text;
            if (ReadText(field, slot.name, text)) Store(*cell, slot, text, false);
        }
        if (cell->kind == CELL_COMBOBOX) {
            auto& combo = static_cast<ComboCellInfo&>(*cell);
            // Runs after all slots are stored, because it needs the final options, editable flag
            // and value. A combo that cannot be edited must show one of its choices: with "A;B"
            // and value "C" it takes "A". A missing value also ends up as the first choice, as
            // choices are never empty strings.
            if (!combo.choices.empty() && combo.editable == 0) {
                bool found = false;
                for (const std::wstring& choice : combo.choices) found |= choice == combo.value;
                if (!found) combo.value = combo.choices.front();
            }
        }
        cells.emplace(columnName, std::move(cell));
    }
    return cells;
}

// One LISTITEM child is enough to make all element children rows. Without one, the root itself is
// the single row, and a null root gives none.
std::vector<xmlNode*> RowElements(xmlNode* root) {
    std::vector<xmlNode*> children = ElementChildren(root);
    for (const xmlNode* child : children) {
        if (Name(child) == L"LISTITEM") return children;
    }
    if (root == nullptr) return {};
    return {root};
}

// Copies the attributes present in `attributes` into the cell and mirrors each stored one to
// `field`, so that the row's XML matches the record. With `compare`, equal values are skipped in
// both places; a null `field` updates the cell alone.
void ApplyCellAttributes(CellInfo& cell, const xmlNode* attributes, xmlNode* field, bool compare) {
    for (const Slot& slot : SlotsOf(cell)) {
        std::wstring text;
        if (!ReadText(attributes, slot.name, text)) continue;
        if (!Store(cell, slot, text, compare)) continue;
        if (field != nullptr) AddAttribute(field, slot.name, StoredText(slot));
    }
}

// False means that this kind of cell has no such attribute. A known one gives true even when the
// value stays the same, since nothing is compared.
bool SetCellAttribute(CellInfo& cell, std::wstring_view attribute, std::wstring_view value) {
    for (const Slot& slot : SlotsOf(cell)) {
        if (attribute == slot.name) return Store(cell, slot, value, false);
    }
    return false;
}

bool ReadMenu(std::wstring_view text, std::vector<MenuItemInfo>& entries) {
    // Empty text leaves `entries` untouched and gives false, whereas text that does not load gives
    // true with the list cleared.
    if (text.empty()) return false;
    entries.clear();
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(text)) return true;
    for (const xmlNode* node : ElementChildren(doc.GetDocumentElement())) {
        if (entries.size() >= kMaxMenuEntries) break;
        MenuItemInfo entry;
        ReadInt32(node, L"LOGO", entry.logo);
        ReadText(node, L"NAME", entry.name);
        ReadText(node, L"CAPTION", entry.caption);
        ReadText(node, L"TIP", entry.tip);
        ReadText(node, L"STATUS", entry.status);
        ReadText(node, L"MSG", entry.msg);
        entries.push_back(std::move(entry));
    }
    return true;
}

// A check cell answers with its caption, not its number, and an unknown kind gives an empty text.
std::wstring CellText(const CellInfo& cell) {
    switch (cell.kind) {
        case CELL_TEXT:
            return static_cast<const TextCellInfo&>(cell).value;
        case CELL_COMBOBOX:
            return static_cast<const ComboCellInfo&>(cell).value;
        case CELL_CHECK:
            return static_cast<const CheckCellInfo&>(cell).caption;
        case CELL_BUTTON:
            return static_cast<const ButtonCellInfo&>(cell).caption;
        case CELL_COLOR:
            return static_cast<const ColorCellInfo&>(cell).value;
        default:
            return {};
    }
}

}  // namespace Orvane3
