// Painting the waveform frame while the workers of a large capture run: a capture of 10^8
// samples (the simulated analyzer's signals) in a data set of the data manager, with a bus of 8
// channels and the UART channel as chained readers with the bus split; a UART decoder decodes
// the UART channel again and again (its output through the decoded-data index) and the logic
// finder searches the bus again and again, each on a thread of its own, while the frame (the
// real waveform frame with the row painters of the bus, the UART line and the decoded UART, 1920
// columns) is painted over the whole capture and over a window of it.  Reported: the paints'
// median and longest time with the workers running ("busy", the figure that must stay within a
// frame of 16 ms) and without them ("idle"), and their ratio.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "Devices/Logic/Simulator/signals.h"
#include "Plug/Logic/Nimrel/DecoderLibrary.h"
#include "Views/Cindral/RowImpBus.h"
#include "Views/Cindral/RowImpDecode.h"
#include "Views/Wendrick/WendrickView.h"
#include "Views/Wendrick/tests/FakeOwner.h"
#include "bench/bench_doubles.h"
#include "bench/quorril_bench_support.h"
#include "common/DataManager.h"
#include "common/FindCondition.h"
#include "common/IFinder.h"
#include "common/canvas/QtCanvas.h"
#include "common/plug/INimrel.h"
#include "common/xml/XMLDocument.h"
#include "platform/folders.h"
#include "tools/DecodeRun.h"

extern "C" Orvane3::IWendrick* CreateWendrick(HWND parent);

using namespace Orvane3;
using orvane_bench::NullView;
using orvane_bench::SilentCallBack;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kSamples = 100'000'000;
constexpr double kRate = 5e8;
constexpr int kColumns = 1920;
constexpr int kUartChannel = 8;
constexpr int64_t kUartBit = 40;
constexpr const wchar_t* kUartDecoder = L"Plug\\Logic\\Plug\\UART.dll";

double Since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

QApplication& App() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "responsive_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

IDataManagerFactory* Factory() {
    return quorril_bench::InstalledFactory(ORVANE_BIN_DIR);
}

sim::SignalScript Script() {
    sim::SignalScript s;
    s.seed = 11;
    auto add = [&](sim::Signal::Kind kind, std::initializer_list<uint32_t> ch, int64_t period,
                   int64_t bit, int64_t gap) {
        sim::Signal x;
        x.kind = kind;
        int i = 0;
        for (uint32_t c : ch) x.ch[i++] = c;
        x.period = period;
        x.high = period / 2;
        x.bit = bit;
        x.gap = gap;
        x.first = 1;
        x.last = 4;
        s.signals.push_back(x);
    };
    add(sim::Signal::kClock, {0}, 16, 10, 10);
    add(sim::Signal::kCounter, {}, 256, 10, 10);
    add(sim::Signal::kUart, {kUartChannel}, 1, kUartBit, 200);
    add(sim::Signal::kSpi, {9, 10, 11, 12}, 1, 8, 10);
    add(sim::Signal::kNoise, {16}, 2000, 10, 10);
    return s;
}

struct Counter final : IFindCallBack {
    std::atomic<uint64_t> found{0};
    BOOL OnFound(uint32_t, double, double) override {
        ++found;
        return TRUE;
    }
    BOOL OnFoundText(const wchar_t*) override { return TRUE; }
};

int32_t StateOf(INimrel* decoder) {
    std::wstring status;
    if (!decoder->GetStatus(&status)) return 0;
    CXMLDocument doc(L"INFO");
    uint32_t state = 0;
    if (!doc.LoadXml(status)) return 0;
    doc.GetValue<XMLVALUE::UINT32>(doc.MakeChildId(0, 1), L"VALUE", &state);
    return static_cast<int32_t>(state);
}

// The raw capture: a run per change of the samples, as a read-out appends them.
uint32_t MakeCapture() {
    std::vector<uint32_t> samples;
    sim::GenerateSamples(Script(), kSamples, samples);
    IReadDataManager* reader = nullptr;
    IWriteDataManager* writer = nullptr;
    if (!Factory()->CreateWriteDataManager(
            L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>4</DATA_WIDTH>"
            L"<TYPE>1</TYPE><STOREMODE>1</STOREMODE></WRITE_DATAMANAGER_INFO>",
            &reader, &writer) ||
        !writer->Initialize(nullptr))
        throw std::runtime_error("no data set");
    writer->SetInfo(L"<DATA_INFO DATATYPE=\"LOGIC\" DATA=\"32\" DATAWIDTHOFBYTE=\"4\" "
                    L"FREQUENCY=\"500000000\"/>");
    int64_t begin = 0;
    for (int64_t i = 1; i <= kSamples; ++i) {
        if (i < kSamples && samples[i] == samples[i - 1]) continue;
        writer->Append(begin, i, &samples[begin]);
        begin = i;
    }
    uint32_t id = 0;
    reader->GetId(&id);
    return id;
}

