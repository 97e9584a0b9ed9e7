// Throughput of the data manager's arrays and change index, each against a plain baseline
// measured in the same run (reported as counters beside the benchmark's own rate):
//  - appending runs (a position and an 8-byte value) into memory and file-backed arrays,
//    against memcpy of the same bytes into fresh memory and into memory already touched;
//  - reading the runs back in order, against memcpy of the same bytes;
//  - finding every change of one masked bit over 10^9 mostly unchanged 8-bit values with the
//    change index, against a plain loop comparing each value.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "Quorril/DataBufferManager.h"
#include "Quorril/MemoryBudget.h"
#include "Quorril/OVArray.h"
#include "quorril_bench_support.h"

using namespace Orvane3;

namespace {

constexpr uint64_t kRuns = 100'000'000;
constexpr uint64_t kRunBytes = 16;           // an 8-byte position and an 8-byte value
constexpr uint64_t kSourceValues = 1 << 17;  // 1 MiB of values, appended over and over

// Temporary data files of this run go to a folder of their own, removed at the end.
struct TempFolder : quorril_bench::Scratch {
    TempFolder() { MemoryBudget::SetLimit(uint64_t{8} << 30); }
} g_folder;

const std::vector<int64_t>& Source() {
    static const std::vector<int64_t> values = [] {
        std::vector<int64_t> v(kSourceValues);
        std::mt19937_64 rng(1);
        for (auto& x : v) x = static_cast<int64_t>(rng());
        return v;
    }();
    return values;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The baseline: memcpy of the source, over and over, into two buffers of `bytes` each, as the
// runs go into two arrays.  `fresh`: into memory obtained for the copy (its pages are touched
// for the first time, as an array's new blocks are); otherwise into memory touched before.
double MemcpyRunsSeconds(uint64_t bytes, bool fresh) {
    const auto& src = Source();
    const uint64_t chunk = src.size() * sizeof(int64_t);
    std::unique_ptr<char[]> a(new char[bytes]), b(new char[bytes]);
    if (!fresh) {
        std::memset(a.get(), 1, bytes);
        std::memset(b.get(), 1, bytes);
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (uint64_t off = 0; off < bytes; off += chunk) {
        const uint64_t n = std::min(chunk, bytes - off);
        std::memcpy(a.get() + off, src.data(), n);
        std::memcpy(b.get() + off, src.data(), n);
    }
    benchmark::DoNotOptimize(a.get());
    benchmark::DoNotOptimize(b.get());
    return Seconds(t0);
}

// The baseline of reading: memcpy of two buffers of kRuns values, in blocks, into `buffer`.
double MemcpyReadSeconds(std::vector<int64_t>& buffer, uint64_t block) {
    std::unique_ptr<char[]> a(new char[kRuns * 8]), b(new char[kRuns * 8]);
    std::memset(a.get(), 1, kRuns * 8);
    std::memset(b.get(), 2, kRuns * 8);
    const auto t0 = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < kRuns; i += block) {
        const uint64_t n = std::min(block, kRuns - i) * 8;
        std::memcpy(buffer.data(), a.get() + i * 8, n);
        std::memcpy(buffer.data() + block, b.get() + i * 8, n);
        benchmark::ClobberMemory();
    }
    return Seconds(t0);
}

void AppendRuns(IOVArray& index, IOVArray& data) {
    const auto& src = Source();
    for (uint64_t i = 0; i < kRuns; ++i) {
        const int64_t end = static_cast<int64_t>(5 * (i + 1));
        index.PushBack(&end);
        data.PushBack(&src[i & (kSourceValues - 1)]);
    }
}

struct Runs {
    std::unique_ptr<IOVArray> index, data;
    explicit Runs(uint32_t kind) {
        CArrayFactory factory;
        index.reset(factory.Create(8, kind, nullptr, 0, 0));
        data.reset(factory.Create(8, kind, nullptr, 0, 0));
    }
};

// Reports the rate of the timed parts (`seconds` over all iterations) and the baseline's rate
// in decimal GB/s, and their ratio ("x_<baseline>": 1 is as fast as the baseline).
void Report(benchmark::State& state, double seconds, double baseline_seconds, const char* name) {
    const double bytes = static_cast<double>(kRuns * kRunBytes);
    const double rate = bytes * static_cast<double>(state.iterations()) / seconds;
    const double baseline = bytes / baseline_seconds;
    state.counters["GB/s"] = rate / 1e9;
    state.counters[std::string(name) + "_GB/s"] = baseline / 1e9;
    state.counters[std::string("x_") + name] = rate / baseline;
}

// Appends 10^8 runs into new arrays of the kind with `fill` in each iteration, against memcpy
// into fresh memory.
template <class Fill>
void AppendIntoNewArrays(benchmark::State& state, Fill fill) {
    const auto kind = static_cast<uint32_t>(state.range(0));
    double baseline = 1e30;
    for (int k = 0; k < 2; ++k) baseline = std::min(baseline, MemcpyRunsSeconds(kRuns * 8, true));
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto runs = std::make_unique<Runs>(kind);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        fill(*runs);
        seconds += Seconds(t0);
        state.PauseTiming();
        if (runs->data->Size() != kRuns) state.SkipWithError("lost runs");
        runs.reset();
        state.ResumeTiming();
    }
    Report(state, seconds, baseline, "memcpy_fresh");
}

// One run at a time, as a write manager appends.
void BM_AppendRuns(benchmark::State& state) {
    AppendIntoNewArrays(state, [](Runs& runs) { AppendRuns(*runs.index, *runs.data); });
}

// A block of runs at a time (IOVArray::Append), as a producer holding many runs can.
void BM_AppendRunsInBlocks(benchmark::State& state) {
    constexpr uint64_t kBlock = 4096;  // divides the source
    std::vector<int64_t> ends(kBlock);
    AppendIntoNewArrays(state, [&](Runs& runs) {
        const auto& src = Source();
        for (uint64_t i = 0; i < kRuns; i += kBlock) {
            const uint64_t n = std::min(kBlock, kRuns - i);
            for (uint64_t k = 0; k < n; ++k) ends[k] = static_cast<int64_t>(5 * (i + k + 1));
            runs.index->Append(ends.data(), n);
            runs.data->Append(&src[i & (kSourceValues - 1)], n);
        }
    });
}

// Appending again after Clear, into storage the arrays already have, against memcpy into
// memory already touched.
void BM_AppendRunsAfterClear(benchmark::State& state) {
    const auto kind = static_cast<uint32_t>(state.range(0));
    double baseline = 1e30;
    for (int k = 0; k < 2; ++k) baseline = std::min(baseline, MemcpyRunsSeconds(kRuns * 8, false));
    Runs runs(kind);
    AppendRuns(*runs.index, *runs.data);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        runs.index->Clear();
        runs.data->Clear();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        AppendRuns(*runs.index, *runs.data);
        seconds += Seconds(t0);
    }
    Report(state, seconds, baseline, "memcpy_warm");
}

