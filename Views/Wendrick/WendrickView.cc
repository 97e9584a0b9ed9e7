/*
 * Assembles the waveform frame and answers the calls of its host. The constructor creates the
 * child windows; Layout places them, and runs again on a resize, after a splitter drag and when
 * the tool bar or navigator is shown or hidden. Row calls go to the tree, which owns the rows,
 * while scale, position and finds go to the waveform control, whose scroll bars are updated after
 * rows change. Tool buttons, zoom steps and jumps meet in the control's Command. propertyOwner
 * records whose property sheet was shown last and decides where property calls go.
 */
#include "Views/Wendrick/WendrickView.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>
#include <cmath>

#include "Views/Wendrick/FrameIds.h"
#include "Views/Wendrick/TimeText.h"
#include "Views/Wendrick/Tips.h"
#include "common/canvas/QtCanvas.h"
#include "common/pictures/Pictures.h"

namespace Orvane3 {

using namespace wendrick;

namespace {

class CSimpleWnd final : public QWidget {
public:
    explicit CSimpleWnd(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ToQColor(ButtonFace()));
    }
};

}  // namespace

CWendrickView::CWendrickView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // The handlers connected here use ctrl_, which is created further down; they read it when
    // triggered, not now.
    BuildToolBar();
    topLeft_ = new CSimpleWnd(this);
    bottomLeft_ = new CSimpleWnd(this);
    tree_ = new CLogicTreeCtrl(this);
    ctrl_ = new CWendrickCtrl(this);
    ruler_ = new CLogicRulerCtrl(this);
    markBar_ = new CWaveMarkCtrl(this);
    markBar_->marks = &markManager;
    navigator_ = new CWaveNavigatorCtrl(this);
    navigator_->marks = &markManager;
    navigator_->hide();
    // Named, so that the windows can be told apart from outside (tests, style sheets).
    toolBar_->setObjectName(QStringLiteral("WaveToolBar"));
    timeEdit_->setObjectName(QStringLiteral("WaveTimeOffset"));
    tree_->setObjectName(QStringLiteral("WaveTree"));
    ctrl_->setObjectName(QStringLiteral("WaveCtrl"));
    ruler_->setObjectName(QStringLiteral("WaveRuler"));
    markBar_->setObjectName(QStringLiteral("WaveMarkBar"));
    navigator_->setObjectName(QStringLiteral("WaveNavigator"));
    settings_.BindInt(L"splitterpos", &splitterPos);
    // Comes last because showing can bring a resize event, and Layout uses the child windows, most
    // of them without a null test.
    show();
}

CWendrickView::~CWendrickView() {
    // Deletes the rows while the view's members still exist. The base class destroys the child
    // windows after those members are gone, and the tree's own RemoveAll then finds nothing left.
    tree_->RemoveAll();
}

void CWendrickView::BuildToolBar() {
    toolBar_ = new QToolBar(this);
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    struct Button {
        int id;
        const char* text;  // the tip (the start button has no text of its own)
        int picture;       // its image in the tool bar's picture strip
    };
    // Listed in bar order, with id 0 for a separator. Pictures are 16 pixels wide in the strip, so
    // picture 3 starts at x 48; without a strip the buttons get no icon.
    static const Button kButtons[] = {
        {ID_TOOL_POINTER, "指针模式", 0},
        {ID_TOOL_BROWSE, "阅览模式", 1},
        {ID_TOOL_MAGNIFIER, "放大镜模式", 2},
        {0, nullptr, -1},
        {ID_ZOOM_OUT, "缩小", 3},
        {ID_ZOOM_IN, "放大", 4},
        {ID_ZOOM_FULL, "缩小到全屏", 5},
        {0, nullptr, -1},
        {ID_GO_START, "到数据开始位置", 6},
        {ID_GO_PREV_PAGE, "上一页", 7},
        {ID_GO_TRIGGER, "到触发位置", 10},
        {ID_GO_NEXT_PAGE, "下一页", 8},
        {ID_GO_END, "到数据结束位置", 9},
        {0, nullptr, -1},
    };
    const HBITMAP strip = LoadPicture("Wendrick", 4015);
    for (const Button& b : kButtons) {
        if (b.id == 0) {
            toolBar_->addSeparator();
            continue;
        }
        QAction* action = toolBar_->addAction(QString::fromUtf8(b.text));
        if (strip != nullptr)
            action->setIcon(QPixmap::fromImage(strip->copy(b.picture * 16, 0, 16, 16)));
        action->setData(b.id);
        action->setToolTip(QString::fromUtf8(b.text));
        // Relies on the three tool ids being the lowest in the table. UpdateCommandStates then
        // checks the button whose id equals toolMode.
        if (b.id <= ID_TOOL_MAGNIFIER) action->setCheckable(true);
        const int id = b.id;
        connect(action, &QAction::triggered, this, [this, id] { ctrl_->Command(id); });
        actions_[id] = action;
    }
    auto* label = new QLabel(QString::fromUtf8("时间偏移"), toolBar_);
    label->setFixedWidth(60);
    toolBar_->addWidget(label);
    timeEdit_ = new QLineEdit(QStringLiteral("0s"), toolBar_);
    timeEdit_->setFixedWidth(100);
    toolBar_->addWidget(timeEdit_);
    connect(timeEdit_, &QLineEdit::returnPressed, this, [this] {
        double seconds = 0;
        // An entry that is no time text leaves the view where it is.
        if (ParseFrameTimeText(timeEdit_->text().toStdWString(), seconds)) {
            // Seconds times Pps gives the horizontal scroll position: at 200 per second, an entry
            // of 1.5 seconds scrolls to 300.
            ctrl_->SetScrollPosition(0, int64_t(std::trunc(ctrl_->Pps() * seconds)));
        }
    });
    toolBar_->hide();
}

