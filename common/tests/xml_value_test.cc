/*
 * Pins down how typed values turn into text and back: numbers, booleans, colors, times and
 * strings, plus the semicolon-separated lists. Its tests run once per locale, so a conversion that
 * picked up the decimal comma of the process locale would fail in the second run. The main table
 * sends a text through the parser and then the formatter and compares both the returned size and
 * the resulting text. Separate tests cover times shown rounded for people and times stored so that
 * they read back bit for bit.
 */
#include "common/xml/XmlValue.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

// Every case runs in the "C" locale and in a comma-decimal one: texts must not change.
class XmlValueTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // setlocale returns null and changes nothing when the locale is missing. Without this
        // failure the second run would repeat the "C" run and pass without testing the comma.
        if (!std::setlocale(LC_ALL, GetParam()))
            GTEST_FAIL() << GetParam() << " is not installed (scripts/setup generates it)";
    }
    // The locale belongs to the whole process, so it is put back for whatever test runs next.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

INSTANTIATE_TEST_SUITE_P(Locales, XmlValueTest, ::testing::Values("C", "de_DE.UTF-8"));

// Parses the text into a variable of the code's type and formats that variable again.
struct Converted {
    // What ParseTypedValue returned: the width in bytes for numbers, the number of characters for
    // a string, and 0 for a badly formed time. An empty string gives 0 too, so 0 alone does not
    // prove an error.
    std::size_t size;
    std::wstring text;
};
template <XMLVALUE Code, class T>
Converted Convert(std::wstring_view text) {
    // Zeroed first, so a parser that stored nothing would show up as a zero or empty text and not
    // as stray memory.
    T value{};
    Converted c{ParseTypedValue<Code>(text, &value), {}};
    FormatTypedValue<Code>(c.text, &value);
    return c;
}
// The code is a template argument of the conversions, so a table with codes chosen at run time
// needs this switch. It also fixes the variable behind each code: COLOR lives in a uint32_t and
// TIME in a double.
Converted Convert(XMLVALUE code, std::wstring_view text) {
    switch (code) {
        case XMLVALUE::INT8:
            return Convert<XMLVALUE::INT8, int8_t>(text);
        case XMLVALUE::INT16:
            return Convert<XMLVALUE::INT16, int16_t>(text);
        case XMLVALUE::INT32:
            return Convert<XMLVALUE::INT32, int32_t>(text);
        case XMLVALUE::INT64:
            return Convert<XMLVALUE::INT64, int64_t>(text);
        case XMLVALUE::UINT8:
            return Convert<XMLVALUE::UINT8, uint8_t>(text);
        case XMLVALUE::UINT16:
            return Convert<XMLVALUE::UINT16, uint16_t>(text);
        case XMLVALUE::UINT32:
            return Convert<XMLVALUE::UINT32, uint32_t>(text);
        case XMLVALUE::UINT64:
            return Convert<XMLVALUE::UINT64, uint64_t>(text);
        case XMLVALUE::BOOL:
            return Convert<XMLVALUE::BOOL, bool>(text);
        case XMLVALUE::DOUBLE:
            return Convert<XMLVALUE::DOUBLE, double>(text);
        case XMLVALUE::COLOR:
            return Convert<XMLVALUE::COLOR, uint32_t>(text);
        case XMLVALUE::TIME:
            return Convert<XMLVALUE::TIME, double>(text);
        case XMLVALUE::STRING:
            return Convert<XMLVALUE::STRING, std::wstring>(text);
    }
    return {};
}

}  // namespace

// A variable whose type does not fit the code cannot be bound: XmlValueRef::Of refuses it.
static_assert(xmlvalue_detail::Accepts<XMLVALUE::INT32, int32_t>());
// long long and int64_t may be distinct types of the same width and sign, as where int64_t is
// long, and both have to bind.
static_assert(xmlvalue_detail::Accepts<XMLVALUE::INT64, long long>());
static_assert(xmlvalue_detail::Accepts<XMLVALUE::COLOR, COLORREF>());
// Too narrow: storing 8 bytes through a pointer to a 4-byte variable would overwrite its
// neighbours.
static_assert(!xmlvalue_detail::Accepts<XMLVALUE::INT64, int32_t>());
// The width fits but the sign does not, and 4294967295 would read back as -1.
static_assert(!xmlvalue_detail::Accepts<XMLVALUE::UINT32, int32_t>());
// The BOOL code takes a C++ bool and refuses the platform's BOOL type in spite of the shared name.
static_assert(!xmlvalue_detail::Accepts<XMLVALUE::BOOL, BOOL>());
static_assert(!xmlvalue_detail::Accepts<XMLVALUE::DOUBLE, float>());
static_assert(!xmlvalue_detail::Accepts<XMLVALUE::STRING, const wchar_t*>());

