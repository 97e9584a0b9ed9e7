// The reader a restore starts from when it does not know yet what kind of data set was saved
// (IDataManagerFactory::CreateReadDataManager without sources).  A whole restore reads
// "SerializeInfo.xml", makes a new data set of the saved kind and widths (it gets a new id)
// and hands the restore on to it; from then on the proxy passes every operation to that
// data set's reader.  The factory destroys the proxy together with that data set.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/DataManager.h"

namespace Orvane3 {

class CReadManagerProxy final : public IReadDataManager {
public:
    CReadManagerProxy() = default;

    BOOL Serialize(IOVStorage* storage, const wchar_t* request) override;
    BOOL IsValid(int reserved) override;
    BOOL GetValue(const void* mask, int64_t position, void* value) override;
    BOOL NextRun(const void* mask, int64_t* position, void* value) override;
    BOOL PrevRun(const void* mask, int64_t* position, void* value) override;
    BOOL GetRunCount(uint64_t* count) override;
    BOOL GetEnd(int64_t* end) override;
    BOOL GetRangeMinMax(const void* mask, int64_t begin, int64_t end, ValueBuffer* buffer) override;
    BOOL FindRun(int64_t position, uint64_t* run) override;
    BOOL GetRunPosition(uint64_t run, int64_t* position) override;
    BOOL GetValueName(uint32_t category, const uint64_t* value, std::wstring* name) override;
    BOOL GetRunValue(uint64_t run, void* value) override;
    BOOL GetInfo(std::wstring* info) override;
    BOOL Query(const wchar_t* request, std::wstring* answer) override;
    BOOL GetLast(int64_t* position, void* value) override;
    BOOL SetSource(uint32_t key, uint32_t source) override;
    BOOL UpdateTo(int64_t position) override;
    BOOL Reset() override;
    BOOL GetId(uint32_t* id) override;
    BOOL Configure(const wchar_t* text) override;

    // A whole restore makes the inner reader; a ranged one goes to the inner reader.
    virtual BOOL Restore(IOVStorage* storage, const wchar_t* request);
    // A new data set of the kind a "SerializeInfo.xml" text names, or null.
    virtual IReadDataManager* MakeReader(const std::wstring& serializeInfo);

    // The data set the proxy stands for is being destroyed.
    void Detach() { inner_.store(nullptr, std::memory_order_release); }

private:
    IReadDataManager* Inner() const { return inner_.load(std::memory_order_acquire); }

    // Not owned: the factory destroys it with its data set.
    std::atomic<IReadDataManager*> inner_{nullptr};
    int64_t serializeMode_ = 0;
};

}  // namespace Orvane3
