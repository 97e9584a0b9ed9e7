// Byte builders of the stored-data files for tests, seeds and benchmarks: capture files
// (".qmr", both data layouts, archive texts in every length form) and frame files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace haldor_test {

// Little-endian bytes in the archive's forms.
struct Bytes {
    std::string b;

    template <class T>
    Bytes& Num(T v) {
        uint64_t u = 0;
        std::memcpy(&u, &v, sizeof(T));
        for (size_t i = 0; i < sizeof(T); ++i)
            b.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& U8(uint8_t v) { return Num(v); }
    Bytes& U16(uint16_t v) { return Num(v); }
    Bytes& U32(uint32_t v) { return Num(v); }
    Bytes& U64(uint64_t v) { return Num(v); }
    Bytes& Raw(const std::string& s) {
        b += s;
        return *this;
    }
    Bytes& Zeros(size_t n) {
        b.append(n, '\0');
        return *this;
    }
    // A text length: form 0 the shortest, 1 through the 16-bit form, 2 through the 32-bit form,
    // 3 through the 64-bit form.
    Bytes& Length(uint64_t n, int form) {
        if (form == 0 && n < 0xFF) return U8(static_cast<uint8_t>(n));
        U8(0xFF);
        if (form <= 1 && n < 0xFFFF) return U16(static_cast<uint16_t>(n));
        U16(0xFFFF);
        if (form <= 2 && n < 0xFFFFFFFFu) return U32(static_cast<uint32_t>(n));
        U32(0xFFFFFFFFu);
        return U64(n);
    }
    // A text of single-byte characters.
    Bytes& Text(const std::string& s, int form = 0) {
        Length(s.size(), form);
        return Raw(s);
    }
    // A text of UTF-16 characters (ASCII here), behind the 0xFFFE marker.
    Bytes& WideText(const std::string& s, int form = 0) {
        U8(0xFF).U16(0xFFFE);
        Length(s.size(), form);
        for (char c : s) U16(static_cast<uint8_t>(c));
        return *this;
    }
    // A count: 16 bits, or 0xFFFF and 32 bits.
    Bytes& Count(uint64_t n, bool wide = false) {
        if (!wide && n < 0xFFFF) return U16(static_cast<uint16_t>(n));
        return U16(0xFFFF).U32(static_cast<uint32_t>(n));
    }
};

struct Capture {
    std::string model = "VK8000";
    bool wideModel = false;
    int textForm = 0;         // the length form of the leading texts
    double rate = 1000000.0;  // float in layout A, the third double in layout B
    bool extraWord = false;   // layout B: bit 31 of the fourth header word
    bool wideCounts = false;  // layout A: counts in the 32-bit form
    std::vector<uint32_t> values;
    std::vector<int64_t> bounds;  // values.size() + 1 for runs
    uint64_t skipped = 5;         // the length of the block of step 6
};

// Everything up to and including the word after the model text.
inline Bytes CaptureHead(const Capture& c) {
    Bytes out;
    out.U32(1).U32(2).Text("first", c.textForm).U32(3);
    for (int i = 0; i < 3 + 16; ++i) {
        if (i % 2)
            out.WideText("t" + std::to_string(i), c.textForm);
        else
            out.Text("t" + std::to_string(i), c.textForm);
    }
    out.U64(c.skipped).Zeros(c.skipped).Zeros(29696);
    if (c.wideModel)
        out.WideText(c.model);
    else
        out.Text(c.model);
    return out.U32(7);
}

inline std::string CaptureA(const Capture& c) {
    Bytes out = CaptureHead(c);
    out.U32(0).U32(0);
    for (int i = 0; i < 15; ++i) {
        if (i == 1)
            out.Num(static_cast<float>(c.rate));
        else
            out.U32(100 + i);
    }
    out.Count(c.values.size(), c.wideCounts);
    for (uint32_t v : c.values) out.U32(v);
    out.Count(c.bounds.size(), c.wideCounts);
    for (int64_t b : c.bounds) out.Num(b);
    return out.b;
}

inline std::string CaptureB(const Capture& c) {
    Bytes out = CaptureHead(c);
    for (int i = 0; i < 12; ++i) out.U32(i == 3 && c.extraWord ? 0x80000005u : 200 + i);
    if (c.extraWord) out.U32(0xDEADBEEF);
    out.Num(1.5).Num(2.5).Num(c.rate);
    out.U32(static_cast<uint32_t>(c.bounds.size())).U32(static_cast<uint32_t>(c.values.size()));
    for (int64_t b : c.bounds) out.Num(b);
    for (uint32_t v : c.values) out.U32(v);
    return out.b;
}

// 48-byte frame records with these time stamps (10 ns samples): the stamp's high part in the
// word at byte 4, its low 16 bits at byte 8; the other bytes carry the record's number.
inline std::string Frames(const std::vector<uint64_t>& stamps, size_t tail = 0) {
    std::string out;
    for (size_t i = 0; i < stamps.size(); ++i) {
        std::string r(48, '\0');
        for (size_t k = 0; k < 48; ++k) r[k] = static_cast<char>((i * 7 + k) & 0xFF);
        const uint32_t high = static_cast<uint32_t>(stamps[i] >> 16);
        const uint16_t low = static_cast<uint16_t>(stamps[i] & 0xFFFF);
        std::memcpy(&r[4], &high, 4);
        std::memcpy(&r[8], &low, 2);
        out += r;
    }
    out.append(tail, 'x');
    return out;
}

}  // namespace haldor_test
