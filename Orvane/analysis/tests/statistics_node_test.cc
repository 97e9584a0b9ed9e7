// The statistics node over the real data manager: the items' run states and what the chart is
// shown, the pulse-width statistics of the installed tree end to end, a plug-in that cannot go
// on (no busy loop), deleting items while a run is in progress, and relinking.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>

#include "Orvane/analysis/StatisticsDevice.h"
#include "Orvane/analysis/tests/measure_fixture.h"
#include "Orvane/analysis/tests/plugins/fake_plugins.h"
#include "platform/text.h"

namespace {

using namespace Orvane3;
using proctest::DataSet;
using proctest::MakeSource;

// Left open on purpose: Edit appends the property's name and the closing quote and bracket, so
// "Bus" ends the path with INFO[@NAME="Bus"].
const std::wstring kSheetPath = L"/STATISTICS[@NAME=\"StatisticsItem\"]/INFO[@NAME=\"";

std::filesystem::path FakePluginFolder() {
    return std::filesystem::path(ORVANE_BIN_DIR).parent_path() / "tests" / "analysis_plugins" /
           "Statistics";
}

// The library is static, so it stays loaded and the log pointer stays valid from test to test.
// Loading the same file that the catalogue loads gives the same image, and so the very log its
// plug-ins write to. Null when the export is missing, which SetUp checks.
FakeStatisticsLog* FakeLog() {
    static platform::Library library =
        platform::LoadLibrary(platform::PathToWide(FakePluginFolder() / "FakeStatistics.so"));
    auto get = library.GetExportAs<FakeStatisticsLogFunc>("FakeStatisticsLogOf");
    return get ? get() : nullptr;
}

// User and system time of the whole process, so a worker that spins shows up whichever thread it
// is.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class StatisticsNodeTest : public ::testing::Test {
protected:
    // Puts a node with id 6 into the project. A test that calls this again must first close the
    // current node and take it out of the project, because the assignment to `node` destroys it.
    void Make(std::shared_ptr<CPluginCatalogue> catalogue) {
        AnalysisNodeOptions options;
        options.catalogue = std::move(catalogue);
        node = std::make_unique<CStatisticsDevice>(options);
        ASSERT_TRUE(node->Create(L"", 6, &p.project.host));
        p.project.AddNode(node.get());
        ASSERT_TRUE(node->Open());
    }
    void SetUp() override {
        ASSERT_NE(FakeLog(), nullptr);
        // The log outlives each test, so a mode of 1 or 2 set by an earlier one would still hold.
        // It is put back before the node exists.
        FakeLog()->mode = 0;
        Make(MakeStatisticsCatalogue(FakePluginFolder()));
    }
    void TearDown() override {
        // The node is missing when SetUp stopped before Make.
        if (node) node->Close(FALSE);
        p.project.RemoveNode(6);
    }
    void Edit(const wchar_t* name, const std::wstring& value) {
        EXPECT_TRUE(node->Sheet().SetProperty((kSheetPath + name + L"\"]").c_str(), value.c_str(),
                                              nullptr));
    }
    // The callback gets null for an item that does not exist; -1 then stands for "no such item".
    int32_t State(int32_t item) {
        return node->WithItem(item, [](CStatisticsItem* i) { return i ? i->RunState() : -1; });
    }
    // An item on the probe's bus with the kind chosen.
    int32_t AddItemOn(uint32_t dataId) {
        AnalysisNodeProject::Link(*node, L"Bus0", dataId);
        // The refresh comes before the item is added, so that the linked bus is listed when Edit
        // picks it by its index 0. The bus is chosen before the type because the kinds on offer
        // depend on the bus's data type.
        node->Refresh();
        node->OnToolBarCommand(L"TB_BT_ADD", L"");
        const int32_t n = node->Selected();
        Edit(L"Bus", L"0");
        Edit(L"Type", L"0");
        return n;
    }

