/*
 * Draws the frequency meter, the logic pen and a device box's progress bar through ICanvas. Both
 * panels take the same path: GetHeight turns the item count into a height, Draw builds the panel
 * rectangle from it at the area's top-left corner, DrawFrame paints frame and caption and returns
 * the frame, and the rows are placed from that frame. A CanvasStateSaver goes before the changes
 * of pens, fonts and colours in each drawing. The progress bar has no object: what it must
 * remember between two draws lives in the caller's ProgressRecord.
 */
#include "common/chartui/InstrumentPanels.h"

#include <cmath>

namespace Orvane3 {

namespace {

constexpr Argb kFrameColor = MakeArgb(255, 150, 150, 150);
constexpr Argb kButtonFace = MakeArgb(255, 240, 240, 240);
constexpr Argb kRowColor = MakeArgb(255, 200, 200, 200);
constexpr Argb kLowBar = MakeArgb(255, 40, 80, 40);
constexpr Argb kHighBar = MakeArgb(255, 40, 40, 80);
constexpr Argb kArrow = MakeArgb(255, 240, 0, 0);
constexpr double kPi = 3.14159265358979323846;

// Appends nine points, both ends included, of the ellipse inscribed in the box at x, y. Since y
// grows downwards the angles run clockwise on the screen: 90 is the bottom, 180 the left and 270
// the top.
void Arc(std::vector<CanvasPoint>& points, double x, double y, double w, double h, double start,
         double sweep) {
    for (int i = 0; i <= 8; ++i) {
        double a = (start + sweep * i / 8) * kPi / 180;
        points.push_back({static_cast<int>(std::lround(x + w / 2 + w / 2 * std::cos(a))),
                          static_cast<int>(std::lround(y + h / 2 + h / 2 * std::sin(a)))});
    }
}

// The shape of the progress bar's filled part: a rounded left end from two 15 by 15 arcs and
// a straight right end at x + width.
std::vector<CanvasPoint> RoundedLeft(int x, int y, int width, int height) {
    std::vector<CanvasPoint> points;
    // The points go round the outline once: bottom to left, left to top, then down the straight
    // right side. With y at 0 and a height of 20 the lower arc ends at 13 and the upper one starts
    // at 8.
    Arc(points, x, y + height - 15, 15, 15, 90, 90);
    Arc(points, x, y, 15, 15, 180, 90);
    points.push_back({x + width, y});
    points.push_back({x + width, y + height});
    return points;
}

}  // namespace

CanvasFont CDrawToolsBase::CaptionFont() {
    CanvasFont font;
    font.face = L"宋体";
    font.pixelHeight = 12;  // 9 points
    return font;
}

CanvasRect CDrawToolsBase::DrawFrame(ICanvas& canvas, const CanvasRect& panel,
                                     const wchar_t* caption) const {
    // Ten pixels are left free on each side and 15 more at the top, where the caption straddles
    // the frame's line. A panel of 5, 7, 225, 122 gives the frame 15, 32, 215, 112.
    CanvasRect f{panel.left + 10, panel.top + 10 + 15, panel.right - 10, panel.bottom - 10};
    CanvasStateSaver saver(canvas);
    canvas.SetAntialias(true);
    canvas.SetPen(kFrameColor, 1);
    canvas.SetBrush(0);
    canvas.DrawRoundRect(f, 5);
    canvas.SetAntialias(false);
    canvas.SetFont(CaptionFont());
    canvas.SetTextColor(MakeArgb(255, 0, 0, 0));
    canvas.SetTextBackground(kButtonFace);
    std::wstring text = caption;
    CanvasSize size = canvas.MeasureText(text);
    CanvasRect area{f.left + 10, f.top - 7, f.right, f.top + 7};
    // A caption that is too wide is cut once, to half its characters plus dots. The width measured
    // before the cut still sets the text box, limited to the area.
    if (size.width > area.Width()) text = text.substr(0, text.size() / 2) + L"...";
    canvas.DrawText({area.left, area.top, area.left + std::min(size.width, area.Width()), area.bottom},
                    text, TEXT_LEFT | TEXT_VCENTER);
    return f;
}

int CDrawFrequency::GetHeight() const {
    // 30 pixels a row plus 55: 25 above the frame, 8 down to the first row, 12 under the last row
    // and 10 below the frame. The numbers must change together with those in DrawFrame and Draw.
    return items_.empty() ? 0 : 30 * static_cast<int>(items_.size()) + 55;
}

CanvasRect CDrawFrequency::Draw(ICanvas* canvas, const CanvasRect& area) {
    if (canvas == nullptr || area.IsEmpty() || items_.empty()) return {};
    // Of the area only the corner is used once it is known not to be empty; the panel may reach
    // beyond its right and bottom edges.
    CanvasRect panel{area.left, area.top, area.left + kInstrumentPanelWidth,
                     area.top + GetHeight()};
    CanvasRect f = DrawFrame(*canvas, panel, L" 频率计");
    CanvasStateSaver saver(*canvas);
    canvas->SetFont(CaptionFont());
    canvas->SetTextColor(MakeArgb(255, 0, 0, 0));
    const int y = f.top + 8;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // Rows are 30 apart and their first 5 pixels stay free, so each is 25 high.
        CanvasRect row{f.left + 10, y + 30 * static_cast<int>(i) + 5, f.right - 10,
                       y + 30 * static_cast<int>(i + 1)};
        std::wstring label = items_[i].name + L":";
        canvas->SetTextBackground(kButtonFace);
        CanvasSize size = canvas->MeasureText(label);
        canvas->DrawText({row.left, row.top, row.left + size.width, row.bottom}, label,
                         TEXT_LEFT | TEXT_VCENTER);
        canvas->SetTextBackground(0);
        // The value is centred in what the measured name leaves, so its place shifts with the
        // length of the name.
        canvas->DrawText({row.left + size.width + 10, row.top, row.right, row.bottom},
                         items_[i].value + L"Hz", TEXT_CENTER);
    }
    return panel;
}

