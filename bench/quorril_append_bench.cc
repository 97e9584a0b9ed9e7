// The cost of appending runs through a write manager (IWriteDataManager::Append, one run a
// call, as a driver's read-out appends them) against appending the same runs to two bare
// arrays (std::vector push_back of the position and of the value), measured in the same run.
// Each iteration appends 10^8 runs, into new memory (a new data set of store mode 1, as an
// analyzer's raw data set) or into memory used before; "ns/run" is the cost of one appended run,
// "x_bare_arrays" the rate against the bare arrays (1 as fast as them).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/DataManager.h"
#include "quorril_bench_support.h"

using namespace Orvane3;

namespace {

constexpr uint64_t kRuns = 100'000'000;
constexpr uint64_t kBlock = 1 << 16;  // runs made once and appended over and over

using quorril_bench::Seconds;

quorril_bench::Scratch g_scratch;

// A block of runs as a capture has them: ends that grow by 1 to 64 samples, values whose bits
// flip one at a time.  Run i of the whole sequence is run i % kBlock of the block, moved on by
// the block's length for every block before it.
struct Runs {
    std::vector<int64_t> ends;
    std::vector<uint32_t> values;
    int64_t span = 0;
    Runs() : ends(kBlock), values(kBlock) {
        quorril_bench::RunSource source;
        for (uint64_t i = 0; i < kBlock; ++i) source.Next(ends[i], values[i]);
        span = ends.back();
    }
    // Calls f(begin, end, value) for every run.
    template <class F>
    void ForEach(F&& f) const {
        int64_t begin = 0, offset = 0;
        for (uint64_t first = 0; first < kRuns; first += kBlock, offset += span) {
            for (uint64_t k = 0; k < kBlock && first + k < kRuns; ++k) {
                const int64_t end = ends[k] + offset;
                f(begin, end, values[k]);
                begin = end;
            }
        }
    }
};

const Runs& TheRuns() {
    static const Runs runs;
    return runs;
}

// The baseline: the runs pushed to two bare arrays.  `fresh`: arrays reserved for them in
// memory not touched before (its pages are faulted in as they fill, as a new data set's are);
// otherwise arrays that held them before and were cleared.
double BareArraysSeconds(bool fresh) {
    static std::vector<int64_t> warm_index;
    static std::vector<uint32_t> warm_data;
    std::vector<int64_t> fresh_index;
    std::vector<uint32_t> fresh_data;
    std::vector<int64_t>& index = fresh ? fresh_index : warm_index;
    std::vector<uint32_t>& data = fresh ? fresh_data : warm_data;
    index.clear();
    data.clear();
    const auto t0 = std::chrono::steady_clock::now();
    index.reserve(kRuns + 1);
    data.reserve(kRuns);
    index.push_back(0);
    TheRuns().ForEach([&](int64_t, int64_t end, uint32_t value) {
        index.push_back(end);
        data.push_back(value);
    });
    benchmark::DoNotOptimize(index.data());
    benchmark::DoNotOptimize(data.data());
    const double seconds = Seconds(t0);
    if (data.size() != kRuns || index.back() <= 0) throw std::runtime_error("lost runs");
    return seconds;
}

struct DataSet {
    IDataManagerFactory* factory = GetDataManagerFactory();
    IReadDataManager* reader = nullptr;
    IWriteDataManager* writer = nullptr;
    DataSet(int type, int store_mode) {
        const std::wstring description =
            L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>4</DATA_WIDTH>"
            L"<TYPE>" +
            std::to_wstring(type) + L"</TYPE><STOREMODE>" + std::to_wstring(store_mode) +
            L"</STOREMODE></WRITE_DATAMANAGER_INFO>";
        if (!factory->CreateWriteDataManager(description.c_str(), &reader, &writer) ||
            !writer->Initialize(nullptr))
            throw std::runtime_error("no data set");
    }
    ~DataSet() {
        uint32_t id = 0;
        reader->GetId(&id);
        factory->CloseDataManager(id);
    }
    bool Fill() {
        bool ok = true;
        TheRuns().ForEach([&](int64_t begin, int64_t end, uint32_t value) {
            ok = writer->Append(begin, end, &value) && ok;
        });
        uint64_t count = 0;
        return ok && reader->GetRunCount(&count) && count == kRuns;
    }
};

// Plain (type 0) or buffered (type 1) data sets.  `fresh`: a new data set of store mode 1 in
// every iteration, against fresh bare arrays; otherwise one data set of store mode 0, cleared
// before every iteration (it keeps its memory), against bare arrays cleared the same way.
void BM_AppendRuns(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const bool fresh = state.range(1) != 0;
    TheRuns();
    std::unique_ptr<DataSet> warm;
    if (!fresh) {
        warm = std::make_unique<DataSet>(type, 0);
        warm->Fill();
        BareArraysSeconds(false);
    }
    double seconds = 0, baseline = 1e30;
    for (auto _ : state) {
        state.PauseTiming();
        // The baseline beside every iteration, so that both see the same machine.
        baseline = std::min(baseline, BareArraysSeconds(fresh));
        std::unique_ptr<DataSet> made;
        if (fresh) made = std::make_unique<DataSet>(type, 1);
        DataSet& set = fresh ? *made : *warm;
        if (!fresh) set.writer->Clear();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = set.Fill();
        seconds += Seconds(t0);
        if (!ok) state.SkipWithError("the data set lost runs");
    }
    const double runs = static_cast<double>(kRuns);
    const double rate = runs * static_cast<double>(state.iterations()) / seconds;
    state.counters["runs/s"] = rate;
    state.counters["ns/run"] = 1e9 / rate;
    state.counters["bare_arrays_runs/s"] = runs / baseline;
    state.counters["bare_arrays_ns/run"] = 1e9 * baseline / runs;
    state.counters["x_bare_arrays"] = rate / (runs / baseline);
}

}  // namespace

BENCHMARK(BM_AppendRuns)
    ->ArgNames({"type", "fresh"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
