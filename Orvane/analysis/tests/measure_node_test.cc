// The measure node over the real data manager: items added from the list and from the waveform
// view, a measurement by the edge counter of the installed tree end to end, the worker's steps
// (with a recording plug-in), the data and mark messages, deleting items, and the results CSV.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "Orvane/analysis/MeasureDevice.h"
#include "Orvane/analysis/tests/measure_fixture.h"
#include "Orvane/analysis/tests/plugins/fake_plugins.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "testsupport/TempFolder.h"

namespace {

using namespace Orvane3;
using proctest::DataSet;
using proctest::MakeSource;

// An XPath left open after the quote: Edit appends the field's name and the closing `"]`, so "Bus"
// becomes /MEASURE[@NAME="MeasureItem"]/INFO[@NAME="Bus"].
const std::wstring kSheetPath = L"/MEASURE[@NAME=\"MeasureItem\"]/INFO[@NAME=\"";

// The plug-ins lie in a tree beside the binary folder, hence parent_path first. A trailing slash
// in ORVANE_BIN_DIR would change the result, since parent_path would then strip only the slash.
std::filesystem::path FakePluginFolder() {
    return std::filesystem::path(ORVANE_BIN_DIR).parent_path() / "tests" / "analysis_plugins" /
           "Measure";
}

// The recording plug-in's own log, reached through its exported function. The static handle loads
// the library once and holds it for the rest of the process, so entries pile up from test to test;
// a test must clear what it compares or take a difference. Null when the export is not found, so
// tests assert on it before use.
FakeMeasureLog* FakeLog() {
    static platform::Library library =
        platform::LoadLibrary(platform::PathToWide(FakePluginFolder() / "FakeMeasure.so"));
    auto get = library.GetExportAs<FakeMeasureLogFunc>("FakeMeasureLogOf");
    return get ? get() : nullptr;
}

class MeasureNodeTest : public ::testing::Test {
protected:
    // Builds node 4 and puts it on the project. The catalogue goes in through the options at
    // construction, so a test that wants other plug-ins has to close and remove the node from
    // SetUp and call this again.
    void Make(std::shared_ptr<CPluginCatalogue> catalogue) {
        AnalysisNodeOptions options;
        options.catalogue = std::move(catalogue);
        // Stands in for the save dialog: it records what was asked for and answers with savePath.
        // An empty savePath acts as a cancelled dialog, so a test sets the path before it sends
        // TB_BT_SAVE.
        options.askSavePath = [this](const std::wstring& ext, const std::wstring& filter,
                                     std::wstring* path) {
            asked.push_back(ext + L"|" + filter);
            *path = savePath;
            return !savePath.empty();
        };
        node = std::make_unique<CMeasureDevice>(options);
        ASSERT_TRUE(node->Create(L"", 4, &p.project.host));
        // The project gets a plain pointer while the fixture keeps ownership, so RemoveNode(4) has
        // to come before the node is destroyed or replaced.
        p.project.AddNode(node.get());
        ASSERT_TRUE(node->Open());
    }
    void SetUp() override { Make(nullptr); }
    void TearDown() override {
        if (node) node->Close(FALSE);
        p.project.RemoveNode(4);
    }
    // Sets one field as the property sheet would. SetProperty has to return true even for a text
    // the node then refuses, so a refusal shows only in the value read back. For a field with a
    // list of choices the value is an index: "0" for Bus takes the first bus offered.
    void Edit(const wchar_t* name, const std::wstring& value) {
        EXPECT_TRUE(node->Sheet().SetProperty((kSheetPath + name + L"\"]").c_str(), value.c_str(),
                                              nullptr));
    }
    // Reads the sheet back through its XML, so it sees what a user would. Pass OPTIONS as the
    // attribute to get a field's list of choices instead of its value.
    std::wstring SheetValue(const wchar_t* name, const wchar_t* attribute = L"VALUE") {
        std::wstring xml, value;
        node->Sheet().GetProperties(&xml);
        CXMLDOMDocumentHelpPtr dom;
        dom.LoadXmlTextToDocument(xml);
        GetAttributeText(dom.SelectSingleNode(L"//INFO[@NAME=\"" + std::wstring(name) + L"\"]"),
                         attribute, value);
        return value;
    }
    // Refresh comes first so that the row holds the item's current state. The map's operator[]
    // adds what it does not find: an unknown item or column reads as empty and leaves an entry in
    // the fake view.
    std::wstring Cell(int32_t item, const wchar_t* column) {
        node->Refresh();
        return p.view.rows[item][column];
    }
    // Asks the item itself, not the list, so it can be polled without a refresh while a worker
    // measures. "(none)" tells a missing item from one whose result is still empty.
    std::wstring Result(uint32_t item) {
        return node->WithItem(item, [](MeasureItem* i) { return i ? i->Result() : L"(none)"; });
    }

