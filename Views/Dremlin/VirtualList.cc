/*
 * Shows a list whose rows live in the host: each row is fetched as XML text when it has to be
 * drawn and kept in a bounded cache. COVListView is what the host calls; it moves most calls to
 * the window's thread, where CVirtualListCtrl paints, scrolls and selects, and both share one
 * CVirListData holding columns, menu entries and cached cells. Three numbers must be kept apart: a
 * row counts the host's rows in 64 bits, an item is a scroll bar position limited by kMaxItems,
 * and an id is the ITEMID in the row's text. Selection, focus and anchor are stored as rows, so
 * they survive scrolling. The list is built by Init, which needs the window from Create to exist
 * first; SetRowCount then fills it.
 */
#include "Views/Dremlin/VirtualList.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "common/listctrl/ListData.h"
#include "common/listctrl/UiThread.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlValue.h"
#include "platform/guid.h"

namespace Orvane3::virlist {

namespace {

constexpr const wchar_t* kViewGuid = L"{CF3A1C00-9264-44B4-ACB0-5E71632195B3}";

// Takes 128 bits so that callers can add and multiply 64-bit row numbers first and narrow only
// here, once the value is known to fit.
int64_t Clamp(__int128 value, int64_t low, int64_t high) {
    if (value < low) return low;
    if (value > high) return high;
    return static_cast<int64_t>(value);
}

// The share of the rows above the thumb: (pos - min) x rows / (max - min), in 128 bits.
__int128 RowsAbove(int64_t rows, const ScrollState& scroll) {
    // A list of one item has max equal to min, so the span is tested before the division. With pos
    // 50 in 0..100 and 1000 rows the result is 500.
    const __int128 span = static_cast<__int128>(scroll.max) - scroll.min;
    if (span <= 0) return 0;
    return (static_cast<__int128>(scroll.pos) - scroll.min) * rows / span;
}

}  // namespace

// --- RowSet ----------------------------------------------------------------------------------

bool RowSet::contains(int64_t row) const {
    // The ranges do not overlap and are keyed by their first row, so only the last range starting
    // at or before the row can hold it.
    auto after = ranges_.upper_bound(row);
    return after != ranges_.begin() && std::prev(after)->second >= row;
}

// Keeps the ranges disjoint and never adjacent, with both ends inclusive. Adding 4 to 1..3 and
// 5..7 absorbs both and leaves one range 1..7, while the count goes 6, 3, 0 and then 7. A reversed
// pair adds nothing.
void RowSet::Add(int64_t first, int64_t last) {
    if (first > last) return;
    // Ranges that overlap or touch the new one are merged into it.
    auto it = ranges_.upper_bound(first);
    // Steps back when the range before reaches first or ends just short of it. The sum is done in
    // 128 bits because adding 1 to the largest 64-bit value would overflow.
    if (it != ranges_.begin() && static_cast<__int128>(std::prev(it)->second) + 1 >= first) --it;
    while (it != ranges_.end() &&
           static_cast<__int128>(it->first) <= static_cast<__int128>(last) + 1) {
        first = std::min(first, it->first);
        last = std::max(last, it->second);
        // Each absorbed range leaves the count in full; the merged range is counted once after the
        // loop, so rows present in both are not counted twice.
        count_ -= static_cast<uint64_t>(it->second - it->first) + 1;
        it = ranges_.erase(it);
    }
    ranges_.emplace(first, last);
    count_ += static_cast<uint64_t>(last - first) + 1;
}

// Removes one row by splitting its range: taking 5 out of 3..7 leaves 3..4 and 6..7. A row that is
// not in the set changes nothing.
void RowSet::Remove(int64_t row) {
    auto after = ranges_.upper_bound(row);
    if (after == ranges_.begin()) return;
    auto range = std::prev(after);
    const int64_t first = range->first, last = range->second;
    if (last < row) return;
    ranges_.erase(range);
    --count_;
    // The two tests avoid storing an empty range when the row is the first or last of its range,
    // and keep row - 1 and row + 1 from overflowing.
    if (first < row) ranges_.emplace(first, row - 1);
    if (row < last) ranges_.emplace(row + 1, last);
}

// Returns whether the row is in the set afterwards, which mousePressEvent passes on as "gained".
bool RowSet::Toggle(int64_t row) {
    if (contains(row)) {
        Remove(row);
        return false;
    }
    Add(row, row);
    return true;
}

// Item numbers end up in int scroll bar values, so a longer list is represented by kMaxItems
// items. A zero or negative count gives an empty list.
int64_t ItemCount(int64_t rows) {
    return rows <= 0 ? 0 : std::min(rows, kMaxItems);
}

// Below kMaxItems rows, item and row are the same number. Above it, the thumb's share of the rows
// gives the row at the top of the view and the items below follow one by one: with pos 50 and 500
// rows above, item 53 is row 503. The result therefore holds only for the scroll state passed in.
int64_t ItemToRow(int64_t item, int64_t rows, const ScrollState& scroll) {
    if (rows < kMaxItems) return item;
    __int128 row;
    if (static_cast<__int128>(item) + scroll.page + 1000 < kMaxItems) {
        row = static_cast<__int128>(item) - scroll.pos + RowsAbove(rows, scroll);
    } else {
        // Close to the end, items are counted back from the last row, so item kMaxItems - 1 is
        // exactly row rows - 1, which rounding in the share could miss.
        row = static_cast<__int128>(item) + rows - kMaxItems;
    }
    return Clamp(row, 0, rows - 1);
}

// Applies the same shift in the other direction: with pos 50 and 500 rows above, row 503 is item
// 53. The result is not limited to the list's items; a row far from the view can give a negative
// item or one past the end, so callers check or clamp it.
int64_t RowToItem(int64_t row, int64_t rows, const ScrollState& scroll) {
    if (rows < kMaxItems) return row;
    __int128 item;
    if (static_cast<__int128>(row) + scroll.page + 1000 < rows) {
        item = static_cast<__int128>(row) + scroll.pos - RowsAbove(rows, scroll);
    } else {
        item = static_cast<__int128>(row) - (rows - kMaxItems);
    }
    return Clamp(item, INT64_MIN, INT64_MAX);
}

// --- CVirListData ----------------------------------------------------------------------------

void CVirListData::Configure(const std::wstring& config, HBITMAP* images, IOVToolBar* toolBar) {
    ListConfig read;
    ReadListConfig(config, read);
    images_ = images;
    style_ = read.style;
    columns_ = std::move(read.columns);
    // One flag for each column, since ToggleSort indexes this vector by column number.
    sortFlags_.assign(columns_.size(), false);
    // Cached cells were made for the previous columns, so they cannot be kept under the new ones.
    Clear();
    if (read.hasToolBar && toolBar != nullptr) {
        toolBar->Create(read.toolBar.c_str(), images_, style_.logoWidth, style_.logoHeight, this);
    }
}

void CVirListData::BuildMenu(QMenu& menu) const {
    BuildListMenu(menu, menu_);
}

// Returns the cells of a row, from the cache or else from the host's text. Three containers move
// together: rows_ maps a row to its id and its place in uses_, items_ maps the id to the cells,
// and uses_ lists rows with the latest used first. Null means that there is no callback or that
// the text was refused; a refusal is not cached, so the next call asks the host again.
const RowCells* CVirListData::Row(int64_t row, const std::function<bool(int64_t)>& keep) {
    auto cached = rows_.find(row);
    if (cached != rows_.end()) {
        // Splicing moves the list node without invalidating its iterator, so the place stored in
        // rows_ stays right.
        uses_.splice(uses_.begin(), uses_, cached->second.use);
        auto item = items_.find(cached->second.id);
        return item != items_.end() ? &item->second : nullptr;
    }
    if (callback_ == nullptr) return nullptr;
    std::wstring text;
    callback_->GetItemText(row, &text);
    CXMLDOMDocumentHelpPtr doc;
    if (text.empty() || !doc.LoadXmlTextToDocument(text)) return nullptr;
    const xmlNode* root = doc.GetDocumentElement();
    for (const xmlNode* child : ElementChildren(root)) {
        // A LISTITEM child means that the root is not itself a single row, so the text is refused.
        if (xmlStrcmp(child->name, BAD_CAST "LISTITEM") == 0) return nullptr;
    }
    // A row without ITEMID has id 0.
    int64_t id = 0;
    std::wstring idText;
    if (ReadText(root, L"ITEMID", idText)) ParseTypedValue<XMLVALUE::INT64>(idText, &id);
    // Cells are stored by id, so a second row with the same id would overwrite the first one's
    // cells, and trimming either row would erase them for both. The later row is refused while the
    // earlier one is cached.
    if (items_.count(id) != 0) return nullptr;
    auto& cells = items_[id] = MakeRowCells(root, columns_);
    uses_.push_front(row);
    rows_[row] = Cached{id, uses_.begin()};
    Trim(keep);
    return &cells;
}

// Drops the least recently used rows until kCacheRows remain, passing over those that keep
// accepts; when many rows are kept, the cache can stay above the limit. With a limit of 3 and uses
// D, C, B, A (latest first) where A is kept, B is dropped and the order becomes A, D, C.
void CVirListData::Trim(const std::function<bool(int64_t)>& keep) {
    // Kept rows met on the way go to the front afterwards, so that the next trim does not
    // step over them again.
    std::list<int64_t> kept;
    auto candidate = uses_.end();
    while (rows_.size() > kCacheRows && candidate != uses_.begin()) {
        --candidate;
        const int64_t row = *candidate;
        if (keep && keep(row)) {
            // The following position is taken before the splice, because candidate then belongs to
            // the other list and could no longer guide the walk through uses_.
            auto next = std::next(candidate);
            kept.splice(kept.begin(), uses_, candidate);
            candidate = next;
            continue;
        }
        auto cached = rows_.find(row);
        // The id is read from the rows_ entry, so the cells have to be erased before that entry
        // is.
        items_.erase(cached->second.id);
        rows_.erase(cached);
        candidate = uses_.erase(candidate);
    }
    uses_.splice(uses_.begin(), kept);
}

// Looks only in the cache and never asks the host, so false means "not cached", not "no such row".
bool CVirListData::IdOfRow(int64_t row, int64_t* id) const {
    auto cached = rows_.find(row);
    if (cached == rows_.end()) return false;
    *id = cached->second.id;
    return true;
}

// Returns the ids of those given rows that are cached, in row order; the others have no known id
// and are left out. It walks the smaller side, so a selection of millions of rows costs no more
// than a pass over the cache.
std::vector<int64_t> CVirListData::CachedIds(const RowSet& rows) const {
    std::vector<std::pair<int64_t, int64_t>> found;  // row, id
    if (rows.size() <= rows_.size()) {
        for (const auto& [first, last] : rows.ranges()) {
            for (int64_t row = first;; ++row) {
                auto cached = rows_.find(row);
                if (cached != rows_.end()) found.emplace_back(row, cached->second.id);
                // Leaves before the increment, which would overflow if the range ended at the
                // largest 64-bit value.
                if (row == last) break;
            }
        }
    } else {
        for (const auto& [row, cached] : rows_)
            if (rows.contains(row)) found.emplace_back(row, cached.id);
        // Sorting the pairs by row gives this branch the same order as the walk over the ranges.
        std::sort(found.begin(), found.end());
    }
    std::vector<int64_t> ids;
    ids.reserve(found.size());
    for (const auto& entry : found) ids.push_back(entry.second);
    return ids;
}

// The pointer refers into the cache, so it must not be held past a Trim or Clear that drops the
// row.
RowCells* CVirListData::CellsOfId(int64_t id) {
    auto item = items_.find(id);
    return item != items_.end() ? &item->second : nullptr;
}

void CVirListData::Clear() {
    items_.clear();
    rows_.clear();
    uses_.clear();
}

// The caller must pass a valid column index. Flags start false, so the first click on a column
// returns 1, the second 0, and so on; the columns do not affect one another.
int CVirListData::ToggleSort(int column) {
    const bool flag = !sortFlags_[static_cast<size_t>(column)];
    sortFlags_[static_cast<size_t>(column)] = flag;
    return flag ? 1 : 0;
}

// --- CVirtualListCtrl ------------------------------------------------------------------------

// The header's sections: the hidden column and the configured columns; no rows.
class CVirtualListCtrl::HeaderModel final : public QAbstractTableModel {
public:
    HeaderModel(CVirListData* data, QObject* parent)
        : QAbstractTableModel(parent), columns_(data->columns()) {}
    int rowCount(const QModelIndex& = QModelIndex()) const override { return 0; }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        // One more section than columns: section 0 is the hidden one, so section n stands for
        // columns_[n - 1]. The same offset applies wherever the list control handles a position.
        return parent.isValid() ? 0 : static_cast<int>(columns_.size()) + 1;
    }
    QVariant data(const QModelIndex&, int = Qt::DisplayRole) const override { return {}; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal) return {};
        return ListHeaderData(columns_, section, role);
    }

