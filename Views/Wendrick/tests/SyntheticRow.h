// A synthetic logic channel for tests, the demo frame and the benchmark: a data set of runs of
// one length whose value toggles (or a pattern), read in O(1), and a row painter that draws it
// the way the row painters do (column stepping from change to change, one stroke per column),
// counting its reads.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Views/Wendrick/IRowItem.h"
#include "common/canvas/Canvas.h"

namespace Orvane3::test {

// Computes the values and edges of a square wave from the sample position by integer division, so
// nothing is stored and a test can work out the expected edge by hand. SyntheticPainter keeps its
// own copy of a channel, and its tooltip, edge and drawing calls all go through that copy, taking
// times in samples. Drawing and menu commands leave their traces in public fields, which a test
// reads after driving the frame.
struct SyntheticChannel {
    int64_t length = 0;     // samples
    // Used as a divisor, so it must be above 0.
    int64_t runLength = 1;  // samples per run
    uint32_t phase = 0;     // value of run 0
    mutable int64_t reads = 0;

    // The parity of run number plus phase. With runs of 1000 and phase 1, sample 2500 lies in run
    // 2, and 2 + 1 is odd, giving 1.
    int Value(int64_t p) const { return int(((p / runLength) + phase) & 1); }
    // The next change after p, or -1 at the end.
    int64_t NextChange(int64_t p) const {
        // Strictly after p: with runs of 1000, both 1000 and 1999 give 2000. A boundary that falls
        // on the length itself is not a change and gives -1.
        const int64_t next = (p / runLength + 1) * runLength;
        return next < length ? next : -1;
    }
    // Strictly before p: with runs of 1000, 1001 gives 1000 but 1000 gives 0. The start of the
    // data counts as a change, and -1 comes back for p at or below 0.
    int64_t PrevChange(int64_t p) const { return p <= 0 ? -1 : ((p - 1) / runLength) * runLength; }
};

class SyntheticPainter final : public IRowItemImp {
public:
    SyntheticPainter(SyntheticChannel channel, uint32_t sourceId, Argb color)
        : channel(channel), source(sourceId), color(color) {}

    SyntheticChannel channel;
    uint32_t source;
    Argb color;
    int draws = 0;
    double lastBegin = 0, lastEnd = 0;
    std::wstring menuPoint =
        L"<MENU NAME=\"POINT\"><ITEM NAME=\"FIND_NEXT\" CAPTION=\"查找下一个\"/></MENU>";
    std::wstring menuRange =
        L"<MENU NAME=\"SELECT\"><ITEM NAME=\"SET_FOR_TRIGGER\" CAPTION=\"设置为触发\"/></MENU>";
    std::vector<std::wstring> commands;

    BOOL Init(IDataManagerFactory*) override { return TRUE; }
    BOOL Reload() override { return TRUE; }
    BOOL OnDataUpdate(int64_t) override { return TRUE; }
    void Destroy() override {}
    void SetTag(uint32_t) override {}
    uint32_t GetSourceId() override { return source; }
    BOOL GetText(std::wstring& text, int kind) override {
        // Kind 1 is the menu for a point and kind 2 the one for a range; another kind gives an
        // empty text and FALSE.
        text = kind == 1 ? menuPoint : kind == 2 ? menuRange : L"";
        return !text.empty();
    }
    void OnMenuCommand(const wchar_t* text) override { commands.emplace_back(text); }
    BOOL GetProperty(double, double, std::wstring& text) override {
        text.clear();
        return FALSE;
    }
    BOOL SetProperty(const wchar_t*, const wchar_t*) override { return FALSE; }
    BOOL GetToolTip(double time, double, std::wstring& text) override {
        const int64_t s = int64_t(time);
        if (s < 0 || s >= channel.length) return FALSE;
        // The text passed in becomes the label, so CH1 turns into "CH1 = 1"; outside the data it
        // is left alone.
        text = L"<font color=#FF00FF>" + text + L" = " + std::to_wstring(channel.Value(s)) +
               L"</font>";
        return TRUE;
    }
    BOOL GetNextEdge(double, double& time) override {
        const int64_t next = channel.NextChange(int64_t(time));
        if (int64_t(time) >= channel.length) return FALSE;
        // After the last change the end of the data serves as the edge, so the search fails only
        // from the end onwards.
        time = double(next < 0 ? channel.length : next);
        return TRUE;
    }
    BOOL GetPrevEdge(double, double& time) override {
        const int64_t prev = channel.PrevChange(int64_t(time));
        if (prev < 0) return FALSE;
        time = double(prev);
        return TRUE;
    }
    void Notify(ICanvas*, int, int, int, int) override {}

    void Draw(ICanvas* c, int left, int top, int right, int bottom, double begin, double end,
              double) override {
        // Counted before the early return, so a call that finds no data to draw is included.
        ++draws;
        lastBegin = begin;
        lastEnd = end;
        double s0 = begin, s1 = end;
        int x1 = right;
        if (s1 > double(channel.length)) {
            // Moves the right limit to where the data ends. For 1000 samples in a view of 0 to
            // 2000 that is 100 pixels wide, x1 becomes left + 50.
            x1 = left + int((double(channel.length) - s0) * (right - left) / (s1 - s0));
            s1 = double(channel.length);
        }
        if (s1 <= s0 || x1 <= left) return;
        // Uses the requested range rather than the clipped one, so the scale stays the same when
        // the data ends inside the view.
        const double perColumn = (end - begin) / double(right - left);
        auto sample = [&](int64_t x) { return int64_t(s0 + perColumn * double(x - left)); };
        const int hi = top + 4, lo = bottom - 4;
        points_.clear();
        int64_t x = left;
        while (x < x1) {
            const int64_t s = sample(x);
            ++channel.reads;  // GetValue
            const int y = channel.Value(s) ? hi : lo;
            ++channel.reads;  // NextRun
            const int64_t change = channel.NextChange(s);
            const int64_t start = x;
            if (change < 0) {
                x = x1;
            } else {
                // Advances at least one column even if the next change falls within the current
                // one. The loop therefore ends, and dense data costs two reads per column.
                do {
                    ++x;
                } while (x < x1 && sample(x) < change);
            }
            // Repeats the previous level at the new column first, so the polyline goes up or down
            // vertically instead of slanting.
            if (!points_.empty()) points_.push_back({int(start), points_.back().y});
            points_.push_back({int(start), y});
            points_.push_back({int(x), y});
        }
        c->SetPen(color, 1, PenStyle::Solid);
        c->DrawPolyline(points_.data(), points_.size());
    }

private:
    std::vector<CanvasPoint> points_;
};

}  // namespace Orvane3::test