    // Declared before the node so that it is destroyed after it: the node was created with a
    // pointer to this project's host.
    AnalysisNodeProject p;
    std::unique_ptr<CMeasureDevice> node;
    std::wstring savePath;
    std::vector<std::wstring> asked;
    // Filled by the prompt handlers that some tests install. Those handlers capture the fixture,
    // so each such test sets the handler back to null before it ends.
    std::vector<std::wstring> prompts;
};

TEST_F(MeasureNodeTest, CreationNeedsTheDataManagerAndTheListWhenItIsRequired) {
    // SetUp has already created a node with the fixture's view, so these checks read what that
    // creation left in the view and the frame.
    EXPECT_NE(p.view.config.find(L"MeasureListView"), std::wstring::npos);
    EXPECT_EQ(p.project.frame.opened.back(),
              L"<VIEW NAME=\"MeasureView\" GUID=\"{4517fc0e-2862-4150-8193-99a9d2e463e2}\" "
              L"CAPTION=\"测量管理\" FRAMETYPE=\"PANE_LEFT\"/>");
    EXPECT_TRUE(node->FindMessage(L"OV_MSG_MEASURE_ADDITEM"));
    EXPECT_EQ(node->FindMessage(L"OV_MSG_MEASURE_SHOW_MANAGER")->id, 150u);
    {
        // A project of its own, without the fixture's factory and view. Adding one thing at a time
        // ties each refusal to a single cause: first the factory is missing, then only the view,
        // and with requireView off the same project is enough.
        FakeProject bare;
        CMeasureDevice other;
        EXPECT_FALSE(other.Create(L"", 4, &bare.host));  // no data factory
        bare.sharedObjects[L"DATA_FACTORY"] = proctest::Factory();
        CMeasureDevice strict;
        EXPECT_FALSE(strict.Create(L"", 4, &bare.host));  // no list view
        AnalysisNodeOptions lenient;
        lenient.requireView = false;
        CMeasureDevice headless(lenient);
        EXPECT_TRUE(headless.Create(L"", 4, &bare.host));
    }
}

TEST_F(MeasureNodeTest, ANewItemMeasuresFromStartToEndOfNoBus) {
    node->OnToolBarCommand(L"TB_BT_ADD", L"");
    node->OnToolBarCommand(L"TB_BT_ADD", L"");
    EXPECT_EQ(node->ItemNumbers(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(p.view.rows[1], (std::map<std::wstring, std::wstring>{{L"NUM", L"1"},
                                                                    {L"START", L"START"},
                                                                    {L"END", L"END"},
                                                                    {L"RESULT", L""},
                                                                    {L"BUS", L""},
                                                                    {L"TYPE", L""}}));
    // The second add moves the selection to the new item: the node sends INVOKE_SELECT_ITEM and
    // the fake view keeps the number. The sheet has to follow to the same item.
    EXPECT_EQ(p.view.selected, (std::vector<int32_t>{2}));
    EXPECT_EQ(node->ShownNumber(), 2u);
    EXPECT_EQ(SheetValue(L"Num"), L"2");
    EXPECT_EQ(SheetValue(L"Start", L"OPTIONS"), L"START;");
    // The waveform view's range: the bounds are its times' texts.
    node->SendMessage(MessageRecord{101, node->FindMessage(L"OV_MSG_MEASURE_ADDITEM")->id, 0,
                                    MessageArg::Double(0.001), MessageArg::Double(0.002)});
    EXPECT_EQ(Cell(3, L"START"), L"1ms");
    EXPECT_EQ(Cell(3, L"END"), L"2ms");
    EXPECT_EQ(node->ShownNumber(), 3u);
}

TEST_F(MeasureNodeTest, AnItemCountsTheEdgesOfItsBusToTheEndAndFollowsTheDataEnd) {
    // 1000 samples per second; changes at 100, 200, ... 900 (ms).
    std::vector<proctest::Stretch> runs;
    // The level is the lowest bit of i, so neighbouring stretches differ and each inner boundary
    // is an edge: 10 stretches give 9.
    for (int64_t i = 0; i < 10; ++i) runs.push_back({i * 100, (i + 1) * 100, uint64_t(i & 1)});
    DataSet data = MakeSource(1, 0, runs, BusInfo(L"1000"));
    AnalysisNodeProject::Link(*node, L"Bus0", data.id);
    node->Refresh();
    node->OnToolBarCommand(L"TB_BT_ADD", L"");
    EXPECT_EQ(SheetValue(L"Bus", L"OPTIONS"), L"Probe.Bus0");
    // The bus is picked before the type in all these tests. The item is complete only with the
    // type, and the result is awaited from then on.
    Edit(L"Bus", L"0");
    EXPECT_EQ(SheetValue(L"MeasureType", L"OPTIONS"), L"统计跳变");
    Edit(L"MeasureType", L"0");
    // The count comes from a worker thread, so the result is polled rather than read once.
    ASSERT_TRUE(SpinUntil([&] { return Result(1) == L"9"; })) << Result(1);
    EXPECT_EQ(Cell(1, L"RESULT"), L"9");
    EXPECT_EQ(Cell(1, L"BUS"), L"Probe.Bus0");
    EXPECT_EQ(Cell(1, L"TYPE"), L"统计跳变");

    // A capture starts again (position 0), then grows: the bound "END" follows the data.
    const uint32_t update = node->FindMessage(L"OV_MSG_DATA_UPDATE")->id;
    node->SendMessage(
        MessageRecord{101, update, 0, MessageArg::UInt32(data.id), MessageArg::Int64(0)});
    // Read without waiting: the old result must be gone as soon as the message has been handled.
    EXPECT_EQ(Result(1), L"");
    // Stretch 9 ends at level 1 and stretch 10 starts at 0, so the old data end at 1000 becomes an
    // edge too. The 20 stretches now give 19 edges, and the next message names position 2000 as
    // the new end.
    for (int64_t i = 10; i < 20; ++i) data.Append({{i * 100, (i + 1) * 100, uint64_t(i & 1)}});
    node->SendMessage(
        MessageRecord{101, update, 0, MessageArg::UInt32(data.id), MessageArg::Int64(2000)});
    ASSERT_TRUE(SpinUntil([&] { return Result(1) == L"19"; })) << Result(1);
}

TEST_F(MeasureNodeTest, TheWorkerStepsASecondAtLeastAndPostsOnceAtTheEnd) {
    // The node from SetUp was built without the recording plug-in, so it is closed and taken off
    // the project before Make replaces it under the same id.
    node->Close(FALSE);
    p.project.RemoveNode(4);
    ASSERT_NE(FakeLog(), nullptr);
    Make(MakeMeasureCatalogue(FakePluginFolder()));
    // Changes every 0.5 s up to 10 s, then none up to 20 s.
    std::vector<proctest::Stretch> runs;
    for (int64_t i = 0; i < 20; ++i) runs.push_back({i * 500, (i + 1) * 500, uint64_t(i & 1)});
    // Stretch 19 has level 1 and this one 0, so there is a last change at 10 s exactly and none
    // after it.
    runs.push_back({10000, 20000, 0});
    DataSet data = MakeSource(1, 0, runs, BusInfo(L"1000"));
    AnalysisNodeProject::Link(*node, L"Bus0", data.id);
    node->Refresh();
    node->OnToolBarCommand(L"TB_BT_ADD", L"");
    Edit(L"Bus", L"0");
    Edit(L"End", L"15s");
    Edit(L"Start", L"3.2s");
    // Cleared before the type is picked, so that the steps compared below belong to this run
    // alone. The result counter is not reset but remembered, and compared as a difference.
    FakeLog()->measureTo.clear();
    const int results = FakeLog()->results;
    Edit(L"MeasureType", L"0");
    ASSERT_TRUE(SpinUntil([&] { return Result(1).starts_with(L"R"); }));
    std::vector<double> steps;
    {
        // The worker writes the log under this lock. The steps are copied out so that the checks
        // run without holding it.
        std::lock_guard<std::mutex> g(FakeLog()->lock);
        steps = FakeLog()->measureTo;
    }
    ASSERT_FALSE(steps.empty());
    double previous = 3.2;
    for (double s : steps) {
        EXPECT_GE(s, previous + 1.0 - 1e-9);
        EXPECT_LE(s, 15.0);
        previous = s;
    }
    // From 3.2 a second on is 4.2, and the next change is 4.5. Then 5.5 is itself a change, yet
    // the step goes to 6.0: the next change must lie strictly later. 7.0 gives 7.5 and 8.5 gives
    // 9.0. From 10.0 no later change is left, so the step is cut at the end of the range, 15.0.
    EXPECT_DOUBLE_EQ(steps.back(), 15.0);
    // Each step goes a second on, then to the next change; after 10 s the data does not
    // change, so the step from there goes straight to the end.
    EXPECT_EQ(steps, (std::vector<double>{4.5, 6.0, 7.5, 9.0, 15.0}));
    // Leaves more than a second for a surplus result to arrive; counting at once could miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(FakeLog()->results - results, 1) << "one result per run";

    // A reversed range is measured in order.
    Edit(L"End", L"12s");
    Edit(L"Start", L"16s");
    // Between the two edits the range is 3.2 to 12 s, and that run may be logged as well. The wait
    // therefore looks at the last entries until they show 12 to 16 s.
    ASSERT_TRUE(SpinUntil([&] {
        std::lock_guard<std::mutex> g(FakeLog()->lock);
        return FakeLog()->starts.back() == 12.0 && FakeLog()->measureTo.back() == 16.0;
    }));
}

// The bus's data grows while and after it is measured (data updates without a new capture):
// the measurement goes on from where the data ended instead of starting again, and gives what
// measuring the whole data gives.
TEST_F(MeasureNodeTest, AMeasurementGoesOnWhenItsDataGrows) {
    node->Close(FALSE);
    p.project.RemoveNode(4);
    ASSERT_NE(FakeLog(), nullptr);
    Make(MakeMeasureCatalogue(FakePluginFolder()));
    // Changes every 0.5 s for 10 s (1000 samples per second).
    std::vector<proctest::Stretch> runs;
    for (int64_t i = 0; i < 20; ++i) runs.push_back({i * 500, (i + 1) * 500, uint64_t(i & 1)});
    DataSet data = MakeSource(1, 0, runs, BusInfo(L"1000"));
    AnalysisNodeProject::Link(*node, L"Bus0", data.id);
    node->Refresh();
    node->OnToolBarCommand(L"TB_BT_ADD", L"");
    Edit(L"Bus", L"0");
    {
        // Only the steps are cleared. The list of starts keeps its earlier entries, so its size is
        // compared before and after the growth.
        std::lock_guard<std::mutex> g(FakeLog()->lock);
        FakeLog()->measureTo.clear();
    }
    Edit(L"MeasureType", L"0");
    ASSERT_TRUE(SpinUntil([&] { return Result(1).starts_with(L"R"); }));
    auto log = [] {
        std::lock_guard<std::mutex> g(FakeLog()->lock);
        return std::make_pair(FakeLog()->starts.size(), FakeLog()->measureTo);
    };
    const auto [starts, first] = log();
    ASSERT_FALSE(first.empty());
    // The bound END is the end of the data: 10000 samples at 1000 per second are 10 s.
    EXPECT_DOUBLE_EQ(first.back(), 10.0);

    for (int64_t i = 20; i < 40; ++i) data.Append({{i * 500, (i + 1) * 500, uint64_t(i & 1)}});
    const uint32_t update = node->FindMessage(L"OV_MSG_DATA_UPDATE")->id;
    node->SendMessage(
        MessageRecord{101, update, 0, MessageArg::UInt32(data.id), MessageArg::Int64(20000)});
    // The last step must reach 20 s, the end of the grown data: 20000 samples at 1000 per second.
    ASSERT_TRUE(SpinUntil([&] { return !Result(1).empty() && log().second.back() == 20.0; }))
        << platform::WideToUtf8(Result(1));
    const auto [startsAfter, all] = log();
    EXPECT_EQ(startsAfter, starts) << "not started again";
    // The log was not cleared in between, so the steps made after the growth are those behind the
    // first run's.
    const std::vector<double> more(all.begin() + first.size(), all.end());
    ASSERT_FALSE(more.empty());
    EXPECT_GT(more.front(), 10.0) << "from where the data ended";
    // Starts at the second new step: the first one only has to lie beyond 10 s, while those after
    // it keep the distance of a second.
    for (size_t k = 1; k < more.size(); ++k) EXPECT_GE(more[k], more[k - 1] + 1.0 - 1e-9);
    // The plug-in's result is R and the number of its steps. It has to cover the steps from before
    // and after the growth together.
    EXPECT_EQ(Result(1), L"R" + std::to_wstring(all.size())) << "the count goes on";
}

// The edge counter of the installed tree over data that grows in steps: the change at the old
// data end is counted once, and every step gives the count of the data so far.
TEST_F(MeasureNodeTest, EdgesCountedAsTheDataGrowsAreThoseOfTheWholeData) {
    std::vector<proctest::Stretch> runs;
    for (int64_t i = 0; i < 10; ++i) runs.push_back({i * 100, (i + 1) * 100, uint64_t(i & 1)});
    DataSet data = MakeSource(1, 0, runs, BusInfo(L"1000"));
    AnalysisNodeProject::Link(*node, L"Bus0", data.id);
    node->Refresh();
    node->OnToolBarCommand(L"TB_BT_ADD", L"");
    Edit(L"Bus", L"0");
    Edit(L"MeasureType", L"0");
    ASSERT_TRUE(SpinUntil([&] { return Result(1) == L"9"; })) << platform::WideToUtf8(Result(1));
    const uint32_t update = node->FindMessage(L"OV_MSG_DATA_UPDATE")->id;
    // The third growth is announced by this message instead of an update, with the same arguments,
    // and must be counted just the same.
    const uint32_t end = node->FindMessage(L"OV_MSG_DATA_END")->id;
    for (int64_t step = 1; step <= 3; ++step) {
        // Step 1 appends stretches 10 to 14, step 2 stretches 15 to 19, step 3 stretches 20 to 24.
        // The end is then at 1500, 2000 and 2500, and each step adds five edges: 14, 19, 24.
        for (int64_t i = 5 + 5 * step; i < 10 + 5 * step; ++i)
            data.Append({{i * 100, (i + 1) * 100, uint64_t(i & 1)}});
        node->SendMessage(MessageRecord{101, step == 3 ? end : update, 0,
                                        MessageArg::UInt32(data.id),
                                        MessageArg::Int64((10 + 5 * step) * 100)});
        const std::wstring expected = std::to_wstring(9 + 5 * step);
        ASSERT_TRUE(SpinUntil([&] { return Result(1) == expected; }))
            << step << ": " << platform::WideToUtf8(Result(1));
    }
}

TEST_F(MeasureNodeTest, BoundsAcceptKeywordsInAnyCaseAndTimesAndRefuseOtherTexts) {
    platform::SetPromptHandler([this](const platform::PromptRequest& r) {
        prompts.push_back(r.caption + L":" + r.text);
        return IDOK;
    });
    node->OnToolBarCommand(L"TB_BT_ADD", L"");
    Edit(L"Start", L"start");
    Edit(L"End", L"End");
    EXPECT_EQ(SheetValue(L"Start"), L"START");
    EXPECT_EQ(SheetValue(L"End"), L"END");  // without a bus: 0
    EXPECT_EQ(node->WithItem(1, [](MeasureItem* i) { return i->end; }), 0.0);
    Edit(L"Start", L"20us");
    EXPECT_EQ(node->WithItem(1, [](MeasureItem* i) { return i->start; }), 20e-6);
    // Both texts are refused. The bounds keep what they had, 20us and END, and each refusal raises
    // its own prompt.
    Edit(L"Start", L"soon");
    Edit(L"End", L"later");
    EXPECT_EQ(SheetValue(L"Start"), L"20us");
    EXPECT_EQ(SheetValue(L"End"), L"END");
    // Neither is taken, and the user is told so for both.
    EXPECT_EQ(prompts,
              (std::vector<std::wstring>{
                  L"测量:开始时间设置格式出错：“soon”既不是标签名，也不是时间（如 1s、20us）",
                  L"测量:结束时间设置格式出错：“later”既不是标签名，也不是时间（如 1s、20us）"}));
    platform::SetPromptHandler(nullptr);
}

TEST_F(MeasureNodeTest, BoundsNamingMarksFollowTheMarkNode) {
    ScriptedNode marks{p.project, 1, L"Mark", kMarkClientInfo};
    // Has to come before the item is added: the node asks the mark node for its list and times by
    // message, and the handler below answers through the pointers in the arguments.
    SubscribeBoth(*node, marks);
    marks.handler = [](const MessageRecord& r, const std::wstring& name) {
        if (name == L"OV_MSG_MARK_GET_LIST")
            *r.first.AsPointer<std::wstring>() =
                L"<LIST><GROUP NAME=\"BASE\" ID=\"1\"><ITEM GROUP=\"BASE\" NAME=\"M1\" "
                L"ID=\"65537\"/><ITEM GROUP=\"BASE\" NAME=\"M2\" ID=\"65538\"/></GROUP></LIST>";
        if (name == L"OV_MSG_MARK_GET_INFO")
            *r.second.AsPointer<std::wstring>() =
                std::wstring(L"<MARK><INFO NAME=\"BEGIN\" VALUE=\"") +
                (r.first.AsUInt32() == 65537 ? L"2s" : L"4s") + L"\"/></MARK>";
    };
    node->OnToolBarCommand(L"TB_BT_ADD", L"");
    // Marks are offered as group and name joined by a dot, after the keyword.
    EXPECT_EQ(SheetValue(L"Start", L"OPTIONS"), L"START;BASE.M1;BASE.M2");
    Edit(L"Start", L"BASE.M1");
    // A mark's own name, as the waveform view shows it, is the mark of that name.
    Edit(L"End", L"M2");
    // Takes texts and times in one WithItem call, so that the four values belong to the same
    // moment.
    auto bounds = [&] {
        return node->WithItem(1, [](MeasureItem* i) {
            return std::make_tuple(i->startText, i->start, i->endText, i->end);
        });
    };
    EXPECT_EQ(bounds(),
              std::make_tuple(std::wstring(L"BASE.M1"), 2.0, std::wstring(L"BASE.M2"), 4.0));
    // A mark moves: the bound takes its time.
    node->SendMessage(MessageRecord{1, node->FindMessage(L"OV_MSG_MARK_NOTIFY_SET_POINT")->id, 0,
                                    MessageArg::UInt32(65537), MessageArg::Double(3.5)});
    EXPECT_EQ(std::get<1>(bounds()), 3.5);
    // A deleted mark, and a mark of a deleted group: the bounds keep their times as texts.
    node->SendMessage(MessageRecord{1, node->FindMessage(L"OV_MSG_MARK_NOTIFY_DELETE")->id, 0,
                                    MessageArg::UInt32(65537), MessageArg::UInt32(0)});
    // Names only the second mark, since the first was deleted by the message before.
    const std::wstring group = L"<GROUP NAME=\"BASE\"><ITEM ID=\"65538\"/></GROUP>";
    node->SendMessage(MessageRecord{1, node->FindMessage(L"OV_MSG_MARK_NOTIFY_GROUP_DELETE")->id, 0,
                                    MessageArg::UInt32(1), MessageArg::Text(group.c_str())});
    // The first bound keeps the moved time, 3.5 s, not the 2 s it was set with.
    EXPECT_EQ(bounds(), std::make_tuple(std::wstring(L"3.5s"), 3.5, std::wstring(L"4s"), 4.0));
}

TEST_F(MeasureNodeTest, DeletingSelectsTheFirstRemainingItemAndReturnsAtOnce) {
    for (int i = 0; i < 3; ++i) node->OnToolBarCommand(L"TB_BT_ADD", L"");
    // Sets the view's selection directly, as if the user had clicked item 2; the delete command
    // takes its items from there.
    p.view.selected = {2};
    const auto t0 = std::chrono::steady_clock::now();
    node->OnToolBarCommand(L"TB_BT_DEL", L"");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    // The remaining items keep their numbers; item 3 does not become 2.
    EXPECT_EQ(node->ItemNumbers(), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(p.view.selected, (std::vector<int32_t>{1}));
    EXPECT_EQ(node->ShownNumber(), 1u);
    // Deletes by number, whatever is selected. With no item left the shown number falls to 0 and
    // the sheet's fields are empty.
    node->OnDeleteItems({1, 3});
    EXPECT_TRUE(node->ItemNumbers().empty());
    EXPECT_EQ(node->ShownNumber(), 0u);
    EXPECT_EQ(SheetValue(L"Num"), L"");
}

TEST_F(MeasureNodeTest, TheResultsCsvIsCodePage936WithCrLfAndQuotedFields) {
    // No data set is made for this bus, because only its name matters: the comma in it forces the
    // quotes in the file.
    AnalysisNodeProject::Link(*node, L"Bus,0", 77);
    node->Refresh();
    node->OnToolBarCommand(L"TB_BT_ADD", L"");
    Edit(L"Bus", L"0");
    node->SendMessage(MessageRecord{101, node->FindMessage(L"OV_MSG_MEASURE_ADDITEM")->id, 0,
                                    MessageArg::Double(1.5e-3), MessageArg::Double(2)});
    const testsupport::TempFolder dir("measure_csv");
    // A name outside ASCII, so the path's way from wide text to the file system is tested along
    // with the contents.
    savePath = dir.Wide("结果.csv");
    node->OnToolBarCommand(L"TB_BT_SAVE", L"");
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"csv|CSV文件(*.csv)|*.csv||"}));
    const std::string path = platform::WideToUtf8(savePath);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // The first item has a bus but no type, the second only its two times. Empty fields still get
    // their commas, so each row has five columns.
    EXPECT_EQ(bytes, platform::WideToCp936(L"开始时间,结束时间,总线,测量类型,测量结果\r\n"
                                           L"START,END,\"Probe.Bus,0\",,\r\n"
                                           L"1.5ms,2s,,,\r\n"));
    // iconv reads the header back.
    FILE* pipe = popen(("iconv -f CP936 -t UTF-8 '" + path + "' | head -1").c_str(), "r");
    char line[256] = {};
    // Null when the pipe gives no line, as when iconv fails at the start; the comparison below
    // needs a line that was read.
    ASSERT_TRUE(fgets(line, sizeof line, pipe));
    pclose(pipe);
    EXPECT_EQ(std::string(line), "开始时间,结束时间,总线,测量类型,测量结果\r\n");

    // A file that cannot be written is reported, and nothing is claimed.
    platform::SetPromptHandler([this](const platform::PromptRequest& r) {
        prompts.push_back(r.text);
        return IDOK;
    });
    savePath = L"/nonexistent-folder/results.csv";
    node->OnToolBarCommand(L"TB_BT_SAVE", L"");
    // Stops the test here when no prompt came, since the next line reads the first one.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find(L"/nonexistent-folder"), std::wstring::npos);
    platform::SetPromptHandler(nullptr);
}

}  // namespace
