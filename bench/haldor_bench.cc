// The stored-data source loading a capture file (".qmr") of 10^7 runs, against appending the
// same runs in blocks to a data set of the same kind straight from memory (no file), measured in
// the same run.  The load is the program's path: the module library loaded by name, handed the
// file as a dropped file hands it, its work item reading the file (then in the page cache) and
// appending into a new data set, until the module reports it ready.  "x_append" is the load's
// rate against the appending (1: as fast; the goal is at least 0.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Devices/Haldor/tests/FileBuilders.h"
#include "common/DataManager.h"
#include "common/IDevice.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "platform/text.h"
#include "quorril_bench_support.h"

using namespace Orvane3;

namespace {

constexpr uint64_t kRuns = 10'000'000;
constexpr size_t kBlock = 1 << 16;

quorril_bench::Scratch g_scratch;

struct Capture {
    std::vector<int64_t> bounds;  // kRuns + 1
    std::vector<uint32_t> values;
    std::filesystem::path file;
    Capture() {
        quorril_bench::RunSource source;
        bounds.reserve(kRuns + 1);
        values.reserve(kRuns);
        bounds.push_back(0);
        for (uint64_t i = 0; i < kRuns; ++i) {
            int64_t end = 0;
            uint32_t v = 0;
            source.Next(end, v);
            bounds.push_back(end);
            values.push_back(v);
        }
        haldor_test::Capture c;
        c.model = "VEK7000";
        c.rate = 250000000.0;
        // The data block is written straight from the arrays: the builder's copy would double
        // the memory.
        c.values.clear();
        c.bounds.clear();
        std::string head = haldor_test::CaptureB(c);
        head.resize(head.size() - 8);  // the two counts, written below
        file = g_scratch.dir / "bench.qmr";
        std::ofstream out(file, std::ios::binary);
        const uint32_t b = static_cast<uint32_t>(bounds.size()), q = static_cast<uint32_t>(kRuns);
        out.write(head.data(), static_cast<std::streamsize>(head.size()));
        out.write(reinterpret_cast<const char*>(&b), 4).write(reinterpret_cast<const char*>(&q), 4);
        out.write(reinterpret_cast<const char*>(bounds.data()),
                  static_cast<std::streamsize>(bounds.size() * 8));
        out.write(reinterpret_cast<const char*>(values.data()),
                  static_cast<std::streamsize>(values.size() * 4));
        if (!out) throw std::runtime_error("the capture file cannot be written");
    }
};

const Capture& TheCapture() {
    static const Capture c;
    return c;
}

// The node of the module: the data manager and nothing else.
class Host final : public ICallBack {
public:
    BOOL ShowProperties(IPropertyAccess*, const wchar_t*) override { return TRUE; }
    BOOL OpenView(const wchar_t*, IView** view) override {
        *view = nullptr;
        return TRUE;
    }
    BOOL CloseView(IView*) override { return TRUE; }
    void ReportChange(const wchar_t*) override {}
    BOOL GetSharedObject(const wchar_t* name, void** object) override {
        *object = std::wstring(name) == L"DATA_FACTORY" ? GetDataManagerFactory() : nullptr;
        return *object ? TRUE : FALSE;
    }
    BOOL PostDeviceMessage(uint32_t, int32_t, const MessageArg&, const MessageArg&) override {
        return TRUE;
    }
};

// The baseline: the runs appended from memory in blocks into a new data set as the loader
// makes it.
double AppendSeconds() {
    const Capture& c = TheCapture();
    IDataManagerFactory* f = GetDataManagerFactory();
    IReadDataManager* reader = nullptr;
    IWriteDataManager* writer = nullptr;
    const auto t0 = std::chrono::steady_clock::now();
    if (!f->CreateWriteDataManager(L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH>"
                                   L"<DATA_WIDTH>4</DATA_WIDTH><TYPE>1</TYPE>"
                                   L"</WRITE_DATAMANAGER_INFO>",
                                   &reader, &writer) ||
        !writer->Initialize(L"<WRITE_DATAMANAGER_INFO><DEFAULTVALUE>0</DEFAULTVALUE><SIZE>4096"
                            L"</SIZE><STOREMODE>1</STOREMODE></WRITE_DATAMANAGER_INFO>"))
        throw std::runtime_error("no data set");
    bool ok = true;
    for (size_t first = 0; first < kRuns; first += kBlock) {
        const size_t n = std::min<size_t>(kBlock, kRuns - first);
        for (size_t i = first; i < first + n; ++i)
            ok = writer->Append(c.bounds[i], c.bounds[i + 1], &c.values[i]) && ok;
    }
    const double seconds = quorril_bench::Seconds(t0);
    uint64_t count = 0;
    reader->GetRunCount(&count);
    uint32_t id = 0;
    reader->GetId(&id);
    f->CloseDataManager(id);
    if (!ok || count != kRuns) throw std::runtime_error("the data set lost runs");
    return seconds;
}

void BM_LoadCapture(benchmark::State& state) {
    platform::SetProgramDir(ORVANE_BIN_DIR);
    platform::Library library = platform::LoadPluginLibrary(L"Devices\\Haldor.dll", {L"Devices"});
    auto create = library.GetExportAs<CreateDeviceFunc>(kCreateDeviceExport);
    if (!create) {
        state.SkipWithError("no module library");
        return;
    }
    const Capture& c = TheCapture();
    const std::wstring info = L"<INITINFO FILEPATH=\"" + platform::PathToWide(c.file) +
                              L"\" FILENAME=\"bench\" FILEEXT=\"qmr\" />";
    MessageArg handOver;
    handOver.type = 8;
    handOver.value.text = info.c_str();
    Host host;
    double seconds = 0, baseline = 1e30;
    for (auto _ : state) {
        state.PauseTiming();
        baseline = std::min(baseline, AppendSeconds());
        IDevice* module = create(L"<ITEM NAME=\"600001\"/>");
        module->Open(&host);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        module->OnMessage(6, 0, MessageArg::Void(), handOver);
        bool ready = false;
        while (!ready) {
            const std::wstring s = module->GetState();
            ready = s.find(L"STATUSES VALUE=\"READY\"") != std::wstring::npos;
            if (!ready && s.find(L"STATUSES VALUE=\"IDLE\"") != std::wstring::npos) break;
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        seconds += quorril_bench::Seconds(t0);
        uint32_t id = 0;
        int64_t end = 0;
        IReadDataManager* r = nullptr;
        if (!ready || !module->GetOutBusDataId(L"BUS", &id) ||
            !GetDataManagerFactory()->OpenReadDataManager(id, &r) || !r->GetEnd(&end) ||
            end != c.bounds.back())
            state.SkipWithError("the load did not end with the file's runs");
        if (r) GetDataManagerFactory()->CloseDataManager(id);
        state.PauseTiming();
        module->Release();
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(kRuns);
    const double rate = runs * static_cast<double>(state.iterations()) / seconds;
    state.counters["runs/s"] = rate;
    state.counters["ns/run"] = 1e9 / rate;
    state.counters["append_runs/s"] = runs / baseline;
    state.counters["append_ns/run"] = 1e9 * baseline / runs;
    state.counters["x_append"] = rate / (runs / baseline);
}

}  // namespace

BENCHMARK(BM_LoadCapture)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
