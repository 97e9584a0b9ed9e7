// The logic finder's search over 10^8 runs of 16-bit values held by the data manager (buffered,
// with its change index), against the data manager's own walks over the same runs, measured in
// the same run: run by run with NextRun (mask of all ones; "walk") and a block of runs at a time
// through IRunBlockReader ("block_walk", the way the finder reads).  The low byte changes at
// every run; the high byte stays the same over blocks of 2^20 runs; every 10^6th run holds the
// rare value 0xFFFE.
//   BM_RareValue: "= 0xFFFE" tests every run; x_block_walk is its rate over the block walk's
//   (target >= 0.5).
//   BM_BlockValue: "= 0x00??" (a high byte no block holds) is answered by the change index,
//   which jumps from block to block; x_walk is its speed over the walk's (target >= 20).
// About 1.5 GB of memory at the peak.
#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

#include "bench/quorril_bench_support.h"
#include "common/DataManager.h"
#include "common/FindCondition.h"
#include "common/IFinder.h"
#include "platform/folders.h"

using namespace Orvane3;

namespace {

constexpr int64_t kRuns = 100'000'000;

quorril_bench::Scratch g_scratch("yarvik_bench");

IDataManagerFactory* Factory() {
    return quorril_bench::InstalledFactory(ORVANE_BIN_DIR);
}

struct Counter final : IFindCallBack {
    uint64_t found = 0;
    BOOL OnFound(uint32_t, double, double) override {
        ++found;
        return TRUE;
    }
    BOOL OnFoundText(const wchar_t*) override { return TRUE; }
};

struct Data {
    uint32_t id = 0;
    int64_t end = 0;
    double walk = 0;        // seconds of the NextRun walk over every run
    double block_walk = 0;  // seconds of the walk a block of runs at a time
};

// Every run a block at a time, each block from the start of the last run of the one before,
// seen where the data set holds it (ViewRuns).
uint64_t BlockWalk(IReadDataManager* reader) {
    auto* blocks = dynamic_cast<IRunBlockReader*>(reader);
    if (!blocks) throw std::runtime_error("no block reader");
    constexpr size_t kBlock = 512;
    int64_t starts[kBlock];
    uint64_t values[kBlock];
    uint64_t sum = 0;
    RunView view;
    size_t n = blocks->ViewRuns(0, starts, values, kBlock, &view);
    while (n >= 2) {
        sum += WithRunValues(view, [&](const auto* v) {
            uint64_t part = 0;
            for (size_t k = 1; k < n; ++k) part += v[k] ^ static_cast<uint64_t>(view.starts[k]);
            return part;
        });
        n = blocks->ViewRuns(view.starts[n - 1], starts, values, kBlock, &view);
    }
    return sum;
}

const Data& TheData() {
    static Data data = [] {
        Data d;
        IReadDataManager* reader = nullptr;
        IWriteDataManager* writer = nullptr;
        if (!Factory()->CreateWriteDataManager(
                L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>2</DATA_WIDTH>"
                L"<TYPE>1</TYPE></WRITE_DATAMANAGER_INFO>",
                &reader, &writer) ||
            !writer->Initialize(nullptr))
            throw std::runtime_error("no data set");
        reader->GetId(&d.id);
        writer->SetInfo(
            L"<BUSINFO DATATYPE=\"LOGIC\" FREQUENCY=\"1000000000\" TIME=\"64\" "
            L"DATA=\"16\"/>");
        int64_t p = 0;
        for (int64_t i = 0; i < kRuns; ++i) {
            const uint16_t high = static_cast<uint16_t>(1 + (i >> 20) % 200);
            uint16_t v = static_cast<uint16_t>((high << 8) | (i % 251));
            if (i % 1'000'000 == 999'999) v = 0xFFFE;
            const int64_t len = 1 + (i % 7);
            writer->Append(p, p + len, &v);
            p += len;
        }
        d.end = p;
        const uint64_t mask = ~uint64_t{0};
        uint64_t value = 0;
        int64_t position = 0, runs = 0;
        const auto t0 = std::chrono::steady_clock::now();
        while (reader->NextRun(&mask, &position, &value) && position < p) ++runs;
        d.walk = quorril_bench::Seconds(t0);
        benchmark::DoNotOptimize(runs);
        d.block_walk = 1e30;
        for (int k = 0; k < 2; ++k) {
            const auto t1 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(BlockWalk(reader));
            d.block_walk = std::min(d.block_walk, quorril_bench::Seconds(t1));
        }
        return d;
    }();
    return data;
}

void Search(benchmark::State& state, const wchar_t* value) {
    const Data& data = TheData();
    platform::Library library = platform::LoadLibrary(kLogicFinderLibrary);
    auto create = library.GetExportAs<CreateFinderConditionFunc>(kCreateFinderConditionExport);
    if (!create) {
        state.SkipWithError("no finder");
        return;
    }
    FindDocument doc;
    doc.conditions = {FindConditionText{1, value, L"", 0, L"", L""}};
    const std::wstring condition = WriteFindDocument(doc);
    double seconds = 0;
    uint64_t found = 0;
    for (auto _ : state) {
        Counter counter;
        IFinderCondition* finder = create();
        finder->SetCallBack(&counter, 0);
        finder->SetSource(data.id);
        finder->SetCondition(condition.c_str());
        const auto t0 = std::chrono::steady_clock::now();
        if (!finder->Start(0)) state.SkipWithError("not ready");
        // The find node's steps: 0.1 s of data per call.
        for (double t = 0.1;; t += 0.1) {
            double reached = t;
            if (!finder->SearchTo(&reached)) break;
        }
        seconds += quorril_bench::Seconds(t0);
        found = counter.found;
        finder->Release();
    }
    const double runs = static_cast<double>(kRuns);
    const double rate = runs * static_cast<double>(state.iterations()) / seconds;
    state.counters["runs/s"] = rate;
    state.counters["walk_runs/s"] = runs / data.walk;
    state.counters["x_walk"] = rate / (runs / data.walk);
    state.counters["block_walk_runs/s"] = runs / data.block_walk;
    state.counters["x_block_walk"] = rate / (runs / data.block_walk);
    state.counters["found"] = static_cast<double>(found);
}

void BM_RareValue(benchmark::State& state) {
    Search(state, L"0xFFFE");
}
void BM_BlockValue(benchmark::State& state) {
    Search(state, L"0x00??");
}
BENCHMARK(BM_RareValue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_BlockValue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
