// Throughput of the data manager's readers and of saving and restoring data sets, each against
// a plain baseline measured in the same run (reported as counters beside the benchmark's own
// rate; "x_<baseline>" is the ratio, 1 as fast as the baseline):
//  - a reader walking 10^8 runs (NextRun, then GetValue at the new position; NextRun alone; or
//    a block of runs at a time through IRunBlockReader, "blocks", as the walkers of many runs do:
//    1 copied out with ReadRuns, 2 seen in place with ViewRuns)
//    against a bare loop over the same two arrays (the caller's buffer the data set adopted, or
//    from which it appended the runs into its own arrays), and against the floor of any reader:
//    the same walk through a reader whose calls do nothing but end the walk ("empty_calls": the
//    virtual calls alone, one or two per run);
//  - a reader of a buffered data set walking 2 * 10^7 runs under a mask that leaves bits out
//    (NextRun alone, as a reader of a bus of some of the channels walks), against a bare loop
//    that finds the same masked changes in the two arrays;
//  - a whole save of 10^8 runs into a zip container against raw deflate (zlib, default level)
//    of the same record bytes, and the restore against raw inflate of them.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Storage/OVStorage.h"
#include "common/DataManager.h"
#include "platform/text.h"
#include "quorril_bench_support.h"

using namespace Orvane3;

namespace Orvane3 {
// A reader whose NextRun moves on by one position up to `end` and whose other reads do nothing.
IReadDataManager* NewEmptyReader(int64_t end);
}  // namespace Orvane3

