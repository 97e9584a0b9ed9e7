// The trigger management view's content: the tool bar on top, the tree of triggers, the bar
// the user drags and the information panel at the bottom.  The object exists from the view's
// creation; its windows from IView::Create (the window and the tree) and IPloven::Create (the
// tool bar and the panel).
#pragma once

#include <QPointer>
#include <QTreeWidget>
#include <QWidget>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Views/Ploven/TriggerWnd.h"
#include "common/IOVToolBar.h"
#include "common/IPloven.h"
#include "common/listctrl/ListTexts.h"

class QRubberBand;

namespace Orvane3 {

class CTriggerDlg;

// The panel height after the bar was dragged from `pressY` to `releaseY`: at most the client
// height, then at least 50 pixels.
int PanelHeightAfterDrag(int height, int pressY, int releaseY, int clientHeight);

class CTriggerTree final : public QTreeWidget {
public:
    CTriggerTree(QWidget* parent, CTriggerDlg* owner);

    QTreeWidgetItem* Find(uint32_t id) const;
    static uint32_t IdOf(const QTreeWidgetItem* item);
    // Replaces every item by those of a tree text, recording each in `records`.
    void Load(const std::wstring& text, std::map<uint32_t, TriggerRecord>& records);
    void Record(uint32_t id, QTreeWidgetItem* item) { items_.emplace(id, item); }
    void Forget(QTreeWidgetItem* item, std::map<uint32_t, TriggerRecord>& records);
    std::set<uint32_t>& expanded() { return expanded_; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool Insert(const xmlNode* element, QTreeWidgetItem* parent,
                std::map<uint32_t, TriggerRecord>& records);

    CTriggerDlg* owner_;
    std::map<uint32_t, QTreeWidgetItem*> items_;
    std::set<uint32_t> expanded_;  // survives every load
};

class CTriggerDlg final : public IPloven, public IOVToolBarCallBack {
public:
    static constexpr int kBarHeight = 4;
    static constexpr int kStartPanelHeight = 185;
    static constexpr int kMinPanelHeight = 50;

    CTriggerDlg() = default;
    ~CTriggerDlg();

    // IView::Create: the window (a child of `parent`) and its tree.
    QWidget* CreateWindow(QWidget* parent);
    QWidget* window() const { return window_; }
    IPlovenCallBack* callback() const { return callback_; }

    // IPloven.
    int Create(const wchar_t* trigger, HBITMAP* pictures) override;
    int SetItems(const wchar_t* tree) override;
    int SetToolBar(const wchar_t* toolbar) override;
    void SetCallBack(IPlovenCallBack* callback) override { callback_ = callback; }
    int SetToolBarValue(const wchar_t* name, const wchar_t* attribute,
                        const wchar_t* value) override;
    int GetToolBarValue(const wchar_t* name, const wchar_t* attribute,
                        std::wstring* value) override;
    int AddItem(uint32_t parent, const wchar_t* item) override;
    int DeleteItem(uint32_t id) override;
    int SetItemBold(uint32_t id, int bold) override;
    int EditItemLabel(uint32_t id) override;

    // IOVToolBarCallBack.
    void OnToolBarCommand(const wchar_t* message, const wchar_t* value) override;

    // From the windows.
    void Layout();
    void OnSelectionChanged();
    void OnDoubleClicked(QTreeWidgetItem* item);
    void OnRightClicked(QTreeWidgetItem* item, const QPoint& global);
    void OnExpandedChanged(QTreeWidgetItem* item, bool expanded);
    // A label edit ended with `text`: true when the new label was taken.
    bool OnLabelEdited(QTreeWidgetItem* item, const QString& text);
    void OnMouse(QEvent* event);
    void PaintBar(QWidget* window);

    int panelHeight() const { return panelHeight_; }
    CTriggerTree* tree() const { return tree_; }
    CTriggerWnd* panel() const { return panel_; }
    IOVToolBar* toolBar() const { return toolBar_; }

private:
    void NewToolBar(const std::wstring& text);
    void LoadTree(const std::wstring& text);
    void ShowRecord(uint32_t id);
    void AllowLabelEditing(bool allow);
    QRect BarRect() const;

    IOVToolBar* toolBar_ = nullptr;
    QPointer<CTriggerWnd> panel_;
    QPointer<CTriggerTree> tree_;
    QPointer<QWidget> window_;
    HBITMAP* pictures_ = nullptr;
    uint32_t logoWidth_ = 0, logoHeight_ = 0;
    uint32_t showToolBar_ = 1;
    std::map<uint32_t, TriggerRecord> records_;
    bool loaded_ = true;  // false only while the tree is filled
    IPlovenCallBack* callback_ = nullptr;
    std::vector<MenuItemInfo> menu_;
    int panelHeight_ = kStartPanelHeight;
    bool dragging_ = false;
    int pressY_ = 0, lastY_ = 0;
    QPointer<QRubberBand> dragBand_;
};

}  // namespace Orvane3
