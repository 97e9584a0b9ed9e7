/*
 * Turns the bytes of a settings file into an ordered list of sections and keys and answers
 * look-ups from it. Loading hands the raw bytes to the parser, which decodes them into one wide
 * string and then walks it line by line; look-ups scan the stored list from the front. Names and
 * values are stored as copies, so neither the bytes nor the decoded text need outlive the parse.
 * Each load or parse discards the earlier contents.
 */
#include "platform/ini.h"

#include <fstream>
#include <iterator>

#include "platform/text.h"

namespace platform {
namespace {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text fails here, before s[i + k] could read past
        // it.
        if (i + extra >= s.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Smallest code point for each count of continuation bytes. C0 80 decodes to 0, below
        // 0x80, so it is rejected as overlong.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// A mark decides the encoding and is cut off; left in place it would hide a '[' that opens the
// first line.
std::wstring Decode(std::string_view bytes) {
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return Utf16leToWide(bytes.substr(2));
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return Utf8ToWide(bytes.substr(3));
    return IsUtf8(bytes) ? Utf8ToWide(bytes) : Cp936ToWide(bytes);
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\v' || c == L'\f';
}

std::wstring_view Trim(std::wstring_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Strips one pair only; the size test keeps a lone quote from matching itself. Parse trims before
// calling this, so blanks inside the quotes survive.
std::wstring_view Unquote(std::wstring_view s) {
    if (s.size() >= 2 && (s.front() == L'"' || s.front() == L'\'') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

}  // namespace

bool IniFile::Load(const std::filesystem::path& file) {
    sections_.clear();
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    Parse(bytes);
    return true;
}

void IniFile::Parse(std::string_view bytes) {
    sections_.clear();
    const std::wstring text = Decode(bytes);
    // Points into sections_, whose growth may move the elements, so it is set again after each
    // push_back.
    Section* current = nullptr;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(L'\n', pos);
        if (end == std::wstring::npos) end = text.size();
        std::wstring_view line = Trim(std::wstring_view(text).substr(pos, end - pos));
        // For the last line this gives text.size() + 1, which ends the loop.
        pos = end + 1;
        if (line.empty() || line.front() == L';') continue;
        if (line.front() == L'[') {
            const size_t close = line.find(L']');
            if (close == std::wstring_view::npos) continue;
            sections_.push_back({std::wstring(Trim(line.substr(1, close - 1))), {}});
            current = &sections_.back();
            continue;
        }
        // The first '=' splits the line: "a=b=c" gives key "a" and value "b=c".
        const size_t eq = line.find(L'=');
        if (!current || eq == std::wstring_view::npos) continue;
        current->keys.push_back({std::wstring(Trim(line.substr(0, eq))),
                                 std::wstring(Unquote(Trim(line.substr(eq + 1))))});
    }
}

std::optional<std::wstring> IniFile::Find(std::wstring_view section, std::wstring_view key) const {
    for (const Section& s : sections_) {
        if (!EqualsNoCase(s.name, section)) continue;
        for (const Key& k : s.keys)
            if (EqualsNoCase(k.name, key)) return k.value;
        return std::nullopt;  // only the first section of a name is searched
    }
    return std::nullopt;
}

// A key that is present with an empty value yields the empty string, not the fallback.
std::wstring IniFile::GetString(std::wstring_view section, std::wstring_view key,
                                std::wstring_view fallback) const {
    auto v = Find(section, key);
    return v ? *v : std::wstring(fallback);
}

std::wstring ReadIniString(const std::filesystem::path& file, std::wstring_view section,
                           std::wstring_view key, std::wstring_view fallback) {
    IniFile ini;
    if (!ini.Load(file)) return std::wstring(fallback);
    return ini.GetString(section, key, fallback);
}

}  // namespace platform
