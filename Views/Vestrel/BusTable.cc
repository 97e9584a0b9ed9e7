// The bus assignment editor's table (BusTable.h).
#include "Views/Vestrel/BusTable.h"

#include <QMouseEvent>
#include <QPainter>

namespace vestrel {
namespace {

QColor ColorOf(COLORREF c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

}  // namespace

// ---- model ---------------------------------------------------------------------------------

void BusTableModel::Reset(BusAssignment assignment) {
    // The new assignment may have another number of channels, and so of columns, as well as other
    // rows. A reset makes attached views drop all indexes and read everything again.
    beginResetModel();
    assignment_ = std::move(assignment);
    endResetModel();
}

// Channels run from right to left, the highest in the first channel column: with 32 channels that
// column is channel 31 and the last is channel 0. The name and width columns and columns past the
// end give -1, which the other methods use as their test for a check cell.
int BusTableModel::ChannelOf(int column) const {
    if (column < kFirstChannelColumn || column >= columnCount()) return -1;
    return assignment_.channelCount() - 1 - (column - kFirstChannelColumn);
}

// This is the inverse of ChannelOf but without a range check, so the channel must be one of the
// document's.
int BusTableModel::ColumnOf(int channel) const {
    return kFirstChannelColumn + assignment_.channelCount() - 1 - channel;
}

bool BusTableModel::AddBus() {
    const int row = rowCount();
    // The limit is tested before beginInsertRows, because views must not be told of a row that
    // then fails to appear. BusAssignment::AddBus applies the same limit, so past this point it
    // adds the row.
    if (row >= kMaxBuses) return false;
    beginInsertRows({}, row, row);
    assignment_.AddBus();
    endInsertRows();
    return true;
}

void BusTableModel::RemoveRows(const std::vector<int>& rows) {
    if (rows.empty()) return;
    // The rows may be scattered, repeated or out of range, so one reset stands in for separate
    // removal notices for each block. Views lose their selection with it.
    beginResetModel();
    assignment_.RemoveRows(rows);
    endResetModel();
}

void BusTableModel::FillDown(int row, int channel) {
    assignment_.FillDown(row, channel);
    RowChanged(row);
}

void BusTableModel::RowChanged(int row) {
    // The whole row is announced because one change of a check also changes the width cell, and a
    // fill changes many cells.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int BusTableModel::rowCount(const QModelIndex& parent) const {
    // The model is a flat table, so a valid parent, which would be a cell, has no children.
    return parent.isValid() ? 0 : assignment_.rowCount();
}

int BusTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kFirstChannelColumn + assignment_.channelCount();
}

QVariant BusTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const BusRow& row = assignment_.rows()[static_cast<size_t>(index.row())];
    if (index.column() == kNameColumn && (role == Qt::DisplayRole || role == Qt::EditRole))
        return QString::fromStdWString(row.name);
    if (index.column() == kWidthColumn && role == Qt::DisplayRole)
        return QString::fromStdWString(row.width);
    const int channel = ChannelOf(index.column());
    // Check cells answer only this role and so show a box without text. The index is in range
    // because each row holds one check per channel.
    if (channel >= 0 && role == Qt::CheckStateRole)
        return row.channels[static_cast<size_t>(channel)] ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool BusTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= rowCount()) return false;
    if (index.column() == kNameColumn && role == Qt::EditRole) {
        assignment_.SetName(index.row(), value.toString().toStdWString());
        RowChanged(index.row());
        return true;
    }
    const int channel = ChannelOf(index.column());
    if (channel >= 0 && role == Qt::CheckStateRole) {
        // The value arrives as a number of Qt::CheckState; whatever is not Checked clears the
        // channel. The width column cannot be set, as its text follows from the checks.
        assignment_.SetChannel(index.row(), channel,
                               value.toInt() == static_cast<int>(Qt::Checked));
        RowChanged(index.row());
        return true;
    }
    return false;
}

Qt::ItemFlags BusTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == kNameColumn) f |= Qt::ItemIsEditable;
    if (ChannelOf(index.column()) >= 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant BusTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section == kNameColumn) return QStringLiteral("Name");
    if (section == kWidthColumn) return QStringLiteral("Width");
    const int channel = ChannelOf(section);
    return channel >= 0 ? QVariant(QString::number(channel)) : QVariant();
}

void BusTableModel::sort(int column, Qt::SortOrder order) {
    // A view passes column -1 when no column is chosen for sorting; the rows then keep their
    // order.
    if (column < 0 || column >= columnCount()) return;
    const BusAssignment::SortKey key = column == kNameColumn    ? BusAssignment::SortKey::kName
                                       : column == kWidthColumn ? BusAssignment::SortKey::kWidth
                                                                : BusAssignment::SortKey::kChannel;
    emit layoutAboutToBeChanged();
    // For the name and width columns ChannelOf gives -1, which SortRows disregards for those keys.
    assignment_.SortRows(key, ChannelOf(column), order == Qt::AscendingOrder);
    emit layoutChanged();
}

