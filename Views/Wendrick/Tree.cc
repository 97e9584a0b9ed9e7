// The signal tree: owner-drawn rows at the heights of their waveform bands, kept level with
// the waveform control.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTimerEvent>
#include <QWheelEvent>
#include <algorithm>
#include <functional>

#include "Views/Wendrick/FrameIds.h"
#include "Views/Wendrick/Tips.h"
#include "Views/Wendrick/WendrickView.h"
#include "Views/Wendrick/XmlChildren.h"
#include "common/canvas/QtCanvas.h"

namespace Orvane3 {

using namespace wendrick;

namespace {

MenuRunner& Runner() {
    static MenuRunner runner;
    return runner;
}

// Indent of a row relative to its parent, before the row's own indent. HitTest takes half of it as
// the reach of the expand box, which DrawItem draws with a literal 5, so the two have to change
// together.
constexpr int kLevelStep = 10;

}  // namespace

// After the swap the parameter holds the previous runner, so the caller can put it back later; an
// empty runner brings back the real menu.
MenuRunner SetMenuRunner(MenuRunner runner) {
    std::swap(Runner(), runner);
    return runner;
}

int RunMenu(QMenu& menu, const QPoint& global) {
    if (Runner()) return Runner()(menu, global);
    QAction* chosen = menu.exec(global);
    return MenuCommandId(chosen);
}

// Returns false, with nothing added, when the text is empty, does not load or has no first node. A
// leaf element takes the next id from counter and its NAME is stored in names under that id, so
// the caller can lead a chosen id back to its name. From counter 100, leaves A and B get 100 and
// 101, and counter ends at 102.
bool BuildMenuFromXml(QMenu& target, QAction* before, std::map<int, std::wstring>& names,
                      int& counter, const std::wstring& text) {
    CXMLDocument doc(L"MENU");
    if (text.empty() || !doc.LoadXml(text) || doc.GetNode(0) == nullptr) return false;
    std::function<void(QMenu&, QAction*, const xmlNode*)> build = [&](QMenu& menu, QAction* at,
                                                                      const xmlNode* parent) {
        for (const xmlNode* n = parent->children; n != nullptr; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            const QString caption = QString::fromStdWString(AttributeOf(n, L"CAPTION"));
            bool hasChild = false;
            for (const xmlNode* k = n->children; k != nullptr; k = k->next) {
                hasChild = hasChild || k->type == XML_ELEMENT_NODE;
            }
            if (hasChild) {
                auto* popup = new QMenu(caption, &menu);
                build(*popup, nullptr, n);
                if (at != nullptr) {
                    menu.insertMenu(at, popup);
                } else {
                    menu.addMenu(popup);
                }
            } else if (counter <= ID_ROW_MENU_LAST) {
                // Leaves past ID_ROW_MENU_LAST are dropped, so that the ids stay inside their
                // range.
                QAction* a = menu.addAction(caption);
                a->setData(counter);
                names[counter++] = AttributeOf(n, L"NAME");
            }
        }
    };
    build(target, before, doc.GetNode(0));
    return true;
}

// Gives 0 for a dismissed menu (null) and for an action without data, so 0 cannot serve as a
// command id.
int MenuCommandId(const QAction* action) {
    return action != nullptr && action->data().isValid() ? action->data().toInt() : 0;
}

Argb ButtonFace() {
    const QColor c = QApplication::palette().color(QPalette::Button);
    return MakeArgb(255, uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

CLogicTreeCtrl::CLogicTreeCtrl(CWendrickView* view) : QWidget(view), view_(view) {
    setMouseTracking(true);
    // Promises Qt that painting covers the whole widget; Paint keeps this by filling the client
    // area before it draws rows.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CLogicTreeCtrl::~CLogicTreeCtrl() {
    RemoveAll();
}

// The tree owns the new row and deletes it in RemoveRow or RemoveAll. Returns null when the
// allocation fails. A parent must already be in this tree.
CRowItem* CLogicTreeCtrl::AddRow(CRowItem* parent) {
    auto* row = new (std::nothrow) CRowItem();
    if (row == nullptr) return nullptr;
    if (parent != nullptr) {
        row->parent = parent;
        parent->children.push_back(row);
    } else {
        top_.push_back(row);
    }
    Rebuild();
    return row;
}

// Compares pointers without reading the row, so it can be asked about a row that may already be
// deleted. Collapsed rows are found too.
bool CLogicTreeCtrl::Contains(const CRowItem* row) const {
    return std::find(order_.begin(), order_.end(), row) != order_.end();
}

int CLogicTreeCtrl::IndexOf(const CRowItem* row) const {
    if (row->parent != nullptr) {
        const auto& list = row->parent->children;
        return int(std::find(list.begin(), list.end(), static_cast<const CTreeItem*>(row)) -
                   list.begin());
    }
    return int(std::find(top_.begin(), top_.end(), row) - top_.begin());
}

// The index counts in the sibling list after the row has been taken out, and is clamped to it.
// With A, B, C, moving A to 2 leaves B, C and inserts at the end, giving B, C, A; an index of 9
// gives the same.
void CLogicTreeCtrl::MoveRow(CRowItem* row, int index) {
    auto move = [&](auto& list, auto item) {
        list.erase(std::find(list.begin(), list.end(), item));
        const auto at = std::clamp<std::ptrdiff_t>(index, 0, std::ptrdiff_t(list.size()));
        list.insert(list.begin() + at, item);
    };
    if (row->parent != nullptr) {
        move(row->parent->children, static_cast<CTreeItem*>(row));
    } else {
        move(top_, row);
    }
    Rebuild();
}

// Contains turns away an unknown pointer before anything reads it. Between the delete and Rebuild,
// order_ still holds dangling pointers and must not be walked.
bool CLogicTreeCtrl::RemoveRow(CRowItem* row) {
    if (!Contains(row)) return false;
    // The pressed row may lie in the subtree about to go, so it is forgotten whichever row is
    // removed.
    if (pressed_ != nullptr) pressed_ = nullptr;
    if (row->parent != nullptr) {
        auto& list = row->parent->children;
        list.erase(std::find(list.begin(), list.end(), static_cast<CTreeItem*>(row)));
    } else {
        top_.erase(std::find(top_.begin(), top_.end(), row));
    }
    // The subtree goes children first; the row's destructor deletes what is left below it.
    delete static_cast<CTreeItem*>(row);
    Rebuild();
    return true;
}

void CLogicTreeCtrl::RemoveAll() {
    pressed_ = nullptr;
    for (CRowItem* row : top_) delete static_cast<CTreeItem*>(row);
    top_.clear();
    Rebuild();
}

// Derives the flat order_ from the tree, a parent before its children, and numbers the rows by it:
// A with child B, then C, get 0, 1, 2. Collapsed rows are included, so walks that need positions
// test IsShown. It has to run after a change to top_ or to a list of children.
void CLogicTreeCtrl::Rebuild() {
    order_.clear();
    std::function<void(CTreeItem*)> walk = [&](CTreeItem* item) {
        auto* row = static_cast<CRowItem*>(item);
        row->displayIndex = int(order_.size());
        order_.push_back(row);
        for (CTreeItem* child : item->children) walk(child);
    };
    for (CRowItem* row : top_) walk(row);
    update();
}

// The first selected row in display order. When Ctrl has selected several, the sheet, the menu and
// the delete act on this one.
CRowItem* CLogicTreeCtrl::Selected() const {
    for (CRowItem* row : order_) {
        if (row->selected()) return row;
    }
    return nullptr;
}

void CLogicTreeCtrl::ClearSelection() {
    for (CRowItem* row : order_) row->SetSelected(false);
}

int CLogicTreeCtrl::ContentHeight() const {
    int h = 0;
    for (const CRowItem* row : order_) {
        if (row->IsShown()) h += row->height;
    }
    return h + 20;
}

// Walks the shown rows from -vpos_, the client y of the first row's top. With vpos_ 30 and rows of
// 40 and 50 pixels, the rows start at -30 and 10, so y 10 already belongs to the second. When
// nothing is hit, top is left unchanged.
CRowItem* CLogicTreeCtrl::RowAt(int y, int* top) const {
    int t = -vpos_;
    for (CRowItem* row : order_) {
        if (!row->IsShown()) continue;
        if (y >= t && y < t + row->height) {
            if (top != nullptr) *top = t;
            return row;
        }
        t += row->height;
    }
    return nullptr;
}

// Takes y before x. The edge test comes before the body test and reaches 2 pixels to both sides of
// a row's bottom: for a row from 0 to 40, y 38 to 42 resizes it, although 40 to 42 lie in the next
// row.
CLogicTreeCtrl::Hit CLogicTreeCtrl::HitTest(int y, int x, CRowItem** hit) const {
    *hit = nullptr;
    int t = -vpos_;
    for (CRowItem* row : order_) {
        if (!row->IsShown()) continue;
        const int bottom = t + row->height;
        if (std::abs(y - bottom) <= 2) {
            *hit = row;
            return HIT_RESIZE;
        }
        if (y >= t && y < bottom) {
            *hit = row;
            // Sums up the column that DrawItem reaches by passing the level down. With indents of
            // 0 the box is centred at x 10 for a top-level row and at x 20 for its child. If the
            // two sums differed, clicks would miss the drawn box.
            int level = 0;
            for (const CTreeItem* p = row->parent; p != nullptr; p = p->parent)
                level += kLevelStep + p->indent;
            const int bx = level + kLevelStep + row->indent;
            const int m = t + row->height / 2;
            if (!row->children.empty() && std::abs(x - bx) <= kLevelStep / 2 &&
                std::abs(y - m) <= kLevelStep / 2) {
                return HIT_BOX;
            }
            return HIT_BODY;
        }
        t = bottom;
    }
    return HIT_NONE;
}

// Draws the row and, when it is expanded, its subtree. y is a reference that moves on by the drawn
// heights, so the next sibling starts where the subtree ended.
void CLogicTreeCtrl::DrawItem(ICanvas& c, CRowItem* row, int& y, int level, int width) {
    const int h = row->height;
    const int m = y + h / 2;
    const bool selected = row->selected();
    c.FillGradient({0, y, width, y + h},
                   selected ? MakeArgb(255, 255, 231, 162) : MakeArgb(255, 250, 250, 250),
                   selected ? MakeArgb(255, 255, 200, 100) : MakeArgb(255, 226, 226, 230));
    c.SetPen(MakeArgb(255, 200, 200, 200), 1, PenStyle::Solid);
    c.DrawLine(0, y + h - 1, width, y + h - 1);
    const int x = level + kLevelStep + row->indent;
    c.SetPen(MakeArgb(255, 128, 128, 128), 1, PenStyle::Dot);
    c.DrawLine(x, m, x + 10, m);
    if (!row->children.empty()) {
        const CanvasRect box{x - 5, m - 5, x + 5, m + 5};
        c.FillGradient(box, MakeArgb(255, 250, 250, 250), MakeArgb(255, 200, 200, 200));
        c.SetPen(MakeArgb(255, 0, 0, 0), 1, PenStyle::Solid);
        c.SetBrush(0);
        c.DrawRect(box);
        c.DrawLine(x - 3, m, x + 3, m);
        if (!row->expanded()) c.DrawLine(x, m - 3, x, m + 3);
    }
    c.SetFont({L"Arial", 12, 400});
    c.SetTextColor(MakeArgb(255, 0, 0, 0));
    c.DrawText({x + 10, y, width, y + h}, row->Text(), TEXT_LEFT | TEXT_VCENTER);
    row->NotifyImps(&c, 0, y, width, y + h);
    y += h;
    if (row->expanded()) {
        for (CTreeItem* child : row->children)
            DrawItem(c, static_cast<CRowItem*>(child), y, x + 10 - kLevelStep, width);
    }
}

void CLogicTreeCtrl::Paint(ICanvas& c) {
    c.FillRect({0, 0, width(), height()}, ButtonFace());
    int y = -vpos_;
    for (CRowItem* row : top_) {
        if (y > height()) break;
        DrawItem(c, row, y, 0, width());
    }
    if (mouseState_ == 3 && dropLine_ >= 0) {
        c.FillRect({0, dropLine_ - 1, width(), dropLine_ + 2}, MakeArgb(200, 255, 0, 0));
    }
}

void CLogicTreeCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QtCanvas canvas(p);
    Paint(canvas);
}

// A row without children folds its parent instead. Folding changes the content height and which
// waveform rows are shown, so the control is refreshed along with the tree.
void CLogicTreeCtrl::ToggleExpand(CRowItem* row) {
    if (row == nullptr) return;
    if (row->children.empty()) {
        if (row->parent != nullptr) row->parent->SetExpanded(false);
    } else {
        row->SetExpanded(!row->expanded());
    }
    view_->ctrl()->UpdateScrollBars();
    view_->ctrl()->viewport()->update();
    update();
}

void CLogicTreeCtrl::ShowSelectedProperties() {
    CRowItem* row = Selected();
    if (row == nullptr) return;
    std::wstring xml;
    row->GetProperties(0, 0, xml);
    view_->ShowSheet(xml, L"TREE");
}

// Reorders top-level rows and refuses nested ones. The target is looked up after the erase, which
// invalidates iterators and shifts positions: with A, B, C, dropping A behind C leaves B, C, finds
// C at 1 and inserts at 2, giving B, C, A.
bool CLogicTreeCtrl::Drop(CRowItem* row, CRowItem* target, bool before) {
    if (row == nullptr || target == nullptr || row == target) return false;
    if (row->parent != nullptr || target->parent != nullptr) return false;
    top_.erase(std::find(top_.begin(), top_.end(), row));
    auto at = std::find(top_.begin(), top_.end(), target);
    top_.insert(before ? at : at + 1, row);
    Rebuild();
    view_->ctrl()->UpdateScrollBars();
    view_->ctrl()->viewport()->update();
    return true;
}

// Starts what the move and release handlers carry on through mouseState_: 0 idle, 1 resizing a
// row, 2 pressed on a row's body, 3 dragging it. A right press selects the row but leaves the
// state alone, as the context menu acts on the selection.
void CLogicTreeCtrl::mousePressEvent(QMouseEvent* e) {
    setFocus();
    const QPoint p = e->position().toPoint();
    CRowItem* row = nullptr;
    const Hit hit = HitTest(p.y(), p.x(), &row);
    if (e->button() == Qt::RightButton) {
        ClearSelection();
        if (row != nullptr) row->SetSelected(true);
        if (row != pressed_ && row != nullptr) ShowSelectedProperties();
        pressed_ = row;
        update();
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    if (hit == HIT_NONE) {
        ClearSelection();
    } else if (hit == HIT_RESIZE) {
        mouseState_ = 1;
        savedHeight_ = row->height;
        setCursor(FrameCursor(4003));
    } else if (hit == HIT_BOX) {
        ToggleExpand(row);
    } else {
        if (!(e->modifiers() & Qt::ControlModifier)) {
            for (CRowItem* r : order_) {
                if (r != row) r->SetSelected(false);
            }
        }
        row->SetSelected(!row->selected());
        if (row != pressed_) ShowSelectedProperties();
        mouseState_ = 2;
    }
    pressed_ = row;
    pressPoint_ = p;
    update();
}

void CLogicTreeCtrl::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (mouseState_ == 1 && pressed_ != nullptr) {
        // Measured from the press, so that moves do not add up: height 60, pressed at y 100 and
        // now at 130, asks for 90.
        pressed_->SetHeight(savedHeight_ + (p.y() - pressPoint_.y()));
        view_->ctrl()->viewport()->update();
        update();
    } else if (mouseState_ == 2) {
        // Travel is x and y added: 3 and 3 start a drag, 3 and 2 do not, so the small movement of
        // a click reorders nothing.
        if ((p - pressPoint_).manhattanLength() > 5) {
            mouseState_ = 3;
            dragTimer_.start(100, this);
        }
    }
    if (mouseState_ == 3) {
        int top = 0;
        CRowItem* target = RowAt(p.y(), &top);
        const bool can = target != nullptr && pressed_ != nullptr && target->parent == nullptr &&
                         pressed_->parent == nullptr;
        // The line marks the edge where the row would land, or is -1 for none. For a target from
        // 100 to 140, y 110 gives 100 and y 125 gives 140; mouseReleaseEvent splits at the same
        // middle.
        dropLine_ = can ? (p.y() < top + target->height / 2 ? top : top + target->height) : -1;
        setCursor(can ? FrameCursor(4017) : QCursor(Qt::ForbiddenCursor));
        update();
    } else if (mouseState_ == 0) {
        CRowItem* row = nullptr;
        setCursor(HitTest(p.y(), p.x(), &row) == HIT_RESIZE ? FrameCursor(4003)
                                                               : QCursor(Qt::ArrowCursor));
    }
}

void CLogicTreeCtrl::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (mouseState_ == 1 && pressed_ != nullptr) {
        HeightChanged(pressed_);
    } else if (mouseState_ == 3) {
        int top = 0;
        CRowItem* target = RowAt(p.y(), &top);
        if (target != nullptr) Drop(pressed_, target, p.y() < top + target->height / 2);
    }
    mouseState_ = 0;
    dragTimer_.stop();
    dropLine_ = -1;
    pressed_ = nullptr;
    setCursor(Qt::ArrowCursor);
    update();
}

void CLogicTreeCtrl::DeleteSelected() {
    CRowItem* row = Selected();
    if (row == nullptr || row->parent != nullptr) return;
    // The owner holds the row's painters and data: it lets them go and removes the row.
    ILogicCallback* owner = view_->callback;
    // An answer of 0, like having no owner, leaves the removal to the view. After this line row
    // may dangle and must not be read.
    if (owner == nullptr || owner->DeleteRow(row) == 0) view_->RemoveRow(row);
    view_->ctrl()->UpdateScrollBars();
    view_->ctrl()->viewport()->update();
    update();
    // The row's sheet went with it.
    view_->ctrl()->Command(ID_VIEW_SHEET);
}

void CLogicTreeCtrl::HeightChanged(CRowItem* row) {
    for (CTreeItem* child : row->children) child->SetHeight(row->height);
    view_->ctrl()->UpdateScrollBars();
    view_->ctrl()->viewport()->update();
}

// Expands or folds a row from its body. The box is left out because the first press has already
// toggled it.
void CLogicTreeCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    CRowItem* row = nullptr;
    if (HitTest(int(e->position().y()), int(e->position().x()), &row) == HIT_BODY &&
        row != nullptr && !row->children.empty()) {
        ToggleExpand(row);
    }
}

