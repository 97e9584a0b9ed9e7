// The chart view as the program loads it (Views/Aubrel.so), offscreen, fed from worker
// threads as the statistics node feeds it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QPieSeries>
#include <QValueAxis>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/IAubrel.h"
#include "common/IView.h"
#include "platform/folders.h"
#include "platform/guid.h"
#include "platform/loader.h"
#include "platform/text.h"
#include "testsupport/OffscreenApp.h"

// Under the thread sanitizer: Qt draws images on pool threads of its own and hands the work
// over inside its (uninstrumented) libraries, which the sanitizer cannot see; such reports
// lie wholly in Qt's code and are not ours.
extern "C" const char* __tsan_default_suppressions() {
    // The sanitizer's runtime calls this hook by name for suppression rules, one to a line. A
    // race: rule is matched against the function, file and module names in a report's stacks, so
    // naming the two libraries covers their inner functions without listing them.
    return "race:libQt6Gui.so\n"
           "race:libQt6Core.so\n";
}

namespace {

using namespace Orvane3;
namespace fs = std::filesystem;

// Serves the event loop until the condition holds or two seconds have passed.
bool SpinUntil(const std::function<bool()>& done) {
    // The steady clock keeps the limit at two seconds even if the system time is set meanwhile.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The condition is tested before events are served, so one that already holds returns without
    // running the loop; each pass handles events for about 10 ms at most.
    while (!done() && std::chrono::steady_clock::now() < end)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so that a condition met by the last pass counts even when the time ran out
    // during it.
    return done();
}

// Runs the calls on a thread of their own and waits for it.
void FromWorker(const std::function<void()>& calls) {
    // The join blocks the GUI thread, so no event is served while the calls run. They must
    // therefore return without waiting for the GUI thread, and what they post is handled only once
    // the test spins the loop. It also lets the lambdas capture locals by reference.
    std::thread(calls).join();
}

// A "DB2" result of n rows: x = i + 0.5, y = (i + 1)² / 1000.
std::wstring Db2(int n) {
    std::wstring text = L"<RESULT TYPE=\"DB2\" VALUE1=\"脉宽(s)\" VALUE2=\"次数\">";
    // Row i = 1 is written as "1.5" and "4e-3", so it reads as (1.5, 0.004). The square is
    // computed in int, which holds for up to 46340 rows.
    for (int i = 0; i < n; ++i)
        text += L"<ITEM VALUE1=\"" + std::to_wstring(i) + L".5\" VALUE2=\"" +
                std::to_wstring((i + 1) * (i + 1)) + L"e-3\"/>";
    return text + L"</RESULT>";
}

// Each test gets its own view: SetUp loads the plug-in, creates the view through its export, asks
// it for IAubrel by name and puts its window into a shown parent. The tests then drive it through
// chart and look at the widgets found under window.
class ChartView : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        library_ = platform::LoadPluginLibrary(L"Views\\Aubrel.dll", {L"Views"});
        ASSERT_TRUE(library_) << platform::WideToUtf8(platform::LastLoadError());
        auto create = library_.GetExportAs<CreateViewFunc>(kCreateViewExport);
        ASSERT_TRUE(create);
        view = create();
        ASSERT_TRUE(view);
        // The event carries the address of the name pointer, not the text itself, and the address
        // where the interface is to be stored. Success shows only in answer, since the return
        // value is 1 for an unknown name too.
        const wchar_t* name = kAubrelInterfaceName;
        void* answer = nullptr;
        EXPECT_EQ(view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                                reinterpret_cast<LPARAM>(&answer)),
                  1);
        chart = static_cast<IAubrel*>(answer);
        ASSERT_TRUE(chart);
        parent.resize(640, 400);
        window = view->Create(&parent);
        ASSERT_EQ(window, view->GetHwnd());
        window->resize(640, 400);
        parent.show();
    }
    void TearDown() override {
        // TearDown also runs when an ASSERT ended SetUp early, so the view may still be null. It
        // is released here, while library_ still holds the plug-in's code.
        if (view) view->Release();
    }
    QLabel* Message() const { return window->findChild<QLabel*>(QStringLiteral("AubrelMessage")); }
    // Looked up by object name at each call, so a test keeps no pointer to a widget across a
    // change of data; null when there is no such child.
    QChartView* Chart() const {
        return window->findChild<QChartView*>(QStringLiteral("AubrelChart"));
    }
    bool ChartShown() const { return Chart() != nullptr && Chart()->isVisible(); }
    // Pending events are served first so that the picture includes layout and painting already
    // asked for.
    void Save(const char* name) {
        QApplication::processEvents();
        fs::create_directories(ORVANE_ARTIFACTS);
        EXPECT_TRUE(window->grab().save(QString::fromUtf8(ORVANE_ARTIFACTS "/") + name));
    }

    // Declared first and so destroyed last: the parent and any plug-in widgets still under it go
    // while the library object exists.
    platform::Library library_;
    // The comma expression calls App() for its effect. Members are initialised in the order
    // declared, so this must stay above parent, a QWidget, which cannot be made without the
    // application.
    bool app_ = (App(), true);  // before any widget
    QWidget parent;
    IView* view = nullptr;
    IAubrel* chart = nullptr;
    HWND window = nullptr;
};

