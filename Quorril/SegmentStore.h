// The storage under every growing array: elements of one size in segments that never move.
//
// One thread appends; any number of threads read at the same time without a lock.  A segment,
// once made, keeps its address until the store is destroyed (Clear keeps it for reuse), and the
// table of segment addresses is replaced, never changed in place for a segment in use, when it
// must grow; earlier tables stay alive with the store.  The element count is published with
// release order after the element is written, so a reader that sees a count sees every element
// below it whole.  A reader that runs while the writer clears the store reads valid memory but
// may see old or new values.
//
// Segments come from memory, charged to the MemoryBudget, or from a temporary file
// (COVFileArrayImp).  An automatic store takes memory while the budget allows and continues in
// the file after that: the elements it already holds stay where they are.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Quorril/OVArray.h"

namespace Orvane3 {

class COVFileArrayImp;

// How a store is cut into segments: the first segment holds a page of elements, each further
// one twice as many until a segment holds 64 MiB, every later one 64 MiB.  Capacities are
// powers of two (in elements), so an element is found with a few shifts.
class SegmentLayout {
public:
    static constexpr uint64_t kFirstBytes = 4096;
    static constexpr uint64_t kLargestBytes = uint64_t{64} << 20;

    explicit SegmentLayout(uint32_t element_size);

    uint64_t Capacity(uint64_t segment) const {
        return uint64_t{1} << (segment < ramp_ ? firstShift_ + segment : largestShift_);
    }
    uint64_t Start(uint64_t segment) const {
        if (segment < ramp_) return ((uint64_t{1} << segment) - 1) << firstShift_;
        return rampElements_ + ((segment - ramp_) << largestShift_);
    }
    void Locate(uint64_t index, uint64_t& segment, uint64_t& offset) const {
        if (index < rampElements_) {
            segment = std::bit_width((index >> firstShift_) + 1) - 1;
            offset = index - (((uint64_t{1} << segment) - 1) << firstShift_);
        } else {
            const uint64_t rest = index - rampElements_;
            segment = ramp_ + (rest >> largestShift_);
            offset = rest & ((uint64_t{1} << largestShift_) - 1);
        }
    }

private:
    uint32_t firstShift_;
    uint32_t largestShift_;
    uint32_t ramp_;  // segments before the largest size
    uint64_t rampElements_;
};

enum class Placement : uint8_t {
    kMemory,  // in memory; an append past the memory budget fails with std::bad_alloc
    kAuto,    // in memory while the budget allows, then in a temporary file
    kFile,    // in a temporary file
};

class SegmentStore {
public:
    // `release_on_clear`: Clear gives the memory pages back to the system (the addresses stay
    // valid and read as zero); otherwise Clear keeps them for the next appends.  `records`
    // selects the error texts of the temporary file.
    SegmentStore(uint32_t element_size, Placement placement, bool release_on_clear, bool records);
    ~SegmentStore();
    SegmentStore(const SegmentStore&) = delete;
    SegmentStore& operator=(const SegmentStore&) = delete;

    // ---- readers, any thread
    uint32_t ElementSize() const { return elementSize_; }
    uint64_t Size() const { return size_.load(std::memory_order_acquire); }
    // The element at `index`, which must lie below a Size() that this thread has seen.
    const std::byte* Address(uint64_t index) const {
        uint64_t segment, offset;
        layout_.Locate(index, segment, offset);
        return table_.load(std::memory_order_acquire)[segment] + offset * elementSize_;
    }
    // Calls f(first element, element count) for the contiguous pieces of [first, first+count),
    // which must lie below a Size() that this thread has seen.
    template <class F>
    void ForEachSpan(uint64_t first, uint64_t count, F&& f) const {
        if (count == 0) return;
        uint64_t segment, offset;
        layout_.Locate(first, segment, offset);
        std::byte* const* table = table_.load(std::memory_order_acquire);
        while (count > 0) {
            const uint64_t n = std::min(count, layout_.Capacity(segment) - offset);
            f(static_cast<const std::byte*>(table[segment] + offset * elementSize_), n);
            count -= n;
            ++segment;
            offset = 0;
        }
    }
    // Copies [first, first+count) out; throws std::out_of_range past Size().
    void Read(uint64_t first, uint64_t count, void* out) const;
    // The segment piece from element `index` (below a Size() this thread has seen) to the
    // segment's end.
    ArraySpan Span(uint64_t index) const {
        uint64_t segment, offset;
        layout_.Locate(index, segment, offset);
        return {table_.load(std::memory_order_acquire)[segment] + offset * elementSize_,
                layout_.Capacity(segment) - offset, elementSize_};
    }

