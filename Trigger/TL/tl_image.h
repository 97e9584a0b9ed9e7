// A fixed-size trigger image with little-endian field access, shared by the image generators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tl {

class TLImage {
public:
    explicit TLImage(size_t size) : bytes_(size, 0) {}

    size_t Size() const { return bytes_.size(); }
    const uint8_t* Data() const { return bytes_.data(); }

    uint32_t Get(size_t offset, int width) const {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i) v |= uint32_t{bytes_.at(offset + i)} << (8 * i);
        return v;
    }
    void Put(size_t offset, int width, uint32_t value) {
        for (int i = 0; i < width; ++i)
            bytes_.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
    }
    uint32_t Get32(size_t offset) const { return Get(offset, 4); }
    void Put32(size_t offset, uint32_t value) { Put(offset, 4, value); }
    // Replaces bits [low, low + count) of the field at offset.
    void PutBits(size_t offset, int width, int low, int count, uint32_t value) {
        uint32_t mask = (count >= 32 ? ~0u : ((1u << count) - 1)) << low;
        Put(offset, width, (Get(offset, width) & ~mask) | ((value << low) & mask));
    }
    void Zero(size_t offset, size_t count) {
        for (size_t i = 0; i < count; ++i) bytes_.at(offset + i) = 0;
    }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace tl
