// The pulse-width statistics' Run over 10^8 runs held by the data manager (runs of 1 to 64
// samples), against a bare loop measured in the same run that makes the same records (start and
// width of every run) from the same runs in plain arrays.  x_loop is the plug-in's rate over the
// loop's (target: at least 0.25).  About 5 GB of memory at the peak.
#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "bench/quorril_bench_support.h"
#include "common/DataManager.h"
#include "common/IStatistics.h"
#include "platform/folders.h"

using namespace Orvane3;

namespace {

constexpr int64_t kRuns = 100'000'000;

quorril_bench::Scratch g_scratch;

IDataManagerFactory* Factory() {
    return quorril_bench::InstalledFactory(ORVANE_BIN_DIR);
}

class GoOn final : public IStatisticsCallBack {
public:
    int Continue() override { return 1; }
};

struct Record {
    int64_t start;
    int64_t width;
};

void BM_PulseWidths(benchmark::State& state) {
    std::vector<int64_t> starts;
    std::vector<uint8_t> values;
    starts.reserve(kRuns + 1);
    values.reserve(kRuns);
    quorril_bench::RunSource source;
    starts.push_back(0);
    for (int64_t i = 0; i < kRuns; ++i) {
        int64_t end;
        uint32_t v;
        source.Next(end, v);
        starts.push_back(end);
        values.push_back(static_cast<uint8_t>(i & 1));
    }
    IReadDataManager* reader = nullptr;
    IWriteDataManager* writer = nullptr;
    if (!Factory()->CreateWriteDataManager(
            L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>1</DATA_WIDTH>"
            L"</WRITE_DATAMANAGER_INFO>",
            &reader, &writer) ||
        !writer->Initialize(nullptr)) {
        state.SkipWithError("no data set");
        return;
    }
    uint32_t id = 0;
    reader->GetId(&id);
    writer->SetInfo(L"<BUSINFO FREQUENCY=\"100000000\" TIME=\"64\" DATA=\"8\"/>");
    for (int64_t i = 0; i < kRuns; ++i)
        writer->Append(starts[static_cast<size_t>(i)], starts[static_cast<size_t>(i) + 1],
                       &values[static_cast<size_t>(i)]);

    // The bare loop: every run's record into a vector reserved beforehand.
    double baseline = 0;
    {
        std::vector<Record> records;
        records.reserve(static_cast<size_t>(kRuns));
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < static_cast<size_t>(kRuns); ++i)
            records.push_back(Record{starts[i], starts[i + 1] - starts[i]});
        baseline = quorril_bench::Seconds(t0);
        benchmark::DoNotOptimize(records.data());
    }

    platform::Library library = platform::LoadLibrary(L"Statistics\\Dumvar.dll");
    auto create = library.GetExportAs<CreateStatisticsFunc>(kCreateStatisticsExport);
    if (!create) {
        state.SkipWithError("no plug-in");
        return;
    }
    GoOn callback;
    double seconds = 0;
    for (auto _ : state) {
        IStatistics* plugin = create();
        plugin->SetCallBack(&callback);
        plugin->SetSource(id);
        plugin->SetEnd(starts.back());
        const auto t0 = std::chrono::steady_clock::now();
        if (!plugin->IsReady() || !plugin->Run()) state.SkipWithError("the run failed");
        seconds += quorril_bench::Seconds(t0);
        plugin->Release();
    }
    const double runs = static_cast<double>(kRuns);
    const double rate = runs * static_cast<double>(state.iterations()) / seconds;
    state.counters["runs/s"] = rate;
    state.counters["loop_runs/s"] = runs / baseline;
    state.counters["x_loop"] = rate / (runs / baseline);
    Factory()->CloseDataManager(id);
}
BENCHMARK(BM_PulseWidths)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
