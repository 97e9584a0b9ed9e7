/*
 * Converts between the program's wide strings, which hold one code point per wchar_t, and UTF-8,
 * UTF-16LE, CP936 and file paths. The Unicode forms are coded by hand, while CP936 goes through
 * iconv descriptors kept per thread. No conversion throws on bad input: whatever cannot be decoded
 * becomes U+FFFD, and what CP936 cannot hold becomes a question mark. Decoders resume right after
 * the rejected bytes, so one error does not swallow the text behind it. The case helpers change
 * ASCII letters only and so do not depend on the locale.
 */
#include "platform/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Halves of UTF-16 pairs, which are not characters by themselves and must not appear in UTF-8 or
// UTF-32.
bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The lead byte tells the length and each further byte carries six bits. U+4E2D takes three bytes:
// 4 gives E4, 0x38 gives B8 and 0x2D gives AD.
void AppendUtf8(std::string& out, char32_t c) {
    if (IsSurrogate(c) || c > 0x10FFFF) c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// One iconv descriptor per thread and direction: descriptors are not shareable between threads.
class Converter {
public:
    // iconv_open reports failure as -1 cast to the handle type, so ok() has to be asked before the
    // descriptor is used.
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    // A copy would close the same descriptor twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }
    // A call without buffers puts the descriptor back into its initial state, so a conversion that
    // failed half way cannot affect the next one.
    void reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t cd_;
};

Converter& ToGbk() {
    // Opened on the thread's first use and closed when the thread ends. Naming the byte order
    // keeps iconv from adding a byte order mark, and it matches char32_t in memory on a
    // little-endian machine.
    thread_local Converter c("CP936", "UTF-32LE");
    return c;
}
Converter& FromGbk() {
    thread_local Converter c("UTF-32LE", "CP936");
    return c;
}

// Converts one UTF-32 character to CP936; returns false when it has no encoding there.
bool EncodeGbk(char32_t ch, std::string& out) {
    // ASCII is the same in both encodings, so it works even when iconv could not be opened.
    if (ch < 0x80) {
        out.push_back(static_cast<char>(ch));
        return true;
    }
    Converter& c = ToGbk();
    if (!c.ok()) return false;
    c.reset();
    char32_t in[1] = {ch};
    char* inp = reinterpret_cast<char*>(in);
    size_t inleft = sizeof(in);
    char buf[8];
    char* outp = buf;
    size_t outleft = sizeof(buf);
    // The bytes go to buf first, so out is untouched on failure and the caller can append its own
    // substitute.
    if (iconv(c.get(), &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1)) return false;
    out.append(buf, static_cast<size_t>(outp - buf));
    return true;
}

}  // namespace

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) AppendUtf8(out, static_cast<char32_t>(w));
    return out;
}

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        int len = 0;
        char32_t c = 0;
        // The smallest code point that needs this length. Anything below it is an overlong form
        // and is refused: C0 80 decodes to 0, under the 0x80 of two-byte sequences.
        char32_t min = 0;
        if ((b & 0xE0) == 0xC0) {
            len = 2;
            c = b & 0x1F;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            c = b & 0x0F;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            c = b & 0x07;
            min = 0x10000;
        } else {
            // A stray continuation byte, or a byte that cannot start a sequence.
            out.push_back(static_cast<wchar_t>(kReplacement));
            ++i;
            continue;
        }
        int k = 1;
        // Stops at the end of the text or at the first byte that is no continuation, so k is the
        // number of bytes that belong together. For a text ending in E4 B8, k is 2.
        for (; k < len && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k) c = (c << 6) | (p[i + k] & 0x3F);
        if (k < len || c < min || c > 0x10FFFF || IsSurrogate(c)) {
            out.push_back(static_cast<wchar_t>(kReplacement));
            // Skips only the bytes that were taken. After E4 followed by A, k is 1, so the A is
            // decoded next as itself.
            i += static_cast<size_t>(k);
            continue;
        }
        out.push_back(static_cast<wchar_t>(c));
        i += static_cast<size_t>(len);
    }
    return out;
}

