/*
 * Pulls the "Key=Value" version texts out of an ELF file by walking its section headers, touching
 * nothing else in the file. The file's bytes arrive through a ByteSource, so a memory block and an
 * open stream share one parser; CModuleVersion::Load supplies the stream and keeps the result for
 * GetString. Reader checks ranges and byte order, ReadVersionNote finds the note sections, and
 * ParseNotes takes the strings from the first note whose owner and type match.
 */
#include "Orvane/version/ModuleVersion.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "platform/text.h"

namespace Orvane3 {

namespace {

constexpr uint32_t kSectionNote = 7;         // SHT_NOTE
constexpr uint64_t kMaxSections = 65535;     // e_shnum is 16 bits
constexpr uint64_t kMaxNoteSection = 65536;  // a version note is a few hundred bytes

// Holds the source by reference, so the ByteSource must outlive the Reader.
class Reader {
public:
    Reader(const ByteSource& source, uint64_t size, bool big)
        : source_(source), size_(size), big_(big) {}
    bool Read(uint64_t offset, size_t count, uint8_t* out) const {
        // The offset is tested first, so the subtraction cannot wrap; writing the test as offset +
        // count could overflow for a huge offset taken from the file.
        if (offset > size_ || count > size_ - offset) return false;
        return source_(offset, count, out);
    }
    // Takes bytes from most to least significant. The bytes 01 02 give 0x0102 in a big-endian file
    // and 0x0201 in a little-endian one, whatever the machine running this.
    uint64_t Decode(const uint8_t* p, size_t width) const {
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i) {
            const size_t byte = big_ ? i : width - 1 - i;
            value = (value << 8) | p[byte];
        }
        return value;
    }

private:
    const ByteSource& source_;
    uint64_t size_;
    bool big_;
};

// Rounds up to a multiple of 4: 7 becomes 8, and 8 stays 8. Sizes read from 4 bytes cannot
// overflow in 64 bits.
uint64_t Align4(uint64_t n) {
    return (n + 3) & ~uint64_t{3};
}

// The notes of one section: the version strings of the first version note.
bool ParseNotes(const Reader& reader, const std::vector<uint8_t>& notes,
                std::map<std::wstring, std::wstring>& strings) {
    uint64_t at = 0;
    // The stored owner size counts the closing NUL, so "Orvane" is 7 and its padded name takes 8
    // bytes; the descriptor then starts 20 bytes into the note.
    const size_t ownerSize = std::strlen(kVersionNoteOwner) + 1;
    while (at + 12 <= notes.size()) {
        const uint64_t nameSize = reader.Decode(&notes[at], 4);
        const uint64_t descSize = reader.Decode(&notes[at + 4], 4);
        const uint64_t type = reader.Decode(&notes[at + 8], 4);
        const uint64_t name = at + 12;
        if (Align4(nameSize) > notes.size() - name) return false;
        const uint64_t desc = name + Align4(nameSize);
        // The unpadded size is compared, so a last note without its trailing padding is still
        // accepted. The padded step below may then pass the end, which simply stops the loop.
        if (descSize > notes.size() - desc) return false;
        if (type == kVersionNoteType && nameSize == ownerSize &&
            std::memcmp(&notes[name], kVersionNoteOwner, ownerSize) == 0) {
            const char* text = reinterpret_cast<const char*>(&notes[desc]);
            size_t pos = 0;
            while (pos < descSize) {
                // The descriptor's end closes the last text when its NUL is missing.
                size_t end = pos;
                while (end < descSize && text[end] != '\0') ++end;
                const std::string_view entry(text + pos, end - pos);
                // Only the first '=' splits: "A=b=c" gives key "A" and value "b=c". A text without
                // '=' is skipped, and a repeated key keeps its last value.
                const size_t equals = entry.find('=');
                if (equals != std::string_view::npos) {
                    strings[platform::Utf8ToWide(entry.substr(0, equals))] =
                        platform::Utf8ToWide(entry.substr(equals + 1));
                }
                pos = end + 1;
            }
            return true;
        }
        at = desc + Align4(descSize);
    }
    return false;
}

}  // namespace

