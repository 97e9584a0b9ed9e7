// The statistics pane of the main program draws a result as a chart: the real main frame and
// project over the installed tree, a stored capture (a node data export written through the
// real data manager and zip storage, handed over as a dropped file is), a statistics item
// added with the pane's "增加" button, the capture's bus and the pulse-width statistics chosen
// in its sheet, and the project run: the pane's chart shows the result as a line of run width
// against run start, with the axes of the whole result and as many points as the pixels show.
// The picture is saved to build/tests/artifacts/statistics_chart.png.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QChartView>
#include <QDir>
#include <QLabel>
#include <QLineSeries>
#include <QTest>
#include <QValueAxis>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "Orvane/analysis/StatisticsDevice.h"
#include "Orvane/frame/MainFrame.h"
#include "Orvane/project/FrameProjectAdapter.h"
#include "Storage/OVStorage.h"
#include "common/xml/XmlStream.h"
#include "platform/folders.h"
#include "platform/number.h"
#include "platform/text.h"
#include "testsupport/MainFramePanes.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/ServerProcess.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Wait.h"

using namespace Orvane3;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr double kRate = 1e6;
const std::wstring kSheet = L"/STATISTICS[@NAME=\"StatisticsItem\"]/INFO[@NAME=\"";

using testsupport::SpinUntil;
using testsupport::SpinUntilStill;

// A line of `runs` pulses: widths in a slow wave of 3 to 43 samples, and a long one of 120
// samples every 7000 runs.
std::vector<std::pair<int64_t, uint32_t>> Pulses(int runs, int64_t& end, int64_t& widest,
                                                 int64_t& narrowest) {
    std::vector<std::pair<int64_t, uint32_t>> line;
    int64_t at = 0;
    widest = 0;
    narrowest = INT64_MAX;
    for (int i = 0; i < runs; ++i) {
        const int64_t width = i % 7000 == 6999 ? 120 : 23 + std::llround(20 * std::sin(i / 3000.0));
        line.emplace_back(at, static_cast<uint32_t>(i & 1));
        widest = std::max(widest, width);
        narrowest = std::min(narrowest, width);
        at += width;
    }
    end = at;
    return line;
}

// A node data export of one one-channel bus: "BusInfo.XML" and a child container into which
// the bus's reader saved its data set.
bool WriteExport(IDataManagerFactory* factory, const fs::path& file,
                 const std::vector<std::pair<int64_t, uint32_t>>& runs, int64_t end) {
    StoragePtr root(CreateZipStorage(platform::PathToWide(file).c_str()));
    if (!root) return false;
    IReadDataManager* reader = nullptr;
    IWriteDataManager* writer = nullptr;
    if (!factory->CreateWriteDataManager(
            L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>4</DATA_WIDTH>"
            L"<TYPE>1</TYPE></WRITE_DATAMANAGER_INFO>",
            &reader, &writer))
        return false;
    writer->Initialize(
        L"<WRITE_DATAMANAGER_INFO><STOREMODE>1</STOREMODE></WRITE_DATAMANAGER_INFO>");
    const std::wstring description =
        L"<BUSINFO DATATYPE=\"LOGIC\" CHILDTYPE=\"1\" TIME=\"64\" DATA=\"32\" FREQUENCY=\"" +
        platform::FormatDoubleShortest(kRate) + L"\"/>";
    writer->SetInfo(description.c_str());
    bool ok = true;
    for (size_t i = 0; ok && i < runs.size(); ++i) {
        const int64_t to = i + 1 < runs.size() ? runs[i + 1].first : end;
        ok = writer->Append(runs[i].first, to, &runs[i].second);
    }
    uint32_t id = 0;
    reader->GetId(&id);
    IOVStorage* storage = nullptr;
    if (ok && root->CreateStorage(platform::FormatUInt(id).c_str(), &storage) && storage) {
        ok =
            reader->Serialize(
                storage, L"<SERIALIZEINFO MODE=\"5\" TYPE=\"2\" BEGIN=\"0\" END=\"0\" />") != FALSE;
        storage->Release();
    } else {
        ok = false;
    }
    factory->CloseDataManager(id);
    const std::wstring busInfo = L"<DataBus><Bus ID=\"" + platform::FormatUInt(id) +
                                 L"\" NAME=\"Pulses\">" + description + L"</Bus></DataBus>";
    return ok && WriteTextStream(root.get(), L"BusInfo.XML", busInfo) != FALSE;
}

