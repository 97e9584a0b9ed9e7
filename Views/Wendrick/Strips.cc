// The strips around the waveform control: the time ruler, the mark bar and the navigator.
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

#include "Views/Wendrick/TimeText.h"
#include "Views/Wendrick/Tips.h"
#include "Views/Wendrick/WendrickView.h"
#include "Views/Wendrick/XmlChildren.h"
#include "common/canvas/QtCanvas.h"

namespace Orvane3 {

namespace {

QString Q(const std::wstring& s) {
    return QString::fromStdWString(s);
}

}  // namespace

// --- ruler ------------------------------------------------------------------------------------

CLogicRulerCtrl::CLogicRulerCtrl(CWendrickView* view) : QWidget(view), view_(view) {
    background = ButtonFace();
    // Qt does not clear the widget before an opaque paint, so Paint has to cover the whole client
    // area itself; its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Taken from the global cursor, so the column is also known while the pointer is over another
    // widget.
    mouseX = [this] { return mapFromGlobal(QCursor::pos()).x(); };
}

// Ticks stand 10 pixels apart, so index times 10 is an absolute pixel column and dividing by the
// pixels per second gives its time. At 1e9 pixels per second, tick 10 is column 100 and reads
// "100ns". An empty result makes Paint leave the label out.
std::wstring CLogicRulerCtrl::GetTickLabel(int64_t index) const {
    if (view_ == nullptr) return {};
    return FrameTimeText(double(index) * 10 / view_->ctrl()->Pps());
}

void CLogicRulerCtrl::Paint(ICanvas& c) {
    const int R = width(), B = height();
    c.FillRect({0, 0, R, B}, background);
    c.FillRect({0, B - 14, R, B}, scale);
    c.SetFont(font);
    c.SetTextColor(MakeArgb(255, 0, 0, 0));
    c.SetPen(MakeArgb(255, 0, 0, 0), 1, PenStyle::Solid);
    // A label is held back here until the next long tick, 50 pixels further on, has been reached.
    // Its rectangle ends at that tick, so a label that would run past the right edge is never
    // drawn.
    std::wstring pending;
    CanvasRect pendingRect;
    // With position 200 the loop starts at tick 20 and x = 0, which is skipped, so the first tick
    // drawn is 21 at x = 10.
    int64_t i = position / 10;
    std::vector<CanvasPoint> ticks;
    for (int x = int(position % 10); x <= R; x += 10, ++i) {
        if (x == 0) continue;
        // Ticks whose index is not a multiple of 5 are 4 pixels long, the others 10; only
        // multiples of 10 get a label.
        if (i % 5 != 0) {
            ticks.push_back({x, B - 10});
            ticks.push_back({x, B - 6});
            continue;
        }
        ticks.push_back({x, B - 12});
        ticks.push_back({x, B - 2});
        if (!pending.empty()) c.DrawText(pendingRect, pending, TEXT_HCENTER | TEXT_TOP);
        pending.clear();
        if (i % 10 == 0) {
            pendingRect = {x - 50, B - 14 - font.pixelHeight, x + 50, B - 12};
            pending = GetTickLabel(i);
        }
    }
    c.DrawLines(ticks.data(), ticks.size());
    const int mx = mouseX ? mouseX() : 0;
    // A pointer left of the ruler gives a negative column, and then there is no red line.
    if (mx > 0) {
        c.SetPen(MakeArgb(255, 255, 0, 0), 1, PenStyle::Solid);
        c.DrawLine(mx, B - 14 - font.pixelHeight, mx, B);
    }
}

void CLogicRulerCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QtCanvas canvas(p);
    Paint(canvas);
}

void CLogicRulerCtrl::changeEvent(QEvent* e) {
    // The background is a stored copy of the palette's colour, so it has to be fetched again here.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange) {
        background = ButtonFace();
        update();
    }
    QWidget::changeEvent(e);
}

// --- mark bar ---------------------------------------------------------------------------------

