// Painting the rows of the waveform view: a bus row of 8 channels and a decoded row (the UART
// decoder's output read through the decoded-data index), 1920 columns wide, showing the whole
// capture, over 10^9 samples (10^7 runs) against the same rows over 10^4 samples (10^2 runs),
// in one run.  The cost must follow the columns, not the samples: the two figures of a row
// should lie within 3x of each other.  The data sets are made by the real data manager and the
// rows draw through the canvas over a QPainter on an image.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "Views/Cindral/RowImpBus.h"
#include "Views/Cindral/RowImpDecode.h"
#include "bench/bench_doubles.h"
#include "bench/quorril_bench_support.h"
#include "common/canvas/QtCanvas.h"
#include "common/canvas/RecordingCanvas.h"
#include "testsupport/PainterFixture.h"

using namespace Orvane3;
using orvane_bench::NullView;
using namespace cindral_test;

namespace {

constexpr int kColumns = 1920;
constexpr double kRate = 1e9;

quorril_bench::Scratch& Folder() {
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_lessivo";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    static quorril_bench::Scratch scratch;
    return scratch;
}

// A bus of 8 channels: `runs` runs of equal length over `samples` samples.
struct BusData {
    proctest::DataSet set;
    explicit BusData(int64_t samples, int64_t runs)
        : set(proctest::MakeSource(1, 0, {}, LogicInfo(8, 8, kRate))) {
        const int64_t length = samples / runs;
        for (int64_t i = 0; i < runs; ++i) {
            const uint8_t v = static_cast<uint8_t>((i * 37) & 0xFF);
            set.writer->Append(i * length, (i + 1) * length, &v);
        }
    }
};

// A decoded stream of characters of five runs each (marker, start, data, stop, gap).
struct DecodedData {
    Decoded decoded;
    static std::vector<proctest::Stretch> Runs(int64_t samples, int64_t runs) {
        std::vector<proctest::Stretch> out;
        const int64_t characters = runs / 5, span = samples / characters;
        out.reserve(size_t(runs));
        for (int64_t i = 0; i < characters; ++i) {
            const int64_t at = i * span + span / 10;
            AppendCharacter(out, at, uint32_t('A' + i % 26), span / 10, span / 2, span / 10);
        }
        return out;
    }
    DecodedData(int64_t samples, int64_t runs)
        : decoded(MakeDecoded(Runs(samples, runs), kRate, {})) {}
};

template <class Data>
Data& Cached(int64_t samples, int64_t runs) {
    static std::map<int64_t, std::unique_ptr<Data>> cache;
    auto& slot = cache[samples];
    if (!slot) slot = std::make_unique<Data>(samples, runs);
    return *slot;
}

void Paint(benchmark::State& state, IRowItemImp* imp, int64_t end) {
    QImage image(kColumns, 40, QImage::Format_ARGB32_Premultiplied);  // as a window's backing store
    RecordingCanvas recording;
    imp->Draw(&recording, 0, 4, kColumns, 36, 0, double(end), kRate);
    for (auto _ : state) {
        QPainter painter(&image);
        QtCanvas canvas(painter);
        imp->Draw(&canvas, 0, 4, kColumns, 36, 0, double(end), kRate);
    }
    state.counters["samples"] = double(end);
    state.counters["drawn"] = double(recording.ops.size());
    state.counters["drawn/col"] = double(recording.ops.size()) / kColumns;
}

// The painter's own share: the same drawing into a canvas that keeps nothing.
void PaintNull(benchmark::State& state, IRowItemImp* imp, int64_t end) {
    class NullCanvas final : public ICanvas {
    public:
        void Save() override {}
        void Restore() override {}
        void Translate(int, int) override {}
        void ClipRect(const CanvasRect&) override {}
        void SetAntialias(bool) override {}
        void SetPen(Argb, int, PenStyle) override {}
        void SetBrush(Argb) override {}
        void SetFont(const CanvasFont&) override {}
        void SetTextColor(Argb) override {}
        void SetTextBackground(Argb) override {}
        void FillRect(const CanvasRect&, Argb) override {}
        void FillGradient(const CanvasRect&, Argb, Argb) override {}
        void DrawLine(int, int, int, int) override {}
        void DrawLines(const CanvasPoint*, std::size_t) override {}
        void DrawPolyline(const CanvasPoint*, std::size_t) override {}
        void DrawPolygon(const CanvasPoint*, std::size_t) override {}
        void DrawRect(const CanvasRect&) override {}
        void DrawEllipse(const CanvasRect&) override {}
        void DrawRoundRect(const CanvasRect&, int) override {}
        void DrawEdge(const CanvasRect&, bool) override {}
        void DrawText(const CanvasRect&, std::wstring_view, uint32_t) override {}
        CanvasSize MeasureText(std::wstring_view t) override { return {int(t.size()) * 6, 12}; }
    } canvas;
    for (auto _ : state) imp->Draw(&canvas, 0, 4, kColumns, 36, 0, double(end), kRate);
}

void BM_PaintBusRow(benchmark::State& state) {
    Folder();
    platform::SetProgramDir(ORVANE_BIN_DIR);
    const int64_t samples = state.range(0), runs = state.range(1);
    BusData& data = Cached<BusData>(samples, runs);
    NullView view;
    auto* bus = new cindral::CRowImpBus(data.set.reader, &view);
    if (!bus->Init(proctest::Factory())) {
        state.SkipWithError("the bus painter refused its data");
        return;
    }
    bus->OnDataUpdate(samples);
    // The worker summarises the capture in the background; let it finish first.
    for (int i = 0; i < 4000 && bus->SummaryPosition() < samples; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (state.range(2))
        PaintNull(state, bus, samples);
    else
        Paint(state, bus, samples);
    bus->Destroy();
}

void BM_PaintDecodedRow(benchmark::State& state) {
    Folder();
    platform::SetProgramDir(ORVANE_BIN_DIR);
    const int64_t samples = state.range(0), runs = state.range(1);
    DecodedData& data = Cached<DecodedData>(samples, runs);
    NullView view;
    auto* decoded = new cindral::CRowImpDecode(data.decoded.chain.reader, &view);
    if (!decoded->Init(proctest::Factory())) {
        state.SkipWithError("the decoded painter refused its data");
        return;
    }
    int64_t end = 0;
    data.decoded.chain->GetEnd(&end);
    decoded->OnDataUpdate(end);
    if (state.range(2))
        PaintNull(state, decoded, end);
    else
        Paint(state, decoded, end);
    decoded->Destroy();
}

}  // namespace

// Arguments: samples, runs, and 1 for the painter's share alone (a canvas that draws nothing).
// Each case runs five times in one run and reports its median: the machine is shared, and
// single figures swing by a third.
BENCHMARK(BM_PaintBusRow)
    ->Args({10000, 100, 0})
    ->Args({1000000000, 10000000, 0})
    ->Args({10000, 100, 1})
    ->Args({1000000000, 10000000, 1})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintDecodedRow)
    ->Args({10000, 100, 0})
    ->Args({1000000000, 10000000, 0})
    ->Args({10000, 100, 1})
    ->Args({1000000000, 10000000, 1})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
