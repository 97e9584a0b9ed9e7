// The waveform control: time axis, scrolling, painting, tools, mouse, menus, tooltips and the
// view's property sheet.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimerEvent>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "Views/Wendrick/BitmapFile.h"
#include "Views/Wendrick/FrameIds.h"
#include "Views/Wendrick/TimeText.h"
#include "Views/Wendrick/Tips.h"
#include "Views/Wendrick/WendrickView.h"
#include "Views/Wendrick/XmlChildren.h"
#include "common/Resource.h"
#include "common/canvas/QtCanvas.h"
#include "platform/file_dialog.h"
#include "platform/number.h"
#include "platform/prompt.h"

namespace Orvane3 {

using namespace wendrick;

namespace {

constexpr uint16_t kViewSheetResource = 4028;

// The order of the SETUP elements matters: the constructor binds background as child 1 and
// ViewSYNC as child 3 by position. MarkGroup and FindGroup are looked up by NAME, and
// BuildViewSheet fills in their lists before the sheet is shown.
ORVANE_HTML_RESOURCE(kViewSheetResource,
                     R"(<?xml version="1.0"  encoding="GB2312" ?>
<WAVEFROM NAME="waveform" CAPTION="窗口属性" CTYPE="category" VALUE="1">
<SETUP NAME="background" CAPTION="背景颜色" CTYPE="COLOR" VALUE="0;255;0" TIP="窗口背景颜色"/>
<SETUP NAME="font" CAPTION="字体" CTYPE="FONT" VALUE="宋体;12pt;bold" TIPS="字体设置" HIDE="1"/>
<SETUP NAME="ViewSYNC" CAPTION="消息是否同步" CTYPE="ENUM" HIDE="1" OPTIONS="FALSE;TRUE" VALUE="0" TIP="是否使用视图同步"/>
<SETUP NAME="MarkGroup" CAPTION="标签组" CTYPE="ENUM" OPTIONS="BaseMark;" OPTIONVALUE="0;" VALUE="0" TIP="选择需要显示的标签组"/>
<SETUP NAME="FindGroup" CAPTION="查找组" CTYPE="ENUM" OPTIONS="" OPTIONVALUE="0;" VALUE="0" TIP="选择需要显示的查找结果组"/>
</WAVEFROM>)");

constexpr const wchar_t* kOptionsTemplate =
    L"<wavectrl background=\"0;0;0\" font=\"Arial;12pt\" zoom=\"0\" hscroll=\"0\" size=\"0\" "
    L"min=\"0\" max=\"0\" />";

QString Q(const std::wstring& s) {
    return QString::fromStdWString(s);
}

QAction* AddCommand(QMenu& menu, int id, const char* caption) {
    QAction* a = menu.addAction(QString::fromUtf8(caption));
    a->setData(id);
    return a;
}

// Gives the action to insert before, or null when the menu has no such command; QMenu then puts
// the new entry at the end.
QAction* FindCommand(QMenu& menu, int id) {
    for (QAction* a : menu.actions()) {
        if (MenuCommandId(a) == id) return a;
    }
    return nullptr;
}

std::wstring Fixed(double v) {
    return platform::FormatDoubleFixed(v, 6);
}

}  // namespace

CWendrickCtrl::CWendrickCtrl(CWendrickView* view) : QAbstractScrollArea(view), view_(view) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    // Without tracking, moves would arrive only while a button is held, and the lens, the mark
    // cursor and the ruler need them at other times too.
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The actions are taken instead of the changed values, because the bar holds only a scaled
    // thumb; the true position is axis.position, which is wider than the bar's int.
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { OnHorizontalAction(action); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int action) { OnVerticalAction(action); });
    clock_.start();
    sheet_.LoadXml(LoadHtmlResource(kViewSheetResource));
    sheet_.BindValue<XMLVALUE::COLOR>(sheet_.MakeChildId(0, 1), L"VALUE", &background);
    sheet_.BindValue<XMLVALUE::INT32>(sheet_.MakeChildId(0, 3), L"VALUE", &viewSync);
    sheet_.ExchangeBoundValues(0, XML_EXCHANGE_SAVE);
    finds.rate = axis.rate;
    // Tips of fewer than six characters are not worth a window.  (Nothing sleeps on this
    // thread before a tip: the rest of the pointer is the wait.)
    tips_ = new FrameTips(
        viewport(), [this](QPoint p) { return Q(ToolTipAt(p)); }, 300, 6);
}

int CWendrickCtrl::ClientWidth() const {
    return viewport()->width();
}
int CWendrickCtrl::ClientHeight() const {
    return viewport()->height();
}

void CWendrickCtrl::SetCursorId(int id) {
    cursorId_ = id;
    // 0 the arrow, 1 the cross of the magnifier; the others are the frame's own pictures.
    if (id == 0)
        viewport()->setCursor(Qt::ArrowCursor);
    else if (id == 1)
        viewport()->setCursor(Qt::CrossCursor);
    else
        viewport()->setCursor(FrameCursor(id));
}

// --- geometry, zoom and scroll ----------------------------------------------------------------

void CWendrickCtrl::UpdateScrollBars() {
    axis.width = ClientWidth();
    axis.UpdateRange();
    QScrollBar* v = verticalScrollBar();
    const int content = view_->tree()->ContentHeight();
    // Blocked so that neither the handlers connected in the constructor nor QAbstractScrollArea's
    // own scrolling react to values set by the program.
    v->blockSignals(true);
    // Rows 600 pixels high in a view of 400 give a range of 0 to 200; rows that fit give 0 to 0.
    v->setRange(0, std::max(0, content - ClientHeight()));
    v->setPageStep(std::max(1, ClientHeight()));
    v->setSingleStep(25);
    v->setValue(view_->tree()->vpos());
    v->blockSignals(false);
    QScrollBar* h = horizontalScrollBar();
    h->blockSignals(true);
    h->setRange(0, std::max(0, axis.BarMaximum() - axis.page));
    h->setPageStep(std::max(1, axis.page));
    h->setSingleStep(100);
    h->blockSignals(false);
    SetThumb();
    CWaveNavigatorCtrl* nav = view_->navigator();
    // From pixels to samples: position / Pps is seconds, times the rate is samples. Position 200
    // at 100 pixels per second and 1000 samples per second gives sample 2000.
    nav->visibleBegin = TruncToPixel(double(axis.position) * axis.rate / Pps());
    nav->visibleEnd = TruncToPixel(double(axis.position + axis.width) * axis.rate / Pps());
}

// Shows the axis position on the bar. Inside actionTriggered Qt takes over the slider position as
// the new value once the handler returns, so setting it here makes the bar follow the accepted
// position and not the user's raw movement. The signals are blocked because setSliderPosition can
// itself trigger another action.
void CWendrickCtrl::SetThumb() {
    QScrollBar* h = horizontalScrollBar();
    h->blockSignals(true);
    h->setValue(axis.ThumbOf(axis.position));
    h->setSliderPosition(axis.ThumbOf(axis.position));
    h->blockSignals(false);
}

// repaint draws at once instead of queueing, so the axis and the tree must be up to date before
// this is called. The command states are refreshed too, because they depend on the zoom.
void CWendrickCtrl::RefreshSiblings() {
    view_->tree()->repaint();
    view_->markBar()->repaint();
    view_->ruler()->repaint();
    view_->navigator()->repaint();
    view_->UpdateCommandStates();
}

