/*
 * Turns attribute texts into typed variables and back, and handles times with a unit and lists
 * split by semicolons. Parsing and formatting each switch on the code in an XmlValueRef, whose
 * compile-time type check is what makes the untyped loads and stores valid. Narrow integers pass
 * through the 32-bit readers and are then cut to size. Stored times go through the exact
 * formatter, which tests its text with the same division the time parser makes, while the plain
 * formatter rounds for display.
 */
#include "common/xml/XmlValue.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "platform/number.h"
#include "platform/text.h"

namespace {

// Integers are read as the C conversions read them into a 32-bit long: values beyond its
// range saturate ("%d", "%u"), a negative text read as unsigned wraps as strtoul does.  The 8-
// and 16-bit codes then keep the low bits; the 64-bit codes read 64 bits the same way.
int64_t ReadInt(std::wstring_view text) {
    int64_t v = 0;
    platform::ParseInt64(text, v);
    return v;
}

int32_t ReadInt32(std::wstring_view text) {
    // "3000000000" becomes 2147483647 here; an INT8 then keeps the low byte 0xFF, which is -1.
    return static_cast<int32_t>(std::clamp<int64_t>(ReadInt(text), INT32_MIN, INT32_MAX));
}

uint64_t ReadUInt(std::wstring_view text) {
    uint64_t v = 0;
    platform::ParseUInt64(text, v);
    return v;
}

uint32_t ReadUInt32(std::wstring_view text) {
    // A minus sign may stand behind leading white space and decides which reader is used, so the
    // blanks are skipped first.
    std::size_t lead = 0;
    while (lead < text.size() &&
           (text[lead] == L' ' || (text[lead] >= L'\t' && text[lead] <= L'\r')))
        ++lead;
    if (lead < text.size() && text[lead] == L'-') {
        int64_t v = ReadInt(text);
        // "-1" gives 4294967295 and "-4294967295" gives 1; anything lower saturates to 4294967295.
        return v < -int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(v);
    }
    return static_cast<uint32_t>(std::min<uint64_t>(ReadUInt(text), UINT32_MAX));
}

// T must have the size and kind that Accepts in the header admits for the code; a wider T would
// write past the caller's variable.
template <class T>
void Store(void* variable, T value) {
    *static_cast<T*>(variable) = value;
}

template <class T>
T Load(const void* variable) {
    return *static_cast<const T*>(variable);
}

// "%d;%d;%d": each component is read after the ';' that ends the one before it; a component
// that cannot be read (and every one after it) is 255.
uint32_t ReadColor(std::wstring_view text) {
    // Red ends up in the low byte, then green, then blue. "10;20" reads 10 and 20, finds no ';'
    // after the 20 and stops, so blue stays 255 and the result is 0xFF140A.
    uint32_t color = 0;
    bool reading = true;
    for (int i = 0; i < 3; ++i) {
        int64_t part = 255;
        if (reading) {
            int64_t v = 0;
            std::size_t used = platform::ParseInt64(text, v);
            if (used == 0) {
                reading = false;
            } else {
                part = v;
                text.remove_prefix(used);
                // The last component needs no separator, and whatever follows it is ignored.
                if (i < 2) {
                    if (!text.empty() && text.front() == L';')
                        text.remove_prefix(1);
                    else
                        reading = false;
                }
            }
        }
        // A component keeps only its low byte: 300 becomes 44.
        color |= (static_cast<uint32_t>(part) & 0xFF) << (8 * i);
    }
    return color;
}

std::wstring WriteColor(uint32_t color) {
    return platform::FormatUInt(color & 0xFF) + L";" + platform::FormatUInt((color >> 8) & 0xFF) +
           L";" + platform::FormatUInt((color >> 16) & 0xFF);
}

// Units of the time text, by the number of times the magnitude was multiplied by 1000.
struct TimeUnit {
    const wchar_t* suffix;
    // Significant digits for FormatTimeText; the exact formatter does not use them.
    int precision;
    // How many of the unit make one second: the mantissa divided by this is the value in seconds.
    double divisor;
};
// Indexed by the count that PickTimeUnit returns, so the rows must stay in the order of the powers
// of 1000.
constexpr TimeUnit kTimeUnits[] = {
    {L"s", 12, 1.0}, {L"ms", 9, 1e3}, {L"us", 6, 1e6}, {L"ns", 3, 1e9}, {L"ps", 6, 1e12},
};

// The unit FormatTimeText picks for a magnitude, and the mantissa in it; -1 for values that
// are shown as "0s".
int PickTimeUnit(double magnitude, double& mantissa) {
    int k = 0;
    mantissa = magnitude;
    // The lower bound keeps zero out of the loop, where multiplying would never bring it up to 1.
    // Zero and NaN leave with k at 0, which is seconds; 0.0015 is multiplied once and gives 1.5
    // with k at 1, which is ms.
    if (mantissa > 1e-20 && mantissa < 1) {
        while (mantissa < 1) {
            mantissa *= 1000;
            ++k;
        }
    }
    // The table ends at ps with index 4. 5e-13 needs five steps to reach 500, so it has no unit.
    return k > 4 ? -1 : k;
}

}  // namespace

