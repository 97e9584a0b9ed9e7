/*
 * Shows the model's rows in a table that paints itself, and carries the host's calls onto the
 * window's thread. CCustomListCtrl finds the row and column under the mouse, passes them to edit_
 * for hover and in-place editing, and reports clicks and selection changes through the model's
 * callback. Positions count from 1 for the configured columns, because section 0 is hidden, so a
 * position less one indexes the model's columns. COVListView owns the model and is handed to it as
 * its ListWindow. Create must come before the host operations that go through Call, and the table
 * exists only once ApplyConfiguration has run.
 */
#include "common/listctrl/ListView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "common/listctrl/ListFrame.h"
#include "common/listctrl/UiThread.h"

namespace Orvane3 {

// --- CCustomListCtrl -------------------------------------------------------------------------

CCustomListCtrl::CCustomListCtrl(QWidget* parent, COVListData* model)
    : QTableView(parent), model_(model) {
    setObjectName(QStringLiteral("ListTable"));
    // The header takes its sections from the model, so the model is set before any section is
    // hidden or sized below.
    setModel(model);
    const ListStyle& style = model->style();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode((style.styleBits & kListSingleSelect) != 0
                         ? QAbstractItemView::SingleSelection
                         : QAbstractItemView::ExtendedSelection);
    // Qt's own cell editors never open; an edit starts from edit_.BeginEdit when the left button
    // is released.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    // Without tracking, move events would arrive only while a button is down and TrackHover would
    // miss plain hovering.
    setMouseTracking(true);
    setWordWrap(false);
    setAutoScroll(false);
    verticalHeader()->hide();
    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    // Lowered before the widths are set, because resizeSection raises a size to the header's
    // minimum.
    header->setMinimumSectionSize(1);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->hideSection(0);
    const std::vector<ColumnInfo>& columns = model->columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        // Column i is section i + 1. A width of 0 or less becomes 1, so widths 0 and 80 give
        // section 1 one pixel and section 2 eighty.
        header->resizeSection(static_cast<int>(i) + 1, std::max(1, columns[i].width));
    }
    // The header's height is the lower limit: with a header of 24, an itemHeight of -1 or 20 gives
    // 24 and one of 40 gives 40.
    const int rowHeight = std::max(style.itemHeight, header->sizeHint().height());
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(rowHeight);

    // The section number is logical, so it still names the same column after the user has dragged
    // columns around; less one, it is the column index the model expects.
    QObject::connect(header, &QHeaderView::sectionClicked, this, [this](int logical) {
        Forget();
        model_->OnColumnClick(logical - 1);
    });
    // BeginEdit was given the cell's rectangle as it stood then, so the edit ends before a drag or
    // resize can move the cell; the two handlers below do the same for changes that come without a
    // press.
    QObject::connect(header, &QHeaderView::sectionPressed, this, [this](int) {
        edit_.EndEdit();
        viewport()->update();
    });
    QObject::connect(header, &QHeaderView::sectionResized, this, [this](int, int, int) {
        edit_.EndEdit();
        viewport()->update();
    });
    QObject::connect(header, &QHeaderView::sectionMoved, this, [this](int, int, int) {
        edit_.EndEdit();
        viewport()->update();
    });
}

