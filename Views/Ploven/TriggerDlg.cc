/*
 * Builds the view's window, fills the tree from XML and reports user actions to the host's
 * callback. CreateWindow has to come first, since the tool bar, tree and panel are its children;
 * Create then reads the XML and adds the first two's content and the panel. Tree signals arrive as
 * direct calls on the dialog, which looks up the id stored in the item, shows the matching record
 * and tells the host. The loaded_ flag mutes those handlers while the tree is changed from code,
 * and Layout places the parts again after each change of size or content.
 */
#include "Views/Ploven/TriggerDlg.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QStyledItemDelegate>

#include "common/IPallix.h"
#include "common/listctrl/ListPainter.h"
#include "common/xml/XMLDocument.h"

namespace Orvane3 {

namespace {

constexpr int kIdRole = Qt::UserRole;

// The view's window: hands its size, mouse and paint events to the dialog object.
class CDialogWindow final : public QWidget {
public:
    CDialogWindow(QWidget* parent, CTriggerDlg* owner) : QWidget(parent), owner_(owner) {
        setObjectName(QStringLiteral("TriggerView"));
        // Move events are needed without a pressed button too, so that OnMouse can change the
        // cursor over the bar.
        setMouseTracking(true);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        owner_->Layout();
    }
    void paintEvent(QPaintEvent*) override { owner_->PaintBar(this); }
    void mousePressEvent(QMouseEvent* event) override { owner_->OnMouse(event); }
    void mouseMoveEvent(QMouseEvent* event) override { owner_->OnMouse(event); }
    void mouseReleaseEvent(QMouseEvent* event) override { owner_->OnMouse(event); }

private:
    // Not owned; the dialog deletes this window in its destructor, so the pointer outlives the
    // window.
    CTriggerDlg* owner_;
};

// Label edits go to the host first; the tree never takes a text by itself.
class CLabelDelegate final : public QStyledItemDelegate {
public:
    CLabelDelegate(CTriggerTree* tree, CTriggerDlg* owner)
        : QStyledItemDelegate(tree), tree_(tree), owner_(owner) {}
    void setModelData(QWidget* editor, QAbstractItemModel*,
                      const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        QTreeWidgetItem* item = tree_->itemFromIndex(index);
        // The base class is not called, so the model stays untouched and a refused edit simply
        // leaves the old text. OnLabelEdited writes the new one if the host accepts it.
        if (line != nullptr && item != nullptr) owner_->OnLabelEdited(item, line->text());
    }

private:
    CTriggerTree* tree_;
    CTriggerDlg* owner_;
};

std::wstring Attribute(const xmlNode* node, std::wstring_view name) {
    std::wstring value;
    ReadText(node, name, value);
    return value;
}

TriggerRecord ReadRecord(const xmlNode* node) {
    TriggerRecord record;
    record.name = Attribute(node, L"NAME");
    record.caption = Attribute(node, L"CAPTION");
    record.tip = Attribute(node, L"TIP");
    record.img = Attribute(node, L"IMG");
    ReadInt32(node, L"USED", record.used);
    return record;
}

void SetBold(QTreeWidgetItem* item, bool bold) {
    QFont font = item->font(0);
    font.setBold(bold);
    item->setFont(0, font);
}

QTreeWidgetItem* MakeItem(uint32_t id, const TriggerRecord& record) {
    auto* item = new QTreeWidgetItem();
    item->setText(0, QString::fromStdWString(record.caption));
    // The id in the item is the only link back to its record; IdOf reads it with the same role and
    // type.
    item->setData(0, kIdRole, static_cast<qulonglong>(id));
    // Items are not editable by default, and without this flag editItem in EditItemLabel would
    // open no editor.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    if (record.used != 0) SetBold(item, true);
    return item;
}

}  // namespace

// Dragging up enlarges the panel. With height 185, press 300 and client height 400, a release at
// 250 gives 235, one at 10 gives 475 cut to 400, and one at 450 gives 35 raised to 50. The minimum
// is applied last, so it wins in a client area lower than 50 pixels.
int PanelHeightAfterDrag(int height, int pressY, int releaseY, int clientHeight) {
    int next = height + (pressY - releaseY);
    next = std::min(next, clientHeight);
    return std::max(next, CTriggerDlg::kMinPanelHeight);
}

// --- tree ------------------------------------------------------------------------------------

CTriggerTree::CTriggerTree(QWidget* parent, CTriggerDlg* owner)
    : QTreeWidget(parent), owner_(owner) {
    setObjectName(QStringLiteral("TriggerTree"));
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    // Clicks and keys start no edit until EditItemLabel switches the triggers on through
    // AllowLabelEditing.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new CLabelDelegate(this, owner));
    // These connections are direct calls in the same thread, so a handler runs inside the tree
    // call that caused it. That is why setting loaded_ around such a call is enough to mute it.
    connect(this, &QTreeWidget::itemSelectionChanged, this,
            [this] { owner_->OnSelectionChanged(); });
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { owner_->OnDoubleClicked(item); });
    connect(this, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { owner_->OnExpandedChanged(item, true); });
    connect(this, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* item) { owner_->OnExpandedChanged(item, false); });
}