void CWendrickView::SetTimeText(const std::wstring& text) {
    // While the field has the focus it is left alone, so that an update does not overwrite what is
    // being typed.
    if (timeEdit_ != nullptr && !timeEdit_->hasFocus())
        timeEdit_->setText(QString::fromStdWString(text));
}

void CWendrickView::UpdateCommandStates() {
    for (auto& [id, action] : actions_) {
        action->setEnabled(ctrl_->CommandEnabled(id));
        if (action->isCheckable()) action->setChecked(ctrl_->toolMode == id);
    }
}

// Stacks the tool bar, the header (mark bar over ruler), the rows and the navigator from top to
// bottom, with the splitter between left and right. The scroll bars are updated after the windows
// are placed, because their range depends on the control's new size.
void CWendrickView::Layout() {
    const QRect client = rect();
    int left = client.left(), top = client.top(), right = client.right() + 1,
        bottom = client.bottom() + 1;
    if (toolBar_ != nullptr) {
        toolBar_->setVisible(toolBarShown);
        if (toolBarShown) {
            const int h = toolBar_->sizeHint().height();
            toolBar_->setGeometry(0, top, right - left, h);
            top += h;
            toolBarHeight = h;
        }
    }
    // Keeps the left side to a third of the width: at 900, a splitter at 400 goes back to 300. The
    // result is stored, so widening the window does not restore 400. The test for 20 pixels spares
    // the position while the window has no real size.
    if (right - left > 20) splitterPos = std::min(splitterPos, (right - left) / 3);
    const int x = splitterPos + splitterWidth;
    const int h = headerHeight;
    topLeft_->setGeometry(left, top, splitterPos - left, h);
    markBar_->setGeometry(x, top, right - x, kMarkBarHeight);
    ruler_->setGeometry(x, top + kMarkBarHeight, right - x, h - kMarkBarHeight);
    top += h;
    const int y = navigatorShown ? bottom - navigatorHeight : bottom;
    tree_->setGeometry(left, top, splitterPos - left, std::max(0, y - top));
    ctrl_->setGeometry(x, top, right - x, std::max(0, y - top));
    navigator_->setVisible(navigatorShown);
    navigator_->setGeometry(x, y, right - x, bottom - y);
    bottomLeft_->setGeometry(left, y, splitterPos - left, bottom - y);
    ctrl_->UpdateScrollBars();
    ctrl_->viewport()->update();
    update();
}

QRect CWendrickView::SplitterRect() const {
    const int top = toolBarShown && toolBar_ != nullptr ? toolBar_->geometry().bottom() + 1 : 0;
    return QRect(splitterPos, top, splitterWidth, height() - top);
}

void CWendrickView::resizeEvent(QResizeEvent*) {
    Layout();
}

void CWendrickView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ToQColor(ButtonFace()));
    p.fillRect(SplitterRect(), QColor(236, 233, 216));
    // During a drag just this line follows the pointer; the windows move when mouseReleaseEvent
    // calls Layout.
    if (dragging_)
        p.fillRect(QRect(dragLast_.x() - 1, SplitterRect().top(), 3, SplitterRect().height()),
                   Qt::darkGray);
}

