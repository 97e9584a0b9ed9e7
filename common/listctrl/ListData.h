// The model of a list control: the configuration, the rows' cells, the order in which rows
// are shown, the stored row document, the sort flags and the menu entries.  It answers the
// host through IPallixManager and reports to the host's IPallixCallBack; the list window shows
// it through Qt's model/view (column 0 is the list's hidden column, column p shows configured
// column p - 1).  The model has no lock: it is used on its window's thread only.
#pragma once

#include <QAbstractTableModel>
#include <QPoint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/IOVToolBar.h"
#include "common/IPallix.h"
#include "common/listctrl/ListTexts.h"
#include "common/xml/XmlDom.h"

class QMenu;

namespace Orvane3 {

// The header of a list's column: section 0 is the hidden column "隐藏列", section p shows
// configured column p - 1 (its TITLE, aligned as its ALIGNMENT).
QVariant ListHeaderData(const std::vector<ColumnInfo>& columns, int section, int role);

// What the model needs of the window that shows it.
class ListWindow {
public:
    // The tool bar object (null before the window exists).
    virtual IOVToolBar* ToolBar() = 0;
    // The end of a configuration: re-create the list, show it and lay out.
    virtual void ApplyConfiguration() = 0;
    virtual std::vector<int> SelectedRows() = 0;
    virtual void ClearSelection() = 0;
    // Clears the selection, shows the row, selects and focuses it.
    virtual void SelectRow(int row) = 0;
    virtual void EndEdit() = 0;
    virtual void HideEditors() = 0;
    // Shows the menu under the pressed button cell under the cursor; the chosen command
    // number, 0 for none (or when there is no such cell).
    virtual int ShowButtonMenu(QMenu& menu) = 0;

protected:
    ~ListWindow() = default;
};

class COVListData final : public QAbstractTableModel,
                          public IPallixManager,
                          public IOVToolBarCallBack {
public:
    explicit COVListData(ListWindow* owner = nullptr);
    ~COVListData() override;

    // IPallixManager.
    void SetCallBack(IPallixCallBack* callback) override { callback_ = callback; }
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
    int32_t GetItemCount() override { return static_cast<int32_t>(order_.size()); }
    int32_t GetColumnCount() override { return static_cast<int32_t>(columns_.size()); }
    std::wstring PopupMenu(const wchar_t* menu) override;
    BOOL Invoke(const wchar_t* command, int32_t item, int32_t param) override;

    // IOVToolBarCallBack: passed on to the host.
    void OnToolBarCommand(const wchar_t* message, const wchar_t* value) override;

    // QAbstractTableModel.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The list window's notifications.
    // A right click over list column position `position` (-1 with no row): asks the host
    // for the menu and fills `menu` (command n is entry n).
    void OnContextMenu(int position, QMenu& menu);
    // Entry `index` (command number - 1) of the context menu was chosen.
    int OnMenuCommand(int index);
    // A click on the header of configured column `column`.
    void OnColumnClick(int column);

    // Cell look-up for drawing and editing: row, list column position (1 and up).
    CellInfo* GetCell(int row, int position, int* alignment) const;
    int32_t ItemAt(int row) const;
    void ButtonCaptions(int position, std::wstring* shortest, std::wstring* longest);
    void ReportCellChanged(int row, const std::wstring& message, const std::wstring& value);
    // The host's callback (window events).
    IPallixCallBack* callback() const { return callback_; }

    const ListStyle& style() const { return style_; }
    HBITMAP* images() const { return images_; }
    const std::vector<ColumnInfo>& columns() const { return columns_; }
    const std::vector<MenuItemInfo>& menuEntries() const { return menu_; }
    // Builds a menu from the entries: entry i gets command number i + 1 (hidden entries keep
    // their number); the action's data holds the number.
    void BuildMenu(QMenu& menu) const;

private:
    xmlNode* RowNode(int32_t item) const;
    void Refresh();
    void InvalidateCaptions() { captions_.clear(); }

    ListWindow* owner_;
    IPallixCallBack* callback_ = nullptr;
    HBITMAP* images_ = nullptr;
    ListStyle style_;
    std::vector<ColumnInfo> columns_;
    CXMLDOMDocumentHelpPtr rowsDoc_;  // LCDATA VERSION="1.0" with every accepted row
    std::unordered_map<int32_t, RowCells> cells_;
    std::unordered_map<int32_t, xmlNode*> rowNodes_;  // item id -> its row element
    std::vector<int32_t> order_;
    std::vector<bool> sortFlags_;
    std::vector<MenuItemInfo> menu_;
    // Button face widths: per column NAME, the shortest and longest caption of its cells.
    std::map<std::wstring, std::pair<std::wstring, std::wstring>> captions_;
};

}  // namespace Orvane3