std::vector<int> CCustomListCtrl::SelectedRows() const {
    std::vector<int> rows;
    if (selectionModel() == nullptr) return rows;
    // selectedRows promises no order, so the rows are sorted: picking row 4 and then row 1 gives
    // 1, 4.
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A point right of the last column gives the row with position -1, so callers must check both
// numbers. The position is the logical column, not its place on screen.
std::pair<int, int> CCustomListCtrl::HitTest(const QPoint& at) const {
    const int row = rowAt(at.y());
    if (row < 0 || row >= model_->rowCount()) return {-1, -1};
    return {row, columnAt(at.x())};
}

CellInfo* CCustomListCtrl::GetCell(int64_t row, int position, int* alignment) {
    // Checked in 64 bits before narrowing; a row of 4294967296 would otherwise become row 0.
    if (row < 0 || row >= model_->rowCount()) return nullptr;
    return model_->GetCell(static_cast<int>(row), position, alignment);
}

QRect CCustomListCtrl::CellRect(int64_t row, int position) {
    return visualRect(model_->index(static_cast<int>(row), position));
}

// Replaces the table's painting completely, so delegates and the grid play no part. The white fill
// also clears the area below the last row and stays alone when there are no columns or rows.
void CCustomListCtrl::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), Qt::white);
    if (model_->columns().empty()) return;
    const int rows = model_->rowCount();
    if (rows == 0) return;
    int first = rowAt(event->rect().top());
    int last = rowAt(event->rect().bottom());
    if (first < 0) first = 0;
    // rowAt gives -1 below the last row. With three rows of 20 pixels and a region from 0 to 99,
    // first is 0 and last goes from -1 to 2.
    if (last < 0) last = rows - 1;
    const QItemSelectionModel* selection = selectionModel();
    for (int row = first; row <= last; ++row) {
        const QRect rect(0, rowViewportPosition(row), viewport()->width(), rowHeight(row));
        const bool selected = selection != nullptr && selection->isRowSelected(row, QModelIndex());
        PaintListRow(painter, *this, row, rect, selected);
    }
}

void CCustomListCtrl::mousePressEvent(QMouseEvent* event) {
    // edit_ can read the point and the button state back through MousePos and LeftButtonDown, so
    // both are stored before it is called.
    mouse_ = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        leftDown_ = true;
        const auto [row, position] = HitTest(mouse_);
        edit_.MoveTo(row, position);
        edit_.TrackHover(row, position, true);
    }
    QTableView::mousePressEvent(event);
}

void CCustomListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    mouse_ = event->position().toPoint();
    // A click needs a left press recorded by mousePressEvent; a release without one is left to the
    // base class.
    if (event->button() != Qt::LeftButton || !leftDown_) return;
    leftDown_ = false;
    const auto [row, position] = HitTest(mouse_);
    // The host gets the address of this local, so it is valid only during OnInvoke. A click on
    // empty space is reported too, with -1 for row and position.
    ListItemActivate activate{row, position};
    if (IPallixCallBack* callback = model_->callback()) {
        callback->OnInvoke(kInvokeLeftClick, reinterpret_cast<intptr_t>(&activate), 0);
    }
    edit_.MoveTo(row, position);
    edit_.UpdateClickRect(row, position);
    int alignment = 0;
    // Looked up after the callback, since the host may have removed rows meanwhile; GetCell checks
    // the row again and gives null when it is gone.
    CellInfo* cell = GetCell(row, position, &alignment);
    if (row >= 0 && position >= 1 && cell != nullptr) {
        edit_.BeginEdit(CellRect(row, position), cell, row, mouse_);
    }
    viewport()->update();
}

void CCustomListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    const auto [row, position] = HitTest(event->position().toPoint());
    ListItemActivate activate{row, position};
    if (IPallixCallBack* callback = model_->callback()) {
        callback->OnInvoke(kInvokeDoubleClick, reinterpret_cast<intptr_t>(&activate), 0);
    }
}

void CCustomListCtrl::mouseMoveEvent(QMouseEvent* event) {
    mouse_ = event->position().toPoint();
    const auto [row, position] = HitTest(mouse_);
    edit_.TrackHover(row, position, false);
    QTableView::mouseMoveEvent(event);
}

void CCustomListCtrl::contextMenuEvent(QContextMenuEvent* event) {
    const auto hit = HitTest(event->pos());
    Forget();
    QMenu menu;
    // A point below the rows passes -1 as the column.
    model_->OnContextMenu(hit.first < 0 ? -1 : hit.second, menu);
    const int chosen = RunListMenu(menu, event->globalPos());
    // RunListMenu's answer counts from 1 and OnMenuCommand's from 0, so an answer of 0 runs no
    // command.
    if (chosen > 0) model_->OnMenuCommand(chosen - 1);
}