    // Refreshes until the chart's last calls are the data and the style.
    bool WaitForChart(const std::wstring& data, const std::wstring& style) {
        // The node is refreshed on each try, as the chart gets its data during a refresh. The data
        // call must be directly followed by the style call, with nothing sent after them.
        return SpinUntil([&] {
            node->Refresh();
            auto c = p.chart.Calls();
            return c.size() >= 2 && c[c.size() - 2] == L"data:" + data &&
                   c.back() == L"style:" + style;
        });
    }

    AnalysisNodeProject p;
    std::unique_ptr<CStatisticsDevice> node;
};

TEST_F(StatisticsNodeTest, ANewItemIdlesWithAnEmptyChart) {
    EXPECT_EQ(p.project.frame.opened.back(),
              L"<VIEW NAME=\"StatisticsView\" GUID=\"{9999A3D4-26EC-4d91-9C55-B19BD112919A}\" "
              L"CAPTION=\"统计管理\" FRAMETYPE=\"PANE_LEFT\"/>");
    EXPECT_NE(p.view.config.find(L"StatisticsListView"), std::wstring::npos);
    node->OnToolBarCommand(L"TB_BT_ADD", L"");
    EXPECT_EQ(p.view.rows[1], (std::map<std::wstring, std::wstring>{
                                  {L"INDX", L"1"}, {L"BUS", L""}, {L"TYPE", L""}}));
    EXPECT_EQ(node->Selected(), 1);
    // Long enough for a run to begin if the item wrongly started one. The two refreshes then show
    // that the empty chart is sent once, not at each refresh.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    node->Refresh();
    node->Refresh();
    EXPECT_EQ(State(1), STATISTICS_IDLE);
    EXPECT_EQ(p.chart.Calls(), (std::vector<std::wstring>{L"data:"}));
    EXPECT_EQ(node->WithItem(1, [](CStatisticsItem* i) { return i->Runs(); }), 0u);
}

TEST_F(StatisticsNodeTest, ARunGoesToFinishedShowsItsResultOnceAndRunsAgainOnNewData) {
    // Each sample is start, end and level: low from 0 to 10, high from 10 to 30. The data
    // therefore ends at 30, the number the fake plug-in's result must name.
    DataSet data = MakeSource(1, 0, {{0, 10, 0}, {10, 30, 1}}, BusInfo(L"1000"));
    const int32_t n = AddItemOn(data.id);
    EXPECT_EQ(p.view.rows[n][L"TYPE"], L"FakeStat");
    EXPECT_EQ(p.view.rows[n][L"BUS"], L"Probe.Bus0");
    const std::wstring result =
        L"<INFO TYPE=\"STR_DB\"><ITEM ARGUMENT=\"end\" VALUE=\"30\"/></INFO>";
    ASSERT_TRUE(WaitForChart(result, L"柱状图"));
    // Shown once: a further refresh sends nothing.
    const size_t shown = p.chart.Calls().size();
    node->Refresh();
    EXPECT_EQ(p.chart.Calls().size(), shown);
    // The other chart kind.
    Edit(L"ShowType", L"1");
    ASSERT_TRUE(WaitForChart(result, L"饼状图"));

    // The data grows: the end is raised and the plug-in runs on.
    data.Append({{30, 50, 0}});
    // The message is found by its name and carries the data set's id and its new end, 50.
    node->SendMessage(MessageRecord{101, node->FindMessage(L"OV_MSG_DATA_UPDATE")->id, 0,
                                    MessageArg::UInt32(data.id), MessageArg::Int64(50)});
    // Both conditions are needed: the item was already finished at 30, so the state alone could be
    // that of the earlier run. The lock is held just for reading the vector.
    ASSERT_TRUE(SpinUntil([&] {
        int64_t last = 0;
        {
            std::lock_guard<std::mutex> g(FakeLog()->lock);
            if (!FakeLog()->ends.empty()) last = FakeLog()->ends.back();
        }
        return last == 50 && State(n) == STATISTICS_FINISHED;
    }));
    ASSERT_TRUE(SpinUntil([&] {
        node->Refresh();
        auto c = p.chart.Calls();
        return c.size() >= 2 && c[c.size() - 2].find(L"VALUE=\"50\"") != std::wstring::npos;
    }));
}

