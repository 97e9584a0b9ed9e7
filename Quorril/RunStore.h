// The core of one data set, shared by its write manager and its direct reader: the widths and
// kind it was made with, its index and data arrays, the change index of a buffered data set,
// the last begin, the data end and the description.
//
// Publication.  The writer appends an index entry and a value (and feeds the change index)
// before it stores the new data end with release order; a reader that loads the data end with
// acquire order sees every run below it whole.  The arrays a data set ever had stay alive as
// long as the store (an Initialize or Finish that replaces them keeps the old ones), so a
// reader may keep raw pointers into them; `generation` changes whenever the runs are replaced
// or cleared, and readers drop what they remembered of the runs when it does.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Quorril/DataBufferManager.h"
#include "Quorril/Holder.h"
#include "Quorril/OVArray.h"
#include "Quorril/SegmentStore.h"

namespace Orvane3 {

// The bytes of the cell that holds a value of the width (1, 2, 4, 8 or the record size).
inline uint32_t CellSize(uint32_t width) {
    if (width <= 1) return 1;
    if (width == 2) return 2;
    if (width <= 4) return 4;
    if (width <= 8) return 8;
    return width;
}

// Calls number(T{}) with the number type T that holds a cell of 1, 2, 4 or 8 bytes (uint8_t,
// uint16_t, uint32_t, int64_t, the types of the change index), record() for any other cell.
template <class Number, class Record>
[[gnu::always_inline]] inline decltype(auto) ForCell(uint32_t cell, Number&& number,
                                                     Record&& record) {
    switch (cell) {
        case 1:
            return number(uint8_t{});
        case 2:
            return number(uint16_t{});
        case 4:
            return number(uint32_t{});
        case 8:
            return number(int64_t{});
        default:
            return record();
    }
}

// The widest value a data set holds, and the only index width the manager accepts (positions
// are signed 64-bit numbers; a narrower index would keep only their low bytes).
constexpr uint32_t kMaxDataWidth = kMaxRecordSize;
constexpr uint32_t kIndexWidth = 8;

enum DataSetType : int32_t {
    kPlainType = 0,     // plain write manager and reader
    kBufferedType = 1,  // with the change index, for masked searches
};

class RunStore {
public:
    RunStore(uint32_t index_width, uint32_t data_width, int32_t type, int32_t store_mode);

    const uint32_t index_width;
    const uint32_t data_width;
    const uint32_t cell_size;
    const int32_t type;
    const int32_t made_store_mode;  // the STOREMODE the data set was made with

    // ---- readers, any thread
    IOVArray* Index() const { return index_.load(std::memory_order_acquire); }
    IOVArray* Data() const { return data_.load(std::memory_order_acquire); }
    IDataBufferManager* Buffer() const { return buffer_.load(std::memory_order_acquire); }
    int64_t DataEnd() const { return dataEnd_.load(std::memory_order_acquire); }
    int64_t LastBegin() const { return lastBegin_.load(std::memory_order_relaxed); }
    uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }
    bool HasArrays() const { return Index() && Data(); }
    std::wstring Info() const;

    // ---- the writer, one thread at a time
    void SetInfo(std::wstring info);
    void SetLastBegin(int64_t begin) { lastBegin_.store(begin, std::memory_order_relaxed); }
    // Makes index and data the current arrays (either may be null: no array).  The arrays
    // they replace stay alive with the store.
    void ReplaceArrays(std::shared_ptr<IOVArray> index, std::shared_ptr<IOVArray> data);
    void ReplaceBuffer(std::shared_ptr<IDataBufferManager> buffer);
    const HolderPtr<IOVArray>& DataHolder() const { return dataHolder_; }
    const std::shared_ptr<IOVArray>& IndexArray() const { return indexOwner_; }
    // Sets the data end (Finish over a caller's buffer, the end of a restore).
    void PublishEnd(int64_t end);

