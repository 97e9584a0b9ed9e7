// The processors' hot paths through the data manager, each against a plain baseline measured
// in the same run (reported as counters beside the benchmark's own rate):
//  - splitting 10^9 samples of a 32-channel capture into an 8-channel bus: every bus run walked
//    a block at a time (IRunBlockReader; x_loop) and with NextRun (x_loop_next_run) through a
//    chained reader carrying the bus split, against a plain loop that
//    gathers the same channels from the raw arrays of runs and finds the same bus runs (and,
//    as x_source_walk, against the raw data set walked alone with the channels' mask: the
//    data manager's own share of the time).  The
//    argument is how many raw runs pass per change of the bus (1: the bus changes with every
//    run of the capture, 8 and 100: other channels change in between, as a clock does);
//  - the minimum and maximum of every output column of a window (the analog row's drawing):
//    the analog index's range queries against a plain scan of the window's runs.  Arguments:
//    the window in samples and the number of columns.
// The samples are positions: 10^9 of them are held as 10^7 runs of 100 samples.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/DataManager.h"
#include "platform/folders.h"
#include "platform/number.h"
#include "quorril_bench_support.h"

using namespace Orvane3;

namespace {

constexpr int64_t kSamples = 1'000'000'000;
constexpr int64_t kRunLength = 100;
constexpr int64_t kRuns = kSamples / kRunLength;

struct TempFolder : quorril_bench::Scratch {
    TempFolder() : Scratch("processors_bench") { platform::SetProgramDir(ORVANE_BIN_DIR); }
} g_folder;

IDataManagerFactory* Factory() {
    static platform::Library library;
    static IDataManagerFactory* factory = LoadDataManagerFactory(library);
    if (!factory) throw std::runtime_error("no data manager");
    return factory;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Raw runs in plain arrays and the same runs in a data set of the data manager.
struct Capture {
    std::vector<int64_t> starts;  // kRuns + 1 entries, the last the data end
    std::vector<uint32_t> values;
    uint32_t id = 0;

    void Store(uint32_t width, int type, const std::wstring& info) {
        IReadDataManager* reader = nullptr;
        IWriteDataManager* writer = nullptr;
        const std::wstring text =
            L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>" +
            platform::FormatUInt(width) + L"</DATA_WIDTH><TYPE>" + platform::FormatInt(type) +
            L"</TYPE></WRITE_DATAMANAGER_INFO>";
        if (!Factory()->CreateWriteDataManager(text.c_str(), &reader, &writer) ||
            !writer->Initialize(nullptr))
            throw std::runtime_error("no data set");
        reader->GetId(&id);
        writer->SetInfo(info.c_str());
        for (size_t i = 0; i < values.size(); ++i)
            if (!writer->Append(starts[i], starts[i + 1], &values[i]))
                throw std::runtime_error("append refused");
    }
};

IReadDataManager* MakeChain(uint32_t source, const std::wstring& processor) {
    IReadDataManager* chain = nullptr;
    const std::wstring creat =
        L"<CREATINFO><SOURCE><ID>" + platform::FormatUInt(source) + L"</ID></SOURCE></CREATINFO>";
    if (!Factory()->CreateReadDataManager(creat.c_str(), &chain, 0) ||
        !chain->Configure(processor.c_str()))
        throw std::runtime_error("no chained reader");
    return chain;
}

void Report(benchmark::State& state, double seconds, double baseline_seconds, double samples) {
    const double rate = samples * static_cast<double>(state.iterations()) / seconds;
    const double baseline = samples / baseline_seconds;
    state.counters["samples/s"] = rate;
    state.counters["loop_samples/s"] = baseline;
    state.counters["x_loop"] = rate / baseline;
}

// ---- bus split

// Channels 2, 5, 9, 13, 18, 22, 27 and 30 make the bus.
constexpr uint32_t kBusMask = (1u << 2) | (1u << 5) | (1u << 9) | (1u << 13) | (1u << 18) |
                              (1u << 22) | (1u << 27) | (1u << 30);
constexpr const wchar_t* kSplitInfo =
    L"<PROCESSORINFO><PATH>DataProcess\\Logic\\Marrisk.dll</PATH><INFO><OPERATIONINFO "
    L"NAME=\"OPERATION_INFO\"><SPLIT NAME=\"SPLIT_INFO\" MASK=\"24 22 44 48 \"/></OPERATIONINFO>"
    L"</INFO></PROCESSORINFO>";

// 32-channel runs: every run changes some channels outside the bus; every `period`-th run also
// gives the bus a new value.
Capture MakeCapture(int period) {
    Capture c;
    c.starts.resize(kRuns + 1);
    c.values.resize(kRuns);
    std::mt19937 rng(static_cast<uint32_t>(period));
    uint32_t v = 0;
    for (int64_t i = 0; i < kRuns; ++i) {
        c.starts[i] = i * kRunLength;
        uint32_t others = (v & ~kBusMask) ^ ((rng() | 1u) & ~kBusMask);
        uint32_t bus = v & kBusMask;
        if (i % period == 0) {
            const uint32_t old = bus;
            while (bus == old) bus = rng() & kBusMask;
        }
        v = others | bus;
        c.values[i] = v;
    }
    c.starts[kRuns] = kSamples;
    c.Store(4, 1,
            L"<DATA_INFO DATATYPE=\"LOGIC\" DATA=\"32\" DATAWIDTHOFBYTE=\"4\" "
            L"FREQUENCY=\"500000000\"/>");
    return c;
}

// The gather of the bus channels, by per-byte tables as the bus split does it.
struct Gather {
    uint8_t table[4][256];
    int shift[4];
    Gather() {
        int offset = 0;
        for (int b = 0; b < 4; ++b) {
            const uint32_t m = (kBusMask >> (8 * b)) & 0xFF;
            for (int v = 0; v < 256; ++v) {
                int k = 0, out = 0;
                for (int bit = 0; bit < 8; ++bit)
                    if (m & (1u << bit)) out |= ((v >> bit) & 1) << k++;
                table[b][v] = static_cast<uint8_t>(out);
            }
            shift[b] = offset;
            offset += __builtin_popcount(m);
        }
    }
    uint8_t operator()(uint32_t v) const {
        return static_cast<uint8_t>(
            table[0][v & 0xFF] << shift[0] | table[1][(v >> 8) & 0xFF] << shift[1] |
            table[2][(v >> 16) & 0xFF] << shift[2] | table[3][v >> 24] << shift[3]);
    }
};

struct BusWalk {
    uint64_t runs = 0;
    uint64_t sum = 0;
};

BusWalk PlainSplit(const Capture& c) {
    static const Gather gather;
    BusWalk w;
    uint8_t previous = gather(c.values[0]);
    for (int64_t i = 1; i < kRuns; ++i) {
        const uint8_t bus = gather(c.values[i]);
        if (bus != previous) {
            ++w.runs;
            w.sum += static_cast<uint64_t>(c.starts[i]) ^ bus;
            previous = bus;
        }
    }
    return w;
}

BusWalk ChainedSplit(IReadDataManager* bus) {
    BusWalk w;
    const uint8_t all = 0xFF;
    int64_t p = 0;
    uint8_t v = 0;
    while (bus->NextRun(&all, &p, &v) && p < kSamples) {
        ++w.runs;
        w.sum += static_cast<uint64_t>(p) ^ v;
    }
    return w;
}

// The bus a block of runs at a time (IRunBlockReader of the chained reader), as the readers that
// walk many runs read it.
BusWalk BlockSplit(IReadDataManager* bus) {
    BusWalk w;
    auto* blocks = dynamic_cast<IRunBlockReader*>(bus);
    if (!blocks) return w;
    constexpr size_t kBlock = 1024;
    int64_t starts[kBlock];
    uint64_t values[kBlock];
    for (size_t n = blocks->ReadRuns(0, starts, values, kBlock); n >= 2;
         n = blocks->ReadRuns(starts[n - 1], starts, values, kBlock)) {
        w.runs += n - 1;
        for (size_t k = 1; k < n; ++k) w.sum += static_cast<uint64_t>(starts[k]) ^ values[k];
    }
    return w;
}

// The data manager's own share: the raw data set walked with the bus channels' mask.
double SourceWalkSeconds(uint32_t id) {
    IReadDataManager* source = nullptr;
    Factory()->OpenReadDataManager(id, &source);
    const uint32_t mask = kBusMask;
    int64_t p = 0;
    uint32_t v = 0;
    uint64_t n = 0;
    const auto t0 = std::chrono::steady_clock::now();
    while (source->NextRun(&mask, &p, &v) && p < kSamples) ++n;
    const double seconds = Seconds(t0);
    benchmark::DoNotOptimize(n);
    Factory()->CloseDataManager(id);
    return seconds;
}

void BM_SplitBus(benchmark::State& state) {
    const int period = static_cast<int>(state.range(0));
    Capture capture = MakeCapture(period);
    IReadDataManager* bus = MakeChain(capture.id, kSplitInfo);
    double baseline = 1e30, source = 1e30;
    BusWalk expected;
    for (int k = 0; k < 2; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        expected = PlainSplit(capture);
        baseline = std::min(baseline, Seconds(t0));
        source = std::min(source, SourceWalkSeconds(capture.id));
    }
    double seconds = 0, single = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const BusWalk got = BlockSplit(bus);
        seconds += Seconds(t0);
        const auto t1 = std::chrono::steady_clock::now();
        const BusWalk stepped = ChainedSplit(bus);
        single += Seconds(t1);
        if (got.runs != expected.runs || got.sum != expected.sum ||
            stepped.runs != expected.runs || stepped.sum != expected.sum)
            state.SkipWithError("the chained reader found other bus runs");
    }
    Report(state, seconds, baseline, static_cast<double>(kSamples));
    state.counters["x_loop_next_run"] = baseline * static_cast<double>(state.iterations()) / single;
    state.counters["bus_runs"] = static_cast<double>(expected.runs);
    state.counters["x_source_walk"] = source * static_cast<double>(state.iterations()) / single;
    uint32_t id = 0;
    bus->GetId(&id);
    Factory()->CloseDataManager(id);
    Factory()->CloseDataManager(capture.id);
}
BENCHMARK(BM_SplitBus)
    ->Arg(1)
    ->Arg(8)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// ---- analog index

struct Analog {
    Capture capture;
    IReadDataManager* index = nullptr;
};

const Analog& AnalogData() {
    static const Analog analog = [] {
        Analog a;
        a.capture.starts.resize(kRuns + 1);
        a.capture.values.resize(kRuns);
        std::mt19937 rng(5);
        double phase = 0;
        for (int64_t i = 0; i < kRuns; ++i) {
            a.capture.starts[i] = i * kRunLength;
            phase += 0.0001;
            // A slow wave with noise, as a sampled bus shown as a curve.
            const double wave = 20000.0 * std::sin(phase) + static_cast<double>(rng() % 2000);
            a.capture.values[i] = static_cast<uint16_t>(static_cast<int16_t>(wave));
        }
        a.capture.starts[kRuns] = kSamples;
        a.capture.Store(2, 0, L"<DATA_INFO DATA=\"16\"/>");
        a.index = MakeChain(
            a.capture.id,
            L"<PROCESSORINFO><PATH>.\\DataProcess\\Logic\\Crandel.dll</PATH><INFO>"
            L"<OPERATIONINFO NAME=\"OPERATION_INFO\"><ANALOG NAME=\"DATAWIDTH\" VALUE=\"16\"/>"
            L"<ANALOG NAME=\"DATATYPE\" VALUE=\"2\"/><ANALOG NAME=\"FIRSTBUFFERSIZE\" "
            L"VALUE=\"32\"/><ANALOG NAME=\"SECONDBUFFERSIZE\" VALUE=\"512\"/></OPERATIONINFO>"
            L"</INFO></PROCESSORINFO>");
        a.index->UpdateTo(kSamples - kRunLength);
        return a;
    }();
    return analog;
}

// The plain scan: every run of the window, each column's minimum and maximum.
std::vector<MinMax> PlainColumns(const Capture& c, int64_t window, int64_t columns) {
    std::vector<MinMax> out(
        columns, {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()});
    const int64_t width = window / columns;
    for (int64_t k = 0; k < columns; ++k) {
        const int64_t b = k * width, e = b + width;
        int64_t i = b / kRunLength;  // the run holding b
        for (; i < kRuns && c.starts[i] < e; ++i) {
            const int64_t v = static_cast<int16_t>(c.values[i]);
            out[k].minimum = std::min(out[k].minimum, v);
            out[k].maximum = std::max(out[k].maximum, v);
        }
    }
    return out;
}

void BM_AnalogColumns(benchmark::State& state) {
    const Analog& a = AnalogData();
    const int64_t window = state.range(0), columns = state.range(1);
    const int64_t width = window / columns;
    double baseline = 1e30;
    std::vector<MinMax> expected;
    for (int k = 0; k < 2; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        expected = PlainColumns(a.capture, window, columns);
        baseline = std::min(baseline, Seconds(t0));
    }
    std::vector<MinMax> got(columns);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int64_t k = 0; k < columns; ++k) {
            ValueBuffer buffer{kMinMaxBufferKind, sizeof(MinMax), &got[k]};
            a.index->GetRangeMinMax(nullptr, k * width, (k + 1) * width, &buffer);
        }
        seconds += Seconds(t0);
    }
    for (int64_t k = 0; k < columns; ++k)
        if (got[k].minimum != expected[k].minimum || got[k].maximum != expected[k].maximum) {
            state.SkipWithError("a column differs from the plain scan");
            break;
        }
    Report(state, seconds, baseline, static_cast<double>(window));
    state.counters["us/column"] =
        seconds / static_cast<double>(state.iterations()) / static_cast<double>(columns) * 1e6;
}
BENCHMARK(BM_AnalogColumns)
    ->Args({100'000'000, 1000})
    ->Args({1'000'000'000, 1000})
    ->Args({1'000'000'000, 100})
    ->Args({1'000'000'000, 4000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
