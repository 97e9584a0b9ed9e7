#include "Quorril/OVArray.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Quorril/OVErrors.h"
#include "Quorril/SegmentStore.h"
#include "TestSupport.h"

using namespace Orvane3;

namespace {

class Arrays : public TempFolders {};

// Element i of a test array of `size` bytes per cell.
std::vector<unsigned char> Cell(uint64_t i, uint32_t size) {
    std::vector<unsigned char> c(size);
    uint64_t x = i * 0x9E3779B97F4A7C15ull + 7;
    for (uint32_t k = 0; k < size; ++k)
        c[k] = static_cast<unsigned char>((x >> (8 * (k % 8))) + k / 8);
    return c;
}

// Little-endian cells of `size` bytes holding `v` (what an array of that width stores).
std::vector<unsigned char> Packed(const std::vector<int64_t>& values, uint32_t size,
                                  uint32_t gap = 0) {
    std::vector<unsigned char> out;
    for (int64_t v : values) {
        for (uint32_t k = 0; k < size; ++k)
            out.push_back(static_cast<unsigned char>(k < 8 ? v >> (8 * k) : 0));
        out.insert(out.end(), gap, 0xEE);
    }
    return out;
}

const uint32_t kAppendable[] = {kAutoVectorArray, kAutoDequeArray, kVectorArray, kDequeArray,
                                kFileArray};

TEST_F(Arrays, FindLastNotAboveOverEveryKindAndWidth) {
    const std::vector<int64_t> elements = {3, 5, 5, 5, 9};
    struct Case {
        int64_t value;
        uint64_t expected;
    } cases[] = {{0, 0}, {3, 0}, {4, 0}, {5, 3}, {6, 3}, {9, 4}, {200, 4}};
    for (uint32_t width : {1u, 2u, 4u, 8u}) {
        // Views of a caller's buffer: packed, and with a gap of 3 bytes after each element.
        std::vector<unsigned char> packed = Packed(elements, width);
        std::vector<unsigned char> spaced = Packed(elements, width, 3);
        std::vector<std::unique_ptr<IOVArray>> arrays;
        for (uint32_t kind : kAppendable) {
            arrays.push_back(MakeArray(width, kind));
            for (int64_t e : elements) arrays.back()->PushBack(Packed({e}, width).data());
        }
        arrays.push_back(MakeArray(width, kBufferArray, packed.data(), packed.size()));
        arrays.push_back(MakeArray(width, kCrossBufferArray, spaced.data(), packed.size(), 3));
        for (auto& a : arrays) {
            ASSERT_EQ(a->Size(), elements.size());
            for (const Case& c : cases)
                EXPECT_EQ(a->FindLastNotAbove(Packed({c.value}, width).data()), c.expected)
                    << "width " << width << " value " << c.value;
        }
        auto empty = MakeArray(width, kDequeArray);
        EXPECT_EQ(empty->FindLastNotAbove(Packed({5}, width).data()), 0u);
    }
    // 32-bit values compare unsigned, 64-bit ones signed.
    auto u32 = MakeArray(4, kVectorArray);
    for (uint32_t v : {0u, 0xFFFFFFFFu}) u32->PushBack(&v);
    const uint32_t one = 1;
    EXPECT_EQ(u32->FindLastNotAbove(&one), 0u);
    auto i64 = MakeArray(8, kVectorArray);
    for (int64_t v : {int64_t{-1}, int64_t{0}}) i64->PushBack(&v);
    for (auto [value, expected] : {std::pair<int64_t, uint64_t>{-1, 0}, {0, 1}, {-5, 0}})
        EXPECT_EQ(i64->FindLastNotAbove(&value), expected) << value;
}

TEST_F(Arrays, FindLastNotAboveMatchesUpperBoundOverManySegments) {
    std::mt19937_64 rng(5);
    std::vector<int64_t> positions;
    for (int64_t p = 0; positions.size() < 200000;) positions.push_back(p += rng() % 3);
    for (uint32_t kind : {kDequeArray, kFileArray}) {
        auto a = MakeArray(8, kind);
        a->Append(positions.data(), positions.size());
        for (int q = 0; q < 2000; ++q) {
            const int64_t value = static_cast<int64_t>(rng() % (positions.back() + 10)) - 5;
            const auto ub = std::upper_bound(positions.begin(), positions.end(), value);
            const uint64_t expected = ub == positions.begin() ? 0 : (ub - positions.begin()) - 1;
            ASSERT_EQ(a->FindLastNotAbove(&value), expected) << value;
        }
    }
}

TEST(RecordOrder, IsLessOnlyWhenEveryByteIsBelow) {
    struct Case {
        std::vector<unsigned char> a, b;
        bool less;
    } cases[] = {
        {{1, 5}, {2, 3}, false}, {{2, 3}, {1, 5}, false}, {{1, 2}, {2, 3}, true},
        {{1, 2}, {1, 3}, false}, {{}, {}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordLess(c.a.data(), c.b.data(), static_cast<uint32_t>(c.a.size())), c.less);
}

// Every appendable kind, for numbers and records, across many segments; then Clear and
// appending again from the start.
TEST_F(Arrays, AppendReadClearAndAppendAgain) {
    for (uint32_t kind : kAppendable) {
        for (uint32_t width : {1u, 2u, 3u, 4u, 8u, 13u, 16u}) {
            SCOPED_TRACE(::testing::Message() << "kind " << kind << " width " << width);
            auto a = MakeArray(width, kind);
            ASSERT_TRUE(a);
            const uint32_t size = a->ElementSize();
            const uint64_t n = (600 << 10) / size;  // a dozen segments or more
            for (uint64_t i = 0; i < n / 2; ++i) a->PushBack(Cell(i, size).data());
            std::vector<unsigned char> bulk;
            for (uint64_t i = n / 2; i < n; ++i) {
                auto c = Cell(i, size);
                bulk.insert(bulk.end(), c.begin(), c.end());
            }
            a->Append(bulk.data(), n - n / 2);
            ASSERT_EQ(a->Size(), n);

            std::vector<unsigned char> cell(size);
            for (uint64_t i = 0; i < n; i += 1 + i / 7) {
                a->GetAt(i, cell.data());
                ASSERT_EQ(cell, Cell(i, size)) << i;
                ASSERT_EQ(0, std::memcmp(a->GetElementAddress(i), cell.data(), size));
            }
            a->Back(cell.data());
            EXPECT_EQ(cell, Cell(n - 1, size));
            std::vector<unsigned char> range(1000 * size);
            a->Read(n - 1000, 1000, range.data());
            EXPECT_TRUE(std::equal(range.end() - size, range.end(), Cell(n - 1, size).begin()));
            EXPECT_THROW(a->Read(n - 10, 11, range.data()), std::out_of_range);
            EXPECT_THROW(a->GetAt(n, cell.data()), std::out_of_range);
            if (width > 8) {
                // A record's GetAt gives the address of the record in the array.
                EXPECT_EQ(a->GetAt(5, cell.data()), a->GetElementAddress(5));
            }

            a->Clear();
            EXPECT_EQ(a->Size(), 0u);
            EXPECT_THROW(a->Back(cell.data()), std::out_of_range);
            for (uint64_t i = 0; i < 3; ++i) a->PushBack(Cell(i + 1000000, size).data());
            ASSERT_EQ(a->Size(), 3u);
            for (uint64_t i = 0; i < 3; ++i) {
                a->GetAt(i, cell.data());
                EXPECT_EQ(cell, Cell(i + 1000000, size));
            }
        }
    }
}

TEST_F(Arrays, FactoryMakesTheKindAndWidthAsked) {
    CArrayFactory factory;
    EXPECT_EQ(factory.Create(4, 8, nullptr, 0, 0), nullptr);
    EXPECT_EQ(factory.Create(kMaxRecordSize + 1, kVectorArray, nullptr, 0, 0), nullptr);
    struct Case {
        uint32_t width, cell;
    } widths[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 9}, {100, 100}};
    for (uint32_t kind : kAppendable)
        for (const Case& c : widths) EXPECT_EQ(MakeArray(c.width, kind)->ElementSize(), c.cell);

    // Kinds 5 and 6 are the same view; 10 bytes of 4-byte elements are 2 elements.
    unsigned char bytes[10] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0};
    for (uint32_t kind : {kBufferArray, kBufferArrayData}) {
        auto a = MakeArray(4, kind, bytes, sizeof bytes);
        ASSERT_EQ(a->Size(), 2u);
        uint32_t v = 0;
        a->Back(&v);
        EXPECT_EQ(v, 2u);
        EXPECT_EQ(a->GetElementAddress(1), bytes + 4);
    }
    // 2-byte elements with a gap of 6: 8 bytes of elements make 4 elements over 32 bytes.
    unsigned char area[32] = {};
    for (int i = 0; i < 4; ++i) area[i * 8] = static_cast<unsigned char>(10 + i);
    auto cross = MakeArray(2, kCrossBufferArray, area, 8, 6);
    ASSERT_EQ(cross->Size(), 4u);
    EXPECT_EQ(cross->GetElementAddress(1), area + 8);
    uint16_t v16 = 0;
    cross->GetAt(3, &v16);
    EXPECT_EQ(v16, 13);
}

