/*
 * Converts GUIDs between text and their 16 bytes, and makes random ones. Parsing settles length
 * and dashes first, then reads the hex groups at fixed positions; formatting writes the same
 * groups back in upper case. Texts are compared by their parsed values, so two identical but
 * malformed texts do not match.
 */
#include "platform/guid.h"

#include <random>

#include "platform/number.h"

namespace platform {
namespace {

// Does no bounds check: the caller must make sure that at + digits lies within the text.
bool ReadHex(std::wstring_view t, size_t at, size_t digits, uint64_t& out) {
    out = 0;
    for (size_t i = 0; i < digits; ++i) {
        int d = HexDigitValue(t[at + i]);
        if (d < 0) return false;
        out = (out << 4) | static_cast<uint64_t>(d);
    }
    return true;
}

}  // namespace

bool Guid::IsNull() const {
    return *this == Guid{};
}

bool ParseGuid(std::wstring_view t, Guid& out) {
    // 38 characters are the 36 of the bare form plus two braces, which must both be there.
    if (t.size() == 38) {
        if (t.front() != L'{' || t.back() != L'}') return false;
        t = t.substr(1, 36);
    }
    if (t.size() != 36) return false;
    if (t[8] != L'-' || t[13] != L'-' || t[18] != L'-' || t[23] != L'-') return false;
    // Filled apart from `out`, which stays unchanged when a later group turns out malformed.
    Guid g;
    uint64_t v;
    if (!ReadHex(t, 0, 8, v)) return false;
    g.data1 = static_cast<uint32_t>(v);
    if (!ReadHex(t, 9, 4, v)) return false;
    g.data2 = static_cast<uint16_t>(v);
    if (!ReadHex(t, 14, 4, v)) return false;
    g.data3 = static_cast<uint16_t>(v);
    for (int i = 0; i < 2; ++i) {
        if (!ReadHex(t, 19 + 2 * i, 2, v)) return false;
        g.data4[i] = static_cast<uint8_t>(v);
    }
    // The last pair starts at 24 + 10 = 34 and ends at 35, the final character.
    for (int i = 0; i < 6; ++i) {
        if (!ReadHex(t, 24 + 2 * i, 2, v)) return false;
        g.data4[2 + i] = static_cast<uint8_t>(v);
    }
    out = g;
    return true;
}

std::wstring FormatGuid(const Guid& g, bool braces) {
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring s;
    // Writes the highest digit first and keeps leading zeros: 0x2A in 4 digits gives "002A".
    auto put = [&s](uint64_t v, int digits) {
        for (int i = digits - 1; i >= 0; --i) s.push_back(kDigits[(v >> (4 * i)) & 0xF]);
    };
    if (braces) s.push_back(L'{');
    put(g.data1, 8);
    s.push_back(L'-');
    put(g.data2, 4);
    s.push_back(L'-');
    put(g.data3, 4);
    s.push_back(L'-');
    put(g.data4[0], 2);
    put(g.data4[1], 2);
    s.push_back(L'-');
    for (int i = 2; i < 8; ++i) put(g.data4[i], 2);
    if (braces) s.push_back(L'}');
    return s;
}

Guid NewGuid() {
    // One generator per thread, seeded at its first use, so no lock is needed.
    thread_local std::mt19937_64 gen([] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }());
    uint64_t a = gen(), b = gen();
    Guid g;
    g.data1 = static_cast<uint32_t>(a >> 32);
    g.data2 = static_cast<uint16_t>(a >> 16);
    // Puts the version digit 4 in front of 12 random bits: 0xFABC becomes 0x4ABC.
    g.data3 = static_cast<uint16_t>((a & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(b >> (8 * i));
    // The top two bits become binary 10, the standard variant: 0xFF turns into 0xBF, and the
    // fourth group starts with 8, 9, A or B.
    g.data4[0] = static_cast<uint8_t>((g.data4[0] & 0x3F) | 0x80);
    return g;
}

bool SameGuidText(std::wstring_view a, std::wstring_view b) {
    Guid x, y;
    return ParseGuid(a, x) && ParseGuid(b, y) && x == y;
}

}  // namespace platform
