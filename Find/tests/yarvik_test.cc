// The logic finder loaded by name from the installed tree, over data sets of the real data
// manager: the matches of every condition kind (with the sequences that a single partial match
// would miss), refused values, the walk's edges (data not yet complete, a callback that stops,
// a target behind the position) and the change-index jumps checked against a plain scan.
#include <gtest/gtest.h>

#include <random>

#include "DataProcess/tests/ProcessorTestSupport.h"
#include "common/FindCondition.h"
#include "common/IFinder.h"

namespace {

using namespace Orvane3;
using proctest::DataSet;
using proctest::MakeSource;
using proctest::Stretch;

using Match = std::pair<int64_t, int64_t>;
using Matches = std::vector<Match>;

std::wstring Info(const wchar_t* frequency) {
    return std::wstring(L"<BUSINFO DATATYPE=\"LOGIC\" TIME=\"64\" DATA=\"16\" FREQUENCY=\"") +
           frequency + L"\"/>";
}

// Runs of the values, each `length` samples, then a closing run of 0xFFFF whose end the
// finder cannot know yet (the data may go on).
std::vector<Stretch> Runs(const std::vector<uint64_t>& values, int64_t length = 10) {
    std::vector<Stretch> runs;
    int64_t p = 0;
    for (uint64_t v : values) {
        runs.push_back({p, p + length, v});
        p += length;
    }
    runs.push_back({p, p + length, 0xFFFF});
    return runs;
}

struct Recorder final : IFindCallBack {
    double frequency = 1;
    Matches found;
    size_t stopAfter = SIZE_MAX;
    BOOL OnFound(uint32_t, double begin, double end) override {
        found.emplace_back(std::llround(begin * frequency), std::llround(end * frequency));
        return found.size() < stopAfter ? TRUE : FALSE;
    }
    BOOL OnFoundText(const wchar_t*) override { return TRUE; }
};

struct Finder {
    platform::Library library = platform::LoadLibrary(kLogicFinderLibrary);
    IFinderCondition* object = nullptr;
    Recorder recorder;
    Finder(uint32_t id, double frequency = 1) {
        recorder.frequency = frequency;
        if (auto create =
                library.GetExportAs<CreateFinderConditionFunc>(kCreateFinderConditionExport))
            object = create();
        if (!object) return;
        object->SetCallBack(&recorder, 0);
        object->SetSource(id);
    }
    ~Finder() {
        if (object) object->Release();
    }
    // Searches from `start` to the time, in one SearchTo.
    Matches Search(const std::wstring& condition, double start = 0, double to = 1e9) {
        EXPECT_TRUE(object->SetCondition(condition.c_str()));
        EXPECT_TRUE(object->Start(start));
        double t = to;
        object->SearchTo(&t);
        return recorder.found;
    }
};

FindConditionText Cond(uint32_t dataType, const wchar_t* a, const wchar_t* b = L"",
                       uint32_t timeType = 0, const wchar_t* t1 = L"", const wchar_t* t2 = L"") {
    return FindConditionText{dataType, a, b, timeType, t1, t2};
}
std::wstring Doc(FindKind kind, std::vector<FindConditionText> conditions) {
    FindDocument d;
    d.kind = kind;
    d.conditions = std::move(conditions);
    return WriteFindDocument(d);
}
std::wstring Data(FindConditionText c) {
    return Doc(FindKind::Data, {std::move(c)});
}
std::wstring List(std::vector<const wchar_t*> values) {
    std::vector<FindConditionText> c;
    for (const wchar_t* v : values) c.push_back(Cond(1, v));
    return Doc(FindKind::DataList, c);
}
std::wstring Trend(uint32_t code, bool abs, const wchar_t* l1, const wchar_t* l2 = L"") {
    FindDocument d;
    d.kind = FindKind::Trend;
    d.trend = FindTrendText{code, abs, l1, l2};
    return WriteFindDocument(d);
}

TEST(YarvikTest, AnswersItsSetupViewAndNothingElse) {
    Finder f(0);
    ASSERT_NE(f.object, nullptr) << platform::LastLoadError();
    std::wstring text;
    EXPECT_TRUE(f.object->GetSetupView(&text));
    EXPECT_NE(
        text.find(L"<FINDITEM TYPE=\"VIEW\" VIEWID=\"{3440ac95-ab2e-489d-b0e2-a39c22c019ad}\" "
                  L"WIDTH=\"650\" HEIGHT=\"400\"/>"),
        std::wstring::npos)
        << text;
    EXPECT_EQ(f.object->Invoke(7, 2, 3, 4, 5, 6, 7, 8, 9), 0);  // no such request
    EXPECT_FALSE(f.object->IsReady());  // no data set, no condition
}

TEST(YarvikTest, FindsTheMatchesOfEveryConditionKind) {
    struct Case {
        const char* what;
        std::vector<uint64_t> values;
        std::wstring condition;
        Matches expected;
    };
    const std::vector<Case> cases = {
        {"= with don't-care digit",
         {0x05, 0x15, 0x1F, 0x110, 0x20},
         Data(Cond(1, L"0x1?")),
         {{10, 20}, {20, 30}, {30, 40}}},
        {"= decimal counts every bit",
         {16, 17, 0x110, 16},
         Data(Cond(1, L"16")),
         {{0, 10}, {30, 40}}},
        {"= binary with don't care",
         {0b100, 0b110, 0b011},
         Data(Cond(1, L"1?0b")),
         {{0, 10}, {10, 20}}},
        {"= character", {'A', 'B'}, Data(Cond(1, L"'B'")), {{10, 20}}},
        {"!=", {3, 4, 3}, Data(Cond(2, L"3")), {{10, 20}}},
        {">", {4, 5, 6}, Data(Cond(3, L"5")), {{20, 30}}},
        {"<", {4, 5, 6}, Data(Cond(4, L"5")), {{0, 10}}},
        {">=", {4, 5, 6}, Data(Cond(5, L"5")), {{10, 20}, {20, 30}}},
        {"<=", {4, 5, 6}, Data(Cond(6, L"5")), {{0, 10}, {10, 20}}},
        {"IN is inclusive", {4, 5, 10, 11}, Data(Cond(7, L"5", L"10")), {{10, 20}, {20, 30}}},
        {"OUT is exclusive", {4, 5, 10, 11}, Data(Cond(8, L"5", L"0xA")), {{0, 10}, {30, 40}}},
        {"NONE matches every run", {1, 2}, Data(Cond(0, L"")), {{0, 10}, {10, 20}}},
        {"a DATA document searches with its first condition",
         {1, 2, 3},
         Doc(FindKind::Data, {Cond(1, L"2"), Cond(1, L"3"), Cond(1, L"1")}),
         {{10, 20}}},
        {"list 2,3 over 1,2,3", {1, 2, 3}, List({L"2", L"3"}), {{10, 30}}},
        {"list 1,2 over 1,3,1,2", {1, 3, 1, 2}, List({L"1", L"2"}), {{20, 40}}},
        {"list 1,2 over 1,1,2: the breaking run starts the match",
         {1, 1, 2},
         List({L"1", L"2"}),
         {{10, 30}}},
        {"list 1,1,2 over 1,1,1,2: overlapping partials",
         {1, 1, 1, 2},
         List({L"1", L"1", L"2"}),
         {{10, 40}}},
        {"list 1,2,1,3 over 1,2,1,2,1,3",
         {1, 2, 1, 2, 1, 3},
         List({L"1", L"2", L"1", L"3"}),
         {{20, 60}}},
        {"matches do not overlap", {1, 1, 1, 1}, List({L"1", L"1"}), {{0, 20}, {20, 40}}},
        {"custom >0 then =5 over 3,4,5",
         {3, 4, 5},
         Doc(FindKind::Custom, {Cond(3, L"0"), Cond(1, L"5")}),
         {{10, 30}}},
        {"trend = 2 over 10,12,14,13", {10, 12, 14, 13}, Trend(0, false, L"2"), {{10, 40}}},
        {"trend compares the first run with 0", {2, 4, 9}, Trend(0, false, L"2"), {{0, 30}}},
        {"trend IN -3..3", {0, 3, 0, 5, 6}, Trend(6, false, L"-3", L"3"), {{0, 40}}},
        {"trend absolute: -5 reads as 5", {10, 5, 9}, Trend(0, true, L"5"), {{10, 30}}},
    };
    for (const Case& c : cases) {
        DataSet set = MakeSource(2, 1, Runs(c.values), Info(L"1"));
        Finder f(set.id);
        EXPECT_EQ(f.Search(c.condition), c.expected) << c.what;
    }
}

TEST(YarvikTest, TimeConditionsCountSamplesAtTheSampleRate) {
    // Runs of 500, 1000, 1001 and 2000 samples at 1 MS/s.
    DataSet set = MakeSource(
        2, 1, {{0, 500, 1}, {500, 1500, 2}, {1500, 2501, 3}, {2501, 4501, 4}, {4501, 5000, 5}},
        Info(L"1000000"));
    struct Case {
        uint32_t code;
        const wchar_t* t1;
        const wchar_t* t2;
        Matches expected;
    };
    for (const Case& c :
         {Case{2, L"1ms", L"1s", {{0, 500}, {500, 1500}}}, Case{1, L"2ms", L"", {{2501, 4501}}},
          Case{1, L"1001us", L"", {{1500, 2501}, {2501, 4501}}},
          Case{3, L"1ms", L"1001us", {{500, 1500}, {1500, 2501}}},
          Case{4, L"1ms", L"1001us", {{0, 500}, {2501, 4501}}}}) {
        Finder f(set.id, 1e6);
        EXPECT_EQ(f.Search(Data(Cond(0, L"", L"", c.code, c.t1, c.t2))), c.expected) << c.t1;
    }
}

TEST(YarvikTest, RefusesValuesItCannotReadInsteadOfSearchingForZero) {
    DataSet set = MakeSource(2, 1, Runs({0, 1, 0}), Info(L"1"));
    for (const wchar_t* bad : {L"0x1FFFFFFFFFFFFFFFF", L"18446744073709551616", L"12x", L""}) {
        Finder f(set.id);
        EXPECT_FALSE(f.object->SetCondition(Data(Cond(1, bad)).c_str())) << bad << " refused";
        EXPECT_FALSE(f.object->IsReady()) << bad;  // nothing to search for
        EXPECT_FALSE(f.object->Start(0)) << bad;
        std::wstring kept = L"x";
        f.object->GetCondition(&kept);
        EXPECT_EQ(kept, L"") << bad;
    }
    // A refused document keeps the condition before it.
    Finder f(set.id);
    const std::wstring good = Data(Cond(1, L"1"));
    ASSERT_TRUE(f.object->SetCondition(good.c_str()));
    EXPECT_FALSE(f.object->SetCondition(Data(Cond(1, L"0x1FFFFFFFFFFFFFFFF")).c_str()));
    EXPECT_FALSE(f.object->SetCondition(L"<FINDINFO"));
    EXPECT_FALSE(f.object->SetCondition(Trend(0, false, L"").c_str()));
    EXPECT_FALSE(f.object->SetCondition(nullptr));
    std::wstring kept;
    f.object->GetCondition(&kept);
    EXPECT_EQ(kept, good);
    EXPECT_EQ(f.Search(good), (Matches{{10, 20}}));
    // The widest value that fits is read whole.
    DataSet wide = MakeSource(8, 1, Runs({~uint64_t{0} - 1, ~uint64_t{0}}), Info(L"1"));
    Finder w(wide.id);
    EXPECT_EQ(w.Search(Data(Cond(1, L"0xFFFFFFFFFFFFFFFF"))), (Matches{{10, 20}}));
}

TEST(YarvikTest, WaitsForTheEndOfTheLastRunAndGoesOnWhenDataArrives) {
    DataSet set = MakeSource(2, 1, {{0, 10, 1}, {10, 20, 2}}, Info(L"1"));
    Finder f(set.id);
    ASSERT_TRUE(f.object->SetCondition(Data(Cond(1, L"2")).c_str()));
    ASSERT_TRUE(f.object->Start(0));
    double t = 100;
    EXPECT_FALSE(f.object->SearchTo(&t));  // the run of 2 has no known end
    EXPECT_DOUBLE_EQ(t, 10);
    EXPECT_TRUE(f.recorder.found.empty());
    set.Append({{20, 30, 3}, {30, 40, 4}});
    t = 25;
    EXPECT_TRUE(f.object->SearchTo(&t));
    EXPECT_DOUBLE_EQ(t, 30);  // the run that starts before the target is examined whole
    EXPECT_EQ(f.recorder.found, (Matches{{10, 20}}));
    t = 5;  // behind the position: at once, the position's time written back
    EXPECT_TRUE(f.object->SearchTo(&t));
    EXPECT_DOUBLE_EQ(t, 30);
}

// Once the capture ended, the last run ends at the data end: a match in it, a sequence that it
// completes and a trend still open there are reported; before that they are not.
TEST(YarvikTest, ExaminesTheLastRunOnceTheDataIsComplete) {
    struct Case {
        const char* what;
        std::wstring condition;
        Matches expected;
    };
    const std::vector<Case> cases = {
        {"a value in the last run", Data(Cond(1, L"4")), {{30, 40}}},
        {"a list the last run completes", List({L"3", L"4"}), {{20, 40}}},
        {"a trend open at the end", Trend(0, false, L"1"), {{0, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataSet set = MakeSource(2, 1, {{0, 10, 1}, {10, 20, 2}, {20, 30, 3}, {30, 40, 4}},
                                 Info(L"1"));
        Finder f(set.id);
        ASSERT_TRUE(f.object->SetCondition(c.condition.c_str()));
        ASSERT_TRUE(f.object->Start(0));
        double t = 100;
        EXPECT_FALSE(f.object->SearchTo(&t));
        EXPECT_TRUE(f.recorder.found.empty()) << "the last run may still grow";
        EXPECT_EQ(TellDataEnd(f.object, 40), 1);
        t = 100;
        EXPECT_FALSE(f.object->SearchTo(&t)) << "the data is exhausted";
        EXPECT_DOUBLE_EQ(t, 40);
        EXPECT_EQ(f.recorder.found, c.expected);
        t = 200;  // once only
        EXPECT_FALSE(f.object->SearchTo(&t));
        EXPECT_EQ(f.recorder.found, c.expected);
    }
}

TEST(YarvikTest, StopsWhenTheCallbackSaysSoAndStartBeginsAfresh) {
    DataSet set = MakeSource(2, 1, Runs({1, 1, 1, 1, 5, 1}), Info(L"1"));
    Finder f(set.id);
    f.recorder.stopAfter = 2;
    ASSERT_TRUE(f.object->SetCondition(Data(Cond(1, L"1")).c_str()));
    ASSERT_TRUE(f.object->Start(0));
    double t = 1000;
    EXPECT_FALSE(f.object->SearchTo(&t));
    EXPECT_DOUBLE_EQ(t, 20);  // after the reported run
    EXPECT_EQ(f.recorder.found.size(), 2u);

    // A partial sequence of an earlier search does not leak into a new one.
    Finder g(set.id);
    ASSERT_TRUE(g.object->SetCondition(List({L"1", L"5"}).c_str()));
    ASSERT_TRUE(g.object->Start(0));
    t = 35;
    g.object->SearchTo(&t);  // a partial "1" is open at run 3
    ASSERT_TRUE(g.object->Start(40));
    t = 1000;
    g.object->SearchTo(&t);
    EXPECT_TRUE(g.recorder.found.empty());
}

// A stop asked for while a step walks (the search worker's group is deleted) ends the step
// within a few thousand runs, whether they match or not, and every step after it until the
// next start.
TEST(YarvikTest, AStopEndsTheStepItComesInAndStartClearsIt) {
    std::vector<Stretch> runs;
    for (int64_t k = 0; k < 100000; ++k) runs.push_back({k, k + 1, uint64_t(1 + k % 2)});
    DataSet set = MakeSource(2, 1, runs, Info(L"1"));
    struct StopsOnFirst final : IFindCallBack {
        IFinderCondition* finder = nullptr;
        size_t found = 0;
        BOOL OnFound(uint32_t, double, double) override {
            if (found++ == 0) TellStop(finder);
            return TRUE;  // the finder ends its step of its own accord
        }
        BOOL OnFoundText(const wchar_t*) override { return TRUE; }
    };
    for (const wchar_t* value : {L"1", L"7"}) {  // a match in every other run, none at all
        SCOPED_TRACE(platform::WideToUtf8(value));
        Finder f(set.id);
        StopsOnFirst callback;
        callback.finder = f.object;
        f.object->SetCallBack(&callback, 0);
        ASSERT_TRUE(f.object->SetCondition(Data(Cond(1, value)).c_str()));
        ASSERT_TRUE(f.object->Start(0));
        if (value[0] == L'7') {
            EXPECT_EQ(TellStop(f.object), 1);  // asked before the step
        }
        double t = 90000;
        EXPECT_FALSE(f.object->SearchTo(&t));
        EXPECT_LT(t, 10000) << "the step ended soon after the stop";
        EXPECT_LT(callback.found, 5000u);
        t = 95000;
        EXPECT_FALSE(f.object->SearchTo(&t)) << "a stopped search stays stopped";
        ASSERT_TRUE(f.object->Start(0));
        t = 20;
        EXPECT_TRUE(f.object->SearchTo(&t)) << "a new start searches again";
    }
}

TEST(YarvikTest, ChangeIndexJumpsFindWhatAPlainScanFinds) {
    // The high byte changes rarely, the low byte at every run.
    std::mt19937 random(7);
    std::vector<Stretch> runs;
    int64_t p = 0;
    uint64_t high = 0x12;
    for (int i = 0; i < 20000; ++i) {
        if (random() % 400 == 0) high = random() % 4 + 0x11;
        const int64_t len = 1 + random() % 5;
        runs.push_back({p, p + len, (high << 8) | (random() % 256)});
        p += len;
    }
    for (const wchar_t* text : {L"0x12??", L"0x1?3?", L"12??h"}) {
        const std::wstring doc = Data(Cond(1, text));
        SearchCondition c;
        std::wstring error;
        ASSERT_TRUE(ToSearchCondition(Cond(1, text), 1, c, error));
        Matches expected;
        for (size_t i = 0; i + 1 < runs.size(); ++i)
            if (c.Matches(runs[i].value, runs[i].end - runs[i].begin))
                expected.emplace_back(runs[i].begin, runs[i].end);
        ASSERT_GT(expected.size(), 100u) << "the fixture has matches to find";
        for (int type : {0, 1}) {  // plain and buffered (with the change index)
            DataSet set = MakeSource(2, type, runs, Info(L"1"));
            Finder f(set.id);
            ASSERT_TRUE(f.object->SetCondition(doc.c_str()));
            ASSERT_TRUE(f.object->Start(0));
            for (double t = 1000; t < 1e6; t += 1000) {  // steps as the find node makes them
                double reached = t;
                if (!f.object->SearchTo(&reached)) break;
            }
            EXPECT_EQ(f.recorder.found, expected) << "type " << type;
        }
    }
}

}  // namespace
