// The data exporter over 10^8 samples held by the data manager (runs of 1 to 64 samples), each
// form against a plain loop measured in the same run that writes the same bytes from the same
// runs in plain arrays into the same stream:
//  - BIN without index (one byte per sample) against a loop that stores each sample's byte;
//  - CSV without index (one row per sample) against a loop that formats each row with
//    std::to_chars.
// Both write through 1 MiB buffers into a stream that only counts and checksums what it gets.
// The counter x_loop is the exporter's rate over the loop's (target: at least 0.5).
// - CSV with index (one row per run) of a dense analyzer bus: 10^7 runs of 32-channel samples,
//   each changing the sixteen channels of the bus, read through the bus-split processor as
//   the analyzer's output buses are, against a loop that formats the rows from plain arrays.
//   Its counter is runs/s.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Skavren/ISkavren.h"
#include "bench/quorril_bench_support.h"
#include "common/DataManager.h"
#include "platform/folders.h"
#include "platform/number.h"

using namespace Orvane3;

namespace {

constexpr int64_t kSamples = 100'000'000;
constexpr size_t kBuffer = size_t{1} << 20;

quorril_bench::Scratch g_scratch;

IDataManagerFactory* Factory() {
    return quorril_bench::InstalledFactory(ORVANE_BIN_DIR);
}

// Counts the bytes and sums a few of each write, so that nothing is optimised away.
class CountingStream final : public IOVStream {
public:
    BOOL Read(void*, uint32_t) override { return FALSE; }
    BOOL Write(const void* buffer, uint32_t length) override {
        const auto* p = static_cast<const unsigned char*>(buffer);
        bytes += length;
        if (length) sum += p[0] + p[length - 1] + p[length / 2];
        return TRUE;
    }
    uint32_t GetSize() override { return static_cast<uint32_t>(bytes); }
    uint64_t GetSize64() override { return bytes; }
    BOOL Release() override { return TRUE; }
    uint64_t bytes = 0;
    uint64_t sum = 0;
};

// The capture: runs in plain arrays and the same runs in a data set of 1-byte values.
struct Capture {
    std::vector<int64_t> starts;  // one more than values: the last is the data end
    std::vector<uint8_t> values;
    uint32_t id = 0;
    IReadDataManager* reader = nullptr;