QTreeWidgetItem* CTriggerTree::Find(uint32_t id) const {
    auto it = items_.find(id);
    return it != items_.end() ? it->second : nullptr;
}

// A null item gives 0, the same value the host receives when nothing is selected.
uint32_t CTriggerTree::IdOf(const QTreeWidgetItem* item) {
    return item != nullptr ? static_cast<uint32_t>(item->data(0, kIdRole).toULongLong()) : 0;
}

// Callers clear the records and set loaded_ to false first; otherwise the signals raised here
// would reach the host and alter expanded_ while it is being read. A text that fails to parse
// leaves the tree empty.
void CTriggerTree::Load(const std::wstring& text, std::map<uint32_t, TriggerRecord>& records) {
    setUpdatesEnabled(false);
    clear();
    // clear() has deleted the items, so the pointers in this map must go as well.
    items_.clear();
    CXMLDocument doc(L"TREECTRL");
    if (doc.LoadXml(text)) Insert(doc.GetNode(0), nullptr, records);
    setUpdatesEnabled(true);
}

// Adds the children of one element depth first and returns false once a child has no readable ID.
// Items added so far stay. If item 1 holds 2, a child without ID and 3, and is followed by 4, the
// tree ends up with 1 and 2 only.
bool CTriggerTree::Insert(const xmlNode* element, QTreeWidgetItem* parent,
                          std::map<uint32_t, TriggerRecord>& records) {
    for (const xmlNode* child : ElementChildren(element)) {
        uint32_t id = 0;
        if (!ReadUInt32(child, L"ID", id)) return false;  // ends this level and those above
        const TriggerRecord record = ReadRecord(child);
        QTreeWidgetItem* item = MakeItem(id, record);
        // The item joins the tree before its children are read, because setExpanded below has no
        // effect on an item outside a tree.
        if (parent != nullptr) {
            parent->addChild(item);
        } else {
            addTopLevelItem(item);
        }
        items_.emplace(id, item);  // the first of an id keeps both entries
        records.emplace(id, record);
        if (!ElementChildren(child).empty()) {
            const bool complete = Insert(child, item, records);
            // Restores what the user had open before the reload, even when the branch was cut
            // short.
            if (expanded_.count(id) != 0) item->setExpanded(true);
            if (!complete) return false;
        }
    }
    return true;
}

// Removes the map entries of an item and its whole branch, but not the items themselves. It has to
// run before the item is deleted, as it walks the children.
void CTriggerTree::Forget(QTreeWidgetItem* item, std::map<uint32_t, TriggerRecord>& records) {
    for (int i = 0; i < item->childCount(); ++i) Forget(item->child(i), records);
    const uint32_t id = IdOf(item);
    auto it = items_.find(id);
    // A second item with the same id is in the tree but not in the map; removing it must not drop
    // the entries of the first.
    if (it != items_.end() && it->second == item) {
        items_.erase(it);
        records.erase(id);
    }
}

