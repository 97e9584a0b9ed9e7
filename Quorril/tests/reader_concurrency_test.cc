// Several threads reading one data set at once, while it is written and when it is complete:
// every thread walks through its own cursor and must get every run right.  The threads do a
// fixed amount of work; a walker that does not reach the end in time fails the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "ManagerTestSupport.h"
#include "platform/folders.h"

namespace quorril_test {
namespace {

constexpr uint64_t kRuns = 200'000;

// StoredRun i: [End(i - 1), End(i)) holding Value(i).
int64_t End(uint64_t i) {
    return static_cast<int64_t>(3 * (i + 1) - (i % 2));
}
uint32_t Value(uint64_t i) {
    return static_cast<uint32_t>(i * 7 + 1) | 0x80000000u;  // never 0; bit 31 never changes
}

void Write(DataSet& set, uint64_t from, uint64_t to) {
    for (uint64_t i = from; i < to; ++i) {
        const uint32_t v = Value(i);
        ASSERT_TRUE(set.writer->Append(i ? End(i - 1) : 0, End(i), &v));
    }
}

// Walks from run `run` on as far as the data reaches, checking every run; returns the run it
// stopped at.  `errors` counts wrong answers.
uint64_t WalkFrom(IReadDataManager* reader, uint64_t run, std::atomic<int>& errors) {
    const uint32_t all = 0xFFFFFFFF;
    int64_t p = run ? End(run - 1) : 0;
    uint32_t v = 0;
    if (!reader->GetValue(&all, p, &v)) return run;
    if (v != Value(run)) ++errors;
    for (;;) {
        v = 0;  // stays 0 when the walk reaches the data end
        if (!reader->NextRun(&all, &p, &v)) break;
        if (p != End(run)) ++errors;
        ++run;
        if (v == 0) break;
        if (v != Value(run)) ++errors;
    }
    return run;
}

TEST(ReaderThreads, WalkersOfOneCompleteDataSetEachGetEveryRun) {
    DataSet set(4, 0, 1);
    Write(set, 0, kRuns);
    std::atomic<int> errors{0};
    std::vector<std::thread> walkers;
    for (int t = 0; t < 3; ++t)
        walkers.emplace_back([&] {
            for (int pass = 0; pass < 3; ++pass)
                if (WalkFrom(set.reader, 0, errors) != kRuns) ++errors;
        });
    // Scattered reads on this thread at the same time.
    const uint32_t all = 0xFFFFFFFF;
    for (uint64_t i = 0; i < kRuns; i += 97) {
        uint32_t v = 0;
        if (!set.reader->GetValue(&all, End(i) - 1, &v) || v != Value(i)) ++errors;
    }
    for (auto& w : walkers) w.join();
    EXPECT_EQ(errors.load(), 0);
}

// Follows the writer a block of runs at a time, seen where the data set holds them (copied
// where a block crosses the pieces of its storage), checking every run.
void FollowInBlocks(IReadDataManager* reader, const std::atomic<bool>& written,
                    std::chrono::steady_clock::time_point deadline, std::atomic<int>& errors) {
    auto* blocks = dynamic_cast<IRunBlockReader*>(reader);
    if (!blocks) {
        ++errors;
        return;
    }
    constexpr size_t kBlock = 256;
    int64_t starts[kBlock];
    uint64_t values[kBlock];
    uint64_t run = 0;  // the run of the first in the next block
    while (run + 1 < kRuns && std::chrono::steady_clock::now() < deadline) {
        const bool done = written.load();
        RunView view;
        const size_t n = blocks->ViewRuns(run ? End(run - 1) : 0, starts, values, kBlock, &view);
        for (size_t k = 0; k < n; ++k) {
            const uint64_t i = run + k;
            const uint64_t v = WithRunValues(view, [k](const auto* at) { return uint64_t{at[k]}; });
            if (view.starts[k] != (i ? End(i - 1) : 0) || v != Value(i)) ++errors;
        }
        if (n >= 2)
            run += n - 1;
        else if (done)
            break;
    }
    if (run + 1 != kRuns) ++errors;
}

// Walkers follow a writer that appends: plain walks with every bit, in single runs and in
// blocks, and masked walks on the same buffered data set.
TEST(ReaderThreads, WalkersFollowTheWriterWhileItAppends) {
    DataSet set(4, 1, 3);
    std::atomic<bool> written{false};
    std::atomic<int> errors{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto follow = [&] {
        uint64_t run = 0;
        while (run < kRuns && std::chrono::steady_clock::now() < deadline) {
            const bool done = written.load();
            run = WalkFrom(set.reader, run, errors);
            if (done && run < kRuns) break;
        }
        if (run != kRuns) ++errors;
    };
    auto masked = [&] {
        // Bit 31 never changes: one masked run, however far the data reaches.
        const uint32_t bit31 = 0x80000000u;
        while (!written.load() && std::chrono::steady_clock::now() < deadline) {
            int64_t p = 0;
            uint32_t v = 0;
            if (set.reader->GetValue(&bit31, 0, &v) && v != bit31) ++errors;
            const BOOL moved = set.reader->NextRun(&bit31, &p, &v);
            int64_t end = 0;
            set.reader->GetEnd(&end);
            if (moved || p > end) ++errors;
        }
    };
    // Masked walks that follow the writer: every step must reach the next run whose masked bits
    // differ, with the masked value; no step may go past one.  Bits 3 to 5 change every run or
    // two, bit 12 every few hundred runs.
    auto masked_follow = [&](uint32_t mask) {
        uint64_t last_change = 0;
        for (uint64_t i = 1; i < kRuns; ++i)
            if ((Value(i) ^ Value(i - 1)) & mask) last_change = i;
        uint64_t run = 0;
        int64_t p = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            const bool done = written.load();
            uint32_t v = 0;
            if (set.reader->NextRun(&mask, &p, &v)) {
                uint64_t next = run + 1;
                while (next < kRuns && ((Value(next) ^ Value(run)) & mask) == 0) ++next;
                if (next >= kRuns || p != End(next - 1) || v != (Value(next) & mask)) {
                    ++errors;
                    return;
                }
                run = next;
            } else if (done) {
                break;
            } else {
                p = run ? End(run - 1) : 0;  // no change up to the end yet: wait in the run
            }
        }
        if (run != last_change) ++errors;
    };
    std::vector<std::thread> threads;
    threads.emplace_back(follow);
    threads.emplace_back(follow);
    threads.emplace_back(FollowInBlocks, set.reader, std::cref(written), deadline,
                         std::ref(errors));
    threads.emplace_back(masked);
    threads.emplace_back(masked_follow, 0x38u);
    threads.emplace_back(masked_follow, 0x1000u);
    Write(set, 0, kRuns);
    written = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(errors.load(), 0);
}

// Threads read through a chained reader while it is configured again and again, each time with
// a new processor of the library: every call is answered whole by the old or the new processor
// (the test processor XORs the low byte with 0 or 0x55 here), none by one released meanwhile.
TEST(ReaderThreads, ChainedReaderConfiguredWhileThreadsReadThroughIt) {
    platform::SetProgramDir(QUORRIL_PROGRAM);
    constexpr uint64_t kChainRuns = 2000;
    DataSet source(4, 0, 1);
    Write(source, 0, kChainRuns);
    IReadDataManager* chain = nullptr;
    const std::wstring creat =
        L"<CREATINFO><SOURCE><ID>" + std::to_wstring(source.id) + L"</ID></SOURCE></CREATINFO>";
    ASSERT_TRUE(Factory()->CreateReadDataManager(creat.c_str(), &chain, 0));
    auto info = [](int xor_value) {
        return L"<PROCESSORINFO><PATH>DataProcess\\Logic\\QuorrilTest.dll</PATH><INFO>"
               L"<OPERATIONINFO XOR=\"" +
               std::to_wstring(xor_value) + L"\"/></INFO></PROCESSORINFO>";
    };
    ASSERT_TRUE(chain->Configure(info(0).c_str()));

    std::atomic<bool> stop{false};
    std::atomic<int> errors{0}, started{0};
    auto matches = [](uint32_t v, uint64_t run) {
        const uint32_t diff = v ^ Value(run);
        return diff == 0 || diff == 0x55;
    };
    auto walker = [&] {
        const uint32_t all = 0xFFFFFFFF;
        bool counted = false;
        while (!stop.load()) {
            int64_t p = 0;
            uint32_t v = 0;
            if (!chain->GetValue(&all, 0, &v) || !matches(v, 0)) ++errors;
            if (!counted) {
                counted = true;
                ++started;
            }
            for (uint64_t run = 0; run + 1 < kChainRuns; ++run) {
                if (!chain->NextRun(&all, &p, &v) || p != End(run) || !matches(v, run + 1)) {
                    ++errors;
                    break;
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) threads.emplace_back(walker);
    // The configures begin once every walker reads.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (started.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    for (int k = 1; k <= 100; ++k)
        if (!chain->Configure(info(k % 2 ? 0x55 : 0).c_str())) ++errors;
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(errors.load(), 0);
    uint32_t id = 0;
    chain->GetId(&id);
    Factory()->CloseDataManager(id);
}

}  // namespace
}  // namespace quorril_test
