// Bit vectors of any width and values with don't-care digits: "0x1?" or "10?1b" fix only some
// bits; ParseMaskedValue turns such a text into a value and a mask (1 where the text fixes a
// bit, 0 for don't-care bits, which are 0 in the value too).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// A vector of `BitCount()` bits.  With LSB order (the default) bit i is bit i of the number;
// in text order bit 0 is the most significant bit of the number and bit BitCount()-1 the
// least.  Bits at or beyond the bit count are always 0.  Copies are deep.
class CBitValue {
public:
    explicit CBitValue(uint32_t bits = 32);

    bool LsbFirst() const { return lsbFirst_; }
    void SetLsbFirst(bool lsbFirst) { lsbFirst_ = lsbFirst; }
    uint32_t BitCount() const { return count_; }
    uint32_t Capacity() const { return static_cast<uint32_t>(words_.size()) * 32; }
    bool Bit(uint32_t i) const;
    // Bit k of the number (weight 2^k), whatever the order.
    bool NumberBit(uint32_t k) const;

    // The bit count becomes the number of significant bits of v (1 for 0).
    void AssignUInt32(uint32_t v);
    // The number as 32 bits: 0 when it is wider than 32 bits in text order, or wider than
    // 64 bits in LSB order (the low 32 bits of it otherwise).
    uint32_t ToUInt32() const;
    void AppendBit(bool b);
    void AppendBits(uint32_t n, bool b);
    void SetBit(uint32_t i);
    void ClearBit(uint32_t i);
    // Zeroes every bit and makes the bit count the capacity.
    void ClearAll();
    // Empties the vector (bit count 0).
    void Clear();
    // Multiplies the number by 2^n; the bit count grows by n.
    void ShiftUp(uint32_t n);
    // Divides the number by 2^n; the bit count shrinks by n.
    void ShiftDown(uint32_t n);
    // Makes the bit count exactly 8: leading zero bits, or only the low 8 bits of the number.
    void PadToByte();
    // The number of bits up to the most significant 1 (0 for a zero number).
    uint32_t SignificantBits() const;
    // Drops leading zero bits of the number, keeping at least one bit.
    void TrimLeadingZeros();

    // As wide as the wider operand, in its order: the bitwise OR of the two numbers.
    static CBitValue Or(const CBitValue& a, const CBitValue& b);
    // The sum of the two numbers; a carry out of the top adds one bit.
    static CBitValue Add(const CBitValue& a, const CBitValue& b);

private:
    void Reserve(uint32_t bits);
    void PutBit(uint32_t i, bool b);
    // Builds a vector of `count` bits in the given order from the bits of a number, least
    // significant first.
    static CBitValue FromNumberBits(const std::vector<bool>& lsbFirst, bool lsbOrder);

    std::vector<uint32_t> words_;
    uint32_t count_ = 0;
    bool lsbFirst_ = true;
};

// A value and its mask, both in text order, and the radix of the text they came from: 16, 10,
// 2, or 0 for a character.
class CMaskedValue {
public:
    CMaskedValue();
    void Clear();
    // Appends one digit of the given radix (16 and 2 accept '?'); false for a character that
    // is not a digit of that radix.
    bool AppendDigit(int radix, int c);

    CBitValue value;
    CBitValue mask;
    int radix = 2;
};

// Parses a masked value: hexadecimal ("0x1?", "1?h"), a character ("'A'", "' '"), binary
// ("1?0b") or decimal ("25", mask of 32 one bits).  Blanks are ignored.  Fails on an empty
// text, a digit that does not belong to the radix, a hexadecimal or binary form without
// digits, and a value or mask that does not fit in 32 bits.  On failure `out` is cleared.
bool ParseMaskedValue(std::string_view text, CMaskedValue& out);
// The same for wide text; a character value takes the low 8 bits of the character's code.
bool ParseMaskedValue(std::wstring_view text, CMaskedValue& out);
// The same with 64-bit numbers: the value (don't-care bits 0), the mask (a decimal text fixes
// all 64 bits) and the radix; false for what ParseMaskedValue refuses or a value or mask wider
// than 64 bits.
bool ParseMaskedValue64(std::wstring_view text, uint64_t& value, uint64_t& mask, int& radix);