namespace {

constexpr uint64_t kRuns = 100'000'000;
constexpr uint64_t kRecordBytes = 12;  // an 8-byte position and a 4-byte value

using quorril_bench::RunSource;
using quorril_bench::Seconds;

quorril_bench::Scratch g_scratch;

IDataManagerFactory* Factory() {
    return GetDataManagerFactory();
}

std::wstring Description(int store_mode) {
    return L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>4</DATA_WIDTH>"
           L"<TYPE>0</TYPE><STOREMODE>" +
           std::to_wstring(store_mode) + L"</STOREMODE></WRITE_DATAMANAGER_INFO>";
}

struct DataSet {
    uint32_t id = 0;
    IReadDataManager* reader = nullptr;
    IWriteDataManager* writer = nullptr;
    explicit DataSet(int store_mode) {
        if (!Factory()->CreateWriteDataManager(Description(store_mode).c_str(), &reader, &writer))
            throw std::runtime_error("no data set");
        reader->GetId(&id);
    }
    ~DataSet() { Factory()->CloseDataManager(id); }
};

// A caller's buffer of kRuns runs in the index-first layout: every index entry, then every
// value.  The baseline reads these two arrays directly.
struct RunBuffer {
    std::unique_ptr<std::byte[]> bytes;
    int64_t* index;
    uint32_t* values;
    RunBuffer() : bytes(new std::byte[(kRuns + 1) * 8 + kRuns * 4]) {
        index = reinterpret_cast<int64_t*>(bytes.get());
        values = reinterpret_cast<uint32_t*>(bytes.get() + (kRuns + 1) * 8);
        RunSource source;
        index[0] = 0;
        for (uint64_t i = 0; i < kRuns; ++i) source.Next(index[i + 1], values[i]);
    }
    int64_t Size() const { return static_cast<int64_t>((kRuns + 1) * 8 + kRuns * 4); }
};

// The bare loop: the start and the value of every run after the first, as a walk sees them.
double BareLoopSeconds(const RunBuffer& buffer, uint64_t& checksum) {
    const auto t0 = std::chrono::steady_clock::now();
    uint64_t sum = static_cast<uint64_t>(buffer.values[0]);
    for (uint64_t i = 1; i < kRuns; ++i) {
        sum += static_cast<uint64_t>(buffer.index[i]) ^ buffer.values[i];
        sum += buffer.values[i];
    }
    sum += static_cast<uint64_t>(buffer.index[kRuns]);
    benchmark::DoNotOptimize(sum);
    checksum = sum;
    return Seconds(t0);
}

// NextRun to every change, GetValue at each new position (or, `next_only`, the walk of
// GetValue at the first position and NextRun alone, which writes each run's value).
uint64_t Walk(IReadDataManager* reader, bool next_only) {
    const uint32_t all = 0xFFFFFFFF;
    int64_t p = 0;
    uint32_t v = 0, w = 0;
    reader->GetValue(&all, p, &v);
    uint64_t sum = v;
    while (reader->NextRun(&all, &p, &v)) {
        if (next_only) {
            w = v;
        } else if (!reader->GetValue(&all, p, &w)) {
            sum += static_cast<uint64_t>(p);  // the data end: no run there
            break;
        }
        sum += static_cast<uint64_t>(p) ^ v;
        sum += w;
    }
    return sum;
}

// The same walk a block of runs at a time (IRunBlockReader), as the readers that walk many runs
// read: each block from the start of the last run of the block before.
constexpr size_t kWalkBlock = 1024;

uint64_t BlockWalk(IReadDataManager* reader) {
    auto* blocks = dynamic_cast<IRunBlockReader*>(reader);
    if (!blocks) return 0;
    int64_t starts[kWalkBlock];
    uint64_t values[kWalkBlock];
    size_t n = blocks->ReadRuns(0, starts, values, kWalkBlock);
    if (n == 0) return 0;
    uint64_t sum = values[0];
    while (n >= 2) {
        for (size_t k = 1; k < n; ++k) {
            sum += static_cast<uint64_t>(starts[k]) ^ values[k];
            sum += values[k];
        }
        n = blocks->ReadRuns(starts[n - 1], starts, values, kWalkBlock);
    }
    int64_t end = 0;
    reader->GetEnd(&end);
    return sum + static_cast<uint64_t>(end);  // the data end, as the walk of single runs ends
}

// The block walk through views of the runs where the reader holds them (a copy where not).
uint64_t ViewWalk(IReadDataManager* reader) {
    auto* blocks = dynamic_cast<IRunBlockReader*>(reader);
    if (!blocks) return 0;
    int64_t starts[kWalkBlock];
    uint64_t values[kWalkBlock];
    RunView view;
    size_t n = blocks->ViewRuns(0, starts, values, kWalkBlock, &view);
    if (n == 0) return 0;
    uint64_t sum = WithRunValues(view, [](const auto* v) { return uint64_t{v[0]}; });
    while (n >= 2) {
        sum += WithRunValues(view, [&](const auto* v) {
            uint64_t part = 0;
            for (size_t k = 1; k < n; ++k) {
                part += static_cast<uint64_t>(view.starts[k]) ^ v[k];
                part += v[k];
            }
            return part;
        });
        n = blocks->ViewRuns(view.starts[n - 1], starts, values, kWalkBlock, &view);
    }
    int64_t end = 0;
    reader->GetEnd(&end);
    return sum + static_cast<uint64_t>(end);
}

void ReportRate(benchmark::State& state, double seconds, double baseline_seconds,
                const std::string& baseline, double units) {
    const double rate = units * static_cast<double>(state.iterations()) / seconds;
    const double base = units / baseline_seconds;
    state.counters["runs/s"] = rate;
    state.counters[baseline + "_runs/s"] = base;
    state.counters["x_" + baseline] = rate / base;
}

// A walk over the data set that adopted the buffer (store mode 5) or that holds the same runs
// appended into its own arrays (store mode 1).
void BM_WalkRuns(benchmark::State& state) {
    const int store_mode = static_cast<int>(state.range(0));
    const bool next_only = state.range(1) != 0;
    const int64_t blocks = state.range(2);
    RunBuffer buffer;
    uint64_t expected = 0;
    BareLoopSeconds(buffer, expected);
    // NextRun alone reaches the data end with the last value in the cell.
    const uint64_t end = static_cast<uint64_t>(buffer.index[kRuns]);
    const uint64_t last = buffer.values[kRuns - 1];
    if (next_only) expected = expected - end + ((end ^ last) + last);
    DataSet set(store_mode);
    if (store_mode == 5) {
        set.writer->Finish(buffer.bytes.get(), buffer.Size());
    } else {
        set.writer->Initialize(nullptr);
        for (uint64_t i = 0; i < kRuns; ++i)
            set.writer->Append(buffer.index[i], buffer.index[i + 1], &buffer.values[i]);
    }
    const std::unique_ptr<IReadDataManager> empty(NewEmptyReader(static_cast<int64_t>(kRuns)));
    // The baselines run beside every walk, so that all see the same machine.
    double seconds = 0, baseline = 1e30, floor = 1e30;
    for (auto _ : state) {
        state.PauseTiming();
        uint64_t ignored = 0;
        baseline = std::min(baseline, BareLoopSeconds(buffer, ignored));
        const auto f0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Walk(empty.get(), next_only));
        floor = std::min(floor, Seconds(f0));
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const uint64_t sum = blocks == 2   ? ViewWalk(set.reader)
                             : blocks == 1 ? BlockWalk(set.reader)
                                           : Walk(set.reader, next_only);
        seconds += Seconds(t0);
        if (sum != expected) state.SkipWithError("the walk read other runs than the baseline");
    }
    ReportRate(state, seconds, baseline, "bare_loop", static_cast<double>(kRuns));
    const double runs = static_cast<double>(kRuns);
    state.counters["empty_calls_runs/s"] = runs / floor;
    state.counters["empty_calls_x_bare_loop"] = baseline / floor;
    state.counters["x_empty_calls"] = state.counters["runs/s"] / (runs / floor);
}