private:
    // The columns the list was made with (a new configuration makes a new list).
    const std::vector<ColumnInfo> columns_;
};

// Reads the columns and style once, so CVirListData must already be configured and must outlive
// the control.
CVirtualListCtrl::CVirtualListCtrl(QWidget* parent, CVirListData* data)
    : QAbstractScrollArea(parent), data_(data) {
    setObjectName(QStringLiteral("VirtualList"));
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    headerModel_ = new HeaderModel(data, this);
    header_ = new QHeaderView(Qt::Horizontal, this);
    header_->setModel(headerModel_);
    header_->setSectionsMovable(true);
    header_->setSectionsClickable(true);
    header_->setHighlightSections(false);
    header_->setStretchLastSection(false);
    header_->setMinimumSectionSize(1);
    header_->setSectionResizeMode(QHeaderView::Interactive);
    header_->hideSection(0);
    const std::vector<ColumnInfo>& columns = data->columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        // A width of zero or less becomes 1, which matches the minimum section size set above.
        header_->resizeSection(static_cast<int>(i) + 1, std::max(1, columns[i].width));
    }
    const int headerHeight = header_->sizeHint().height();
    // Rows are at least as high as the header, whatever the configured height.
    rowHeight_ = std::max(data->style().itemHeight, headerHeight);
    // Reserves the strip above the viewport in which resizeEvent places the header, so row 0
    // starts at y 0 of the viewport.
    setViewportMargins(0, headerHeight, 0, 0);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);

    QObject::connect(header_, &QHeaderView::sectionClicked, this, [this](int logical) {
        // The editing state is dropped before the host is told, because the host may answer by
        // setting a new row count, which discards the cells.
        Forget();
        const int column = logical - 1;
        if (column < 0 || static_cast<size_t>(column) >= data_->columns().size()) return;
        const int flag = data_->ToggleSort(column);
        if (IVirListCallBack* callback = data_->callback()) {
            callback->OnInvoke(kInvokeSortItem, column, flag);
        }
    });
    // An open editor sits at the old cell position and the horizontal range depends on the
    // header's length, so moving or resizing a section has to refresh both.
    auto changed = [this] {
        edit_.EndEdit();
        UpdateScrollBars();
        viewport()->update();
    };
    QObject::connect(header_, &QHeaderView::sectionResized, this, changed);
    QObject::connect(header_, &QHeaderView::sectionMoved, this, changed);
    QObject::connect(header_, &QHeaderView::sectionPressed, this, [this] { edit_.EndEdit(); });
}