void CLogicTreeCtrl::Scrolled(int dy) {
    CWendrickCtrl* ctrl = view_->ctrl();
    ctrl->SetScrollPosition(1, vpos_ + dy);
}

// Scrolls while a dragged row is held near an edge. The pointer's position is asked for, because a
// pointer at rest sends no moves. Within 20 pixels of the top or bottom, a tick every 100 ms
// scrolls by 25 as long as there is room.
void CLogicTreeCtrl::timerEvent(QTimerEvent* e) {
    if (e->timerId() != dragTimer_.timerId()) return;
    if (mouseState_ != 3) {
        dragTimer_.stop();
        return;
    }
    const int y = mapFromGlobal(QCursor::pos()).y();
    const int maximum = std::max(0, ContentHeight() - view_->ctrl()->ClientHeight());
    if (y < 20 && vpos_ > 0) {
        Scrolled(-25);
    } else if (y > height() - 20 && vpos_ < maximum) {
        Scrolled(25);
    }
}

void CLogicTreeCtrl::wheelEvent(QWheelEvent* e) {
    Scrolled(e->angleDelta().y() < 0 ? 25 : -25);
}

// Offers expand and delete for the selected row, followed by the entries the row itself supplies.
// Those are numbered from ID_ROW_MENU_FIRST, and a chosen id found in names goes back to the row
// as its NAME.
void CLogicTreeCtrl::contextMenuEvent(QContextMenuEvent* e) {
    CRowItem* row = Selected();
    if (row == nullptr) return;
    QMenu menu(this);
    QAction* expand = menu.addAction(
        QString::fromUtf8(!row->children.empty() && row->expanded() ? "折叠(&T)" : "展开(&T)"));
    expand->setData(ID_EXPAND_ROW);
    expand->setEnabled(!row->children.empty());
    // A top-level row can be taken out of the view; the rows under a bus or a decoded row
    // are its painter's.
    QAction* remove = menu.addAction(QString::fromUtf8("删除(&D)"));
    remove->setData(ID_DELETE_ROW);
    remove->setEnabled(row->parent == nullptr);
    std::map<int, std::wstring> names;
    int next = ID_ROW_MENU_FIRST;
    std::wstring text;
    if (row->LoadMenu(text, 0)) BuildMenuFromXml(menu, nullptr, names, next, text);
    const int id = RunMenu(menu, e->globalPos());
    if (names.count(id) != 0) {
        // The name goes into an attribute, where an unescaped quote or ampersand would break the
        // element.
        row->RunMenuCommand(L"<ITEM TYPE=\"Tree\" NAME=\"" + EscapeXmlText(names[id]) + L"\"/>");
    } else if (id == ID_EXPAND_ROW) {
        ToggleExpand(row);
    } else if (id == ID_DELETE_ROW) {
        DeleteSelected();
    } else if (id == ID_ROW_SHEET) {
        ShowSelectedProperties();
    }
}

}  // namespace Orvane3
