/*
 * Presents the item tree of a property sheet to Qt's views and takes in the values the user gives.
 * Each index carries a raw pointer to its PropertyItem, so indexes are good only as long as the
 * sheet is kept, and replacing it has to go through a model reset. An edit reaches Commit, from
 * setData or directly from a delegate; the item is updated first, then the views are told, then
 * valueCommitted goes out. A map from path to first shown value, kept apart from the items, lets
 * changes be marked even after the sheet is rebuilt.
 */
#include "common/propgrid/PropertyGridModel.h"

#include <QColor>
#include <QFont>

#include "common/QtText.h"
#include "platform/number.h"

namespace Orvane3 {

// Reads three pieces split at semicolons, each from 0 to 255. "255;128;0" gives a colour; "1;2"
// fails for want of a second separator, and "256;0;0" for its range. A failure returns an invalid
// QColor, which callers test with isValid.
QColor ColorOfValue(const std::wstring& value) {
    int64_t rgb[3] = {0, 0, 0};
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        // The third piece runs to the end of the text, so anything after a further semicolon goes
        // to the number parser with it.
        const size_t end = i < 2 ? value.find(L';', start) : value.size();
        if (end == std::wstring::npos) return QColor();
        if (!platform::ParseInt64Exact(std::wstring_view(value).substr(start, end - start),
                                       rgb[i]) ||
            rgb[i] < 0 || rgb[i] > 255) {
            return QColor();
        }
        start = end + 1;
    }
    return QColor(static_cast<int>(rgb[0]), static_cast<int>(rgb[1]), static_cast<int>(rgb[2]));
}

// Writes the form ColorOfValue reads. Alpha is not kept.
std::wstring ValueOfColor(const QColor& color) {
    return platform::FormatInt(color.red()) + L";" + platform::FormatInt(color.green()) + L";" +
           platform::FormatInt(color.blue());
}

CPropertyGridModel::CPropertyGridModel(QObject* parent) : QAbstractItemModel(parent) {}

// The reset brackets the replacement because the assignment destroys the old items, whose pointers
// the views' indexes still hold.
void CPropertyGridModel::SetSheet(PropertySheet sheet, bool keepBaseline) {
    beginResetModel();
    sheet_ = std::move(sheet);
    if (!keepBaseline) baseline_.clear();
    RememberBaseline(sheet_.roots, keepBaseline);
    endResetModel();
}

// Walks the whole tree. Categories are left out, as their value is only the open or closed state.
void CPropertyGridModel::RememberBaseline(const std::vector<std::unique_ptr<PropertyItem>>& items,
                                          bool keep) {
    for (const auto& item : items) {
        if (item->kind != PropertyKind::Category) {
            if (keep) {
                // emplace leaves an existing entry alone. An item first shown with "5" and rebuilt
                // with "7" keeps "5" and counts as changed, while a path not met before starts
                // with its present value.
                baseline_.emplace(item->path, item->value);
            } else {
                baseline_[item->path] = item->value;
            }
        }
        RememberBaseline(item->children, keep);
    }
}

// No row moves; layoutChanged makes the views ask for the fonts again. An empty model has nothing
// to redraw.
void CPropertyGridModel::SetHighlightChanged(bool on) {
    if (highlight_ == on) return;
    highlight_ = on;
    if (rowCount() > 0) emit layoutChanged();
}

// Compares the value texts exactly, so "1" and "01" differ. An item with no remembered value
// counts as unchanged.
bool CPropertyGridModel::IsChanged(const PropertyItem& item) const {
    if (item.kind == PropertyKind::Category) return false;
    auto it = baseline_.find(item.path);
    return it != baseline_.end() && it->second != item.value;
}

void CPropertyGridModel::Clear() {
    SetSheet(PropertySheet());
}

// A null parent stands for the top level, so the other methods need no special case for root
// items.
const std::vector<std::unique_ptr<PropertyItem>>& CPropertyGridModel::Siblings(
    const PropertyItem* parent) const {
    return parent != nullptr ? parent->children : sheet_.roots;
}

PropertyItem* CPropertyGridModel::ItemAt(const QModelIndex& index) const {
    return index.isValid() ? static_cast<PropertyItem*>(index.internalPointer()) : nullptr;
}

// Finds the row by searching the siblings, as items do not store their position. The cost grows
// with the number of siblings, and parent() pays it too.
QModelIndex CPropertyGridModel::IndexOf(const PropertyItem* item, int column) const {
    if (item == nullptr) return {};
    const auto& siblings = Siblings(item->parent);
    for (size_t row = 0; row < siblings.size(); ++row) {
        if (siblings[row].get() == item) {
            return createIndex(static_cast<int>(row), column, const_cast<PropertyItem*>(item));
        }
    }
    return {};
}

QModelIndex CPropertyGridModel::IndexOf(std::wstring_view path, int column) const {
    return IndexOf(sheet_.Find(path), column);
}

// A row or column out of range gives an invalid index. The item's pointer is stored in the index,
// and both columns of a row share it.
QModelIndex CPropertyGridModel::index(int row, int column, const QModelIndex& parent) const {
    const auto& siblings = Siblings(ItemAt(parent));
    if (row < 0 || column < 0 || column > ValueColumn || row >= static_cast<int>(siblings.size())) {
        return {};
    }
    return createIndex(row, column, siblings[static_cast<size_t>(row)].get());
}