    // Appends the run [begin, end) of the value cell, after a gap run of value 0 when begin
    // lies beyond the data end.  Either everything is appended or nothing: false (with the
    // reason in `error`) when the run would not extend the data or no room can be made.
    bool AppendRun(int64_t begin, int64_t end, const void* value, std::wstring* error);
    // AppendRun for the common case, without a call per array: a run of a number that extends
    // the data, into arrays of their own that have room for it.  False, nothing appended, when
    // AppendRun must do it (or refuse it).
    [[gnu::always_inline]] bool TryAppendRun(int64_t begin, int64_t end, const void* value) {
        return ForCell(
            direct_.cell, [&](auto t) { return TryAppendRunOf<decltype(t)>(begin, end, value); },
            [] { return false; });
    }
    // Appends `count` runs that follow each other from the data end, given as records of
    // `stride` bytes: the run's end (8 bytes), then its value (`value_bytes` bytes, the rest of
    // the cell zero).  The ends must ascend beyond the data end (the caller checks).  false with
    // the reason when the arrays cannot take them; the runs appended before stay, unpublished.
    bool AppendRecords(const std::byte* records, uint64_t count, uint64_t stride,
                       uint32_t value_bytes, std::wstring* error);
    // Empties the data set: arrays of store modes below 5 to the single index entry 0 and no
    // value, the change index, the data end 0.  false (with the reason) only when a new array
    // finds no room for its first entry.
    bool Clear(std::wstring* error);

private:
    template <class T>
    [[gnu::always_inline]] bool TryAppendRunOf(int64_t begin, int64_t end, const void* value) {
        const int64_t last = dataEnd_.load(std::memory_order_relaxed);
        if (begin > last) [[unlikely]]
            return TryAppendGapRunOf<T>(begin, end, value);
        SegmentStore* const index = direct_.index;
        SegmentStore* const data = direct_.data;
        auto* const changes = static_cast<CDataBufferManager<T>*>(direct_.changes);
        if (end <= last || !index->HasRoom<8>(1) || !data->HasRoom<sizeof(T)>(1) ||
            (changes && !changes->HasRoomForOne()))
            return false;
        T v;
        std::memcpy(&v, value, sizeof(T));
        index->PushBackInRoom<8>(&end);
        data->PushBackInRoom<sizeof(T)>(&v);
        const bool ended = changes && changes->AppendInRoom(v);
        lastBegin_.store(begin, std::memory_order_relaxed);
        dataEnd_.store(end, std::memory_order_release);
        // Last, so that the common path needs no registers kept across a call.
        if (ended) [[unlikely]]
            changes->EndBlocks(v);
        return true;
    }
    // The same after a gap run of value 0 up to begin.
    template <class T>
    [[gnu::noinline]] bool TryAppendGapRunOf(int64_t begin, int64_t end, const void* value) {
        SegmentStore* const index = direct_.index;
        SegmentStore* const data = direct_.data;
        auto* const changes = static_cast<CDataBufferManager<T>*>(direct_.changes);
        if (end <= begin || !index->HasRoom<8>(2) || !data->HasRoom<sizeof(T)>(2) ||
            (changes && !changes->HasRoom(2)))
            return false;
        const T zero{};
        index->PushBackInRoom<8>(&begin);
        data->PushBackInRoom<sizeof(T)>(&zero);
        if (changes && changes->AppendInRoom(zero)) changes->EndBlocks(zero);
        T v;
        std::memcpy(&v, value, sizeof(T));
        index->PushBackInRoom<8>(&end);
        data->PushBackInRoom<sizeof(T)>(&v);
        if (changes && changes->AppendInRoom(v)) changes->EndBlocks(v);
        lastBegin_.store(begin, std::memory_order_relaxed);
        dataEnd_.store(end, std::memory_order_release);
        return true;
    }
    // Finds the storage TryAppendRun writes into, after the arrays or the change index changed.
    void UpdateDirectAppends();

    // What TryAppendRun appends into; `cell` 0 when it cannot (records, arrays over a caller's
    // buffer, a change index of another kind).
    struct DirectAppends {
        uint32_t cell = 0;
        SegmentStore* index = nullptr;
        SegmentStore* data = nullptr;
        void* changes = nullptr;  // the CDataBufferManager of the value type, or null
    } direct_;

    std::atomic<IOVArray*> index_{nullptr};
    std::atomic<IOVArray*> data_{nullptr};
    std::atomic<IDataBufferManager*> buffer_{nullptr};
    std::atomic<uint64_t> generation_{1};
    // Written at every run appended, so on a cache line apart from what readers look at on
    // every call (a reader on another core would wait for the writer's line each time).
    alignas(64) std::atomic<int64_t> lastBegin_{0};
    std::atomic<int64_t> dataEnd_{0};

    // The change index reads the data array through this holder.
    HolderPtr<IOVArray> dataHolder_ = std::make_shared<Holder<IOVArray>>();
    std::shared_ptr<IOVArray> indexOwner_;
    std::shared_ptr<IDataBufferManager> bufferOwner_;
    std::vector<std::shared_ptr<void>> retired_;  // arrays and indexes replaced before
    std::vector<std::byte> gap_;                  // the value of a gap run: zero

    mutable std::mutex infoMutex_;
    std::wstring info_;
};

}  // namespace Orvane3