TEST_F(StatisticsNodeTest, ABusThatOffersNoneOfTheKindClearsIt) {
    DataSet logic = MakeSource(1, 0, {{0, 10, 0}, {10, 30, 1}}, BusInfo(L"1000"));
    const int32_t n = AddItemOn(logic.id);
    // The second bus is ANALOG, while the fake plug-in takes LOGIC only, so no kind fits once the
    // item moves to bus 1.
    AnalysisNodeProject::Link(*node, L"Wave", 4242, L"ANALOG");
    node->Refresh();
    // The first run must be over before the bus changes; otherwise the idle state awaited below
    // could be the one from before that run.
    ASSERT_TRUE(SpinUntil([&] { return State(n) == STATISTICS_FINISHED; }));
    Edit(L"Bus", L"1");
    ASSERT_TRUE(SpinUntil([&] {
        return node->WithItem(n, [](CStatisticsItem* i) { return i->Kind(); }).empty() &&
               State(n) == STATISTICS_IDLE;
    }));
    ASSERT_TRUE(SpinUntil([&] {
        node->Refresh();
        auto c = p.chart.Calls();
        return !c.empty() && c.back() == L"data:";
    }));
}

TEST_F(StatisticsNodeTest, PulseWidthsOfTheInstalledPlugInReachTheChart) {
    // SetUp has already made node 6 with the fake plug-ins. It has to leave before a node with the
    // installed ones takes the same id.
    node->Close(FALSE);
    p.project.RemoveNode(6);
    Make(StatisticsCatalogue());
    // At 100000000 ticks a second a tick is 1e-08 s. The pulses start at ticks 0, 3 and 5 and last
    // 3, 2 and 4 ticks, which gives the widths 3e-08, 2e-08 and 4e-08 in the text below.
    DataSet data = MakeSource(1, 0, {{0, 3, 0}, {3, 5, 1}, {5, 9, 0}}, BusInfo(L"100000000"));
    const int32_t n = AddItemOn(data.id);
    EXPECT_EQ(p.view.rows[n][L"TYPE"], L"统计脉宽");
    EXPECT_TRUE(
        WaitForChart(L"<?xml version=\"1.0\" encoding=\"GB2312\"?><INFO TYPE=\"DB2\" "
                     L"VALUE1=\"时间(s)\" VALUE2=\"脉宽(s)\"><ITEM VALUE1=\"0\" VALUE2=\"3e-08\" />"
                     L"<ITEM VALUE1=\"3e-08\" VALUE2=\"2e-08\" /><ITEM VALUE1=\"5e-08\" "
                     L"VALUE2=\"4e-08\" /></INFO>",
                     L"波形图"));
}

TEST_F(StatisticsNodeTest, APlugInThatCannotGoOnDoesNotSpin) {
    // Set before the item is added, so that its very first run already returns FALSE.
    FakeLog()->mode = 1;
    DataSet data = MakeSource(1, 0, {{0, 10, 0}, {10, 30, 1}}, BusInfo(L"1000"));
    const int32_t n = AddItemOn(data.id);
    ASSERT_TRUE(SpinUntil([&] { return FakeLog()->runs > 0; }));
    // Both readings are taken after the first failed run, so that setting up does not count. Over
    // the next two seconds a worker retrying without a pause would use far more than 0.2 s of
    // processor time and far more than five runs.
    const double cpu = ProcessCpuSeconds();
    const uint64_t runs = node->WithItem(n, [](CStatisticsItem* i) { return i->Runs(); });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LT(ProcessCpuSeconds() - cpu, 0.2);
    EXPECT_LE(node->WithItem(n, [](CStatisticsItem* i) { return i->Runs(); }) - runs, 5u);
    node->Refresh();
    // A run that returned FALSE has no result, so the chart still says that the statistics are in
    // progress.
    EXPECT_EQ(p.chart.Calls().back(), L"data:正在统计中...");
}