CVirtualListCtrl::~CVirtualListCtrl() = default;

// The scroll state used for converting rows and items. Its max is the last item, not the scroll
// bar's own maximum: with 100 items and a page of 10, max is 99 while pos stops at 90. SelectRow's
// calculation relies on the same max.
ScrollState CVirtualListCtrl::Scroll() const {
    ScrollState scroll;
    scroll.min = 0;
    scroll.max = std::max<int64_t>(0, items_ - 1);
    scroll.page = VisibleItems();
    scroll.pos = verticalScrollBar()->value();
    return scroll;
}

int64_t CVirtualListCtrl::FirstVisibleItem() const {
    return verticalScrollBar()->value();
}

// Counts only rows that fit completely, so code that must include a partly shown last row goes one
// further. The result is at least 1 even before the window has a height.
int CVirtualListCtrl::VisibleItems() const {
    return std::max(1, viewport()->height() / std::max(1, rowHeight_));
}

void CVirtualListCtrl::UpdateScrollBars() {
    const int page = VisibleItems();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setPageStep(page);
    // The range counts items, and the limit set by ItemCount is what bounds the value cast to int.
    // It ends one page early so that the last item rests at the bottom of the view.
    vertical->setRange(0, static_cast<int>(std::max<int64_t>(0, items_ - page)));
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setPageStep(viewport()->width());
    horizontal->setRange(0, std::max(0, header_->length() - viewport()->width()));
}