CWaveMarkCtrl::CWaveMarkCtrl(CWendrickView* view) : QWidget(view), view_(view) {
    background = ButtonFace();
    setMouseTracking(true);
    // The tip of the mark under the pointer, as the control gives it, at most 200 wide.
    new FrameTips(
        this,
        [this](QPoint p) {
            return view_->ctrl()->MarkAt(p.x()) != 0 ? Q(view_->ctrl()->ToolTipAt(QPoint(p.x(), -1)))
                                                      : QString();
        },
        200);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Maps a sample to a bar column by taking the control's scroll position off its absolute pixel. At
// rate 1e8, 1e9 pixels per second and scroll position 200, sample 50 is 500 - 200 = 300.
// PixelToPosition is the inverse: (200 + 300) × 1e8 ÷ 1e9 = 50.
double CWaveMarkCtrl::PositionToPixel(double position) const {
    const CWendrickCtrl* ctrl = view_->ctrl();
    return ctrl->Pps() * position / ctrl->axis.rate - double(ctrl->axis.position);
}

double CWaveMarkCtrl::PixelToPosition(double x) const {
    const CWendrickCtrl* ctrl = view_->ctrl();
    return (double(ctrl->axis.position) + x) * ctrl->axis.rate / ctrl->Pps();
}

// Sets the canvas font as a side effect, because the measured size depends on it. The right half
// takes the odd pixel: a text 31 wide spans x - 15 to x + 16, so the rectangle is exactly as wide
// as the text. The 6 pixels below are left for the pointer that Paint draws.
CanvasRect CWaveMarkCtrl::LabelRect(ICanvas& c, int x, const std::wstring& name) const {
    c.SetFont(font);
    const CanvasSize size = c.MeasureText(name);
    const int bottom = height() - 6;
    return {x - size.width / 2, bottom - size.height, x + size.width - size.width / 2, bottom};
}

void CWaveMarkCtrl::Paint(ICanvas& c) {
    c.FillRect({0, 0, width(), height()}, background);
    if (marks == nullptr || marks->callback() == nullptr) return;
    const double left = PixelToPosition(0), right = PixelToPosition(width());
    // The search begins one or two samples before the left edge, so that a mark just outside it
    // still shows the part of its centred label that reaches in. nextafter moves the bound to the
    // next double above, which leaves out a mark lying exactly on it.
    const double from = left > 1 ? left - 2 : left - 1;
    c.SetFont(font);
    // Later marks are drawn over earlier ones.
    for (const MarkEntry* m : marks->MarksIn(std::nextafter(from, from + 1), right)) {
        const int x = int(TruncToPixel(PositionToPixel(m->begin)));
        const CanvasRect r = LabelRect(c, x, m->name);
        c.SetTextColor(ArgbOf(m->text));
        c.SetTextBackground(ArgbOf(m->back));
        c.SetPen(ArgbOf(m->back), 1, PenStyle::Solid);
        // Placement 2 draws a raised label with a pointer, placement 3 a plain filled rectangle;
        // with other values the marks stay undrawn.
        if (placement == 2) {
            c.FillRect(r.Inflated(1, 1), ArgbOf(m->back));
            c.DrawEdge(r.Inflated(1, 1), true);
            c.DrawText(r, m->name, TEXT_HCENTER | TEXT_TOP);
            const int mid = (r.left + r.right) / 2, b = r.bottom;
            std::vector<CanvasPoint> lines;
            // Point pairs form horizontal lines that shrink upward in i: the line at b + 2 runs
            // from mid - 4 to mid + 5, the one at b + 6 from mid to mid + 1. Together they make an
            // arrowhead pointing down, and the vertical line added after the loop joins it to the
            // label.
            for (int i = 0; i <= 4; ++i) {
                lines.push_back({mid - i, b + 6 - i});
                lines.push_back({mid + i + 1, b + 6 - i});
            }
            lines.push_back({mid, b});
            lines.push_back({mid, b + 6});
            c.DrawLines(lines.data(), lines.size());
        } else if (placement == 3) {
            c.SetBrush(ArgbOf(m->back));
            c.DrawRect(r);
        }
    }
    // The loop changed the text background for each mark; it is put back so that it does not stay
    // on the canvas.
    c.SetTextBackground(0);
}

void CWaveMarkCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QtCanvas canvas(p);
    Paint(canvas);
}

