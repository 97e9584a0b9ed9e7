// The growable bit buffer in which a decoder collects the bits of one item.  Bit i of the
// buffer is bit (i mod 32) of word (i / 32).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"

class CBitBuffer {
public:
    // Capacity 32 bits for n < 32, else n rounded up to a multiple of 32; empty; LSB first.
    void Create(uint32_t n);
    void Clear();
    void Append(bool bit);
    void AppendN(bool bit, uint64_t n);
    // The stored bits as a number (0 when more than 64 are stored): the first bit appended is
    // the least significant one, or, without the LSB-first flag, the most significant one.
    uint64_t Value() const;
    uint32_t Value32() const { return static_cast<uint32_t>(Value()); }

    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return static_cast<uint32_t>(words_.size() * 32); }
    void SetLsbFirst(bool lsbFirst) { lsbFirst_ = lsbFirst; }
    bool LsbFirst() const { return lsbFirst_; }

private:
    std::vector<uint32_t> words_ = std::vector<uint32_t>(1, 0);
    uint32_t count_ = 0;
    bool lsbFirst_ = true;
};
