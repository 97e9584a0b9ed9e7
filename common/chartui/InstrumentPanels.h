// The small instruments of the project canvas, drawn through the canvas seam: the frequency
// meter and the logic pen of the tools pane (filled from the state of the pressed device box),
// and the progress bar inside a device box, whose highlight sweeps along the filled part as
// the canvas blinks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/canvas/Canvas.h"

namespace Orvane3 {

// Width of both panels, whatever width they are given.
inline constexpr int kInstrumentPanelWidth = 220;

class CDrawToolsBase {
public:
    virtual ~CDrawToolsBase() = default;
    virtual void Clear() = 0;
    // The height the panel needs: 0 without items.
    virtual int GetHeight() const = 0;
    // Draws the panel with its top-left corner at the area's; the rectangle used (the logic
    // pen answers an empty one).  Nothing, and an empty rectangle, without items or area.
    virtual CanvasRect Draw(ICanvas* canvas, const CanvasRect& area) = 0;

protected:
    // The rounded frame and the caption over its top line; the frame rectangle.
    CanvasRect DrawFrame(ICanvas& canvas, const CanvasRect& panel, const wchar_t* caption) const;
    static CanvasFont CaptionFont();
};

struct FrequencyItem {
    std::wstring name;
    std::wstring value;
};

class CDrawFrequency final : public CDrawToolsBase {
public:
    void SetItems(std::vector<FrequencyItem> items) { items_ = std::move(items); }
    const std::vector<FrequencyItem>& Items() const { return items_; }
    void Clear() override { items_.clear(); }
    int GetHeight() const override;
    CanvasRect Draw(ICanvas* canvas, const CanvasRect& area) override;

private:
    std::vector<FrequencyItem> items_;
};

struct LogicPenItem {
    std::wstring name;
    uint32_t begin = 0;  // bit n: channel n
    uint32_t end = 0;
};

class CDrawLogicPen final : public CDrawToolsBase {
public:
    void SetItems(const std::vector<LogicPenItem>& items);
    const std::vector<LogicPenItem>& Items() const { return items_; }
    void Clear() override { items_.clear(); }
    int GetHeight() const override;
    CanvasRect Draw(ICanvas* canvas, const CanvasRect& area) override;

    // The marker of a channel: 0 the double arrow (it changed), 1 a low bar, 2 a high bar.
    static int Marker(const LogicPenItem& item, int channel);

private:
    std::vector<LogicPenItem> items_;
};

// The progress shown in a device box.
struct ProgressRecord {
    bool shown = false;
    double percent = 0;
    int phase = 0;  // 0 ... 5; 5 shows no highlight
    bool lastBlink = false;
};

// Draws the progress bar into the rectangle; each change of the blink flag moves the
// highlight one phase on.
void DrawProgressBar(ICanvas* canvas, ProgressRecord& record, const CanvasRect& rect, bool blink);

}  // namespace Orvane3