// Reading every run back in order, one element at a time (GetAt) or in blocks (Read), against
// memcpy of the same bytes from memory into a small buffer.
void BM_ReadRuns(benchmark::State& state) {
    const auto kind = static_cast<uint32_t>(state.range(0));
    const bool blocks = state.range(1) != 0;
    constexpr uint64_t kBlock = 1 << 16;
    std::vector<int64_t> buffer(2 * kBlock);
    double baseline = 1e30;
    for (int k = 0; k < 2; ++k) baseline = std::min(baseline, MemcpyReadSeconds(buffer, kBlock));
    Runs runs(kind);
    AppendRuns(*runs.index, *runs.data);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        int64_t sum = 0;
        if (blocks) {
            for (uint64_t i = 0; i < kRuns; i += kBlock) {
                const uint64_t n = std::min(kBlock, kRuns - i);
                runs.index->Read(i, n, buffer.data());
                runs.data->Read(i, n, buffer.data() + kBlock);
                sum += buffer[0] + buffer[kBlock];
            }
        } else {
            int64_t end, value;
            for (uint64_t i = 0; i < kRuns; ++i) {
                runs.index->GetAt(i, &end);
                runs.data->GetAt(i, &value);
                sum += end ^ value;
            }
        }
        benchmark::DoNotOptimize(sum);
        seconds += Seconds(t0);
    }
    Report(state, seconds, baseline, "memcpy");
}

