// The typed arrays of the data manager: every data set keeps its index array of run positions
// and its data array of run values in arrays of this interface.
//
// An array holds elements of one width.  Widths map to element types:
//   0 or 1 -> uint8, 2 -> uint16, 3 or 4 -> uint32, 5 to 8 -> int64, above 8 -> byte records
// of exactly that many bytes.  Values cross the interface as untyped pointers to a cell of the
// element type's size (records: of the record size); the caller owns the cell.  Indexes and
// counts are 64-bit.
//
// Concurrency: one thread appends and clears; any number of threads read at the same time.  A
// reader sees each element whole once Size() covers it.
#pragma once

#include <cstdint>
#include <filesystem>

namespace Orvane3 {

class SegmentStore;

// The kinds an array can be made as (the STOREMODE of a write manager's description).
enum ArrayKind : uint32_t {
    kAutoVectorArray = 0,   // memory while the budget allows, then a temporary file
    kAutoDequeArray = 1,    // the same; Clear gives the memory pages back
    kVectorArray = 2,       // memory only; fails with std::bad_alloc past the budget
    kDequeArray = 3,        // the same; Clear gives the memory pages back
    kFileArray = 4,         // a temporary file
    kBufferArray = 5,       // read-only view of a caller's packed elements
    kBufferArrayData = 6,   // the same as kind 5
    kCrossBufferArray = 7,  // read-only view of a caller's elements separated by a gap
};

// The widest record an array takes.
constexpr uint32_t kMaxRecordSize = 0x800000;

// A piece of an array's storage: `count` elements from `at` on, `stride` bytes apart, each a
// whole cell.  The piece stays valid memory while the array exists; past Size() it holds no
// elements yet.
struct ArraySpan {
    const std::byte* at = nullptr;
    uint64_t count = 0;
    uint64_t stride = 0;
};

// Where an array keeps its elements.
struct ArrayStorage {
    uint64_t memory_bytes = 0;   // memory the array has allocated
    uint64_t file_bytes = 0;     // size of its temporary file
    std::filesystem::path file;  // the temporary file, empty when it has none
};

class IOVArray {
public:
    virtual ~IOVArray() = default;

    // Copies element `index` into the cell and returns the cell; for records the address of
    // the record in the array's storage.  Throws std::out_of_range at or past Size().
    virtual void* GetAt(uint64_t index, void* cell) = 0;
    virtual void* GetAt(uint64_t index, void* cell) const = 0;
    // Appends a copy of the value.  Throws std::bad_alloc (memory), DataFileError (temporary
    // file) or NotImplementedError (an array over a caller's buffer); the array then keeps what
    // it held.
    virtual void PushBack(const void* cell) = 0;
    // Copies the last element into the cell; std::out_of_range when empty.
    virtual void Back(void* cell) const = 0;
    // The largest index whose element is not above the value (the last of equal ones); 0 when
    // every element is above it or the array is empty.  Numbers compare unsigned, the 64-bit
    // type signed; records with RecordLess.
    virtual uint64_t FindLastNotAbove(const void* cell) const = 0;
    // Removes every element (NotImplementedError over a caller's buffer).
    virtual void Clear() = 0;
    virtual uint64_t Size() const = 0;

    // Bytes per element: the size of a cell.
    virtual uint32_t ElementSize() const = 0;
    // The address of element `index` in the array's storage, valid while the array exists
    // (and, for an array over a caller's buffer, while the buffer does).  std::out_of_range at
    // or past Size().
    virtual const void* GetElementAddress(uint64_t index) const = 0;
    // Copies elements [first, first + count) into consecutive cells.  std::out_of_range when
    // the range passes Size().
    virtual void Read(uint64_t first, uint64_t count, void* cells) const = 0;
    // Appends `count` consecutive cells, as PushBack of each.
    virtual void Append(const void* cells, uint64_t count) = 0;
    // Appends `count` elements whose first `bytes` bytes (at most a cell) lie `stride` bytes
    // apart from `first` on; the rest of each cell is zero.  As Append otherwise.
    virtual void AppendStrided(const void* first, uint64_t count, uint64_t stride,
                               uint32_t bytes) = 0;
    // Makes sure that the next `count` PushBack calls cannot fail: afterwards they need no
    // memory and no file.  Throws as PushBack does (the array is unchanged then).
    virtual void Reserve(uint64_t count) = 0;
    // The piece of storage that holds element `index` (below Size()), for reading elements
    // in place; an empty span (count 0) when the elements must be read with GetAt (past
    // Size(), or numbers held narrower than their cells).
    virtual ArraySpan GetSpan(uint64_t index) const = 0;
    // Where the elements are; call it on the appending thread.
    virtual ArrayStorage Storage() const = 0;
    // The storage of an array that holds its elements itself, for the appending thread to
    // append into directly (what PushBack does, without a call per element); null for an array
    // over a caller's buffer.
    virtual SegmentStore* Segments() { return nullptr; }
};

// The record order: a is less than b when every byte of a is below the byte of b at the same
// place (unsigned); always true for size 0.  This is a dominance order, not a lexicographic
// one: of two records where one byte is smaller and another larger, neither is less.
bool RecordLess(const void* a, const void* b, uint32_t size);

// Makes arrays by kind.  The caller owns the array and destroys it through its destructor.
class IArrayFactory {
public:
    virtual ~IArrayFactory() = default;
    // `buffer`, `byte_size` and `gap` matter only for kinds 5 to 7: the caller's buffer, the
    // bytes of its elements (without gaps) and the bytes between two elements.  Answers null
    // for an unknown kind and for a width above kMaxRecordSize.
    virtual IOVArray* Create(uint32_t width, uint32_t kind, void* buffer, uint64_t byte_size,
                             uint32_t gap) = 0;
};

class CArrayFactory : public IArrayFactory {
public:
    IOVArray* Create(uint32_t width, uint32_t kind, void* buffer, uint64_t byte_size,
                     uint32_t gap) override;

    virtual IOVArray* CreateAutoVectorArray(uint32_t width);
    virtual IOVArray* CreateAutoDequeArray(uint32_t width);
    virtual IOVArray* CreateVectorArray(uint32_t width);
    virtual IOVArray* CreateDequeArray(uint32_t width);
    // Makes the temporary file at once; when that fails, the first append reports it.
    virtual IOVArray* CreateFileArray(uint32_t width);
    virtual IOVArray* CreateCrossBufferArray(uint32_t width, void* buffer, uint64_t byte_size,
                                             uint32_t gap);
    virtual IOVArray* CreateBufferArray(uint32_t width, void* buffer, uint64_t byte_size);
};

}  // namespace Orvane3
