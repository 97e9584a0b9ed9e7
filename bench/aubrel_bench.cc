// The chart view over pulse-width results as the statistics write them (one row per run).
//
// Reading: a result of N rows read whole, and the same result grown by 1000 rows read after
// it, against copying the text (what every call of the view does anyway).  The counter
// "ratio_to_copy" is the reading's time over the copy's; for the grown result it stays near
// the cost of comparing the text, whatever N.
//
// Drawing: the installed Views/Aubrel.so showing the result as a line, offscreen, one frame
// per iteration, with 10^5 rows as the baseline measured in the same run.  The counters
// "points_drawn" (what the line was given) and "ratio_to_100000_rows" show that a frame of a
// million rows costs what one of 10^5 does: at most what the pixels show is drawn.  The same
// chart given every one of 10^5 rows ("DrawEveryRow", "ratio_to_thinned") shows what that
// saves.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChartView>
#include <QLineSeries>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "Views/Aubrel/ChartData.h"
#include "common/IAubrel.h"
#include "common/IView.h"
#include "platform/loader.h"

using namespace Orvane3;

namespace {

QApplication& App() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "aubrel_bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A pulse-width result of n runs in the statistics' own form.
std::wstring Result(int64_t n) {
    std::wstring text =
        L"<?xml version=\"1.0\" encoding=\"GB2312\"?><INFO TYPE=\"DB2\" VALUE1=\"时间(s)\" "
        L"VALUE2=\"脉宽(s)\">";
    text.reserve(static_cast<size_t>(n) * 48 + 200);
    int64_t at = 0;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t width = 3 + (i * 7919) % 40;
        text += L"<ITEM VALUE1=\"" + std::to_wstring(at) + L"e-8\" VALUE2=\"" +
                std::to_wstring(width) + L"e-8\" />";
        at += width;
    }
    return text + L"</INFO>";
}

const std::wstring& CachedResult(int64_t n) {
    static std::map<int64_t, std::wstring> results;
    auto it = results.find(n);
    if (it == results.end()) it = results.emplace(n, Result(n)).first;
    return it->second;
}

double Seconds(std::clock_t start, benchmark::IterationCount iterations) {
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC /
           static_cast<double>(std::max<benchmark::IterationCount>(1, iterations));
}

std::map<int64_t, double> g_copySeconds;  // per row count, from the copy baseline

void CopyText(benchmark::State& state) {
    const std::wstring& text = CachedResult(state.range(0));
    const std::clock_t start = std::clock();
    for (auto _ : state) {
        std::wstring copy = text;
        benchmark::DoNotOptimize(copy.data());
    }
    g_copySeconds[state.range(0)] = Seconds(start, state.iterations());
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(text.size() * sizeof(wchar_t)));
}

void ReadWhole(benchmark::State& state) {
    const std::wstring& text = CachedResult(state.range(0));
    const std::clock_t start = std::clock();
    for (auto _ : state) {
        aubrel::ResultReader reader;
        std::wstring copy = text;
        if (!reader.Read(copy)) state.SkipWithError("the result did not parse");
        benchmark::DoNotOptimize(reader.data().size());
    }
    const double seconds = Seconds(start, state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    if (g_copySeconds[state.range(0)] > 0)
        state.counters["ratio_to_copy"] = seconds / g_copySeconds[state.range(0)];
}

void ReadGrown(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::wstring& before = CachedResult(n);
    const std::wstring grown = Result(n + 1000);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        aubrel::ResultReader reader;
        std::wstring first = before, copy = grown;
        reader.Read(first);
        state.ResumeTiming();
        const std::clock_t start = std::clock();
        if (!reader.Read(copy) || !reader.grew()) state.SkipWithError("not read as grown");
        seconds += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        benchmark::DoNotOptimize(reader.data().size());
    }
    seconds /= static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    if (g_copySeconds[n] > 0) state.counters["ratio_to_copy"] = seconds / g_copySeconds[n];
}

// The view of the installed library, showing a result as a line.
struct Chart {
    platform::Library library;
    IView* view = nullptr;
    IAubrel* chart = nullptr;
    QWidget top;

    Chart() {
        library = platform::LoadLibrary(
            (std::filesystem::path(ORVANE_BIN_DIR) / "Views" / "Aubrel.so").wstring());
        auto create = library.GetExportAs<CreateViewFunc>(kCreateViewExport);
        if (create == nullptr) return;
        view = create();
        const wchar_t* name = kAubrelInterfaceName;
        void* answer = nullptr;
        view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                      reinterpret_cast<LPARAM>(&answer));
        chart = static_cast<IAubrel*>(answer);
        top.resize(800, 500);
        view->Create(&top)->resize(top.size());
        top.show();
    }
    ~Chart() {
        if (view != nullptr) view->Release();
    }
    QChartView* Shown() const {
        return view ? view->GetHwnd()->findChild<QChartView*>(QStringLiteral("AubrelChart"))
                    : nullptr;
    }
};

double g_drawBaseline = 0;  // processor time per frame of 10^5 rows, thinned

// One frame per iteration; `everyRow`: the line is given every row instead of what it shows.
void Draw(benchmark::State& state, bool everyRow) {
    App();
    Chart fixture;
    if (fixture.chart == nullptr) {
        state.SkipWithError("Views/Aubrel.so could not be loaded");
        return;
    }
    fixture.chart->SetData(CachedResult(state.range(0)).c_str());
    fixture.chart->SetStyle(L"波形图");
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    QChartView* shown = fixture.Shown();
    auto* line = shown ? qobject_cast<QLineSeries*>(shown->chart()->series().value(0)) : nullptr;
    if (line == nullptr) {
        state.SkipWithError("no line was shown");
        return;
    }
    if (everyRow) {
        aubrel::ResultReader reader;
        std::wstring text = CachedResult(state.range(0));
        reader.Read(text);
        QList<QPointF> all;
        for (size_t i = 0; i < reader.data().size(); ++i)
            all.append(QPointF(reader.data().X(i), reader.data().first[i]));
        line->replace(all);
    }
    const std::clock_t start = std::clock();
    for (auto _ : state) {
        QPixmap frame = shown->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
    const double seconds = Seconds(start, state.iterations());
    state.counters["points_drawn"] = line->count();
    state.counters["cpu_ms_per_frame"] = seconds * 1e3;
    if (everyRow) {
        if (g_drawBaseline > 0) state.counters["ratio_to_thinned"] = seconds / g_drawBaseline;
    } else if (state.range(0) == 100000) {
        g_drawBaseline = seconds;
    } else if (g_drawBaseline > 0) {
        state.counters["ratio_to_100000_rows"] = seconds / g_drawBaseline;
    }
}

void DrawFrame(benchmark::State& state) {
    Draw(state, false);
}

void DrawEveryRow(benchmark::State& state) {
    Draw(state, true);
}

}  // namespace

// Each baseline before the runs measured against it.
BENCHMARK(CopyText)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadWhole)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadGrown)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawFrame)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawEveryRow)->Arg(100000)->Unit(benchmark::kMillisecond);