void CDrawLogicPen::SetItems(const std::vector<LogicPenItem>& items) {
    // With an equal count the items are assigned one by one into the existing elements, otherwise
    // the whole list is replaced. Either way items_ ends up equal to the argument.
    if (items.size() == items_.size()) {
        for (std::size_t i = 0; i < items.size(); ++i) items_[i] = items[i];
    } else {
        items_ = items;
    }
}

int CDrawLogicPen::GetHeight() const {
    return items_.empty() ? 0 : 60 * static_cast<int>(items_.size()) + 58;
}

int CDrawLogicPen::Marker(const LogicPenItem& item, int channel) {
    int b = (item.begin >> channel) & 1;
    int e = (item.end >> channel) & 1;
    // With the begin bit set the result is 0 for a clear end bit and 2 for a set one; with the
    // begin bit clear it is 1 or 2.
    return b ? 2 * e : e + 1;
}

CanvasRect CDrawLogicPen::Draw(ICanvas* canvas, const CanvasRect& area) {
    if (canvas == nullptr || area.IsEmpty() || items_.empty()) return {};
    CanvasRect panel{area.left, area.top, area.left + kInstrumentPanelWidth,
                     area.top + GetHeight()};
    CanvasRect f = DrawFrame(*canvas, panel, L" 逻辑笔");
    CanvasStateSaver saver(*canvas);
    canvas->SetFont(CaptionFont());
    canvas->SetTextColor(MakeArgb(255, 0, 0, 0));
    canvas->SetTextBackground(0);
    const int h = canvas->MeasureText(L"B").height;
    const int y = f.top + 8;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const LogicPenItem& item = items_[i];
        CanvasRect row{f.left + 10, y + 60 * static_cast<int>(i) + 8, f.right - 10,
                       y + 60 * static_cast<int>(i + 1)};
        canvas->SetAntialias(false);
        canvas->SetPen(kRowColor, 1);
        canvas->SetBrush(0);
        canvas->DrawRect(row);
        canvas->DrawText({row.left, row.top + 2, row.right, row.top + 2 + h}, item.name,
                         TEXT_HCENTER | TEXT_TOP);
        const int width = row.Width();
        // Dividing by 18 first gives a whole cell width, and 16 cells are centred in the row. The
        // panel's 220 pixels leave a row of 180: cells of 10, a margin of 10 and a strip of 160.
        const int margin = (width - (width / 18) * 16) / 2;
        const int stripLeft = row.left + margin;
        const int stripRight = row.right - margin;
        const int nameBottom = row.top + 2 + h;
        canvas->DrawLine(stripLeft, nameBottom + 2, stripRight, nameBottom + 2);
        const int cell = (stripRight - stripLeft) / 16;
        for (int channel = 0; channel < 16; ++channel) {
            // Channel 0 at the right end, 15 at the left.
            int left = stripLeft + (15 - channel) * cell;
            CanvasRect c{left, nameBottom + 4, left + cell, row.bottom - 2};
            const wchar_t digit[2] = {L"0123456789ABCDEF"[channel], 0};
            canvas->DrawText({c.left, c.top, c.right, c.top + h}, digit, TEXT_HCENTER | TEXT_TOP);
            CanvasRect m{c.left + 1, c.top + 2 + h, c.right - 1, c.bottom - 2};
            switch (Marker(item, channel)) {
                case 1: canvas->FillRect({m.left, m.bottom - 3, m.right, m.bottom}, kLowBar); break;
                case 2: canvas->FillRect({m.left, m.top, m.right, m.top + 3}, kHighBar); break;
                default: {
                    const int mid = (m.left + m.right) / 2;
                    canvas->SetAntialias(true);
                    canvas->SetPen(kArrow, 1);
                    const CanvasPoint strokes[10] = {
                        {mid, m.bottom},         {m.left, m.bottom - 6},
                        {mid - 1, m.bottom - 5}, {mid - 1, m.top + 5},
                        {m.left, m.top + 6},     {mid, m.top},
                        {m.right, m.top + 6},    {mid + 1, m.top + 5},
                        {mid + 1, m.bottom - 5}, {m.right, m.bottom - 6}};
                    canvas->DrawLines(strokes, 10);
                    canvas->SetAntialias(false);
                    canvas->SetPen(kRowColor, 1);
                    break;
                }
            }
        }
    }
    return {};
}

