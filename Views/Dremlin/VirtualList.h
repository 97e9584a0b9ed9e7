// The virtual list: a list of up to 2^63 rows that it does not hold.  The list shows at most
// 100,000,000 items; item i shows row r by a mapping that follows the scroll position (the
// rows around the thumb are those at the same fraction of the whole count, and the last
// items always show the last rows).  Row texts are asked of the host when a row is first
// shown and kept in a bounded cache until the next row count.  The selection is kept as
// ranges of rows: a Shift-click selects every row between the anchor and the click, however
// many, and a selected row stays selected wherever the scroll position puts it.
#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <list>
#include <map>
#include <set>
#include <unordered_map>

#include "common/IOVToolBar.h"
#include "common/IPallix.h"
#include "common/IView.h"
#include "common/IVirListCtrl.h"
#include "common/listctrl/ListFrame.h"
#include "common/listctrl/ListPainter.h"

class QHeaderView;
class QMenu;

namespace Orvane3::virlist {

// The most items the list holds, whatever the row count.
constexpr int64_t kMaxItems = 100000000;

// The list's vertical scroll state in items: range [min, max], page, position.
struct ScrollState {
    int64_t min = 0;
    int64_t max = 0;
    int64_t page = 0;
    int64_t pos = 0;
};

// A set of rows kept as ranges.
class RowSet {
public:
    bool empty() const { return ranges_.empty(); }
    // The number of rows in the set.
    uint64_t size() const { return count_; }
    void clear() {
        ranges_.clear();
        count_ = 0;
    }
    bool contains(int64_t row) const;
    // Adds the rows first to last (both included).
    void Add(int64_t first, int64_t last);
    void Remove(int64_t row);
    // Adds a row that is not in the set, removes one that is; true when it is in it now.
    bool Toggle(int64_t row);
    // The lowest row (the set must not be empty).
    int64_t front() const { return ranges_.begin()->first; }
    // First row -> last row of each range, in ascending order.
    const std::map<int64_t, int64_t>& ranges() const { return ranges_; }

private:
    std::map<int64_t, int64_t> ranges_;
    uint64_t count_ = 0;
};

// Items the list holds for a row count.
int64_t ItemCount(int64_t rows);
// The row item i shows, and the item that shows row r (computed without overflow for every
// 64-bit count; the result may lie outside the list for a row far from the scroll position).
int64_t ItemToRow(int64_t item, int64_t rows, const ScrollState& scroll);
int64_t RowToItem(int64_t row, int64_t rows, const ScrollState& scroll);

// The model: configuration, sort flags, menu entries and the row cache.
class CVirListData final : public IOVToolBarCallBack {
public:
    // Rows kept at most (the rows of selected items are kept beyond it).
    static constexpr size_t kCacheRows = 4096;

    void SetCallBack(IVirListCallBack* callback) { callback_ = callback; }
    IVirListCallBack* callback() const { return callback_; }
    // Reads an LCINFO text; the tool bar is created from its TOOLBAR when there is one.
    void Configure(const std::wstring& config, HBITMAP* images, IOVToolBar* toolBar);
    const ListStyle& style() const { return style_; }
    HBITMAP* images() const { return images_; }
    const std::vector<ColumnInfo>& columns() const { return columns_; }
    std::vector<MenuItemInfo>& menu() { return menu_; }
    void BuildMenu(QMenu& menu) const;

    // The cells of a row: from the cache, else fetched from the host (null when the host's
    // text is refused).  `keep` tells whether a cached row must not be dropped.
    const RowCells* Row(int64_t row, const std::function<bool(int64_t)>& keep);
    // The cached id of a row (false when the row is not cached).
    bool IdOfRow(int64_t row, int64_t* id) const;
    // The ids of the cached rows among the rows, in ascending order of the rows.
    std::vector<int64_t> CachedIds(const RowSet& rows) const;
    RowCells* CellsOfId(int64_t id);
    void Clear();
    size_t CachedRows() const { return rows_.size(); }
    int ToggleSort(int column);

    void OnToolBarCommand(const wchar_t* message, const wchar_t* value) override {
        if (callback_ != nullptr) callback_->OnToolBarCommand(message, value);
    }

private:
    struct Cached {
        int64_t id;
        std::list<int64_t>::iterator use;
    };
    void Trim(const std::function<bool(int64_t)>& keep);

