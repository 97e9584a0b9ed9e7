/*
 * Checks the parser that turns a text with wildcard digits into a value and a mask, and the bit
 * string type that holds both. One table of texts drives the narrow and the wide parser, so the
 * two cannot drift apart. The bit string tests go through Make, which builds a number in either
 * storage order, and mostly compare the number read back with the count of bits kept.
 */
#include <gtest/gtest.h>

#include "common/BitValue.h"

namespace {

struct ParseCase {
    const char* text;
    bool ok;
    uint32_t value;
    uint32_t mask;
    int radix;
};

// A mask bit is 1 where the text fixes the value bit; a ? clears the mask and value bits of its
// digit. So 0x1? gives value 0x10 with mask 0xF0, and 1?0b gives value 4 with mask 5 (binary 101).
// Decimal texts fix all 32 bits, character texts 8 bits with radix 0.
const ParseCase kParseCases[] = {
    {"0x1?", true, 0x10, 0xF0, 16},
    {"0X1F", true, 0x1F, 0xFF, 16},
    {"1?h", true, 0x10, 0xF0, 16},
    {"0x??", true, 0, 0, 16},
    {"0x 1 ?", true, 0x10, 0xF0, 16},
    {"0xFFFFFFFF", true, 0xFFFFFFFF, 0xFFFFFFFF, 16},
    {"1?0b", true, 4, 5, 2},
    {"10?1B", true, 9, 13, 2},
    {"'A'", true, 65, 0xFF, 0},
    {"'a", true, 97, 0xFF, 0},
    {"' '", true, 32, 0xFF, 0},
    {"''", true, 39, 0xFF, 0},
    {"'''", true, 39, 0xFF, 0},
    {"25", true, 25, 0xFFFFFFFF, 10},
    {"99", true, 99, 0xFFFFFFFF, 10},
    {"0", true, 0, 0xFFFFFFFF, 10},
    {"000000000000007", true, 7, 0xFFFFFFFF, 10},
    {"4294967295", true, 0xFFFFFFFF, 0xFFFFFFFF, 10},
    {"4000000000", true, 4000000000u, 0xFFFFFFFF, 10},
    // Refused: nothing to parse, digits outside the radix, forms without digits, values that
    // do not fit in 32 bits (they would read back as 0).
    {"", false, 0, 0, 0},
    {"  ", false, 0, 0, 0},
    {"0x", false, 0, 0, 0},
    {"b", false, 0, 0, 0},
    {"h", false, 0, 0, 0},
    {"'ab'", false, 0, 0, 0},
    {"1?", false, 0, 0, 0},
    {"12a", false, 0, 0, 0},
    {"0xG", false, 0, 0, 0},
    {"0x1?h", false, 0, 0, 0},
    {"102b", false, 0, 0, 0},
    {"0x123456789", false, 0, 0, 0},
    {"0x000000001", false, 0, 0, 0},
    {"4294967296", false, 0, 0, 0},
    {"111111111111111111111111111111111b", false, 0, 0, 0},
};

TEST(MaskedValue, ParsesTextsToValueAndMask) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.text);
        CMaskedValue mv;
        ASSERT_EQ(ParseMaskedValue(std::string_view(c.text), mv), c.ok);
        EXPECT_EQ(mv.value.ToUInt32(), c.value);
        EXPECT_EQ(mv.mask.ToUInt32(), c.mask);
        if (c.ok) {
            EXPECT_EQ(mv.radix, c.radix);
        } else {
            EXPECT_EQ(mv.value.BitCount(), 0u);
            EXPECT_EQ(mv.mask.BitCount(), 0u);
        }
    }
}

TEST(MaskedValue, WideTextGivesTheSameResults) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.text);
        // Widening char by char is enough because the table holds ASCII texts only.
        std::wstring w(c.text, c.text + std::char_traits<char>::length(c.text));
        CMaskedValue mv;
        ASSERT_EQ(ParseMaskedValue(std::wstring_view(w), mv), c.ok);
        EXPECT_EQ(mv.value.ToUInt32(), c.value);
        EXPECT_EQ(mv.mask.ToUInt32(), c.mask);
    }
    // A character value keeps the low 8 bits of the code.
    CMaskedValue mv;
    // The code 0x4E2D is cut to its low byte 0x2D.
    ASSERT_TRUE(ParseMaskedValue(std::wstring_view(L"'\u4E2D'"), mv));
    EXPECT_EQ(mv.value.ToUInt32(), 0x2Du);
    EXPECT_EQ(mv.mask.ToUInt32(), 0xFFu);
}