    // ---- the writer, one thread at a time
    void PushBack(const void* element) { PushBackSized(element, elementSize_); }
    // The same for elements of N bytes known when compiling (the numeric arrays).
    template <size_t N>
    void PushBackFixed(const void* element) {
        PushBackSized(element, N);
    }
    // Makes sure the next PushBack needs no new segment (it cannot fail then).
    void ReserveOne() {
        if (cur_ == end_) Advance();
    }
    // True when the next `count` elements of N bytes (the element size) fit into the storage
    // made ready for them, so that PushBackInRoom may append them.
    template <size_t N>
    bool HasRoom(uint64_t count) const {
        return static_cast<uint64_t>(end_ - cur_) >= count * N;
    }
    // Appends an element of N bytes into room that HasRoom has found.
    template <size_t N>
    void PushBackInRoom(const void* element) {
        std::memcpy(cur_, element, N);
        cur_ += N;
        Publish(1);
    }
    // Makes sure the next `count` PushBack calls need no new segment: the segments they reach
    // are allocated now.  Throws std::bad_alloc or DataFileError, the store unchanged.
    void Reserve(uint64_t count);
    // Appends `count` elements.  On failure the elements appended before it stay.
    void Append(const void* elements, uint64_t count);
    // The same for elements whose first `bytes` bytes lie `stride` bytes apart (the rest of
    // each element zero).
    void AppendStrided(const void* first, uint64_t count, uint64_t stride, uint32_t bytes);
    void Clear();
    // Makes the temporary file now instead of at the first segment on file (file placement).
    void OpenFile();

    // Where the elements are: bytes of segments in memory and in the file, and the file.
    uint64_t MemoryBytes() const { return memoryBytes_.load(std::memory_order_relaxed); }
    uint64_t FileBytes() const { return fileBytes_.load(std::memory_order_relaxed); }
    std::filesystem::path FilePath() const;  // the writer's thread only

private:
    struct Segment {
        std::byte* base;
        uint64_t bytes;
        bool on_file;
        uint64_t ready = 0;  // bytes from the base whose pages were faulted in
    };

    // Only the writer changes the count, so it reads it back without ordering.
    void Publish(uint64_t added) {
        size_.store(size_.load(std::memory_order_relaxed) + added, std::memory_order_release);
    }
    void PushBackSized(const void* element, size_t size) {
        std::byte* p = cur_;
        if (p == end_) [[unlikely]]
            return PushBackSlow(element);
        std::memcpy(p, element, size);
        cur_ = p + size;
        Publish(1);
    }
    void PushBackSlow(const void* element);
    // Moves the writer's limit on: within the segment, or into the next one.
    void Advance();
    std::byte* Prefault(std::byte* from);
    void NextSegment();
    void AddSegment();
    void Enter(uint64_t segment);
    void EnsureTable(uint64_t segments);
    Segment Allocate(uint64_t bytes);
    std::byte* FromMemory(uint64_t bytes);
    Segment FromFile(uint64_t bytes);

    const uint32_t elementSize_;
    const Placement placement_;
    const bool releaseOnClear_;
    const bool records_;
    const SegmentLayout layout_;

    std::atomic<uint64_t> size_{0};
    std::atomic<std::byte**> table_{nullptr};

    // The writer's state.  Pages are made ready a little ahead of the writer (one call for
    // many page faults); `end_` is where the ready part ends.
    std::byte* cur_ = nullptr;
    std::byte* end_ = nullptr;
    std::byte* segmentEnd_ = nullptr;
    uint64_t entered_ = 0;  // segments entered since the last Clear
    bool spilled_ = false;  // an automatic store that has gone to the file
    std::vector<Segment> segments_;
    std::vector<std::unique_ptr<std::byte*[]>> tables_;  // the last one is current
    uint64_t tableCapacity_ = 0;
    std::unique_ptr<COVFileArrayImp> file_;

    std::atomic<uint64_t> memoryBytes_{0};
    std::atomic<uint64_t> fileBytes_{0};
};

}  // namespace Orvane3
