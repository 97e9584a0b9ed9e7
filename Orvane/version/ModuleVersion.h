// The version record of a module file, read from the file without loading or running it.
//
// Every program and library of the build carries one ELF note (section ".note.orvane.version",
// owner "Orvane", type 1) whose descriptor is a list of NUL-terminated "Key=Value" texts in
// UTF-8: "FileVersion=3.0.0", "FileDescription=...".  The build writes it (the CMake helper
// orvane_version_note).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace Orvane3 {

constexpr const char* kVersionNoteOwner = "Orvane";
constexpr uint32_t kVersionNoteType = 1;

// Reads `size` bytes at `offset` into `out`; false when the source has not that many there.
using ByteSource = std::function<bool(uint64_t offset, size_t size, uint8_t* out)>;

// The version strings of an ELF file (32 or 64 bit, little or big endian) given as a byte
// source; false when it is no ELF file or holds no version note.  Malformed headers, tables
// and notes are refused, never read past.
bool ReadVersionNote(const ByteSource& source, uint64_t fileSize,
                     std::map<std::wstring, std::wstring>& strings);
// The same over bytes in memory.
bool ReadVersionNote(const uint8_t* data, size_t size,
                     std::map<std::wstring, std::wstring>& strings);

class CModuleVersion {
public:
    // Reads the file's version note; false (and no strings) when it has none.
    bool Load(const std::filesystem::path& file);
    // A string of the last loaded note ("FileVersion", "FileDescription"); empty when absent.
    std::wstring GetString(const std::wstring& name) const;

private:
    std::map<std::wstring, std::wstring> strings_;
};

}  // namespace Orvane3