int64_t CWendrickCtrl::SetScrollPosition(int bar, int64_t p) {
    if (bar == 1) {
        const int maximum = std::max(0, view_->tree()->ContentHeight() - ClientHeight());
        const int y = int(std::clamp<int64_t>(p, 0, maximum));
        view_->tree()->SetVPos(y);
        view_->tree()->repaint();
        viewport()->update();
        QScrollBar* v = verticalScrollBar();
        v->blockSignals(true);
        v->setValue(y);
        v->setSliderPosition(y);
        v->blockSignals(false);
        return y;
    }
    // The axis decides the position it accepts, so the lines below read axis.position and not p.
    axis.SetPosition(p);
    view_->markBar()->update();
    view_->ruler()->position = axis.position;
    view_->ruler()->repaint();
    CWaveNavigatorCtrl* nav = view_->navigator();
    nav->visibleBegin = TruncToPixel(double(axis.position) * axis.rate / Pps());
    nav->visibleEnd = TruncToPixel(double(axis.position + axis.page) * axis.rate / Pps());
    nav->repaint();
    view_->SetTimeText(FrameTimeText(double(axis.position) / Pps()));
    SetThumb();
    viewport()->update();
    return axis.position;
}

// Scrolls the time axis in steps, the rows in one go. The first step of the quick series is taken
// and timed; if it needed under 100 ms, the series is asked for again with more set to true. The
// loop starts at 1 because the first step is already done, and SmoothSteps must return at least
// one step for front to be valid.
void CWendrickCtrl::SmoothScrollTo(int bar, int64_t target) {
    if (bar == 1) {
        SetScrollPosition(1, target);
        return;
    }
    QElapsedTimer first;
    first.start();
    const std::vector<int64_t> quick = axis.SmoothSteps(target, false);
    SetScrollPosition(0, quick.front());
    const bool more = first.elapsed() < 100;
    const std::vector<int64_t> steps = axis.SmoothSteps(target, more);
    for (std::size_t i = 1; i < steps.size(); ++i) SetScrollPosition(0, steps[i]);
}

// Zooms while keeping the sample under viewport column x in place. With x = 50, position 100, 1000
// samples per second and a change from 100 to 200 pixels per second, the sample is 150 * 1000 /
// 100 = 1500 and the new position 200 * 1500 / 1000 - 50 = 250.
void CWendrickCtrl::ZoomAt(int level, int x) {
    // Read before the zoom changes, since SampleAt uses the current scale.
    const double s = axis.SampleAt(x);
    axis.zoom = axis.ClampZoom(level);
    UpdateScrollBars();
    RefreshSiblings();
    SetScrollPosition(0, TruncToPixel(Pps() * s / axis.rate - double(x)));
}

// The navigator takes its scroll range from the axis, so axis.SetDataLength comes first. A return
// value of 0 or more is a position to scroll back to; a negative one leaves the view where it is.
void CWendrickCtrl::SetDataLength(uint64_t length) {
    CWaveNavigatorCtrl* nav = view_->navigator();
    nav->dataBegin = 0;
    nav->dataEnd = int64_t(length);
    const int64_t back = axis.SetDataLength(length);
    nav->scrollBegin = axis.first;
    nav->scrollEnd = axis.last;
    if (back >= 0) SmoothScrollTo(0, back);
    UpdateScrollBars();
}

void CWendrickCtrl::ScrollToSample(int64_t sample) {
    const int64_t target = axis.ScrollTarget(double(sample));
    if (target >= 0) SmoothScrollTo(0, target);
}

// Works out the wanted position from axis.position, not from the bar, and lets SetScrollPosition
// limit it. An action without a case keeps the position, and the thumb is simply put back.
void CWendrickCtrl::OnHorizontalAction(int action) {
    const int64_t P = axis.position, n = axis.page;
    int64_t p = P;
    QScrollBar* h = horizontalScrollBar();
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            p = P - 100;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            p = P + 100;
            break;
        case QAbstractSlider::SliderPageStepSub:
            p = P - n;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            p = P + n;
            break;
        case QAbstractSlider::SliderMove:
            p = axis.PositionOfThumb(h->sliderPosition());
            break;
        case QAbstractSlider::SliderToMinimum:
            p = 0;
            break;
        case QAbstractSlider::SliderToMaximum:
            p = axis.high;
            break;
        default:
            break;
    }
    SetScrollPosition(0, p);
}

// The vertical bar counts in pixels of the rows, so its values need no conversion as they do on
// the time axis. A single step is 25 pixels, as with the arrow keys and the wheel with Shift.
void CWendrickCtrl::OnVerticalAction(int action) {
    QScrollBar* v = verticalScrollBar();
    const int y = view_->tree()->vpos(), n = v->pageStep();
    int64_t p = y;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            p = y - 25;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            p = y + 25;
            break;
        case QAbstractSlider::SliderPageStepSub:
            p = y - n;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            p = y + n;
            break;
        case QAbstractSlider::SliderMove:
            p = v->sliderPosition();
            break;
        case QAbstractSlider::SliderToMinimum:
            p = v->minimum();
            break;
        case QAbstractSlider::SliderToMaximum:
            p = v->maximum();
            break;
        default:
            break;
    }
    SetScrollPosition(1, p);
}

void CWendrickCtrl::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    UpdateScrollBars();
    RefreshSiblings();
}

bool CWendrickCtrl::CommandEnabled(int id) const {
    switch (id) {
        case ID_ZOOM_IN:
            return axis.zoom < axis.MaxZoom();
        case ID_ZOOM_OUT:
        case ID_ZOOM_FULL:
            return axis.zoom > axis.FitZoom();
        default:
            return true;
    }
}

// Carries out a command by its id. Several take their place from state left by the mouse handlers:
// adding a mark uses lastPoint, deleting or activating one uses draggedMark, and zooming to a
// range, pictures and measurements use the points of the last drag. That state must be set before
// the command runs.
void CWendrickCtrl::Command(int id) {
    const int centre = ClientWidth() / 2;
    switch (id) {
        case ID_TOOL_POINTER:
        case ID_TOOL_BROWSE:
        case ID_TOOL_MAGNIFIER:
            toolMode = id;
            SetCursorId(id == ID_TOOL_BROWSE ? 4018 : id == ID_TOOL_MAGNIFIER ? 1 : 0);
            view_->UpdateCommandStates();
            viewport()->update();
            break;
        case ID_ZOOM_IN:
            ZoomAt(axis.zoom + 1, centre);
            break;
        case ID_ZOOM_OUT:
            ZoomAt(axis.zoom - 1, centre);
            break;
        case ID_ZOOM_FULL:
            // The whole capture: the fit level from the data's start, wherever the view was.
            ZoomAt(axis.FitZoom(), 0);
            SetScrollPosition(0, axis.low);
            break;
        case ID_GO_START:
            SetScrollPosition(0, 0);
            break;
        case ID_GO_PREV_PAGE:
            SetScrollPosition(0, axis.position - axis.page);
            break;
        case ID_GO_TRIGGER:
            // The trigger position is the mark the owner put on the rows (the trigger mark of
            // their data): the first shown row that has one, centred in the view.
            if (const uint32_t mark = TriggerMark()) CenterOnMark(mark);
            break;
        case ID_GO_NEXT_PAGE:
            SetScrollPosition(0, axis.position + axis.page);
            break;
        case ID_GO_END:
            SetScrollPosition(0, axis.high);
            break;
        case ID_ADD_MARK:
            view_->markManager.AddMark(axis.SampleAt(lastPoint.x()));
            RefreshSiblings();
            viewport()->update();
            break;
        case ID_VIEW_SHEET:
            // Sheet state 0 sends later edits to the view's own sheet in SetViewProperty, not to a
            // row picked earlier.
            sheetState = 0;
            ShowSheet(GetViewProperties());
            break;
        case ID_ZOOM_RANGE:
            ZoomToSelection();
            break;
        case ID_SAVE_PICTURE: {
            FileDialogRequest request;
            request.kind = FileDialogRequest::Save;
            request.parent = this;
            request.defaultExt = L"bmp";
            request.filter = L"bitmap files(*.bmp)|*.bmp|All Files(*.*)|*.*||";
            request.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
            if (const auto path = ShowFileDialog(request)) {
                if (!SavePicture(*path)) {
                    platform::MessageBox(this, L"图片保存失败：" + *path, L"保存成图片",
                                         MB_OK | MB_ICONERROR);
                }
            }
            break;
        }
        case ID_COPY_PICTURE:
            if (QClipboard* clipboard = QGuiApplication::clipboard())
                clipboard->setImage(SelectionPicture());
            break;
        case ID_ADD_MEASURE:
            AddMeasurement();
            break;
        case ID_DELETE_MARK:
            view_->markManager.DeleteMark(draggedMark);
            RefreshSiblings();
            viewport()->update();
            break;
        case ID_DELETE_ALL_MARKS:
            if (platform::MessageBox(this, L"确定删除所有标签吗？", L"删除所有标签",
                                     MB_YESNO | MB_ICONQUESTION) == IDYES) {
                view_->markManager.DeleteAllMarks();
            }
            RefreshSiblings();
            viewport()->update();
            break;
        case ID_ACTIVATE_MARK:
            view_->markManager.ActivateMark(draggedMark);
            break;
        default:
            break;
    }
}

