/*
 * Implements the array interface twice: over a SegmentStore that owns the elements, and as a
 * read-only view that computes addresses in a caller's buffer. The factory turns a kind into a
 * placement or a buffer layout, and MakeForWidth turns the width into the element type, so the
 * methods choose between numbers and records at compile time. Both implementations check the index
 * before they form an address, and both share one binary search, which relies on the elements
 * being in ascending order.
 */
#include "Quorril/OVArray.h"

#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "Quorril/OVErrors.h"
#include "Quorril/SegmentStore.h"

namespace Orvane3 {
namespace {

// The element type of records: their size is known at run time only.
struct Record {};

// Selects the record branches at compile time, where the element size comes from a member instead
// of sizeof(T).
template <class T>
constexpr bool kIsRecord = std::is_same_v<T, Record>;

[[noreturn]] void ThrowIndex() {
    throw std::out_of_range("array index out of range");
}

// The search of FindLastNotAbove over n elements; `below(i)` tells whether the value is below
// element i.  It narrows down from the top, so among equal elements the last one wins.
template <class Below>
uint64_t FindLastNotAboveIn(uint64_t n, Below below) {
    // The undecided elements are the `remaining` ones that end at hi; hi itself is the answer once
    // none are left. For 10, 20, 20, 30 and the value 20: index 1 is not above, then index 2 is
    // not above, then index 3 is, so hi drops from 3 to 2.
    uint64_t hi = n - 1;  // wraps for n == 0, answered as 0 below
    uint64_t remaining = n;
    while (remaining > 0) {
        const uint64_t half = remaining / 2;
        if (below(hi - half)) {
            // The probed element and all after it are above the value, so the probe is dropped
            // too: half + 1 elements.
            hi -= half + 1;
            remaining -= half + 1;
        } else {
            // The probed element qualifies but stays out of the count; if everything after it is
            // above the value, hi comes down to exactly this index.
            remaining = half;
        }
    }
    // When every element is above the value, hi has been lowered n times and wrapped past zero, so
    // it fails this test just as the empty array does.
    return hi < n ? hi : 0;
}

template <class T>
bool ValueBelow(const void* value, const std::byte* element, uint32_t size) {
    if constexpr (kIsRecord<T>) {
        return RecordLess(value, element, size);
    } else {
        // Copied into locals because neither pointer need be aligned for T.
        T a, b;
        std::memcpy(&a, value, sizeof(T));
        std::memcpy(&b, element, sizeof(T));
        return a < b;
    }
}

// Arrays that own their elements: kinds 0 to 4 over a SegmentStore.
template <class T>
class COVStoreArray final : public IOVArray {
public:
    // The store is given the cell size, not the requested width, for numbers: width 3 arrives here
    // as uint32_t and takes 4 bytes per element. Only records use record_size.
    COVStoreArray(uint32_t record_size, Placement placement, bool release_on_clear)
        : store_(kIsRecord<T> ? record_size : sizeof(T), placement, release_on_clear,
                 kIsRecord<T>) {
        if (placement == Placement::kFile) {
            try {
                store_.OpenFile();
            } catch (const DataFileError&) {
                // The first append tries again and reports the failure to its caller.
            }
        }
    }

    void* GetAt(uint64_t index, void* cell) override {
        return std::as_const(*this).GetAt(index, cell);
    }
    void* GetAt(uint64_t index, void* cell) const override {
        if (index >= store_.Size()) ThrowIndex();
        const std::byte* p = store_.Address(index);
        CopyOut(cell, p);
        // The cell is filled in both cases; records additionally hand out their place in the
        // store, and the cast is there only because the interface returns a non-const pointer.
        if constexpr (kIsRecord<T>) return const_cast<std::byte*>(p);
        return cell;
    }
    void PushBack(const void* cell) override {
        if constexpr (kIsRecord<T>) {
            store_.PushBack(cell);
        } else {
            // The element size is a template argument here, so the copy length is known at compile
            // time, unlike for records.
            store_.template PushBackFixed<sizeof(T)>(cell);
        }
    }
    void Back(void* cell) const override {
        // Size is read once, so the emptiness test and the index of the last element agree even if
        // the writer appends in between.
        const uint64_t n = store_.Size();
        if (n == 0) ThrowIndex();
        CopyOut(cell, store_.Address(n - 1));
    }
    uint64_t FindLastNotAbove(const void* cell) const override {
        const uint32_t size = store_.ElementSize();
        // The search runs on the size taken at its start; elements appended meanwhile are not
        // considered.
        return FindLastNotAboveIn(store_.Size(), [&](uint64_t i) {
            return ValueBelow<T>(cell, store_.Address(i), size);
        });
    }
    void Clear() override { store_.Clear(); }
    uint64_t Size() const override { return store_.Size(); }
    uint32_t ElementSize() const override { return store_.ElementSize(); }
    const void* GetElementAddress(uint64_t index) const override {
        if (index >= store_.Size()) ThrowIndex();
        return store_.Address(index);
    }
    void Read(uint64_t first, uint64_t count, void* cells) const override {
        store_.Read(first, count, cells);
    }
    void Append(const void* cells, uint64_t count) override { store_.Append(cells, count); }
    void AppendStrided(const void* first, uint64_t count, uint64_t stride,
                       uint32_t bytes) override {
        store_.AppendStrided(first, count, stride, bytes);
    }
    void Reserve(uint64_t count) override { store_.Reserve(count); }
    ArraySpan GetSpan(uint64_t index) const override {
        // Past the end this answers an empty span instead of throwing, which sends the caller to
        // GetAt.
        if (index >= store_.Size()) return {};
        return store_.Span(index);
    }
    ArrayStorage Storage() const override {
        return {store_.MemoryBytes(), store_.FileBytes(), store_.FilePath()};
    }
    SegmentStore* Segments() override { return &store_; }

private:
    void CopyOut(void* cell, const std::byte* element) const {
        if constexpr (kIsRecord<T>) {
            std::memcpy(cell, element, store_.ElementSize());
        } else {
            std::memcpy(cell, element, sizeof(T));  // a single move, no call
        }
    }