// Needs item->parent to be null for root items, which makes IndexOf return the invalid index Qt
// expects at the top. Parents are given in the caption column, the one column where rowCount
// reports children.
QModelIndex CPropertyGridModel::parent(const QModelIndex& child) const {
    const PropertyItem* item = ItemAt(child);
    return item != nullptr ? IndexOf(item->parent, CaptionColumn) : QModelIndex();
}

int CPropertyGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != CaptionColumn) return 0;
    return static_cast<int>(Siblings(ItemAt(parent)).size());
}

int CPropertyGridModel::columnCount(const QModelIndex&) const {
    return 2;
}

// The value column shows the display text but gives editors the stored value. Bold marks a
// category in the caption column and a changed item in the value column.
QVariant CPropertyGridModel::data(const QModelIndex& index, int role) const {
    const PropertyItem* item = ItemAt(index);
    if (item == nullptr) return {};
    const bool category = item->kind == PropertyKind::Category;
    if (index.column() == CaptionColumn) {
        switch (role) {
            case Qt::DisplayRole:
                return Q(item->caption);
            case Qt::ToolTipRole:
                return Q(item->tip);
            case Qt::FontRole:
                if (category) {
                    QFont font;
                    font.setBold(true);
                    return font;
                }
                return {};
            default:
                return {};
        }
    }
    switch (role) {
        case Qt::DisplayRole:
            return Q(DisplayText(*item));
        case Qt::FontRole:
            if (highlight_ && IsChanged(*item)) {
                QFont font;
                font.setBold(true);
                return font;
            }
            return {};
        case Qt::EditRole:
            return Q(item->value);
        case Qt::ToolTipRole:
            return Q(item->tip);
        case Qt::CheckStateRole:
            if (item->kind == PropertyKind::Bool) {
                return ReadBoolValue(item->value) ? Qt::Checked : Qt::Unchecked;
            }
            return {};
        case Qt::DecorationRole:
            if (item->kind == PropertyKind::Color) {
                // Text that is no colour gets no swatch.
                const QColor color = ColorOfValue(item->value);
                if (color.isValid()) return color;
            }
            return {};
        default:
            return {};
    }
}

// Check boxes are toggled through here by Qt, since a Bool item has no editor.
// CPropertyGridDelegate's editors call Commit directly.
bool CPropertyGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const PropertyItem* item = ItemAt(index);
    if (item == nullptr || index.column() != ValueColumn) return false;
    if (role == Qt::CheckStateRole && item->kind == PropertyKind::Bool) {
        return Commit(index, value.toInt() == Qt::Checked ? L"TRUE" : L"FALSE");
    }
    if (role != Qt::EditRole) return false;
    return Commit(index, value.toString().toStdWString());
}

// Refuses disabled items, categories and items of kind Other. It does not compare old and new, so
// committing the same value is announced again; the delegate filters unchanged text beforehand.
bool CPropertyGridModel::Commit(const QModelIndex& index, const std::wstring& text) {
    PropertyItem* item = ItemAt(index);
    if (item == nullptr || !item->enabled || item->kind == PropertyKind::Category ||
        item->kind == PropertyKind::Other) {
        return false;
    }
    // Copied before the value is overwritten, because the signal reports both.
    const std::wstring previous = item->value;
    item->value = ReportedValue(*item, text);
    const QModelIndex value = IndexOf(item, ValueColumn);
    // The range covers both columns of the row, so views redraw the item with its new value before
    // listeners hear of the commit.
    emit dataChanged(IndexOf(item, CaptionColumn), value);
    emit valueCommitted(Q(item->path), Q(item->value), Q(previous));
    return true;
}

// Keeps the expanded flag and the value text in step. A category already in the asked state is
// left alone and nothing is sent, so a repeated signal from the view does no harm.
void CPropertyGridModel::SetExpandedByUser(const QModelIndex& index, bool expanded) {
    PropertyItem* item = ItemAt(index);
    if (item == nullptr || item->kind != PropertyKind::Category || item->expanded == expanded) {
        return;
    }
    item->expanded = expanded;
    const std::wstring previous = item->value;
    item->value = expanded ? L"1" : L"0";
    emit valueCommitted(Q(item->path), Q(item->value), Q(previous));
}

Qt::ItemFlags CPropertyGridModel::flags(const QModelIndex& index) const {
    const PropertyItem* item = ItemAt(index);
    if (item == nullptr) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable;
    // A disabled category stays enabled for the view, so it can still be selected; CPropertyGrid
    // closes it again if it is opened.
    if (item->enabled || item->kind == PropertyKind::Category) flags |= Qt::ItemIsEnabled;
    if (index.column() != ValueColumn || !item->enabled) return flags;
    switch (item->kind) {
        case PropertyKind::Category:
        case PropertyKind::Other:
            break;
        case PropertyKind::Bool:
            // Checkable but not editable: a click toggles the box and no editor opens over it.
            flags |= Qt::ItemIsUserCheckable;
            break;
        default:
            flags |= Qt::ItemIsEditable;
            break;
    }
    return flags;
}

QVariant CPropertyGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == CaptionColumn ? QStringLiteral("名称") : QStringLiteral("值");
}

}  // namespace Orvane3
