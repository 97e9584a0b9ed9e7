// The input of the fuzz targets that read containers: a list of streams, each a 16-bit
// little-endian name length, the UTF-8 name ("a/b/Data": the stream "Data" in the child
// container "b" of "a"), a 32-bit little-endian length and the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "platform/text.h"

using StreamFiles = std::map<std::wstring, std::string>;

// False when the input does not split into whole entries.
inline bool ParseStreamList(const uint8_t* data, size_t size, StreamFiles& files) {
    size_t at = 0;
    while (at < size) {
        if (size - at < 2) return false;
        const size_t name_length = data[at] | (data[at + 1] << 8);
        at += 2;
        if (size - at < name_length + 4) return false;
        const std::wstring name = platform::Utf8ToWide(
            std::string_view(reinterpret_cast<const char*>(data + at), name_length));
        at += name_length;
        uint32_t length;
        std::memcpy(&length, data + at, 4);
        at += 4;
        if (size - at < length) return false;
        files[name].assign(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    return true;
}

// The input form of a list of streams.
inline std::string WriteStreamList(const StreamFiles& files) {
    std::string out;
    for (const auto& [name, bytes] : files) {
        const std::string n = platform::WideToUtf8(name);
        const uint16_t nl = static_cast<uint16_t>(n.size());
        const uint32_t bl = static_cast<uint32_t>(bytes.size());
        out.append(reinterpret_cast<const char*>(&nl), 2).append(n);
        out.append(reinterpret_cast<const char*>(&bl), 4).append(bytes);
    }
    return out;
}