void CTriggerTree::contextMenuEvent(QContextMenuEvent* event) {
    // Both the event position and itemAt use viewport coordinates, while the menu needs the global
    // position. Empty space gives a null item, which the dialog ignores.
    owner_->OnRightClicked(itemAt(event->pos()), event->globalPos());
    event->accept();
}

// --- dialog ----------------------------------------------------------------------------------

CTriggerDlg::~CTriggerDlg() {
    // The tool bar lives inside the window, so it is destroyed while the window still exists. The
    // tree, panel and drag band are children and go with the window. If the parent has already
    // deleted the window, the QPointer is null and the delete does nothing.
    if (toolBar_ != nullptr) toolBar_->Destroy();
    delete window_.data();
}

QWidget* CTriggerDlg::CreateWindow(QWidget* parent) {
    // A repeated call returns the existing window and ignores the new parent.
    if (window_ != nullptr) return window_;
    window_ = new CDialogWindow(parent, this);
    tree_ = new CTriggerTree(window_, this);
    tree_->setGeometry(window_->rect());
    window_->show();
    return window_;
}

// Returns 1 only when both the TOOLBAR and the TREECTRL elements were found and passed on. May be
// called again: the tool bar and tree content are replaced and the panel is kept.
int CTriggerDlg::Create(const wchar_t* trigger, HBITMAP* pictures) {
    if (trigger == nullptr || trigger[0] == L'\0') return 0;
    CXMLDocument doc(L"TRIGGER");
    if (!doc.LoadXml(trigger)) return 0;
    // Only the pointer is kept, and NewToolBar passes it on again for each later tool bar, so the
    // pictures must outlast this call.
    pictures_ = pictures;
    // Maps a missing element to 0, the root's id. For the style that is a useful fallback; for the
    // tool bar and the tree it means not found.
    auto child = [&](const wchar_t* name) -> XmlNodeId {
        const XmlNodeId id = doc.GetChildByName(name);
        return id != kInvalidXmlNodeId ? id : 0;
    };
    // Without a STYLE element the root carries the style.
    const xmlNode* style = doc.GetNode(child(L"STYLE"));
    // The logo size is read before NewToolBar runs, which hands it to the tool bar.
    ReadUInt32(style, L"LOGOWIDTH", logoWidth_);
    ReadUInt32(style, L"LOGOHEIGHT", logoHeight_);
    ReadUInt32(style, L"SHOWTOOLBAR", showToolBar_);
    const XmlNodeId toolBar = child(L"TOOLBAR");
    std::wstring text;
    if (toolBar == 0 || !doc.GetXml(text, toolBar)) return 0;
    NewToolBar(text);
    const XmlNodeId tree = child(L"TREECTRL");
    if (tree == 0 || tree_ == nullptr || !doc.GetXml(text, tree)) return 0;
    LoadTree(text);
    if (panel_ == nullptr) {
        panel_ = new CTriggerWnd(window_);
        // A provisional size; Layout below gives the panel its real place once the client area is
        // not empty.
        panel_->setGeometry(0, 0, 50, 50);
        panel_->show();
    }
    Layout();
    return 1;
}

// Replaces the tool bar, using the pictures and logo size from the last Create. Passing this as
// callback brings its commands back through OnToolBarCommand.
void CTriggerDlg::NewToolBar(const std::wstring& text) {
    if (window_ == nullptr) return;
    if (toolBar_ != nullptr) toolBar_->Destroy();
    toolBar_ = CreateOVToolBar(window_);
    toolBar_->Create(text.c_str(), pictures_, static_cast<int32_t>(logoWidth_),
                     static_cast<int32_t>(logoHeight_), this);
}

void CTriggerDlg::LoadTree(const std::wstring& text) {
    records_.clear();
    // Keeps the selection and expansion handlers quiet until the tree and records_ agree again.
    loaded_ = false;
    tree_->Load(text, records_);
    loaded_ = true;
}

