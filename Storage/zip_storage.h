// The zip back end of the storage interfaces: a tree of containers and streams over one zip
// archive that is either written or read, never both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Storage/OVStorage.h"

namespace Orvane3 {

// The archive a whole tree shares.  The root opens and closes it; children and streams hold
// it without owning it, so that a tree released in the wrong order fails its calls instead
// of touching a closed archive.
struct ZipArchive;
class EntryInflater;

// Container modes, shared with the compound-file back end.
enum StorageMode : int {
    kModeCreatedRoot = 1,
    kModeCreatedChild = 2,
    kModeOpenedRoot = 3,
    kModeOpenedChild = 4,
};

class CZipStorage : public IOVStorage {
public:
    CZipStorage();
    ~CZipStorage() override;

    BOOL CreateStream(const wchar_t* name, IOVStream** stream) override;
    BOOL OpenStream(const wchar_t* name, IOVStream** stream) override;
    BOOL CreateStorage(const wchar_t* name, IOVStorage** storage) override;
    BOOL OpenStorage(const wchar_t* name, IOVStorage** storage) override;
    BOOL Release() override;

    // `full_name` is the child's entry name: the parent's prefix, the name and "/".
    virtual BOOL InitChild(std::shared_ptr<ZipArchive> archive, const std::wstring& full_name,
                           int mode);
    virtual BOOL Create(const wchar_t* path);
    virtual BOOL Open(const wchar_t* path);

    // The names of every entry of a read archive in directory order (for tools and tests).
    std::vector<std::wstring> EntryNames() const;

private:
    BOOL open_ = FALSE;
    int mode_ = 0;
    std::shared_ptr<ZipArchive> archive_;
    std::wstring prefix_;
};

class CZipStream : public IOVStream {
public:
    CZipStream();
    ~CZipStream() override;

    BOOL Read(void* buffer, uint32_t length) override;
    BOOL Write(const void* buffer, uint32_t length) override;
    uint32_t GetSize() override;
    BOOL Release() override;
    uint64_t GetSize64() override;

    virtual BOOL Init(std::shared_ptr<ZipArchive> archive, const std::wstring& full_name, int mode);

private:
    // True while this stream's entry is the one the archive has open.
    bool OwnsOpenEntry() const;
    bool Inflate(uint8_t* out, uint64_t length);

    BOOL open_ = FALSE;
    int mode_ = 0;
    uint64_t size_ = 0;
    std::shared_ptr<ZipArchive> archive_;
    std::wstring name_;
    uint64_t entry_token_ = 0;  // which opening of an entry in the archive is this stream's
    uint64_t position_ = 0;     // bytes handed to the caller
    uint64_t inflated_ = 0;     // bytes taken from the archive
    bool damaged_ = false;
    bool ended_ = false;           // the whole entry was inflated, checked and ended
    std::unique_ptr<EntryInflater> inflater_;  // a large entry's inflate ahead, or null
    std::vector<uint8_t> window_;  // inflated bytes not all handed out yet
    size_t window_at_ = 0;         // the next of them
};

}  // namespace Orvane3
