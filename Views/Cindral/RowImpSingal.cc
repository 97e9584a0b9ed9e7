/*
 * Draws one logic channel as a two-level trace and answers the row's requests for a range menu, a
 * colour sheet and a tooltip. Init has to succeed first: it reads the sample rate from the data
 * set's description, then loads the templates and binds the two colour members to the sheet.
 * OnDataUpdate moves the data end that limits Draw, and position 0 also stops a Draw running on
 * another thread, through the shared guard_.
 */
#include "Views/Cindral/RowImpSingal.h"

#include <algorithm>

#include "common/DataSetInfo.h"
#include "platform/number.h"

namespace Orvane3::cindral {

CRowImpSingal::CRowImpSingal(IBasicDataManager* source, ImpCallBack* callback)
    : CRowImpBase(source, callback) {}

bool CRowImpSingal::ReadInfo() {
    std::wstring info;
    if (!source_ || !source_->GetInfo(&info) || info.empty()) return false;
    uint64_t channels = 0;
    if (!platform::ParseUInt64Exact(InfoAttribute(info, L"CHILDTYPE"), channels) || channels >= 2)
        return false;
    int64_t bits = 0;
    platform::ParseInt64Exact(InfoAttribute(info, L"DATA"), bits);
    double rate = 0;  // none: the channel is not drawn
    ReadFrequency(info, rate);
    // Rounds up to whole bytes: 1 or 8 bits give 1, 9 bits give 2. Zero bits give 0, and the read
    // fails below.
    width_ = static_cast<uint32_t>((bits + 7) / 8);
    rate_ = rate;
    return rate_ != 0 && width_ != 0;
}

BOOL CRowImpSingal::Init(IDataManagerFactory*) {
    if (!source_ || !ReadInfo()) return FALSE;
    LoadTemplates(kSingleMenu, kSingleProperty);
    // The lookups need the template loaded above. Once bound, a value set through SetProperty
    // reaches the member Draw reads: "255;0;0" makes waveColor 0x0000FF, with red in the low byte.
    property_.BindValue<XMLVALUE::COLOR>(property_.FindByNameAttr(L"WAVE_COLOR"), L"VALUE",
                                         &waveColor);
    property_.BindValue<XMLVALUE::COLOR>(property_.FindByNameAttr(L"TEXT_COLOR"), L"VALUE",
                                         &textColor);
    property_.ExchangeBoundValues(0, XML_EXCHANGE_SAVE);
    return TRUE;
}

BOOL CRowImpSingal::Reload() {
    return ReadInfo() ? TRUE : FALSE;
}

BOOL CRowImpSingal::OnDataUpdate(int64_t position) {
    TakeDataEnd(position);
    if (position == 0) guard_.Abort();
    return TRUE;
}

BOOL CRowImpSingal::GetText(std::wstring& text, int kind) {
    text.clear();
    return kind == 2 && MenuXml(2, text) ? TRUE : FALSE;
}

void CRowImpSingal::OnMenuCommand(const wchar_t* itemText) {
    MenuItem item;
    if (ReadMenuItem(itemText, item) && item.type == L"Range") RangeCommand(item);
}

BOOL CRowImpSingal::GetProperty(double, double divisor, std::wstring& text) {
    text.clear();
    // A nonzero divisor asks about a point in time, for which this row has no sheet; zero asks for
    // the whole row's.
    if (divisor != 0) return FALSE;
    property_.ExchangeBoundValues(0, XML_EXCHANGE_SAVE);
    return property_.GetXml(text);
}

BOOL CRowImpSingal::SetProperty(const wchar_t* name, const wchar_t* value) {
    const XmlNodeId item = name ? property_.FindByNameAttr(name) : 0;
    if (item == 0 || item == kInvalidXmlNodeId) return FALSE;
    if (!property_.SetAttribute(item, L"VALUE", value ? value : L"", TRUE)) return FALSE;
    if (callback_) callback_->Redraw();
    return TRUE;
}

BOOL CRowImpSingal::GetToolTip(double time, double divisor, std::wstring& text) {
    return RunToolTip(time, divisor, text, kFullMask, true,
                      [](uint64_t, uint64_t) { return std::wstring(); });
}

void CRowImpSingal::Draw(ICanvas* canvas, int left, int top, int right, int bottom, double begin,
                         double end, double divisor) {
    ColumnMap map;
    if (!source_ || !canvas ||
        !VisibleRange(begin, end, divisor, rate_, DataEnd(), left, right, map))
        return;
    DrawGuard::Scope scope(guard_);
    CanvasStateSaver keep(*canvas);
    canvas->SetPen(ArgbOf(waveColor), 1, PenStyle::Solid);
    canvas->SetTextColor(ArgbOf(textColor));
    PenPath pen(*canvas);
    const int high = top + 4, low = bottom - 4;
    const int64_t R = map.right;
    int64_t x = 0;
    bool first = true;
    while (!scope.Aborted()) {
        const int64_t prev = x;
        uint64_t value = 0;
        // x moves to the column where the run starting at prev ends. Without a further change it
        // goes one past R, so e clips the run to R and the loop ends after drawing it.
        if (!AdvanceToChange(source_, map, x, value)) x = R + 1;
        const int64_t e = std::min(x, R);
        // Runs of 40, 3 and 4 columns get a text, none and a text.
        if (x - prev >= 4) {
            const CanvasRect box{int(prev), high, int(e), low};
            canvas->DrawText(box, value ? L"1" : L"0", TEXT_CENTER);
        }
        if (value == 0) {
            if (first) {
                pen.MoveTo(prev, low);
            } else {
                // Starting from the opposite level draws the edge at prev; the first run skips
                // this because no earlier level is in view.
                pen.MoveTo(prev, high);
                pen.LineTo(prev, low);
            }
            pen.LineTo(e, low);
            pen.LineTo(e, high);
        } else {
            if (first) {
                pen.MoveTo(prev, high);
            } else {
                pen.MoveTo(prev, low);
                pen.LineTo(prev, high);
            }
            pen.LineTo(e, high);
            pen.LineTo(e, low);
        }
        first = false;
        if (x >= R) break;
    }
}

}  // namespace Orvane3::cindral