// --- painting ---------------------------------------------------------------------------------

int CWendrickCtrl::ColumnOf(double v, double begin) const {
    // Rounds the value's own pixel up first and subtracts the scroll offset afterwards, so that a
    // mark keeps its pixel on the axis while the view scrolls. At 100 pixels and 1000 samples per
    // second, sample 123 is pixel 12.3, and adding 0.9999 and cutting gives 13; with begin at 50,
    // pixel 5, the column is 8.
    const double pps = Pps();
    return int(
        TruncToPixel(double(TruncToPixel(pps * v / axis.rate + 0.9999)) - pps * begin / axis.rate));
}

void CWendrickCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    QtCanvas canvas(painter);
    Paint(canvas);
}

// Draws the layers from the bottom up: content, then the selection box while one is dragged, then
// the lens. The negative scroll offset of the tree moves the rows up.
void CWendrickCtrl::Paint(ICanvas& canvas) {
    const double begin = axis.VisibleBegin();
    const double end = begin + double(ClientWidth()) * axis.rate / Pps();
    const CanvasRect client{0, 0, ClientWidth(), ClientHeight()};
    PaintContent(canvas, client, begin, end, -view_->tree()->vpos(), axis.zoom);
    if (dragState == 1) PaintSelection(canvas);
    if (toolMode == ID_TOOL_MAGNIFIER && inLens_) PaintLens(canvas, lastPoint);
}

// Paints one stretch of time into rect, for the viewport and again for the lens with another zoom
// and row offset. For that reason the scale of rows, marks and finds comes from level and their
// range from begin and end, not from the zoom of the axis.
void CWendrickCtrl::PaintContent(ICanvas& c, const CanvasRect& rect, double begin, double end,
                                 int y0, int level) {
    const double pps = TimeAxis::PixelsPerSecond(level);
    const double rate = axis.rate;
    auto column = [&](double v) {
        return rect.left + int(TruncToPixel(double(TruncToPixel(pps * v / rate + 0.9999)) -
                                            pps * begin / rate));
    };
    CanvasStateSaver keep(c);
    // Off for the background, grid and rows, whose straight lines stay one pixel sharp; switched
    // on again for marks and overlays.
    c.SetAntialias(false);
    c.FillRect(rect, ArgbOf(background));
    c.SetFont({L"Arial", 14, 400});
    const Argb grid = MakeArgb(255, 50, 50, 50);
    c.SetPen(grid, 1, PenStyle::Solid);
    if (verticalGrid) {
        std::vector<CanvasPoint> lines;
        for (int x = int(axis.position % 10); x <= rect.right; x += 10) {
            lines.push_back({rect.left + x, rect.top});
            lines.push_back({rect.left + x, rect.bottom});
        }
        c.DrawLines(lines.data(), lines.size());
    }
    const auto& order = view_->tree()->Order();
    // Rows: skipped above the area, the loop ends at the first row below it.
    int y = rect.top + y0;
    for (CRowItem* row : order) {
        if (!row->IsShown()) continue;
        const int h = row->height;
        // A row is drawn as soon as one pixel reaches into the area. Scrolled down by 30 with rows
        // of 25, the first spans -30 to -5 and is passed over, the second -5 to 20 and is drawn. y
        // must advance for the skipped row too.
        if (y + h > rect.top) {
            if (y >= rect.bottom) break;
            // Restores the canvas after each row, so pens, fonts or clips set by a row do not
            // carry over to the next.
            CanvasStateSaver rowState(c);
            row->DrawImps(&c, rect.left, y, rect.right, y + h, begin, end, rate);
            drawCalls_ += row->GetImpCount();
        }
        y += h;
        if (horizontalGrid) {
            c.SetPen(grid, 1, PenStyle::Solid);
            c.DrawLine(rect.left, y, rect.right, y);
        }
    }
    c.SetAntialias(true);
    CMarkManager& marks = view_->markManager;
    // Mark lines, from the marks' snapshot.
    for (const MarkEntry* mark : marks.MarksIn(std::nextafter(begin - 1, begin), end)) {
        // The query starts just above begin - 1, not at begin: a mark less than a sample left of
        // the area can still round up into its first column.
        const int x = column(mark->begin);
        c.SetPen(ArgbOf(mark->back), 1, PenStyle::Dash);
        c.DrawLine(x, rect.top, x, rect.bottom);
    }
    // Row marks and find results walk the shown rows with their bands.
    struct Band {
        CRowItem* row;
        int top, bottom;
    };
    std::vector<Band> bands;
    y = rect.top + y0;
    for (CRowItem* row : order) {
        if (!row->IsShown()) continue;
        if (y >= rect.bottom) break;
        if (y + row->height > rect.top) bands.push_back({row, y, y + row->height});
        y += row->height;
    }
    for (const Band& b : bands) {
        const uint32_t flags = b.row->GetItemFlags();
        // The item flags of a row serve as the id of its mark; 255 and above stand for no mark,
        // the same limit as in TriggerMark.
        if (flags >= 255) continue;
        const MarkEntry* mark = marks.CachedMark(flags);
        if (mark == nullptr || mark->begin > end || mark->begin < begin) continue;
        const int x = column(mark->begin);
        c.SetPen(ArgbOf(mark->back), 2, PenStyle::Solid);
        c.DrawLine(x, b.top, x, b.bottom);
    }
    auto fillResult = [&](const FindResult& r, int top, int bottom, uint8_t alpha) {
        int x1 = column(double(r.begin)), x2 = column(double(r.end));
        // Results under three pixels wide are widened by one on each side so they stay visible:
        // columns 100 to 101 become 99 to 102.
        if (x2 - x1 < 3) {
            --x1;
            ++x2;
        }
        c.FillRect({x1, top, x2, bottom}, ArgbOf(r.color, alpha));
    };
    // QueryRange has to succeed for the visible samples before bySource is read; otherwise no
    // results are drawn.
    if (finds.showAll && finds.QueryRange(TruncToPixel(begin), TruncToPixel(end))) {
        for (const Band& b : bands) {
            IRowItemImp* imp = b.row->FirstImp();
            if (imp == nullptr) continue;
            const auto list = finds.bySource.find(imp->GetSourceId());
            if (list == finds.bySource.end()) continue;
            for (uint32_t id : list->second) {
                FindResult r;
                if (!finds.GetResult(id, r)) continue;
                // Stopping here relies on the ids of a source being in order of begin; one out of
                // order would hide those after it.
                if (double(r.begin) > end) break;
                fillResult(r, b.top, b.bottom, 100);
            }
        }
    }
    // The current find is drawn once more on top, with an alpha taken from the fade step, until
    // step 20 or until timerEvent clears it.
    if (finds.fadeStep < 20 && finds.currentFind != 0) {
        FindResult r;
        if (finds.GetResult(finds.currentFind, r) && double(r.begin) <= end) {
            for (const Band& b : bands) {
                IRowItemImp* imp = b.row->FirstImp();
                if (imp != nullptr && imp->GetSourceId() == r.source) {
                    fillResult(r, b.top, b.bottom, FindDisplay::FadeAlpha(finds.fadeStep));
                }
            }
        }
    }
    // The snap indicator of a dragged mark.
    if (dragState == 4 && rect.left == 0 && rect.top == 0) {
        double markBegin = 0;
        uint32_t type = 0;
        if (const MarkEntry* m = marks.CachedMark(draggedMark)) {
            markBegin = m->begin;
            type = m->type;
        }
        (void)markBegin;
        int top = 0;
        CRowItem* row = view_->tree()->RowAt(lastPoint.y(), &top);
        IRowItemImp* imp = row != nullptr ? row->FirstImp() : nullptr;
        if ((type & kMarkTypeSnapToEdges) != 0 && imp != nullptr) {
            // The search starts at the sample under the pointer and follows the drag: direction 1
            // is leftwards and looks for the edge before it, otherwise the edge after it.
            // mouseReleaseEvent picks by the same rule, so the ring shows the edge the mark would
            // snap to.
            double e = double(TruncToPixel(axis.SampleAt(lastPoint.x())));
            const bool found =
                dragDirection == 1 ? imp->GetPrevEdge(rate, e) : imp->GetNextEdge(rate, e);
            if (found) {
                const int x = int(TruncToPixel(pps * e / rate + 0.9999 - double(axis.position)));
                const int h = row->height, yc = top + h / 2;
                // A fifth of the height in rows below 30 pixels, so 4 in a row of 20, and 8 from
                // there on. Only rows above 39 pixels get the second ring.
                const int r = h < 30 ? int(h * 0.2) : 8;
                c.SetPen(MakeArgb(200, 255, 255, 0), 1, PenStyle::Solid);
                c.SetBrush(0);
                c.DrawEllipse({x - r, yc - r, x + r, yc + r});
                int outer = r;
                if (h > 39) {
                    outer = r + 8;
                    c.DrawEllipse({x - outer, yc - outer, x + outer, yc + outer});
                }
                c.DrawLine(x, yc - outer - 8, x, yc + outer + 8);
                c.DrawLine(x - outer - 8, yc, x + outer + 8, yc);
            }
        }
    }
}

