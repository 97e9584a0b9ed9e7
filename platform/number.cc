/*
 * Converts numbers to text and back without depending on the locale. Formatting builds narrow
 * ASCII text and widens it. The parsers accept leading white space, store the value and return how
 * many characters they used, 0 meaning no number; the wide versions narrow the text and call the
 * narrow ones. The exact versions build on the wide ones and demand that nothing but white space
 * follows the number.
 */
#include "platform/number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace platform {
namespace {

bool IsSpace(wchar_t c) {
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

// Widens byte by byte, which is correct only for ASCII; the formatters here produce nothing else.
std::wstring Widen(std::string_view s) {
    return std::wstring(s.begin(), s.end());
}

// Keeps the ASCII prefix of a wide text; digits, signs and letters of numbers are all ASCII.
std::string NarrowPrefix(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        // Stopping here matters because the cast keeps only the low byte: U+0131 would turn into
        // 0x31, the digit '1'. As each wide character gives one byte, counts in the narrow text
        // hold for the wide text too.
        if (c <= 0 || c >= 0x80) break;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

size_t SkipSpace(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && IsSpace(static_cast<unsigned char>(t[i]))) ++i;
    return i;
}

// `word` must be lower case, as only the text is folded, and `at` must not exceed t.size(), or the
// unsigned subtraction wraps.
bool StartsNoCase(std::string_view t, size_t at, std::string_view word) {
    if (t.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = t[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

// Reads an optional sign and decimal digits into a magnitude; returns consumed count.
size_t ReadMagnitude(std::string_view t, bool& negative, uint64_t& magnitude, bool& overflow) {
    size_t i = SkipSpace(t);
    negative = false;
    overflow = false;
    magnitude = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    size_t start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        uint64_t d = static_cast<uint64_t>(t[i] - '0');
        // Tests before multiplying, so the product cannot wrap. With magnitude 1844674407370955161
        // a next digit 5 just fits and gives the largest uint64_t, while 6 sets overflow.
        if (magnitude > (std::numeric_limits<uint64_t>::max() - d) / 10) overflow = true;
        if (!overflow) magnitude = magnitude * 10 + d;
        // Digits are consumed even after an overflow, so the returned count covers the whole
        // number.
        ++i;
    }
    // A sign or white space without digits counts as no number; otherwise the count includes both.
    return i == start ? 0 : i;
}

}  // namespace

std::wstring FormatInt(int64_t value) {
    return Widen(std::to_string(value));
}
std::wstring FormatUInt(uint64_t value) {
    return Widen(std::to_string(value));
}

// Pads with zeros but does not shorten: 255 with four digits and `upper` gives "00FF", and 0x12345
// keeps its five digits.
std::wstring FormatHex(uint64_t value, int min_digits, bool upper) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof(buf), value, 16);
    std::string s(buf, r.ptr);
    if (upper)
        for (auto& c : s)
            if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    if (static_cast<int>(s.size()) < min_digits)
        s.insert(0, static_cast<size_t>(min_digits) - s.size(), '0');
    return Widen(s);
}

std::string FormatDoubleShortestA(double value) {
    char buf[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same double. It
    // adds no terminating NUL, so the length comes from r.ptr.
    auto r = std::to_chars(buf, buf + sizeof(buf), value);
    return std::string(buf, r.ptr);
}

std::string FormatDoubleFixedA(double value, int decimals) {
    if (decimals < 0) decimals = 6;
    std::string buf(64, '\0');
    // Fixed notation of a large value can be long: 1e308 with 2 decimals needs 312 characters, so
    // the buffer grows from 64 through 128 and 256 to 512 before it fits.
    for (;;) {
        auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed,
                               decimals);
        if (r.ec == std::errc()) {
            buf.resize(static_cast<size_t>(r.ptr - buf.data()));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

std::string FormatDoubleGeneralA(double value, int precision) {
    // Six is also what printf's %g uses by default; 1234567 then gives "1.23457e+06".
    if (precision < 0) precision = 6;
    char buf[128];
    auto r = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::general, precision);
    return std::string(buf, r.ptr);
}

std::wstring FormatDoubleShortest(double value) {
    return Widen(FormatDoubleShortestA(value));
}
std::wstring FormatDoubleFixed(double value, int decimals) {
    return Widen(FormatDoubleFixedA(value, decimals));
}
std::wstring FormatDoubleGeneral(double value, int precision) {
    return Widen(FormatDoubleGeneralA(value, precision));
}

std::size_t ParseInt64(std::string_view text, int64_t& value) {
    bool neg, overflow;
    uint64_t mag;
    size_t used = ReadMagnitude(text, neg, mag, overflow);
    if (used == 0) {
        value = 0;
        return 0;
    }
    // The negative range reaches one further: 2^63 against 2^63 - 1. Numbers beyond the limit are
    // clamped to it and still return their full count, so the count does not reveal the clamping.
    const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (overflow || mag > limit) mag = limit;
    // Negates while unsigned, where wrapping is defined; negating 2^63 as an int64_t would
    // overflow.
    value = neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
    return used;
}

std::size_t ParseUInt64(std::string_view text, uint64_t& value) {
    bool neg, overflow;
    uint64_t mag;
    size_t used = ReadMagnitude(text, neg, mag, overflow);
    if (used == 0) {
        value = 0;
        return 0;
    }
    if (overflow) {
        value = std::numeric_limits<uint64_t>::max();
    } else {
        // A minus sign wraps modulo 2^64, as in strtoull: "-1" gives the largest uint64_t.
        value = neg ? 0 - mag : mag;
    }
    return used;
}

std::size_t ParseDouble(std::string_view text, double& value) {
    value = 0;
    // White space, a plus sign and the "0x" prefix are handled by hand because from_chars accepts
    // none of them.
    size_t i = SkipSpace(text);
    bool neg = false;
    size_t body = i;
    if (body < text.size() && (text[body] == '+' || text[body] == '-')) {
        neg = text[body] == '-';
        ++body;
    }
    if (StartsNoCase(text, body, "infinity") || StartsNoCase(text, body, "inf")) {
        value = neg ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
        // The longer word is tried first; "infinite" matches only "inf" and uses 3 characters.
        return body + (StartsNoCase(text, body, "infinity") ? 8 : 3);
    }
    if (StartsNoCase(text, body, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return body + 3;
    }
    std::chars_format fmt = std::chars_format::general;
    size_t digits = body;
    if (StartsNoCase(text, body, "0x")) {
        fmt = std::chars_format::hex;
        digits = body + 2;
    }
    double v = 0;
    auto r = std::from_chars(text.data() + digits, text.data() + text.size(), v, fmt);
    if (r.ptr == text.data() + digits) {
        if (fmt == std::chars_format::hex) {  // "0x" with nothing after it reads as the 0
            value = 0;
            // Only the 0 is used, so the x remains as unread text and ParseDoubleExact refuses
            // "0x".
            return body + 1;
        }
        return 0;
    }
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here; strtod gives +-HUGE_VAL or 0.
        size_t e = digits;
        while (e < text.size() && text[e] != 'e' && text[e] != 'E' && text[e] != 'p' &&
               text[e] != 'P')
            ++e;
        bool tiny = e < text.size() && e + 1 < text.size() && text[e + 1] == '-';
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    value = neg ? -v : v;
    // Measured from the start of the text, so spaces, sign and prefix are included: " -0x1p3"
    // gives -8 and a count of 7.
    return static_cast<size_t>(r.ptr - text.data());
}

std::size_t ParseInt64(std::wstring_view text, int64_t& value) {
    size_t lead = 0;
    while (lead < text.size() && IsSpace(text[lead])) ++lead;
    // The view refers to a temporary string, which lives until the end of this statement, long
    // enough for the call.
    size_t used = ParseInt64(std::string_view(NarrowPrefix(text.substr(lead))), value);
    // Zero is passed on as zero; adding the skipped spaces to it would make a failure look like a
    // success.
    return used ? used + lead : 0;
}

std::size_t ParseUInt64(std::wstring_view text, uint64_t& value) {
    size_t lead = 0;
    while (lead < text.size() && IsSpace(text[lead])) ++lead;
    size_t used = ParseUInt64(std::string_view(NarrowPrefix(text.substr(lead))), value);
    return used ? used + lead : 0;
}

std::size_t ParseDouble(std::wstring_view text, double& value) {
    size_t lead = 0;
    while (lead < text.size() && IsSpace(text[lead])) ++lead;
    size_t used = ParseDouble(std::string_view(NarrowPrefix(text.substr(lead))), value);
    return used ? used + lead : 0;
}

// "12 " succeeds and "12x" fails, yet `value` is 12 in both cases, so callers must go by the
// result.
bool ParseInt64Exact(std::wstring_view text, int64_t& value) {
    size_t used = ParseInt64(text, value);
    if (used == 0) return false;
    while (used < text.size() && IsSpace(text[used])) ++used;
    return used == text.size();
}

bool ParseUInt64Exact(std::wstring_view text, uint64_t& value) {
    size_t used = ParseUInt64(text, value);
    if (used == 0) return false;
    while (used < text.size() && IsSpace(text[used])) ++used;
    return used == text.size();
}

bool ParseUInt32Exact(std::wstring_view text, uint32_t& value) {
    size_t lead = 0;
    while (lead < text.size() && IsSpace(text[lead])) ++lead;
    // ParseUInt64 wraps negative numbers, so "-18446744073709551615" would arrive as 1 and pass
    // the range test. This also refuses "-0".
    if (lead < text.size() && text[lead] == L'-') return false;
    uint64_t number = 0;
    // Parsing into a local leaves `value` untouched on failure, unlike the other exact parsers.
    // Numbers too large for 64 bits arrive as the largest uint64_t and fail the range test.
    if (!ParseUInt64Exact(text, number) || number > UINT32_MAX) return false;
    value = static_cast<uint32_t>(number);
    return true;
}

bool ParseDoubleExact(std::wstring_view text, double& value) {
    size_t used = ParseDouble(text, value);
    if (used == 0) return false;
    while (used < text.size() && IsSpace(text[used])) ++used;
    return used == text.size();
}

}  // namespace platform
