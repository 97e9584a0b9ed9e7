// The find groups with the real finder "Find/Yarvik.so" over data sets of the real data
// manager: the search over a range in 0.1-s steps, the result ids, the 65,535 result cap with
// its one message, pause, resume and stop, a group deleted while its search runs, a reader
// asking for results while the worker appends, and the bound texts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "DataProcess/tests/ProcessorTestSupport.h"
#include "Orvane/analysis/FindGroup.h"
#include "common/FindCondition.h"
#include "platform/prompt.h"

namespace {

using namespace Orvane3;
using proctest::DataSet;
using proctest::MakeSource;
using proctest::Stretch;

std::wstring Info(const wchar_t* frequency) {
    return std::wstring(L"<BUSINFO DATATYPE=\"LOGIC\" TIME=\"64\" DATA=\"8\" FREQUENCY=\"") +
           frequency + L"\"/>";
}

// `count` runs of `length` samples, values 1, 2, 1, 2 ...
DataSet Alternating(int64_t count, int64_t length, const wchar_t* frequency) {
    std::vector<Stretch> runs;
    for (int64_t k = 0; k < count; ++k)
        runs.push_back({k * length, (k + 1) * length, 1 + uint64_t(k % 2)});
    return MakeSource(1, 1, runs, Info(frequency));
}

std::wstring Condition(uint32_t code, const wchar_t* value) {
    FindDocument d;
    d.conditions = {FindConditionText{code, value, L"", 0, L"", L""}};
    return WriteFindDocument(d);
}

struct Fixture {
    FindContext context;
    std::atomic<int> changes{0};
    std::atomic<int> delayMs{0};
    std::atomic<int> messages{0};
    platform::PromptHandler previous;
    Fixture() {
        context.busType = [](uint32_t id, std::wstring& type) {
            if (id == 0) return false;
            type = L"logic";  // any letter case
            return true;
        };
        context.title = L"Orvane";
        context.onResultsChanged = [this](uint32_t) {
            ++changes;
            if (delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
        };
        previous = platform::SetPromptHandler([this](const platform::PromptRequest& r) {
            EXPECT_EQ(r.text, kTooManyResults);
            ++messages;
            return IDOK;
        });
    }
    ~Fixture() { platform::SetPromptHandler(previous); }
    std::unique_ptr<FindGroup> Group(uint32_t id, uint32_t dataId, const std::wstring& condition) {
        auto g = std::make_unique<FindGroup>(id, &context);
        g->dataId = dataId;
        EXPECT_TRUE(g->BindFinder());
        EXPECT_NE(g->Finder(), nullptr) << platform::LastLoadError();
        if (g->Finder()) {
            EXPECT_TRUE(g->Finder()->SetCondition(condition.c_str()));
        }
        return g;
    }
};

TEST(FindGroupTest, SearchesTheRangeInStepsAndNumbersTheResults) {
    DataSet set = Alternating(1000, 10, L"1000");  // runs of 0.01 s, 10 s of data
    Fixture f;
    auto g = f.Group(5, set.id, Condition(1, L"1"));
    EXPECT_EQ(g->name, L"FInder_5");
    g->begin = 2.0;
    g->end = 2.25;
    ASSERT_TRUE(g->Start());
    ASSERT_TRUE(g->WaitDone(10000));
    EXPECT_EQ(g->GetState(), FindGroup::kIdle);
    // Runs starting at 2.00, 2.02 ... 2.24 s hold the value 1.
    const std::vector<FindResult> results = g->Results();
    ASSERT_EQ(results.size(), 13u);
    EXPECT_NEAR(results[0].begin, 2.0, 1e-9);
    EXPECT_NEAR(results[0].end, 2.01, 1e-9);
    EXPECT_EQ(results[0].colour, 0xFFFFu);
    EXPECT_EQ(results[0].sources, std::vector<uint32_t>{set.id});
    EXPECT_NEAR(results.back().begin, 2.24, 1e-9);
    EXPECT_GE(f.changes.load(), 1);
    EXPECT_EQ(MakeFindResultId(0, 1), 1u);
    EXPECT_EQ(MakeFindResultId(5, 2), 0x50002u);

    // End 0: to the end of the data (the last run's end is not known, so it is not found).
    g->begin = 0;
    g->end = 0;
    ASSERT_TRUE(g->Start());
    ASSERT_TRUE(g->WaitDone(10000));
    EXPECT_EQ(g->ResultCount(), 500u);
    FindResult r;
    EXPECT_FALSE(g->GetResult(0, r));
    EXPECT_FALSE(g->GetResult(501, r));
    ASSERT_TRUE(g->GetResult(500, r));
    EXPECT_NEAR(r.begin, 9.98, 1e-9);
}

TEST(FindGroupTest, StopsAt65535ResultsWithOneMessage) {
    DataSet set = Alternating(70000, 1, L"1000000");
    Fixture f;
    auto g = f.Group(0, set.id, Condition(0, L""));  // every run matches
    ASSERT_TRUE(g->Start());
    ASSERT_TRUE(g->WaitDone(20000));
    EXPECT_EQ(g->ResultCount(), kMaxFindResults);
    EXPECT_EQ(f.messages.load(), 1);
    FindResult last;
    ASSERT_TRUE(g->GetResult(65535, last));
    EXPECT_NEAR(last.begin, 65534e-6, 1e-12);
}

TEST(FindGroupTest, PausesResumesAndStops) {
    DataSet set = Alternating(20000, 10, L"1000");  // 200 s: 2000 steps
    Fixture f;
    f.delayMs = 1;
    auto g = f.Group(1, set.id, Condition(1, L"1"));
    ASSERT_TRUE(g->Start());
    g->Pause();
    EXPECT_EQ(g->GetState(), FindGroup::kPaused);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const size_t paused = g->ResultCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g->ResultCount(), paused);  // at most the step it was in
    EXPECT_LT(paused, 10000u);
    EXPECT_FALSE(g->BindFinder());  // never while a worker holds the finder
    f.delayMs = 0;
    ASSERT_TRUE(g->Start());  // goes on
    ASSERT_TRUE(g->WaitDone(20000));
    EXPECT_EQ(g->ResultCount(), 10000u);

