// The write managers: the plain one (TYPE 0) and the buffered one (TYPE 1), which also keeps
// the change index of its values for masked searches.  Both write into the data set's RunStore,
// which the direct reader shares.
//
// Store modes (STOREMODE) pick the array kind: 0 automatic vectors, 1 automatic deques (the
// default), 2 vectors, 3 deques, 4 temporary files, and 5 to 7 views of a caller's buffer that
// Finish adopts: 5 every index entry first, then every value; 6 the values first; 7 index entry
// and value interleaved.  A buffer of S bytes holds N = (S - 8) / (8 + data width) runs: the
// N + 1 index entries (the last the data end) and N values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Quorril/OVArray.h"
#include "Quorril/RunStore.h"
#include "common/DataManager.h"

namespace Orvane3 {

class IWriteDataManagerExt : public IWriteDataManager {
public:
    // New arrays for the current store mode (or the arrays in use, cleared later, when the
    // mode has not changed).
    virtual BOOL CreateDataArray() = 0;
    virtual BOOL CreateIndexArray() = 0;
    // Takes the STOREMODE of a WRITE_DATAMANAGER_INFO text (null: none).
    virtual BOOL ParseWriteInfo(const wchar_t* info) = 0;
    // CreateDataArray, then CreateIndexArray, then makes them the data set's arrays.
    virtual BOOL CreateArrays() = 0;
    // The layouts of store modes 7, 6 and 5 over a caller's buffer.
    virtual BOOL SetCrossLayout(int64_t size, void* buffer) = 0;
    virtual BOOL SetDataFirstLayout(int64_t size, void* buffer) = 0;
    virtual BOOL SetIndexFirstLayout(int64_t size, void* buffer) = 0;
};

class CWriteDataManagerBase : public IWriteDataManagerExt {
public:
    CWriteDataManagerBase(uint32_t id, std::shared_ptr<RunStore> store);

    BOOL SetInfo(const wchar_t* info) override;
    BOOL Initialize(const wchar_t* info) override;
    BOOL Append(int64_t begin, int64_t end, const void* value) override;
    BOOL CopyFrom(uint32_t source, int64_t from, int64_t to) override;
    BOOL Finish(void* buffer, int64_t size) override;
    BOOL Clear() override;
    BOOL UpdateDependents(int64_t position) override;
    BOOL ResetDependents() override;

    BOOL CreateDataArray() override;
    BOOL CreateIndexArray() override;
    BOOL ParseWriteInfo(const wchar_t* info) override;
    BOOL CreateArrays() override;
    BOOL SetCrossLayout(int64_t size, void* buffer) override;
    BOOL SetDataFirstLayout(int64_t size, void* buffer) override;
    BOOL SetIndexFirstLayout(int64_t size, void* buffer) override;

    uint32_t Id() const { return id_; }
    const std::shared_ptr<RunStore>& Store() const { return store_; }
    int32_t StoreMode() const { return storeMode_; }

protected:
    // The runs of a caller's buffer of `size` bytes; false (nothing set) when it holds not even
    // the end entry.
    bool SetLayout(int64_t size, void* buffer, int32_t mode);

    std::byte* dataBase_ = nullptr;
    std::byte* indexBase_ = nullptr;
    const uint32_t id_;
    const uint32_t indexWidth_;
    const uint32_t dataWidth_;
    int32_t storeMode_;
    std::shared_ptr<RunStore> store_;
    uint64_t runCount_ = 0;
    std::shared_ptr<CArrayFactory> arrayFactory_ = std::make_shared<CArrayFactory>();

private:
    bool KeepArrays() const;

    std::shared_ptr<IOVArray> newData_, newIndex_;
    int32_t arraysMode_ = -1;  // the store mode of the arrays in use
};

class CWriteDataManager : public CWriteDataManagerBase {
public:
    using CWriteDataManagerBase::CWriteDataManagerBase;

    BOOL Initialize(const wchar_t* info) override;
    BOOL Append(int64_t begin, int64_t end, const void* value) override;
    BOOL CopyFrom(uint32_t source, int64_t from, int64_t to) override;
    BOOL Clear() override;

private:
    // Appends that the direct appends leave: a new piece of storage, refusals, records.
    [[gnu::noinline]] BOOL AppendSlow(int64_t begin, int64_t end, const void* value);
};

class CWriteDataManagerEx : public CWriteDataManager {
public:
    using CWriteDataManager::CWriteDataManager;

    BOOL Initialize(const wchar_t* info) override;
    BOOL Finish(void* buffer, int64_t size) override;
    // The change index for values of up to 8 bytes, over the data array.
    virtual BOOL CreateBufferManager();
};

}  // namespace Orvane3
