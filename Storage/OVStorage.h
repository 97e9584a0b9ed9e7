// Named byte streams in a tree of named containers inside one file: the interfaces of the
// storage library and its four exports.  Link against the `Storage` target to use them.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/types.h"

#if defined(ORVANE_STORAGE_BUILD)
#define ORVANE_STORAGE_API __attribute__((visibility("default")))
#else
#define ORVANE_STORAGE_API
#endif

namespace Orvane3 {

class IOVStream;

// A container of streams and child containers.  Objects are destroyed only by Release, which
// also ends what the object holds open; every child and stream of a tree is released before
// its root.
class IOVStorage {
public:
    virtual BOOL CreateStream(const wchar_t* name, IOVStream** stream) = 0;
    virtual BOOL OpenStream(const wchar_t* name, IOVStream** stream) = 0;
    virtual BOOL CreateStorage(const wchar_t* name, IOVStorage** storage) = 0;
    virtual BOOL OpenStorage(const wchar_t* name, IOVStorage** storage) = 0;
    virtual BOOL Release() = 0;

protected:
    virtual ~IOVStorage() = default;
};

// A byte stream of a container.  Read succeeds only when exactly `length` bytes came back.
class IOVStream {
public:
    virtual BOOL Read(void* buffer, uint32_t length) = 0;
    virtual BOOL Write(const void* buffer, uint32_t length) = 0;
    virtual uint32_t GetSize() = 0;  // low 32 bits of the size
    virtual BOOL Release() = 0;
    virtual uint64_t GetSize64() = 0;  // the whole size; streams may exceed 4 GiB

protected:
    virtual ~IOVStream() = default;
};

// Each takes a file path and returns a root container, or null on failure.
ORVANE_STORAGE_API IOVStorage* CreateZipStorage(const wchar_t* path);
ORVANE_STORAGE_API IOVStorage* OpenZipStorage(const wchar_t* path);
ORVANE_STORAGE_API IOVStorage* CreateNormalStorage(const wchar_t* path);
ORVANE_STORAGE_API IOVStorage* OpenNormalStorage(const wchar_t* path);

// The progress of the zip containers that the calling thread writes or reads: called with the
// bytes of the streams written so far (total 0: not known), or read so far of all the streams
// of the archive (total: their sum), from the calling thread, at most every few megabytes.
// Null stops the calls.  A window that saves or opens a project shows it and keeps painting.
using StorageProgressFunc = void (*)(void* context, uint64_t done, uint64_t total);
ORVANE_STORAGE_API void SetStorageProgress(StorageProgressFunc progress, void* context);

// Owning handles that call Release.
struct StorageRelease {
    void operator()(IOVStorage* s) const {
        if (s) s->Release();
    }
};
struct StreamRelease {
    void operator()(IOVStream* s) const {
        if (s) s->Release();
    }
};
using StoragePtr = std::unique_ptr<IOVStorage, StorageRelease>;
using StreamPtr = std::unique_ptr<IOVStream, StreamRelease>;

}  // namespace Orvane3
