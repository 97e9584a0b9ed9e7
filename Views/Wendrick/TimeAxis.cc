/*
 * Converts between samples, absolute pixel columns and scroll bar steps, and keeps zoom and
 * position within the data range. FitZoom and MaxZoom give the limits that ClampZoom applies.
 * SetPosition and the thumb conversions read low, high and page, which UpdateRange derives from
 * the data range, width and zoom, so it has to run after one of those changes; ZoomAt shows the
 * order.
 */
#include "Views/Wendrick/TimeAxis.h"

#include <algorithm>
#include <cmath>

namespace Orvane3 {

namespace {

double Pow10(int k) {
    double v = 1;
    for (int i = 0; i < k; ++i) v *= 10;
    return v;
}

}  // namespace

double TimeAxis::PixelsPerSecond(int level) {
    static const double kSteps[] = {1, 2, 5};
    // Level 4 is 3 × 1 + 1, so 1e9 × 10 × 2 = 2e10; level -4 gives 1e9 ÷ 20 = 5e7.
    if (level > 0) return 1e9 * Pow10(level / 3) * kSteps[level % 3];
    const int n = -level;
    return 1e9 / (Pow10(n / 3) * kSteps[n % 3]);
}

int TimeAxis::FitZoom() const {
    const double span = double(last - first);
    for (int level = kFitSearchStart; level >= -100; --level) {
        if (TruncToPixel(PixelsPerSecond(level) * span / rate) <= width) return level;
    }
    return kFitFloor;
}

int TimeAxis::MaxZoom() const {
    // Starting at the fit level keeps the upper limit from falling below the lower one.
    for (int level = FitZoom(); level <= 100; ++level) {
        if (PixelsPerSecond(level) / rate >= 100.0) return level;
    }
    return kMaxCeiling;
}

int TimeAxis::ClampZoom(int level) const {
    const int top = MaxZoom();
    if (level > top) return top;
    const int bottom = FitZoom();
    return level < bottom ? bottom : level;
}

int64_t TimeAxis::PixelOf(double sample) const {
    return TruncToPixel(sample * Pps() / rate);
}

void TimeAxis::UpdateRange() {
    low = TruncToPixel(Pps() * double(first) / rate);
    high = TruncToPixel(Pps() * double(last) / rate + double(width / 2));
    page = width;
}

int TimeAxis::BarMaximum() const {
    const int64_t span = high - low;
    return int(std::clamp<int64_t>(span, 0, kBarLimit));
}

int64_t TimeAxis::SetPosition(int64_t p) {
    p = std::min(p, high - page);
    // Applied after the upper limit, so low wins when the range is shorter than a page.
    p = std::max(p, low);
    p = (p / 10) * 10;
    position = p;
    return p;
}

int TimeAxis::ThumbOf(int64_t p) const {
    const int64_t span = high - low;
    if (span <= 0) return 0;
    return int(TruncToPixel(double(p - low) * double(BarMaximum()) / double(span)));
}

int64_t TimeAxis::PositionOfThumb(int thumb) const {
    const int maximum = BarMaximum();
    if (maximum <= 0) return low;
    return TruncToPixel(double(high - low) / double(maximum) * double(thumb) + double(low));
}

int64_t TimeAxis::ZoomAt(int level, int x) {
    // Must be read before the zoom changes, as it depends on the old scale.
    const double s = SampleAt(x);
    zoom = ClampZoom(level);
    UpdateRange();
    return SetPosition(TruncToPixel(Pps() * s / rate - double(x)));
}

int64_t TimeAxis::ScrollTarget(double sample) const {
    const int64_t g = TruncToPixel(Pps() * sample / rate);
    if (g >= position && g <= position + page) return -1;
    // Never negative, so -1 stays free to mean already in view: g = 5000 with page 900 gives 4700.
    return std::max<int64_t>(0, g - page / 3);
}

std::vector<int64_t> TimeAxis::SmoothSteps(int64_t target, bool more) const {
    const int64_t p0 = position, d = target - position;
    std::vector<int64_t> steps{p0 + d / 16};
    if (more) {
        for (int64_t s : {d / 8, d / 4, d / 2, 3 * d / 4, 7 * d / 8, 15 * d / 16})
            steps.push_back(p0 + s);
    }
    steps.push_back(target);
    return steps;
}

int64_t TimeAxis::SetDataLength(uint64_t n) {
    length = n;
    last = int64_t(n);
    // FitZoom reads last, so the new end has to be stored first; the code below then uses the
    // clamped zoom's scale.
    if (n > 10) zoom = ClampZoom(zoom);
    int64_t back = -1;
    if (VisibleBegin() > double(n)) back = TruncToPixel(double(n) * Pps() / rate);
    return back;
}

}  // namespace Orvane3
