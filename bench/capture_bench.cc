// From Run to the screen: one capture of 32M samples on the simulated analyzer, through every
// stage a user waits for, each timed and reported against a plain memcpy of the same sample
// memory (128 MiB) in the same run ("x_memcpy": the stage's time over the memcpy's):
//   start       the driver's Start: parameters, image, clock, memory, and the simulator laying
//               the capture into its sample memory;
//   capture     the polls until the analyzer reports the capture finished; the simulator
//               answers "running" for a fixed number of status reads on purpose (the
//               hardware's capture time), so this is reported apart and left out of the whole;
//   read_out    Halt and ReadOut: the capture record and the sample memory read through the
//               protocol and I/O libraries in 64 KB chunks, parsed and appended into the raw data
//               set of the data manager;
//   decode      a UART decoder over the bus of the UART channel (a chained reader with the bus
//               split), its output indexed by the decoded-data index, until it has finished;
//   paint       the first frame with data: the rows of an 8-channel bus, of the UART channel and
//               of the decoded UART, 1920 columns over the whole capture, painted once their
//               painters have their data.
// The analyzer is locked through the real device server (a child process on a port of the
// benchmark's own), as the program locks it.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "Devices/Logic/Quillan/ServerClient.h"
#include "Devices/Logic/Tessaly/tests/process_support.h"
#include "Plug/Logic/Nimrel/DecoderLibrary.h"
#include "Views/Cindral/RowImpBus.h"
#include "Views/Cindral/RowImpDecode.h"
#include "bench/bench_doubles.h"
#include "common/canvas/QtCanvas.h"
#include "common/plug/INimrel.h"
#include "platform/folders.h"
#include "testsupport/DriverRig.h"
#include "tools/DecodeRun.h"

using namespace Orvane3;
using orvane_bench::NullView;
using orvane_bench::SilentCallBack;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kAnalyzer = 0x4001;
constexpr int kColumns = 1920;
constexpr uint64_t kSampleBytes = uint64_t{32} << 22;  // 32M samples of 4 bytes
// The UART of the script: a bit every 40 samples on channel 8.
constexpr int kUartChannel = 8;
constexpr int64_t kUartBit = 40;
constexpr const wchar_t* kUartDecoder = L"Plug\\Logic\\Plug\\UART.dll";

double Since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::string Signals() {
    return "<SIGNALS SEED=\"11\" POLLS=\"3\"><CLOCK CHANNEL=\"0\" PERIOD=\"16\"/>"
           "<COUNTER FIRST=\"1\" LAST=\"4\" PERIOD=\"256\"/><UART CHANNEL=\"" +
           std::to_string(kUartChannel) + "\" BIT=\"" + std::to_string(kUartBit) +
           "\" GAP=\"200\"/><SPI CLK=\"9\" MOSI=\"10\" MISO=\"11\" CS=\"12\" BIT=\"8\"/>"
           "<NOISE CHANNEL=\"16\" EVERY=\"2000\"/></SIGNALS>";
}

