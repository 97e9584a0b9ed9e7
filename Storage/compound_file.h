// Our own reader and writer of the compound-file format (storages and streams in one file,
// laid out in sectors with an allocation table and a directory), the layer under the
// compound-file back end of the storage interfaces.
//
// A file is either created (write only: new storages and streams, any number open and
// written side by side) or opened (read only).  Every handle keeps the file alive; a created
// file is laid out completely when its last handle is released.  Files are read in either
// sector size (512 or 4096 bytes) and written with 4096-byte sectors, so that a stream is
// not limited to 2 GiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cfb {

class File;
class Stream;

class Storage {
public:
    // A new file at `path` (an existing one is replaced); null when it cannot be made.
    static std::unique_ptr<Storage> CreateFile(const std::filesystem::path& path);
    // An existing file for reading; null when it is missing or not a sound compound file.
    static std::unique_ptr<Storage> OpenFile(const std::filesystem::path& path);
    // Whether the file starts with the compound-file signature.
    static bool IsStorageFile(const std::filesystem::path& path);

    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Names are 1 to 31 UTF-16 code units without "/", "\", ":" or "!", compared without
    // regard to case.  Creating a name that exists replaces that element unless it, or
    // anything inside it, is open.
    std::unique_ptr<Storage> CreateStorage(std::wstring_view name);
    std::unique_ptr<Storage> OpenStorage(std::wstring_view name);
    std::unique_ptr<Stream> CreateStream(std::wstring_view name);
    std::unique_ptr<Stream> OpenStream(std::wstring_view name);

    // The elements of this storage: name and whether it is a storage (for tools and tests).
    std::vector<std::pair<std::wstring, bool>> Children() const;

    // Gives up this handle.  False when it was the last handle of a created file and the
    // file could not be completed.  The destructor releases a handle not yet released.
    bool Release();

private:
    Storage(std::shared_ptr<File> file, uint32_t node);
    std::shared_ptr<File> file_;
    uint32_t node_;
};

class Stream {
public:
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Reads up to `length` bytes from the current position; the count read, or -1 on an
    // error (a handle of a created file, a damaged file).
    int64_t Read(void* buffer, size_t length);
    // Appends at the end; false on an error (nothing is then counted as written).
    bool Write(const void* buffer, size_t length);
    uint64_t Size() const;
    bool Release();

private:
    friend class Storage;
    Stream(std::shared_ptr<File> file, uint32_t node);
    std::shared_ptr<File> file_;
    uint32_t node_;
    uint64_t position_ = 0;
    std::vector<uint8_t> window_;  // bytes of the stream from `window_at_` on
    uint64_t window_at_ = 0;
};

}  // namespace cfb