void DrawProgressBar(ICanvas* canvas, ProgressRecord& record, const CanvasRect& rect, bool blink) {
    if (canvas == nullptr || rect.IsEmpty() || !record.shown) return;
    // The phase moves on a change of the flag, not on each call, so repainting with the same flag
    // leaves the highlight in place. Six changes go once round the phases 0 to 5.
    if (blink != record.lastBlink) {
        record.phase = record.phase >= 5 ? 0 : record.phase + 1;
        record.lastBlink = blink;
    }
    const int x = rect.left;
    const int y = rect.top;
    const int h = rect.Height();
    // The percent is not limited here: above 100 the fill would run past the rectangle.
    const int f = static_cast<int>(rect.Width() * record.percent / 100);
    if (f <= 0) return;
    CanvasStateSaver saver(*canvas);
    canvas->SetAntialias(true);
    auto filled = RoundedLeft(x, y, f, h);
    canvas->FillGradientPolygon(filled.data(), filled.size(), {x, y}, MakeArgb(196, 95, 245, 102),
                                {x, y + h}, MakeArgb(196, 10, 173, 18));
    if (record.phase >= 5) return;
    struct Band {
        int from, width, gradientFrom;
    };
    // Start, width and gradient start for each phase. The gradient is always f / 2 long and
    // strongest at its right end. For f = 100 the bands cover 0 to 25, 0 to 50, 25 to 75, 50 to
    // 100 and 75 to 100; the first shows only the gradient's second half and the last only its
    // first half, so the highlight enters and leaves gradually.
    const Band bands[5] = {{0, f / 4, f / 4 - f / 2},
                           {0, f / 2, 0},
                           {f / 4, f / 2, f / 4},
                           {f / 2, f / 2, f / 2},
                           {f * 3 / 4, f / 4, f * 3 / 4}};
    const Band& b = bands[record.phase];
    auto band = RoundedLeft(x + b.from, y, b.width, h);
    canvas->FillGradientPolygon(band.data(), band.size(), {x + b.gradientFrom, y},
                                MakeArgb(0, 15, 120, 0), {x + b.gradientFrom + f / 2, y},
                                MakeArgb(196, 15, 120, 0));
}

}  // namespace Orvane3