    SegmentStore store_;
};

// Read-only views of a caller's buffer: kinds 5 to 7.  Element i lies at buffer + i * (width +
// gap) and is `width` bytes long; a number narrower than its cell (widths 3, 5, 6, 7) is read
// as its low bytes, the rest of the cell zero, so no read passes the element.
template <class T>
class COVBufferArray : public IOVArray {
public:
    // Width 0 counts as 1 in both width_ and stride_. With width 3 and gap 5 the cell has 4 bytes,
    // an element 3, and elements start 8 bytes apart. A null buffer gives count 0, so the view is
    // empty whatever count was passed. The buffer is not copied and must outlive the view.
    COVBufferArray(uint32_t width, const void* buffer, uint64_t count, uint32_t gap)
        : base_(static_cast<const std::byte*>(buffer)),
          cellSize_(kIsRecord<T> ? width : sizeof(T)),
          width_(kIsRecord<T> ? width : std::min<uint32_t>(width ? width : 1, sizeof(T))),
          stride_(uint64_t{width ? width : 1} + gap),
          count_(buffer ? count : 0) {}

    void* GetAt(uint64_t index, void* cell) override {
        return std::as_const(*this).GetAt(index, cell);
    }
    void* GetAt(uint64_t index, void* cell) const override {
        if (index >= count_) ThrowIndex();
        const std::byte* p = Element(index);
        Copy(cell, p);
        if constexpr (kIsRecord<T>) return const_cast<std::byte*>(p);
        return cell;
    }
    void PushBack(const void*) override { throw NotImplementedError(); }
    void Back(void* cell) const override {
        if (count_ == 0) ThrowIndex();
        Copy(cell, Element(count_ - 1));
    }
    uint64_t FindLastNotAbove(const void* cell) const override {
        return FindLastNotAboveIn(count_, [&](uint64_t i) {
            if constexpr (kIsRecord<T>) {
                return RecordLess(cell, Element(i), cellSize_);
            } else {
                // Widened into a full cell first, since ValueBelow reads sizeof(T) bytes and an
                // element may be narrower than that.
                T e;
                Copy(&e, Element(i));
                return ValueBelow<T>(cell, reinterpret_cast<const std::byte*>(&e), cellSize_);
            }
        });
    }
    void Clear() override { throw NotImplementedError(); }
    uint64_t Size() const override { return count_; }
    uint32_t ElementSize() const override { return cellSize_; }
    const void* GetElementAddress(uint64_t index) const override {
        if (index >= count_) ThrowIndex();
        return Element(index);
    }
    void Read(uint64_t first, uint64_t count, void* cells) const override {
        // Written without first + count, which could overflow. With 10 elements, first 8 and count
        // 3 throw because 3 > 2; first 10 with count 0 is a valid empty read.
        if (first > count_ || count > count_ - first) ThrowIndex();
        auto* to = static_cast<std::byte*>(cells);
        // Goes element by element because the source advances by stride_ and the target by
        // cellSize_, which differ with a gap or a narrow width.
        for (uint64_t i = 0; i < count; ++i, to += cellSize_) Copy(to, Element(first + i));
    }
    void Append(const void*, uint64_t) override { throw NotImplementedError(); }
    void AppendStrided(const void*, uint64_t, uint64_t, uint32_t) override {
        throw NotImplementedError();
    }
    void Reserve(uint64_t) override { throw NotImplementedError(); }
    ArraySpan GetSpan(uint64_t index) const override {
        // A span promises whole cells, which elements of width 3, 5, 6 or 7 do not have in the
        // buffer.
        if (index >= count_ || width_ < cellSize_) return {};
        // One span reaches to the end of the view, as the buffer is a single piece with a constant
        // stride.
        return {Element(index), count_ - index, stride_};
    }
    ArrayStorage Storage() const override { return {}; }

private:
    // Does no range check; callers compare the index with count_ first.
    const std::byte* Element(uint64_t index) const { return base_ + index * stride_; }
    void Copy(void* cell, const std::byte* element) const {
        if constexpr (!kIsRecord<T>) {
            // The usual case, with a copy length fixed at compile time; narrow numbers and records
            // go on below.
            if (width_ == sizeof(T)) {
                std::memcpy(cell, element, sizeof(T));
                return;
            }
        }
        // Clears the bytes the element does not supply, which would otherwise keep the cell's old
        // content. There is no sign extension: five bytes of 0xFF read as 1099511627775, not -1.
        if (width_ < cellSize_) std::memset(cell, 0, cellSize_);
        std::memcpy(cell, element, width_);
    }

