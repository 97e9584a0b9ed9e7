/*
 * Pins down the text conversions byte by byte: UTF-8, UTF-16LE and CP936 in both directions, then
 * the ASCII-only case helpers. Malformed input must give U+FFFD at the right place and leave its
 * valid neighbours intact, while characters missing from CP936 turn into a question mark.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Text, Utf8RoundTripAndMalformedInput) {
    const std::wstring text = L"A\u00e9\u4e2d\U0001F600z";
    EXPECT_EQ(WideToUtf8(text), "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z");
    EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    // Truncated sequence, overlong form, stray continuation byte.
    EXPECT_EQ(Utf8ToWide("a\xE4\xB8"), L"a\uFFFD");
    // C0 80 would decode to 0, which fits in one byte. The pair gives a single replacement and the
    // x survives.
    EXPECT_EQ(Utf8ToWide("\xC0\x80x"), L"\uFFFDx");
    EXPECT_EQ(Utf8ToWide("\x80"), L"\uFFFD");
}

TEST(Text, Utf16leHasNoBomNoTerminatorAndPairsSurrogates) {
    std::string bytes = WideToUtf16le(L"0123456789");
    EXPECT_EQ(bytes.size(), 20u);
    // The length 2 is needed, as the literal would otherwise end at its NUL.
    EXPECT_EQ(bytes.substr(0, 2), std::string("0\0", 2));
    std::string pair = WideToUtf16le(L"\U0001F600");
    EXPECT_EQ(pair, std::string("\x3D\xD8\x00\xDE", 4));
    EXPECT_EQ(Utf16leToWide(pair), L"\U0001F600");
    // A lone high surrogate and an odd trailing byte are replaced, never dropped silently.
    EXPECT_EQ(Utf16leToWide(std::string("\x3D\xD8" "A\0" "B", 5)), L"\uFFFDA\uFFFD");
}

TEST(Text, Cp936) {
    const std::wstring text = L"保存工程失败！abc";
    bool lossless = false;
    std::string gbk = WideToCp936(text, &lossless);
    EXPECT_TRUE(lossless);
    EXPECT_EQ(gbk.substr(0, 2), "\xB1\xA3");  // 保
    EXPECT_EQ(Cp936ToWide(gbk), text);
    // One character gives one question mark, although it lies outside the 16-bit range.
    EXPECT_EQ(WideToCp936(L"a\U0001F600b", &lossless), "a?b");
    EXPECT_FALSE(lossless);
    EXPECT_FALSE(IsCp936Representable(L'\U0001F600'));
    EXPECT_TRUE(IsCp936Representable(L'中'));
    EXPECT_EQ(Cp936ToWide("x\xB1"), L"x\uFFFD");  // lead byte without its trail byte
}

TEST(Text, CaseHelpersTouchOnlyAscii) {
    EXPECT_EQ(AsciiUpper(L"ab.dll\u00e9"), L"AB.DLL\u00e9");
    EXPECT_TRUE(EqualsNoCase(L"Project.OV", L"project.ov"));
    EXPECT_FALSE(EqualsNoCase(L"a", L"ab"));
}