void CWendrickView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && SplitterRect().contains(e->position().toPoint())) {
        dragging_ = true;
        dragStart_ = dragLast_ = e->position().toPoint();
        setCursor(FrameCursor(4006));
        update();
    }
}

void CWendrickView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (dragging_) {
        dragLast_ = p;
        update();
    } else {
        setCursor(SplitterRect().contains(p) ? FrameCursor(4006) : QCursor(Qt::ArrowCursor));
    }
}

void CWendrickView::mouseReleaseEvent(QMouseEvent* e) {
    if (!dragging_) return;
    dragging_ = false;
    // Moves by the distance since the press, so it does not matter where the splitter was gripped:
    // from 200, pressed at x 202 and released at 262, it becomes 260. Layout may then cap it.
    splitterPos = std::clamp(splitterPos + (int(e->position().x()) - dragStart_.x()), 0,
                             width() - splitterWidth);
    Layout();
}

bool CWendrickView::event(QEvent* e) {
    return QWidget::event(e);
}

void CWendrickView::ShowSheet(const std::wstring& xml, const std::wstring& owner) {
    if (callback != nullptr) callback->ShowProperty(xml.c_str());
    propertyOwner = owner;
}

// --- IWendrick --------------------------------------------------------------------------------

void CWendrickView::Destroy() {
    RemoveAllRows();
    // The pointer the caller holds is invalid after this.
    delete this;
}

void CWendrickView::Invalidate() {
    ctrl_->viewport()->update();
}

void CWendrickView::UpdateView() {
    // Marks and find results may have changed: read them afresh at the next paint.
    markManager.InvalidateMarks();
    ctrl_->finds.Invalidate();
    // Unlike update, repaint draws before it returns, so the cached marks and finds have to be
    // invalidated before this point.
    tree_->repaint();
    markBar_->repaint();
    ruler_->repaint();
    navigator_->repaint();
    UpdateCommandStates();
    ctrl_->viewport()->update();
}

IRowItem* CWendrickView::AddRow(IRowItem* parent) {
    CRowItem* p = parent != nullptr ? static_cast<CRowItem*>(parent) : nullptr;
    // A parent that is not in the tree is refused by comparing pointers, before anything reads it.
    if (p != nullptr && !tree_->Contains(p)) return nullptr;
    CRowItem* row = tree_->AddRow(p);
    ctrl_->UpdateScrollBars();
    return row;
}

void CWendrickView::RemoveRow(IRowItem* row) {
    if (row == nullptr) return;
    CRowItem* r = static_cast<CRowItem*>(row);
    if (ctrl_->hoveredRow == r) ctrl_->hoveredRow = nullptr;
    if (tree_->RemoveRow(r)) {
        // The hovered row may have been below the removed one and deleted with it, so the pointer
        // is cleared whatever it held.
        ctrl_->hoveredRow = nullptr;
        ctrl_->UpdateScrollBars();
    }
}

int CWendrickView::GetRowIndex(IRowItem* row) {
    CRowItem* r = static_cast<CRowItem*>(row);
    return row != nullptr && tree_->Contains(r) ? tree_->IndexOf(r) : -1;
}

void CWendrickView::MoveRow(IRowItem* row, int index) {
    CRowItem* r = static_cast<CRowItem*>(row);
    if (row == nullptr || !tree_->Contains(r)) return;
    tree_->MoveRow(r, index);
    ctrl_->UpdateScrollBars();
    ctrl_->viewport()->update();
}

void CWendrickView::RemoveAllRows() {
    ctrl_->hoveredRow = nullptr;
    tree_->RemoveAll();
    ctrl_->UpdateScrollBars();
}

void CWendrickView::ShowToolBar(int show) {
    toolBarShown = show != 0;
    Layout();
}

void CWendrickView::ShowNavigator(int show) {
    navigatorShown = show != 0;
    Layout();
}

void CWendrickView::SetGridLines(int horizontal, int vertical) {
    ctrl_->horizontalGrid = horizontal != 0;
    ctrl_->verticalGrid = vertical != 0;
    Invalidate();
}

void CWendrickView::SetMode(int mode) {
    ctrl_->toolMode = ID_TOOL_POINTER + mode;
}
int CWendrickView::GetMode() {
    return ctrl_->toolMode - ID_TOOL_POINTER;
}

// The axis, the finds and the mark manager keep the rate separately and have to change together.
// Finds are invalidated so that nothing worked out at the old rate is drawn.
void CWendrickView::SetFrequency(double rate) {
    ctrl_->axis.rate = rate;
    ctrl_->finds.rate = rate;
    ctrl_->finds.Invalidate();
    markManager.SetRate(rate);
    ruler_->update();
    ctrl_->viewport()->update();
}

