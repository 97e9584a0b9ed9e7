/*
 * Checks that number text is written and read by the rules of the C locale whatever locale the
 * process is in. The parameterised tests run under "C" and under a German locale, where the C
 * library's own conversions would use a decimal comma. The plain parsers report how many
 * characters they used, while the Exact ones accept or reject the whole text.
 */
#include "platform/number.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>

#include "platform/text.h"

using namespace platform;

namespace {

// Runs every case twice: in the "C" locale and in a comma-decimal one.
class NumberTest : public ::testing::TestWithParam<const char*> {
protected:
    // setlocale returns null for a locale that is not installed. The fatal failure then skips the
    // test body, which would otherwise run in the wrong locale and prove nothing.
    void SetUp() override {
        if (!std::setlocale(LC_ALL, GetParam()))
            FAIL() << GetParam() << " is not installed (scripts/setup generates it)";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

}  // namespace

TEST_P(NumberTest, FormatsLikeTheCLocale) {
    EXPECT_EQ(FormatDoubleFixed(1.5, 6), L"1.500000");
    EXPECT_EQ(FormatDoubleGeneral(0.0015 * 1000, 9), L"1.5");
    EXPECT_EQ(FormatDoubleGeneral(1e-5, 6), L"1e-05");
    EXPECT_EQ(FormatDoubleGeneral(3600, 12), L"3600");
    EXPECT_EQ(FormatInt(std::numeric_limits<int64_t>::min()), L"-9223372036854775808");
    EXPECT_EQ(FormatUInt(std::numeric_limits<uint64_t>::max()), L"18446744073709551615");
    EXPECT_EQ(FormatHex(0xAB, 4), L"00AB");
}

TEST_P(NumberTest, ShortestRoundTrips) {
    // Hard cases for a round trip: 1/3 has no finite decimal form and 5e-324 is the smallest
    // positive double.
    for (double v : {0.1, 1.0 / 3.0, 1e300, 5e-324, -2.5e-10, 123456789.125, 0.0}) {
        double back = -1;
        ASSERT_TRUE(ParseDoubleExact(FormatDoubleShortest(v), back)) << v;
        EXPECT_EQ(back, v);
    }
    EXPECT_EQ(FormatDoubleShortest(0.1), L"0.1");
}

TEST_P(NumberTest, ParsesLikeTheCConversions) {
    struct Case {
        const wchar_t* text;
        // Counts leading spaces too: "  1.5ms" uses 2 + 3 = 5. "1,5" stops at the comma after 1 in
        // both locales. A count of 0 means no number, and the value becomes 0.
        size_t used;
        double value;
    };
    const Case cases[] = {
        {L"  1.5ms", 5, 1.5}, {L"-2e3x", 4, -2000}, {L"+.5", 3, 0.5},        {L"1,5", 1, 1},
        {L"abc", 0, 0},       {L"", 0, 0},          {L"1e400", 5, HUGE_VAL}, {L"0x10", 4, 16},
    };
    for (const auto& c : cases) {
        double v = -1;
        EXPECT_EQ(ParseDouble(c.text, v), c.used) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // NaN is unequal even to itself, so it cannot go in the table above.
    double nan = 0;
    EXPECT_EQ(ParseDouble(L"NaN", nan), 3u);
    EXPECT_TRUE(std::isnan(nan));
}

TEST_P(NumberTest, IntegersSaturateAndUnsignedNegates) {
    int64_t i = 0;
    EXPECT_EQ(ParseInt64(L" -42z", i), 4u);
    EXPECT_EQ(i, -42);
    // All 20 digits are used although the value stops at the maximum, so the count does not reveal
    // an overflow.
    EXPECT_EQ(ParseInt64(L"99999999999999999999", i), 20u);
    EXPECT_EQ(i, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(ParseInt64(L"-", i), 0u);
    EXPECT_EQ(i, 0);
    uint64_t u = 0;
    // The minus sign is accepted and the value wraps, so -1 becomes the largest 64-bit number.
    EXPECT_EQ(ParseUInt64(L"-1", u), 2u);
    EXPECT_EQ(u, std::numeric_limits<uint64_t>::max());
    EXPECT_TRUE(ParseUInt64Exact(L" 18446744073709551615 ", u));
    EXPECT_FALSE(ParseInt64Exact(L"12ab", i));
    double d = 0;
    EXPECT_FALSE(ParseDoubleExact(L"", d));
}

TEST(UnsignedNumbers, OneRuleForThirtyTwoBits) {
    struct Case {
        const wchar_t* text;
        bool read;
        // Any minus sign is rejected, even in " -0", whose value would fit. Spaces around the
        // number are allowed, but not inside it.
        uint32_t value;
    };
    const Case cases[] = {
        {L"0", true, 0},
        {L" 4294967295 ", true, 0xFFFFFFFFu},
        {L"+7", true, 7},
        {L"\t101\n", true, 101},
        {L"-1", false, 0},
        {L" -0", false, 0},
        {L"-4294967295", false, 0},
        {L"4294967296", false, 0},
        {L"18446744073709551615", false, 0},
        {L"", false, 0},
        {L" ", false, 0},
        {L"12ab", false, 0},
        {L"1 2", false, 0},
        {L"0x10", false, 0},
    };
    for (const Case& c : cases) {
        // A start value that no case expects, so the check below can show that a rejected text
        // leaves it untouched.
        uint32_t value = 12345;
        EXPECT_EQ(ParseUInt32Exact(c.text, value), c.read) << WideToUtf8(c.text);
        EXPECT_EQ(value, c.read ? c.value : 12345u) << WideToUtf8(c.text);
    }
}

// Test names may hold only letters, digits and underscores, so "de_DE.UTF-8" cannot serve as one
// and the index picks a name.
INSTANTIATE_TEST_SUITE_P(Locales, NumberTest, ::testing::Values("C", "de_DE.UTF-8"),
                         [](const auto& info) { return info.index == 0 ? "C" : "de_DE"; });