// Replaces the tree alone, leaving the tool bar as it is. The panel is emptied too, since the
// record it shows may no longer exist.
int CTriggerDlg::SetItems(const wchar_t* tree) {
    if (tree == nullptr || tree[0] == L'\0' || tree_ == nullptr) return 0;
    records_.clear();
    loaded_ = false;
    tree_->Load(tree, records_);
    if (panel_ != nullptr) panel_->Show(TriggerRecord{});
    loaded_ = true;
    Layout();
    return 1;
}

int CTriggerDlg::SetToolBar(const wchar_t* toolbar) {
    if (toolbar == nullptr || toolbar[0] == L'\0') return 0;
    NewToolBar(toolbar);
    Layout();
    return 1;
}

int CTriggerDlg::SetToolBarValue(const wchar_t* name, const wchar_t* attribute,
                                 const wchar_t* value) {
    if (toolBar_ != nullptr) {
        toolBar_->SetCtrlValue(name, attribute, value);
        Layout();  // a control shown or hidden moves the tree
    }
    // Returns 1 even when no tool bar exists.
    return 1;
}

int CTriggerDlg::GetToolBarValue(const wchar_t* name, const wchar_t* attribute,
                                 std::wstring* value) {
    if (toolBar_ != nullptr) toolBar_->GetCtrlValue(name, attribute, value);
    return 1;
}

// Adds one item and selects it. An unknown parent id puts the item at the top level; an id that
// already has a record is refused with 0.
int CTriggerDlg::AddItem(uint32_t parent, const wchar_t* text) {
    if (tree_ == nullptr || text == nullptr) return 0;
    QTreeWidgetItem* parentItem = tree_->Find(parent);
    CXMLDocument doc(L"TREEITEM");
    if (!doc.LoadXml(text)) return 0;
    const xmlNode* root = doc.GetNode(0);
    uint32_t id = 0;
    ReadUInt32(root, L"ID", id);
    if (records_.count(id) != 0) return 0;
    const TriggerRecord record = ReadRecord(root);
    // The record must be stored before setCurrentItem below, because the selection handler looks
    // it up to fill the panel.
    records_.emplace(id, record);
    QTreeWidgetItem* item = MakeItem(id, record);
    if (parentItem != nullptr) {
        parentItem->addChild(item);
    } else {
        tree_->addTopLevelItem(item);
    }
    tree_->Record(id, item);
    tree_->scrollToItem(item, QAbstractItemView::PositionAtTop);
    // Raises the selection signal, so the host gets a click event for the new id before this call
    // returns.
    tree_->setCurrentItem(item);
    return 1;
}

// Deletes an item with its whole branch and leaves nothing selected, even if another item was
// selected before. The host then gets a single click event with id 0 instead of one for each step.
int CTriggerDlg::DeleteItem(uint32_t id) {
    QTreeWidgetItem* item = tree_ != nullptr ? tree_->Find(id) : nullptr;
    if (item == nullptr) return 0;
    const bool hadSelection = !tree_->selectedItems().isEmpty();
    // The old value is restored rather than true, so a call made during a load does not switch the
    // handlers back on early.
    const bool loaded = loaded_;
    loaded_ = false;
    tree_->Forget(item, records_);
    // Deleting a tree item also takes it out of the tree and deletes its children.
    delete item;
    tree_->clearSelection();
    tree_->setCurrentItem(nullptr);
    if (panel_ != nullptr) panel_->Show(TriggerRecord{});
    loaded_ = loaded;
    if (hadSelection && loaded_ && callback_ != nullptr)
        callback_->OnItemEvent(0, kPlovenItemClick);
    return 1;
}

int CTriggerDlg::SetItemBold(uint32_t id, int bold) {
    QTreeWidgetItem* item = tree_ != nullptr ? tree_->Find(id) : nullptr;
    if (item == nullptr) return 0;
    SetBold(item, bold != 0);
    return 1;
}