// Starts a new list: cached cells, selection, focus and anchor all refer to the old rows and are
// dropped. The host hears of a lost selection only after the new counts and scroll range are in
// place, and the cache hint goes last because it is computed from them.
void CVirtualListCtrl::SetRowCount(int64_t rows) {
    data_->Clear();
    rows_ = rows;
    items_ = ItemCount(rows);
    edit_.HideAll();
    const bool had = !selected_.empty();
    selected_.clear();
    focus_ = anchor_ = -1;
    UpdateScrollBars();
    if (had) SelectionChanged(-1, false);
    viewport()->update();
    HintCache();
}

void CVirtualListCtrl::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const QRect area = viewport()->geometry();
    header_->setGeometry(area.left(), area.top() - header_->sizeHint().height(), area.width(),
                         header_->sizeHint().height());
    UpdateScrollBars();
    HintCache();
}

// The viewport is repainted rather than shifted, since one step of the thumb in a very long list
// can bring up entirely different rows. The header is not part of the viewport, so it has to be
// given the horizontal offset separately.
void CVirtualListCtrl::scrollContentsBy(int dx, int) {
    if (dx != 0) header_->setOffset(horizontalScrollBar()->value());
    edit_.EndEdit();
    viewport()->update();
    HintCache();
}

// Tells the host which rows are about to be drawn, both ends inclusive and with the partly visible
// last one. With 100 items, first item 10 and 5 visible, it sends 10 to 15.
void CVirtualListCtrl::HintCache() {
    IVirListCallBack* callback = data_->callback();
    if (callback == nullptr || items_ == 0) return;
    const int64_t first = FirstVisibleItem();
    const int64_t last = std::min(items_ - 1, first + VisibleItems());
    const int64_t row = RowOfItem(first);
    callback->OnCacheHint(row, row + (last - first));
}

// The test Trim uses to spare rows. Selected rows stay so that CachedIds can still name them for
// deletion and GetSelectedRows; the row being edited stays because the editor was given a pointer
// to its cell. The editor knows its row as an item number, hence the conversion.
bool CVirtualListCtrl::Keep(int64_t row) const {
    return selected_.contains(row) || RowToItem(row, rows_, Scroll()) == edit_.currentRow();
}

// Finds the cell of an item at a header section, fetching the row if needed. The cell belongs to
// the cache and should be used at once. Null is returned for the hidden section, an item out of
// range, a refused row or a row without that column, and alignment is then left untouched.
CellInfo* CVirtualListCtrl::GetCell(int64_t item, int position, int* alignment) {
    if (item < 0 || item >= items_ || position <= 0 ||
        static_cast<size_t>(position) > data_->columns().size()) {
        return nullptr;
    }
    const int64_t row = RowOfItem(item);
    if (painting_ && refused_.count(row) != 0) return nullptr;
    const RowCells* cells = data_->Row(row, [this](int64_t r) { return Keep(r); });
    if (cells == nullptr) {
        // A row without an acceptable text is asked for once per paint.
        if (painting_) refused_.insert(row);
        return nullptr;
    }
    const ColumnInfo& column = data_->columns()[static_cast<size_t>(position) - 1];
    auto cell = cells->find(column.name);
    if (cell == cells->end()) return nullptr;
    if (alignment != nullptr) *alignment = column.alignment;
    return cell->second.get();
}

// Gives the cell's place in viewport coordinates, or an empty rectangle when it is off the screen.
// With first visible item 20 and rows 24 high, item 22 starts at y 48. An offset equal to
// VisibleItems is allowed for the partly shown last row.
QRect CVirtualListCtrl::CellRect(int64_t item, int position) {
    const int64_t offset = item - FirstVisibleItem();
    if (offset < 0 || offset > VisibleItems() || position <= 0 || position >= header_->count()) {
        return {};
    }
    return QRect(header_->sectionViewportPosition(position), static_cast<int>(offset) * rowHeight_,
                 header_->sectionSize(position), rowHeight_);
}

