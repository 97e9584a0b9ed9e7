// Helpers of the storage tests: a scratch folder, running a python3 checker, file bytes.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Storage/OVStorage.h"
#include "platform/text.h"
#include "testsupport/TempFolder.h"

namespace storage_test {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class ScratchTest : public ::testing::Test {
protected:
    fs::path Path(const std::string& name) const { return dir_ / name; }
    std::wstring WPath(const std::string& name) const { return platform::PathToWide(Path(name)); }

    // Must stay declared before dir_, whose initialiser reads folder_.path(); members are
    // initialised in declaration order.
    testsupport::TempFolder folder_{"ovstorage"};
    fs::path dir_ = folder_.path();
};

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
inline std::string ReadFile(const fs::path& path) {
    return ReadFileBytes(path);
}
inline void WriteFile(const fs::path& path, const std::string& bytes) {
    WriteFileBytes(path, bytes);
}

// Runs a python3 script with arguments; returns what it printed (stdout and stderr) and
// its exit status.
struct ScriptResult {
    int status = -1;
    std::string output;
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(output);
        // getline drops the newlines and adds no empty last line: "a\n\nb\n" gives "a", "", "b",
        // and empty output gives no lines.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

inline ScriptResult RunPython(const fs::path& work, const std::string& script,
                              const std::vector<std::string>& args) {
    // Each call overwrites the same check.py, so runs that share a work folder must follow one
    // another.
    const fs::path file = work / "check.py";
    WriteFile(file, script);
    // The fixed encoding lets scripts print names such as 数据 whatever the locale; the quotes keep
    // spaces in paths from splitting arguments.
    std::string command =
        std::string("PYTHONIOENCODING=utf-8 '") + ORVANE_PYTHON + "' '" + file.string() + "'";
    for (const auto& a : args) command += " '" + a + "'";
    // A Python traceback thus lands in output, where the tests' failure messages show it.
    command += " 2>&1";
    ScriptResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    // This is a wait status, not the bare exit code: on Linux exit(1) gives 256, while success is
    // 0. If popen failed, status stays -1.
    result.status = pclose(pipe);
    return result;
}

inline uint32_t Crc(const std::string& bytes) {
    // The same CRC-32 as Python's zlib.crc32, so the value compares directly with what a script
    // prints.
    return static_cast<uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// Bytes that do not compress to nothing: byte i is (i * 7) mod 251.
inline std::string Pattern(size_t size, unsigned seed = 0) {
    std::string bytes(size, '\0');
    // With seed 0 the bytes run 0, 7, 14, and byte 36 is 252 mod 251 = 1. The sequence repeats
    // after 251 bytes; seed shifts its values.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 251);
    return bytes;
}

// Interface shorthands that keep the out pointers checked.
inline Orvane3::StoragePtr NewStorage(Orvane3::IOVStorage* parent, const wchar_t* name) {
    Orvane3::IOVStorage* child = nullptr;
    // A null parent gives null, so a failed step earlier in a chain shows up as a failed
    // expectation, not a crash. In a zip, creating a container also ends the entry open for
    // writing.
    if (!parent || !parent->CreateStorage(name, &child)) return nullptr;
    return Orvane3::StoragePtr(child);
}
inline Orvane3::StoragePtr GetStorage(Orvane3::IOVStorage* parent, const wchar_t* name) {
    Orvane3::IOVStorage* child = nullptr;
    // In a zip this only looks the name up, so a stream being read stays usable.
    if (!parent || !parent->OpenStorage(name, &child)) return nullptr;
    return Orvane3::StoragePtr(child);
}
inline Orvane3::StreamPtr NewStream(Orvane3::IOVStorage* parent, const wchar_t* name) {
    Orvane3::IOVStream* stream = nullptr;
    if (!parent || !parent->CreateStream(name, &stream)) return nullptr;
    return Orvane3::StreamPtr(stream);
}
inline Orvane3::StreamPtr GetStream(Orvane3::IOVStorage* parent, const wchar_t* name) {
    Orvane3::IOVStream* stream = nullptr;
    // In a zip this moves the one shared reader: a stream opened earlier and not read to its end
    // refuses further reads.
    if (!parent || !parent->OpenStream(name, &stream)) return nullptr;
    return Orvane3::StreamPtr(stream);
}

inline bool Put(Orvane3::IOVStream* stream, const std::string& bytes) {
    // Write takes a 32-bit length, so bytes must stay below 4 GiB.
    return stream && stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size())) == TRUE;
}
inline bool Put(Orvane3::IOVStorage* parent, const wchar_t* name, const std::string& bytes) {
    auto stream = NewStream(parent, name);
    return Put(stream.get(), bytes);
}

// The whole content of a stream opened for reading; "<read failed>" when Read refuses.
inline std::string Slurp(Orvane3::IOVStream* stream) {
    if (!stream) return "<no stream>";
    std::string bytes(stream->GetSize64(), '\0');
    // Asks for the full size in one read, so the stream must be fresh: after 4 of 10 bytes were
    // taken, a zip stream refuses the 10. In a zip, reading everything also triggers the checksum
    // comparison.
    if (!stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size()))) return "<read failed>";
    return bytes;
}
inline std::string Slurp(Orvane3::IOVStorage* parent, const wchar_t* name) {
    auto stream = GetStream(parent, name);
    // A name that does not open arrives here as null and yields "<no stream>".
    return Slurp(stream.get());
}

}  // namespace storage_test
