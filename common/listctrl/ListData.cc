/*
 * Holds the rows of a list control as a Qt table model and keeps their XML beside the parsed
 * cells. Three stores describe a row and have to change together: order_ gives the item id at each
 * display position, cells_ the parsed cells by id and column name, and rowNodes_ the row's node
 * inside rowsDoc_. Init comes before AddItems, because cells are built from the columns known at
 * that moment. Model column 0 is a hidden one, so model column n stands for columns_[n - 1].
 * Window work goes to owner_ and notifications to callback_, and either may be null.
 */
#include "common/listctrl/ListData.h"

#include <QMenu>
#include <unordered_set>

#include "common/listctrl/ListPainter.h"
#include "common/xml/XmlDomInternal.h"

namespace Orvane3 {

namespace {

// Counts accepted rows, not elements seen, so skipped duplicates use up nothing. Rows beyond the
// limit are dropped without changing AddItems' result.
constexpr size_t kMaxRowsPerText = 65535;
constexpr size_t kMaxUpdateParts = 255;

QString Q(const std::wstring& text) {
    return QString::fromStdWString(text);
}

// Finds a row's field by its COLUMNNAME value, taking the first match, or returns null when the
// row has none.
xmlNode* FieldOf(xmlNode* row, std::wstring_view column) {
    for (xmlNode* field : ElementChildren(row)) {
        std::wstring name;
        if (ReadText(field, L"COLUMNNAME", name) && name == column) return field;
    }
    return nullptr;
}

}  // namespace

QVariant ListHeaderData(const std::vector<ColumnInfo>& columns, int section, int role) {
    // The upper bound is inclusive because of the hidden section 0: with three columns, sections 0
    // to 3 are valid and section 3 reads columns[2].
    if (section < 0 || section > static_cast<int>(columns.size())) return {};
    if (section == 0)
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("隐藏列")) : QVariant();
    const ColumnInfo& column = columns[static_cast<size_t>(section) - 1];
    if (role == Qt::DisplayRole) return Q(column.title);
    if (role == Qt::TextAlignmentRole) {
        // 1 centres and 2 aligns right; other values fall back to left.
        const Qt::Alignment align = column.alignment == 1   ? Qt::AlignHCenter
                                    : column.alignment == 2 ? Qt::AlignRight
                                                            : Qt::AlignLeft;
        return QVariant::fromValue(align | Qt::AlignVCenter);
    }
    return {};
}

COVListData::COVListData(ListWindow* owner) : owner_(owner) {
    // The root element made here stays for the life of the object: AddItems links rows under it
    // and DeleteAllItems dereferences it without a null test.
    CreateRootElement(rowsDoc_, L"LCDATA");
    AddAttribute(rowsDoc_.GetDocumentElement(), L"VERSION", L"1.0");
}

COVListData::~COVListData() = default;

BOOL COVListData::Init(const wchar_t* config, HBITMAP* images) {
    if (config == nullptr || *config == 0) return FALSE;
    ListConfig read;
    ReadListConfig(config, read);
    beginResetModel();
    // Just the pointer is stored, so the caller's array has to stay alive while it is in use.
    images_ = images;
    style_ = read.style;
    columns_ = std::move(read.columns);
    // One flag per column at the same index as columns_; replacing the columns forgets earlier
    // sort directions.
    sortFlags_.assign(columns_.size(), false);
    InvalidateCaptions();
    endResetModel();
    if (owner_ != nullptr) {
        if (read.hasToolBar && owner_->ToolBar() != nullptr) {
            owner_->ToolBar()->Create(read.toolBar.c_str(), images_, style_.logoWidth,
                                      style_.logoHeight, this);
        }
        // Runs after endResetModel, so the window works with the new columns.
        owner_->ApplyConfiguration();
    }
    return TRUE;
}

BOOL COVListData::SetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                                  const wchar_t* value) {
    IOVToolBar* toolBar = owner_ != nullptr ? owner_->ToolBar() : nullptr;
    return toolBar != nullptr ? toolBar->SetCtrlValue(control, attribute, value) : FALSE;
}

BOOL COVListData::GetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                                  std::wstring* value) {
    IOVToolBar* toolBar = owner_ != nullptr ? owner_->ToolBar() : nullptr;
    if (toolBar != nullptr) toolBar->GetCtrlValue(control, attribute, value);
    return FALSE;
}

xmlNode* COVListData::RowNode(int32_t item) const {
    auto it = rowNodes_.find(item);
    return it != rowNodes_.end() ? it->second : nullptr;
}