// ---- header --------------------------------------------------------------------------------

PodHeader::PodHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setMinimumSectionSize(16);
    // A header view made by hand is not clickable by default, and without this a click on a
    // section would not sort the table.
    setSectionsClickable(true);
    setHighlightSections(false);
}

QSize PodHeader::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    // The height is fixed to make room for two bands, the pod above and the channel number below;
    // the width stays the one Qt works out.
    size.setHeight(kHeaderHeight);
    return size;
}

void PodHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    // The cast is unchecked, so this header belongs only on a view with a BusTableModel. Before a
    // model is set the pointer is null and the plain section is painted.
    auto* table = static_cast<const BusTableModel*>(model());
    const int channel = table ? table->ChannelOf(logicalIndex) : -1;
    if (channel < 0) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    // The channel number below, the pod above.
    QRect lower = rect;
    lower.setTop(rect.top() + rect.height() / 2);
    QHeaderView::paintSection(painter, lower, logicalIndex);

    const std::vector<Pod>& pods = table->assignment().pods();
    const Pod* pod = nullptr;
    // Pods do not overlap, so at most one matches. An assignment that was never read from a
    // document has channels but no pods, and its upper band stays in the button colour.
    for (const Pod& p : pods)
        if (channel >= p.first && channel <= p.last) pod = &p;
    QRect upper = rect;
    upper.setBottom(lower.top() - 1);
    painter->save();
    // The drawing below covers the whole pod, so the clip keeps this section from painting over
    // its neighbours.
    painter->setClipRect(upper);
    if (pod == nullptr) {
        painter->fillRect(upper, palette().button());
        painter->restore();
        return;
    }
    // The whole pod cell, of which this section paints its own slice.
    const int left = table->ColumnOf(pod->last), right = table->ColumnOf(pod->first);
    // Because channels run from right to left, the pod's last channel is its left edge. Each
    // section computes the same full cell, so the slices join into one box with a single frame and
    // one name centred over the pod, even when part of it is scrolled out of view.
    const int x0 = sectionViewportPosition(left);
    const int x1 = sectionViewportPosition(right) + sectionSize(right);
    const QRect cell(x0, upper.top(), x1 - x0, upper.height());
    const QColor color = ColorOf(pod->color);
    painter->fillRect(cell, color);
    painter->setPen(palette().color(QPalette::Light));
    painter->drawLine(cell.topLeft(), cell.topRight());
    painter->drawLine(cell.topLeft(), cell.bottomLeft());
    painter->setPen(palette().color(QPalette::Dark));
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());
    painter->drawLine(cell.topRight(), cell.bottomRight());
    // The name is drawn in the inverse of the pod's colour: on 150;102;51 it appears as
    // 105;153;204.
    painter->setPen(QColor(255 - color.red(), 255 - color.green(), 255 - color.blue()));
    painter->setFont(font());
    painter->drawText(cell.translated(5, 0), Qt::AlignCenter | Qt::TextSingleLine,
                      QString::fromStdWString(pod->name));
    painter->restore();
}

// ---- table ---------------------------------------------------------------------------------

BusTable::BusTable(QWidget* parent) : QTableView(parent) {
    // The header is replaced first, because the sort indicator and sorting set up below apply to
    // the header in place at that time.
    setHorizontalHeader(new PodHeader(this));
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked);
    // With this policy Qt hands right clicks to mousePressEvent, where they fill channels, instead
    // of turning them into context menu events.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // Header clicks sort the rows; nothing is sorted until the first click.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Enabling sorting sorts at once by the current indicator, which is why the indicator is
    // cleared before this call.
    setSortingEnabled(true);
}

BusTableModel* BusTable::busModel() const {
    // The cast is unchecked: the table must be given no other kind of model. The result is null
    // until one is set.
    return static_cast<BusTableModel*>(model());
}

void BusTable::EndEdit() {
    if (state() != QAbstractItemView::EditingState) return;
    if (QWidget* editor = indexWidget(currentIndex())) {
        // The commit must come before the close, which gives up the editor and the typed text with
        // it. The text reaches the assignment through setData; NoHint keeps the view from opening
        // an editor on another cell.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void BusTable::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // A right press does not reach QTableView, so it changes neither the selection nor the
        // current cell. On the name and width columns, or outside the rows, it does nothing.
        const QModelIndex index = indexAt(event->position().toPoint());
        BusTableModel* m = busModel();
        if (index.isValid() && m && m->ChannelOf(index.column()) >= 0)
            m->FillDown(index.row(), m->ChannelOf(index.column()));
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

}  // namespace vestrel