void CWendrickCtrl::PaintSelection(ICanvas& c) {
    const int x1 = std::min(pressPoint.x(), lastPoint.x()),
              x2 = std::max(pressPoint.x(), lastPoint.x());
    const int y1 = std::min(pressPoint.y(), lastPoint.y()),
              y2 = std::max(pressPoint.y(), lastPoint.y());
    CanvasStateSaver keep(c);
    c.SetAntialias(true);
    const CanvasRect r{x1, y1, x2, y2};
    c.FillRect(r, MakeArgb(50, 125, 162, 255));
    const Argb outline = MakeArgb(200, 125, 162, 206);
    c.SetPen(outline, 1, PenStyle::Solid);
    c.SetBrush(0);
    c.DrawRect(r);
    const std::wstring text =
        L"开始时间=" + FrameTimeText(axis.SecondsAt(pressPoint.x())) + L"\r\n结束时间=" +
        FrameTimeText(axis.SecondsAt(lastPoint.x())) + L"\r\n数据宽度=" +
        FrameTimeText(std::abs(lastPoint.x() - pressPoint.x()) / Pps()) + L"\r\n";
    c.SetFont({L"Arial", 11, 400});
    c.SetTextColor(outline);
    // The text is left out when the box is no wider than the text, so it does not run over the
    // waveform beside it.
    if (r.Width() > c.MeasureText(text).width) c.DrawText(r, text, TEXT_LEFT | TEXT_TOP);
}

// Draws a magnified copy of the content around the pointer, then a time scale and a frame over it.
// The content is painted afresh at the lens's own zoom level and is not an enlarged picture, so
// more detail can appear.
void CWendrickCtrl::PaintLens(ICanvas& c, QPoint cursor) {
    const int x = cursor.x(), y = cursor.y();
    if (!QRect(0, 0, ClientWidth(), ClientHeight()).contains(cursor)) return;
    const double s = axis.SampleAt(x);
    const int level = std::min(axis.zoom + lensExtra, axis.MaxZoom());
    const double pps = TimeAxis::PixelsPerSecond(level);
    const int half = lensWidth / 2;
    // Half the lens width on both sides of the pointer in samples, cut off at 0: 100 pixels at 200
    // pixels and 1000 samples per second are 500 samples.
    const double lensBegin = std::max(0.0, s - half * axis.rate / pps);
    const double lensEnd = std::max(0.0, s + half * axis.rate / pps);
    int left = x - half;
    int width = lensWidth;
    // Near the start of the data the lens would reach before sample 0. Its left side is then cut:
    // at position 0 with the pointer at 30 and half 100, left is 0 and the width 30 + 100 = 130.
    if (double(x - half) + double(axis.position) < 0) {
        left = 0;
        width = x + half;
    }
    const int top = y - lensHeight / 2;
    CanvasStateSaver keep(c);
    {
        CanvasStateSaver lens(c);
        // Moved before clipping, so the clip rectangle and PaintContent both count from the lens
        // corner. The inner state saver ends the shift before the scale is drawn in viewport
        // coordinates.
        c.Translate(left, top);
        c.ClipRect({0, 0, width, lensHeight});
        // Puts the row under the pointer at the middle of the lens: a point at viewport height y
        // lies at y + vpos in the rows, and adding y0 gives lensHeight / 2.
        const int y0 = lensHeight / 2 - y - view_->tree()->vpos();
        PaintContent(c, {0, 0, width, lensHeight}, lensBegin, lensBegin + width * axis.rate / pps,
                     y0, level);
    }
    // The scale.
    const Argb blue = MakeArgb(255, 125, 162, 206);
    c.SetAntialias(true);
    c.SetPen(blue, 1, PenStyle::Solid);
    const int yc = top + lensHeight / 2;
    c.DrawLine(left, yc, left + width, yc);
    // The distance between ticks starts at one second and is brought to at least 20 and under 200
    // pixels: 3 pixels become 6, 12, 24, and 5000 become 500, 50. Dividing 200 by 10 still gives
    // 20, so the second loop cannot undo the first. pps has to be above 0 for the first loop to
    // end.
    double t = pps;
    while (t < 20) t *= 2;
    while (t >= 200) t /= 10;
    c.SetFont({L"Arial", 11, 400});
    c.SetTextColor(blue);
    const int mid = (2 * left + width) / 2;
    for (int k = -20; k < 20; ++k) {
        const int tx = mid + int(t * k);
        if (tx < left) continue;
        if (tx > left + width) break;
        if (k == 0) {
            c.DrawLine(tx, yc - 20, tx, yc + 20);
            c.DrawText({tx - 40, yc - 35, tx + 40, yc - 15},
                       FrameTimeText((lensBegin + lensEnd) / axis.rate / 2), TEXT_CENTER);
        } else if (k % 2 == 0) {
            c.DrawLine(tx, yc, tx, yc + 10);
            c.DrawText({tx - 40, yc + 15, tx + 40, yc + 35}, FrameTimeText(t * k / pps),
                       TEXT_CENTER);
        } else {
            c.DrawLine(tx, yc, tx, yc + 6);
        }
    }
    c.SetBrush(MakeArgb(80, 125, 162, 206));
    c.SetPen(MakeArgb(200, 125, 162, 206), 1, PenStyle::Solid);
    c.DrawRoundRect({left - 2, top - 2, left + width + 2, top + lensHeight + 2}, 8);
    c.SetBrush(0);
    c.SetPen(MakeArgb(200, 235, 245, 255), 1, PenStyle::Solid);
    c.DrawRoundRect({left - 1, top - 1, left + width + 1, top + lensHeight + 1}, 8);
}

// --- marks and finds --------------------------------------------------------------------------

