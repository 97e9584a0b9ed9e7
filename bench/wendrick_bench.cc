// Painting the waveform frame: a 1920-pixel-wide control of 16 signal rows showing the whole
// capture, over 10^9 samples (10^7 runs per row) against the same frame over 10^4 samples
// (10^2 runs per row), in one run.  The cost must follow the columns, not the samples: the
// two figures should lie within 3x of each other.  Counters: the reads each row makes per
// column (column stepping makes at most two per column, a value and the next change) and the
// rows drawn per paint.  The rows draw through the same column stepping the row painters use,
// over a channel read in O(1), so the figure is the frame's and the stepping's share.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <memory>
#include <vector>

#include "Views/Wendrick/WendrickView.h"
#include "Views/Wendrick/tests/FakeOwner.h"
#include "Views/Wendrick/tests/SyntheticRow.h"
#include "common/canvas/QtCanvas.h"

extern "C" Orvane3::IWendrick* CreateWendrick(HWND parent);

using namespace Orvane3;

namespace {

QApplication& App() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_wendrick";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

constexpr int kRows = 16;
constexpr int kColumns = 1920;

void BM_PaintFrame(benchmark::State& state) {
    App();
    const int64_t samples = state.range(0);
    const int64_t runLength = 100;
    auto parent = std::make_unique<QWidget>();
    CWendrickView* view = static_cast<CWendrickView*>(CreateWendrick(parent.get()));
    test::FakeOwner owner;
    owner.marks = {{0x10001, L"M1", 0.25, 4}, {0x10002, L"M2", 0.5, 4}};
    view->SetCallBack(&owner);
    view->SetFrequency(1e9);
    std::vector<std::unique_ptr<test::SyntheticPainter>> painters;
    for (int i = 0; i < kRows; ++i) {
        test::SyntheticChannel channel{samples, runLength, uint32_t(i & 1)};
        painters.push_back(
            std::make_unique<test::SyntheticPainter>(channel, 100 + i, MakeArgb(255, 0, 255, 0)));
        view->AddRow(nullptr)->AddImp(painters.back().get());
    }
    parent->resize(4000, 800);
    view->resize(4000, 800);
    parent->show();
    // A control client exactly kColumns wide.
    const int extra = view->ctrl()->width() - view->ctrl()->ClientWidth();
    view->splitterPos = 200;
    view->resize(203 + kColumns + extra, 35 * kRows + 55 + 40);
    view->SetDataLength(uint64_t(samples));
    view->ctrl()->Command(wendrick::ID_ZOOM_FULL);
    view->UpdateView();
    CWendrickCtrl* ctrl = view->ctrl();
    QImage image(ctrl->ClientWidth(), ctrl->ClientHeight(), QImage::Format_RGB32);
    for (auto& p : painters) p->channel.reads = 0;
    int64_t paints = 0;
    for (auto _ : state) {
        QPainter painter(&image);
        QtCanvas canvas(painter);
        ctrl->Paint(canvas);
        ++paints;
        benchmark::DoNotOptimize(image.constBits());
    }
    int64_t reads = 0;
    int draws = 0;
    for (auto& p : painters) {
        reads += p->channel.reads;
        draws += p->draws;
    }
    state.counters["columns"] = ctrl->ClientWidth();
    state.counters["data_columns"] = double(ctrl->axis.PixelOf(double(samples)));
    state.counters["reads_per_row_column"] =
        double(reads) / double(std::max<int64_t>(1, paints) * kRows * ctrl->ClientWidth());
    state.counters["rows_per_paint"] = double(draws) / double(std::max<int64_t>(1, paints));
    view->Destroy();
}

}  // namespace

BENCHMARK(BM_PaintFrame)->Arg(10000)->Arg(1000000000)->Unit(benchmark::kMillisecond);
