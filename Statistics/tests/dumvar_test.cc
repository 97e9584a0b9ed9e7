// The pulse-width statistics, loaded by name from the installed tree over data sets of the
// real data manager: the exact result text, the records of a random capture against a naive
// scan, readiness, the callback every 51 runs, and a capture that grows between runs.
#include <gtest/gtest.h>

#include <random>

#include "DataProcess/tests/ProcessorTestSupport.h"
#include "common/IStatistics.h"
#include "common/xml/XmlDom.h"
#include "platform/number.h"
#include "platform/text.h"

namespace {

using namespace Orvane3;
using proctest::DataSet;
using proctest::MakeSource;
using proctest::Stretch;

std::wstring Info(const wchar_t* frequency) {
    return std::wstring(L"<BUSINFO NAME=\"Bus\" DATATYPE=\"LOGIC\" TIME=\"64\" DATA=\"8\"") +
           (frequency ? std::wstring(L" FREQUENCY=\"") + frequency + L"\"" : L"") +
           L"><OTHERINFO/></BUSINFO>";
}

// Answers 1 until it has been asked `limit` times (0: never stops).
class CountingCallBack final : public IStatisticsCallBack {
public:
    int Continue() override {
        ++calls;
        return limit != 0 && calls >= limit ? 0 : 1;
    }
    int calls = 0;
    int limit = 0;
};

struct Plugin {
    platform::Library library = platform::LoadLibrary(L"Statistics\\Dumvar.dll");
    IStatistics* object = nullptr;
    CountingCallBack callback;
    Plugin() {
        if (auto create = library.GetExportAs<CreateStatisticsFunc>(kCreateStatisticsExport))
            object = create();
        if (object) object->SetCallBack(&callback);
    }
    ~Plugin() {
        if (object) object->Release();
    }
    void Bind(const DataSet& set, int64_t end) {
        object->Reset();
        object->SetSource(set.id);
        object->SetEnd(end);
    }
    std::wstring Result() {
        std::wstring text;
        EXPECT_TRUE(object->GetResult(&text));
        return text;
    }
};

// (start, width) in samples, read back from a result text.
std::vector<std::pair<int64_t, int64_t>> Records(const std::wstring& result, double frequency) {
    std::vector<std::pair<int64_t, int64_t>> out;
    CXMLDOMDocumentHelpPtr dom;
    EXPECT_TRUE(dom.LoadXmlTextToDocument(result));
    for (xmlNode* item : dom.SelectNodes(L"/INFO/ITEM")) {
        std::wstring a, b;
        double x = 0, y = 0;
        GetAttributeText(item, L"VALUE1", a);
        GetAttributeText(item, L"VALUE2", b);
        EXPECT_TRUE(platform::ParseDoubleExact(a, x) && platform::ParseDoubleExact(b, y));
        out.emplace_back(std::llround(x * frequency), std::llround(y * frequency));
    }
    return out;
}

constexpr const wchar_t* kHead =
    L"<?xml version=\"1.0\" encoding=\"GB2312\"?><INFO TYPE=\"DB2\" VALUE1=\"时间(s)\" "
    L"VALUE2=\"脉宽(s)\">";

TEST(DumvarTest, NamesItselfAndItsChartAndDataType) {
    Plugin p;
    ASSERT_NE(p.object, nullptr) << platform::LastLoadError();
    EXPECT_EQ(p.object->GetName(), L"统计脉宽");
    EXPECT_EQ(p.object->GetChartKind(), L"波形图");
    std::wstring types = L"x", child = L"x";
    EXPECT_TRUE(p.object->GetDataType(&types, &child));
    EXPECT_EQ(types, L"LOGIC");
    EXPECT_EQ(child, L"");
    EXPECT_EQ(p.object->Invoke(1, 2, 3, 4, 5, 6, 7, 8, 9), 0);
}

TEST(DumvarTest, ASquareWaveAt100MHzGivesTheExactTextWithWidthsAtFullPrecision) {
    DataSet set = MakeSource(1, 0, {{0, 3, 0}, {3, 5, 1}, {5, 9, 0}}, Info(L"100000000"));
    Plugin p;
    p.Bind(set, 9);
    ASSERT_TRUE(p.object->IsReady());
    EXPECT_TRUE(p.object->Run());
    // The last run reaches the data end: it is shown last.
    EXPECT_EQ(p.Result(), std::wstring(kHead) +
                              L"<ITEM VALUE1=\"0\" VALUE2=\"3e-08\" />"
                              L"<ITEM VALUE1=\"3e-08\" VALUE2=\"2e-08\" />"
                              L"<ITEM VALUE1=\"5e-08\" VALUE2=\"4e-08\" /></INFO>");
    // No records: the head and the end tag.
    p.object->Reset();
    EXPECT_EQ(p.Result(), std::wstring(kHead) + L"</INFO>");
}

TEST(DumvarTest, ARandomCaptureGivesEveryRunOfANaiveScan) {
    std::mt19937_64 random(11);
    std::vector<Stretch> runs;
    std::vector<std::pair<int64_t, int64_t>> expected;
    int64_t at = 0;
    uint64_t value = 0;
    for (int i = 0; i < 5000; ++i) {
        const int64_t length = 1 + static_cast<int64_t>(random() % 1000);
        uint64_t next = random() % 4;
        if (next == value) next = (value + 1) % 4;
        value = next;
        runs.push_back({at, at + length, value});
        expected.emplace_back(at, length);
        at += length;
    }
    DataSet set = MakeSource(1, 0, runs, Info(L"100000000"));
    Plugin p;
    p.Bind(set, at);
    ASSERT_TRUE(p.object->Run());
    EXPECT_EQ(Records(p.Result(), 1e8), expected);
    // The callback was asked once per 51 runs.
    EXPECT_EQ(p.callback.calls, 5000 / 51 - (5000 % 51 == 0 ? 1 : 0));
}

TEST(DumvarTest, ReadinessNeedsCallBackSourceEndAndSampleRate) {
    DataSet set = MakeSource(1, 0, {{0, 10, 1}}, Info(L"1000"));
    DataSet noRate = MakeSource(1, 0, {{0, 10, 1}}, Info(nullptr));
    Plugin p;
    p.Bind(set, 0);
    EXPECT_FALSE(p.object->IsReady());
    EXPECT_TRUE(p.object->Run());  // records nothing
    EXPECT_EQ(p.Result(), std::wstring(kHead) + L"</INFO>");
    p.Bind(set, 10);
    EXPECT_TRUE(p.object->IsReady());
    // A description without FREQUENCY: no width in seconds can be given.
    Plugin q;
    q.Bind(noRate, 10);
    EXPECT_FALSE(q.object->IsReady());
    // A data set that does not exist.
    Plugin r;
    r.Bind(set, 10);
    r.object->SetSource(0xFFFFFF);
    EXPECT_FALSE(r.object->IsReady());
}

TEST(DumvarTest, OneRunWithoutChangeIsOneRecordUpToTheEnd) {
    DataSet set = MakeSource(1, 0, {{0, 500, 1}}, Info(L"1000"));
    Plugin p;
    p.Bind(set, 500);
    EXPECT_TRUE(p.object->Run());
    EXPECT_EQ(Records(p.Result(), 1000), (std::vector<std::pair<int64_t, int64_t>>{{0, 500}}));
}

TEST(DumvarTest, AnsweringZeroToTheCallBackStopsAfterExactly51Records) {
    std::vector<Stretch> runs;
    for (int64_t i = 0; i < 200; ++i) runs.push_back({i * 2, i * 2 + 2, uint64_t(i & 1)});
    DataSet set = MakeSource(1, 0, runs, Info(L"1000"));
    Plugin p;
    p.callback.limit = 1;
    p.Bind(set, 400);
    EXPECT_FALSE(p.object->Run());
    EXPECT_EQ(p.callback.calls, 1);
    EXPECT_EQ(Records(p.Result(), 1000).size(), 51u);
    // The next run goes on from there.
    p.callback.limit = 0;
    EXPECT_TRUE(p.object->Run());
    EXPECT_EQ(Records(p.Result(), 1000).size(), 200u);
}

TEST(DumvarTest, ACaptureThatGrowsBetweenRunsRecordsEachPulseOnce) {
    DataSet set = MakeSource(1, 0, {{0, 10, 0}, {10, 25, 1}}, Info(L"1000"));
    Plugin p;
    p.Bind(set, 25);
    EXPECT_TRUE(p.object->Run());
    // The run from 10 is still growing: shown up to the data end.
    EXPECT_EQ(Records(p.Result(), 1000),
              (std::vector<std::pair<int64_t, int64_t>>{{0, 10}, {10, 15}}));
    // The capture goes on: the same value up to 40 (appended as a run of its own, which the
    // reader reports as a run), then another.
    set.Append({{25, 40, 1}, {40, 50, 0}});
    p.object->SetEnd(50);
    EXPECT_TRUE(p.object->Run());
    const auto grown = Records(p.Result(), 1000);
    EXPECT_EQ(grown,
              (std::vector<std::pair<int64_t, int64_t>>{{0, 10}, {10, 15}, {25, 15}, {40, 10}}));
    // The same as one run over the whole capture.
    Plugin whole;
    whole.Bind(set, 50);
    EXPECT_TRUE(whole.object->Run());
    EXPECT_EQ(Records(whole.Result(), 1000), grown);
}

}  // namespace