// Finds the shortest and longest button captions of a column among the rows on the screen that are
// already cached; it fetches nothing.
void CVirtualListCtrl::ButtonCaptions(int position, std::wstring* shortest, std::wstring* longest) {
    std::wstring low, high;
    // Builds a 40-character starting value that a shorter caption replaces. If no button is found,
    // it is returned as the shortest and the longest is empty.
    for (int i = 0; i < 20; ++i) low += L"测试";
    if (position > 0 && static_cast<size_t>(position) <= data_->columns().size()) {
        const std::wstring& name = data_->columns()[static_cast<size_t>(position) - 1].name;
        const int64_t first = FirstVisibleItem();
        for (int64_t item = first; item < std::min(items_, first + VisibleItems() + 1); ++item) {
            int64_t id = 0;
            if (!data_->IdOfRow(RowOfItem(item), &id)) continue;
            RowCells* cells = data_->CellsOfId(id);
            auto cell = cells != nullptr ? cells->find(name) : RowCells::iterator();
            // The null test must come first, because the iterator is only a default one in that
            // case. The kind is checked before the cast to ButtonCellInfo below.
            if (cells == nullptr || cell == cells->end() || cell->second->kind != CELL_BUTTON) {
                continue;
            }
            const std::wstring& caption = static_cast<ButtonCellInfo&>(*cell->second).caption;
            if (caption.size() < low.size()) low = caption;
            if (caption.size() > high.size()) high = caption;
        }
    }
    *shortest = low;
    *longest = high;
}

// The host is told the row's id, not its position. Nothing is sent if the row is no longer cached
// or its id is -1.
void CVirtualListCtrl::ReportCellChanged(int64_t item, const std::wstring& message,
                                         const std::wstring& value) {
    int64_t id = 0;
    IVirListCallBack* callback = data_->callback();
    if (callback == nullptr || !data_->IdOfRow(RowOfItem(item), &id) || id == -1) return;
    callback->OnCellChanged(id, message.c_str(), value.c_str());
}

void CVirtualListCtrl::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), Qt::white);
    if (data_->columns().empty() || items_ == 0) return;
    const int64_t first = FirstVisibleItem();
    const int width = viewport()->width();
    painting_ = true;
    // Refusals are remembered for a single paint, so a row whose text was unacceptable gets
    // another chance at the next one.
    refused_.clear();
    for (int64_t k = 0;; ++k) {
        const int64_t item = first + k;
        const int top = static_cast<int>(k) * rowHeight_;
        // Only rows touching the damaged area are drawn, and so fetched. With rows 20 high and
        // damage from y 45 to 70, rows 0 and 1 are skipped, 2 and 3 are drawn and the loop ends at
        // row 4.
        if (item >= items_ || top > event->rect().bottom()) break;
        const QRect rect(0, top, width, rowHeight_);
        if (rect.bottom() < event->rect().top()) continue;
        PaintListRow(painter, *this, item, rect, IsItemSelected(item));
    }
    painting_ = false;
}

// Returns the item and the header's logical section, so a column dragged elsewhere keeps its
// number. To the right of the last section the position is -1 while the item is still valid, which
// lets a click there select the row.
std::pair<int64_t, int> CVirtualListCtrl::HitTest(const QPoint& at) const {
    if (at.y() < 0) return {-1, -1};
    const int64_t item = FirstVisibleItem() + at.y() / std::max(1, rowHeight_);
    if (item >= items_) return {-1, -1};
    return {item, header_->logicalIndexAt(at.x())};
}

// Reports to the host only when the selection becomes empty or becomes exactly the one row just
// gained; larger selections only repaint. Clicking item 4, Ctrl-clicking item 6 and then clicking
// below the rows reports 4, nothing, and -1. lastSelected_ stops -1 from being sent twice.
void CVirtualListCtrl::SelectionChanged(int64_t changed, bool gained) {
    IVirListCallBack* callback = data_->callback();
    if (selected_.empty() || changed < 0) {
        if (selected_.empty() && lastSelected_ != -1) {
            lastSelected_ = -1;
            if (callback != nullptr) callback->OnInvoke(kInvokeSelectChange, -1, 0);
        }
    } else if (selected_.size() == 1 && gained && selected_.front() == RowOfItem(changed)) {
        lastSelected_ = changed;
        if (callback != nullptr) {
            callback->OnInvoke(kInvokeSelectChange, static_cast<intptr_t>(changed), 0);
        }
    }
    viewport()->update();
}

// The host sees the old selection end, as -1, before it is told the new item. An item out of range
// only clears the selection and leaves focus and anchor as they were.
void CVirtualListCtrl::SelectOnly(int64_t item) {
    const bool had = !selected_.empty();
    selected_.clear();
    if (had) SelectionChanged(-1, false);
    if (item >= 0 && item < items_) {
        const int64_t row = RowOfItem(item);
        selected_.Add(row, row);
        focus_ = anchor_ = row;
        SelectionChanged(item, true);
    }
}

// Needs an anchor of 0 or more, which both callers check. The anchor does not move, so successive
// Shift-clicks stretch from the same row: from anchor 10, row 14 gives 10..14 and row 7 then gives
// 7..10.
void CVirtualListCtrl::SelectRange(int64_t row, bool add) {
    if (!add) selected_.clear();
    selected_.Add(std::min(row, anchor_), std::max(row, anchor_));
    focus_ = row;
    SelectionChanged(RowToItem(row, rows_, Scroll()), true);
}