bool ReadVersionNote(const ByteSource& source, uint64_t fileSize,
                     std::map<std::wstring, std::wstring>& strings) {
    // Emptied before any check, so a failed read leaves no strings of an earlier file.
    strings.clear();
    uint8_t ident[16];
    if (fileSize < 16 || !source(0, 16, ident)) return false;
    if (std::memcmp(ident,
                    "\x7F"
                    "ELF",
                    4) != 0)
        return false;
    const bool wide = ident[4] == 2;
    if (ident[4] != 1 && !wide) return false;
    if (ident[5] != 1 && ident[5] != 2) return false;
    const Reader reader(source, fileSize, ident[5] == 2);

    // Where the section header table lies.
    const size_t headerSize = wide ? 64 : 52;
    uint8_t header[64];
    if (!reader.Read(0, headerSize, header)) return false;
    const uint64_t tableOffset =
        wide ? reader.Decode(header + 40, 8) : reader.Decode(header + 32, 4);
    const uint64_t entrySize = reader.Decode(header + (wide ? 58 : 46), 2);
    const uint64_t count = reader.Decode(header + (wide ? 60 : 48), 2);
    const size_t minEntry = wide ? 64 : 40;
    if (tableOffset == 0 || count == 0 || count > kMaxSections || entrySize < minEntry)
        return false;
    // Both factors are 16-bit values, so the product stays below 2^32 and cannot wrap.
    if (tableOffset > fileSize || count * entrySize > fileSize - tableOffset) return false;

    // Sized by the file's own entry size, which may exceed the minimum; the fields are read at the
    // standard offsets, and the rest is ignored.
    std::vector<uint8_t> entry(static_cast<size_t>(entrySize));
    for (uint64_t i = 0; i < count; ++i) {
        if (!reader.Read(tableOffset + i * entrySize, entry.size(), entry.data())) return false;
        const uint64_t type = reader.Decode(&entry[4], 4);
        if (type != kSectionNote) continue;
        const uint64_t offset = wide ? reader.Decode(&entry[24], 8) : reader.Decode(&entry[16], 4);
        const uint64_t size = wide ? reader.Decode(&entry[32], 8) : reader.Decode(&entry[20], 4);
        // An unusable note section is passed over instead of ending the search, as a later one may
        // hold the version note.
        if (size == 0 || size > kMaxNoteSection) continue;
        std::vector<uint8_t> notes(static_cast<size_t>(size));
        if (!reader.Read(offset, notes.size(), notes.data())) continue;
        if (ParseNotes(reader, notes, strings)) return true;
        strings.clear();
    }
    return false;
}

bool ReadVersionNote(const uint8_t* data, size_t size,
                     std::map<std::wstring, std::wstring>& strings) {
    // Captures the pointer, not the bytes: the caller's block must stay in place until the call
    // returns.
    const ByteSource source = [data, size](uint64_t offset, size_t count, uint8_t* out) {
        if (offset > size || count > size - offset) return false;
        if (count > 0) std::memcpy(out, data + offset, count);
        return true;
    };
    return ReadVersionNote(source, size, strings);
}

bool CModuleVersion::Load(const std::filesystem::path& file) {
    strings_.clear();
    // The error code overloads keep a missing or unreadable file from throwing; it becomes a plain
    // false.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    const uint64_t size = std::filesystem::file_size(file, ec);
    if (ec) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const ByteSource source = [&in](uint64_t offset, size_t count, uint8_t* out) {
        // A short read leaves the stream failed, and every later seek would fail too without this
        // reset.
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
        return in.gcount() == static_cast<std::streamsize>(count);
    };
    return ReadVersionNote(source, size, strings_);
}

std::wstring CModuleVersion::GetString(const std::wstring& name) const {
    auto it = strings_.find(name);
    return it != strings_.end() ? it->second : std::wstring();
}

}  // namespace Orvane3
