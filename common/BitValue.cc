/*
 * Keeps bit strings of any width in 32-bit words and reads number texts with don't-care digits
 * into a value and a mask. Shifts, sums and trims read through NumberBit, which hides the storage
 * order, collect the result least significant bit first and let FromNumberBits lay it out again.
 * Parse drops blanks, picks the form from prefix, suffix or quote, and has AppendDigit grow the
 * result digit by digit. Width matters as well as magnitude, since Parse refuses results wider
 * than its limit.
 */
#include "common/BitValue.h"

#include <algorithm>
#include <string>

#include "platform/number.h"

// The argument sets only the capacity; the bit count starts at 0. One word is kept even for 0
// bits, so words_[0] exists; 33 bits get (33 + 31) / 32 = 2 words.
CBitValue::CBitValue(uint32_t bits) : words_(std::max<uint32_t>(1, (bits + 31) / 32), 0) {}

void CBitValue::Reserve(uint32_t bits) {
    while (Capacity() < bits) words_.push_back(0);
}

bool CBitValue::Bit(uint32_t i) const {
    if (i >= count_) return false;
    return (words_[i / 32] >> (i % 32)) & 1u;
}

// Checks no bounds and leaves count_ alone: the caller keeps i below the capacity.
void CBitValue::PutBit(uint32_t i, bool b) {
    uint32_t& w = words_[i / 32];
    const uint32_t m = 1u << (i % 32);
    w = b ? (w | m) : (w & ~m);
}

bool CBitValue::NumberBit(uint32_t k) const {
    if (k >= count_) return false;
    return Bit(lsbFirst_ ? k : count_ - 1 - k);
}

void CBitValue::AssignUInt32(uint32_t v) {
    // The new count may be smaller than the old one, and bits beyond it must be 0 because ToUInt32
    // can return the whole first word.
    std::fill(words_.begin(), words_.end(), 0);
    uint32_t n = 1;
    for (uint32_t t = v >> 1; t; t >>= 1) ++n;
    count_ = n;
    for (uint32_t k = 0; k < n; ++k) PutBit(lsbFirst_ ? k : n - 1 - k, (v >> k) & 1u);
}

uint32_t CBitValue::ToUInt32() const {
    if (count_ > 64) return 0;
    if (lsbFirst_) return words_[0];
    if (count_ > 32) return 0;
    uint32_t v = 0;
    for (uint32_t k = 0; k < count_; ++k) v |= static_cast<uint32_t>(NumberBit(k)) << k;
    return v;
}

// In text order the new bit becomes the least significant, so appending doubles the number and
// adds b; in LSB order it becomes the most significant.
void CBitValue::AppendBit(bool b) {
    if (count_ == Capacity()) words_.push_back(0);
    PutBit(count_++, b);
}

void CBitValue::AppendBits(uint32_t n, bool b) {
    for (uint32_t i = 0; i < n; ++i) AppendBit(b);
}

void CBitValue::SetBit(uint32_t i) {
    if (i < count_) PutBit(i, true);
}

void CBitValue::ClearBit(uint32_t i) {
    if (i < count_) PutBit(i, false);
}

void CBitValue::ClearAll() {
    std::fill(words_.begin(), words_.end(), 0);
    count_ = Capacity();
}

void CBitValue::Clear() {
    std::fill(words_.begin(), words_.end(), 0);
    count_ = 0;
}

CBitValue CBitValue::FromNumberBits(const std::vector<bool>& bits, bool lsbOrder) {
    const uint32_t n = static_cast<uint32_t>(bits.size());
    CBitValue r(n);
    r.lsbFirst_ = lsbOrder;
    r.count_ = n;
    for (uint32_t k = 0; k < n; ++k) r.PutBit(lsbOrder ? k : n - 1 - k, bits[k]);
    return r;
}

void CBitValue::ShiftUp(uint32_t n) {
    std::vector<bool> bits(count_ + n, false);
    for (uint32_t k = 0; k < count_; ++k) bits[k + n] = NumberBit(k);
    CBitValue r = FromNumberBits(bits, lsbFirst_);
    // r has only the words its bits need; reserving the old capacity keeps the vector from
    // shrinking, which would change the bit count ClearAll sets.
    r.Reserve(Capacity());
    *this = std::move(r);
}