    f.delayMs = 1;
    ASSERT_TRUE(g->Start());
    g->Pause();
    g->Stop();
    ASSERT_TRUE(g->WaitDone(5000));  // the stop wakes the paused worker
    EXPECT_EQ(g->GetState(), FindGroup::kIdle);
    EXPECT_LT(g->ResultCount(), 10000u);
}

// A stop that comes while the worker is in a step ends that step: the matches after it are
// not taken, so a step holding more matches than the limit neither reaches it nor shows the
// message.
TEST(FindGroupTest, AStopEndsTheStepTheWorkerIsIn) {
    DataSet set = Alternating(300000, 1, L"1000000");  // 100,000 matches in each 0.1-s step
    Fixture f;
    FindGroup* group = nullptr;
    std::atomic<int> steps{0};
    // Asked by the worker as each step begins: the stop arrives inside the first one.
    f.context.dataEnd = [&](uint32_t, int64_t&) {
        if (steps++ == 0) group->Stop();
        return false;
    };
    auto g = f.Group(6, set.id, Condition(0, L""));
    group = g.get();
    ASSERT_TRUE(g->Start());
    ASSERT_TRUE(g->WaitDone(10000));
    EXPECT_EQ(steps.load(), 1);
    EXPECT_LT(g->ResultCount(), kMaxFindResults);
    EXPECT_EQ(f.messages.load(), 0);
}

TEST(FindGroupTest, DeletingARunningGroupWaitsForItsWorker) {
    DataSet set = Alternating(20000, 10, L"1000");
    Fixture f;
    f.delayMs = 1;
    auto g = f.Group(2, set.id, Condition(1, L"1"));
    ASSERT_TRUE(g->Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g.reset();
    const int changes = f.changes.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(f.changes.load(), changes);  // nothing runs after the group went
}

TEST(FindGroupTest, ReadersSeeWholeResultsWhileTheWorkerAppends) {
    DataSet set = Alternating(200000, 1, L"100000");
    Fixture f;
    auto g = f.Group(3, set.id, Condition(1, L"2"));
    ASSERT_TRUE(g->Start());
    size_t reads = 0;
    while (g->GetState() != FindGroup::kIdle || reads == 0) {
        const size_t n = g->ResultCount();
        FindResult r;
        if (n > 0 && g->GetResult(static_cast<uint32_t>(n), r)) {
            EXPECT_NEAR(r.end - r.begin, 1e-5, 1e-9);
            g->SetResultTip(static_cast<uint32_t>(n), L"seen");
        }
        ++reads;
    }
    ASSERT_TRUE(g->WaitDone(20000));
    EXPECT_EQ(g->ResultCount(), 65535u);  // 100000 matches: capped
}

TEST(FindGroupTest, RefusesToStartWithoutAnInputBus) {
    Fixture f;
    FindGroup g(4, &f.context);
    g.dataId = 0;
    EXPECT_FALSE(g.BindFinder());
    EXPECT_FALSE(g.Start());
}

TEST(FindGroupTest, AnswersTheGroupListAndTheResultsInARange) {
    DataSet set = Alternating(10, 10, L"1");  // results begin at 0, 20, 40, 60 and 80 s
    Fixture f;
    FindGroupMap groups;
    groups[1] = f.Group(1, set.id, Condition(1, L"1"));
    groups[1]->name = L"A<B";
    groups[2] = f.Group(2, set.id, Condition(1, L"7"));  // finds nothing
    for (auto& [id, g] : groups) {
        ASSERT_TRUE(g->Start());
        ASSERT_TRUE(g->WaitDone(10000));
    }
    ASSERT_EQ(groups[1]->ResultCount(), 5u);
    EXPECT_EQ(FindGroupListText(groups),
              L"<FINDS>\r\n<ITEM NAME=\"A&lt;B\" ID=\"1\"/>\r\n<ITEM NAME=\"FInder_2\" "
              L"ID=\"2\"/>\r\n</FINDS>");
    auto item = [&](uint32_t number) {
        return L"<ITEM ID=\"" + std::to_wstring(MakeFindResultId(1, number)) + L"\" DATA=\"" +
               std::to_wstring(set.id) + L";\"/>\r\n";
    };
    struct Case {
        const wchar_t* request;
        std::wstring answer;
    };
    for (const Case& c : {
             // from the result before BEGIN to the last one that begins before END
             Case{L"<FIND ID=\"1\" BEGIN=\"25s\" END=\"65s\"/>", item(2) + item(3) + item(4)},
             Case{L"<FIND ID=\"1\" BEGIN=\"0s\" END=\"1000s\"/>",
                  item(1) + item(2) + item(3) + item(4) + item(5)},
             // nothing begins before END: nothing listed
             Case{L"<FIND ID=\"1\" BEGIN=\"0s\" END=\"0s\"/>", L""},
             Case{L"<FIND ID=\"2\" BEGIN=\"0s\" END=\"100s\"/>", L""},
         }) {
        std::wstring answer = L"untouched";
        ASSERT_TRUE(FindRangeText(groups, c.request, answer)) << c.request;
        EXPECT_EQ(answer, L"<LISTS>\r\n" + c.answer + L"</LISTS>") << c.request;
    }
    std::wstring answer = L"untouched";
    EXPECT_FALSE(FindRangeText(groups, L"<FIND ID=\"9\" BEGIN=\"0s\" END=\"1s\"/>", answer));
    EXPECT_FALSE(FindRangeText(groups, L"<FIND", answer));
    EXPECT_EQ(answer, L"untouched");
}

TEST(FindGroupTest, ResolvesBoundTexts) {
    struct Case {
        const wchar_t* text;
        bool ok;
        double seconds;
    };
    for (const Case& c :
         {Case{L"START", true, 0}, Case{L"END", true, 0}, Case{L"1.5ms", true, 0.0015},
          Case{L"5s", true, 5}, Case{L"start", false, -1}, Case{L"1.5 parsecs", false, -1}}) {
        double s = -1;
        EXPECT_EQ(ResolveFindBound(nullptr, c.text, s), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(s, c.seconds) << c.text;
    }
}

}  // namespace