std::size_t ParseTypedValue(std::wstring_view text, XmlValueRef value) {
    void* p = value.variable();
    switch (value.code()) {
        case XMLVALUE::INT8:
            Store(p, static_cast<int8_t>(ReadInt32(text)));
            return 1;
        case XMLVALUE::INT16:
            Store(p, static_cast<int16_t>(ReadInt32(text)));
            return 2;
        case XMLVALUE::INT32:
            Store(p, ReadInt32(text));
            return 4;
        case XMLVALUE::INT64:
            Store(p, ReadInt(text));
            return 8;
        case XMLVALUE::UINT8:
            Store(p, static_cast<uint8_t>(ReadUInt32(text)));
            return 1;
        case XMLVALUE::UINT16:
            Store(p, static_cast<uint16_t>(ReadUInt32(text)));
            return 2;
        case XMLVALUE::UINT32:
            Store(p, ReadUInt32(text));
            return 4;
        case XMLVALUE::UINT64:
            Store(p, ReadUInt(text));
            return 8;
        case XMLVALUE::BOOL:
            // Any text other than "TRUE" in some letter case is false, "1" included.
            Store(p, platform::AsciiUpper(text) == L"TRUE");
            return 1;
        case XMLVALUE::DOUBLE: {
            double v = 0;
            platform::ParseDouble(text, v);
            Store(p, v);
            return 8;
        }
        case XMLVALUE::COLOR:
            Store(p, ReadColor(text));
            return 4;
        case XMLVALUE::TIME: {
            std::wstring error;
            Store(p, ParseTimeText(text, error));
            return error.empty() ? 8 : 0;
        }
        case XMLVALUE::STRING:
            *static_cast<std::wstring*>(p) = std::wstring(text);
            return text.size();
    }
    // Reached only with a code outside the enumeration; nothing has been stored then.
    return 0;
}

std::size_t FormatTypedValue(std::wstring& text, XmlValueRef value) {
    const void* p = value.variable();
    switch (value.code()) {
        case XMLVALUE::INT8:
            text = platform::FormatInt(Load<int8_t>(p));
            break;
        case XMLVALUE::INT16:
            text = platform::FormatInt(Load<int16_t>(p));
            break;
        case XMLVALUE::INT32:
            text = platform::FormatInt(Load<int32_t>(p));
            break;
        case XMLVALUE::INT64:
            text = platform::FormatInt(Load<int64_t>(p));
            break;
        case XMLVALUE::UINT8:
            text = platform::FormatUInt(Load<uint8_t>(p));
            break;
        case XMLVALUE::UINT16:
            text = platform::FormatUInt(Load<uint16_t>(p));
            break;
        case XMLVALUE::UINT32:
            text = platform::FormatUInt(Load<uint32_t>(p));
            break;
        case XMLVALUE::UINT64:
            text = platform::FormatUInt(Load<uint64_t>(p));
            break;
        case XMLVALUE::BOOL:
            text = Load<bool>(p) ? L"TRUE" : L"FALSE";
            break;
        case XMLVALUE::DOUBLE:
            text = platform::FormatDoubleShortest(Load<double>(p));
            break;
        case XMLVALUE::COLOR:
            text = WriteColor(Load<uint32_t>(p));
            break;
        case XMLVALUE::TIME:
            text = FormatTimeTextExact(Load<double>(p));
            break;
        case XMLVALUE::STRING:
            text = Load<std::wstring>(p);
            break;
        default:
            // An unknown code leaves the caller's text as it was and returns its present length.
            return text.size();
    }
    return text.size();
}

