/*
 * Stores fixed-size elements in segments that do not move once allocated, so readers can walk them
 * while one writer appends. Appends write at cur_ up to end_, the limit of the stretch prepared so
 * far; when they meet, Advance prepares more of the segment or enters the next one, allocating it
 * if needed. Segments come from budgeted memory or a temporary file, as the placement and the
 * memory left decide. Elements are published after they are written, and Clear keeps the segments
 * for reuse.
 */
#include "Quorril/SegmentStore.h"

#include <sys/mman.h>

#include <cerrno>
#include <new>

#include "Quorril/MemoryBudget.h"
#include "Quorril/TempDataFile.h"

namespace Orvane3 {
namespace {

// How far ahead of the writer the pages of a segment are faulted in at once.
constexpr uint64_t kPrefaultBytes = 2 << 20;
// Shorter stretches are left to the ordinary page fault on first write.
constexpr uint64_t kPrefaultMinBytes = 64 << 10;
// Shared by all stores of the process, so one refusal spares the others the attempt.
std::atomic<bool> g_prefault{true};  // off when the system does not know the request

// The power of two that fits: 4096 bytes of 12-byte elements hold 341, giving shift 8, or 256
// elements. An element larger than `bytes` gives shift 0, a segment of one element. element_size
// must not be 0.
uint32_t ShiftFor(uint64_t bytes, uint32_t element_size) {
    const uint64_t elements = std::max<uint64_t>(1, bytes / element_size);
    return static_cast<uint32_t>(std::bit_width(elements) - 1);
}

}  // namespace

// rampElements_ is the sum of ramp_ sizes that double from the first: with a first shift of 8 and
// a ramp of 3, 256 + 512 + 1024 = 1792, which is 7 << 8. The later initialisers use the earlier
// members, so these must also be declared first.
SegmentLayout::SegmentLayout(uint32_t element_size)
    : firstShift_(ShiftFor(kFirstBytes, element_size)),
      largestShift_(ShiftFor(kLargestBytes, element_size)),
      ramp_(largestShift_ - firstShift_),
      rampElements_(((uint64_t{1} << ramp_) - 1) << firstShift_) {}

// Size 0 is raised to 1 because the layout and the room calculations divide by it.
SegmentStore::SegmentStore(uint32_t element_size, Placement placement, bool release_on_clear,
                           bool records)
    : elementSize_(element_size ? element_size : 1),
      placement_(placement),
      releaseOnClear_(release_on_clear),
      records_(records),
      layout_(elementSize_) {}

SegmentStore::~SegmentStore() {
    for (const Segment& s : segments_) {
        // These bytes were not charged to the memory budget either, so nothing is given back for
        // them.
        if (s.on_file) continue;  // the file back end unmaps its pieces
        ::operator delete(s.base, std::align_val_t(SystemPageSize()));
        MemoryBudget::Release(s.bytes);
    }
}

void SegmentStore::Read(uint64_t first, uint64_t count, void* out) const {
    const uint64_t n = Size();
    // Written as a subtraction because first + count could overflow. With 10 elements, first 8 and
    // count 3 fail since 3 > 2; first 10 with count 0 passes.
    if (first > n || count > n - first) throw std::out_of_range("array range out of range");
    auto* to = static_cast<std::byte*>(out);
    ForEachSpan(first, count, [&](const std::byte* p, uint64_t k) {
        std::memcpy(to, p, k * elementSize_);
        to += k * elementSize_;
    });
}

// Copies piece by piece, each as long as the prepared room. If Advance throws midway, the pieces
// already published stay in the store.
void SegmentStore::Append(const void* elements, uint64_t count) {
    auto* from = static_cast<const std::byte*>(elements);
    while (count > 0) {
        // Also true for a new or cleared store, where both pointers are null.
        if (cur_ == end_) Advance();
        const uint64_t room = static_cast<uint64_t>(end_ - cur_) / elementSize_;
        const uint64_t n = std::min(count, room);
        std::memcpy(cur_, from, n * elementSize_);
        cur_ += n * elementSize_;
        from += n * elementSize_;
        count -= n;
        Publish(n);
    }
}

namespace {

// N is known at compile time, so each copy can become a single load and store.
template <size_t N>
void CopyStrided(std::byte* to, const std::byte* from, uint64_t n, uint64_t stride) {
    for (uint64_t k = 0; k < n; ++k, to += N, from += stride) std::memcpy(to, from, N);
}

}  // namespace

void SegmentStore::AppendStrided(const void* first, uint64_t count, uint64_t stride,
                                 uint32_t bytes) {
    auto* from = static_cast<const std::byte*>(first);
    // Wider source values are cut to the element, narrower ones are filled up with zero bytes
    // below.
    bytes = std::min(bytes, elementSize_);
    while (count > 0) {
        if (cur_ == end_) Advance();
        const uint64_t room = static_cast<uint64_t>(end_ - cur_) / elementSize_;
        const uint64_t n = std::min(count, room);
        if (bytes == elementSize_ && bytes == 8) {
            CopyStrided<8>(cur_, from, n, stride);
        } else if (bytes == elementSize_ && bytes == 4) {
            CopyStrided<4>(cur_, from, n, stride);
        } else {
            std::byte* to = cur_;
            for (uint64_t k = 0; k < n; ++k, to += elementSize_) {
                std::memcpy(to, from + k * stride, bytes);
                // Needed because a segment reused after a Clear can still hold old elements: 2
                // bytes put into a 4-byte element must leave the other 2 zero.
                std::memset(to + bytes, 0, elementSize_ - bytes);
            }
        }
        cur_ += n * elementSize_;
        from += n * stride;
        count -= n;
        Publish(n);
    }
}

void SegmentStore::Clear() {
    size_.store(0, std::memory_order_release);
    // With null pointers and entered_ at 0 the next append enters segment 0 again, which is
    // already allocated. The memory stays charged to the budget.
    cur_ = end_ = segmentEnd_ = nullptr;
    entered_ = 0;
    if (!releaseOnClear_) return;
    const uint64_t page = SystemPageSize();
    for (Segment& s : segments_) {
        if (s.on_file) continue;
        // The pages read as zero afterwards; a reader still walking the old elements stays
        // inside valid memory.
        s.ready = 0;
        // Whole pages alone can be dropped, so the length is rounded down: with pages of 4096
        // bytes, 10000 becomes 8192.
        if (s.bytes >= page) madvise(s.base, s.bytes / page * page, MADV_DONTNEED);
    }
}

void SegmentStore::OpenFile() {
    if (!file_) file_ = std::make_unique<COVFileArrayImp>(records_);
}

std::filesystem::path SegmentStore::FilePath() const {
    return file_ ? file_->Path() : std::filesystem::path();
}

void SegmentStore::PushBackSlow(const void* element) {
    // Leaves room for at least one element, so the copy needs no further check.
    Advance();
    std::memcpy(cur_, element, elementSize_);
    cur_ += elementSize_;
    Publish(1);
}

void SegmentStore::Advance() {
    // cur_ short of the segment's end means that just the prepared stretch is used up.
    if (cur_ && cur_ != segmentEnd_)
        end_ = Prefault(cur_);
    else
        NextSegment();
}

// Returns the new write limit, at least one element past `from`, even for elements larger than
// kPrefaultBytes. `from` must lie in the segment entered last and have room for an element.
std::byte* SegmentStore::Prefault(std::byte* from) {
    const uint64_t room = static_cast<uint64_t>(segmentEnd_ - from);
    const uint64_t elements = std::max<uint64_t>(1, std::min(room, kPrefaultBytes) / elementSize_);
    std::byte* to = from + elements * elementSize_;
    Segment& s = segments_[entered_ - 1];
    const uint64_t end = static_cast<uint64_t>(to - s.base);
    // Pages faulted in before and kept since need nothing; a few pages are not worth a call.
    if (end > s.ready && end - s.ready >= kPrefaultMinBytes &&
        g_prefault.load(std::memory_order_relaxed)) {
        const uint64_t page = SystemPageSize();
        // The start is rounded up and the end down to whole pages. With pages of 4096 bytes, ready
        // 10000 and end 100000 give the range 12288 to 98304; the partial pages fault in when
        // written.
        const uint64_t first =
            (std::max(s.ready, static_cast<uint64_t>(from - s.base)) + page - 1) / page * page;
        const uint64_t last = end / page * page;
        // EINVAL is taken to mean that the system lacks the request. Other failures leave it on,
        // since the pages still fault in one by one.
        if (last > first && madvise(s.base + first, last - first, MADV_POPULATE_WRITE) != 0 &&
            errno == EINVAL)
            g_prefault.store(false, std::memory_order_relaxed);
    }
    // Raised even when the call was skipped or failed, so the same stretch is not requested again.
    s.ready = std::max(s.ready, end);
    return to;
}

void SegmentStore::NextSegment() {
    // Segments kept by a Clear or added by Reserve are used before a new one is made.
    if (entered_ == segments_.size()) AddSegment();
    Enter(entered_);
}

void SegmentStore::AddSegment() {
    const uint64_t k = segments_.size();
    // The table and the vector get their room before the allocation: if either throws, there is no
    // segment yet that could be lost.
    EnsureTable(k + 1);
    segments_.reserve(k + 1);
    const Segment s = Allocate(layout_.Capacity(k) * elementSize_);
    segments_.push_back(s);
    // Readers look at this slot only for elements published after it is written.
    table_.load(std::memory_order_relaxed)[k] = s.base;
}

// Allocates segments ahead without entering them. With room for 100 and next capacities of 256,
// 512 and 1024, a count of 1000 leaves 900, then 644, then 132, then 0, so three segments must
// exist. Later appends may still go through Advance, but within this count they allocate nothing.
void SegmentStore::Reserve(uint64_t count) {
    // Room left in the segment being filled (none before the first or after a Clear).
    const uint64_t room = cur_ ? static_cast<uint64_t>(segmentEnd_ - cur_) / elementSize_ : 0;
    if (count <= room) return;
    uint64_t need = count - room;
    for (uint64_t k = entered_; need > 0; ++k) {
        if (k == segments_.size()) AddSegment();
        // The minimum keeps the unsigned `need` from wrapping below 0 at the last segment.
        need -= std::min(need, layout_.Capacity(k));
    }
}

void SegmentStore::Enter(uint64_t segment) {
    cur_ = segments_[segment].base;
    segmentEnd_ = cur_ + layout_.Capacity(segment) * elementSize_;
    // Set before Prefault, which finds the current segment as entered_ - 1.
    entered_ = segment + 1;
    end_ = Prefault(cur_);
}

void SegmentStore::EnsureTable(uint64_t segments) {
    if (segments <= tableCapacity_) return;
    // Starts at 32 slots and doubles, so the 33rd segment brings a table of 64.
    const uint64_t capacity = std::max<uint64_t>({segments, 2 * tableCapacity_, 32});
    // Makes the push_back below unable to throw; otherwise table_ could be left pointing at a
    // table already freed.
    tables_.reserve(tables_.size() + 1);
    auto table = std::make_unique<std::byte*[]>(capacity);  // zeroed
    for (uint64_t i = 0; i < segments_.size(); ++i) table[i] = segments_[i].base;
    // The old table stays alive: a reader may still be looking at it.
    table_.store(table.get(), std::memory_order_release);
    tables_.push_back(std::move(table));
    tableCapacity_ = capacity;
}

// Memory comes first unless the placement is the file. Once memory is refused, a store allowed to
// spill takes later segments from the file too, without asking the budget again.
SegmentStore::Segment SegmentStore::Allocate(uint64_t bytes) {
    if (placement_ == Placement::kFile || spilled_) return FromFile(bytes);
    if (std::byte* p = FromMemory(bytes)) return {p, bytes, false};
    if (placement_ == Placement::kMemory) throw std::bad_alloc();
    Segment s = FromFile(bytes);
    // Set after FromFile has succeeded: if that throws, the next attempt tries memory again.
    spilled_ = true;
    return s;
}

// Null means that either the budget or the allocator refused; in the second case the charge is
// taken back. The page alignment is what madvise needs, and the destructor must free with the same
// one.
std::byte* SegmentStore::FromMemory(uint64_t bytes) {
    if (!MemoryBudget::TryCharge(bytes)) return nullptr;
    void* p = ::operator new(bytes, std::align_val_t(SystemPageSize()), std::nothrow);
    if (!p) {
        MemoryBudget::Release(bytes);
        return nullptr;
    }
    memoryBytes_.fetch_add(bytes, std::memory_order_relaxed);
    return static_cast<std::byte*>(p);
}

SegmentStore::Segment SegmentStore::FromFile(uint64_t bytes) {
    OpenFile();
    std::byte* p = file_->MapPiece(bytes);
    // The file's total size replaces the old figure, whereas memoryBytes_ is added up segment by
    // segment.
    fileBytes_.store(file_->FileSize(), std::memory_order_relaxed);
    return {p, bytes, true};
}

}  // namespace Orvane3