// Narrow integers keep their low bits: 300 - 256 = 44 for INT8 and 70000 - 65536 = 4464 for INT16.
// At 32 bits a number out of range stops at the limit instead, yet -1 as UINT32 wraps to
// 4294967295. Missing or unreadable color parts become 255, so "12" gives 12;255;255. Booleans
// ignore case but not a leading blank. The 7 for the mixed string counts characters, not bytes.
TEST_P(XmlValueTest, ConvertsEachCodeLikeItsFormat) {
    struct Case {
        XMLVALUE code;
        const wchar_t* text;
        std::size_t size;
        const wchar_t* back;
    } cases[] = {
        {XMLVALUE::INT8, L"300", 1, L"44"},  // low 8 bits kept
        {XMLVALUE::INT8, L"-1", 1, L"-1"},
        {XMLVALUE::INT16, L"70000", 2, L"4464"},
        {XMLVALUE::INT32, L"12abc", 4, L"12"},
        {XMLVALUE::INT32, L"abc", 4, L"0"},  // no number: 0, still a success
        {XMLVALUE::INT32, L" -7", 4, L"-7"},
        {XMLVALUE::INT64, L"1099511627776", 8, L"1099511627776"},
        {XMLVALUE::INT64, L"-9223372036854775808", 8, L"-9223372036854775808"},
        {XMLVALUE::UINT8, L"256", 1, L"0"},
        {XMLVALUE::UINT16, L"65535", 2, L"65535"},
        {XMLVALUE::UINT32, L"-1", 4, L"4294967295"},
        {XMLVALUE::UINT32, L"99999999999", 4, L"4294967295"},  // out of range: saturates
        {XMLVALUE::INT32, L"99999999999", 4, L"2147483647"},
        {XMLVALUE::INT32, L"-99999999999", 4, L"-2147483648"},
        {XMLVALUE::UINT64, L"18446744073709551615", 8, L"18446744073709551615"},
        {XMLVALUE::BOOL, L"true", 1, L"TRUE"},
        {XMLVALUE::BOOL, L"TRUE", 1, L"TRUE"},
        {XMLVALUE::BOOL, L"yes", 1, L"FALSE"},
        {XMLVALUE::BOOL, L" TRUE", 1, L"FALSE"},
        {XMLVALUE::DOUBLE, L"1.5", 8, L"1.5"},
        {XMLVALUE::DOUBLE, L"1.500000", 8, L"1.5"},
        {XMLVALUE::DOUBLE, L"1e-7", 8, L"1e-07"},  // no longer written as "0.000000"
        {XMLVALUE::DOUBLE, L"1,5", 8, L"1"},       // ',' is never a decimal point
        {XMLVALUE::COLOR, L"255;0;0", 4, L"255;0;0"},
        {XMLVALUE::COLOR, L"12", 4, L"12;255;255"},
        {XMLVALUE::COLOR, L"1;2", 4, L"1;2;255"},
        {XMLVALUE::COLOR, L"abc", 4, L"255;255;255"},
        {XMLVALUE::TIME, L"1.5ms", 8, L"1.5ms"},
        {XMLVALUE::TIME, L"1.5 ms", 0, L"1.5ms"},  // format error: size 0, number still stored
        {XMLVALUE::STRING, L"中文 text", 7, L"中文 text"},
        {XMLVALUE::STRING, L"", 0, L""},
    };
    for (const Case& c : cases) {
        Converted got = Convert(c.code, c.text);
        EXPECT_EQ(got.size, c.size) << static_cast<int>(c.code) << " " << c.text;
        EXPECT_EQ(got.text, c.back) << static_cast<int>(c.code) << " " << c.text;
    }
}