TEST_F(ChartView, InfoAndEvents) {
    ViewInfo info;
    ASSERT_TRUE(view->GetInfo(&info));
    platform::Guid guid;
    ASSERT_TRUE(platform::ParseGuid(L"{A3715EEE-A343-4008-A78F-620B2E0DA976}", guid));
    EXPECT_TRUE(info.guid == guid);
    EXPECT_EQ(std::wstring(info.name), L"图表视图");
    EXPECT_EQ(view->OnEvent(VIEW_EVENT_COMMAND, 5, 0), 1) << "every event answers 1";
    // A name the view does not know leaves answer untouched, so it has to start as null for the
    // check to mean anything.
    const wchar_t* other = L"IVestrel";
    void* answer = nullptr;
    EXPECT_EQ(view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&other),
                            reinterpret_cast<LPARAM>(&answer)),
              1);
    EXPECT_EQ(answer, nullptr);
}

TEST_F(ChartView, AResultFromAWorkerBecomesALineWithItsTicksAndAxisTitles) {
    // While the statistics run: the message; then the result and its style.
    FromWorker([&] { chart->SetData(L"正在统计中..."); });
    ASSERT_TRUE(SpinUntil([&] { return Message()->text() == QStringLiteral("正在统计中..."); }));
    EXPECT_TRUE(Message()->isVisible());
    EXPECT_TRUE(Message()->alignment() & Qt::AlignHCenter);
    Save("aubrel_message.png");
    EXPECT_EQ(chart->SetStyle(L"波形图"), TRUE) << "before any data: no effect, no harm";

    FromWorker([&] {
        chart->SetData(Db2(10).c_str());
        chart->SetStyle(L"波形图");
        chart->SetTitle(L"脉宽统计");
    });
    // The title is set last of the three calls, so waiting for it keeps the checks from running on
    // a chart that has its data but not yet its style.
    ASSERT_TRUE(SpinUntil([&] { return ChartShown() && !Chart()->chart()->title().isEmpty(); }));
    EXPECT_FALSE(Message()->isVisible());
    QChart* c = Chart()->chart();
    ASSERT_EQ(c->series().size(), 1);
    auto* line = qobject_cast<QLineSeries*>(c->series()[0]);
    ASSERT_TRUE(line);
    ASSERT_EQ(line->count(), 10);
    // Row 0 of Db2: x = 0 + 0.5 and y = 1² / 1000.
    EXPECT_DOUBLE_EQ(line->at(0).x(), 0.5);
    EXPECT_DOUBLE_EQ(line->at(0).y(), 0.001);
    EXPECT_FALSE(line->pointsVisible());
    auto* x = qobject_cast<QValueAxis*>(c->axes(Qt::Horizontal).value(0));
    ASSERT_TRUE(x);
    EXPECT_EQ(x->tickType(), QValueAxis::TicksDynamic);
    // The ten rows run from 0.5 to 9.5, a span of 9, for which the axis takes a step of 2.
    EXPECT_DOUBLE_EQ(x->tickInterval(), 2.0);
    EXPECT_EQ(x->titleText(), QStringLiteral("脉宽(s)"));
    ASSERT_FALSE(c->axes(Qt::Vertical).isEmpty());
    EXPECT_EQ(c->axes(Qt::Vertical)[0]->titleText(), QStringLiteral("次数"));
    EXPECT_EQ(c->title(), QStringLiteral("脉宽统计"));
    Save("aubrel_line_chart.png");

    // A second title adds one; a new result replaces the chart and its titles.
    chart->SetTitle(L"第二");
    ASSERT_TRUE(
        SpinUntil([&] { return Chart()->chart()->title().contains(QStringLiteral("第二")); }));
    // Titles are joined by a line break, so two calls give two lines.
    EXPECT_EQ(Chart()->chart()->title().split(QLatin1Char('\n')).size(), 2);
    FromWorker([&] { chart->SetData(Db2(1).c_str()); });
    ASSERT_TRUE(SpinUntil([&] { return Chart()->chart()->title().isEmpty(); }));
    // No SetStyle followed this result, so bars show that the line style of the earlier result is
    // not carried over.
    auto* bars = qobject_cast<QBarSeries*>(Chart()->chart()->series().value(0));
    ASSERT_TRUE(bars) << "bars until a style is set";
    EXPECT_EQ(bars->barSets().value(0)->count(), 1);
}