void CBitValue::ShiftDown(uint32_t n) {
    const uint32_t kept = count_ > n ? count_ - n : 0;
    std::vector<bool> bits(kept);
    for (uint32_t k = 0; k < kept; ++k) bits[k] = NumberBit(k + n);
    CBitValue r = FromNumberBits(bits, lsbFirst_);
    r.Reserve(Capacity());
    *this = std::move(r);
}

void CBitValue::PadToByte() {
    std::vector<bool> bits(8);
    for (uint32_t k = 0; k < 8; ++k) bits[k] = NumberBit(k);
    CBitValue r = FromNumberBits(bits, lsbFirst_);
    r.Reserve(Capacity());
    *this = std::move(r);
}

uint32_t CBitValue::SignificantBits() const {
    for (uint32_t k = count_; k > 0; --k)
        if (NumberBit(k - 1)) return k;
    return 0;
}

void CBitValue::TrimLeadingZeros() {
    const uint32_t keep = std::max<uint32_t>(1, SignificantBits());
    if (keep >= count_) return;
    std::vector<bool> bits(keep);
    for (uint32_t k = 0; k < keep; ++k) bits[k] = NumberBit(k);
    CBitValue r = FromNumberBits(bits, lsbFirst_);
    r.Reserve(Capacity());
    *this = std::move(r);
}

CBitValue CBitValue::Or(const CBitValue& a, const CBitValue& b) {
    const CBitValue& wide = b.count_ > a.count_ ? b : a;
    std::vector<bool> bits(wide.count_);
    // NumberBit answers 0 past an operand's width, so the narrower one is extended with zeros, and
    // the two may differ in order.
    for (uint32_t k = 0; k < wide.count_; ++k) bits[k] = a.NumberBit(k) || b.NumberBit(k);
    return FromNumberBits(bits, wide.lsbFirst_);
}

CBitValue CBitValue::Add(const CBitValue& a, const CBitValue& b) {
    const CBitValue& wide = b.count_ > a.count_ ? b : a;
    std::vector<bool> bits(wide.count_);
    bool carry = false;
    for (uint32_t k = 0; k < wide.count_; ++k) {
        // One column of a binary addition, s from 0 to 3. 3 + 1 carries out of both columns and
        // gives 100b, three bits from two.
        const int s = a.NumberBit(k) + b.NumberBit(k) + carry;
        bits[k] = s & 1;
        carry = s >= 2;
    }
    if (carry) bits.push_back(true);
    return FromNumberBits(bits, wide.lsbFirst_);
}

// Digits arrive most significant first, so text order lets AppendBit add each at the low end. The
// 32 is capacity; both start with no bits.
CMaskedValue::CMaskedValue() : value(32), mask(32) {
    value.SetLsbFirst(false);
    mask.SetLsbFirst(false);
}

void CMaskedValue::Clear() {
    value.Clear();
    mask.Clear();
}

namespace {

CBitValue Small(uint32_t v) {
    CBitValue r(32);
    r.SetLsbFirst(false);
    r.AssignUInt32(v);
    return r;
}

}  // namespace

bool CMaskedValue::AppendDigit(int radix, int c) {
    switch (radix) {
        case 16: {
            if (c == '?') {
                value.AppendBits(4, false);
                mask.AppendBits(4, false);
                return true;
            }
            const int d = platform::HexDigitValue(static_cast<wchar_t>(c));
            if (d < 0) return false;
            // The shift leaves four zero bits at the bottom, so adding a digit up to 15 cannot
            // carry and value stays as wide as mask. "1?" gives value 0x10 and mask 0xF0.
            value.ShiftUp(4);
            value = CBitValue::Add(value, Small(static_cast<uint32_t>(d)));
            mask.AppendBits(4, true);
            return true;
        }
        case 10: {
            if (c < '0' || c > '9') return false;
            const CBitValue d = Small(static_cast<uint32_t>(c - '0'));
            if (value.BitCount() == 0) {
                value = d;
                return true;
            }
            // Ten times the value is twice plus eight times it. For "25": 4 + 16 = 20, then 20 + 5
            // = 25. The mask is not touched here; Parse fills it beforehand.
            CBitValue twice = value, eight = value;
            twice.ShiftUp(1);
            eight.ShiftUp(3);
            value = CBitValue::Add(CBitValue::Add(twice, eight), d);
            return true;
        }
        case 2:
            if (c == '0' || c == '1') {
                value.AppendBit(c == '1');
                mask.AppendBit(true);
                return true;
            }
            if (c == '?') {
                value.AppendBit(false);
                mask.AppendBit(false);
                return true;
            }
            return false;
        default:
            return false;
    }
}