std::string WideToUtf16le(std::wstring_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    auto put = [&out](uint32_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>((u >> 8) & 0xFF));
    };
    for (wchar_t w : text) {
        auto c = static_cast<char32_t>(w);
        if (c > 0x10FFFF || IsSurrogate(c)) c = kReplacement;
        if (c >= 0x10000) {
            // Code points above 0xFFFF become a surrogate pair holding ten bits each. U+1F600
            // leaves 0xF600, whose upper part 0x3D gives D83D and lower part 0x200 gives DE00,
            // written as 3D D8 00 DE.
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

std::wstring Utf16leToWide(const void* bytes, std::size_t size) {
    std::wstring out;
    const auto* p = static_cast<const unsigned char*>(bytes);
    // The size is in bytes; an odd last byte is left out here and replaced after the loop.
    const size_t units = size / 2;
    out.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        char32_t u = p[2 * i] | (p[2 * i + 1] << 8);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            char32_t l = p[2 * i + 2] | (p[2 * i + 3] << 8);
            if (l >= 0xDC00 && l <= 0xDFFF) {
                // Undoes the split: for D83D DE00, 0x10000 + 0xF400 + 0x200 is 0x1F600.
                out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00)));
                // Steps over the low half, in addition to the loop's own step.
                ++i;
                continue;
            }
        }
        // Only an unpaired half is replaced. The unit after it is read again on its own, so a
        // valid character there is kept.
        out.push_back(static_cast<wchar_t>(IsSurrogate(u) ? kReplacement : u));
    }
    if (size % 2) out.push_back(static_cast<wchar_t>(kReplacement));
    return out;
}

// lossless may be null. It tells a substituted question mark from one that was in the text, and is
// true for empty text.
std::string WideToCp936(std::wstring_view text, bool* lossless) {
    std::string out;
    out.reserve(text.size() * 2);
    bool all = true;
    for (wchar_t w : text) {
        if (!EncodeGbk(static_cast<char32_t>(w), out)) {
            out.push_back('?');
            all = false;
        }
    }
    if (lossless) *lossless = all;
    return out;
}

bool IsCp936Representable(wchar_t ch) {
    std::string scratch;
    return EncodeGbk(static_cast<char32_t>(ch), scratch);
}

std::wstring Cp936ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    // If this descriptor could not be opened, ASCII still converts and each other byte becomes
    // U+FFFD.
    Converter& c = FromGbk();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            out.push_back(static_cast<wchar_t>(p[i]));
            ++i;
            continue;
        }
        // A lead byte: try a two-byte character, then a four-byte GB18030-style one, then give up
        // on this byte.
        bool done = false;
        // The byte alone is tried before the longer forms, and the first length that gives exactly
        // one character wins.
        for (size_t len : {size_t{1}, size_t{2}, size_t{4}}) {
            // Lengths that would read past the end are passed over, so a lead byte at the very end
            // finds no match.
            if (i + len > n || !c.ok()) continue;
            c.reset();
            char in[4];
            std::memcpy(in, p + i, len);
            char* inp = in;
            size_t inleft = len;
            // Room for two characters, so that the check below can tell one from two: exactly four
            // of the eight bytes must remain.
            char32_t res[2];
            char* outp = reinterpret_cast<char*>(res);
            size_t outleft = sizeof(res);
            if (iconv(c.get(), &inp, &inleft, &outp, &outleft) != static_cast<size_t>(-1) &&
                inleft == 0 && outleft == sizeof(res) - sizeof(char32_t)) {
                out.push_back(static_cast<wchar_t>(res[0]));
                i += len;
                done = true;
                break;
            }
        }
        if (!done) {
            out.push_back(static_cast<wchar_t>(kReplacement));
            // Gives up one byte only, as the next one may be ASCII or start a valid character.
            ++i;
        }
    }
    return out;
}

std::filesystem::path WideToPath(std::wstring_view text) {
    return std::filesystem::path(WideToUtf8(text));
}

// A file name that is not valid UTF-8 comes out with U+FFFD in it and does not convert back to the
// same path.
std::wstring PathToWide(const std::filesystem::path& path) { return Utf8ToWide(path.native()); }

std::wstring AsciiUpper(std::wstring_view text) {
    std::wstring out(text);
    for (auto& c : out)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return out;
}

std::wstring AsciiLower(std::wstring_view text) {
    std::wstring out(text);
    for (auto& c : out)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return out;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
    // Also keeps b[i] within range in the loop below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        // Folds both sides as AsciiUpper does, but without building new strings.
        if (x >= L'a' && x <= L'z') x = static_cast<wchar_t>(x - L'a' + L'A');
        if (y >= L'a' && y <= L'z') y = static_cast<wchar_t>(y - L'a' + L'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace platform
