/*
 * Appends runs to a pair of arrays, one of run ends and one of values, and keeps the optional
 * change index in step. The arrays are put in place by ReplaceArrays and ReplaceBuffer, which also
 * work out whether the inline TryAppendRun can write into them directly; AppendRun and
 * AppendRecords are the general paths. Each append writes its entries first and stores the data
 * end last, which is what makes them visible to readers. Replacing or clearing the runs also
 * raises the generation.
 */
#include "Quorril/RunStore.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "Quorril/OVErrors.h"
#include "platform/number.h"
#include "platform/text.h"

namespace Orvane3 {
namespace {

std::wstring Describe(const std::exception& e) {
    return platform::Utf8ToWide(e.what());
}

// Runs the action; false with the reason of the array's error.
template <class F>
bool Guarded(F&& action, std::wstring* error) {
    // The specific types come before std::exception, which would otherwise catch bad_alloc and
    // DataFileError first and lose their texts. `error` may be null; the result alone then tells
    // of the failure.
    try {
        action();
        return true;
    } catch (const NotImplementedError&) {
        if (error) *error = L"runs cannot be appended to a data set over a caller's buffer";
    } catch (const std::bad_alloc&) {
        if (error) *error = L"no memory left for the runs of the data set";
    } catch (const DataFileError& e) {
        if (error) *error = L"the temporary data file cannot take the runs: " + Describe(e);
    } catch (const std::exception& e) {
        if (error) *error = L"the runs cannot be appended: " + Describe(e);
    }
    return false;
}

}  // namespace

// A width is rounded up to its cell: width 3 gets a cell of 4 bytes, width 12 stays 12. gap_ is
// one cell of zero bytes, ready to be appended as the value of a gap run.
RunStore::RunStore(uint32_t index_width, uint32_t data_width, int32_t type, int32_t store_mode)
    : index_width(index_width),
      data_width(data_width),
      cell_size(CellSize(data_width)),
      type(type),
      made_store_mode(store_mode),
      gap_(CellSize(data_width)) {}

std::wstring RunStore::Info() const {
    // The text is copied under the lock, so the caller's string is unaffected by a later SetInfo.
    std::lock_guard<std::mutex> lock(infoMutex_);
    return info_;
}

void RunStore::SetInfo(std::wstring info) {
    std::lock_guard<std::mutex> lock(infoMutex_);
    info_ = std::move(info);
}

void RunStore::ReplaceArrays(std::shared_ptr<IOVArray> index, std::shared_ptr<IOVArray> data) {
    // Holds a reference across the Set below, so the old array cannot be destroyed before it is
    // put into retired_.
    std::shared_ptr<IOVArray> old_data = dataHolder_->Get();
    // An array that is passed in again is not retired: it stays the current one.
    if (indexOwner_ != index && indexOwner_) retired_.push_back(std::move(indexOwner_));
    if (old_data != data && old_data) retired_.push_back(std::move(old_data));
    indexOwner_ = std::move(index);
    dataHolder_->Set(data);
    index_.store(indexOwner_.get(), std::memory_order_release);
    data_.store(data.get(), std::memory_order_release);
    // Raised after the pointers are stored, so a reader that sees the new generation also finds
    // the new arrays.
    generation_.fetch_add(1, std::memory_order_acq_rel);
    UpdateDirectAppends();
}

void RunStore::ReplaceBuffer(std::shared_ptr<IDataBufferManager> buffer) {
    if (bufferOwner_ && bufferOwner_ != buffer) retired_.push_back(std::move(bufferOwner_));
    bufferOwner_ = std::move(buffer);
    buffer_.store(bufferOwner_.get(), std::memory_order_release);
    // direct_ keeps a raw pointer to the change index, so without this TryAppendRun would go on
    // feeding the replaced one.
    UpdateDirectAppends();
}

namespace {

// The change index as TryAppendRun appends to it: of the value type, or null.
template <class T>
void* TypedChanges(IDataBufferManager* changes) {
    // The cast to the exact type comes before the conversion to void*, because TryAppendRunOf
    // casts the void* back to that same type. A void* made from the interface pointer could hold
    // another address.
    return dynamic_cast<CDataBufferManager<T>*>(changes);
}

}  // namespace

void RunStore::UpdateDirectAppends() {
    // Reset first: every early return below then leaves `cell` at 0, which makes TryAppendRun
    // return false and sends the caller to AppendRun.
    direct_ = DirectAppends{};
    IOVArray* const index = indexOwner_.get();
    IOVArray* const data = dataHolder_->Get().get();
    if (!index || !data || !index->Segments() || !data->Segments()) return;
    // The direct path writes ends of exactly 8 bytes and values of exactly one cell, so other
    // element sizes must not reach it.
    if (index->ElementSize() != 8 || data->ElementSize() != cell_size) return;
    if (!ForCell(
            cell_size, [](auto) { return true; }, [] { return false; }))
        return;
    void* changes = nullptr;
    if (IDataBufferManager* buffer = bufferOwner_.get()) {
        changes = ForCell(
            cell_size, [&](auto t) { return TypedChanges<decltype(t)>(buffer); },
            [] { return static_cast<void*>(nullptr); });
        if (!changes) return;  // a change index the direct appends do not know
    }
    direct_ = {cell_size, index->Segments(), data->Segments(), changes};
}

void RunStore::PublishEnd(int64_t end) {
    dataEnd_.store(end, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_acq_rel);
}

// The index holds run ends, each also the begin of the next run. With data ending at 100, the run
// [150, 200) adds the ends 150 and 200 with the values 0 and the given one; [50, 120) adds just
// the end 120, so its value covers 100 to 120.
bool RunStore::AppendRun(int64_t begin, int64_t end, const void* value, std::wstring* error) {
    IOVArray* index = Index();
    IOVArray* data = Data();
    if (!index || !data) {
        if (error) *error = L"the data set has no arrays: Initialize it first";
        return false;
    }
    if (!value) {
        if (error) *error = L"a run needs a value";
        return false;
    }
    // Relaxed is enough here, since the writer is the thread that stores the data end.
    const int64_t last = dataEnd_.load(std::memory_order_relaxed);
    const bool gap = begin > last;
    // The second test matters after a gap: with data ending at 100, the run [150, 120) lies beyond
    // the end but is reversed, and would leave descending ends in the index.
    if (end <= last || (gap && end <= begin)) {
        if (error)
            *error = L"the run [" + platform::FormatInt(begin) + L", " + platform::FormatInt(end) +
                     L") does not extend the data, which ends at " + platform::FormatInt(last);
        return false;
    }
    const uint64_t runs = gap ? 2 : 1;
    IDataBufferManager* buffer = Buffer();
    // Room first: after it the pushes cannot fail, so a run is appended whole or not at all.
    if (!Guarded(
            [&] {
                index->Reserve(runs);
                data->Reserve(runs);
                if (buffer) buffer->Reserve(runs);
            },
            error))
        return false;
    if (gap) {
        index->PushBack(&begin);
        data->PushBack(gap_.data());
        if (buffer) buffer->Append(gap_.data());
    }
    index->PushBack(&end);
    data->PushBack(value);
    if (buffer) buffer->Append(value);
    // Stored before the data end's release store, so a reader that acquires the new end sees this
    // begin or a later one.
    lastBegin_.store(begin, std::memory_order_relaxed);
    dataEnd_.store(end, std::memory_order_release);
    return true;
}

bool RunStore::AppendRecords(const std::byte* records, uint64_t count, uint64_t stride,
                             uint32_t value_bytes, std::wstring* error) {
    // Also keeps `count - 1` below from wrapping around.
    if (count == 0) return true;
    IOVArray* index = Index();
    IOVArray* data = Data();
    if (!index || !data) {
        if (error) *error = L"the data set has no arrays: Initialize it first";
        return false;
    }
    IDataBufferManager* buffer = Buffer();
    const bool ok = Guarded(
        [&] {
            index->AppendStrided(records, count, stride, 8);
            // The value follows the 8 bytes of the end. With a stride of 12 and 4 value bytes,
            // record 2 starts at byte 24 and its value at byte 32.
            data->AppendStrided(records + 8, count, stride, value_bytes);
            if (buffer) {
                buffer->Reserve(count);
                // Zeroed once, outside the loop: each pass overwrites the same first value_bytes
                // bytes, so the others stay zero.
                uint64_t cell = 0;  // buffered values have at most 8 bytes
                for (uint64_t k = 0; k < count; ++k) {
                    std::memcpy(&cell, records + k * stride + 8, value_bytes);
                    buffer->Append(&cell);
                }
            }
        },
        error);
    if (!ok) return false;
    int64_t last = 0, before = dataEnd_.load(std::memory_order_relaxed);
    std::memcpy(&last, records + (count - 1) * stride, 8);
    // The last run begins where the one before it ends. Ends 150, 180 and 200 give last begin 180
    // and data end 200; a single record begins at the old data end.
    if (count > 1) std::memcpy(&before, records + (count - 2) * stride, 8);
    lastBegin_.store(before, std::memory_order_relaxed);
    dataEnd_.store(last, std::memory_order_release);
    return true;
}

bool RunStore::Clear(std::wstring* error) {
    // The end drops to 0 before the arrays are touched, so a reader that loads it from now on
    // finds no run below it.
    dataEnd_.store(0, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    IOVArray* index = Index();
    IOVArray* data = Data();
    if (made_store_mode < static_cast<int32_t>(kBufferArray) && index && data) {
        index->Clear();
        data->Clear();
        // The entry 0 is the begin of the first run, so the index holds one entry more than the
        // data array.
        const int64_t zero = 0;
        if (!Guarded([&] { index->PushBack(&zero); }, error)) return false;
    }
    if (IDataBufferManager* buffer = Buffer()) buffer->Clear();
    return true;
}

}  // namespace Orvane3
