// Text conversions used everywhere: wide strings (UTF-32 wchar_t on Linux) to and from UTF-8,
// UTF-16LE byte streams and the system code page CP936 (GBK).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 <-> wide.  Malformed input bytes become U+FFFD; code points that UTF-8 cannot carry
// (surrogates, values above U+10FFFF) are written as U+FFFD.
std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);

// UTF-16LE code units as bytes: no byte-order mark, no terminator.  Characters above U+FFFF
// become surrogate pairs.  Reading combines pairs; a lone surrogate and a trailing odd byte
// become U+FFFD.
std::string WideToUtf16le(std::wstring_view text);
std::wstring Utf16leToWide(const void* bytes, std::size_t size);
inline std::wstring Utf16leToWide(std::string_view bytes) {
    return Utf16leToWide(bytes.data(), bytes.size());
}

// The system code page.  Characters CP936 cannot hold are written as '?' and, when `lossless`
// is given, it is set to false.  Undecodable bytes read as U+FFFD.
std::string WideToCp936(std::wstring_view text, bool* lossless = nullptr);
std::wstring Cp936ToWide(std::string_view text);
bool IsCp936Representable(wchar_t ch);

// File-system paths are UTF-8 on this platform.
std::filesystem::path WideToPath(std::wstring_view text);
std::wstring PathToWide(const std::filesystem::path& path);

// ASCII-only case mapping and comparison (file extensions, XML tokens, GUID texts).
std::wstring AsciiUpper(std::wstring_view text);
std::wstring AsciiLower(std::wstring_view text);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);

}  // namespace platform
