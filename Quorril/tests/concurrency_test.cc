#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "Quorril/DataBufferManager.h"
#include "Quorril/MemoryBudget.h"
#include "Quorril/OVArray.h"
#include "TestSupport.h"

using namespace Orvane3;

namespace {

// Starts `n` readers and returns once each of them runs.
template <class F>
std::vector<std::thread> StartReaders(int n, F reader) {
    std::atomic<int> running{0};
    std::vector<std::thread> threads;
    for (int s = 1; s <= n; ++s)
        threads.emplace_back([&running, reader, s] {
            running.fetch_add(1);
            reader(static_cast<uint32_t>(s));
        });
    while (running.load() < n) std::this_thread::yield();
    return threads;
}

// Gives the readers up to five seconds to finish a first check after the writer is done.
void WaitForAFirstCheck(const std::atomic<uint64_t>& checks) {
    for (int k = 0; k < 5000 && checks.load() == 0; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The value of element i of a data array of `width` bytes: every byte depends on i, so a read
// that mixes two elements or catches one half-written shows.
void Expected(uint64_t i, uint32_t width, unsigned char* cell) {
    uint64_t x = (i + 1) * 0x9E3779B97F4A7C15ull;
    for (uint32_t k = 0; k < width; ++k) {
        if (k % 8 == 0 && k) x = x * 0x2545F4914F6CDD1Dull + i;
        cell[k] = static_cast<unsigned char>(x >> (8 * (k % 8)));
    }
}

class ConcurrentArrays : public TempFolders {};

// One thread appends runs (a position to an index array, a value to a data array), three
// threads read what is there meanwhile: elements, ranges, the last element and the position
// search.  The automatic arrays pass from memory to their temporary file on the way.
TEST_F(ConcurrentArrays, ReadersSeeWholeElementsWhileArraysGrow) {
    constexpr uint64_t kRuns = 200000;
    struct Case {
        uint32_t kind;
        uint32_t width;
        uint64_t budget;
    } cases[] = {
        {kAutoVectorArray, 8, 128 << 10}, {kAutoDequeArray, 1, 128 << 10},
        {kAutoDequeArray, 16, 128 << 10}, {kVectorArray, 2, 1ull << 30},
        {kDequeArray, 8, 1ull << 30},     {kFileArray, 4, 1ull << 30},
        {kFileArray, 13, 1ull << 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " width " << c.width);
        MemoryBudget::SetLimit(MemoryBudget::Used() + c.budget);
        auto index = MakeArray(8, c.kind);
        auto data = MakeArray(c.width, c.kind);
        const uint32_t cell_size = data->ElementSize();
        std::atomic<bool> done{false};
        std::atomic<uint64_t> checks{0};

        auto reader = [&](uint32_t seed) {
            std::mt19937_64 rng(seed);
            std::vector<unsigned char> cell(cell_size), want(cell_size), range(8 * cell_size);
            while (!done.load(std::memory_order_acquire)) {
                const uint64_t n = data->Size();
                if (n == 0) continue;
                const uint64_t i = rng() % n;
                data->GetAt(i, cell.data());
                Expected(i, c.width, want.data());
                ASSERT_EQ(0, std::memcmp(cell.data(), want.data(), c.width)) << "element " << i;
                const uint64_t k = std::min<uint64_t>(8, n - i);
                data->Read(i, k, range.data());
                for (uint64_t j = 0; j < k; ++j) {
                    Expected(i + j, c.width, want.data());
                    ASSERT_EQ(0, std::memcmp(&range[j * cell_size], want.data(), c.width));
                }
                // Positions ascend by 3: the run holding 3i + 1 is i.
                const int64_t position = 3 * static_cast<int64_t>(i) + 1;
                ASSERT_EQ(index->FindLastNotAbove(&position), i);
                int64_t last;
                index->Back(&last);
                ASSERT_GE(last, 3 * static_cast<int64_t>(i));
                ASSERT_EQ(last % 3, 0);
                checks.fetch_add(1, std::memory_order_relaxed);
            }
        };
        std::vector<std::thread> readers = StartReaders(3, reader);
        std::vector<unsigned char> cell(cell_size);
        for (uint64_t i = 0; i < kRuns; ++i) {
            const int64_t position = 3 * static_cast<int64_t>(i);
            Expected(i, c.width, cell.data());
            index->PushBack(&position);  // the index first, as a write manager does
            data->PushBack(cell.data());
        }
        WaitForAFirstCheck(checks);
        done.store(true, std::memory_order_release);
        for (auto& r : readers) r.join();
        EXPECT_GT(checks.load(), 0u);
        if (c.kind == kAutoVectorArray || c.kind == kAutoDequeArray) {
            EXPECT_GT(index->Storage().file_bytes, 0u);  // went on in the file
            EXPECT_GT(index->Storage().memory_bytes, 0u);
        }
    }
}

// Searches while the writer appends: every answer must hold for the values appended when the
// search ran.  Bit b of value t flips every kPeriod[b] values.
TEST(ChangeIndex, SearchesWhileValuesAreAppended) {
    constexpr uint64_t kPeriod[3] = {7, 1009, 100003};
    constexpr uint64_t kTotal = 400000;
    auto f = [&](uint64_t t) {
        uint16_t v = 0;
        for (int b = 0; b < 3; ++b) v |= static_cast<uint16_t>(((t / kPeriod[b]) & 1) << b);
        return v;
    };
    auto data = NewDataHolder(2);
    auto index = CreateDataBufferManager(2, data);
    std::atomic<bool> done{false};
    std::atomic<uint64_t> checks{0};

    auto reader = [&](uint32_t seed) {
        std::mt19937_64 rng(seed);
        while (!done.load(std::memory_order_acquire)) {
            const uint64_t n = index->Count();
            if (n == 0) continue;
            const uint64_t i = rng() % n;
            const int b = static_cast<int>(rng() % 3);
            const uint16_t mask = static_cast<uint16_t>(1u << b);
            const uint64_t change_after = (i / kPeriod[b] + 1) * kPeriod[b];
            uint64_t at = i;
            uint16_t value = 0;
            if (index->FindNext(&mask, &value, &at)) {
                ASSERT_EQ(at, change_after);
                ASSERT_EQ(value, f(at) & mask);
            } else {
                // Not appended yet: the answer is the last index or, when the bit never
                // changed so far, the count.
                ASSERT_LE(at, change_after);
            }
            at = i;
            ASSERT_TRUE(index->FindPrev(&mask, &value, &at));
            ASSERT_EQ(at, i / kPeriod[b] * kPeriod[b]);
            checks.fetch_add(1, std::memory_order_relaxed);
        }
    };
    std::vector<std::thread> readers = StartReaders(3, reader);
    for (uint64_t t = 0; t < kTotal; ++t) {
        const uint16_t v = f(t);
        data->Get()->PushBack(&v);
        index->Append(&v);
    }
    WaitForAFirstCheck(checks);
    done.store(true, std::memory_order_release);
    for (auto& r : readers) r.join();
    EXPECT_GT(checks.load(), 0u);
}

}  // namespace