BOOL COVListData::GetItemXml(std::wstring* text, int32_t item, const wchar_t* column) {
    if (text == nullptr) return FALSE;
    const xmlNode* node = nullptr;
    // Item -1 selects the whole document, an id without a column the whole row, and an id with a
    // column that single field.
    if (item == -1) {
        node = rowsDoc_.GetDocumentElement();
    } else {
        xmlNode* row = RowNode(item);
        node = column == nullptr || *column == 0 ? row : FieldOf(row, column);
    }
    // On failure the caller's text is left untouched.
    if (node == nullptr) return FALSE;
    *text = std::wstring(xmldom::kDeclarationLine) + xmldom::Serialize(node);
    return TRUE;
}

BOOL COVListData::AddItems(const wchar_t* rows) {
    if (rows == nullptr || *rows == 0) return FALSE;
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(rows)) return FALSE;
    xmlNode* root = doc.GetDocumentElement();
    if (ElementChildren(root).empty()) return FALSE;
    // The node points into the temporary document, which is freed on return; the rows are
    // therefore copied into rowsDoc_ below.
    struct Accepted {
        int32_t id;
        xmlNode* node;
        RowCells cells;
    };
    // Rows are checked and parsed completely first, because beginInsertRows has to be told the
    // exact range before the model changes.
    std::vector<Accepted> accepted;
    std::unordered_set<int32_t> seen;
    for (xmlNode* row : RowElements(root)) {
        if (accepted.size() >= kMaxRowsPerText) break;
        uint32_t id = 0;
        if (!ReadUInt32(row, L"ITEMID", id) || ElementChildren(row).empty()) continue;
        // The id is read unsigned and kept signed, so 4294967294 becomes -2.
        const auto item = static_cast<int32_t>(id);
        // An id already stored keeps its old row, and the first of several equal ids in the text
        // wins. With 9 stored, the ids 7, 7, 9 add one row.
        if (cells_.count(item) != 0 || !seen.insert(item).second) continue;
        accepted.push_back({item, row, MakeRowCells(row, columns_)});
    }
    // Qt needs a last row not below the first, so an empty batch must not announce an insertion.
    // With 5 rows stored and 3 accepted, the range is 5 to 7.
    if (!accepted.empty()) {
        const int first = static_cast<int>(order_.size());
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(accepted.size()) - 1);
        xmlNode* stored = rowsDoc_.GetDocumentElement();
        for (Accepted& row : accepted) {
            xmlNode* copy = xmldom::CopyInto(rowsDoc_.get(), row.node);
            xmldom::LinkLast(stored, copy);
            rowNodes_[row.id] = copy;
            cells_[row.id] = std::move(row.cells);
            order_.push_back(row.id);
        }
        endInsertRows();
        InvalidateCaptions();
    }
    Refresh();
    // TRUE means that the text was usable, even if no row was accepted.
    return TRUE;
}

BOOL COVListData::UpdateItem(const wchar_t* update, int32_t item, const wchar_t* column) {
    CXMLDOMDocumentHelpPtr doc;
    if (update == nullptr || !doc.LoadXmlTextToDocument(update)) return FALSE;
    xmlNode* row = RowNode(item);
    auto cells = cells_.find(item);
    if (row == nullptr || cells == cells_.end()) return FALSE;
    const xmlNode* root = doc.GetDocumentElement();
    bool all = true;
    // Changes the parsed cell and its XML field in one call so that the two stay in step. An
    // unknown column clears the overall result, but the other columns are still updated, so FALSE
    // can mean a partial update.
    auto apply = [&](const std::wstring& name, const xmlNode* attributes) {
        xmlNode* field = FieldOf(row, name);
        auto cell = cells->second.find(name);
        if (field == nullptr || cell == cells->second.end()) {
            all = false;
            return;
        }
        ApplyCellAttributes(*cell->second, attributes, field, true);
    };
    // With a column given, the root element itself carries the new attributes; otherwise its child
    // elements do, naming their column in COLUMNNAME.
    if (column != nullptr && *column != 0) {
        apply(column, root);
    } else {
        size_t parts = 0;
        for (const xmlNode* child : ElementChildren(root)) {
            // Children past the limit are ignored and do not turn the result to FALSE.
            if (parts++ >= kMaxUpdateParts) break;
            std::wstring name;
            ReadText(child, L"COLUMNNAME", name);
            apply(name, child);
        }
    }
    InvalidateCaptions();
    for (size_t r = 0; r < order_.size(); ++r) {
        if (order_[r] != item) continue;
        // columnCount includes the hidden column, so with three columns the signal covers 0 to 3.
        emit dataChanged(index(static_cast<int>(r), 0),
                         index(static_cast<int>(r), columnCount() - 1));
    }
    if (owner_ != nullptr) owner_->EndEdit();
    return all ? TRUE : FALSE;
}