    const std::byte* base_;
    const uint32_t cellSize_;
    const uint32_t width_;
    const uint64_t stride_;
    const uint64_t count_;
};

// Adds no behaviour of its own: the gap reaches the inherited constructor and is already part of
// the stride.
template <class T>
class COVCrossBufferArray final : public COVBufferArray<T> {
public:
    using COVBufferArray<T>::COVBufferArray;
};

// Makes A<element type of the width>(width, args...).
template <template <class> class A, class... Args>
IOVArray* MakeForWidth(uint32_t width, Args&&... args) {
    // Tested before any allocation, so an oversized width yields null and no array.
    if (width > kMaxRecordSize) return nullptr;
    if (width <= 1) return new A<uint8_t>(width, std::forward<Args>(args)...);
    if (width == 2) return new A<uint16_t>(width, std::forward<Args>(args)...);
    if (width <= 4) return new A<uint32_t>(width, std::forward<Args>(args)...);
    // Widths 5 to 8 become signed, so FindLastNotAbove orders them as signed numbers, unlike the
    // narrower types.
    if (width <= 8) return new A<int64_t>(width, std::forward<Args>(args)...);
    return new A<Record>(width, std::forward<Args>(args)...);
}

uint64_t ElementCount(uint32_t width, uint64_t byte_size) {
    // Rounds down, so an incomplete element at the end is left out: 10 bytes of width 4 make 2
    // elements. Width 0 divides by 1.
    return byte_size / (width ? width : 1);
}

}  // namespace

bool RecordLess(const void* a, const void* b, uint32_t size) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    // One byte that is equal or larger settles it: {1, 5} is less than {2, 6} but not less than
    // {2, 5}.
    for (uint32_t k = 0; k < size; ++k)
        if (!(x[k] < y[k])) return false;
    return true;
}

// Goes through the virtual Create methods, so a derived factory can replace a single kind. The
// buffer arguments are dropped for kinds 0 to 4.
IOVArray* CArrayFactory::Create(uint32_t width, uint32_t kind, void* buffer, uint64_t byte_size,
                                uint32_t gap) {
    switch (kind) {
        case kAutoVectorArray:
            return CreateAutoVectorArray(width);
        case kAutoDequeArray:
            return CreateAutoDequeArray(width);
        case kVectorArray:
            return CreateVectorArray(width);
        case kDequeArray:
            return CreateDequeArray(width);
        case kFileArray:
            return CreateFileArray(width);
        case kBufferArray:
        case kBufferArrayData:
            return CreateBufferArray(width, buffer, byte_size);
        case kCrossBufferArray:
            return CreateCrossBufferArray(width, buffer, byte_size, gap);
        default:
            return nullptr;
    }
}

IOVArray* CArrayFactory::CreateAutoVectorArray(uint32_t width) {
    return MakeForWidth<COVStoreArray>(width, Placement::kAuto, false);
}

// The same class as the vector kind; the final argument, release_on_clear, is the only difference.
IOVArray* CArrayFactory::CreateAutoDequeArray(uint32_t width) {
    return MakeForWidth<COVStoreArray>(width, Placement::kAuto, true);
}

IOVArray* CArrayFactory::CreateVectorArray(uint32_t width) {
    return MakeForWidth<COVStoreArray>(width, Placement::kMemory, false);
}

IOVArray* CArrayFactory::CreateDequeArray(uint32_t width) {
    return MakeForWidth<COVStoreArray>(width, Placement::kMemory, true);
}

IOVArray* CArrayFactory::CreateFileArray(uint32_t width) {
    return MakeForWidth<COVStoreArray>(width, Placement::kFile, false);
}

IOVArray* CArrayFactory::CreateCrossBufferArray(uint32_t width, void* buffer, uint64_t byte_size,
                                                uint32_t gap) {
    // The elements proper fill byte_size; with the gaps the area is byte_size / width * gap
    // bytes longer, and it holds byte_size / width elements.
    return MakeForWidth<COVCrossBufferArray>(width, buffer, ElementCount(width, byte_size), gap);
}

IOVArray* CArrayFactory::CreateBufferArray(uint32_t width, void* buffer, uint64_t byte_size) {
    // A gap of 0 makes the stride equal to the width, which is what packed means here.
    return MakeForWidth<COVBufferArray>(width, buffer, ElementCount(width, byte_size), 0u);
}

}  // namespace Orvane3
