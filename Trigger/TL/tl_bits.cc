/*
 * Converts values between absolute channel positions and the packed, bus-relative form, singly or
 * over a blank-separated list. Merging and the sequence functions build on DepositBits and
 * ExtractBits: a merge deposits both values, compares them as channels and packs the union again,
 * while a sequence runs one of the two over each number read. No state is kept between calls; the
 * reader's progress lives in the caller's position.
 */
#include "tl_bits.h"

#include <bit>

namespace tl {

// Clears the lowest set bit n - 1 times, then isolates the next one: mask 0b10110 with n = 2
// becomes 0b10100 and gives 0b100. The loop ends once the mask is empty, so a huge n costs at most
// 32 rounds.
uint32_t SelectBit(uint32_t mask, int64_t n) {
    if (mask == 0 || n <= 0) return 0;
    for (int64_t i = 1; i < n; ++i) {
        mask &= mask - 1;
        if (mask == 0) return 0;
    }
    return mask & (~mask + 1);
}

bool ExtractBits(uint32_t mask, uint32_t& value) {
    uint32_t out = 0;
    int k = 0;
    for (int p = 0; p < 32; ++p) {
        if (!(mask >> p & 1)) continue;
        if (value >> p & 1) out |= 1u << k;
        ++k;
    }
    value = out;
    return true;
}

bool DepositBits(uint32_t mask, uint32_t& value) {
    int n = BitCount(mask);
    // A 32-channel bus takes any value. Otherwise nothing may remain above bit n - 1: mask 0b1010
    // turns 2 into 0b1000 but refuses 4.
    if (n < 32 && (static_cast<uint64_t>(value) >> n) != 0) return false;
    uint32_t out = 0;
    int k = 0;
    for (int p = 0; p < 32; ++p) {
        if (!(mask >> p & 1)) continue;
        if (value >> k & 1) out |= 1u << p;
        ++k;
    }
    value = out;
    return true;
}

int BitCount(uint32_t value) {
    return std::popcount(value);
}

bool IsSingleBit(uint32_t value) {
    return std::has_single_bit(value);
}

bool MergeMaskedValues(uint32_t mask1, uint32_t value1, uint32_t mask2, uint32_t value2,
                       uint32_t& outMask, uint32_t& outValue) {
    if (!DepositBits(mask1, value1) || !DepositBits(mask2, value2)) return false;
    uint32_t shared = mask1 & mask2;
    // Masks 0b011 and 0b110 with values 0b10 and 0b01 both put channel 1 high, so they join to
    // mask 0b111, value 0b010.
    if ((value1 & shared) != (value2 & shared)) return false;
    outMask = mask1 | mask2;
    outValue = value1 | value2;
    ExtractBits(outMask, outValue);
    return true;
}

static bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool NextSequenceNumber(const std::string& text, int32_t& position, uint32_t& value) {
    size_t pos = position < 0 ? 0 : static_cast<size_t>(position);
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos >= text.size()) {
        position = static_cast<int32_t>(pos);
        return false;
    }
    uint32_t v = 0;
    if (pos + 1 < text.size() && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        pos += 2;
        while (pos < text.size() && IsHexDigit(text[pos])) v = v * 16 + HexValue(text[pos++]);
    } else {
        bool negative = false;
        if (text[pos] == '-') {
            negative = true;
            ++pos;
        }
        size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
            v = v * 10 + static_cast<uint32_t>(text[pos++] - '0');
        // Guarantees progress; without it ConvertSequence would loop forever on a letter. The
        // skipped character is returned as a 0.
        if (pos == start && !negative) ++pos;  // not a number: step over it
        if (negative) v = ~v + 1;
    }
    value = v;
    position = static_cast<int32_t>(pos);
    return true;
}

template <class Convert>
static void ConvertSequence(const std::string& text, std::string& out, Convert convert) {
    // text and out must be different strings, since this would empty the input.
    out.clear();
    int32_t pos = 0;
    uint32_t value = 0;
    while (NextSequenceNumber(text, pos, value)) {
        convert(value);
        out += std::to_string(static_cast<int32_t>(value));
        out += ' ';
    }
}

bool ExtractSequence(uint32_t mask, const std::string& text, std::string& out) {
    ConvertSequence(text, out, [mask](uint32_t& v) { ExtractBits(mask, v); });
    return true;
}

bool DepositSequence(uint32_t mask, const std::string& text, std::string& out) {
    ConvertSequence(text, out, [mask](uint32_t& v) { DepositBits(mask, v); });
    return true;
}

}  // namespace tl