void CVirtualListCtrl::ClearSelection() {
    if (selected_.empty()) return;
    selected_.clear();
    SelectionChanged(-1, false);
}

// Scrolls no further than needed. With first item 10 and a page of 5, item 17 moves the first item
// to 13, so that 13 to 17 are shown.
void CVirtualListCtrl::ScrollToItem(int64_t item) {
    const int64_t first = FirstVisibleItem();
    const int page = VisibleItems();
    if (item < first) {
        verticalScrollBar()->setValue(static_cast<int>(item));
    } else if (item >= first + page) {
        verticalScrollBar()->setValue(static_cast<int>(item - page + 1));
    }
}

void CVirtualListCtrl::SelectRow(int64_t row) {
    if (row < 0 || row >= rows_) return;
    int64_t item = row;
    if (rows_ >= kMaxItems) {
        const ScrollState scroll = Scroll();
        // Uses the same limit as RowToItem, so a row near the end gets its item counted from the
        // end without depending on the thumb.
        if (static_cast<__int128>(row) + scroll.page + 1000 >= rows_) {
            item = row - (rows_ - kMaxItems);
        } else if (const int64_t shown = RowToItem(row, rows_, scroll);
                   shown >= FirstVisibleItem() && shown < FirstVisibleItem() + scroll.page) {
            item = shown;  // already on the screen
        } else {
            // Scroll to where the row's share of the rows lies, then find its item there.
            const int maximum = verticalScrollBar()->maximum();
            // Reverses the share computed by RowsAbove: row 500 of 1000 with max 100 gives
            // position 50.
            const __int128 pos = static_cast<__int128>(row) * scroll.max / rows_;
            verticalScrollBar()->setValue(static_cast<int>(Clamp(pos, 0, maximum)));
            // The scroll state is read again because setValue has just changed the position on
            // which the mapping depends.
            item = RowToItem(row, rows_, Scroll());
        }
    }
    ClearSelection();
    ScrollToItem(item);
    if (item < 0 || item >= items_) return;
    selected_.Add(row, row);
    focus_ = anchor_ = row;
    SelectionChanged(item, true);
}

void CVirtualListCtrl::mousePressEvent(QMouseEvent* event) {
    mouse_ = event->position().toPoint();
    const auto [item, position] = HitTest(mouse_);
    if (event->button() == Qt::LeftButton) {
        leftDown_ = true;
        edit_.MoveTo(item, position);
        edit_.TrackHover(item, position, true);
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        const bool control = (modifiers & Qt::ControlModifier) != 0;
        if (item < 0) {
            ClearSelection();
        } else if ((modifiers & Qt::ShiftModifier) != 0 && anchor_ >= 0) {
            // From the anchor to the row clicked, with Ctrl added to the rows already selected.
            SelectRange(RowOfItem(item), control);
        } else if (control) {
            const int64_t row = RowOfItem(item);
            const bool gained = selected_.Toggle(row);
            focus_ = anchor_ = row;
            SelectionChanged(item, gained);
        } else {
            SelectOnly(item);
        }
    } else if (event->button() == Qt::RightButton && item >= 0 && !IsItemSelected(item)) {
        SelectOnly(item);
    }
    setFocus(Qt::MouseFocusReason);
}

void CVirtualListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    mouse_ = event->position().toPoint();
    // A release counts as a click only if the left button was pressed on this list.
    if (event->button() != Qt::LeftButton || !leftDown_) return;
    leftDown_ = false;
    const auto [item, position] = HitTest(mouse_);
    // This lives on the stack and the host gets its address, so it is valid only during the call.
    ListItemActivate activate{static_cast<int32_t>(item), position};
    if (IVirListCallBack* callback = data_->callback()) {
        callback->OnInvoke(kInvokeLeftClick, reinterpret_cast<intptr_t>(&activate), 0);
    }
    edit_.MoveTo(item, position);
    edit_.UpdateClickRect(item, position);
    int alignment = 0;
    // The cell is looked up after the host's callback, since the host may have changed the list in
    // it; GetCell checks the item's range again.
    CellInfo* cell = GetCell(item, position, &alignment);
    if (item >= 0 && position >= 1 && cell != nullptr) {
        edit_.BeginEdit(CellRect(item, position), cell, item, mouse_);
    }
    viewport()->update();
}

void CVirtualListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends this event in place of the second press, so the press handling is run here to keep
    // the selection and leftDown_ right for the release that follows.
    mousePressEvent(event);
    const auto [item, position] = HitTest(event->position().toPoint());
    ListItemActivate activate{static_cast<int32_t>(item), position};
    if (IVirListCallBack* callback = data_->callback()) {
        callback->OnInvoke(kInvokeDoubleClick, reinterpret_cast<intptr_t>(&activate), 0);
    }
}

void CVirtualListCtrl::mouseMoveEvent(QMouseEvent* event) {
    mouse_ = event->position().toPoint();
    const auto [item, position] = HitTest(mouse_);
    edit_.TrackHover(item, position, false);
}

