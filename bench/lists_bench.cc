// Scrolling the virtual list (the installed Views/Dremlin.so) by one page and painting it,
// with 250,000,000 rows and, as the baseline measured in the same run, with 100 rows: the
// cost of a page must not depend on the row count.  Each step asks the host for the page's
// rows anew (the row count is set again, which empties the held rows, as a growing search
// does), the host's texts cost next to nothing, and the list paints into its window
// offscreen.  The counter "ratio_to_100_rows" of the large list is its processor time per
// page over the baseline's (processor time, as the machine is shared).
#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <ctime>
#include <filesystem>

#include "common/IView.h"
#include "common/IVirListCtrl.h"
#include "platform/loader.h"

using namespace Orvane3;

namespace {

constexpr const wchar_t* kConfig =
    L"<LCINFO><STYLE LINESTYLE=\"LINE_GIRD\" ITEMHEIGHT=\"20\"/><COLUMNS>"
    L"<COLUMNNODE TYPE=\"TEXT\" NAME=\"ID\" TITLE=\"序号\" WIDTH=\"110\" ALIGNMENT=\"RIGHT\"/>"
    L"<COLUMNNODE TYPE=\"TEXT\" NAME=\"TIME\" TITLE=\"时间\" WIDTH=\"200\"/>"
    L"<COLUMNNODE TYPE=\"COLOR\" NAME=\"COLOR\" TITLE=\"颜色\" WIDTH=\"60\"/>"
    L"</COLUMNS></LCINFO>";

QApplication& App() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_lists";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Answers every row with the same few fields.
struct FreeHost : IVirListCallBack {
    void OnToolBarCommand(const wchar_t*, const wchar_t*) override {}
    void OnCellChanged(int64_t, const wchar_t*, const wchar_t*) override {}
    void OnDeleteItems(const std::vector<int64_t>&) override {}
    void OnGetMenu(const wchar_t*, std::wstring*) override {}
    void GetItemText(int64_t row, std::wstring* text) override {
        *text = L"<LISTITEM ITEMID=\"" + std::to_wstring(row + 1) +
                L"\"><LISTFIELD COLUMNNAME=\"ID\" VALUE=\"" + std::to_wstring(row) +
                L"\"/><LISTFIELD COLUMNNAME=\"TIME\" VALUE=\"1.5us ~ 2.5us\"/>"
                L"<LISTFIELD COLUMNNAME=\"COLOR\" VALUE=\"255;0;0\"/></LISTITEM>";
    }
    int OnCacheHint(int64_t, int64_t) override { return 1; }
    int OnInvoke(const wchar_t*, intptr_t, intptr_t) override { return 0; }
};

struct Fixture {
    platform::Library library;
    IView* view = nullptr;
    IVirListCtrl* list = nullptr;
    QWidget top;
    QAbstractScrollArea* area = nullptr;
    FreeHost host;

    Fixture() {
        library = platform::LoadLibrary(
            (std::filesystem::path(ORVANE_BIN_DIR) / "Views" / "Dremlin.so").wstring());
        auto create = library.GetExportAs<CreateViewFunc>(kCreateViewExport);
        if (create == nullptr) return;
        view = create();
        top.resize(420, 600);
        QWidget* window = view->Create(&top);
        window->resize(top.size());
        const wchar_t* name = kVirListCtrlInterface;
        void* answer = nullptr;
        view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                      reinterpret_cast<LPARAM>(&answer));
        list = static_cast<IVirListCtrl*>(answer);
        list->SetCallBack(&host);
        list->Init(kConfig, nullptr);
        area = window->findChild<QAbstractScrollArea*>(QStringLiteral("VirtualList"));
        top.show();
        QApplication::processEvents();
    }
    ~Fixture() {
        if (view != nullptr) view->Release();
    }
};

double g_baselineSeconds = 0;  // processor time per page, from the 100-row run

void ScrollByPage(benchmark::State& state, int64_t rows) {
    App();
    Fixture fixture;
    if (fixture.area == nullptr) {
        state.SkipWithError("Views/Dremlin.so could not be loaded");
        return;
    }
    fixture.list->SetRowCount(rows);
    QApplication::processEvents();
    QScrollBar* bar = fixture.area->verticalScrollBar();
    const std::clock_t start = std::clock();
    for (auto _ : state) {
        fixture.list->SetRowCount(rows);
        int next = bar->value() + bar->pageStep();
        if (next > bar->maximum()) next = 0;
        bar->setValue(next);
        fixture.area->viewport()->repaint();
    }
    const double seconds =
        static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC /
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["rows_per_page"] = bar->pageStep();
    state.counters["cpu_us_per_page"] = seconds * 1e6;
    if (rows == 100) {
        g_baselineSeconds = seconds;
    } else if (g_baselineSeconds > 0) {
        state.counters["ratio_to_100_rows"] = seconds / g_baselineSeconds;
    }
}

}  // namespace

// The baseline first, so that the large list's ratio is taken against this run's figure.
BENCHMARK_CAPTURE(ScrollByPage, rows_100, 100)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ScrollByPage, rows_250000000, 250000000)->Unit(benchmark::kMicrosecond);