BOOL COVListData::DeleteItem(int32_t item) {
    const bool hadCells = cells_.erase(item) != 0;
    // Ids are unique in order_, since AddItems rejects duplicates, so the search ends at the first
    // match.
    for (size_t r = 0; r < order_.size(); ++r) {
        if (order_[r] != item) continue;
        beginRemoveRows(QModelIndex(), static_cast<int>(r), static_cast<int>(r));
        order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(r));
        endRemoveRows();
        break;
    }
    bool hadNode = false;
    if (hadCells) {
        auto node = rowNodes_.find(item);
        if (node != rowNodes_.end()) {
            // xmlFreeNode does not detach a node; without the unlinking, its parent and siblings
            // would keep pointers to freed memory.
            xmlUnlinkNode(node->second);
            xmlFreeNode(node->second);
            rowNodes_.erase(node);
            hadNode = true;
        }
    }
    InvalidateCaptions();
    if (owner_ != nullptr) {
        // Done for an unknown id too. Later rows have moved up by one, so row numbers held by a
        // selection or an open editor would no longer fit.
        owner_->ClearSelection();
        owner_->HideEditors();
    }
    return hadCells && hadNode ? TRUE : FALSE;
}

void COVListData::DeleteAllItems() {
    beginResetModel();
    cells_.clear();
    order_.clear();
    // The map holds plain pointers into rowsDoc_, so it is emptied before the nodes are freed
    // below. Columns and sort flags stay.
    rowNodes_.clear();
    xmlNode* root = rowsDoc_.GetDocumentElement();
    // Takes the first child until none is left, whatever its node type; the root remains for later
    // AddItems calls.
    while (root->children != nullptr) {
        xmlNode* child = root->children;
        xmlUnlinkNode(child);
        xmlFreeNode(child);
    }
    InvalidateCaptions();
    endResetModel();
    if (owner_ != nullptr) {
        owner_->ClearSelection();
        owner_->HideEditors();
    }
}

// Appends ids to the caller's list without clearing it, and drops row numbers outside the present
// rows.
void COVListData::GetSelectedItems(std::vector<int32_t>* items) {
    if (items == nullptr || owner_ == nullptr) return;
    for (int row : owner_->SelectedRows()) {
        if (row >= 0 && static_cast<size_t>(row) < order_.size()) {
            items->push_back(order_[static_cast<size_t>(row)]);
        }
    }
}

void COVListData::BuildMenu(QMenu& menu) const {
    BuildListMenu(menu, menu_);
}

std::wstring COVListData::PopupMenu(const wchar_t* menu) {
    // Replaces menu_, the same list that OnContextMenu and OnMenuCommand use.
    ReadMenu(menu != nullptr ? menu : L"", menu_);
    int chosen = 0;
    if (owner_ != nullptr) {
        QMenu popup;
        BuildMenu(popup);
        chosen = owner_->ShowButtonMenu(popup);
        owner_->EndEdit();
    }
    // The choice counts from 1 and 0 means none: a choice of 2 returns menu_[1].msg. Without a
    // window the result is empty.
    if (chosen > 0 && static_cast<size_t>(chosen) <= menu_.size()) {
        return menu_[static_cast<size_t>(chosen) - 1].msg;
    }
    return {};
}

BOOL COVListData::Invoke(const wchar_t* command, int32_t item, int32_t) {
    // Compares the text, not the pointer. Other commands and null are accepted without effect;
    // FALSE is left for a selection whose item is not found.
    if (command == nullptr || std::wstring_view(command) != kInvokeSelectItem) return TRUE;
    for (size_t r = 0; r < order_.size(); ++r) {
        if (order_[r] != item) continue;
        if (owner_ != nullptr) {
            owner_->SelectRow(static_cast<int>(r));
            owner_->EndEdit();
        }
        return TRUE;
    }
    return FALSE;
}

void COVListData::OnToolBarCommand(const wchar_t* message, const wchar_t* value) {
    if (callback_ != nullptr) callback_->OnToolBarCommand(message, value);
}

// A valid parent has no children, which is what makes the model a flat table for Qt.
int COVListData::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int COVListData::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size()) + 1;
}

QVariant COVListData::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    int alignment = 0;
    // GetCell refuses position 0, so the hidden column shows no text.
    const CellInfo* cell = GetCell(index.row(), index.column(), &alignment);
    return cell != nullptr ? QVariant(Q(CellText(*cell))) : QVariant();
}

QVariant COVListData::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    return ListHeaderData(columns_, section, role);
}