struct Bus {
    uint32_t id = 0;
    IReadDataManager* reader = nullptr;
    Bus(uint32_t raw, const wchar_t* mask) {
        const std::wstring creat =
            L"<CREATINFO><SOURCE><ID>" + std::to_wstring(raw) + L"</ID></SOURCE></CREATINFO>";
        const std::wstring info =
            L"<PROCESSORINFO><PATH>DataProcess\\Logic\\Marrisk.dll</PATH><INFO><OPERATIONINFO "
            L"NAME=\"OPERATION_INFO\"><SPLIT NAME=\"SPLIT_INFO\" MASK=\"" +
            std::wstring(mask) + L"\"/></OPERATIONINFO></INFO></PROCESSORINFO>";
        if (!Factory()->CreateReadDataManager(creat.c_str(), &reader, 0) ||
            !reader->Configure(info.c_str()))
            throw std::runtime_error("no bus");
        reader->GetId(&id);
    }
};

struct Capture {
    uint32_t raw = MakeCapture();
    Bus bus8{raw, L"F0 0F 00 00 "};  // channels 4 to 11: the counter's top bit, UART, SPI
    Bus uart{raw, L"00 01 00 00 "};
};

// The UART decoder, decoding the whole capture again and again on a thread of its own.
class DecodeWorker {
public:
    DecodeWorker(const Capture& c, std::atomic<bool>& stop) : stop_(stop) {
        std::wstring error;
        if (!nimrel::BindDecoder(decoder_, kUartDecoder, L"", &callback_, &error))
            throw std::runtime_error("no UART decoder");
        std::wstring properties;
        decoder_->GetProperties(&properties);
        CXMLDocument sheet(L"SETUPS");
        sheet.LoadXml(properties);
        const XmlNodeId baud = sheet.FindByTagAndName(L"SETUP", L"BaudRate");
        decoder_->SetSetup(sheet.GetPath(baud).c_str(),
                           std::to_wstring(static_cast<int64_t>(kRate) / kUartBit).c_str(),
                           nullptr);
        decoder_->SetInput(ovdecode::DefaultInputs(L"UART").at(0).first.c_str(), c.uart.id);
        decoder_->GetOutput(L"UART", &output_);
        c.uart.reader->GetEnd(&end_);
        uart_ = c.uart.id;
        Pass();
        runner_ = std::thread([this] { decoder_->Run(); });
        watcher_ = std::thread([this] {
            while (!stop_.load()) {
                const int32_t st = StateOf(decoder_.get());
                if (st == NIMREL_FINISHED || st == NIMREL_STOPPED) {
                    ++passes;
                    Pass();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~DecodeWorker() {
        watcher_.join();
        decoder_->Abort();
        runner_.join();
    }
    uint32_t output() const { return output_; }
    std::atomic<int> passes{0};

private:
    void Pass() {
        decoder_->Reset();
        decoder_->OnDataUpdate(uart_, 0, end_);
        decoder_->OnDataEnd(uart_);
    }
    std::atomic<bool>& stop_;
    SilentCallBack callback_;
    nimrel::DecoderPlugin decoder_;
    uint32_t output_ = 0, uart_ = 0;
    int64_t end_ = 0;
    std::thread runner_, watcher_;
};

// The logic finder searching the bus for a value it holds now and then, again and again.
class SearchWorker {
public:
    SearchWorker(const Capture& c, std::atomic<bool>& stop) : stop_(stop) {
        library_ = platform::LoadLibrary(kLogicFinderLibrary);
        auto create = library_.GetExportAs<CreateFinderConditionFunc>(kCreateFinderConditionExport);
        if (!create) throw std::runtime_error("no finder");
        finder_ = create();
        finder_->SetCallBack(&counter, 0);
        finder_->SetSource(c.bus8.id);
        FindDocument doc;
        doc.conditions = {FindConditionText{1, L"0x5A", L"", 0, L"", L""}};
        const std::wstring condition = WriteFindDocument(doc);
        finder_->SetCondition(condition.c_str());
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                if (!finder_->Start(0)) break;
                for (double t = 0.01; !stop_.load(); t += 0.01) {
                    double reached = t;
                    if (!finder_->SearchTo(&reached)) break;
                }
                ++passes;
            }
        });
    }
    ~SearchWorker() {
        thread_.join();
        finder_->Release();
    }
    Counter counter;
    std::atomic<int> passes{0};

private:
    std::atomic<bool>& stop_;
    platform::Library library_;
    IFinderCondition* finder_ = nullptr;
    std::thread thread_;
};

// The frame with the three rows, its control exactly kColumns wide.
struct Frame {
    std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
    CWendrickView* view = static_cast<CWendrickView*>(CreateWendrick(parent.get()));
    test::FakeOwner owner;
    NullView rows;
    std::vector<IRowItemImp*> painters;
    QImage image;

    Frame(const Capture& c, uint32_t decoded) {
        view->SetCallBack(&owner);
        view->SetFrequency(kRate);
        auto* bus = new cindral::CRowImpBus(c.bus8.reader, &rows);
        auto* line = new cindral::CRowImpBus(c.uart.reader, &rows);
        IReadDataManager* out = nullptr;
        Factory()->OpenReadDataManager(decoded, &out);
        auto* text = new cindral::CRowImpDecode(out, &rows);
        for (cindral::CRowImpBase* p : std::initializer_list<cindral::CRowImpBase*>{bus, line, text}) {
            p->Init(Factory());
            p->OnDataUpdate(kSamples);
            painters.push_back(p);
            view->AddRow(nullptr)->AddImp(p);
        }
        parent->resize(4000, 800);
        view->resize(4000, 800);
        parent->show();
        const int extra = view->ctrl()->width() - view->ctrl()->ClientWidth();
        view->splitterPos = 200;
        view->resize(203 + kColumns + extra, 35 * 3 + 55 + 40);
        view->SetDataLength(uint64_t(kSamples));
        view->ctrl()->Command(wendrick::ID_ZOOM_FULL);
        view->UpdateView();
        image = QImage(view->ctrl()->ClientWidth(), view->ctrl()->ClientHeight(),
                       QImage::Format_ARGB32_Premultiplied);
    }
    ~Frame() {
        view->Destroy();
        for (IRowItemImp* p : painters) static_cast<cindral::CRowImpBase*>(p)->Destroy();
    }
    // One paint: the whole capture, or (odd `k`) a window zoomed in somewhere in it.
    double Paint(int k) {
        CWendrickCtrl* ctrl = view->ctrl();
        ctrl->Command(wendrick::ID_ZOOM_FULL);
        if (k % 2) {
            ctrl->axis.zoom = ctrl->axis.ClampZoom(ctrl->axis.FitZoom() + 12);
            ctrl->axis.UpdateRange();
            ctrl->axis.position = ctrl->axis.PixelOf(double(k % 97) * 1e6);
        }
        const auto t0 = Clock::now();
        QPainter painter(&image);
        QtCanvas canvas(painter);
        ctrl->Paint(canvas);
        return Since(t0);
    }
};

void Report(benchmark::State& state, const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    state.counters[std::string(name) + "_median_ms"] = ms[ms.size() / 2];
    state.counters[std::string(name) + "_p95_ms"] = ms[ms.size() * 95 / 100];
    state.counters[std::string(name) + "_max_ms"] = ms.back();
}

void BM_PaintWhileWorking(benchmark::State& state) {
    App();
    quorril_bench::Scratch scratch("responsive_bench");
    platform::Library uartLibrary;
    std::unique_ptr<Capture> capture;
    try {
        Factory();
        // Loaded once: the decoder of each round binds it again without loading it anew.
        uartLibrary = platform::LoadLibrary(kUartDecoder);
        if (!uartLibrary) throw std::runtime_error("no UART decoder library");
        capture = std::make_unique<Capture>();
    } catch (const std::exception& e) {
        return state.SkipWithError(e.what());
    }
    std::vector<double> idle, busy;
    int decodes = 0, searches = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        auto decoder = std::make_unique<DecodeWorker>(*capture, stop);
        // The decoded row shows the output as it grows.
        Frame frame(*capture, decoder->output());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        {
            SearchWorker search(*capture, stop);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Paint as a window does, a frame every 20 ms, for about three seconds.
            for (int k = 0; k < 150; ++k) {
                busy.push_back(frame.Paint(k) * 1e3);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            stop = true;
            searches += search.passes.load();
        }
        decodes += decoder->passes.load();
        {
            IReadDataManager* out = nullptr;
            int64_t decodedEnd = 0;
            if (Factory()->OpenReadDataManager(decoder->output(), &out)) {
                out->GetEnd(&decodedEnd);
                Factory()->CloseDataManager(decoder->output());
            }
            state.counters["decoded_end"] = double(decodedEnd);
        }
        decoder.reset();
        for (int k = 0; k < 150; ++k) idle.push_back(frame.Paint(k) * 1e3);
    }
    Report(state, "busy", busy);
    Report(state, "idle", idle);
    std::vector<double> b = busy, i = idle;
    std::sort(b.begin(), b.end());
    std::sort(i.begin(), i.end());
    state.counters["x_idle_median"] = b[b.size() / 2] / i[i.size() / 2];
    state.counters["decode_passes"] = decodes;
    state.counters["search_passes"] = searches;
}

BENCHMARK(BM_PaintWhileWorking)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