// 10^9 8-bit values: bit 0 changes about every million values, bit 1 (not searched for) about
// every 3,000; the other bits stay.
constexpr uint64_t kValues = 1'000'000'000;

struct MostlyUnchanged {
    std::shared_ptr<Holder<IOVArray>> holder;
    std::unique_ptr<IDataBufferManager> index;
    std::vector<uint8_t> plain;  // the same values in one block, for the plain loop
    MostlyUnchanged() {
        CArrayFactory factory;
        holder = std::make_shared<Holder<IOVArray>>(
            std::shared_ptr<IOVArray>(factory.Create(1, kDequeArray, nullptr, 0, 0)));
        index = CreateDataBufferManager(1, holder);
        plain.resize(kValues);
        IOVArray& data = *holder->Get();
        std::mt19937_64 rng(7);
        uint64_t next0 = rng() % 2'000'000, next1 = rng() % 6'000;
        uint8_t v = 0x40;
        for (uint64_t i = 0; i < kValues; ++i) {
            if (i == next0) {
                v ^= 1;
                next0 += 1 + rng() % 2'000'000;
            }
            if (i == next1) {
                v ^= 2;
                next1 += 1 + rng() % 6'000;
            }
            data.PushBack(&v);
            index->Append(&v);
            plain[i] = v;
        }
    }
};

uint64_t PlainLoopChanges(const std::vector<uint8_t>& values, uint8_t mask) {
    uint64_t changes = 0;
    const uint64_t n = values.size();
    for (uint64_t i = 0;;) {
        const uint8_t ref = values[i] & mask;
        uint64_t t = i + 1;
        while (t < n && (values[t] & mask) == ref) ++t;
        if (t == n) return changes;
        ++changes;
        i = t;
    }
}

void BM_NextMaskedChange(benchmark::State& state) {
    const MostlyUnchanged data;
    const uint8_t mask = 1;
    const auto t0 = std::chrono::steady_clock::now();
    const uint64_t expected = PlainLoopChanges(data.plain, mask);
    const double baseline = Seconds(t0);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        uint64_t changes = 0, i = 0;
        uint8_t value = 0;
        while (data.index->FindNext(&mask, &value, &i)) ++changes;
        if (changes != expected) state.SkipWithError("the index and the plain loop disagree");
        benchmark::DoNotOptimize(changes);
        seconds += Seconds(t0);
    }
    state.counters["changes"] = static_cast<double>(expected);
    state.counters["plain_loop_ms"] = baseline * 1e3;
    state.counters["values/s"] = benchmark::Counter(static_cast<double>(kValues),
                                                    benchmark::Counter::kIsIterationInvariantRate);
    state.counters["plain_loop_values/s"] = static_cast<double>(kValues) / baseline;
    state.counters["x_plain_loop"] = baseline * static_cast<double>(state.iterations()) / seconds;
}

}  // namespace

BENCHMARK(BM_AppendRuns)
    ->ArgName("kind")
    ->Arg(kAutoDequeArray)
    ->Arg(kVectorArray)
    ->Arg(kFileArray)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AppendRunsInBlocks)
    ->ArgName("kind")
    ->Arg(kAutoDequeArray)
    ->Arg(kFileArray)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AppendRunsAfterClear)
    ->ArgName("kind")
    ->Arg(kAutoVectorArray)
    ->Arg(kFileArray)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadRuns)
    ->ArgNames({"kind", "blocks"})
    ->Args({kAutoDequeArray, 0})
    ->Args({kAutoDequeArray, 1})
    ->Args({kFileArray, 0})
    ->Args({kFileArray, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_NextMaskedChange)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