uint32_t CWendrickCtrl::MarkAt(int x) {
    // Looks four pixels to both sides of x. At x = 100, position 0, 100 pixels and 1000 samples
    // per second, that is samples 960 to 1040. The first movable mark wins, and 0 means none.
    const double from = (double(x) + double(axis.position) - 4) * axis.rate / Pps();
    const double to = (double(x) + double(axis.position) + 4) * axis.rate / Pps();
    for (const MarkEntry* m : view_->markManager.MarksIn(from, to)) {
        if ((m->type & kMarkTypeMovable) != 0) return m->id;
    }
    return 0;
}

void CWendrickCtrl::MoveMark(double sample) {
    view_->markManager.SetMarkPosition(draggedMark, std::max(sample, 0.0));
    view_->markManager.ActivateMark(draggedMark);
}

// Gives the mark id of the first shown row whose mark the manager has cached, or 0, which the jump
// command and the context menu take as no trigger.
uint32_t CWendrickCtrl::TriggerMark() {
    for (CRowItem* row : view_->tree()->Order()) {
        const uint32_t flags = row->GetItemFlags();
        if (row->IsShown() && flags < 255 && view_->markManager.CachedMark(flags) != nullptr)
            return flags;
    }
    return 0;
}

// Uses the cached mark and asks the manager only when there is none; v stays 0 unless that call
// writes it. A mark at pixel 500 in a view 400 wide scrolls to 300.
void CWendrickCtrl::CenterOnMark(uint32_t id) {
    double v = 0;
    if (const MarkEntry* m = view_->markManager.CachedMark(id)) {
        v = m->begin;
    } else {
        view_->markManager.GetMarkPosition(id, v);
    }
    SmoothScrollTo(0, TruncToPixel(Pps() * v / axis.rate - double(ClientWidth() / 2)));
}

// Brings a find result into view and starts its fade. currentFind is set before the lookup, but an
// unknown result, or one whose source no shown row carries, returns early without scrolling or
// starting the timer.
void CWendrickCtrl::ShowFind(uint32_t findId) {
    finds.currentFind = findId;
    finds.fadeStep = 0;
    FindResult r;
    if (!finds.GetResult(findId, r)) return;
    int y = 0;
    bool found = false;
    for (CRowItem* row : view_->tree()->Order()) {
        if (!row->IsShown() || row->FirstImp() == nullptr) continue;
        if (row->FirstImp()->GetSourceId() == r.source) {
            found = true;
            break;
        }
        y += row->height;
    }
    if (!found) return;
    const int64_t g = TruncToPixel(Pps() * double(r.begin) / axis.rate);
    // Scrolls sideways only when the result begins outside the page, and then leaves a third of
    // the page before it: pixel 1000 with a page of 300 gives position 900.
    if (g < axis.position || g > axis.position + axis.page) {
        SmoothScrollTo(0, std::max<int64_t>(0, g - axis.page / 3));
    }
    SetScrollPosition(1, y);
    viewport()->update();
    // A tick every 100 ms and 20 fade steps make the highlight last about two seconds.
    fadeTimer_.start(100, this);
}

void CWendrickCtrl::timerEvent(QTimerEvent* e) {
    if (e->timerId() == fadeTimer_.timerId()) {
        if (finds.currentFind == 0) {
            fadeTimer_.stop();
        } else if (++finds.fadeStep >= 20) {
            finds.currentFind = 0;
            fadeTimer_.stop();
        }
        viewport()->update();
    } else if (e->timerId() == markTimer_.timerId()) {
        if (dragState != 4) return;
        // A pointer resting outside the viewport sends no more moves, so the timer goes on for it.
        // The mark is set 100 pixels past the edge and the view follows by 100, which leaves the
        // mark right at the edge.
        if (lastPoint.x() < 0) {
            MoveMark(axis.SampleAt(-100));
            SetScrollPosition(0, axis.position - 100);
        } else if (lastPoint.x() > ClientWidth()) {
            MoveMark(axis.SampleAt(ClientWidth() + 100));
            SetScrollPosition(0, axis.position + 100);
        }
    } else if (e->timerId() == flingTimer_.timerId()) {
        const int64_t before = axis.position;
        // The speed does not fade: the fling runs until the position stops changing at the end of
        // the range or a left press stops the timer.
        if (SetScrollPosition(0, axis.position - flingSpeed) == before) flingTimer_.stop();
    }
}

// --- mouse ------------------------------------------------------------------------------------

void CWendrickCtrl::ShowSheet(const std::wstring& xml) {
    view_->ShowSheet(xml, L"VIEW");
}

// Starts a drag and decides what the property sheet shows. dragState is 1 for a selection box, 2
// for panning and 4 for moving a mark; sheetState is 0 for the view's sheet, 1 for a mark and 2
// for the row in hoveredRow.
void CWendrickCtrl::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::RightButton) {
        view_->tree()->ClearSelection();
        if (CRowItem* row = view_->tree()->RowAt(p.y())) row->SetSelected(true);
        view_->tree()->update();
        viewport()->update();
        return;
    }
    if (e->button() == Qt::MiddleButton) {
        // A drag with the middle button pans in every tool.
        dragState = 2;
        pressPoint = p;
        pressPosition = axis.position;
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    flingTimer_.stop();
    pressTick_ = clock_.elapsed();
    moves_.clear();
    hoveredRow = nullptr;
    setFocus();
    pressPosition = axis.position;
    pressPoint = lastPoint = p;
    sheetState = 0;
    const bool ctrl = (e->modifiers() & Qt::ControlModifier) != 0;
    if (toolMode == ID_TOOL_POINTER) {
        // Ctrl keeps a click on a mark from dragging it, because Ctrl with the left button zooms
        // in on release.
        draggedMark = ctrl ? 0 : MarkAt(p.x());
        if (draggedMark == 0) {
            if (viewport()->rect().contains(p)) dragState = 1;
        } else {
            markTimer_.start(100, this);
            dragState = 4;
            // The direction is known only from the first move on; until then the snap looks
            // forward, since only 1 means backward.
            dragDirection = 0;
            sheetState = 1;
        }
        view_->tree()->ClearSelection();
        if (CRowItem* row = view_->tree()->RowAt(p.y())) row->SetSelected(true);
        view_->tree()->update();
        viewport()->repaint();
    } else if (toolMode == ID_TOOL_BROWSE) {
        dragState = 2;
    }
    // For a mark the manager is told instead, and the sheet of the row or the view is not shown.
    if (sheetState == 1) {
        view_->markManager.ActivateMark(draggedMark);
        return;
    }
    std::wstring text;
    CRowItem* row = view_->tree()->RowAt(p.y());
    if (row != nullptr && row->FirstImp() != nullptr) {
        row->GetProperties(axis.SampleAt(p.x()), axis.rate, text);
        if (!text.empty()) {
            sheetState = 2;
            hoveredRow = row;
        }
    }
    if (text.empty()) {
        text = GetViewProperties();
        sheetState = 0;
    }
    ShowSheet(text);
}

