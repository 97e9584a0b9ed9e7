// What the three row painters of "Views/Cindral.so" share: units, the data end, the drawing
// guard, the menu and sheet templates, the tooltip, edge search, column stepping, the value
// text and a pen that turns move-and-line strokes into canvas lines.
//
// Units.  The frame passes times as (value, divisor): value ÷ divisor seconds.  A painter's own
// sample of a time is value ÷ divisor × own rate, truncated toward zero; a sample s goes back
// as divisor × s ÷ own rate.
//
// Reads use the full mask (every bit set, in a 64-bit cell: the data manager reads only the
// cell size of the data set, the low bytes), so any change of value ends a run.  Values are
// read into a zeroed 64-bit cell.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "Views/Wendrick/IRowItem.h"
#include "common/DataManager.h"
#include "common/canvas/Canvas.h"
#include "common/xml/XMLDocument.h"

namespace Orvane3::cindral {

inline constexpr uint64_t kFullMask = ~uint64_t(0);

// Template resources of the painters (menu, property sheet).
enum : uint16_t {
    kBusMenu = 4000,
    kBusProperty = 4001,
    kDecodeMenu = 4002,
    kDecodeProperty = 4003,
    kSingleMenu = 4004,
    kSingleProperty = 4005,
};

inline int64_t OwnSample(double value, double divisor, double rate) {
    return divisor == 0 ? 0 : static_cast<int64_t>(value / divisor * rate);
}
inline double FrameTime(int64_t sample, double divisor, double rate) {
    return rate == 0 ? 0 : divisor * static_cast<double>(sample) / rate;
}

// 2^n − 1 over 64 bits (all n channels high); n of 64 and above gives every bit.
inline uint64_t AllOnes(uint32_t n) {
    return n >= 64 ? kFullMask : (uint64_t(1) << n) - 1;
}

// The drawing guard.  A drawing (or a tooltip) enters it while it reads; a new capture
// (OnDataUpdate with position 0) aborts the drawings in progress at that moment, which stop at
// their next run.  The new capture does not wait for them: the data manager keeps its data
// sets valid for memory while they are replaced, and the next refresh draws the new data, so
// the delivering thread is never held by the user-interface thread.
class DrawGuard {
public:
    class Scope {
    public:
        explicit Scope(DrawGuard& guard)
            : guard_(guard), generation_(guard.generation_.load(std::memory_order_acquire)) {
            guard_.active_.fetch_add(1, std::memory_order_acq_rel);
        }
        ~Scope() { guard_.active_.fetch_sub(1, std::memory_order_acq_rel); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        // A new capture arrived since the scope began.
        bool Aborted() const {
            return guard_.generation_.load(std::memory_order_acquire) != generation_;
        }

    private:
        DrawGuard& guard_;
        uint64_t generation_;
    };
    void Abort() { generation_.fetch_add(1, std::memory_order_acq_rel); }
    // Drawings or tooltips reading at the moment.
    int Active() const { return active_.load(std::memory_order_acquire); }

private:
    std::atomic<uint64_t> generation_{0};
    std::atomic<int> active_{0};
};

// The columns of a drawing: column 0 (the left edge, which the frame passes as 0) at own
// sample s0, `perColumn` samples per column; `right` is the last column the data reaches.
struct ColumnMap {
    int64_t s0 = 0;
    int64_t s1 = 0;
    double perColumn = 1;
    int64_t right = 0;
    int64_t width = 0;  // columns of the whole band
    int64_t Sample(int64_t x) const {
        return s0 + static_cast<int64_t>(perColumn * static_cast<double>(x));
    }
};

// The visible range of a logic or bus drawing, clipped to the data end; false when nothing is
// to be drawn.
bool VisibleRange(double begin, double end, double divisor, double rate, int64_t dataEnd, int left,
                  int right, ColumnMap& map);

// Column stepping: the value at sample(x) into `value`; then x moves to the first column whose
// sample reaches the next change (at most the band's width further).  False, x unchanged, when
// there is no further change.
bool AdvanceToChange(IBasicDataManager* source, const ColumnMap& map, int64_t& x, uint64_t& value);

// Value texts: format 0 hexadecimal, 1 base 2, 2 octal, 3 decimal, 4 character.
enum class ZeroRule { Bus, Decode };
std::wstring FormatValueText(uint64_t value, uint32_t format, uint32_t width, ZeroRule rule);

// The text shortened with "..." at its end until it fits the width in the canvas's font.
std::wstring ElideText(ICanvas& canvas, const std::wstring& text, int width);

// Move-and-line drawing as the painters were written: each LineTo becomes one canvas line.
class PenPath {
public:
    explicit PenPath(ICanvas& canvas) : canvas_(canvas) {}
    void MoveTo(int64_t x, int64_t y) {
        x_ = x;
        y_ = y;
    }
    void LineTo(int64_t x, int64_t y) {
        canvas_.DrawLine(Clamp(x_), Clamp(y_), Clamp(x), Clamp(y));
        x_ = x;
        y_ = y;
    }

private:
    static int Clamp(int64_t v) {
        return static_cast<int>(v < -1000000 ? -1000000 : v > 1000000 ? 1000000 : v);
    }
    ICanvas& canvas_;
    int64_t x_ = 0, y_ = 0;
};

// The menu item text of OnMenuCommand, read.
struct MenuItem {
    std::wstring type, name;
    double begin = 0, end = 0, frequency = 0;
    double point = 0;  // POINT of a "View" command: the frame's sample under the click
};
bool ReadMenuItem(const wchar_t* text, MenuItem& item);

// The root element's attribute of an info text, or empty.
std::wstring InfoAttribute(const std::wstring& info, std::wstring_view name);

// What every painter has.
class CRowImpBase : public IRowItemImp {
public:
    CRowImpBase(IBasicDataManager* source, ImpCallBack* callback);

