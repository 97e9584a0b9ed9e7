// A reader of "config.ini"-style settings files: "[section]" lines followed by "key=value"
// lines.  Look-ups behave as the profile-string reader the settings were written for:
//  - section and key names compare without regard to ASCII case;
//  - names and values lose the white space around them, and a value enclosed in a matching
//    pair of quotes (' or ") loses the quotes;
//  - lines that start with ';' are comments; a ';' later in a line belongs to the value;
//  - when a section or a key occurs twice, the first one counts;
//  - lines before the first section, and lines that are neither a section nor hold '=',
//    are ignored.
// The file may be UTF-16LE with a byte-order mark, UTF-8 (with or without a mark) or, when its
// bytes are not UTF-8, the system code page CP936.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniFile {
public:
    IniFile() = default;

    // Reads and parses a file; false (leaving the object empty) when it cannot be read.
    bool Load(const std::filesystem::path& file);
    // Parses the bytes of a file, replacing what was held before.
    void Parse(std::string_view bytes);

    // The value of `key` in `section`, or nothing when either is missing.
    std::optional<std::wstring> Find(std::wstring_view section, std::wstring_view key) const;
    // The value, or `fallback` when the section or the key is missing.
    std::wstring GetString(std::wstring_view section, std::wstring_view key,
                           std::wstring_view fallback = {}) const;

private:
    struct Key {
        std::wstring name;
        std::wstring value;
    };
    struct Section {
        std::wstring name;
        std::vector<Key> keys;
    };
    std::vector<Section> sections_;
};

// One look-up in one file: the value, or `fallback` when the file, the section or the key is
// missing.
std::wstring ReadIniString(const std::filesystem::path& file, std::wstring_view section,
                           std::wstring_view key, std::wstring_view fallback = {});

}  // namespace platform