int CTriggerDlg::EditItemLabel(uint32_t id) {
    QTreeWidgetItem* item = tree_ != nullptr ? tree_->Find(id) : nullptr;
    if (item == nullptr) return 0;
    // The triggers stay on until OnLabelEdited takes a new label and switches them off.
    AllowLabelEditing(true);
    tree_->scrollToItem(item);
    tree_->editItem(item, 0);
    return 1;
}

void CTriggerDlg::AllowLabelEditing(bool allow) {
    if (tree_ == nullptr) return;
    tree_->setEditTriggers(allow ? QAbstractItemView::SelectedClicked |
                                       QAbstractItemView::EditKeyPressed
                                 : QAbstractItemView::NoEditTriggers);
}

void CTriggerDlg::OnToolBarCommand(const wchar_t* message, const wchar_t* value) {
    if (callback_ != nullptr) callback_->OnToolBarCommand(message, value);
}

void CTriggerDlg::ShowRecord(uint32_t id) {
    auto it = records_.find(id);
    // An id without a record leaves the panel showing what it had.
    if (it != records_.end() && panel_ != nullptr) panel_->Show(it->second);
}

void CTriggerDlg::OnSelectionChanged() {
    if (!loaded_) return;
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    // An empty selection is reported as id 0 and does not clear the panel.
    const uint32_t id = selected.isEmpty() ? 0 : CTriggerTree::IdOf(selected.front());
    if (!selected.isEmpty()) ShowRecord(id);
    if (callback_ != nullptr) callback_->OnItemEvent(id, kPlovenItemClick);
}

void CTriggerDlg::OnDoubleClicked(QTreeWidgetItem* item) {
    if (!loaded_ || item == nullptr) return;
    const uint32_t id = CTriggerTree::IdOf(item);
    if (records_.count(id) == 0) return;
    ShowRecord(id);
    if (callback_ != nullptr) callback_->OnItemEvent(id, kPlovenItemDoubleClick);
}

void CTriggerDlg::OnRightClicked(QTreeWidgetItem* item, const QPoint& global) {
    if (!loaded_ || item == nullptr) return;
    const uint32_t id = CTriggerTree::IdOf(item);
    if (records_.count(id) == 0) return;
    // If this changes the selection, OnSelectionChanged runs first, so the host hears of the click
    // before it is asked for the menu.
    tree_->setCurrentItem(item);
    if (callback_ == nullptr) return;
    std::wstring text;
    callback_->GetItemMenu(id, &text);
    if (text.empty() || !ReadMenu(text, menu_)) return;
    QMenu menu(tree_);
    BuildListMenu(menu, menu_);
    const int chosen = RunListMenu(menu, global);
    // Entries are numbered from 1: with three entries, 1 to 3 pick menu_[0] to menu_[2] and other
    // values do nothing. The callback is checked again because it may have been changed while the
    // menu was open.
    if (chosen >= 1 && static_cast<size_t>(chosen) <= menu_.size() && callback_ != nullptr) {
        // Copied so that the text stays valid even if the host's handler leads to another menu
        // being read into menu_.
        const std::wstring message = menu_[static_cast<size_t>(chosen) - 1].msg;
        callback_->OnToolBarCommand(message.c_str(), L"");
    }
}

// Remembers open items by id, so that Insert can open them again after the tree is reloaded.
// Changes made by code during a load are not recorded.
void CTriggerDlg::OnExpandedChanged(QTreeWidgetItem* item, bool expanded) {
    if (!loaded_ || item == nullptr) return;
    const uint32_t id = CTriggerTree::IdOf(item);
    if (expanded) {
        tree_->expanded().insert(id);
    } else {
        tree_->expanded().erase(id);
    }
}

bool CTriggerDlg::OnLabelEdited(QTreeWidgetItem* item, const QString& text) {
    if (!loaded_ || text.isEmpty() || callback_ == nullptr) return false;
    const uint32_t id = CTriggerTree::IdOf(item);
    const std::wstring label = text.toStdWString();
    // The host decides: 0 refuses the name, and item, record and panel stay unchanged.
    if (callback_->OnItemRenamed(id, label.c_str()) == 0) return false;
    item->setText(0, text);
    AllowLabelEditing(false);
    auto it = records_.find(id);
    if (it != records_.end()) {
        it->second.caption = label;
        // Shows the record again so that the panel's title follows the new caption.
        ShowRecord(id);
    }
    return true;
}

