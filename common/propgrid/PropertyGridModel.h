// The items of a property sheet as a Qt item model of two columns, caption and value.  Every
// value the user gives an item goes through Commit, which turns it into the value text the
// item reports and announces it with valueCommitted; the model only shows values, the owner
// of the sheet decides whether they are taken.
#pragma once

#include <QAbstractItemModel>
#include <map>
#include <string>

#include "common/propgrid/PropertySheet.h"

namespace Orvane3 {

class CPropertyGridModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { CaptionColumn = 0, ValueColumn = 1 };

    explicit CPropertyGridModel(QObject* parent = nullptr);

    // Shows a sheet.  Changed items are those whose value differs from the value the item had
    // when it was first shown: `keepBaseline` keeps what was first shown of the items the last
    // sheet had (a rebuild of the same object's sheet), otherwise the new sheet is the first.
    void SetSheet(PropertySheet sheet, bool keepBaseline = false);
    void Clear();
    // Changed items show their value in bold (off by default).
    void SetHighlightChanged(bool on);
    bool highlightChanged() const { return highlight_; }
    // Whether the item's value differs from the one it was first shown with.
    bool IsChanged(const PropertyItem& item) const;
    const PropertySheet& sheet() const { return sheet_; }

    PropertyItem* ItemAt(const QModelIndex& index) const;
    // The index of the item with that path in a column; invalid when there is none.
    QModelIndex IndexOf(std::wstring_view path, int column = ValueColumn) const;
    QModelIndex IndexOf(const PropertyItem* item, int column) const;

    // A value the user gave an item: an edited text, a chosen option's data, "TRUE"/"FALSE"
    // for a check box.  False for a read-only item.
    bool Commit(const QModelIndex& index, const std::wstring& text);
    // A category the user expanded or collapsed: reported as "1" or "0".
    void SetExpandedByUser(const QModelIndex& index, bool expanded);

    // QAbstractItemModel.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // path, the value text reported, the value the item showed before.
    void valueCommitted(const QString& path, const QString& value, const QString& previous);

private:
    const std::vector<std::unique_ptr<PropertyItem>>& Siblings(const PropertyItem* parent) const;

    void RememberBaseline(const std::vector<std::unique_ptr<PropertyItem>>& items, bool keep);

    PropertySheet sheet_;
    bool highlight_ = false;
    std::map<std::wstring, std::wstring> baseline_;  // path -> value first shown
};

// "r;g;b" as a colour; invalid when the text is no such triple.
QColor ColorOfValue(const std::wstring& value);
std::wstring ValueOfColor(const QColor& color);

}  // namespace Orvane3
