/*
 * Packs bits one after another into 32-bit words, growing by a word when full, and reads up to 64
 * of them back as one number.
 */
#include "common/plug/BitBuffer.h"

#include <algorithm>
#include <string>

void CBitBuffer::Create(uint32_t n) {
    const uint32_t bits = n < 32 ? 32 : (n + 31) / 32 * 32;
    words_.assign(bits / 32, 0);
    count_ = 0;
    lsbFirst_ = true;
}

void CBitBuffer::Clear() {
    std::fill(words_.begin(), words_.end(), 0);
    count_ = 0;
}

void CBitBuffer::Append(bool bit) {
    if (count_ == Capacity()) words_.push_back(0);
    uint32_t& word = words_[count_ / 32];
    const uint32_t mask = 1u << (count_ % 32);
    word = bit ? (word | mask) : (word & ~mask);
    ++count_;
}

void CBitBuffer::AppendN(bool bit, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) Append(bit);
}

uint64_t CBitBuffer::Value() const {
    if (count_ > 64) return 0;
    if (count_ == 0) return 0;
    uint64_t v = words_[0];
    if (words_.size() > 1) v |= static_cast<uint64_t>(words_[1]) << 32;
    if (count_ < 64) v &= (uint64_t{1} << count_) - 1;
    if (lsbFirst_) return v;
    uint64_t r = 0;
    // Without the LSB-first flag the order is mirrored: bits appended as 1, 1, 0 give v = 3 and r
    // = 6.
    for (uint32_t i = 0; i < count_; ++i) r |= ((v >> i) & 1) << (count_ - 1 - i);
    return r;
}
