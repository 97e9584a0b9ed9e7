// The input of a file loader's fuzz target as the loader gets it, a file on disk: in a folder
// of the process's own (removed when the process ends), either the bytes as the whole file or
// a zip container holding them as its one stream, as the system's writers make such files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Storage/OVStorage.h"
#include "testsupport/TempFolder.h"

namespace fuzzfile {

inline const std::filesystem::path& Scratch() {
    static testsupport::TempFolder folder("fuzz_files");
    return folder.path();
}

// The bytes as the whole file `name`.
inline std::filesystem::path PlainFile(const char* name, const uint8_t* data, size_t size) {
    const std::filesystem::path file = Scratch() / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return file;
}

// A zip container `name` whose root holds the bytes as the stream `stream`.
inline std::filesystem::path ZipWithStream(const char* name, const wchar_t* stream,
                                           const uint8_t* data, size_t size) {
    const std::filesystem::path file = Scratch() / name;
    std::error_code ec;
    std::filesystem::remove(file, ec);
    Orvane3::StoragePtr root(Orvane3::CreateZipStorage(platform::PathToWide(file).c_str()));
    if (!root) std::abort();
    Orvane3::IOVStream* raw = nullptr;
    if (!root->CreateStream(stream, &raw) || !raw) std::abort();
    Orvane3::StreamPtr out(raw);
    if (size > 0 && !out->Write(data, static_cast<uint32_t>(size))) std::abort();
    out.reset();
    if (!root.release()->Release()) std::abort();
    return file;
}

// The bytes of a stream of a zip container on disk (empty when it has none).
inline std::string StreamOf(const std::filesystem::path& file, const wchar_t* stream) {
    Orvane3::StoragePtr root(Orvane3::OpenZipStorage(platform::PathToWide(file).c_str()));
    Orvane3::IOVStream* raw = nullptr;
    if (!root || !root->OpenStream(stream, &raw) || !raw) return {};
    Orvane3::StreamPtr in(raw);
    std::string bytes(static_cast<size_t>(in->GetSize64()), '\0');
    if (!bytes.empty() && !in->Read(bytes.data(), static_cast<uint32_t>(bytes.size()))) return {};
    return bytes;
}

}  // namespace fuzzfile