    IVirListCallBack* callback_ = nullptr;
    HBITMAP* images_ = nullptr;
    ListStyle style_;
    std::vector<ColumnInfo> columns_;
    std::vector<bool> sortFlags_;
    std::vector<MenuItemInfo> menu_;
    std::unordered_map<int64_t, RowCells> items_;  // item id -> cells
    std::unordered_map<int64_t, Cached> rows_;     // row -> item id
    std::list<int64_t> uses_;                      // rows, most recently shown first
};

// The list window: a header above rows painted from the cache, with its own scroll bar
// mapping of items onto 64-bit rows.
class CVirtualListCtrl final : public QAbstractScrollArea, public ListCellHost {
public:
    CVirtualListCtrl(QWidget* parent, CVirListData* data);
    ~CVirtualListCtrl() override;

    void SetRowCount(int64_t rows);
    int64_t rowCount() const { return rows_; }
    int64_t itemCount() const { return items_; }
    ScrollState Scroll() const;
    int64_t RowOfItem(int64_t item) const { return ItemToRow(item, rows_, Scroll()); }
    int64_t FirstVisibleItem() const;
    int VisibleItems() const;
    int rowHeight() const { return rowHeight_; }
    // The selected rows.
    const RowSet& selection() const { return selected_; }
    bool IsItemSelected(int64_t item) const { return selected_.contains(RowOfItem(item)); }
    void SelectOnly(int64_t item);
    void ClearSelection();
    // Scrolls so that the row is shown and selects its item.
    void SelectRow(int64_t row);
    void ScrollToItem(int64_t item);
    std::pair<int64_t, int> HitTest(const QPoint& at) const;
    int ShowButtonMenu(QMenu& menu);
    CellEditState& editState() { return edit_; }
    QHeaderView* header() const { return header_; }
    void Reconfigure();

    // ListCellHost (rows are the list's items).
    CellInfo* GetCell(int64_t item, int position, int* alignment) override;
    const ListStyle& Style() const override { return data_->style(); }
    HBITMAP* Images() const override { return data_->images(); }
    QWidget* Viewport() override { return viewport(); }
    const QHeaderView* Header() const override { return header_; }
    QRect CellRect(int64_t item, int position) override;
    void ButtonCaptions(int position, std::wstring* shortest, std::wstring* longest) override;
    QPoint MousePos() const override { return mouse_; }
    bool LeftButtonDown() const override { return leftDown_; }
    void ReportCellChanged(int64_t item, const std::wstring& message,
                           const std::wstring& value) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateScrollBars();
    void SelectionChanged(int64_t changed, bool gained);
    // Selects the rows from the anchor to the row (added to the selection or in its place).
    void SelectRange(int64_t row, bool add);
    void HintCache();
    void Forget();
    bool Keep(int64_t row) const;

    CVirListData* data_;
    QHeaderView* header_;
    class HeaderModel;
    HeaderModel* headerModel_;
    CellEditState edit_{this};
    int64_t rows_ = 0;
    int64_t items_ = 0;
    int rowHeight_ = 20;
    RowSet selected_;
    int64_t anchor_ = -1;        // the row a Shift-click or Shift-key range starts from
    int64_t focus_ = -1;         // the row clicked or moved to last
    int64_t lastSelected_ = -1;  // the item last reported selected, -1 when none
    QPoint mouse_{-1, -1};
    bool leftDown_ = false;
    bool painting_ = false;
    std::set<int64_t> refused_;  // rows refused during the current paint
};

// The view: IView for the main program, IVirListCtrl for the host.
class COVListView final : public IView, public IVirListCtrl {
public:
    COVListView() = default;

    // IView.
    void SetEventPublisher(IEventPublisher*) override {}
    int OnEvent(int code, WPARAM wparam, LPARAM lparam) override;
    void Release() override;
    BOOL GetInfo(ViewInfo* info) override;
    HWND Create(HWND parent) override;
    HWND GetHwnd() override { return window_; }

    // IVirListCtrl.
    void SetCallBack(IVirListCallBack* callback) override { data_.SetCallBack(callback); }
    BOOL Init(const wchar_t* config, HBITMAP* images) override;
    BOOL SetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                         const wchar_t* value) override;
    BOOL GetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                         std::wstring* value) override;
    BOOL SetCell(int64_t item, const wchar_t* column, const wchar_t* attribute,
                 const wchar_t* value) override;
    void GetSelectedRows(std::vector<int64_t>* items) override;
    std::wstring PopupMenu(const wchar_t* menu) override;
    BOOL SetRowCount(int64_t count) override;
    BOOL Invoke(const wchar_t* command, int32_t first, int32_t second) override;

    CVirtualListCtrl* list() const { return list_; }
    CVirListData& data() { return data_; }

private:
    ~COVListView() = default;
    template <class R, class F>
    R Call(R failed, F&& operation);

    CVirListData data_;
    QPointer<CListFrame> window_;
    QPointer<CVirtualListCtrl> list_;
};

}  // namespace Orvane3::virlist