TEST_F(Arrays, BufferViewsReadOnlyTheirElements) {
    // 3-byte values in a buffer of exactly their size: each is read as 3 bytes into a 4-byte
    // cell, so the last one does not read past the buffer (the address sanitizer checks this).
    auto buffer = std::make_unique<unsigned char[]>(9);
    const auto packed = Packed({0x010203, 0x0A0B0C, 0xFFFFFF}, 3);
    std::copy(packed.begin(), packed.end(), buffer.get());
    auto a = MakeArray(3, kBufferArray, buffer.get(), 9);
    ASSERT_EQ(a->Size(), 3u);
    uint32_t v = 0xDEADBEEF;
    a->Back(&v);
    EXPECT_EQ(v, 0xFFFFFFu);
    const uint32_t probe = 0x0A0B0C;
    EXPECT_EQ(a->FindLastNotAbove(&probe), 1u);
    uint32_t cells[3];
    a->Read(0, 3, cells);
    EXPECT_EQ(cells[0], 0x010203u);

    // Records with a gap.
    auto records = Packed({0x1111, 0x2222}, 10, 2);
    auto r = MakeArray(10, kCrossBufferArray, records.data(), 20, 2);
    ASSERT_EQ(r->Size(), 2u);
    unsigned char rec[10];
    EXPECT_EQ(r->GetAt(1, rec), records.data() + 12);
    EXPECT_EQ(rec[0], 0x22);

    // Nothing is appended to a caller's buffer or removed from it.
    for (IOVArray* view : {a.get(), r.get()}) {
        const uint64_t n = view->Size();
        EXPECT_THROW(view->PushBack(rec), NotImplementedError);
        EXPECT_THROW(view->Append(rec, 1), NotImplementedError);
        EXPECT_THROW(view->Clear(), NotImplementedError);
        EXPECT_EQ(view->Size(), n);
    }
    try {
        a->Clear();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The method or operation is not implemented.");
    }
    EXPECT_EQ(MakeArray(4, kBufferArray, nullptr, 100)->Size(), 0u);
}