// Forwarded input is answered with true and does not reach QWidget::event, so the widget's own
// mouse and wheel handlers do not run. The tips still see it, since an event filter is called
// before this method.
bool CWaveMarkCtrl::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            // Mouse input over the bar works the control's marks: it goes to the control with
            // the point in the control's coordinates.
            auto* me = static_cast<QMouseEvent*>(e);
            QWidget* target = view_->ctrl()->viewport();
            const QPointF local = target->mapFromGlobal(me->globalPosition());
            QMouseEvent forwarded(me->type(), local, me->globalPosition(), me->button(),
                                  me->buttons(), me->modifiers());
            // sendEvent delivers synchronously, so the event may live on the stack, and the cursor
            // below is chosen after the control has handled the move.
            QApplication::sendEvent(target, &forwarded);
            if (e->type() == QEvent::MouseMove) {
                const int x = int(me->position().x());
                setCursor(view_->ctrl()->MarkAt(x) != 0 ? FrameCursor(4002)
                                                        : QCursor(Qt::ArrowCursor));
            }
            return true;
        }
        case QEvent::Wheel: {
            // The wheel too: over the labels it scrolls the waveform as over the rows.
            auto* we = static_cast<QWheelEvent*>(e);
            QWidget* target = view_->ctrl()->viewport();
            QWheelEvent forwarded(target->mapFromGlobal(we->globalPosition()), we->globalPosition(),
                                  we->pixelDelta(), we->angleDelta(), we->buttons(),
                                  we->modifiers(), we->phase(), we->inverted(), we->source());
            QApplication::sendEvent(target, &forwarded);
            return true;
        }
        case QEvent::PaletteChange:
        case QEvent::ApplicationPaletteChange:
            background = ButtonFace();
            update();
            break;
        default:
            break;
    }
    return QWidget::event(e);
}

// --- navigator --------------------------------------------------------------------------------

CWaveNavigatorCtrl::CWaveNavigatorCtrl(CWendrickView* view) : QWidget(view), view_(view) {
    setMouseTracking(true);
    // The tips object makes itself a child of this widget, which deletes it, so the pointer need
    // not be kept.
    new FrameTips(this, [this](QPoint p) { return Q(ToolTipAt(p)); });
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The 6 pixel margin leaves room for the handles, which reach 4 pixels beyond the band on each
// side.
CanvasRect CWaveNavigatorCtrl::Inner() const {
    return {6, 6, width() - 6, height() - 6};
}

// Rounds to the nearest column; an empty data range maps to the left edge instead of dividing by
// zero. With a width of 212 the inner area is 200 wide, so for data 0 to 1000 sample 503 gives 6 +
// trunc(101.1) = 107.
int CWaveNavigatorCtrl::ColumnOf(int64_t v) const {
    const CanvasRect in = Inner();
    if (dataEnd == dataBegin) return in.left;
    return in.left +
           int(TruncToPixel(
               double(in.Width()) * double(v - dataBegin) / double(dataEnd - dataBegin) + 0.5));
}

// The result is not clamped to the data, and several samples can share a column, so it does not
// exactly undo ColumnOf: in the example there, column 107 gives 1000 × 101 ÷ 200 = 505, and column
// 3 gives -15.
int64_t CWaveNavigatorCtrl::SampleAt(int x) const {
    const CanvasRect in = Inner();
    if (in.Width() <= 0) return dataBegin;
    return TruncToPixel(double(dataEnd - dataBegin) * double(x - in.left) / double(in.Width()) +
                        double(dataBegin));
}

CanvasRect CWaveNavigatorCtrl::Band() const {
    const CanvasRect in = Inner();
    return {ColumnOf(scrollBegin), in.top, ColumnOf(scrollEnd), in.bottom};
}

CanvasRect CWaveNavigatorCtrl::StartHandle() const {
    const CanvasRect b = Band();
    return {b.left - 4, b.top - 4, b.left + 4, b.bottom + 4};
}

CanvasRect CWaveNavigatorCtrl::EndHandle() const {
    const CanvasRect b = Band();
    return {b.right - 4, b.top - 4, b.right + 4, b.bottom + 4};
}

CanvasRect CWaveNavigatorCtrl::Box() const {
    const CanvasRect in = Inner();
    CanvasRect r{ColumnOf(visibleBegin), in.top, ColumnOf(visibleEnd), in.bottom};
    if (r.Width() < 6) {
        // Widens a box of 0 to 5 pixels to 6 or 7, evenly on both sides, so that it stays visible
        // and can be hit: 0 grows by 3 each way to 6, 5 by 1 each way to 7.
        const int grow = (7 - r.Width()) / 2;
        r.left -= grow;
        r.right += grow;
    }
    return r;
}

// Looks 3 pixels to either side and takes the first mark found. Zero stands for no mark, and a
// result other than zero also implies that marks is not null, which the callers rely on.
uint32_t CWaveNavigatorCtrl::MarkAt(int x) {
    if (marks == nullptr) return 0;
    const double from = double(SampleAt(x - 3)), to = double(SampleAt(x + 3));
    const auto found = marks->MarksIn(from, to);
    return found.empty() ? 0 : found.front()->id;
}

void CWaveNavigatorCtrl::Paint(ICanvas& c) {
    const CanvasRect client{0, 0, width(), height()}, in = Inner();
    c.SetAntialias(false);
    c.FillRect(client, MakeArgb(255, 198, 169, 153));
    c.FillRect(in, MakeArgb(255, 236, 233, 216));
    c.SetPen(MakeArgb(255, 0, 0, 0), 1, PenStyle::Solid);
    c.SetBrush(0);
    c.DrawRect(in.Inflated(1, 1));
    // The translucent blue tints everything painted so far. The band is then filled opaque over
    // it, so only the part outside the scroll range stays tinted; handles and box must come after
    // that.
    c.FillRect(client, MakeArgb(50, 0, 0, 200));
    if (dataEnd == dataBegin) return;
    c.FillRect(Band(), MakeArgb(255, 236, 233, 216));
    c.FillRect(StartHandle(), MakeArgb(255, 0, 128, 0));
    c.FillRect(EndHandle(), MakeArgb(255, 128, 0, 0));
    c.FillRect(Box(), MakeArgb(128, 0, 0, 0));
    if (marks == nullptr || marks->callback() == nullptr) return;
    const uint32_t hovered = MarkAt(mouse_.x());
    CXMLDocument doc(L"MARKLIST");
    const std::wstring list = marks->GetGroupMarkList();
    if (list.empty() || !doc.LoadXml(list)) return;
    int n = 0;
    for (const xmlNode* item : RootChildElements(doc)) {
        // Entries are counted before they are looked up, so one without a cached mark still uses
        // up one of the ten places.
        if (++n > 10) break;
        uint32_t id = 0;
        ParseTypedValue<XMLVALUE::UINT32>(AttributeOf(item, L"ID"), &id);
        const MarkEntry* m = marks->CachedMark(id);
        if (m == nullptr) continue;
        const int x = ColumnOf(TruncToPixel(m->begin));
        CanvasRect line{x - 1, in.top, x + 1, in.bottom};
        // The hovered mark's line grows from 2 to 6 pixels wide; only the pointer's x decides
        // which one that is.
        if (id == hovered) line = line.Inflated(2, 2);
        c.FillRect(line, ArgbOf(m->back));
    }
}

void CWaveNavigatorCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QtCanvas canvas(p);
    Paint(canvas);
}

