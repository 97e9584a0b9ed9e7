// Drawing of the bus row: values (two lines that cross at every change, the value between
// them), alias table (the same with names and colours of the alias table) and chart (the value
// as a line over the analog summary).
#include <algorithm>
#include <cmath>

#include "Views/Cindral/RowImpBus.h"

namespace Orvane3::cindral {
namespace {

// Bits that say which horizontal lines of a run are drawn; kBoth is the two combined, and kNone
// stands for a single line at mid-height.
enum : int { kNone = 0, kUpper = 1, kLower = 2, kBoth = 3 };

}  // namespace

// Lets a run of all zeros or all ones look like a flat logic level. With 4 channels, 0 gives the
// lower line, 15 the upper one, and 5 both.
int CRowImpBus::FlagsOf(uint64_t value) const {
    if (value == 0) return kLower;
    if (value == AllOnes(channelCount_)) return kUpper;
    return kBoth;
}

void CRowImpBus::RunText(ICanvas& canvas, int64_t p, int64_t x, int64_t R, int top, int bottom,
                         uint64_t value, const std::wstring* given) {
    // The text box is inset by 4 at either end, so a run under 8 columns has no room. A run cut at
    // the right edge can still pass with too little: p = 93, x = 101, R = 100 gives a box from 97
    // to 96, and ElideText answers a width of 0 or less with an empty string.
    if (x - p < 8) return;
    std::wstring text;
    if (given) {
        text = *given;
    } else {
        text = ValueText(value);
        if (!caption.empty()) text = caption + L":" + text;
    }
    const int64_t e = std::min(x, R);
    const CanvasRect box{int(p + 4), top + 4, int(e - 4), bottom - 4};
    canvas.DrawText(box, ElideText(canvas, text, box.Width()), TEXT_CENTER);
}

// Draws a run from column p to column x, where x > R means that it goes on past the visible end.
// The crossing point at mid-height is left out where no change is seen: at column 0, where the run
// may have begun earlier, and at the right end of a run that goes on.
void CRowImpBus::RunShape(PenPath& pen, int64_t p, int64_t x, int64_t R, int top, int bottom,
                          int flags) {
    const int64_t e = std::min(x, R);
    const int middle = (top + bottom) / 2;
    // Half the width keeps the two slopes of a narrow run from overlapping: a run 6 wide gets
    // slopes of 3, which meet in the middle. From 16 columns on the slope is a fixed 4.
    const int64_t slope = x - p < 16 ? (x - p) / 2 : 4;
    auto line = [&](int y) {
        if (p != 0) {
            pen.MoveTo(p, middle);
            pen.LineTo(p + slope, y);
        } else {
            pen.MoveTo(p, y);
        }
        if (x > R) {
            pen.LineTo(e, y);
        } else {
            pen.LineTo(e - slope, y);
            pen.LineTo(e, middle);
        }
    };
    if (flags == kNone) {
        pen.MoveTo(p, middle);
        pen.LineTo(e, middle);
        return;
    }
    if (flags & kUpper) line(top + 4);
    if (flags & kLower) line(bottom - 4);
}

void CRowImpBus::Draw(ICanvas* canvas, int left, int top, int right, int bottom, double begin,
                      double end, double divisor) {
    if (!canvas) return;
    // The painters below change pen, brush and text colour, and the saver puts the canvas back for
    // whoever draws next.
    CanvasStateSaver keep(*canvas);
    if (mode == 1)
        ChartDraw(*canvas, left, top, right, bottom, begin, end, divisor);
    else if (mode == 2)
        AliasDraw(*canvas, left, top, right, bottom, begin, end, divisor);
    else
        ValuesDraw(*canvas, left, top, right, bottom, begin, end, divisor);
    DrawFound(*canvas, left, top, right, bottom, begin, end, divisor);
}

void CRowImpBus::DrawFound(ICanvas& canvas, int left, int top, int right, int bottom,
                           double begin, double end, double divisor) {
    // The run a find landed on, lit over the trace so that it is seen where it already was
    // in view.
    if (found_.first < 0 || divisor == 0 || end <= begin || rate_ == 0) return;
    const double b = begin / divisor, e = end / divisor;
    auto column = [&](int64_t s) {
        const double x = left + (double(s) / rate_ - b) / (e - b) * double(right - left);
        // Clamping before the cast keeps a far-off sample within int. The margin of 10 is larger
        // than the minimum width of 3, so a run left of the view ends at left - 7 at most and is
        // still rejected below.
        return static_cast<int>(std::clamp(x, double(left) - 10, double(right) + 10));
    };
    const int x1 = column(found_.first);
    // A short run zoomed out to less than a column is widened to 3 so that it can be seen.
    const int x2 = std::max(column(found_.second), x1 + 3);
    if (x2 < left || x1 > right) return;
    canvas.SetPen(MakeArgb(255, 255, 200, 0), 2, PenStyle::Solid);
    canvas.SetBrush(MakeArgb(80, 255, 200, 0));
    canvas.DrawRect({x1, top + 1, x2, bottom - 1});
}

// Walks from change to change: the end column of one run is the start of the next. AdvanceToChange
// moves x by at least one column when it succeeds, so the loop ends after at most one pass per
// column.
void CRowImpBus::ValuesDraw(ICanvas& canvas, int left, int top, int right, int bottom, double begin,
                            double end, double divisor) {
    ColumnMap map;
    if (!source_ || !VisibleRange(begin, end, divisor, rate_, DataEnd(), left, right, map) ||
        map.right <= 0)
        return;
    DrawGuard::Scope scope(guard_);
    canvas.SetPen(ArgbOf(waveColor), 1, PenStyle::Solid);
    canvas.SetTextColor(ArgbOf(textColor));
    PenPath pen(canvas);
    const int64_t R = map.right;
    int64_t x = 0;
    while (!scope.Aborted()) {
        const int64_t p = x;
        uint64_t value = 0;
        // With no further change the value still holds for the rest of the band. R + 1 tells
        // RunShape to leave the right end open and also ends the loop.
        if (!AdvanceToChange(source_, map, x, value)) x = R + 1;
        RunText(canvas, p, x, R, top, bottom, value, nullptr);
        RunShape(pen, p, x, R, top, bottom, FlagsOf(value));
        if (x >= R) break;
    }
}

// Follows the same walk as ValuesDraw, but the alias table decides on text, colours and shape. A
// value whose alias is hidden, or which has no alias while showUnaliased is off, becomes a flat
// line at mid-height.
void CRowImpBus::AliasDraw(ICanvas& canvas, int left, int top, int right, int bottom, double begin,
                           double end, double divisor) {
    ColumnMap map;
    if (!source_ || !alias_ ||
        !VisibleRange(begin, end, divisor, rate_, DataEnd(), left, right, map) || map.right < 0)
        return;
    DrawGuard::Scope scope(guard_);
    const Argb wave = ArgbOf(waveColor), fore = ArgbOf(textColor);
    canvas.SetPen(wave, 1, PenStyle::Solid);
    canvas.SetTextColor(fore);
    PenPath pen(canvas);
    const int64_t R = map.right;
    int64_t x = 0;
    while (!scope.Aborted() && x <= R) {
        const int64_t p = x;
        uint64_t value = 0;
        if (!AdvanceToChange(source_, map, x, value)) x = R + 1;
        std::wstring name;
        COLORREF back = 0, text = 0;
        BOOL show = FALSE;
        if (alias_->Lookup(static_cast<uint32_t>(value), &name, &back, &text, &show)) {
            if (show) {
                canvas.SetPen(ArgbOf(back), 1, PenStyle::Solid);
                canvas.SetTextColor(ArgbOf(text));
                RunText(canvas, p, x, R, top, bottom, value, &name);
                // A named run gets both lines even for all zeros or all ones, so that the name
                // stands in an outline.
                RunShape(pen, p, x, R, top, bottom, kBoth);
                // The alias colours apply to this run alone; without the reset the next unaliased
                // run would inherit them.
                canvas.SetPen(wave, 1, PenStyle::Solid);
                canvas.SetTextColor(fore);
            } else {
                RunShape(pen, p, x, R, top, bottom, kNone);
            }
        } else if (showUnaliased) {
            RunText(canvas, p, x, R, top, bottom, value, nullptr);
            RunShape(pen, p, x, R, top, bottom, FlagsOf(value));
        } else {
            RunShape(pen, p, x, R, top, bottom, kNone);
        }
    }
}

void CRowImpBus::ChartDraw(ICanvas& canvas, int left, int top, int right, int bottom, double begin,
                           double end, double divisor) {
    // While the summary is being rebuilt the row stays empty rather than waiting for it.
    if (!source_ || rebuild_.load() || divisor == 0) return;
    // Held until the drawing is done, because summary is a plain pointer read throughout the
    // function.
    std::lock_guard<std::mutex> lock(summaryLock_);
    IBasicDataManager* summary = summary_;
    if (!summary) return;
    int64_t s0 = static_cast<int64_t>(begin / divisor * rate_);
    int64_t s1 = static_cast<int64_t>(end / divisor * rate_);
    int64_t R = right;
    const int64_t dataEnd = DataEnd();
    if (s1 > dataEnd) {
        // An empty range has no scale, and the division below would be by zero.
        if (s1 == s0) return;
        R = (R - left) * (dataEnd - s0) / (s1 - s0);
        s1 = dataEnd;
    }
    if (s1 <= s0 || R <= left) return;
    DrawGuard::Scope scope(guard_);
    canvas.SetPen(ArgbOf(waveColor), 1, PenStyle::Solid);
    canvas.SetTextColor(ArgbOf(textColor));
    PenPath pen(canvas);

    // Values of the summary: unsigned 64-bit for the unsigned type, signed otherwise.
    const bool isUnsigned = analogType == 0;
    auto level = [&](uint64_t v) {
        return isUnsigned ? double(v) : double(static_cast<int64_t>(v));
    };
    const double full = double(AllOnes(channelCount_));
    // Pixels per unit of value, with 4 pixels kept free at top and bottom. With 8 channels and a
    // height of 100, k is 92 / 255, about 0.36. Unsigned 0 lies at bottom - 4. In the signed case
    // y0 is top + 49, so 127 lands on top + 4 and -128 on top + 95.
    const double k = double(bottom - top - 8) / full;
    const int64_t y0 =
        isUnsigned ? bottom - 4 : top + 4 + static_cast<int64_t>(k * std::floor(full / 2));
    auto y = [&](uint64_t v) { return y0 - static_cast<int64_t>(level(v) * k); };
    const double span = double(s1 - s0), cols = double(R - left);
    // sampleAt and columnOf are inverse to each other up to rounding. With left = 0, R = 500 and
    // samples 1000 to 2000, column 250 is sample 1500 and back.
    auto sampleAt = [&](int64_t c) {
        return s0 + static_cast<int64_t>(double(c - left) * span / cols);
    };
    auto columnOf = [&](int64_t s) {
        return static_cast<int64_t>(double(left) + double(s - s0) * cols / span);
    };

    // The pen starts at the level of the run that holds the left edge.
    uint64_t mask = kFullMask, current = 0;
    int64_t position = s0;
    // The change found may lie before s0, which puts the first point left of the band. When there
    // is none, the value at s0 itself serves as the start.
    if (!summary->PrevRun(&mask, &position, &current)) {
        position = s0;
        mask = kFullMask;
        current = 0;
        summary->GetValue(&mask, s0, &current);
    }
    pen.MoveTo(columnOf(position), y(current));
    // Moves the limit up to two changes past the visible end, so that the last visible level is
    // drawn on to its own change. If the changes run out, the end of the data is the limit.
    int64_t limit = s1;
    for (int step = 0; step < 2; ++step) {
        uint64_t v = 0;
        mask = kFullMask;
        if (!summary->NextRun(&mask, &limit, &v)) {
            limit = dataEnd;
            break;
        }
    }
    // Starting at 1 keeps position - 1, the first sample of the range query below, from becoming
    // negative.
    position = s0 == 0 ? 1 : s0;
    mask = kFullMask;
    summary->GetValue(&mask, position, &current);
    // Each level is drawn under its own run: the pen runs level up to the change the summary
    // reports and steps to the new level there.
    int64_t N = 0;
    while (N < R && position < limit && !scope.Aborted()) {
        const int64_t Q = sampleAt(N + 1);
        int64_t p = position;
        uint64_t v = current;
        mask = kFullMask;
        if (!summary->NextRun(&mask, &p, &v)) {
            p = limit;
            v = current;
        }
        // The next change lies at or beyond the following column, so the level can be drawn as a
        // flat line with one step at its end. Taking at least N + 1 guarantees progress when the
        // change rounds to the current column.
        if (p >= Q) {
            const int64_t W = std::min(columnOf(p), R - left + 1);
            pen.LineTo(W, y(current));
            pen.LineTo(W, y(v));
            N = std::max(W, N + 1);
            position = p;
            current = v;
        } else {
            // Here changes come closer together than a column, and a single vertical line from the
            // lowest to the highest value stands for them all. The range starts one sample early
            // to include the level before position. The pen then returns to the level at Q, from
            // which the next column continues.
            MinMax range{};
            ValueBuffer buffer{kMinMaxBufferKind, sizeof range, &range};
            mask = kFullMask;
            if (!summary->GetRangeMinMax(&mask, position - 1, Q, &buffer)) break;
            pen.LineTo(N, y(current));
            pen.MoveTo(N, y(uint64_t(range.minimum)));
            pen.LineTo(N, y(uint64_t(range.maximum)));
            mask = kFullMask;
            if (!summary->GetValue(&mask, Q, &current)) current = v;
            pen.LineTo(N, y(current));
            position = Q;
            ++N;
        }
    }
}

}  // namespace Orvane3::cindral
