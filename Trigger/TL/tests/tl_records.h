// Builders of expected trigger images for the tests, one per record layout.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace tltest {

inline std::string LE(uint64_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Versions 6000 to 7999: 32-byte records.
inline std::string R6000(uint32_t mask, uint32_t v1, uint32_t v2, uint32_t low, uint32_t high,
                         uint32_t count, uint16_t t, uint16_t f, uint32_t control) {
    return LE(mask, 4) + LE(v1, 4) + LE(v2, 4) + LE(low, 4) + LE(high, 4) + LE(count, 4) +
           LE(t, 2) + LE(f, 2) + LE(control, 4);
}

// Versions 1032 and 1232 to 2999: 28-byte records.
inline std::string R1232(uint32_t mask, uint32_t v1, uint32_t v2, uint32_t count, uint32_t control,
                         uint32_t t, uint32_t f) {
    return LE(mask, 4) + LE(v1, 4) + LE(v2, 4) + LE(count, 4) + LE(control, 4) + LE(t, 4) +
           LE(f, 4);
}

// Versions 1016 and 1024: 32-byte records.
inline std::string R1016(uint8_t tstep, uint8_t fstep, uint8_t tflags, uint8_t fflags,
                         uint32_t mask, uint32_t value, uint8_t compare, uint32_t count,
                         uint8_t counterField) {
    return LE(tstep, 1) + LE(fstep, 1) + LE(tflags, 1) + LE(fflags, 1) + LE(mask, 4) +
           LE(value, 4) + LE(compare, 1) + LE(count, 4) + LE(counterField, 1) +
           std::string(14, '\0');
}
// The closing record of a 1016 image with n steps.
inline std::string Closing1016(uint8_t n) {
    return R1016(n, n, 0x10, 0x10, 0, 0, 0, 0, 0x18);
}
inline std::string Closing1232(uint32_t n) {
    return R1232(0, 0, 0, 0, 1, 0x1000 | n, 0x1000 | n);
}

// Version 0: 64-bit code words.
inline std::string Words(std::initializer_list<uint64_t> words) {
    std::string s;
    for (uint64_t w : words) s += LE(w, 8);
    return s;
}

}  // namespace tltest
