// The bus assignment editor's table: a model over the bus assignment (one row per bus: the
// name, the width and one check column per channel, highest channel first), the table with
// its right-click fill and the two-row header that names the pods above the channel numbers.
#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>
#include <QWidget>

#include "Views/Vestrel/BusAssignment.h"

namespace vestrel {

inline constexpr int kNameColumn = 0;
inline constexpr int kWidthColumn = 1;
inline constexpr int kFirstChannelColumn = 2;
inline constexpr int kHeaderHeight = 40;

class BusTableModel final : public QAbstractTableModel {
public:
    explicit BusTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    const BusAssignment& assignment() const { return assignment_; }
    // Replaces the whole table (pods, columns and rows).
    void Reset(BusAssignment assignment);

    // The channel of a column, -1 for the name and width columns; and back.
    int ChannelOf(int column) const;
    int ColumnOf(int channel) const;

    bool AddBus();
    void RemoveRows(const std::vector<int>& rows);
    void FillDown(int row, int channel);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    void RowChanged(int row);

    BusAssignment assignment_;
};

// The header: 40 pixels high; over the channel columns the upper half shows each pod as a cell
// of its colour with its name, the lower half the channel numbers.
class PodHeader final : public QHeaderView {
public:
    explicit PodHeader(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

// The table; a right click on a check cell fills the row from that channel down.
class BusTable final : public QTableView {
public:
    explicit BusTable(QWidget* parent = nullptr);
    BusTableModel* busModel() const;
    // Ends an edit in progress, keeping what was typed.
    void EndEdit();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace vestrel