void COVListData::OnContextMenu(int position, QMenu& menu) {
    // The position refers to the menu held so far, so the name is copied out before ReadMenu
    // replaces menu_. A position outside it asks for the menu with an empty name.
    const std::wstring name = position >= 0 && static_cast<size_t>(position) < menu_.size()
                                  ? menu_[static_cast<size_t>(position)].name
                                  : std::wstring();
    std::wstring text;
    if (callback_ != nullptr) callback_->OnGetMenu(name.c_str(), &text);
    ReadMenu(text, menu_);
    BuildMenu(menu);
}

int COVListData::OnMenuCommand(int index) {
    // The index counts from 0 here, unlike the choice in PopupMenu. A matching entry returns 0,
    // with or without a callback; otherwise the number of entries is returned, so index 6 in a
    // menu of four gives 4.
    if (index >= 0 && static_cast<size_t>(index) < menu_.size()) {
        if (callback_ != nullptr) {
            callback_->OnToolBarCommand(menu_[static_cast<size_t>(index)].msg.c_str(), L"");
        }
        return 0;
    }
    return static_cast<int>(menu_.size());
}

void COVListData::OnColumnClick(int column) {
    if (column < 0 || static_cast<size_t>(column) >= columns_.size()) return;
    // The column is an index into columns_, without the hidden one. A column's first click reports
    // 1, the next 0, independently of other columns. The rows are not reordered here; the callback
    // is just told.
    const bool flag = !sortFlags_[static_cast<size_t>(column)];
    sortFlags_[static_cast<size_t>(column)] = flag;
    if (callback_ != nullptr) callback_->OnInvoke(kInvokeSortItem, column, flag ? 1 : 0);
}

// Goes from display row to item id to column name. The pointer refers to the stored cell itself,
// so changes through it show in the model, and it must not be kept past the row's deletion. The
// alignment is written on success alone.
CellInfo* COVListData::GetCell(int row, int position, int* alignment) const {
    if (row < 0 || static_cast<size_t>(row) >= order_.size() || position <= 0 ||
        static_cast<size_t>(position) > columns_.size()) {
        return nullptr;
    }
    const ColumnInfo& column = columns_[static_cast<size_t>(position) - 1];
    auto cells = cells_.find(order_[static_cast<size_t>(row)]);
    if (cells == cells_.end()) return nullptr;
    auto cell = cells->second.find(column.name);
    if (cell == cells->second.end()) return nullptr;
    if (alignment != nullptr) *alignment = column.alignment;
    return cell->second.get();
}

int32_t COVListData::ItemAt(int row) const {
    return row >= 0 && static_cast<size_t>(row) < order_.size() ? order_[static_cast<size_t>(row)]
                                                                : -1;
}

void COVListData::ButtonCaptions(int position, std::wstring* shortest, std::wstring* longest) {
    if (position <= 0 || static_cast<size_t>(position) > columns_.size()) return;
    const std::wstring& name = columns_[static_cast<size_t>(position) - 1].name;
    auto cached = captions_.find(name);
    if (cached == captions_.end()) {
        std::wstring low, high;
        // Twenty repeats of two characters make a start value of 40 characters, so a longer
        // caption never becomes the shortest. A column without buttons yields this filler as
        // shortest and an empty longest.
        for (int i = 0; i < 20; ++i) low += L"测试";
        for (const auto& [id, cells] : cells_) {
            auto cell = cells.find(name);
            if (cell == cells.end() || cell->second->kind != CELL_BUTTON) continue;
            const std::wstring& caption = static_cast<ButtonCellInfo&>(*cell->second).caption;
            // Length is counted in characters, not pixels. "OK" and "Cancel" give "OK" as shortest
            // and "Cancel" as longest.
            if (caption.size() < low.size()) low = caption;
            if (caption.size() > high.size()) high = caption;
        }
        // Cached by column name, so code that changes rows, cells or columns has to call
        // InvalidateCaptions, as the methods above do.
        cached = captions_.emplace(name, std::make_pair(low, high)).first;
    }
    *shortest = cached->second.first;
    *longest = cached->second.second;
}

void COVListData::ReportCellChanged(int row, const std::wstring& message,
                                    const std::wstring& value) {
    const int32_t item = ItemAt(row);
    // A row number that no longer matches an item is dropped silently.
    if (item == -1 || callback_ == nullptr) return;
    callback_->OnCellChanged(item, message.c_str(), value.c_str());
}

// Sends no model signal; inserted rows were already announced by endInsertRows.
void COVListData::Refresh() {
    if (owner_ != nullptr) owner_->EndEdit();
}

}  // namespace Orvane3