    Capture() {
        quorril_bench::RunSource source;
        starts.push_back(0);
        for (;;) {
            int64_t end;
            uint32_t v;
            source.Next(end, v);
            if (end > kSamples) end = kSamples;
            values.push_back(static_cast<uint8_t>(v));
            starts.push_back(end);
            if (end == kSamples) break;
        }
        IWriteDataManager* writer = nullptr;
        if (!Factory()->CreateWriteDataManager(
                L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>1</DATA_WIDTH>"
                L"</WRITE_DATAMANAGER_INFO>",
                &reader, &writer) ||
            !writer->Initialize(nullptr))
            throw std::runtime_error("no data set");
        reader->GetId(&id);
        writer->SetInfo(L"<BUSINFO FREQUENCY=\"100000000\" TIME=\"64\" DATA=\"8\"/>");
        for (size_t i = 0; i < values.size(); ++i)
            if (!writer->Append(starts[i], starts[i + 1], &values[i]))
                throw std::runtime_error("append refused");
    }
    ~Capture() { Factory()->CloseDataManager(id); }
};

Capture& TheCapture() {
    static Capture capture;
    return capture;
}

// The plain loops: every sample's record made on its own into a buffer.
void PlainBin(const Capture& c, CountingStream& out) {
    auto buffer = std::make_unique<char[]>(kBuffer);
    size_t used = 0;
    for (size_t r = 0; r < c.values.size(); ++r) {
        const char v = static_cast<char>(c.values[r]);
        for (int64_t p = c.starts[r]; p < c.starts[r + 1]; ++p) {
            if (used == kBuffer) {
                out.Write(buffer.get(), static_cast<uint32_t>(used));
                used = 0;
            }
            buffer[used++] = v;
        }
    }
    out.Write(buffer.get(), static_cast<uint32_t>(used));
}

void PlainCsv(const Capture& c, CountingStream& out) {
    auto buffer = std::make_unique<char[]>(kBuffer);
    std::memcpy(buffer.get(), "DATA\r\n", 6);
    size_t used = 6;
    for (size_t r = 0; r < c.values.size(); ++r) {
        const uint64_t v = c.values[r];
        for (int64_t p = c.starts[r]; p < c.starts[r + 1]; ++p) {
            if (kBuffer - used < 22) {
                out.Write(buffer.get(), static_cast<uint32_t>(used));
                used = 0;
            }
            char* q = std::to_chars(buffer.get() + used, buffer.get() + used + 20, v).ptr;
            *q++ = '\r';
            *q++ = '\n';
            used = static_cast<size_t>(q - buffer.get());
        }
    }
    out.Write(buffer.get(), static_cast<uint32_t>(used));
}

void BM_Export(benchmark::State& state, const wchar_t* request,
               void (*plain)(const Capture&, CountingStream&)) {
    Capture& capture = TheCapture();
    platform::Library library = platform::LoadLibrary(kDataExporterLibrary);
    auto create = library.GetExportAs<CreateDataExportObjectFunc>(kCreateDataExportObjectExport);
    if (!create) {
        state.SkipWithError("no exporter");
        return;
    }
    double baseline = 1e30;
    CountingStream expected;
    for (int k = 0; k < 2; ++k) {
        CountingStream s;
        const auto t0 = std::chrono::steady_clock::now();
        plain(capture, s);
        baseline = std::min(baseline, quorril_bench::Seconds(t0));
        expected = s;
    }
    double seconds = 0;
    for (auto _ : state) {
        std::unique_ptr<ISkavren> exporter(create());
        exporter->SetSource(capture.reader);
        CountingStream s;
        const auto t0 = std::chrono::steady_clock::now();
        const BOOL ok = exporter->Export(&s, request);
        seconds += quorril_bench::Seconds(t0);
        if (!ok || s.bytes != expected.bytes) state.SkipWithError("the export wrote other bytes");
    }
    const double samples = static_cast<double>(kSamples);
    const double rate = samples * static_cast<double>(state.iterations()) / seconds;
    state.counters["samples/s"] = rate;
    state.counters["loop_samples/s"] = samples / baseline;
    state.counters["x_loop"] = rate / (samples / baseline);
    state.counters["bytes"] = static_cast<double>(expected.bytes);
}

// A capture of 32-channel samples and its bus of the low sixteen channels, read through the
// bus-split processor.
struct DenseBus {
    static constexpr int64_t kRuns = 10'000'000;
    std::vector<int64_t> starts;  // the last is the data end
    std::vector<uint16_t> bus;    // the bus's value of each run
    uint32_t rawId = 0, busId = 0;
    IReadDataManager* raw = nullptr;
    IReadDataManager* chain = nullptr;