// The strip directly above the panel, or at the window's lower edge without one. QRect::bottom()
// is one less than the edge, hence the + 1. With a client height of 400 and a panel of 185, the
// panel starts at 215 and the bar covers rows 211 to 214.
QRect CTriggerDlg::BarRect() const {
    const QRect client = window_->rect();
    const int panelTop =
        panel_ != nullptr ? client.bottom() + 1 - panelHeight_ : client.bottom() + 1;
    return QRect(0, panelTop - kBarHeight, client.width(), kBarHeight);
}

// Stacks the tool bar, tree, bar and panel from top to bottom, the tree taking what is left. With
// a height of 400, a tool bar of 30 and a panel of 185, the tree gets 215 - 4 - 30 = 181 rows. The
// strip left free must match BarRect, which paints it and tests the mouse.
void CTriggerDlg::Layout() {
    if (window_ == nullptr) return;
    const QRect client = window_->rect();
    if (client.isEmpty()) return;
    int top = client.top();
    if (toolBar_ != nullptr && toolBar_->GetHwnd() != nullptr) {
        if (showToolBar_ != 0) {
            QSize size;
            toolBar_->Layout(client, &size);
            top = size.height();
            toolBar_->GetHwnd()->show();
        } else {
            toolBar_->GetHwnd()->hide();
        }
    }
    int bottom = client.bottom() + 1;
    if (panel_ != nullptr) {
        bottom -= panelHeight_;
        panel_->setGeometry(0, bottom, client.width(), panelHeight_);
        panel_->update();
    }
    if (tree_ != nullptr) {
        // In a low window the remainder can be negative, so it is held at 0.
        tree_->setGeometry(0, top, client.width(), std::max(0, bottom - kBarHeight - top));
    }
    window_->update();
}

// Handles the drag of the bar. Only the rubber band follows the mouse; the panel height changes
// once, on release.
void CTriggerDlg::OnMouse(QEvent* event) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const int y = static_cast<int>(mouse->position().y());
    const QRect bar = BarRect();
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() != Qt::LeftButton || !bar.contains(mouse->position().toPoint())) {
                break;
            }
            dragging_ = true;
            pressY_ = lastY_ = y;
            if (dragBand_ == nullptr) dragBand_ = new QRubberBand(QRubberBand::Line, window_);
            dragBand_->setGeometry(0, y - kBarHeight / 2, window_->width(), kBarHeight);
            dragBand_->show();
            break;
        case QEvent::MouseMove:
            window_->setCursor(dragging_ || bar.contains(mouse->position().toPoint())
                                   ? Qt::SplitVCursor
                                   : Qt::ArrowCursor);
            // While the button is held Qt keeps sending moves to this window, so the drag goes on
            // outside the bar.
            if (dragging_ && dragBand_ != nullptr) {
                lastY_ = y;
                dragBand_->setGeometry(0, y - kBarHeight / 2, window_->width(), kBarHeight);
            }
            break;
        case QEvent::MouseButtonRelease:
            // A release that does not end a drag begun on the bar is ignored.
            if (!dragging_) break;
            dragging_ = false;
            if (dragBand_ != nullptr) dragBand_->hide();
            panelHeight_ = PanelHeightAfterDrag(panelHeight_, pressY_, y, window_->height());
            Layout();
            break;
        default:
            break;
    }
}

void CTriggerDlg::PaintBar(QWidget* window) {
    QPainter painter(window);
    const QRect bar = BarRect();
    QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
    gradient.setColorAt(0, QColor(245, 245, 245));
    gradient.setColorAt(1, QColor(128, 128, 128));
    painter.fillRect(bar, gradient);
}

}  // namespace Orvane3