TEST_F(ChartView, DocumentTypesAndStyles) {
    struct Case {
        const char* what;
        std::wstring data;
        const wchar_t* style;
        int points;  // of the first series
    };
    const Case cases[] = {
        {"STR_DB pie",
         L"<R TYPE=\"STR_DB\"><I ARGUMENT=\"a\" VALUE=\"1\"/><I VALUE=\"x\"/>"
         L"<I ARGUMENT=\"c\" VALUE=\"3\"/></R>",
         L"饼状图", 3},
        {"STR_DB2 bars", L"<R TYPE=\"STR_DB2\"><I ARGUMENT=\"a\" VALUE1=\"1\" VALUE2=\"2\"/></R>",
         L"柱状图", 1},
        {"DB3 is an empty chart", L"<R TYPE=\"DB3\"><I VALUE1=\"1\" VALUE2=\"2\"/></R>", L"点状图",
         0},
        {"STR_DB4 is an empty chart", L"<R TYPE=\"STR_DB4\"><I VALUE=\"1\"/></R>", L"柱状图", 0},
        {"an unknown type is an empty chart", L"<R TYPE=\"XYZ\"><I VALUE=\"1\"/></R>", L"点状图",
         0},
        {"an unknown style keeps the bars", Db2(4), L"饼", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chart->SetData(c.data.c_str());
        chart->SetStyle(c.style);
        // The case's own name serves as title and is set last, so the wait cannot be satisfied by
        // the chart of the case before.
        const QString title = QString::fromUtf8(c.what);
        chart->SetTitle(title.toStdWString().c_str());
        ASSERT_TRUE(SpinUntil([&] { return ChartShown() && Chart()->chart()->title() == title; }));
        // Even the empty charts hold a series; it has no points.
        QAbstractSeries* s = Chart()->chart()->series().value(0);
        ASSERT_TRUE(s);
        // Stays -1 for a series of none of the kinds below, which then fails the count instead of
        // passing as empty.
        int points = -1;
        if (auto* pie = qobject_cast<QPieSeries*>(s)) {
            points = pie->count();
            EXPECT_EQ(pie->slices().value(1)->label(), QStringLiteral("a"))
                << "a row without an argument takes the one before it";
            EXPECT_DOUBLE_EQ(pie->slices().value(1)->value(), 0) << "not a number reads as 0";
            Save("aubrel_pie_chart.png");
        } else if (auto* bars = qobject_cast<QBarSeries*>(s)) {
            points = bars->barSets().value(0)->count();
        } else if (auto* xy = qobject_cast<QXYSeries*>(s)) {
            // QXYSeries is the base of both line and scatter series, so one branch counts either.
            points = xy->count();
        }
        EXPECT_EQ(points, c.points);
    }
}

// A pulse-width result of the given runs, as the statistics write it: run i starts at the sum
// of the widths before it; the widths follow a slow wave with a spike every 997 runs.
std::wstring Pulses(int runs, std::vector<QPointF>* points = nullptr) {
    std::wstring text =
        L"<?xml version=\"1.0\" encoding=\"GB2312\"?><INFO TYPE=\"DB2\" VALUE1=\"时间(s)\" "
        L"VALUE2=\"脉宽(s)\">";
    double start = 0;
    for (int i = 0; i < runs; ++i) {
        const double width = (i % 997 == 0 ? 40.0 : 10.0 + 5.0 * std::sin(i / 5000.0)) * 1e-6;
        // std::to_wstring writes six decimals, so widths are rounded to whole microseconds. Run 0
        // is a 40 µs spike at 0; run 1 starts at "0.000040" and its width of about 10.001 µs
        // becomes "0.000010".
        const std::wstring x = std::to_wstring(start), y = std::to_wstring(width);
        text += L"<ITEM VALUE1=\"" + x + L"\" VALUE2=\"" + y + L"\" />";
        // The expected points are parsed back from the written text, not taken from start and
        // width, so they carry the same rounding as the rows and can be compared exactly.
        if (points) points->push_back(QPointF(std::stod(x), std::stod(y)));
        start += width;
    }
    return text + L"</INFO>";
}

TEST_F(ChartView, ALongResultIsDrawnAsMuchAsThePixelsShowAndGrowsInPlace) {
    std::vector<QPointF> all;
    const std::wstring result = Pulses(200000, &all);
    FromWorker([&] {
        chart->SetData(result.c_str());
        chart->SetStyle(L"波形图");
    });
    QLineSeries* line = nullptr;
    ASSERT_TRUE(SpinUntil([&] {
        line = ChartShown() ? qobject_cast<QLineSeries*>(Chart()->chart()->series().value(0))
                            : nullptr;
        return line && line->count() > 0;
    }));
    QApplication::processEvents();
    const int plot = static_cast<int>(Chart()->chart()->plotArea().width());
    EXPECT_GT(plot, 300);
    // Eight is the first and last row of a column plus its lowest and highest, each with two
    // neighbours: 2 + 3 + 3. The added column leaves room for the plot's right edge.
    EXPECT_LE(line->count(), 8 * (plot + 1)) << "at most eight points a pixel column";
    auto* x = qobject_cast<QValueAxis*>(Chart()->chart()->axes(Qt::Horizontal).value(0));
    auto* y = qobject_cast<QValueAxis*>(Chart()->chart()->axes(Qt::Vertical).value(0));
    ASSERT_TRUE(x && y);
    EXPECT_DOUBLE_EQ(x->min(), all.front().x());
    EXPECT_DOUBLE_EQ(x->max(), all.back().x());
    EXPECT_DOUBLE_EQ(y->max(), 40e-6) << "the spikes are kept";
    EXPECT_GT(x->tickInterval(), 0);

    // What is drawn is what every point would draw.
    const QImage thinned = Chart()->grab().toImage();
    const QList<QPointF> shown = line->points();
    // All 200000 points are put into the same series for a second picture, then the thinned ones
    // are restored for the checks that follow.
    line->replace(QList<QPointF>(all.begin(), all.end()));
    const QImage full = Chart()->grab().toImage();
    line->replace(shown);
    ASSERT_EQ(thinned.size(), full.size());
    int differing = 0;
    for (int py = 0; py < full.height(); ++py)
        for (int px = 0; px < full.width(); ++px)
            if (std::abs(qGray(thinned.pixel(px, py)) - qGray(full.pixel(px, py))) > 64)
                ++differing;
    // A pixel differs when its grey value is off by more than 64 of 255, which lets slight edge
    // smoothing pass. Fewer than one in a thousand may: in a 640 by 400 picture, under 256.
    EXPECT_LT(differing, full.width() * full.height() / 1000) << differing << " pixels differ";
    Save("aubrel_long_result.png");

    // The result grows: the chart shows the longer one, from a message in between too.
    std::vector<QPointF> longer;
    // A run depends only on those before it, so the first 200000 rows repeat the earlier result
    // and the text truly grows.
    const std::wstring grown = Pulses(260000, &longer);
    FromWorker([&] {
        chart->SetData(L"正在统计中...");
        chart->SetData(grown.c_str());
        chart->SetStyle(L"波形图");
    });
    ASSERT_TRUE(SpinUntil([&] {
        auto* a = ChartShown()
                      ? qobject_cast<QValueAxis*>(Chart()->chart()->axes(Qt::Horizontal).value(0))
                      : nullptr;
        // The old chart may still be on show at first; only the longer result's last x as axis end
        // tells that the new one has arrived.
        return a && a->max() == longer.back().x();
    }));
    // Fetched again, as the earlier pointer need not belong to the series now shown.
    line = qobject_cast<QLineSeries*>(Chart()->chart()->series().value(0));
    ASSERT_TRUE(line);
    EXPECT_LE(line->count(), 8 * (plot + 1));
    EXPECT_EQ(line->points().back(), longer.back());

    // Resized, the line is thinned for the new width.
    window->resize(320, 300);
    // The bound is 8 * 320 = 2560 points, with the full window width standing in for the narrower
    // plot. The same series is polled, so this relies on a resize replacing its points and not the
    // series.
    ASSERT_TRUE(SpinUntil([&] { return line->count() <= 8 * 320; }));
}

}  // namespace