void CWendrickCtrl::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    moves_.emplace_back(p, clock_.elapsed());
    if (moves_.size() > 10) moves_.pop_front();
    view_->ruler()->repaint();
    const bool ctrl = (e->modifiers() & Qt::ControlModifier) != 0;
    if (dragState == 2 && (e->buttons() & Qt::MiddleButton)) {
        // Counted from the press and not from the last move, so that limits and rounding do not
        // add up: pressed at 300 with position 1000, a pointer at 250 gives 1050.
        SetScrollPosition(0, pressPosition + pressPoint.x() - p.x());
        lastPoint = p;
        return;
    }
    if (ctrl) {
        SetCursorId(4007);
    } else if (toolMode == ID_TOOL_BROWSE) {
        SetCursorId(4018);
        if (dragState == 2) SetScrollPosition(0, pressPosition + pressPoint.x() - p.x());
    } else if (toolMode == ID_TOOL_POINTER) {
        if (dragState == 1) {
            SetCursorId(0);
            // Rows are selected from the one at the top of the box down to the one at its bottom.
            // If there is no row at the bottom, last is null, the break is never reached and the
            // remaining shown rows are selected.
            const QRect r = QRect(pressPoint, p).normalized();
            CLogicTreeCtrl* tree = view_->tree();
            tree->ClearSelection();
            if (CRowItem* first = tree->RowAt(r.top())) {
                CRowItem* last = tree->RowAt(r.bottom());
                bool on = false;
                for (CRowItem* row : tree->Order()) {
                    if (row == first) on = true;
                    if (on && row->IsShown()) row->SetSelected(true);
                    if (row == last) break;
                }
            }
            tree->update();
            lastPoint = p;
            viewport()->repaint();
            return;
        }
        if (dragState == 4) {
            // The direction follows from comparing with the last point, so a purely vertical move
            // inside the viewport leaves the mark alone. Past either edge only the direction and
            // cursor are set here; markTimer_ moves the mark.
            const int L = 0, R = ClientWidth();
            if (p.x() < L) {
                dragDirection = 1;
                SetCursorId(4004);
            } else if (p.x() < lastPoint.x()) {
                MoveMark(axis.SampleAt(p.x()));
                dragDirection = 1;
                SetCursorId(4004);
            } else if (p.x() > R) {
                dragDirection = 2;
                SetCursorId(4005);
            } else if (p.x() > lastPoint.x()) {
                MoveMark(axis.SampleAt(p.x()));
                dragDirection = 2;
                SetCursorId(4005);
            }
            lastPoint = p;
            view_->markBar()->repaint();
            view_->navigator()->repaint();
            viewport()->repaint();
            return;
        }
        SetCursorId(MarkAt(p.x()) != 0 ? 4002 : 0);
    } else if (toolMode == ID_TOOL_MAGNIFIER) {
        SetCursorId(1);
        inLens_ = true;
        lastPoint = p;
        viewport()->repaint();
        return;
    }
    lastPoint = p;
}

void CWendrickCtrl::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // Kept for SelectionPicture and AddMeasurement, which run later from the range menu.
    releasePoint = p;
    if (e->button() == Qt::MiddleButton) {
        dragState = 0;
        return;
    }
    const bool ctrl = (e->modifiers() & Qt::ControlModifier) != 0;
    if (e->button() == Qt::RightButton) {
        // The zoom-out counterpart of Ctrl with the left button; contextMenuEvent stays away while
        // Ctrl is held.
        if (ctrl) ZoomAt(axis.zoom - 1, p.x());
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    // Cleared before the work below, so that moves arriving while the range menu is open do not go
    // on with the drag.
    const int state = dragState;
    dragState = 0;
    if (ctrl) {
        ZoomAt(axis.zoom + 1, p.x());
    } else if (toolMode == ID_TOOL_POINTER && state == 1) {
        lastPoint = p;
        // Distances across and down are added: 2 + 1 still counts as a click, 2 + 2 opens the
        // menu.
        if (std::abs(p.x() - pressPoint.x()) + std::abs(p.y() - pressPoint.y()) > 3)
            OpenRangeMenu(p);
    } else if (toolMode == ID_TOOL_POINTER && state == 4) {
        markTimer_.stop();
        double v = axis.SampleAt(p.x());
        double current = 0;
        uint32_t type = 0;
        if (const MarkEntry* m = view_->markManager.CachedMark(draggedMark)) {
            current = m->begin;
            type = m->type;
        }
        CRowItem* row = view_->tree()->RowAt(p.y());
        if ((type & kMarkTypeSnapToEdges) != 0 && axis.length > 10 && row != nullptr &&
            row->FirstImp() != nullptr) {
            double edge = v;
            const bool found = dragDirection == 1 ? row->FirstImp()->GetPrevEdge(axis.rate, edge)
                                                  : row->FirstImp()->GetNextEdge(axis.rate, edge);
            (void)found;
            v = edge;
            hoveredRow = row;
        }
        if (v != current) MoveMark(v);
        // Snapping can carry the mark out of sight; the view then goes after it.
        const int column = int(axis.PixelOf(v) - axis.position);
        if (column < 0 || column > ClientWidth()) {
            CenterOnMark(draggedMark);
        } else {
            RefreshSiblings();
            viewport()->update();
        }
    } else if (toolMode == ID_TOOL_BROWSE) {
        if (moves_.size() >= 10) {
            const auto& latest = moves_.back();
            const auto& oldest = moves_.front();
            const qint64 now = clock_.elapsed();
            const auto& second = moves_[moves_.size() - 2];
            // A fling needs ten moves that all came after the press, the last but one under 150 ms
            // ago. The newest must also be later than the oldest, which keeps the division below
            // from dividing by 0.
            if (oldest.second > pressTick_ && now - second.second < 150 &&
                latest.second > oldest.second) {
                // Pixels for each 50 ms tick of flingTimer_: 60 pixels in 200 ms give 60 * 50 /
                // 200 = 15. Slower than one pixel a tick becomes 0 and starts no fling.
                flingSpeed = int((latest.first.x() - oldest.first.x()) * 50 /
                                 (latest.second - oldest.second));
                if (flingSpeed != 0) flingTimer_.start(50, this);
            }
        }
    }
    viewport()->update();
}

void CWendrickCtrl::wheelEvent(QWheelEvent* e) {
    const int dy = e->angleDelta().y(), dx = e->angleDelta().x();
    if (toolMode == ID_TOOL_MAGNIFIER) {
        if (dy <= 0) {
            if (lensExtra > 0) --lensExtra;
        } else if (axis.zoom + lensExtra < axis.MaxZoom()) {
            ++lensExtra;
        }
        viewport()->repaint();
        return;
    }
    if ((e->modifiers() & Qt::ControlModifier) != 0 && dy != 0) {
        // Ctrl with the wheel zooms around the pointer.
        ZoomAt(axis.zoom + (dy > 0 ? 1 : -1), int(e->position().x()));
        return;
    }
    if ((e->modifiers() & Qt::ShiftModifier) != 0 && dy != 0) {
        SetScrollPosition(1, view_->tree()->vpos() + (dy > 0 ? -25 : 25));
        return;
    }
    if (dx != 0 && dy == 0) {
        SetScrollPosition(0, axis.position + (dx > 0 ? -100 : 100));
        return;
    }
    // One line per wheel message whatever its distance: away from the user scrolls left.
    SetScrollPosition(0, axis.position + (dy > 0 ? -100 : 100));
}

void CWendrickCtrl::keyPressEvent(QKeyEvent* e) {
    const int64_t P = axis.position, n = axis.page;
    const int y = view_->tree()->vpos();
    switch (e->key()) {
        case Qt::Key_Control:
            SetCursorId(4007);
            break;
        case Qt::Key_PageUp:
            SetScrollPosition(0, P - n);
            break;
        case Qt::Key_PageDown:
            SetScrollPosition(0, P + n);
            break;
        case Qt::Key_End:
            SetScrollPosition(1, verticalScrollBar()->maximum());
            SetScrollPosition(0, axis.high);
            break;
        case Qt::Key_Home:
            SetScrollPosition(1, 0);
            SetScrollPosition(0, 0);
            break;
        case Qt::Key_Left:
            SetScrollPosition(0, P - 100);
            break;
        case Qt::Key_Right:
            SetScrollPosition(0, P + 100);
            break;
        case Qt::Key_Up:
            SetScrollPosition(1, y - 25);
            break;
        case Qt::Key_Down:
            SetScrollPosition(1, y + 25);
            break;
        case Qt::Key_Plus:
            if (e->modifiers() & Qt::KeypadModifier) ZoomAt(axis.zoom + 1, ClientWidth() / 2);
            break;
        case Qt::Key_Minus:
            if (e->modifiers() & Qt::KeypadModifier) ZoomAt(axis.zoom - 1, ClientWidth() / 2);
            break;
        default:
            QAbstractScrollArea::keyPressEvent(e);
            break;
    }
}