// Spans let readers walk elements in place: every element of an array lies in the span of
// some index before it, at the span's stride.
TEST_F(Arrays, SpansCoverEveryElementInPlace) {
    auto deque = MakeArray(8, kDequeArray);
    for (int64_t i = 0; i < 100000; ++i) deque->PushBack(&i);
    auto records = Packed({1, 2, 3, 4}, 10, 2);
    auto cross = MakeArray(10, kCrossBufferArray, records.data(), 40, 2);
    auto narrow_buffer = Packed({1, 2, 3}, 3);
    auto narrow = MakeArray(3, kBufferArray, narrow_buffer.data(), 9);
    for (IOVArray* a : {deque.get(), cross.get()}) {
        std::vector<unsigned char> cell(a->ElementSize());
        for (uint64_t i = 0; i < a->Size();) {
            const ArraySpan span = a->GetSpan(i);
            ASSERT_GT(span.count, 0u) << i;
            const uint64_t n = std::min(span.count, a->Size() - i);
            for (uint64_t k = 0; k < n; k += 997) {
                a->GetAt(i + k, cell.data());
                ASSERT_EQ(std::memcmp(span.at + k * span.stride, cell.data(), cell.size()), 0);
            }
            i += n;
        }
        EXPECT_EQ(a->GetSpan(a->Size()).count, 0u);
    }
    EXPECT_EQ(cross->GetSpan(1).stride, 12u);
    EXPECT_EQ(narrow->GetSpan(0).count, 0u);  // 3-byte numbers in 4-byte cells: GetAt only
}

