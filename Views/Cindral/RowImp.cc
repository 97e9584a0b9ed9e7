/*
 * Holds what the row painters share: the mapping between columns and samples, value and tooltip
 * texts, menu parsing and the base class over a data source. A painter first calls VisibleRange to
 * fill a ColumnMap, then AdvanceToChange repeatedly to step from one change to the next. The base
 * class answers edge and range requests in time by converting to samples, asking the source, and
 * converting back. The end of the data is kept in an atomic that limits those searches.
 */
#include "Views/Cindral/RowImp.h"

#include <algorithm>
#include <cmath>

#include "common/Resource.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlValue.h"
#include "platform/number.h"

namespace Orvane3::cindral {

// Fills the map for a band of right - left columns. With samples 0 to 1000 on 500 columns,
// perColumn is 2; if the data ends at 600, map.right becomes 300 and s1 becomes 600. On false the
// map may be partly written and must not be used.
bool VisibleRange(double begin, double end, double divisor, double rate, int64_t dataEnd, int left,
                  int right, ColumnMap& map) {
    if (divisor == 0 || right <= left) return false;
    const double s0 = begin / divisor * rate;
    double s1 = end / divisor * rate;
    // Written as a negation so that a NaN from the inputs is rejected too.
    if (!(s1 > s0)) return false;
    map.width = right - left;
    // Taken before the cut at the data's end, so the scale stays that of the whole band however
    // little data there is.
    map.perColumn = (s1 - s0) / double(right - left);
    int64_t r = right - left;
    if (s1 > double(dataEnd)) {
        r = static_cast<int64_t>((double(dataEnd) - s0) * double(right - left) / (s1 - s0));
        s1 = double(dataEnd);
    }
    if (!(s1 > s0)) return false;
    map.s0 = static_cast<int64_t>(s0);
    map.s1 = static_cast<int64_t>(s1);
    map.right = r;
    return true;
}

// Reads the value at column x and moves x to the column of the next change. On false x stays where
// it was, but value is still the one read at x, which lets callers draw the final run.
bool AdvanceToChange(IBasicDataManager* source, const ColumnMap& map, int64_t& x, uint64_t& value) {
    const int64_t at = map.Sample(x);
    uint64_t mask = kFullMask;
    value = 0;
    source->GetValue(&mask, at, &value);
    int64_t change = at;
    uint64_t next = 0;
    mask = kFullMask;
    if (!source->NextRun(&mask, &change, &next) || change <= at) return false;
    // The first column whose sample reaches the change, at most the band's width further;
    // columns well before it are skipped by arithmetic (their samples lie below the change).
    const int64_t limit = x + std::max<int64_t>(map.width, 1);
    // The estimate starts 2 columns early to absorb rounding, and the loop below walks the rest.
    // With s0 = 0, half a sample per column and a change at 100, it starts at 198 rather than at x
    // + 1. Many changes per column make the guess fall behind x, and x + 1 then ensures progress.
    int64_t guess = static_cast<int64_t>(double(change - map.s0) / map.perColumn) - 2;
    int64_t nx = std::max(x + 1, std::min(guess, limit));
    while (nx < limit && map.Sample(nx) < change) ++nx;
    x = nx;
    return true;
}

namespace {

const wchar_t* const kControlNames[32] = {
    L"NUL", L"SOH", L"STX", L"ETX", L"EOT", L"ENQ", L"ACK", L"BEL", L"BS",  L"HT",  L"LF",
    L"VT",  L"FF",  L"CR",  L"SO",  L"SI",  L"DLE", L"DC1", L"DC2", L"DC3", L"DC4", L"NAK",
    L"SYN", L"ETB", L"CAN", L"EM",  L"SUB", L"ESC", L"FS",  L"GS",  L"RS",  L"US"};

std::wstring InBase(uint64_t value, unsigned base) {
    // Decimal is the one base that reads the value as signed, so 64 set bits give -1 here but
    // sixteen F in base 16.
    if (base == 10) return platform::FormatInt(static_cast<int64_t>(value));
    std::wstring digits;
    // The loop runs at least once, so 0 yields one digit instead of an empty string.
    do {
        const unsigned d = unsigned(value % base);
        digits.push_back(wchar_t(d < 10 ? L'0' + d : L'A' + d - 10));
        value /= base;
    } while (value != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

}  // namespace

// Format 4 shows the low byte as a character; 0 to 3 pick hexadecimal, binary, octal and decimal,
// and unknown formats fall back to hexadecimal. Digits are padded to the width, grouped, and given
// a suffix for the base.
std::wstring FormatValueText(uint64_t value, uint32_t format, uint32_t width, ZeroRule rule) {
    if (format == 4) {
        const unsigned byte = unsigned(value & 0xFF);
        if (byte < 32) return kControlNames[byte];
        if (byte == 32) return L"(space)";
        if (byte == 127) return L"DEL";
        if (byte < 128) return std::wstring(1, wchar_t(byte));
        return L"[" + std::to_wstring(byte) + L"]";
    }
    static const unsigned kBase[] = {16, 2, 8, 10};
    const uint32_t f = format < 4 ? format : 0;
    std::wstring digits = InBase(value, kBase[f]);
    size_t zeros = 0;
    if (rule == ZeroRule::Bus) {
        // The bus rule rounds the digit count up and the other rounds it down. For a width of 10
        // in hexadecimal the value 5 becomes "005 H" under the bus rule and "05 H" otherwise.
        // Decimal is not padded.
        zeros = f == 0 ? (width + 3) / 4 : f == 1 ? width : f == 2 ? (width + 2) / 3 : 0;
    } else if (width != 0) {
        zeros = f == 0 ? width / 4 : f == 1 ? width : f == 2 ? width / 3 : 0;
    }
    if (digits.size() < zeros) digits.insert(0, zeros - digits.size(), L'0');
    static const size_t kGroup[] = {8, 4, 3, 3};
    static const wchar_t kSeparator[] = {L' ', L' ', L' ', L','};
    const size_t g = kGroup[f];
    // The first group takes the remainder so that the groups line up from the right: 7 decimal
    // digits start with a group of 1, as in 1,234,567.
    size_t first = digits.size() % g;
    if (first == 0) first = g;
    std::wstring grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (i == first || (i > first && (i - first) % g == 0)))
            grouped.push_back(kSeparator[f]);
        grouped.push_back(digits[i]);
    }
    static const wchar_t* const kSuffix[] = {L" H", L" B", L" O", L""};
    return grouped + kSuffix[f];
}

// Removes characters from the end until the rest fits together with the dots. When even the dots
// are too wide, the result is empty.
std::wstring ElideText(ICanvas& canvas, const std::wstring& text, int width) {
    if (width <= 0) return {};
    if (canvas.MeasureText(text).width <= width) return text;
    std::wstring s = text;
    while (!s.empty()) {
        s.pop_back();
        if (canvas.MeasureText(s + L"...").width <= width) return s + L"...";
    }
    return canvas.MeasureText(L"...").width <= width ? L"..." : L"";
}

bool ReadMenuItem(const wchar_t* text, MenuItem& item) {
    CXMLDOMDocumentHelpPtr doc;
    if (!text || !doc.LoadXmlTextToDocument(text)) return false;
    const xmlNode* root = doc.GetDocumentElement();
    GetAttributeText(root, L"TYPE", item.type);
    GetAttributeText(root, L"NAME", item.name);
    auto number = [&](const wchar_t* name) {
        std::wstring t;
        double v = 0;
        // A missing attribute and one that is not a number both count as 0, so the name is all
        // that an item must have.
        if (GetAttributeText(root, name, t) && !platform::ParseDoubleExact(t, v)) v = 0;
        return v;
    };
    item.begin = number(L"BEGIN");
    item.end = number(L"END");
    item.frequency = number(L"FREQUENCY");
    item.point = number(L"POINT");
    return !item.name.empty();
}

std::wstring InfoAttribute(const std::wstring& info, std::wstring_view name) {
    CXMLDOMDocumentHelpPtr doc;
    std::wstring value;
    if (!info.empty() && doc.LoadXmlTextToDocument(info))
        GetAttributeText(doc.GetDocumentElement(), name, value);
    return value;
}

std::wstring ToolTipText(const std::wstring& caption, const std::wstring& value, double start,
                         double end) {
    return L"<font color=#FF00FF>" + caption + L" = " + value +
           L"</font><hr color=red/><font color=blue>开始时间=" + FormatTimeText(start) +
           L"<br>结束时间=" + FormatTimeText(end) + L"<br>数据宽度=" + FormatTimeText(end - start) +
           L"</font>";
}

CRowImpBase::CRowImpBase(IBasicDataManager* source, ImpCallBack* callback)
    : source_(source), callback_(callback) {}

uint32_t CRowImpBase::GetSourceId() {
    uint32_t id = 0;
    if (source_) source_->GetId(&id);
    return id;
}

int64_t CRowImpBase::SourceEnd() const {
    int64_t end = 0;
    if (source_) source_->GetEnd(&end);
    return end;
}

void CRowImpBase::TakeDataEnd(int64_t position) {
    // The end is capped at what the source really holds. The release order makes the data written
    // before this store visible to a thread that reads the end with acquire order.
    dataEnd_.store(std::min(SourceEnd(), position), std::memory_order_release);
}

bool CRowImpBase::LoadTemplates(uint16_t menuId, uint16_t propertyId) {
    return menu_.LoadXml(LoadHtmlResource(menuId)) &&
           property_.LoadXml(LoadHtmlResource(propertyId));
}

bool CRowImpBase::MenuXml(int kind, std::wstring& text) const {
    static const wchar_t* const kMenus[] = {L"TREE", L"POINT", L"SELECT"};
    if (kind < 0 || kind > 2) return false;
    const XmlNodeId id = menu_.FindByTagAndName(L"MENU", kMenus[kind]);
    // Both values mean that the template has no such menu.
    if (id == 0 || id == kInvalidXmlNodeId) return false;
    return menu_.GetXml(text, id) != FALSE;
}

void CRowImpBase::RangeCommand(const MenuItem& item) {
    // An item without a usable FREQUENCY was read as 0, and such a range cannot be converted to
    // samples. With begin 50, frequency 100 and a rate of 1000, the range starts at sample 500.
    if (!callback_ || item.frequency == 0) return;
    const int64_t begin = static_cast<int64_t>(rate_ * (item.begin / item.frequency));
    const int64_t end = static_cast<int64_t>(item.end / item.frequency * rate_);
    callback_->AddRange(GetSourceId(), item.name.c_str(), begin, end);
}

BOOL CRowImpBase::NextEdge(double divisor, double& time) {
    const int64_t s = OwnSample(time, divisor, rate_);
    const int64_t end = DataEnd();
    if (!source_ || s >= end) return FALSE;
    uint64_t mask = kFullMask, value = 0;
    int64_t change = s;
    // After the last change the cursor goes to the end of the data, which still counts as a move.
    // A call from there answers FALSE and leaves the time alone.
    if (!source_->NextRun(&mask, &change, &value)) change = end;
    time = FrameTime(change, divisor, rate_);
    return TRUE;
}

BOOL CRowImpBase::PrevEdge(double divisor, double& time) {
    int64_t s = OwnSample(time, divisor, rate_);
    const int64_t end = DataEnd();
    BOOL answer = FALSE;
    if (source_ && s <= end) {
        uint64_t mask = kFullMask, value = 0;
        answer = source_->PrevRun(&mask, &s, &value) == 1 ? TRUE : FALSE;
    } else {
        // From beyond the data the cursor is brought back to its end. The time is written in this
        // case too, although the answer is FALSE.
        s = end;
    }
    time = FrameTime(s, divisor, rate_);
    return answer;
}

}  // namespace Orvane3::cindral