void CWendrickCtrl::keyReleaseEvent(QKeyEvent*) {
    SetCursorId(toolMode == ID_TOOL_BROWSE ? 4018 : toolMode == ID_TOOL_MAGNIFIER ? 1 : 0);
}

// Once the pointer has left, the lens must not stay at its last place, so inLens_ is cleared until
// the next move.
bool CWendrickCtrl::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::Leave) {
        inLens_ = false;
        viewport()->update();
    }
    if (e->type() == QEvent::FocusOut) viewport()->update();
    return QAbstractScrollArea::viewportEvent(e);
}

std::wstring CWendrickCtrl::ToolTipAt(QPoint p) {
    if (toolMode == ID_TOOL_MAGNIFIER && dragState != 0) return {};
    if (const uint32_t mark = MarkAt(p.x())) {
        if (const MarkEntry* m = view_->markManager.CachedMark(mark)) {
            return m->name + L"=" + FrameTimeText(m->begin / axis.rate) +
                   L"<hr color=blue/><font color=blue>备注=" + m->tip + L"</font>";
        }
    }
    CRowItem* row = view_->tree()->RowAt(p.y());
    if (row == nullptr || row->FirstImp() == nullptr) return {};
    std::wstring text;
    row->GetToolTips(axis.SampleAt(p.x()), axis.rate, text);
    for (std::size_t at = text.find(L"\r\n"); at != std::wstring::npos;
         at = text.find(L"\r\n", at)) {
        text.replace(at, 2, L"<br>");
    }
    return text;
}

// --- menus ------------------------------------------------------------------------------------

void CWendrickCtrl::contextMenuEvent(QContextMenuEvent* e) {
    if (e->modifiers() & Qt::ControlModifier) return;
    const QPoint p = e->pos();
    lastPoint = p;
    QMenu menu(this);
    // "到触发位置" (32800) where the rows carry a trigger mark.
    auto addTrigger = [&] {
        if (TriggerMark() != 0) AddCommand(menu, ID_GO_TRIGGER, "到触发位置(&T)");
    };
    const uint32_t mark = MarkAt(p.x());
    if (mark != 0) {
        draggedMark = mark;
        AddCommand(menu, ID_ADD_MARK, "增加标签(&Q)");
        AddCommand(menu, ID_DELETE_MARK, "删除标签(&D)");
        AddCommand(menu, ID_DELETE_ALL_MARKS, "删除所有标签(&A)");
        menu.addSeparator();
        AddCommand(menu, ID_GO_START, "到数据开始处(&B)");
        addTrigger();
        AddCommand(menu, ID_GO_END, "到数据结束处(&E)");
    } else {
        AddCommand(menu, ID_ZOOM_IN, "放大(&I)");
        AddCommand(menu, ID_ZOOM_OUT, "缩小(&O)");
        AddCommand(menu, ID_ZOOM_FULL, "缩小到全屏(&F)");
        menu.addSeparator();
        AddCommand(menu, ID_ADD_MARK, "增加标签(&Q)");
        menu.addSeparator();
        AddCommand(menu, ID_GO_START, "到数据开始处(&B)");
        addTrigger();
        AddCommand(menu, ID_GO_END, "到数据结束处(&E)");
        menu.addSeparator();
    }
    // Mark popups: at most ten marks of the view's group, and the mark manager.
    std::vector<uint32_t> listed;
    {
        CXMLDocument doc(L"MARKLIST");
        const std::wstring list = view_->markManager.GetGroupMarkList();
        if (!list.empty() && doc.LoadXml(list)) {
            auto* place = new QMenu(QString::fromUtf8("放置标签"), &menu);
            auto* go = new QMenu(QString::fromUtf8("到标签"), &menu);
            AddCommand(*go, ID_MORE_MARKS_GOTO, "更多标签...");
            go->addSeparator();
            AddCommand(*place, ID_MORE_MARKS_PLACE, "更多标签...");
            place->addSeparator();
            int i = 0;
            for (const xmlNode* item : RootChildElements(doc)) {
                // i is raised before the test, so the entries get the numbers 1 to 10 and the
                // eleventh ends the loop. Entry 1 has the id ID_GOTO_MARK_FIRST + 1 and stands in
                // listed[0]; the subtraction after the menu undoes this.
                if (++i > 10) break;
                const QString name = Q(AttributeOf(item, L"NAME"));
                go->addAction(name)->setData(ID_GOTO_MARK_FIRST + i);
                place->addAction(name)->setData(ID_PLACE_MARK_FIRST + i);
                uint32_t id = 0;
                ParseTypedValue<XMLVALUE::UINT32>(AttributeOf(item, L"ID"), &id);
                listed.push_back(id);
            }
            menu.insertMenu(FindCommand(menu, ID_ADD_MARK), place);
            // The go-to-mark popup stands with the position commands, before the jump to the
            // trigger position (before the data start when the rows have no trigger mark).
            QAction* trigger = FindCommand(menu, ID_GO_TRIGGER);
            menu.insertMenu(trigger ? trigger : FindCommand(menu, ID_GO_START), go);
        }
    }
    // The row's own entries get ids from ID_ROW_MENU_FIRST on and their names are noted here, so a
    // chosen id found in names belongs to the row.
    std::map<int, std::wstring> names;
    int next = ID_ROW_MENU_FIRST;
    CRowItem* row = view_->tree()->RowAt(p.y());
    if (row != nullptr && row->FirstImp() != nullptr) {
        std::wstring text;
        if (row->LoadMenu(text, 1))
            BuildMenuFromXml(menu, FindCommand(menu, ID_GO_END), names, next, text);
    }
    const int id = RunMenu(menu, viewport()->mapToGlobal(p));
    const double sample = axis.SampleAt(p.x());
    if (names.count(id) != 0) {
        // row cannot be null here, since names is filled only when there is a row. The rate passes
        // through a float and keeps only its precision: 16777217 goes out as 16777216.000000.
        row->RunMenuCommand(L"<ITEM TYPE=\"View\" NAME=\"" + EscapeXmlText(names[id]) +
                            L"\" POINT=\"" + Fixed(sample) + L"\" FREQUENCY=\"" +
                            Fixed(double(float(axis.rate))) + L"\"/>");
    } else if (id == ID_MORE_MARKS_GOTO || id == ID_MORE_MARKS_PLACE) {
        view_->markManager.ShowManager();
    } else if (id >= ID_GOTO_MARK_FIRST + 1 && id <= 40998) {
        const std::size_t index = std::size_t(id - (ID_GOTO_MARK_FIRST + 1));
        if (index < listed.size()) CenterOnMark(listed[index]);
    } else if (id >= ID_PLACE_MARK_FIRST + 1 && id <= 41999) {
        const std::size_t index = std::size_t(id - (ID_PLACE_MARK_FIRST + 1));
        if (index < listed.size()) {
            view_->markManager.SetMarkPosition(listed[index], axis.SampleAt(lastPoint.x()));
            RefreshSiblings();
            viewport()->update();
        }
    } else if (id != 0) {
        Command(id);
    }
}