TEST_P(XmlValueTest, ShownTimeTexts) {
    struct Case {
        double seconds;
        const wchar_t* text;
    } cases[] = {
        {0.0015, L"1.5ms"},
        {2.5e-10, L"250ps"},
        {-0.02, L"-20ms"},
        {3600, L"3600s"},
        {1e-15, L"0s"},
        {0, L"0s"},
        {1e-9, L"1ns"},
        {12.3456e-9, L"12.3ns"},  // three digits in ns, as shown
        {0.000999999999, L"1000us"},
        {1.25, L"1.25s"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatTimeText(c.seconds), c.text) << c.seconds;
}

// A bare number means seconds and an empty text is a valid 0. Units ignore case and must follow
// the number directly; a blank may stand before the number but not between it and the unit or at
// the end.
TEST_P(XmlValueTest, ReadsTimeTexts) {
    struct Case {
        const wchar_t* text;
        double seconds;
        bool ok;
    } cases[] = {
        {L"1.5ms", 0.0015, true},
        {L"1.5MS", 0.0015, true},
        {L"0.0015", 0.0015, true},
        {L"20", 20, true},
        {L"", 0, true},
        {L"250ps", 2.5e-10, true},
        {L"3us", 3e-6, true},
        {L"7ns", 7e-9, true},
        {L"2s", 2, true},
        {L" 4ms", 0.004, true},
        // Errors: the number read so far is still returned.
        {L"1.5 ms", 0.0015, false},
        {L"20 ", 20, false},
        {L"5xs", 5, false},
        {L"5ks", 5, false},
        {L"10min", 10, false},
        {L"ms", 0, false},
        {L"s", 0, false},
        {L"abc", 0, false},
    };
    for (const Case& c : cases) {
        // Starts out filled so that the good cases prove the error text is cleared, not merely
        // left alone.
        std::wstring error = L"stale";
        double got = ParseTimeText(c.text, error);
        // Scaling by a unit can be off in the last bit, so this comparison allows a few units in
        // the last place.
        EXPECT_DOUBLE_EQ(got, c.seconds) << c.text;
        EXPECT_EQ(error, c.ok ? L"" : kTimeFormatError) << c.text;
    }
}

TEST_P(XmlValueTest, StoredDoublesAndTimesReadBackExactly) {
    // Picked to be hard to write exactly: 1/3 has no finite decimal form, 5e-324 is the smallest
    // positive double, and 12.3456e-9 loses digits in the form shown to people.
    const double values[] = {12.3456e-9, 1.0 / 3.0, 1e-15, 0.1,     2.5e-10, 123456.789,
                             -0.02,      5e-324,    1e300, 7.1e-13, 0.0015,  -3.3e-7};
    for (double v : values) {
        for (XMLVALUE code : {XMLVALUE::DOUBLE, XMLVALUE::TIME}) {
            std::wstring text;
            FormatTypedValue(text, code == XMLVALUE::DOUBLE ? XmlValueRef::Of<XMLVALUE::DOUBLE>(&v)
                                                            : XmlValueRef::Of<XMLVALUE::TIME>(&v));
            double back = 0;
            std::size_t size = ParseTypedValue(text, code == XMLVALUE::DOUBLE
                                                         ? XmlValueRef::Of<XMLVALUE::DOUBLE>(&back)
                                                         : XmlValueRef::Of<XMLVALUE::TIME>(&back));
            EXPECT_EQ(size, 8u) << text;
            // Compared exactly, since stored text that drifted by one bit would change a value on
            // each save and load.
            EXPECT_EQ(back, v) << static_cast<int>(code) << " " << text;
        }
    }
    // Stored times keep the shown unit where it is exact, seconds otherwise.
    EXPECT_EQ(FormatTimeTextExact(0.0015), L"1.5ms");
    EXPECT_EQ(FormatTimeTextExact(-0.02), L"-20ms");
    EXPECT_EQ(FormatTimeTextExact(3600), L"3600s");
    // The shown form of this value is 0s, which would lose it, so the exact form falls back to
    // seconds with an exponent.
    EXPECT_EQ(FormatTimeTextExact(1e-15), L"1e-15s");
    EXPECT_EQ(FormatTimeTextExact(0), L"0s");
}

TEST_P(XmlValueTest, ListItems) {
    struct Get {
        const wchar_t* list;
        int index;
        const wchar_t* item;
    } gets[] = {{L"A;B;C", 1, L"B"}, {L"A;B;C", 0, L"A"}, {L"A;B;C", 3, L""},
                {L"A;B;", 2, L""},   {L"", 0, L""},       {L"A;B", -1, L""}};
    // An index that is negative or past the end clears the item. The same empty text comes back
    // for the piece after a trailing separator, as in "A;B;" at index 2, so the result cannot tell
    // the two apart.
    for (const Get& g : gets) {
        std::wstring item = L"stale";
        GetListItem(g.list, item, g.index);
        EXPECT_EQ(item, g.item) << g.list << " " << g.index;
    }
    // Whole items are compared: the B inside AB does not count, so the answer is item 1. An empty
    // piece can be found as well, as "A;;B" shows.
    EXPECT_EQ(FindListItem(L"AB;B", L"B"), 1);
    EXPECT_EQ(FindListItem(L"AB;B", L"A"), -1);
    EXPECT_EQ(FindListItem(L"A;B;C", L"C"), 2);
    EXPECT_EQ(FindListItem(L"A;;B", L""), 1);
    EXPECT_EQ(FindListItem(L"BA;B", L"B"), 1);
}