TEST_F(StatisticsNodeTest, DeletingItemsDuringARunReturnsSoonAndReleasesOnTheWorker) {
    // In this mode a run ends only when the callback stops answering 1, so the deletion has to
    // reach a plug-in that is in the middle of its run.
    FakeLog()->mode = 2;
    DataSet data = MakeSource(1, 0, {{0, 10, 0}, {10, 30, 1}}, BusInfo(L"1000"));
    const int32_t a = AddItemOn(data.id);
    node->OnToolBarCommand(L"TB_BT_ADD", L"");
    const int32_t b = node->Selected();
    Edit(L"Bus", L"0");
    Edit(L"Type", L"0");
    // Both plug-ins are inside their runs.
    ASSERT_TRUE(SpinUntil([&] {
        return FakeLog()->made - FakeLog()->released == 2 && State(a) == STATISTICS_RUNNING &&
               State(b) == STATISTICS_RUNNING && FakeLog()->continues > 100;
    }));
    const int released = FakeLog()->released;
    const auto t0 = std::chrono::steady_clock::now();
    node->OnDeleteItems({a, b});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(600));
    // Read straight after the call, without waiting: both releases must be done by the time
    // OnDeleteItems returns.
    EXPECT_EQ(FakeLog()->released - released, 2);
    EXPECT_NE(FakeLog()->releasedOn, std::this_thread::get_id());
    EXPECT_TRUE(node->ItemNumbers().empty());
    EXPECT_EQ(node->Selected(), 0);
}

TEST_F(StatisticsNodeTest, RelinkingKeepsAListedBusAndFallsBackToTheFirstOtherwise) {
    // The two sources hold the same samples and differ only in their ids, so the id alone tells
    // which bus the item is on.
    DataSet one = MakeSource(1, 0, {{0, 10, 0}}, BusInfo(L"1000"));
    DataSet two = MakeSource(1, 0, {{0, 10, 0}}, BusInfo(L"1000"));
    auto first = AnalysisNodeProject::Link(*node, L"Bus0", one.id);
    AnalysisNodeProject::Link(*node, L"Bus1", two.id);
    node->Refresh();
    node->OnToolBarCommand(L"TB_BT_ADD", L"");
    Edit(L"Bus", L"1");
    EXPECT_EQ(node->WithItem(1, [](CStatisticsItem* i) { return i->BusId(); }), two.id);
    // Another bus joins in front: the item keeps its bus at its new place.
    node->WithInBuses([&](std::vector<std::unique_ptr<InBusRecord>>& ins) {
        // The list goes from one, two to two, one, two, and with the last entry dropped to two,
        // one.
        auto& c = ins.front()->connections;
        c.insert(c.begin(), c.back());
        c.pop_back();
    });
    node->Refresh();
    // The index moves from 1 to 0 while the bus id stays the same: the item follows its bus by id,
    // not by position.
    EXPECT_EQ(node->WithItem(1, [](CStatisticsItem* i) { return i->busIndex; }), 0);
    EXPECT_EQ(node->WithItem(1, [](CStatisticsItem* i) { return i->BusId(); }), two.id);
    // Its bus goes: the first listed bus takes its place.
    node->WithInBuses([&](std::vector<std::unique_ptr<InBusRecord>>& ins) {
        ins.front()->connections.erase(ins.front()->connections.begin());
    });
    node->Refresh();
    // With only the first source left, index 0 means another bus than before. The index alone
    // would not show the change, so the id is checked too.
    EXPECT_EQ(node->WithItem(1, [](CStatisticsItem* i) { return i->BusId(); }), one.id);
    EXPECT_EQ(node->WithItem(1, [](CStatisticsItem* i) { return i->busIndex; }), 0);
    (void)first;
}

}  // namespace