// ---- masked walks

constexpr uint64_t kMaskedRuns = 20'000'000;

// The runs of RunSource in two arrays, as the masked bare loop reads them.
struct MaskedRuns {
    std::vector<int64_t> index;
    std::vector<uint32_t> values;
    MaskedRuns() : index(kMaskedRuns + 1), values(kMaskedRuns) {
        RunSource source;
        for (uint64_t i = 0; i < kMaskedRuns; ++i) source.Next(index[i + 1], values[i]);
    }
};

// The start and the masked value of every run whose masked bits differ from the run before.
double MaskedLoopSeconds(const MaskedRuns& runs, uint32_t mask, uint64_t& checksum) {
    const auto t0 = std::chrono::steady_clock::now();
    uint32_t ref = runs.values[0] & mask;
    uint64_t sum = 0;
    for (uint64_t i = 1; i < kMaskedRuns; ++i) {
        const uint32_t v = runs.values[i] & mask;
        if (v != ref) {
            sum += static_cast<uint64_t>(runs.index[i]) ^ v;
            ref = v;
        }
    }
    benchmark::DoNotOptimize(sum);
    checksum = sum;
    return Seconds(t0);
}

uint64_t MaskedWalk(IReadDataManager* reader, uint32_t mask) {
    int64_t p = 0;
    uint32_t v = 0;
    uint64_t sum = 0;
    while (reader->NextRun(&mask, &p, &v)) sum += static_cast<uint64_t>(p) ^ v;
    return sum;
}

// Masks of the channels that change: 0xFFFF sees a change at every run (the worst case of a
// bus reader), 0xF at about every fourth, 0x1 at about every sixteenth.
void BM_WalkMasked(benchmark::State& state) {
    const auto mask = static_cast<uint32_t>(state.range(0));
    const MaskedRuns runs;
    uint64_t expected = 0;
    MaskedLoopSeconds(runs, mask, expected);
    IReadDataManager* reader = nullptr;
    IWriteDataManager* writer = nullptr;
    if (!Factory()->CreateWriteDataManager(
            L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>4</DATA_WIDTH>"
            L"<TYPE>1</TYPE><STOREMODE>1</STOREMODE></WRITE_DATAMANAGER_INFO>",
            &reader, &writer) ||
        !writer->Initialize(nullptr))
        return state.SkipWithError("no data set");
    for (uint64_t i = 0; i < kMaskedRuns; ++i)
        writer->Append(runs.index[i], runs.index[i + 1], &runs.values[i]);
    double seconds = 0, baseline = 1e30;
    for (auto _ : state) {
        state.PauseTiming();
        uint64_t ignored = 0;
        baseline = std::min(baseline, MaskedLoopSeconds(runs, mask, ignored));
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const uint64_t sum = MaskedWalk(reader, mask);
        seconds += Seconds(t0);
        if (sum != expected) state.SkipWithError("the walk found other changes than the baseline");
    }
    uint32_t id = 0;
    reader->GetId(&id);
    Factory()->CloseDataManager(id);
    ReportRate(state, seconds, baseline, "bare_loop", static_cast<double>(kMaskedRuns));
}

// ---- saving and restoring

std::filesystem::path ZipFile() {
    return g_scratch.dir / "runs.zip";
}

constexpr const wchar_t* kSave = L"<SERIALIZEINFO MODE=\"5\" TYPE=\"2\" BEGIN=\"0\" END=\"0\" />";
constexpr const wchar_t* kLoad = L"<SERIALIZEINFO MODE=\"133\" TYPE=\"2\" BEGIN=\"0\" END=\"0\" />";

// The "Data" stream's bytes, made a block at a time.
struct RecordStream {
    RunSource source;
    int64_t previous_end = 0;
    uint64_t done = 0;
    // Fills `out` with up to `records` records; the number made.
    uint64_t Fill(std::vector<unsigned char>& out, uint64_t records) {
        const uint64_t n = std::min(records, kRuns - done);
        out.resize(n * kRecordBytes);
        for (uint64_t k = 0; k < n; ++k) {
            int64_t end;
            uint32_t v;
            source.Next(end, v);
            std::memcpy(&out[k * kRecordBytes], &end, 8);
            std::memcpy(&out[k * kRecordBytes + 8], &v, 4);
        }
        done += n;
        return n;
    }
};