void CWendrickCtrl::OpenRangeMenu(QPoint release) {
    // A drag over several rows gets the menu of the row halfway between press and release.
    const int mid = (pressPoint.y() + release.y()) / 2;
    CRowItem* row = view_->tree()->RowAt(mid);
    const double begin = axis.SampleAt(pressPoint.x()), end = axis.SampleAt(release.x());
    QMenu menu(this);
    AddCommand(menu, ID_ZOOM_RANGE, "放大(&I)");
    menu.addSeparator();
    AddCommand(menu, ID_SAVE_PICTURE, "保存成图片(&S)...");
    AddCommand(menu, ID_COPY_PICTURE, "复制图片到剪贴板(&C)");
    menu.addSeparator();
    AddCommand(menu, ID_ADD_MEASURE, "增加测量");
    menu.addSeparator();
    std::map<int, std::wstring> names;
    int next = ID_ROW_MENU_FIRST;
    if (row != nullptr && row->FirstImp() != nullptr) {
        std::wstring text;
        if (row->LoadMenu(text, 2))
            BuildMenuFromXml(menu, FindCommand(menu, ID_ZOOM_RANGE), names, next, text);
    }
    const int id = RunMenu(menu, viewport()->mapToGlobal(release));
    if (names.count(id) != 0) {
        row->RunMenuCommand(L"<ITEM TYPE=\"Range\" NAME=\"" + EscapeXmlText(names[id]) +
                            L"\" BEGIN=\"" + Fixed(begin) + L"\" END=\"" + Fixed(end) +
                            L"\" FREQUENCY=\"" + Fixed(double(float(axis.rate))) + L"\"/>");
    } else if (id != 0) {
        Command(id);
    }
}

// Zooms in as far as the selection still fits. A selection of 2 seconds in a view 800 wide fits at
// 400 pixels per second; at 800 it would need 1600, so that level is taken back. The loop never
// ends below the starting zoom, and an empty selection goes to the highest level.
void CWendrickCtrl::ZoomToSelection() {
    const int x1 = std::min(pressPoint.x(), lastPoint.x()),
              x2 = std::max(pressPoint.x(), lastPoint.x());
    // Middle and width are turned into samples before the loop, because they are measured at the
    // old scale.
    const double c = ((x1 + x2) / 2 + double(axis.position)) * axis.rate / Pps();
    const double s = (x2 - x1) * axis.rate / Pps();
    while (axis.zoom < axis.MaxZoom()) {
        axis.zoom = axis.ClampZoom(axis.zoom + 1);
        if (ClientWidth() < Pps() * s / axis.rate) {
            axis.zoom = axis.ClampZoom(axis.zoom - 1);
            break;
        }
    }
    UpdateScrollBars();
    SetScrollPosition(0, TruncToPixel(Pps() * c / axis.rate - ClientWidth() / 2));
    RefreshSiblings();
}

void CWendrickCtrl::AddMeasurement() {
    ILogicCallback* cb = view_->callback;
    if (cb == nullptr) return;
    const double begin = (pressPoint.x() + double(axis.position)) / Pps();
    const double end = (releasePoint.x() + double(axis.position)) / Pps();
    cb->SendMessage(MSG_MEASURE_ADDITEM, MessageArg::Double(begin), MessageArg::Double(end));
    // The manager is shown after the item is added. The values are the same, but their type is
    // V_VOID.
    MessageArg first = MessageArg::Double(begin), second = MessageArg::Double(end);
    first.type = second.type = V_VOID;
    cb->SendMessage(MSG_MEASURE_SHOW_MANAGER, first, second);
}

// --- pictures ---------------------------------------------------------------------------------

QImage CWendrickCtrl::SelectionPicture() {
    const int x1 = std::min(pressPoint.x(), releasePoint.x()),
              x2 = std::max(pressPoint.x(), releasePoint.x());
    const int y1 = std::min(pressPoint.y(), releasePoint.y()),
              y2 = std::max(pressPoint.y(), releasePoint.y());
    // The picture is wider and higher than the selection, to hold the row names on the left and
    // the header band on top.
    const int leftColumn = view_->splitterPos + view_->splitterWidth;
    const int header = view_->headerHeight - 28;
    const int w = (x2 - x1) + leftColumn, h = (y2 - y1) + header;
    // At least one pixel each way, since QImage gives a null image for a size of 0 and a painter
    // cannot draw on it.
    QImage picture(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QImage shot = view_->grab().toImage();
    const QPoint origin = viewport()->mapTo(view_, QPoint(0, 0));
    QPainter p(&picture);
    // The corner, the header band above the selection, the row names beside it, the waveform.
    p.drawImage(QPoint(0, 0), shot, QRect(0, origin.y() - header, leftColumn, header));
    p.drawImage(QPoint(leftColumn, 0), shot,
                QRect(origin.x() + x1, origin.y() - header, x2 - x1, header));
    p.drawImage(QPoint(0, header), shot, QRect(0, origin.y() + y1, leftColumn, y2 - y1));
    p.drawImage(QPoint(leftColumn, header), shot,
                QRect(origin.x() + x1, origin.y() + y1, x2 - x1, y2 - y1));
    return picture;
}

bool CWendrickCtrl::SavePicture(const std::wstring& path) {
    std::wstring error;
    return SaveBitmapFile(SelectionPicture(), path, error);
}

bool CWendrickCtrl::SaveOptions(CXMLDocument& element) {
    return options_.WriteElement(kOptionsTemplate, element);
}

bool CWendrickCtrl::LoadOptions(const CXMLDocument& element) {
    options_.ReadElement(element, 0);
    return true;
}

// --- the view's sheet -------------------------------------------------------------------------

void CWendrickCtrl::BuildViewSheet() {
    std::wstring names, ids;
    view_->markManager.GetGroupNames(names, ids);
    const XmlNodeId markGroup = sheet_.FindByNameAttr(L"MarkGroup");
    if (!names.empty() || !ids.empty()) {
        sheet_.SetAttribute(markGroup, L"OPTIONS", names);
        sheet_.SetAttribute(markGroup, L"OPTIONVALUE", ids);
    }
    finds.GetGroupNames(names, ids);
    const XmlNodeId findGroup = sheet_.FindByNameAttr(L"FindGroup");
    // NONE takes index 0 and an empty id takes the same place in the second list, which keeps both
    // in step. Names A;B; with ids 3;4; become NONE;A;B; and ;3;4; so index 2 leads to B and 4.
    sheet_.SetAttribute(findGroup, L"OPTIONS", L"NONE;" + names);
    sheet_.SetAttribute(findGroup, L"OPTIONVALUE", L";" + ids);
}

std::wstring CWendrickCtrl::GetViewProperties() {
    BuildViewSheet();
    std::wstring text;
    sheet_.GetXml(text);
    return text;
}

// Takes an edit from the property sheet. It goes to hoveredRow when the sheet shown is a row's,
// otherwise to the view's own sheet; a path the view's sheet does not have changes nothing there,
// and the answer is 1 all the same.
int CWendrickCtrl::SetViewProperty(const std::wstring& path, const std::wstring& value) {
    if (sheetState == 2 && hoveredRow != nullptr) {
        hoveredRow->SetProperty(path, value);
    } else {
        const XmlNodeId node = sheet_.FindByPath(path);
        if (node != 0 && node != kInvalidXmlNodeId) {
            sheet_.SetAttribute(node, L"VALUE", value, TRUE);
            std::wstring options, item;
            sheet_.GetAttribute(node, L"OPTIONVALUE", options);
            // For the group lists the value is the position in the list; the group id is the
            // OPTIONVALUE item at that position.
            uint32_t index = 0;
            ParseTypedValue<XMLVALUE::UINT32>(value, &index);
            GetListItem(options, item, int(index));
            if (path.find(L"MarkGroup") != std::wstring::npos) {
                uint32_t group = 0;
                ParseTypedValue<XMLVALUE::UINT32>(item, &group);
                view_->markManager.SubscribeGroup(group);
            } else if (path.find(L"FindGroup") != std::wstring::npos) {
                // The empty id belongs to the NONE entry and turns the display of the group's
                // results off.
                if (item.empty()) {
                    finds.showAll = false;
                } else {
                    ParseTypedValue<XMLVALUE::UINT32>(item, &finds.findGroup);
                    finds.showAll = true;
                }
                finds.Invalidate();
            }
        }
        RefreshSiblings();
    }
    viewport()->update();
    return 1;
}

}  // namespace Orvane3
