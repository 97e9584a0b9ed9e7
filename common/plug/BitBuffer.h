// The growable bit buffer in which a decoder collects the bits of one item.  Bit i of the
// buffer is bit (i mod 32) of word (i / 32).  The operations a decoder makes for every bit are
// inline: they run once per bit of the line.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/types.h"

class CBitBuffer {
public:
    // Capacity 32 bits for n < 32, else n rounded up to a multiple of 32; empty; LSB first.
    void Create(uint32_t n) {
        const uint32_t bits = n < 32 ? 32 : (n + 31) / 32 * 32;
        words_.assign(bits / 32, 0);
        count_ = 0;
        lsbFirst_ = true;
    }
    void Clear() {
        std::fill(words_.begin(), words_.end(), 0);
        count_ = 0;
    }
    void Append(bool bit) {
        if (count_ == Capacity()) words_.push_back(0);
        uint32_t& word = words_[count_ / 32];
        const uint32_t mask = 1u << (count_ % 32);
        word = bit ? (word | mask) : (word & ~mask);
        ++count_;
    }
    void AppendN(bool bit, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) Append(bit);
    }
    // The stored bits as a number (0 when more than 64 are stored): the first bit appended is
    // the least significant one, or, without the LSB-first flag, the most significant one.
    uint64_t Value() const {
        if (count_ > 64 || count_ == 0) return 0;
        uint64_t v = words_[0];
        if (words_.size() > 1) v |= static_cast<uint64_t>(words_[1]) << 32;
        if (count_ < 64) v &= (uint64_t{1} << count_) - 1;
        return lsbFirst_ ? v : Reversed(v) >> (64 - count_);
    }
    uint32_t Value32() const { return static_cast<uint32_t>(Value()); }

    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return static_cast<uint32_t>(words_.size() * 32); }
    void SetLsbFirst(bool lsbFirst) { lsbFirst_ = lsbFirst; }
    bool LsbFirst() const { return lsbFirst_; }

private:
    static uint64_t Reversed(uint64_t v) {
        v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
        v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
        v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
        return __builtin_bswap64(v);
    }

    std::vector<uint32_t> words_ = std::vector<uint32_t>(1, 0);
    uint32_t count_ = 0;
    bool lsbFirst_ = true;
};