// Raw deflate of the record bytes at the default level, the compressed bytes kept in a file
// for the inflate baseline; only the codec is timed.
double DeflateSeconds(const std::filesystem::path& out_file) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    RecordStream records;
    std::vector<unsigned char> in, out(1 << 20);
    FILE* f = std::fopen(out_file.c_str(), "wb");
    double seconds = 0;
    for (;;) {
        const uint64_t n = records.Fill(in, (4 << 20) / kRecordBytes);
        const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(in.size());
        int rc;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const auto t0 = std::chrono::steady_clock::now();
            rc = deflate(&z, flush);
            seconds += Seconds(t0);
            std::fwrite(out.data(), 1, out.size() - z.avail_out, f);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        if (n == 0) break;
    }
    deflateEnd(&z);
    std::fclose(f);
    return seconds;
}

double InflateSeconds(const std::filesystem::path& in_file) {
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    std::vector<unsigned char> in(1 << 20), out(4 << 20);
    FILE* f = std::fopen(in_file.c_str(), "rb");
    double seconds = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const size_t got = std::fread(in.data(), 1, in.size(), f);
        if (got == 0) break;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(got);
        while (z.avail_in > 0 && rc != Z_STREAM_END) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const auto t0 = std::chrono::steady_clock::now();
            rc = inflate(&z, Z_NO_FLUSH);
            seconds += Seconds(t0);
            if (rc != Z_OK && rc != Z_STREAM_END) break;
        }
    }
    inflateEnd(&z);
    std::fclose(f);
    return seconds;
}

void FillDataSet(DataSet& set) {
    set.writer->Initialize(nullptr);
    RunSource source;
    int64_t begin = 0, end;
    uint32_t v;
    for (uint64_t i = 0; i < kRuns; ++i) {
        source.Next(end, v);
        set.writer->Append(begin, end, &v);
        begin = end;
    }
}

void BM_SaveRuns(benchmark::State& state) {
    const auto raw = g_scratch.dir / "raw.deflate";
    const double baseline = DeflateSeconds(raw);
    DataSet set(1);
    FillDataSet(set);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        IOVStorage* root = CreateZipStorage(platform::Utf8ToWide(ZipFile().string()).c_str());
        const BOOL saved = root && set.reader->Serialize(root, kSave);
        const BOOL closed = root && root->Release();
        seconds += Seconds(t0);
        if (!saved || !closed) state.SkipWithError("the save failed");
    }
    ReportRate(state, seconds, baseline, "deflate", static_cast<double>(kRuns));
    state.counters["zip_MB"] = static_cast<double>(std::filesystem::file_size(ZipFile())) / 1e6;
}

void BM_RestoreRuns(benchmark::State& state) {
    const auto raw = g_scratch.dir / "raw.deflate";
    if (!std::filesystem::exists(raw) || !std::filesystem::exists(ZipFile())) {
        state.SkipWithError("run BM_SaveRuns first");
        return;
    }
    double baseline = 1e30;
    for (int k = 0; k < 2; ++k) baseline = std::min(baseline, InflateSeconds(raw));
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        IOVStorage* root = OpenZipStorage(platform::Utf8ToWide(ZipFile().string()).c_str());
        IReadDataManager* proxy = nullptr;
        Factory()->CreateReadDataManager(nullptr, &proxy, 0);
        const BOOL restored = root && proxy->Serialize(root, kLoad);
        if (root) root->Release();
        seconds += Seconds(t0);
        uint32_t id = 0;
        uint64_t count = 0;
        if (!restored || !proxy->GetId(&id) || !proxy->GetRunCount(&count) || count != kRuns)
            state.SkipWithError("the restore failed");
        Factory()->CloseDataManager(id);
    }
    ReportRate(state, seconds, baseline, "inflate", static_cast<double>(kRuns));
}

}  // namespace

BENCHMARK(BM_WalkRuns)
    ->ArgNames({"store_mode", "next_only", "blocks"})
    ->Args({5, 0, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({5, 0, 1})
    ->Args({1, 0, 1})
    ->Args({5, 0, 2})
    ->Args({1, 0, 2})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WalkMasked)
    ->ArgName("mask")
    ->Arg(0xFFFF)
    ->Arg(0xF)
    ->Arg(0x1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SaveRuns)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RestoreRuns)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