    DenseBus() {
        IWriteDataManager* writer = nullptr;
        if (!Factory()->CreateWriteDataManager(
                L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>4</DATA_WIDTH>"
                L"<TYPE>1</TYPE></WRITE_DATAMANAGER_INFO>",
                &raw, &writer) ||
            !writer->Initialize(nullptr))
            throw std::runtime_error("no data set");
        raw->GetId(&rawId);
        writer->SetInfo(L"<BUSINFO FREQUENCY=\"100000000\" TIME=\"64\" DATA=\"32\"/>");
        uint32_t x = 1;
        int64_t at = 0;
        starts.reserve(kRuns + 1);
        bus.reserve(kRuns);
        for (int64_t i = 0; i < kRuns; ++i) {
            x = x * 1664525u + 1013904223u;
            // The bus's channels change at every run.
            const uint32_t value =
                (x & 0xFFFF0000u) | ((static_cast<uint32_t>(i) * 7919u + 1u) & 0xFFFF);
            const int64_t end = at + 1 + (x >> 28);
            starts.push_back(at);
            bus.push_back(static_cast<uint16_t>(value));
            if (!writer->Append(at, end, &value)) throw std::runtime_error("append refused");
            at = end;
        }
        starts.push_back(at);
        const std::wstring creat = L"<CREATINFO><SOURCE><ID>" + platform::FormatUInt(rawId) +
                                   L"</ID></SOURCE></CREATINFO>";
        if (!Factory()->CreateReadDataManager(creat.c_str(), &chain, 0) ||
            !chain->Configure(
                L"<PROCESSORINFO><PATH>.\\DataProcess\\Logic\\Marrisk.dll</PATH><INFO>"
                L"<OPERATIONINFO NAME=\"OPERATION_INFO\"><SPLIT NAME=\"SPLIT_INFO\" "
                L"MASK=\"FF FF 00 00\"/></OPERATIONINFO></INFO></PROCESSORINFO>"))
            throw std::runtime_error("no bus reader");
        chain->GetId(&busId);
    }
    ~DenseBus() {
        Factory()->CloseDataManager(busId);
        Factory()->CloseDataManager(rawId);
    }
};

void PlainRows(const DenseBus& d, CountingStream& out) {
    auto buffer = std::make_unique<char[]>(kBuffer);
    std::memcpy(buffer.get(), ",\r\n", 3);
    size_t used = 3;
    auto row = [&](int64_t p, uint64_t v) {
        if (kBuffer - used < 44) {
            out.Write(buffer.get(), static_cast<uint32_t>(used));
            used = 0;
        }
        char* q =
            std::to_chars(buffer.get() + used, buffer.get() + used + 20, static_cast<uint64_t>(p))
                .ptr;
        *q++ = ',';
        q = std::to_chars(q, q + 20, v).ptr;
        *q++ = '\r';
        *q++ = '\n';
        used = static_cast<size_t>(q - buffer.get());
    };
    for (size_t r = 0; r < d.bus.size(); ++r) row(d.starts[r], d.bus[r]);
    row(d.starts.back(), d.bus.back());
    out.Write(buffer.get(), static_cast<uint32_t>(used));
}

void BM_ExportDenseBus(benchmark::State& state) {
    static DenseBus dense;
    platform::Library library = platform::LoadLibrary(kDataExporterLibrary);
    auto create = library.GetExportAs<CreateDataExportObjectFunc>(kCreateDataExportObjectExport);
    if (!create) {
        state.SkipWithError("no exporter");
        return;
    }
    double baseline = 1e30;
    CountingStream expected;
    for (int k = 0; k < 2; ++k) {
        CountingStream s;
        const auto t0 = std::chrono::steady_clock::now();
        PlainRows(dense, s);
        baseline = std::min(baseline, quorril_bench::Seconds(t0));
        expected = s;
    }
    double seconds = 0;
    for (auto _ : state) {
        std::unique_ptr<ISkavren> exporter(create());
        exporter->SetSource(dense.chain);
        CountingStream s;
        const auto t0 = std::chrono::steady_clock::now();
        const BOOL ok = exporter->Export(&s, L"<E EXPORTTYPE=\"CSV\" HASINDEX=\"1\"/>");
        seconds += quorril_bench::Seconds(t0);
        if (!ok || s.bytes != expected.bytes) state.SkipWithError("the export wrote other bytes");
    }
    const double runs = static_cast<double>(DenseBus::kRuns);
    const double rate = runs * static_cast<double>(state.iterations()) / seconds;
    state.counters["runs/s"] = rate;
    state.counters["loop_runs/s"] = runs / baseline;
    state.counters["x_loop"] = rate / (runs / baseline);
}

BENCHMARK(BM_ExportDenseBus)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_Export, bin, L"<E EXPORTTYPE=\"BIN\" HASINDEX=\"0\"/>", PlainBin)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Export, csv, L"<E EXPORTTYPE=\"CSV\" HASINDEX=\"0\" DATACAPTION=\"DATA\"/>",
                  PlainCsv)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