std::wstring FormatTimeText(double seconds) {
    double mantissa = 0;
    int k = PickTimeUnit(std::fabs(seconds), mantissa);
    if (k < 0) return L"0s";
    std::wstring text = platform::FormatDoubleGeneral(mantissa, kTimeUnits[k].precision);
    text += kTimeUnits[k].suffix;
    // The unit was picked from the magnitude, so the sign is put back last: -0.02 gives "20ms"
    // first, then "-20ms".
    if (seconds < 0) text.insert(0, 1, L'-');
    return text;
}

std::wstring FormatTimeTextExact(double seconds) {
    const double magnitude = std::fabs(seconds);
    const std::wstring sign = std::signbit(seconds) && seconds != 0 ? L"-" : L"";
    double mantissa = 0;
    int k = PickTimeUnit(magnitude, mantissa);
    // With k at 0 or -1 there is no scaled mantissa to try, and the value is written in seconds.
    if (k > 0) {
        // The mantissa as the repeated multiplication gave it, or as one multiplication gives
        // it; the first whose shortest text reads back as the value wins.
        for (double m : {mantissa, magnitude * kTimeUnits[k].divisor}) {
            // Scaling by 1000 can round, so each candidate is read back and divided as
            // ParseTimeText would do it. A text that misses the value by even one bit is dropped.
            std::wstring digits = platform::FormatDoubleShortest(m);
            double back = 0;
            if (platform::ParseDoubleExact(digits, back) &&
                back / kTimeUnits[k].divisor == magnitude)
                return sign + digits + kTimeUnits[k].suffix;
        }
    }
    // "nan" takes no unit: "nans" would read as "na" nanoseconds.
    const std::wstring unit = std::isfinite(magnitude) ? L"s" : L"";
    return sign + platform::FormatDoubleShortest(magnitude) + unit;
}

double ParseTimeText(std::wstring_view text, std::wstring& error) {
    error.clear();
    if (text.empty()) return 0;
    const std::wstring lower = platform::AsciiLower(text);
    double divisor = 1;
    std::size_t numberEnd = lower.size();
    // In "12ms" the 's' moves numberEnd to 3 and the 'm' moves it to 2, so the number must take up
    // exactly two characters.
    if (lower.back() == L's') {
        numberEnd = lower.size() - 1;
        if (numberEnd > 0) {
            switch (lower[numberEnd - 1]) {
                case L'n':
                    divisor = 1e9;
                    break;
                case L'u':
                    divisor = 1e6;
                    break;
                case L'm':
                    divisor = 1e3;
                    break;
                case L'p':
                    divisor = 1e12;
                    break;
                default:
                    break;
            }
            // A letter that is no known prefix stays in front of numberEnd. In "5xs" numberEnd is
            // 2 but only one character is read as a number, which makes it an error.
            if (divisor != 1) --numberEnd;
        }
    }
    double number = 0;
    std::size_t used = platform::ParseDouble(lower, number);
    // A unit alone ("ms") is no time either: a number must have been read.
    if (used == 0 || used != numberEnd) error = kTimeFormatError;
    return number / divisor;
}

void GetListItem(std::wstring_view list, std::wstring& item, int index) {
    item.clear();
    if (index < 0) return;
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        std::size_t sep = list.find(L';', start);
        // Too few separators mean that the index lies past the last item; the item has been
        // emptied already.
        if (sep == std::wstring_view::npos) return;
        start = sep + 1;
    }
    std::size_t end = list.find(L';', start);
    // For "a;b;c" and index 1, start is 2 and end is 3, which gives "b". Without a further ';' the
    // count is npos and the item runs to the end of the list.
    item = std::wstring(list.substr(start, end == std::wstring_view::npos ? end : end - start));
}

int FindListItem(std::wstring_view list, std::wstring_view item) {
    std::size_t start = 0;
    // An empty list counts as one empty item, so looking for an empty item in it gives 0. An item
    // that itself contains ';' never matches.
    for (int index = 0;; ++index) {
        std::size_t end = list.find(L';', start);
        std::wstring_view current =
            list.substr(start, end == std::wstring_view::npos ? end : end - start);
        if (current == item) return index;
        if (end == std::wstring_view::npos) return -1;
        start = end + 1;
    }
}