class StatisticsChart : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        platform::SetProgramDir(ORVANE_BIN_DIR);
        ProjectOptions projectOptions;
        projectOptions.requireProjectView = false;
        projectOptions.requireAnalysisViews = true;
        frame = testsupport::ShowTestFrame(settings.path().string(), std::move(projectOptions),
                                           QSize(1280, 800));
        ASSERT_TRUE(frame);
        project = &static_cast<COVFrameProject*>(frame->project())->Project();
        void* shared = nullptr;
        ASSERT_TRUE(project->GetSharedObject(L"DATA_FACTORY", &shared));
        factory = static_cast<IDataManagerFactory*>(shared);
    }
    void TearDown() override {
        if (project) {
            project->Stop();
            SpinUntil([&] { return project->GetRunState() <= RUN_READY; }, 20s);
        }
        if (frame) frame->close();
        frame.reset();
    }

    tessaly_test::OwnServerPort serverPort;  // the device server the project's manager starts
    testsupport::TempFolder settings, files;
    std::unique_ptr<CMainFrame> frame;
    COVProject* project = nullptr;
    IDataManagerFactory* factory = nullptr;
};

TEST_F(StatisticsChart, APulseWidthResultIsDrawnAsALineInThePane) {
    int64_t end = 0, widest = 0, narrowest = 0;
    const auto line = Pulses(60000, end, widest, narrowest);
    const fs::path file = files.path() / "pulses.ovd";
    ASSERT_TRUE(WriteExport(factory, file, line, end));
    const uint32_t stored = project->NextUserId();
    ASSERT_TRUE(
        project->ImportDataFile(L"ovd", platform::PathToWide(file), L"pulses", ProjectViewPoint{}));
    ASSERT_NE(project->FindDevice(stored), nullptr);

    // The pane: a new item by its tool bar button.
    auto* node = dynamic_cast<CStatisticsDevice*>(project->FindDevice(6));
    ASSERT_NE(node, nullptr);
    IView* pane = frame->project()->GetBuiltinView(6);
    ASSERT_NE(pane, nullptr);
    frame->ShowView(pane, true);
    QWidget* window = pane->GetHwnd();
    auto* add = window->findChild<QAbstractButton*>(QStringLiteral("tbBtAddItem"));
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(SpinUntil([&] { return add->isVisible(); }, 5s));
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_EQ(node->Selected(), 1);
    // Its bus (the stored capture's, the first of the list) and the statistics of pulse widths.
    std::wstring error;
    for (const wchar_t* name : {L"Bus", L"Type"})
        ASSERT_TRUE(node->Sheet().SetProperty((kSheet + name + L"\"]").c_str(), L"0", &error))
            << platform::WideToUtf8(error);
    EXPECT_EQ(node->WithItem(1, [](CStatisticsItem* i) { return i->Kind(); }), L"统计脉宽");

    // The chart's place: the chart view of the installed tree.
    QWidget* place = window->findChild<QWidget*>(QStringLiteral("StatisticsChart"));
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->objectName(), QStringLiteral("StatisticsChart"));
    ASSERT_NE(place->findChild<QLabel*>(QStringLiteral("AubrelMessage")), nullptr);

    ASSERT_TRUE(project->Run());
    QLineSeries* series = nullptr;
    QValueAxis* x = nullptr;
    const bool shown = SpinUntil(
        [&] {
            auto* view = place->findChild<QChartView*>(QStringLiteral("AubrelChart"));
            series = view && view->isVisible()
                         ? qobject_cast<QLineSeries*>(view->chart()->series().value(0))
                         : nullptr;
            x = series ? qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Horizontal).value(0))
                       : nullptr;
            // The whole capture's result: the last run starts where the line's last run does.
            return x && series->count() > 0 &&
                   std::abs(x->max() - static_cast<double>(line.back().first) / kRate) < 1e-9;
        },
        60s);
    ASSERT_TRUE(shown) << (x ? x->max() : -1.0);
    QChart* chart = series->chart();
    auto* y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0));
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(x->titleText(), QStringLiteral("时间(s)"));
    EXPECT_EQ(y->titleText(), QStringLiteral("脉宽(s)"));
    EXPECT_DOUBLE_EQ(x->min(), 0);
    EXPECT_NEAR(y->max(), static_cast<double>(widest) / kRate, 1e-12);
    EXPECT_NEAR(y->min(), static_cast<double>(narrowest) / kRate, 1e-12);
    const int plot = static_cast<int>(chart->plotArea().width());
    EXPECT_GT(plot, 100);
    EXPECT_LE(series->count(), 8 * (plot + 1)) << "60000 runs drawn as the pixels show them";
    EXPECT_FALSE(place->findChild<QLabel*>(QStringLiteral("AubrelMessage"))->isVisible());

    SpinUntilStill(frame.get());
    QDir().mkpath(QStringLiteral(ORVANE_TEST_ARTIFACTS));
    ASSERT_TRUE(frame->grab().save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/statistics_chart.png")));
}

}  // namespace