// After Reserve, pushes need no memory: they succeed even when none is left, so that a run's
// index entry and value go in together or not at all.
TEST_F(Arrays, ReservedPushesNeedNoMoreMemory) {
    for (const uint32_t width : {1u, 8u, 4096u}) {
        auto a = MakeArray(width, kVectorArray);
        std::vector<unsigned char> cell(width, 7);
        // Up to the end of a segment, then reserve two across its border.
        const uint64_t first = SegmentLayout(width).Capacity(0);
        for (uint64_t i = 0; i + 1 < first; ++i) a->PushBack(cell.data());
        a->Reserve(2);
        MemoryBudget::SetLimit(MemoryBudget::Used());
        EXPECT_NO_THROW(a->PushBack(cell.data()));
        EXPECT_NO_THROW(a->PushBack(cell.data()));
        EXPECT_EQ(a->Size(), first + 1);
        // Without a reservation the next segment finds no memory.
        for (uint64_t i = a->Size(); i < SegmentLayout(width).Start(2); ++i)
            a->PushBack(cell.data());
        EXPECT_THROW(a->PushBack(cell.data()), std::bad_alloc);
        EXPECT_THROW(a->Reserve(1), std::bad_alloc);
        MemoryBudget::ResetLimit();
    }
    unsigned char buffer[8] = {};
    EXPECT_THROW(MakeArray(4, kBufferArray, buffer, 8)->Reserve(1), NotImplementedError);
}

TEST(Arrays64, CountsAndIndexesPassFourGigaElements) {
    // A view over 5 GiB of untouched address space: counts do not wrap at 2^32.
    const uint64_t bytes = uint64_t{5} << 30;
    void* area =
        mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED) GTEST_SKIP() << "no address space for the view";
    auto a = MakeArray(1, kBufferArray, area, bytes);
    EXPECT_EQ(a->Size(), bytes);
    uint8_t v = 1;
    a->GetAt(bytes - 1, &v);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(a->FindLastNotAbove(&v), bytes - 1);
    auto cross = MakeArray(2, kCrossBufferArray, area, bytes / 2, 2);
    EXPECT_EQ(cross->Size(), bytes / 4);
    EXPECT_EQ(cross->GetElementAddress(bytes / 4 - 1), static_cast<char*>(area) + bytes - 4);
    munmap(area, bytes);

    // The segment layout places indexes far past 2^32 where the sum of the segments puts them.
    for (uint32_t size : {1u, 8u, 13u, 3u << 20, 9u << 20}) {
        SegmentLayout layout(size);
        uint64_t start = 0, k = 0;
        for (; start + layout.Capacity(k) <= (uint64_t{1} << 34) / size; ++k) {
            ASSERT_EQ(layout.Start(k), start);
            start += layout.Capacity(k);
        }
        for (uint64_t index : {uint64_t{0}, start - 1, start, start + 12345, uint64_t{1} << 32,
                               (uint64_t{1} << 32) + 7, uint64_t{1} << 45}) {
            uint64_t segment, offset;
            layout.Locate(index, segment, offset);
            ASSERT_LT(offset, layout.Capacity(segment)) << size << " " << index;
            ASSERT_EQ(layout.Start(segment) + offset, index) << size << " " << index;
        }
    }
}

}  // namespace