// The new bounds must be in the axis before the scroll bars are updated. The present position is
// then set again, because it was chosen under the old range.
void CWaveNavigatorCtrl::OnScrollRangeChanged(int64_t begin, int64_t end) {
    CWendrickCtrl* ctrl = view_->ctrl();
    ctrl->axis.first = begin;
    ctrl->axis.last = end;
    ctrl->UpdateScrollBars();
    ctrl->SetScrollPosition(0, ctrl->axis.position);
    ctrl->RefreshSiblings();
}

// Only the start is needed, since the zoom fixes how much is visible. The sample is converted to
// an absolute pixel first: sample 5000 at rate 1e8 and 1e6 pixels per second is column 50.
void CWaveNavigatorCtrl::OnVisibleRangeMoved(int64_t begin, int64_t) {
    CWendrickCtrl* ctrl = view_->ctrl();
    ctrl->SmoothScrollTo(0, TruncToPixel(ctrl->Pps() * double(begin) / ctrl->axis.rate));
}

void CWaveNavigatorCtrl::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || dataEnd == dataBegin) return;
    const QPoint p = e->position().toPoint();
    press_ = p;
    const bool onStart = StartHandle().Contains(p.x(), p.y());
    const bool onEnd = EndHandle().Contains(p.x(), p.y());
    // The start handle wins where both handles overlap, unless it sits at the start of the data
    // and the band is no wider than the visible page. Then the press goes to the end handle if
    // that is hit too, so a narrow band at the left can still be widened.
    if (onStart &&
        (scrollBegin > dataBegin || scrollEnd - scrollBegin > visibleEnd - visibleBegin)) {
        mouseState = 2;
        grabbed_ = scrollBegin;
    } else if (onEnd) {
        mouseState = 3;
        grabbed_ = scrollEnd;
    } else if (Band().Contains(p.x(), p.y())) {
        mouseState = 1;
        grabbed_ = scrollBegin;
        setCursor(Qt::SizeAllCursor);
    }
    if (mouseState == 2 || mouseState == 3) setCursor(Qt::SizeHorCursor);
}