double CWendrickView::GetFrequency() {
    return ctrl_->axis.rate;
}
void CWendrickView::SetDataLength(uint64_t length) {
    ctrl_->SetDataLength(length);
}
uint64_t CWendrickView::GetDataLength() {
    return ctrl_->axis.length;
}

void CWendrickView::GetZoomRange(int* minimum, int* maximum) {
    if (minimum != nullptr) *minimum = ctrl_->GetFitZoom();
    if (maximum != nullptr) *maximum = ctrl_->GetMaxZoom();
}

void CWendrickView::SetZoom(int level) {
    ctrl_->axis.zoom = ctrl_->axis.ClampZoom(level);
    // The scroll range follows the level at once (nothing is repainted), so that a position
    // set next is clamped against this level's range and not the previous one's.
    ctrl_->UpdateScrollBars();
}
int CWendrickView::GetZoom() {
    return ctrl_->axis.zoom;
}

// Queued to the event loop, so GetZoom called right afterwards still gives the old level. With
// ctrl_ as the context object, Qt drops the call if the control is destroyed first. ZoomOut and
// ZoomFull work the same way.
void CWendrickView::ZoomIn() {
    QMetaObject::invokeMethod(
        ctrl_, [c = ctrl_] { c->Command(ID_ZOOM_IN); }, Qt::QueuedConnection);
}
void CWendrickView::ZoomOut() {
    QMetaObject::invokeMethod(
        ctrl_, [c = ctrl_] { c->Command(ID_ZOOM_OUT); }, Qt::QueuedConnection);
}
void CWendrickView::ZoomFull() {
    QMetaObject::invokeMethod(
        ctrl_, [c = ctrl_] { c->Command(ID_ZOOM_FULL); }, Qt::QueuedConnection);
}

void CWendrickView::GoTo(int where) {
    // The argument is an offset from the first jump id, so renumbering those ids changes what
    // callers get.
    ctrl_->Command(ID_GO_START + where);
}
void CWendrickView::ScrollTo(int64_t sample) {
    ctrl_->ScrollToSample(sample);
}

void CWendrickView::SetCallBack(ILogicCallback* cb) {
    callback = cb;
    ctrl_->finds.callback = cb;
    markManager.SetCallback(cb);
    markManager.SubscribeGroup(1);
}

// Gives the selected row's sheet when a row's sheet was shown last. With no row selected, or an
// empty text, it falls back to the view's sheet and resets propertyOwner, so that a following
// SetProperty reaches the sheet just returned.
std::wstring CWendrickView::GetProperties() {
    std::wstring text;
    if (!propertyOwner.empty() && propertyOwner != L"VIEW") {
        if (CRowItem* row = tree_->Selected()) row->GetProperties(0, 0, text);
    }
    if (text.empty()) {
        propertyOwner = L"VIEW";
        text = ctrl_->GetViewProperties();
    }
    return text;
}

int CWendrickView::SetProperty(const wchar_t* path, const wchar_t* value, std::wstring*) {
    if (path == nullptr || value == nullptr) return 0;
    if (propertyOwner == L"TREE") {
        CRowItem* row = tree_->Selected();
        const int before = row != nullptr ? row->height : 0;
        const int r = row != nullptr && row->SetProperty(path, value) ? 1 : 0;
        // An edited property may have changed the height; HeightChanged then passes it on to the
        // row's children and updates the scroll bars.
        if (row != nullptr && row->height != before) tree_->HeightChanged(row);
        ctrl_->viewport()->update();
        tree_->update();
        return r;
    }
    if (propertyOwner == L"VIEW") {
        ctrl_->SetViewProperty(path, value);
        return 1;
    }
    return 0;
}

int CWendrickView::Invoke(uint32_t id, MessageArg first, MessageArg) {
    if (id == MSG_FIND_SHOW_FIND) {
        ctrl_->ShowFind(first.AsUInt32());
    } else if (id == MSG_FIND_SHOW_FINDS) {
        ctrl_->finds.showAll = first.AsUInt32() != 0;
        ctrl_->viewport()->update();
    }
    return 0;
}

}  // namespace Orvane3

// Returns null when the memory for the view cannot be had. The view is deleted by Destroy or along
// with its parent widget, so the pointer must not be used after either.
extern "C" __attribute__((visibility("default"))) Orvane3::IWendrick* CreateWendrick(HWND parent) {
    auto* view = new (std::nothrow) Orvane3::CWendrickView(parent);
    return view;
}
