// The compound-file back end of the storage interfaces: every container and stream owns its
// own element of the file, so any number may be open side by side.
#pragma once

#include <cstdint>
#include <memory>

#include "Storage/OVStorage.h"
#include "Storage/compound_file.h"

namespace Orvane3 {

class CNormalStorage : public IOVStorage {
public:
    CNormalStorage();
    ~CNormalStorage() override;

    BOOL CreateStream(const wchar_t* name, IOVStream** stream) override;
    BOOL OpenStream(const wchar_t* name, IOVStream** stream) override;
    BOOL CreateStorage(const wchar_t* name, IOVStorage** storage) override;
    BOOL OpenStorage(const wchar_t* name, IOVStorage** storage) override;
    BOOL Release() override;

    virtual BOOL InitChild(cfb::Storage* parent, const wchar_t* name, int mode);
    virtual BOOL Create(const wchar_t* path);
    virtual BOOL Open(const wchar_t* path);

private:
    BOOL open_ = FALSE;
    int mode_ = 0;
    std::unique_ptr<cfb::Storage> storage_;
};

class CNormalStream : public IOVStream {
public:
    CNormalStream();
    ~CNormalStream() override;

    BOOL Read(void* buffer, uint32_t length) override;
    BOOL Write(const void* buffer, uint32_t length) override;
    uint32_t GetSize() override;
    BOOL Release() override;
    uint64_t GetSize64() override;

    virtual BOOL Init(cfb::Storage* parent, const wchar_t* name, int mode);

private:
    BOOL open_ = FALSE;
    int mode_ = 0;
    uint64_t size_ = 0;
    std::unique_ptr<cfb::Stream> stream_;
};

}  // namespace Orvane3
