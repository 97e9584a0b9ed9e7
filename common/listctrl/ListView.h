// The list control window: the tool bar band above an owner-drawn table of the model's rows
// (CCustomListCtrl over QTableView), and IPallix, which carries the model's operations onto
// the window's thread.
#pragma once

#include <QPointer>
#include <QTableView>
#include <QWidget>

#include "common/IPallix.h"
#include "common/listctrl/ListData.h"
#include "common/listctrl/ListFrame.h"
#include "common/listctrl/ListPainter.h"

class QMenu;

namespace Orvane3 {

class COVListView;

// The table: it holds no data, paints every shown row from the model and turns mouse and
// keyboard actions into the model's notifications and the host's events.
class CCustomListCtrl final : public QTableView, public ListCellHost {
public:
    CCustomListCtrl(QWidget* parent, COVListData* model);

    std::vector<int> SelectedRows() const;
    CellEditState& editState() { return edit_; }
    // The row and list column position under a viewport point (-1, -1 when no row).
    std::pair<int, int> HitTest(const QPoint& at) const;
    int ShowButtonMenu(QMenu& menu);

    // ListCellHost.
    CellInfo* GetCell(int64_t row, int position, int* alignment) override;
    const ListStyle& Style() const override { return model_->style(); }
    HBITMAP* Images() const override { return model_->images(); }
    QWidget* Viewport() override { return viewport(); }
    const QHeaderView* Header() const override { return horizontalHeader(); }
    QRect CellRect(int64_t row, int position) override;
    void ButtonCaptions(int position, std::wstring* shortest, std::wstring* longest) override {
        model_->ButtonCaptions(position, shortest, longest);
    }
    QPoint MousePos() const override { return mouse_; }
    bool LeftButtonDown() const override { return leftDown_; }
    void ReportCellChanged(int64_t row, const std::wstring& message,
                           const std::wstring& value) override {
        model_->ReportCellChanged(static_cast<int>(row), message, value);
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    void Forget();

    COVListData* model_;
    CellEditState edit_{this};
    QPoint mouse_{-1, -1};
    bool leftDown_ = false;
    int lastSelected_ = -1;
};

class COVListView final : public IPallix, public ListWindow {
public:
    COVListView();

    // IPallixManager, carried onto the window's thread (SetCallBack at once).
    void SetCallBack(IPallixCallBack* callback) override { model_.SetCallBack(callback); }
    BOOL Init(const wchar_t* config, HBITMAP* images) override;
    BOOL SetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                         const wchar_t* value) override;
    BOOL GetToolBarValue(const wchar_t* control, const wchar_t* attribute,
                         std::wstring* value) override;
    BOOL GetItemXml(std::wstring* text, int32_t item, const wchar_t* column) override;
    BOOL AddItems(const wchar_t* rows) override;
    BOOL UpdateItem(const wchar_t* update, int32_t item, const wchar_t* column) override;
    BOOL DeleteItem(int32_t item) override;
    void DeleteAllItems() override;
    void GetSelectedItems(std::vector<int32_t>* items) override;
    int32_t GetItemCount() override;
    int32_t GetColumnCount() override;
    std::wstring PopupMenu(const wchar_t* menu) override;
    BOOL Invoke(const wchar_t* command, int32_t item, int32_t param) override;

    // IPallix.
    void Destroy() override;
    HWND Create(HWND parent) override;
    HWND GetHwnd() override { return window_; }
    BOOL Activate() override;

    // ListWindow.
    IOVToolBar* ToolBar() override;
    void ApplyConfiguration() override;
    std::vector<int> SelectedRows() override;
    void ClearSelection() override;
    void SelectRow(int row) override;
    void EndEdit() override;
    void HideEditors() override;
    int ShowButtonMenu(QMenu& menu) override;

    bool configured() const;
    COVListData& model() { return model_; }
    CCustomListCtrl* list() const { return list_; }

private:
    ~COVListView();
    template <class R, class F>
    R Call(R failed, F&& operation);

    COVListData model_{this};
    QPointer<CCustomListCtrl> list_;
    QPointer<CListFrame> window_;
};

}  // namespace Orvane3
