// The decoded output of a decoder: a data set of 64-bit runs (DecodeCode values), written
// through its write manager and read through a chained reader that carries the decoded-data
// index processor.  The chained reader's id is the output's data id.
//
// DecodeCode: the high 32 bits a category (0 a plain value, 1 a protocol field or the SPI item
// start, 2 and above packet markers and the SPI and UART gap codes), the low 32 bits a value.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "common/DataManager.h"
#include "platform/types.h"

using DecodeCode = uint64_t;

// What every decoder asks the data manager for: 8-byte positions and values.
inline constexpr const wchar_t* kDecodeWriteInfo =
    L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>8</DATA_WIDTH>"
    L"<TYPE>0</TYPE></WRITE_DATAMANAGER_INFO>";
// The index processor's library, as stored in the chained reader's PROCESSORINFO.
inline constexpr const wchar_t* kDecodeIndexPath = L"DataProcess\\Logic\\Fennick.dll";

class CDecodeOutput {
public:
    // FALSE when one of the managers is null; else keeps them and initialises the writer.
    BOOL Attach(Orvane3::IReadDataManager* direct, Orvane3::IWriteDataManager* writer,
                Orvane3::IReadDataManager* chained);
    bool IsAttached() const { return writer_ != nullptr; }
    BOOL SetDescription(const std::wstring& text);
    // The PROCESSORINFO of the chained reader around the sources INFO text.
    BOOL Configure(const std::wstring& sourcesInfo, BOOL withPath);
    BOOL Append(int64_t previous, int64_t position, DecodeCode value);
    BOOL CopyFrom(uint32_t sourceId, int64_t begin, int64_t end);
    void Clear();
    BOOL GetEnd(int64_t* end) const;
    int64_t End() const {
        int64_t e = 0;
        GetEnd(&e);
        return e;
    }
    uint64_t GetRunCount() const;
    void UpdateTo(int64_t position);
    void ResetChain();

    uint32_t DirectId() const { return directId_; }
    uint32_t ChainedId() const { return chainedId_; }
    Orvane3::IReadDataManager* Direct() const { return direct_; }
    Orvane3::IReadDataManager* Chained() const { return chained_; }
    std::wstring Description() const {
        std::lock_guard lock(textLock_);
        return description_;
    }
    std::wstring ProcessorText() const {
        std::lock_guard lock(textLock_);
        return processor_;
    }

    // The PROCESSORINFO text Configure passes (exposed for the tests).
    static std::wstring ProcessorInfo(const std::wstring& sourcesInfo, BOOL withPath);

private:
    Orvane3::IWriteDataManager* writer_ = nullptr;
    Orvane3::IReadDataManager* direct_ = nullptr;
    Orvane3::IReadDataManager* chained_ = nullptr;
    uint32_t directId_ = 0;
    uint32_t chainedId_ = 0;
    // The texts are refreshed by the decoding thread at each pass and by the thread of a data
    // reset message of an input.
    mutable std::mutex textLock_;
    std::wstring description_;
    std::wstring processor_;
};
