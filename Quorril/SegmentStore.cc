#include "Quorril/SegmentStore.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "Quorril/MemoryBudget.h"
#include "Quorril/TempDataFile.h"

namespace Orvane3 {
namespace {

uint64_t PageSize() {
    static const uint64_t page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<uint64_t>(p) : uint64_t{4096};
    }();
    return page;
}

uint32_t ShiftFor(uint64_t bytes, uint32_t element_size) {
    const uint64_t elements = std::max<uint64_t>(1, bytes / element_size);
    return static_cast<uint32_t>(std::bit_width(elements) - 1);
}

}  // namespace

SegmentLayout::SegmentLayout(uint32_t element_size)
    : first_shift_(ShiftFor(kFirstBytes, element_size)),
      largest_shift_(ShiftFor(kLargestBytes, element_size)),
      ramp_(largest_shift_ - first_shift_),
      ramp_elements_(((uint64_t{1} << ramp_) - 1) << first_shift_) {}

SegmentStore::SegmentStore(uint32_t element_size, Placement placement, bool release_on_clear,
                           bool records)
    : element_size_(element_size ? element_size : 1),
      placement_(placement),
      release_on_clear_(release_on_clear),
      records_(records),
      layout_(element_size_) {}

SegmentStore::~SegmentStore() {
    for (const Segment& s : segments_) {
        if (s.on_file) continue;  // the file back end unmaps its pieces
        ::operator delete(s.base, std::align_val_t(PageSize()));
        MemoryBudget::Release(s.bytes);
    }
}

void SegmentStore::Read(uint64_t first, uint64_t count, void* out) const {
    const uint64_t n = Size();
    if (first > n || count > n - first) throw std::out_of_range("array range out of range");
    auto* to = static_cast<std::byte*>(out);
    ForEachSpan(first, count, [&](const std::byte* p, uint64_t k) {
        std::memcpy(to, p, k * element_size_);
        to += k * element_size_;
    });
}

void SegmentStore::Append(const void* elements, uint64_t count) {
    auto* from = static_cast<const std::byte*>(elements);
    while (count > 0) {
        if (cur_ == end_) NextSegment();
        const uint64_t room = static_cast<uint64_t>(end_ - cur_) / element_size_;
        const uint64_t n = std::min(count, room);
        std::memcpy(cur_, from, n * element_size_);
        cur_ += n * element_size_;
        from += n * element_size_;
        count -= n;
        count_ += n;
        size_.store(count_, std::memory_order_release);
    }
}

void SegmentStore::Clear() {
    count_ = 0;
    size_.store(0, std::memory_order_release);
    cur_ = end_ = nullptr;
    entered_ = 0;
    if (!release_on_clear_) return;
    const uint64_t page = PageSize();
    for (const Segment& s : segments_) {
        // The pages read as zero afterwards; a reader still walking the old elements stays
        // inside valid memory.
        if (!s.on_file && s.bytes >= page) madvise(s.base, s.bytes / page * page, MADV_DONTNEED);
    }
}

void SegmentStore::OpenFile() {
    if (!file_) file_ = std::make_unique<COVFileArrayImp>(records_);
}

std::filesystem::path SegmentStore::FilePath() const {
    return file_ ? file_->Path() : std::filesystem::path();
}

void SegmentStore::NextSegment() {
    if (entered_ < segments_.size()) {
        Enter(entered_);
        return;
    }
    const uint64_t k = segments_.size();
    EnsureTable(k + 1);
    segments_.reserve(k + 1);
    const Segment s = Allocate(layout_.Capacity(k) * element_size_);
    segments_.push_back(s);
    // Readers look at this slot only for elements published after it is written.
    table_.load(std::memory_order_relaxed)[k] = s.base;
    Enter(k);
}

void SegmentStore::Enter(uint64_t segment) {
    cur_ = segments_[segment].base;
    end_ = cur_ + layout_.Capacity(segment) * element_size_;
    entered_ = segment + 1;
}

void SegmentStore::EnsureTable(uint64_t segments) {
    if (segments <= table_capacity_) return;
    const uint64_t capacity = std::max<uint64_t>({segments, 2 * table_capacity_, 32});
    tables_.reserve(tables_.size() + 1);
    auto table = std::make_unique<std::byte*[]>(capacity);  // zeroed
    for (uint64_t i = 0; i < segments_.size(); ++i) table[i] = segments_[i].base;
    // The old table stays alive: a reader may still be looking at it.
    table_.store(table.get(), std::memory_order_release);
    tables_.push_back(std::move(table));
    table_capacity_ = capacity;
}

SegmentStore::Segment SegmentStore::Allocate(uint64_t bytes) {
    if (placement_ == Placement::kFile || spilled_) return FromFile(bytes);
    if (std::byte* p = FromMemory(bytes)) return {p, bytes, false};
    if (placement_ == Placement::kMemory) throw std::bad_alloc();
    Segment s = FromFile(bytes);
    spilled_ = true;
    return s;
}

std::byte* SegmentStore::FromMemory(uint64_t bytes) {
    if (!MemoryBudget::TryCharge(bytes)) return nullptr;
    void* p = ::operator new(bytes, std::align_val_t(PageSize()), std::nothrow);
    if (!p) {
        MemoryBudget::Release(bytes);
        return nullptr;
    }
    memory_bytes_.fetch_add(bytes, std::memory_order_relaxed);
    return static_cast<std::byte*>(p);
}

SegmentStore::Segment SegmentStore::FromFile(uint64_t bytes) {
    OpenFile();
    std::byte* p = file_->MapPiece(bytes);
    file_bytes_.store(file_->FileSize(), std::memory_order_relaxed);
    return {p, bytes, true};
}

}  // namespace Orvane3
