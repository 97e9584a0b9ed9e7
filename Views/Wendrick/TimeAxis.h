// The waveform control's time axis without a window: sample rate, zoom ladder, data range and
// the 64-bit pixel position of the left edge.
//
// Time runs from sample 0 to the data length; a zoom level gives pixels per second; so every
// sample has an absolute pixel column trunc(s × pps ÷ rate), and the control shows the columns
// from its position P (always a multiple of 10) to P plus its width.  Level 0 is one pixel per
// nanosecond; each level up multiplies the pixels per second by 2, 2.5, 2 in turn.
//
// Pixels are 64-bit integers computed through doubles: exact while the product stays below
// 2^53 (at one pixel per 0.1 ns that is ten days of capture).  The horizontal scroll bar works
// in 32 bits and maps the pixel range onto at most 2147483647 steps by proportion.
#pragma once

#include <cstdint>
#include <vector>

namespace Orvane3 {

// A double truncated toward zero to 64 bits (0 for NaN, saturated beyond the range).
inline int64_t TruncToPixel(double v) {
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return int64_t(v);
}

class TimeAxis {
public:
    static constexpr int kFitSearchStart = 10;
    static constexpr int kFitFloor = -101;
    static constexpr int kMaxCeiling = 101;
    static constexpr int64_t kBarLimit = 2147483647;

    // Pixels per second of a level: 10^9 × 10^k × {1, 2, 5}[r] for z = 3k + r > 0, the
    // reciprocal form for z ≤ 0.
    static double PixelsPerSecond(int level);

    double rate = 100000000.0;  // samples per second
    int zoom = 0;
    uint64_t length = 0;   // number of samples
    int64_t first = 0;     // start of the scrollable data range
    int64_t last = 0;      // end of the scrollable data range
    int64_t position = 0;  // absolute pixel column at the left edge
    int64_t low = 0;       // pixel of the first sample
    int64_t high = 0;      // pixel of the last sample plus half the width
    int width = 0;         // client width (the horizontal page)
    int page = 0;          // page of the horizontal bar, set by UpdateRange

    double Pps() const { return PixelsPerSecond(zoom); }
    // The level at which the whole data range fits the width (kFitFloor when none does).
    int FitZoom() const;
    // The first level from the fit level up at which a sample is at least 100 pixels wide.
    int MaxZoom() const;
    int ClampZoom(int level) const;

    // trunc(s × pps ÷ rate).
    int64_t PixelOf(double sample) const;
    // (x + P) × rate ÷ pps.
    double SampleAt(double x) const { return (x + double(position)) * rate / Pps(); }
    double SecondsAt(double x) const { return (x + double(position)) / Pps(); }
    double VisibleBegin() const { return double(position) * rate / Pps(); }
    double VisibleEnd() const { return VisibleBegin() + double(width) * rate / Pps(); }

    // Recomputes low and high pixel and the page from the data range and the width.
    void UpdateRange();
    // The horizontal bar's maximum.
    int BarMaximum() const;
    // Clamps p to [low, high − page] (low wins), rounds it down to a multiple of 10; stores it.
    int64_t SetPosition(int64_t p);
    // The thumb of a position and the position of a thumb.
    int ThumbOf(int64_t p) const;
    int64_t PositionOfThumb(int thumb) const;

    // The zoom around client x: clamps the level, keeps the sample under x in place (to 10
    // pixels); returns the new position.
    int64_t ZoomAt(int level, int x);
    // The position that brings a sample into view a third into the page, or -1 when it is
    // already in view.
    int64_t ScrollTarget(double sample) const;
    // The steps of an animated scroll from the present position to t: 1/16 first, then (when
    // `more`) 1/8, 1/4, 1/2, 3/4, 7/8, 15/16, and t last.
    std::vector<int64_t> SmoothSteps(int64_t target, bool more) const;
    // A new data length: clamps the zoom (N > 10) and answers the position to scroll back to
    // when the left edge lies beyond N (-1 when it does not); the range is recomputed.
    int64_t SetDataLength(uint64_t n);
};

}  // namespace Orvane3