void CWaveNavigatorCtrl::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    mouse_ = p;
    // The distance is measured from the press, and added to the bound saved in grabbed_, so
    // rounding does not build up over many moves.
    const int64_t d = SampleAt(p.x()) - SampleAt(press_.x());
    if (mouseState == 1) {
        int64_t shift = grabbed_ + d - scrollBegin;
        // Limiting the shift rather than the two ends keeps the band's length. With data 0 to
        // 1000, a band of 200 to 400 and d = 700, the shift is cut to 600 and the band stops at
        // 800 to 1000.
        shift = std::max(shift, dataBegin - scrollBegin);
        shift = std::min(shift, dataEnd - scrollEnd);
        scrollBegin += shift;
        scrollEnd += shift;
        OnScrollRangeChanged(scrollBegin, scrollEnd);
    } else if (mouseState == 2) {
        // The dragged end may meet the other one but not pass it, so scrollBegin never exceeds
        // scrollEnd, as std::clamp needs on later moves.
        scrollBegin = std::clamp(grabbed_ + d, dataBegin, scrollEnd);
        OnScrollRangeChanged(scrollBegin, scrollEnd);
    } else if (mouseState == 3) {
        scrollEnd = std::clamp(grabbed_ + d, scrollBegin, dataEnd);
        OnScrollRangeChanged(scrollBegin, scrollEnd);
    } else {
        if (StartHandle().Contains(p.x(), p.y()) || EndHandle().Contains(p.x(), p.y())) {
            setCursor(Qt::SizeHorCursor);
        } else if (Band().Contains(p.x(), p.y()) && MarkAt(p.x()) == 0) {
            setCursor(Qt::SizeAllCursor);
        } else {
            setCursor(Qt::ArrowCursor);
        }
    }
    // Repainted on hover as well, because the highlighted mark depends on mouse_.
    update();
}

void CWaveNavigatorCtrl::mouseReleaseEvent(QMouseEvent*) {
    // Releasing any button ends the drag; the cursor is chosen anew by the next move.
    mouseState = 0;
}

void CWaveNavigatorCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    if (dataEnd == dataBegin) return;
    const int x = int(e->position().x());
    int64_t target = 0;
    if (const uint32_t mark = MarkAt(x); mark != 0 && marks->CachedMark(mark) != nullptr) {
        target = TruncToPixel(marks->CachedMark(mark)->begin);
    } else {
        // A mark becomes the left edge of the visible range, while a plain point is centred: with
        // 100 to 300 visible, a click on sample 505 gives 505 - 100 = 405, so 405 to 605.
        target = SampleAt(x) - (visibleEnd - visibleBegin) / 2;
    }
    const int64_t shift = target - visibleBegin;
    visibleBegin += shift;
    visibleEnd += shift;
    OnVisibleRangeMoved(visibleBegin, visibleEnd);
    update();
}

std::wstring CWaveNavigatorCtrl::ToolTipAt(QPoint p) {
    auto format = [&](int64_t v) { return FrameTimeText(double(v) / view_->ctrl()->axis.rate); };
    // A mark is matched by x alone and so goes before the handles at any height. If its entry is
    // not cached, the areas below are tried.
    if (const uint32_t mark = MarkAt(p.x()); mark != 0) {
        if (const MarkEntry* m = marks->CachedMark(mark)) {
            return m->name + L"=" + format(TruncToPixel(m->begin)) +
                   L"<br><hr color=blue><font color=blue><br>备注=" + m->tip + L"</font>";
        }
    }
    const std::wstring at = format(SampleAt(p.x()));
    auto single = [&](const wchar_t* title, int64_t v) {
        return std::wstring(title) + L"<hr color=blue/><font color=blue>位置=" + format(v) +
               L"</font>";
    };
    auto span = [&](const wchar_t* title, int64_t b, int64_t e) {
        return std::wstring(title) + L"<hr color=blue/><font color=blue>开始时间=" + format(b) +
               L"<br>结束时间=" + format(e) + L"<br>指针位置=" + at + L"</font>";
    };
    // The areas overlap, so the order runs from the small ones to the large: the band would
    // otherwise hide the box, and the inner area both.
    if (StartHandle().Contains(p.x(), p.y())) return single(L"视图上界", scrollBegin);
    if (EndHandle().Contains(p.x(), p.y())) return single(L"视图下界", scrollEnd);
    if (Box().Contains(p.x(), p.y())) return span(L"页面区域", visibleBegin, visibleEnd);
    if (Band().Contains(p.x(), p.y())) return span(L"视图区域", scrollBegin, scrollEnd);
    if (Inner().Contains(p.x(), p.y())) return span(L"数据区域", dataBegin, dataEnd);
    return {};
}

bool CWaveNavigatorCtrl::event(QEvent* e) {
    if (e->type() == QEvent::Leave) {
        // Moves the remembered pointer far outside, so that the repaint drops the highlight of the
        // last hovered mark.
        mouse_ = QPoint(-1000, -1000);
        update();
    }
    return QWidget::event(e);
}

}  // namespace Orvane3