void CVirtualListCtrl::contextMenuEvent(QContextMenuEvent* event) {
    IVirListCallBack* callback = data_->callback();
    if (callback == nullptr) return;
    const auto [item, position] = HitTest(event->pos());
    Forget();
    const int at = item < 0 ? -1 : position;
    std::vector<MenuItemInfo>& entries = data_->menu();
    // The name is copied because ReadMenu refills the same vector that entries refers to.
    const std::wstring name = at >= 0 && static_cast<size_t>(at) < entries.size()
                                  ? entries[static_cast<size_t>(at)].name
                                  : std::wstring();
    std::wstring text;
    callback->OnGetMenu(name.c_str(), &text);
    ReadMenu(text, entries);
    QMenu menu;
    data_->BuildMenu(menu);
    const int chosen = RunListMenu(menu, event->globalPos());
    // The choice is counted from 1, so 1 means entries[0]; zero or less means that nothing was
    // picked.
    if (chosen > 0 && static_cast<size_t>(chosen) <= entries.size()) {
        callback->OnToolBarCommand(entries[static_cast<size_t>(chosen) - 1].msg.c_str(), L"");
    }
}

void CVirtualListCtrl::keyPressEvent(QKeyEvent* event) {
    int64_t target = -1;
    // The item of the focused row, when the scroll position shows it near the list.
    const int64_t focus = focus_ < 0 ? 0
                                     : std::clamp<int64_t>(RowToItem(focus_, rows_, Scroll()), 0,
                                                           std::max<int64_t>(0, items_ - 1));
    switch (event->key()) {
        case Qt::Key_Up:
            target = focus - 1;
            break;
        case Qt::Key_Down:
            // Without a focused row, Down goes to the first item; otherwise it would skip to the
            // second, as focus is then taken as 0.
            target = focus_ < 0 ? 0 : focus + 1;
            break;
        case Qt::Key_PageUp:
            target = focus - VisibleItems();
            break;
        case Qt::Key_PageDown:
            target = focus + VisibleItems();
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_End:
            target = items_ - 1;
            break;
        case Qt::Key_Delete: {
            Forget();
            IVirListCallBack* callback = data_->callback();
            // Only selected rows in the cache have a known id, so only these are passed to the
            // host. The list removes nothing itself.
            const std::vector<int64_t> ids = data_->CachedIds(selected_);
            if (!ids.empty() && callback != nullptr) callback->OnDeleteItems(ids);
            return;
        }
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    edit_.EndEdit();
    // An empty list has to leave here, because clamp requires an upper bound that is not below the
    // lower one. Otherwise targets are limited to the list: Page Down from item 45 of 50 with a
    // page of 10 aims at 55 and lands on 49.
    if (items_ == 0) return;
    target = std::clamp<int64_t>(target, 0, items_ - 1);
    ScrollToItem(target);
    if ((event->modifiers() & Qt::ShiftModifier) != 0 && anchor_ >= 0) {
        SelectRange(RowOfItem(target), false);
    } else {
        SelectOnly(target);
    }
}

// Uses the last mouse position the list saw to find the button the menu belongs to.
int CVirtualListCtrl::ShowButtonMenu(QMenu& menu) {
    const auto [item, position] = HitTest(mouse_);
    return edit_.ShowMenuAtButton(menu, item, position);
}

void CVirtualListCtrl::Forget() {
    edit_.EndEdit();
    edit_.HideAll();
}

// --- COVListView -----------------------------------------------------------------------------

template <class R, class F>
R COVListView::Call(R failed, F&& operation) {
    if (window_ == nullptr) return failed;
    return RunOnObjectThread(window_, std::forward<F>(operation));
}

int COVListView::OnEvent(int code, WPARAM wparam, LPARAM lparam) {
    switch (code) {
        case VIEW_EVENT_ACTIVATE:
            if (IVirListCallBack* callback = data_.callback()) {
                callback->OnInvoke(kInvokeActiveView, 0, 0);
            }
            return 1;
        case VIEW_EVENT_COMMAND:
        case VIEW_EVENT_UPDATE_UI:
            return 1;
        case VIEW_EVENT_QUERY_INTERFACE: {
            const wchar_t* name =
                wparam != 0 ? *reinterpret_cast<const wchar_t**>(wparam) : nullptr;
            // The host passes the address of the interface name in wparam and the place for the
            // result in lparam; a null or another name counts as not handled. The cast below names
            // the interface before the pointer becomes void, because the base class may lie at a
            // different address within the object.
            if (name == nullptr || lparam == 0 ||
                std::wstring_view(name) != kVirListCtrlInterface) {
                return kEventNotHandled;
            }
            *reinterpret_cast<void**>(lparam) = static_cast<IVirListCtrl*>(this);
            return 1;
        }
        default:
            return kEventNotHandled;
    }
}

void COVListView::Release() {
    // The window goes first because its list and its toolbar test use data_, which is part of this
    // object. Nothing may touch the view after this call.
    delete window_.data();
    delete this;
}

BOOL COVListView::GetInfo(ViewInfo* info) {
    if (info == nullptr) return FALSE;
    *info = ViewInfo{};
    platform::ParseGuid(kViewGuid, info->guid);
    info->name = L"虚拟列表视图";
    return TRUE;
}

HWND COVListView::Create(HWND parent) {
    // A second call returns the window already made and ignores the new parent.
    if (window_ != nullptr) return window_;
    // The style is read each time the frame asks, so a later Init can change whether the toolbar
    // shows.
    window_ = new CListFrame(parent, [this] { return data_.style().showToolBar != 0; });
    window_->setObjectName(QStringLiteral("OVVirListView"));
    window_->setGeometry(0, 0, 0, 0);
    // Without a parent the window stays hidden instead of appearing on its own on the desktop.
    if (parent != nullptr) window_->show();
    return window_;
}

BOOL COVListView::Init(const wchar_t* config, HBITMAP* images) {
    if (config == nullptr || *config == 0) return FALSE;
    const std::wstring text = config;
    auto apply = [&] {
        // Configuring comes before the list is made, since the list's constructor reads columns
        // and row height from data_. Without a window the configuration is stored but no list or
        // toolbar is created.
        data_.Configure(text, images, window_ != nullptr ? window_->toolBar() : nullptr);
        if (window_ != nullptr) {
            list_ = new CVirtualListCtrl(window_, &data_);
            window_->SetList(list_);
        }
        return TRUE;
    };
    // Made on the window's thread even when a host configures the list from another one.
    return window_ != nullptr ? RunOnObjectThread(window_, apply) : apply();
}

BOOL COVListView::SetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                                  const wchar_t* value) {
    const std::wstring c = control ? control : L"", a = attribute ? attribute : L"",
                       v = value ? value : L"";
    return Call(FALSE,
                [&] { return window_->toolBar()->SetCtrlValue(c.c_str(), a.c_str(), v.c_str()); });
}