QGuiApplication& App() {
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "capture_bench";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

int32_t StateOf(INimrel* decoder) {
    std::wstring status;
    if (!decoder->GetStatus(&status)) return 0;
    CXMLDocument doc(L"INFO");
    uint32_t state = 0;
    if (!doc.LoadXml(status)) return 0;
    doc.GetValue<XMLVALUE::UINT32>(doc.MakeChildId(0, 1), L"VALUE", &state);
    return static_cast<int32_t>(state);
}

std::wstring SetupPath(const wchar_t* name) {
    return std::wstring(L"/ROOT/GROUP/SETUP[@NAME=\"") + name + L"\"]";
}

// A chained reader with the bus split of the channels of `mask` over the raw data set.
struct Bus {
    uint32_t id = 0;
    IReadDataManager* reader = nullptr;
    Bus(uint32_t raw, uint32_t mask) {
        IReadDataManager* chain = nullptr;
        const std::wstring creat =
            L"<CREATINFO><SOURCE><ID>" + std::to_wstring(raw) + L"</ID></SOURCE></CREATINFO>";
        wchar_t text[32];
        std::swprintf(text, 32, L"%02X %02X %02X %02X ", mask & 0xFF, (mask >> 8) & 0xFF,
                      (mask >> 16) & 0xFF, mask >> 24);
        const std::wstring info =
            L"<PROCESSORINFO><PATH>DataProcess\\Logic\\Marrisk.dll</PATH><INFO><OPERATIONINFO "
            L"NAME=\"OPERATION_INFO\"><SPLIT NAME=\"SPLIT_INFO\" MASK=\"" +
            std::wstring(text) + L"\"/></OPERATIONINFO></INFO></PROCESSORINFO>";
        if (!drig::Factory()->CreateReadDataManager(creat.c_str(), &chain, 0) ||
            !chain->Configure(info.c_str()))
            throw std::runtime_error("no bus");
        reader = chain;
        reader->GetId(&id);
    }
    ~Bus() { drig::Factory()->CloseDataManager(id); }
};

// The analyzer, the server that locks it and the driver bound to it.
struct Rig {
    drig::SimulatorFile simulator{{drig::Analyzer(kAnalyzer, 0x120E, "", Signals())}};
    uint16_t port = tessaly_test::FreePort();
    std::unique_ptr<tessaly_test::ServerProcess> server;
    std::unique_ptr<quillan::ServerClient> client;
    std::unique_ptr<drig::Driver> driver;
    uint32_t raw = 0;

    Rig() {
        server = tessaly_test::StartSimulatedServer(port, simulator.file(), simulator.dir());
        if (!tessaly_test::WaitListening(port)) throw std::runtime_error("no device server");
        client = std::make_unique<quillan::ServerClient>(port, tessaly_test::InstalledServer());
        client->Update();
        driver = std::make_unique<drig::Driver>(*FindModel(L"Jarnel"), InfoOf().c_str());
        IThessen* d = driver->get();
        if (!d || !d->Open(0)) throw std::runtime_error("the driver did not open");
        std::wstring reply;
        d->ApplySettings(SetupPath(L"MEMORYSIZE").c_str(), L"32M", &reply);
        d->ApplySettings(SetupPath(L"TRIGPOS").c_str(), L"10", &reply);
        if (drig::Presence(drig::PollUntil(d, [](uint32_t s) { return drig::Presence(s) == 3; })) !=
            3)
            throw std::runtime_error("the analyzer is not ready");
        d->GetDataId(0, &raw);
    }
    ~Rig() {
        driver.reset();
        std::string reply;
        client->Exchange(R"(<COMMAND VALUE="STOP"/>)", reply);
        server->WaitExit(3000);
    }
    std::wstring InfoOf() {
        std::wstring list;
        client->GetDeviceList(list);
        CXMLDOMDocumentHelpPtr doc;
        doc.LoadXmlTextToDocument(list);
        for (const xmlNode* n : doc.SelectNodes(L"/DEVICE_LIST/DEVICE_ID")) {
            uint64_t key = 0;
            platform::ParseUInt64Exact(GetNodeTextValue(n), key);
            std::wstring info;
            client->GetDeviceInfo(static_cast<uint32_t>(key), info);
            if (drig::Attribute(info, L"/DEVICE_INFO/DEVICE_ID") == std::to_wstring(kAnalyzer))
                return info;
        }
        throw std::runtime_error("the server does not list the analyzer");
    }
};

double MemcpySeconds() {
    static std::vector<uint8_t> from(kSampleBytes, 1), to(kSampleBytes, 2);
    const auto t0 = Clock::now();
    std::memcpy(to.data(), from.data(), kSampleBytes);
    benchmark::DoNotOptimize(to.data());
    return Since(t0);
}

struct Stages {
    double start = 0, capture = 0, read_out = 0, decode = 0, paint = 0;
};

void BM_RunToScreen(benchmark::State& state) {
    App();
    // One rig for every repetition (the server ends with the program).
    static std::unique_ptr<Rig> rig;
    try {
        if (!rig) rig = std::make_unique<Rig>();
    } catch (const std::exception& e) {
        return state.SkipWithError(e.what());
    }
    IThessen* d = rig->driver->get();
    Bus bus8(rig->raw, 0x0000FF00u >> 4);  // channels 4 to 11: the counter's top and the SPI
    Bus uart(rig->raw, 1u << kUartChannel);
    NullView view;
    SilentCallBack callback;
    std::wstring error;
    // Loaded once: the decoder of each round binds it again without loading it anew.
    const platform::Library uartLibrary = platform::LoadLibrary(kUartDecoder);
    if (!uartLibrary) return state.SkipWithError("no UART decoder");
    Stages sum;
    double copy = 0;
    int64_t samples = 0, decoded = 0;
    for (auto _ : state) {
        // The decoder node and the rows exist before the run, as in a project.
        nimrel::DecoderPlugin decoder;
        if (!nimrel::BindDecoder(decoder, kUartDecoder, L"", &callback, &error))
            return state.SkipWithError("no UART decoder object");
        const auto inputs = ovdecode::DefaultInputs(L"UART");
        std::wstring properties;
        decoder->GetProperties(&properties);
        CXMLDocument sheet(L"SETUPS");
        sheet.LoadXml(properties);
        const XmlNodeId baud = sheet.FindByTagAndName(L"SETUP", L"BaudRate");
        decoder->SetSetup(sheet.GetPath(baud).c_str(), std::to_wstring(500000000 / kUartBit).c_str(),
                          nullptr);
        decoder->SetInput(inputs.at(0).first.c_str(), uart.id);

        Stages s;
        auto t = Clock::now();
        if (d->Start(0) != 1) return state.SkipWithError("Start");
        s.start = Since(t);
        t = Clock::now();
        if (drig::RunPhase(drig::PollUntil(
                d, [](uint32_t x) { return drig::RunPhase(x) == 0; }, 100000)) != 0)
            return state.SkipWithError("the capture does not end");
        s.capture = Since(t);
        t = Clock::now();
        if (d->Halt(0) != 1 || d->ReadOut(0) != 1) return state.SkipWithError("read-out");
        rig->driver->get()->GetDataId(0, &rig->raw);
        int64_t end = 0;
        bus8.reader->Reset();
        uart.reader->Reset();
        uart.reader->GetEnd(&end);
        s.read_out = Since(t);
        samples = end;

        // The decoder and the painters start on the data-end messages, side by side.
        t = Clock::now();
        decoder->Reset();
        decoder->OnDataUpdate(uart.id, 0, end);
        decoder->OnDataEnd(uart.id);
        std::thread worker([run = decoder.get()] { run->Run(); });
        auto* busRow = new cindral::CRowImpBus(bus8.reader, &view);
        auto* lineRow = new cindral::CRowImpBus(uart.reader, &view);
        busRow->Init(drig::Factory());
        lineRow->Init(drig::Factory());
        busRow->OnDataUpdate(end);
        lineRow->OnDataUpdate(end);
        for (;;) {
            const int32_t st = StateOf(decoder.get());
            if (st == NIMREL_FINISHED || st == NIMREL_STOPPED) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        s.decode = Since(t);
        uint32_t output = 0;
        decoder->GetOutput(L"UART", &output);
        IReadDataManager* decodedReader = nullptr;
        drig::Factory()->OpenReadDataManager(output, &decodedReader);
        auto* decodedRow = new cindral::CRowImpDecode(decodedReader, &view);
        decodedRow->Init(drig::Factory());
        int64_t decodedEnd = 0;
        decodedReader->GetEnd(&decodedEnd);
        decodedRow->OnDataUpdate(decodedEnd);
        decoded = decodedEnd;
        {
            QImage image(kColumns, 3 * 40, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            QtCanvas canvas(painter);
            busRow->Draw(&canvas, 0, 4, kColumns, 36, 0, double(end), 5e8);
            lineRow->Draw(&canvas, 0, 44, kColumns, 36, 0, double(end), 5e8);
            decodedRow->Draw(&canvas, 0, 84, kColumns, 36, 0, double(end), 5e8);
        }
        s.paint = Since(t) - s.decode;
        decoder->Abort();
        worker.join();
        busRow->Destroy();
        lineRow->Destroy();
        decodedRow->Destroy();
        drig::Factory()->CloseDataManager(output);
        decoder.Reset();

        sum.start += s.start;
        sum.capture += s.capture;
        sum.read_out += s.read_out;
        sum.decode += s.decode;
        sum.paint += s.paint;
        copy += MemcpySeconds();
        state.SetIterationTime(s.start + s.read_out + s.decode + s.paint);
    }
    const double n = static_cast<double>(state.iterations());
    const double whole = sum.start + sum.read_out + sum.decode + sum.paint;
    auto report = [&](const char* name, double seconds) {
        state.counters[std::string(name) + "_ms"] = seconds / n * 1e3;
        state.counters[std::string("x_memcpy_") + name] = seconds / copy;
    };
    report("start", sum.start);
    report("read_out", sum.read_out);
    report("decode", sum.decode);
    report("paint", sum.paint);
    report("whole", whole);
    state.counters["capture_wait_ms"] = sum.capture / n * 1e3;
    state.counters["memcpy_ms"] = copy / n * 1e3;
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["decoded_end"] = static_cast<double>(decoded);
}

BENCHMARK(BM_RunToScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
