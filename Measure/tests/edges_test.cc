// The edge measurement, loaded by name from the installed tree over data sets of the real data
// manager: the counts of a square wave by end time, a random capture against a naive scan,
// Stop when idle and from another thread during a long count.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "common/IMeasure.h"
#include "platform/number.h"
#include "testsupport/ProcessorTestSupport.h"

namespace {

using namespace Orvane3;
using proctest::DataSet;
using proctest::MakeSource;
using proctest::Stretch;

std::wstring Info(const wchar_t* frequency) {
    return std::wstring(L"<BUSINFO DATATYPE=\"LOGIC\" TIME=\"64\" DATA=\"8\" FREQUENCY=\"") +
           frequency + L"\"/>";
}

struct Plugin {
    platform::Library library = platform::LoadLibrary(L"Measure\\Edges.dll");
    IMeasure* object = nullptr;
    Plugin() {
        if (auto create = library.GetExportAs<CreateMeasureFunc>(kCreateMeasureExport))
            object = create();
    }
    ~Plugin() {
        if (object) object->Release();
    }
    std::wstring Result() {
        std::wstring text;
        EXPECT_TRUE(object->GetResult(&text));
        return text;
    }
};

// Changes at 10, 20 and 30, data up to 40, 1 sample per second.
DataSet SquareWave() {
    return MakeSource(1, 0, {{0, 10, 0}, {10, 20, 1}, {20, 30, 0}, {30, 40, 1}}, Info(L"1"));
}

TEST(EdgesTest, NamesItselfAndItsDataType) {
    Plugin p;
    ASSERT_NE(p.object, nullptr) << platform::LastLoadError();
    EXPECT_EQ(p.object->GetName(), L"统计跳变");
    std::wstring types = L"x", child = L"x";
    EXPECT_TRUE(p.object->GetDataType(&types, &child));
    EXPECT_EQ(types, L"LOGIC");
    EXPECT_EQ(child, L"");
    EXPECT_EQ(p.object->Invoke(1, 2, 3, 4, 5, 6, 7, 8, 9), 0);
}

TEST(EdgesTest, CountsTheChangesAfterTheStartUpToTheEndTime) {
    DataSet wave = SquareWave();
    struct Case {
        double start;
        std::vector<double> ends;  // successive MeasureTo times
        const wchar_t* count;
    };
    for (const Case& c : {Case{0, {30}, L"3"}, Case{0, {29}, L"2"}, Case{0, {29, 30}, L"3"},
                          Case{0, {0}, L"3"},     // 0: up to the data end (40 is no change)
                          Case{10, {30}, L"2"},   // the change at the start is not counted
                          Case{9.5, {10}, L"1"},  // a time on a sample is that sample
                          Case{0, {5, 12, 100}, L"3"}}) {
        Plugin p;
        ASSERT_TRUE(p.object->Start(c.start, wave.id));
        for (double end : c.ends) EXPECT_TRUE(p.object->MeasureTo(end));
        EXPECT_EQ(p.Result(), c.count) << c.start << " to " << c.ends.back();
    }
}

TEST(EdgesTest, StartRefusesAMissingDataSetOrOneWithoutSampleRate) {
    DataSet noRate = MakeSource(1, 0, {{0, 10, 0}, {10, 20, 1}},
                                L"<BUSINFO DATATYPE=\"LOGIC\" TIME=\"64\" DATA=\"8\"/>");
    Plugin p;
    EXPECT_FALSE(p.object->Start(0, 0xFFFFFF));
    EXPECT_FALSE(p.object->Start(0, noRate.id));
    EXPECT_TRUE(p.object->MeasureTo(10));
    EXPECT_EQ(p.Result(), L"0");
}

TEST(EdgesTest, ARandomCaptureCountsAsANaiveScan) {
    std::mt19937_64 random(3);
    std::vector<Stretch> runs;
    int64_t at = 0;
    uint64_t value = 0;
    for (int i = 0; i < 20000; ++i) {
        const int64_t length = 1 + static_cast<int64_t>(random() % 500);
        uint64_t next = random() % 8;
        if (next == value) next ^= 1;
        value = next;
        runs.push_back({at, at + length, value});
        at += length;
    }
    DataSet set = MakeSource(1, 0, runs, Info(L"1000000"));
    const double start = 0.3, end = 3.1;  // seconds
    const int64_t from = static_cast<int64_t>((start + 1e-10) * 1e6);
    const int64_t to = static_cast<int64_t>((end + 1e-10) * 1e6);
    uint64_t naive = 0;
    for (size_t i = 1; i < runs.size(); ++i)
        if (runs[i].begin > from && runs[i].begin <= to) ++naive;
    Plugin p;
    ASSERT_TRUE(p.object->Start(start, set.id));
    for (double t = start + 1; t < end; t += 1) p.object->MeasureTo(t);
    p.object->MeasureTo(end);
    EXPECT_EQ(p.Result(), platform::FormatUInt(naive));
}

TEST(EdgesTest, StopClearsTheCountAtOnceWhenIdleAndEndsARunningCountFromAnotherThread) {
    DataSet wave = SquareWave();
    Plugin idle;
    ASSERT_TRUE(idle.object->Start(0, wave.id));
    idle.object->MeasureTo(30);
    EXPECT_TRUE(idle.object->Stop());
    EXPECT_EQ(idle.Result(), L"0");
    // After a Stop the measurement counts from its start again.
    idle.object->MeasureTo(30);
    EXPECT_EQ(idle.Result(), L"3");

    std::vector<Stretch> runs;
    constexpr int64_t kChanges = 2'000'000;
    for (int64_t i = 0; i <= kChanges; ++i) runs.push_back({i, i + 1, uint64_t(i & 1)});
    DataSet big = MakeSource(1, 0, runs, Info(L"1"));
    Plugin busy;
    ASSERT_TRUE(busy.object->Start(0, big.id));
    // A Stop that comes before the count has begun is not the case looked at: on a loaded
    // machine the worker may not have started yet, so such a round is tried again.
    bool stoppedWhileCounting = false;
    for (int round = 0; round < 20 && !stoppedWhileCounting; ++round) {
        std::thread worker([&] { busy.object->MeasureTo(0); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(busy.object->Stop());
        worker.join();
        const std::wstring result = busy.Result();
        stoppedWhileCounting = result != platform::FormatUInt(kChanges);
        if (stoppedWhileCounting) {
            EXPECT_EQ(result, L"0");
        } else {
            ASSERT_TRUE(busy.object->Stop());
        }
    }
    EXPECT_TRUE(stoppedWhileCounting);
    busy.object->MeasureTo(0);
    EXPECT_EQ(busy.Result(), platform::FormatUInt(kChanges));
}

}  // namespace