TEST(MaskedValue, FailedParseClearsAnEarlierResult) {
    CMaskedValue mv;
    // The first parse has to succeed, or there would be no earlier result for the failing one to
    // clear.
    ASSERT_TRUE(ParseMaskedValue(std::string_view("0xAB"), mv));
    EXPECT_FALSE(ParseMaskedValue(std::string_view("0xAZ"), mv));
    EXPECT_EQ(mv.value.BitCount(), 0u);
    EXPECT_EQ(mv.mask.ToUInt32(), 0u);
}

// The order is chosen before the number is assigned, so that the bits are laid out in that order.
CBitValue Make(uint32_t v, bool lsbFirst) {
    CBitValue b(32);
    b.SetLsbFirst(lsbFirst);
    b.AssignUInt32(v);
    return b;
}

TEST(BitValue, AssignAndReadInBothOrders) {
    for (bool lsb : {true, false}) {
        SCOPED_TRACE(lsb);
        for (uint32_t v : {0u, 1u, 5u, 0x80u, 0xDEADBEEFu}) {
            CBitValue b = Make(v, lsb);
            EXPECT_EQ(b.ToUInt32(), v);
        }
        // Leading zeros are dropped, but zero itself still keeps one bit; 5 is binary 101 and
        // keeps three.
        EXPECT_EQ(Make(0, lsb).BitCount(), 1u);
        EXPECT_EQ(Make(5, lsb).BitCount(), 3u);
    }
    // Text order puts the most significant bit first.
    CBitValue t = Make(4, false);
    EXPECT_TRUE(t.Bit(0));
    EXPECT_FALSE(t.Bit(2));
}

TEST(BitValue, ShiftsCarryAcrossWords) {
    CBitValue b = Make(0xF0000001u, true);
    b.ShiftUp(8);
    EXPECT_EQ(b.BitCount(), 40u);
    EXPECT_GE(b.Capacity(), 40u);
    EXPECT_EQ(b.ToUInt32(), 0x00000100u);  // low 32 bits of 0xF000000100
    // The top bit of 0xF0000001 is bit 31, so after a shift by 8 it must be found at bit 39, in
    // the second 32-bit word.
    EXPECT_TRUE(b.NumberBit(39));
    b.ShiftDown(8);
    EXPECT_EQ(b.BitCount(), 32u);
    EXPECT_EQ(b.ToUInt32(), 0xF0000001u);

    CBitValue t = Make(3, false);
    t.ShiftUp(2);
    // 3 shifted up by 2 is 12 (binary 1100); shifted down by 3 only the top 1 is left.
    EXPECT_EQ(t.ToUInt32(), 12u);
    t.ShiftDown(3);
    EXPECT_EQ(t.ToUInt32(), 1u);
}

TEST(BitValue, AddGrowsOnCarryAndOrAlignsAtTheLowEnd) {
    for (bool lsb : {true, false}) {
        SCOPED_TRACE(lsb);
        CBitValue s = CBitValue::Add(Make(7, lsb), Make(1, lsb));
        EXPECT_EQ(s.BitCount(), 4u);
        EXPECT_EQ(s.ToUInt32(), 8u);
        // The operands are 4 bits and 1 bit long. Lined up at the low end, 1000 and 0001 give
        // 1001, which is 9; lined up at the top they would give 8.
        CBitValue o = CBitValue::Or(Make(0x8, lsb), Make(0x1, lsb));
        EXPECT_EQ(o.BitCount(), 4u);
        EXPECT_EQ(o.ToUInt32(), 9u);
    }
}

TEST(BitValue, PadToByteAndClearAll) {
    CBitValue t = Make(5, false);
    t.PadToByte();
    EXPECT_EQ(t.BitCount(), 8u);
    EXPECT_EQ(t.ToUInt32(), 5u);
    CBitValue w = Make(0x1234, false);
    w.PadToByte();
    // 0x1234 needs 13 bits, so going to one byte cuts it to its low 8 bits instead of padding it.
    EXPECT_EQ(w.ToUInt32(), 0x34u);

    CBitValue c = Make(0xFF, true);
    c.AppendBits(40, true);
    c.ClearAll();
    EXPECT_EQ(c.BitCount(), c.Capacity());
    EXPECT_EQ(c.SignificantBits(), 0u);
    c.SetBit(c.Capacity());  // beyond the bit count: no effect
    EXPECT_EQ(c.SignificantBits(), 0u);
}

}  // namespace