namespace {

bool IsBlank(int c) {
    return c == ' ' || c == '\t';
}

template <class Char>
bool Parse(std::basic_string_view<Char> text, CMaskedValue& out, uint32_t maxBits = 32) {
    out.Clear();
    std::basic_string<Char> s;
    bool inQuotes = false, quotedBlank = false;
    for (Char ch : text) {
        if (IsBlank(ch)) {
            // Blanks are dropped even between quotes, so "' '" reaches the tests below as two
            // quotes; this flag tells that it held a blank.
            if (inQuotes) quotedBlank = true;
            continue;
        }
        if (ch == '\'') inQuotes = !inQuotes;
        s.push_back(ch);
    }
    if (s.empty()) return false;

    auto digits = [&](int radix, size_t from, size_t to) {
        // A form whose digits are missing would read as 0: refuse it.
        if (from >= to) return false;
        for (size_t i = from; i < to; ++i)
            if (!out.AppendDigit(radix, static_cast<int>(s[i]))) return false;
        return true;
    };

    const Char last = s.back();
    bool ok;
    // The order of the tests matters: "0x1b" and "1bh" are taken as hexadecimal, and "'b" as a
    // character, before the binary suffix is looked at.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        out.radix = 16;
        ok = digits(16, 2, s.size());
    } else if (last == 'H' || last == 'h') {
        out.radix = 16;
        ok = digits(16, 0, s.size() - 1);
    } else if (s[0] == '\'') {
        out.radix = 0;
        uint32_t code;
        if (s.size() == 3) {
            code = static_cast<uint32_t>(s[1]);
        } else if (s.size() >= 2 && s[1] == '\'') {
            code = quotedBlank ? ' ' : '\'';
        } else if (s.size() == 2) {
            code = static_cast<uint32_t>(s[1]);
        } else {
            out.Clear();
            return false;
        }
        out.value.AssignUInt32(code & 0xFF);
        // 'A' is 0x41, only 7 significant bits; padding makes the value as wide as its 8-bit mask.
        out.value.PadToByte();
        out.mask.AppendBits(8, true);
        ok = true;
    } else if (last == 'b' || last == 'B') {
        out.radix = 2;
        ok = digits(2, 0, s.size() - 1);
    } else {
        out.radix = 10;
        out.mask.AppendBits(maxBits, true);
        ok = digits(10, 0, s.size());
        // The decimal sum grows by a few bits per digit whatever its magnitude; keep only the
        // significant bits so that every value below 2^maxBits reads back whole.
        if (ok) out.value.TrimLeadingZeros();
    }
    // A value or mask wider than the reader's numbers cannot be read back (it would read as 0).
    if (ok && (out.value.BitCount() > maxBits || out.mask.BitCount() > maxBits)) ok = false;
    // Leading zeros count towards the width of hexadecimal and binary texts: nine hex digits make
    // 36 bits and fail a limit of 32. Decimals are trimmed first, so 4294967295 passes with 32
    // bits and 4294967296 fails with 33.
    if (!ok) out.Clear();
    return ok;
}

}  // namespace

bool ParseMaskedValue(std::string_view text, CMaskedValue& out) {
    return Parse(text, out);
}
bool ParseMaskedValue(std::wstring_view text, CMaskedValue& out) {
    return Parse(text, out);
}

bool ParseMaskedValue64(std::wstring_view text, uint64_t& value, uint64_t& mask, int& radix) {
    CMaskedValue parsed;
    if (!Parse(text, parsed, 64)) return false;
    // ToUInt32 gives 0 above 32 bits in text order, so the number is gathered bit by bit.
    auto number = [](const CBitValue& bits) {
        uint64_t n = 0;
        for (uint32_t k = 0; k < bits.BitCount() && k < 64; ++k)
            if (bits.NumberBit(k)) n |= uint64_t{1} << k;
        return n;
    };
    value = number(parsed.value);
    mask = number(parsed.mask);
    radix = parsed.radix;
    return true;
}