BOOL COVListView::GetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                                  std::wstring* value) {
    const std::wstring c = control ? control : L"", a = attribute ? attribute : L"";
    // Works on a copy that starts with the caller's text, so that text is unchanged if there is no
    // window, and a null value pointer can be accepted.
    std::wstring out = value != nullptr ? *value : L"";
    const BOOL result = Call(FALSE, [&] {
        window_->toolBar()->GetCtrlValue(c.c_str(), a.c_str(), &out);
        return FALSE;
    });
    if (value != nullptr) *value = out;
    return result;
}

// The item given is a row's id. Only a cached row can be changed, and only in the cache: once it
// is trimmed, the next fetch builds its cells from the host's text again. An id that is not cached
// or an unknown column gives FALSE.
BOOL COVListView::SetCell(int64_t item, const wchar_t* column, const wchar_t* attribute,
                          const wchar_t* value) {
    const std::wstring c = column ? column : L"", a = attribute ? attribute : L"",
                       v = value ? value : L"";
    return Call(FALSE, [&] {
        RowCells* cells = data_.CellsOfId(item);
        if (cells == nullptr) return FALSE;
        auto cell = cells->find(c);
        if (cell == cells->end()) return FALSE;
        SetCellAttribute(*cell->second, a, v);
        if (list_ != nullptr) {
            list_->viewport()->update();
            list_->editState().EndEdit();
        }
        return TRUE;
    });
}

// Appends ids, not row numbers, to what the vector already holds, in row order and only for cached
// rows.
void COVListView::GetSelectedRows(std::vector<int64_t>* items) {
    if (items == nullptr) return;
    Call(TRUE, [&] {
        if (list_ == nullptr) return TRUE;
        const std::vector<int64_t> ids = data_.CachedIds(list_->selection());
        items->insert(items->end(), ids.begin(), ids.end());
        return TRUE;
    });
}

// Replaces the stored menu entries, shows them at the button last clicked and returns the chosen
// entry's message, or an empty string if nothing was chosen or there is no list.
std::wstring COVListView::PopupMenu(const wchar_t* menu) {
    const std::wstring text = menu != nullptr ? menu : L"";
    return Call(std::wstring(), [&] {
        ReadMenu(text, data_.menu());
        int chosen = 0;
        if (list_ != nullptr) {
            QMenu popup;
            data_.BuildMenu(popup);
            chosen = list_->ShowButtonMenu(popup);
            list_->editState().EndEdit();
        }
        const std::vector<MenuItemInfo>& entries = data_.menu();
        return chosen > 0 && static_cast<size_t>(chosen) <= entries.size()
                   ? entries[static_cast<size_t>(chosen) - 1].msg
                   : std::wstring();
    });
}

BOOL COVListView::SetRowCount(int64_t count) {
    return Call(FALSE, [&] {
        if (list_ != nullptr) {
            list_->SetRowCount(count);
        } else {
            // Without a list the count is not stored; only the cached rows are dropped.
            data_.Clear();
        }
        return TRUE;
    });
}

BOOL COVListView::Invoke(const wchar_t* command, int32_t first, int32_t) {
    const std::wstring c = command ? command : L"";
    return Call(FALSE, [&] {
        if (c == kInvokeSelectItem && list_ != nullptr) {
            // Going through the unsigned type lets the 32-bit argument name rows above 2147483647:
            // -2147483648 selects row 2147483648. An unknown command is accepted without effect.
            list_->SelectRow(static_cast<int64_t>(static_cast<uint32_t>(first)));
            list_->editState().EndEdit();
        }
        return TRUE;
    });
}

}  // namespace Orvane3::virlist