    void SetTag(uint32_t tag) override { tag_ = tag; }
    uint32_t GetSourceId() override;
    void Notify(ICanvas*, int, int, int, int) override {}

    int64_t DataEnd() const { return dataEnd_.load(std::memory_order_acquire); }
    double Rate() const { return rate_; }
    DrawGuard& Guard() { return guard_; }

protected:
    virtual ~CRowImpBase() = default;
    // The data end becomes the smaller of the data set's end and the position.
    void TakeDataEnd(int64_t position);
    int64_t SourceEnd() const;
    // Loads the two template documents.
    bool LoadTemplates(uint16_t menuId, uint16_t propertyId);
    // The MENU of a kind (0 TREE, 1 POINT, 2 SELECT) as XML; false when none.
    bool MenuXml(int kind, std::wstring& text) const;
    // "Range" command: AddRange with the own samples of BEGIN and END.
    void RangeCommand(const MenuItem& item);
    // The tooltip of the run under the time; `valueText` gives the value's text (empty for the
    // single channel, which writes the value as a decimal).  `mask` is the mask cell (the
    // decoded painter passes its selector).
    template <class ValueText>
    BOOL RunToolTip(double time, double divisor, std::wstring& text, uint64_t mask, bool decimal,
                    ValueText valueText);
    BOOL NextEdge(double divisor, double& time);
    BOOL PrevEdge(double divisor, double& time);

    IBasicDataManager* source_;
    ImpCallBack* callback_;
    uint32_t tag_ = 0;
    double rate_ = 1.0;
    std::atomic<int64_t> dataEnd_{0};
    DrawGuard guard_;
    CXMLDocument menu_{L"MENU"};
    CXMLDocument property_{L"PROPERTY"};
};

std::wstring ToolTipText(const std::wstring& caption, const std::wstring& value, double start,
                         double end);

template <class ValueText>
BOOL CRowImpBase::RunToolTip(double time, double divisor, std::wstring& text, uint64_t mask,
                             bool decimal, ValueText valueText) {
    const int64_t s = OwnSample(time, divisor, rate_);
    if (!source_ || s >= DataEnd() || s < 0) {
        text.clear();
        return FALSE;
    }
    DrawGuard::Scope scope(guard_);
    uint64_t cell = mask, value = 0, scratch = 0;
    int64_t end = s;
    if (!source_->NextRun(&cell, &end, &scratch)) source_->GetEnd(&end);
    cell = mask;
    int64_t start = s;
    if (!source_->PrevRun(&cell, &start, &scratch)) start = 0;
    cell = mask;
    source_->GetValue(&cell, s, &value);
    const std::wstring shown = decimal ? std::to_wstring(value) : valueText(value, cell);
    text = ToolTipText(text, shown, double(start) / rate_, double(end) / rate_);
    return TRUE;
}

}  // namespace Orvane3::cindral
