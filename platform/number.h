// Number texts independent of the user's locale: the decimal point is always '.', whatever
// the program's locale says.  Formatting follows the C conversions named beside each function
// as they behave in the "C" locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

std::wstring FormatInt(int64_t value);                                          // "%lld"
std::wstring FormatUInt(uint64_t value);                                        // "%llu"
std::wstring FormatHex(uint64_t value, int min_digits = 1, bool upper = true);  // "%0*llX"

// The shortest text that reads back as exactly the same double ("0.1", "1e+20", "-0", "inf").
std::wstring FormatDoubleShortest(double value);
// "%.*f": fixed notation with `decimals` digits after the point ("%lf" is decimals = 6).
std::wstring FormatDoubleFixed(double value, int decimals);
// "%.*g": general notation with `precision` significant digits ("%g" is precision = 6).
std::wstring FormatDoubleGeneral(double value, int precision);

// Narrow forms of the same.
std::string FormatDoubleShortestA(double value);
std::string FormatDoubleFixedA(double value, int decimals);
std::string FormatDoubleGeneralA(double value, int precision);

// Parsing as the C conversions do: leading white space is skipped, then an optional sign and
// the digits.  Each returns the number of characters consumed, 0 when no number was read (the
// value is then 0).  Integers saturate at their type's limits on overflow; an unsigned parse
// accepts a leading '-' and negates modulo 2^64 as strtoull does.  Doubles accept decimal and
// exponent forms, "inf", "infinity" and "nan" in any case, and hexadecimal "0x" forms.
std::size_t ParseInt64(std::wstring_view text, int64_t& value);
std::size_t ParseUInt64(std::wstring_view text, uint64_t& value);
std::size_t ParseDouble(std::wstring_view text, double& value);
std::size_t ParseInt64(std::string_view text, int64_t& value);
std::size_t ParseUInt64(std::string_view text, uint64_t& value);
std::size_t ParseDouble(std::string_view text, double& value);

// Whole-text parses: true only when the text (after optional leading and trailing blanks)
// is exactly one number.
bool ParseInt64Exact(std::wstring_view text, int64_t& value);
bool ParseUInt64Exact(std::wstring_view text, uint64_t& value);
bool ParseDoubleExact(std::wstring_view text, double& value);

// The one reader of an unsigned 32-bit number in a text of a file or a message: the whole
// text (blanks around allowed) is decimal digits with an optional '+', at most 4294967295.  A
// sign '-' is refused, never read as its two's complement.  `value` is set only on success.
bool ParseUInt32Exact(std::wstring_view text, uint32_t& value);

// The value of one hexadecimal digit, or -1 when the character is none.
constexpr int HexDigitValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

}  // namespace platform
