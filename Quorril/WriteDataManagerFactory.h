// The builder of a data set with stored runs: its RunStore (the arrays and the shared record
// that the write manager and the direct reader share), its first description, and the matching
// pair of write manager and reader (plain for TYPE 0, buffered for TYPE 1).
#pragma once

#include <cstdint>
#include <memory>

#include "Quorril/RunStore.h"
#include "common/DataManager.h"

namespace Orvane3 {

class CWriteDataManagerFactory {
public:
    virtual ~CWriteDataManagerFactory() = default;

    // A write manager for a new data set; FALSE (reason in the last error) for an index width
    // other than 8, a data width above kMaxDataWidth or a type other than 0 and 1.
    virtual BOOL Create(uint32_t id, uint32_t index_width, uint32_t data_width, int32_t type,
                        int32_t store_mode);
    // The write manager of the last Create (null when none); the caller owns it.
    virtual BOOL GetWriter(IWriteDataManager** writer);
    // The direct reader over the same store; the caller owns it.  The builder lets go of the
    // store afterwards.
    virtual BOOL CreateReader(IReadDataManager** reader);
    virtual BOOL NewHolders();
    virtual BOOL ReleaseHolders();

private:
    uint32_t id_ = 0;
    std::shared_ptr<RunStore> store_;
    IWriteDataManager* writer_ = nullptr;
};

// The description a new data set starts with: <DATAINFO INDEXWIDTHOFBYTE=".."
// DATAWIDTHOFBYTE=".."/>.
std::wstring DefaultDataInfo(uint32_t index_width, uint32_t data_width);

}  // namespace Orvane3