void CCustomListCtrl::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
            edit_.EndEdit();
            break;
        // The rows are not removed here: the host receives their item IDs and decides. Nothing is
        // sent for an empty selection.
        case Qt::Key_Delete: {
            Forget();

            std::vector<int32_t> items;
            model_->GetSelectedItems(&items);
            if (!items.empty() && model_->callback() != nullptr) {
                model_->callback()->OnDeleteItems(items);
            }
            break;
        }
        default:
            break;
    }
    QTableView::keyPressEvent(event);
}

// Reports -1 once when the selection becomes empty, and a row when it is newly selected and the
// only one. With rows 2 and 5 selected, deselecting 5 leaves 2 alone, but 2 is not in the newly
// selected part, so no event goes out. lastSelected_ is set before each callback, so a change made
// from inside OnInvoke meets the new state.
void CCustomListCtrl::selectionChanged(const QItemSelection& selected,
                                       const QItemSelection& deselected) {
    QTableView::selectionChanged(selected, deselected);
    const std::vector<int> rows = SelectedRows();
    IPallixCallBack* callback = model_->callback();
    if (rows.empty()) {
        if (lastSelected_ != -1) {
            lastSelected_ = -1;
            if (callback != nullptr) callback->OnInvoke(kInvokeSelectChange, -1, 0);
        }
    } else if (rows.size() == 1) {
        bool gained = false;
        for (const QModelIndex& index : selected.indexes()) gained |= index.row() == rows[0];
        if (gained) {
            lastSelected_ = rows[0];
            if (callback != nullptr) callback->OnInvoke(kInvokeSelectChange, rows[0], 0);
        }
    }
    viewport()->update();
}

int CCustomListCtrl::ShowButtonMenu(QMenu& menu) {
    // Uses the last point a mouse event stored, not the cursor's present place, so the menu
    // belongs to the button that was clicked.
    const auto [row, position] = HitTest(mouse_);
    return edit_.ShowMenuAtButton(menu, row, position);
}

void CCustomListCtrl::Forget() {
    edit_.EndEdit();
    edit_.HideAll();
}

// --- COVListView -----------------------------------------------------------------------------

COVListView::COVListView() = default;

// Private in the class, so the object has to live on the heap and end through Destroy.
COVListView::~COVListView() = default;

// Gives `failed` without running the operation when there is no window, before Create or after the
// window is gone, as the QPointer then reads null. The lambdas may capture locals by reference
// because RunOnObjectThread returns only after the operation has finished.
template <class R, class F>
R COVListView::Call(R failed, F&& operation) {
    if (window_ == nullptr) return failed;
    return RunOnObjectThread(window_, std::forward<F>(operation));
}

BOOL COVListView::Init(const wchar_t* config, HBITMAP* images) {
    const std::wstring text = config != nullptr ? config : L"";
    return Call(FALSE, [&] { return model_.Init(text.c_str(), images); });
}

BOOL COVListView::SetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                                  const wchar_t* value) {
    const std::wstring c = control ? control : L"", a = attribute ? attribute : L"",
                       v = value ? value : L"";
    return Call(FALSE, [&] { return model_.SetToolBarValue(c.c_str(), a.c_str(), v.c_str()); });
}

BOOL COVListView::GetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                                  std::wstring* value) {
    const std::wstring c = control ? control : L"", a = attribute ? attribute : L"";
    // Starts from the caller's text, so an operation that leaves `out` alone also leaves *value as
    // it was.
    std::wstring out = value != nullptr ? *value : L"";
    const BOOL result =
        Call(FALSE, [&] { return model_.GetToolBarValue(c.c_str(), a.c_str(), &out); });
    if (value != nullptr && window_ != nullptr) *value = out;
    return result;
}

BOOL COVListView::GetItemXml(std::wstring* text, int32_t item, const wchar_t* column) {
    const std::wstring c = column ? column : L"";
    std::wstring out;
    const BOOL found = Call(FALSE, [&] { return model_.GetItemXml(&out, item, c.c_str()); });
    // The caller's text is replaced only on success.
    if (found && text != nullptr) *text = out;
    return found;
}

BOOL COVListView::AddItems(const wchar_t* rows) {
    const std::wstring text = rows != nullptr ? rows : L"";
    return Call(FALSE, [&] { return model_.AddItems(text.c_str()); });
}

BOOL COVListView::UpdateItem(const wchar_t* update, int32_t item, const wchar_t* column) {
    const std::wstring u = update ? update : L"", c = column ? column : L"";
    return Call(FALSE, [&] { return model_.UpdateItem(u.c_str(), item, c.c_str()); });
}

BOOL COVListView::DeleteItem(int32_t item) {
    return Call(FALSE, [&] { return model_.DeleteItem(item); });
}

void COVListView::DeleteAllItems() {
    // Call needs a result to return, so an operation without one hands back a dummy TRUE.
    Call(TRUE, [&] {
        model_.DeleteAllItems();
        return TRUE;
    });
}

// The vector is filled on the window's thread while the caller waits; without a window it stays
// untouched.
void COVListView::GetSelectedItems(std::vector<int32_t>* items) {
    Call(TRUE, [&] {
        model_.GetSelectedItems(items);
        return TRUE;
    });
}

int32_t COVListView::GetItemCount() {
    return Call(0, [&] { return model_.GetItemCount(); });
}

int32_t COVListView::GetColumnCount() {
    return Call(0, [&] { return model_.GetColumnCount(); });
}

std::wstring COVListView::PopupMenu(const wchar_t* menu) {
    const std::wstring text = menu != nullptr ? menu : L"";
    return Call(std::wstring(), [&] { return model_.PopupMenu(text.c_str()); });
}

BOOL COVListView::Invoke(const wchar_t* command, int32_t item, int32_t param) {
    const std::wstring c = command ? command : L"";
    return Call(FALSE, [&] { return model_.Invoke(c.c_str(), item, param); });
}

// The window goes first, since its table points to model_ and its tool bar lambda to this object.
// This does not pass through Call, so it must run on the window's thread.
void COVListView::Destroy() {
    delete window_.data();
    delete this;
}

// The calling thread becomes the window's thread, the one Call carries operations to. A second
// call returns the existing window and ignores its parent.
HWND COVListView::Create(HWND parent) {
    if (window_ != nullptr) return window_;
    // The lambda reads the style each time it is asked, so a later configuration counts.
    window_ = new CListFrame(parent, [this] { return model_.style().showToolBar != 0; });
    window_->setObjectName(QStringLiteral("OVListView"));
    // Without a parent the window stays hidden and showing it is left to the caller.
    if (parent != nullptr) window_->show();
    return window_;
}

// Runs on the caller's thread, unlike the operations above, and answers TRUE even when no callback
// is set.
BOOL COVListView::Activate() {
    if (IPallixCallBack* callback = model_.callback()) {
        callback->OnInvoke(kInvokeActiveView, 0, 0);
    }
    return TRUE;
}

IOVToolBar* COVListView::ToolBar() {
    return window_ != nullptr ? window_->toolBar() : nullptr;
}

// The table reads style and column widths only in its constructor, so a new configuration needs a
// new table.
void COVListView::ApplyConfiguration() {
    if (window_ == nullptr) return;
    list_ = new CCustomListCtrl(window_, &model_);
    window_->SetList(list_);
}

bool COVListView::configured() const {
    return window_ != nullptr && window_->configured();
}

std::vector<int> COVListView::SelectedRows() {
    return list_ != nullptr ? list_->SelectedRows() : std::vector<int>();
}

void COVListView::ClearSelection() {
    if (list_ != nullptr) list_->clearSelection();
}

void COVListView::SelectRow(int row) {
    if (list_ == nullptr) return;
    list_->clearSelection();
    // Column 1 stands for the row, because column 0 is hidden; the Rows flag widens the selection
    // to the whole row.
    const QModelIndex index = model_.index(row, 1);
    // Automatic scrolling is off, so making the row current would not bring it into view.
    list_->scrollTo(index);
    list_->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void COVListView::EndEdit() {
    if (list_ != nullptr) list_->editState().EndEdit();
}

void COVListView::HideEditors() {
    if (list_ != nullptr) list_->editState().HideAll();
}

int COVListView::ShowButtonMenu(QMenu& menu) {
    return list_ != nullptr ? list_->ShowButtonMenu(menu) : 0;
}

}  // namespace Orvane3
