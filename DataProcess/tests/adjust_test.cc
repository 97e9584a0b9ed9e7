// The time adjust: the offset and scale of ADJUST_INFO, positions mapped both ways against the
// source's own, the forward and backward rules, refused configurations, and readers that run
// while the mapping changes.
#include <atomic>
#include <thread>

#include "DataProcess/Bexlan/TimeAdjustProcessor.h"
#include "testsupport/ProcessorTestSupport.h"

namespace {

using namespace proctest;

std::wstring Adjust(const std::wstring& attributes) {
    return L"<OPERATIONINFO NAME=\"OPERATION_INFO\"><ADJUST NAME=\"ADJUST_INFO\" " + attributes +
           L"/></OPERATIONINFO>";
}

TEST(TimeAdjust, OffsetAndScaleFromTheConfiguration) {
    DataSet source = MakeSource(1, 1, {{0, 100, 1}}, LogicInfo(8, L"1000"));
    struct Case {
        const wchar_t* attributes;
        int64_t offset;
        double scale;
    } cases[] = {
        {L"", 0, 1.0},
        {L"MOVE=\"0.5s\" FINEMOVE=\"5\"", 505, 1.0},  // 1000 Hz x 0.5 s + 5
        {L"MOVE=\"1.5ms\"", 1, 1.0},                  // 1.5 samples, truncated
        {L"MOVE=\"-2s\" FINEMOVE=\"-3\"", -2003, 1.0},
        {L"ZOOM=\"2\" FINEZOOM=\"0.5\"", 0, 2.5},
        {L"ZOOM=\"0.25\"", 0, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        bexlan::CDataProcessor p(Factory());
        ASSERT_TRUE(p.SetSource(0, source.id));
        EXPECT_EQ(p.Frequency(), 1000.0);
        ASSERT_TRUE(p.Configure(Adjust(c.attributes).c_str()));
        EXPECT_EQ(p.CurrentMapping().offset, c.offset);
        EXPECT_EQ(p.CurrentMapping().scale, c.scale);
    }
}

TEST(TimeAdjust, MapsPositionsBothWays) {
    struct Case {
        bexlan::Mapping m;
        int64_t position, into;
    } into[] = {
        {{505, 1.0}, 504, -1}, {{505, 1.0}, 505, 0}, {{0, 2.5}, 11, 4},  // 11 / 2.5 + 0.5 = 4.9
        {{0, 2.5}, 10, 4},     {{0, 0.5}, 3, 6},
    };
    for (const Case& c : into) EXPECT_EQ(c.m.Into(c.position), c.into) << c.position;
    struct Out {
        bexlan::Mapping m;
        int64_t source, out;
    } out[] = {
        {{505, 1.0}, 0, 505},
        {{0, 2.5}, 4, 10},
        {{-10, 1.0}, 3, 0},                // clamped at 0
        {{0, 1.0}, INT64_MAX, INT64_MAX},  // saturates
        {{INT64_MAX, 2.0}, 5, INT64_MAX},
    };
    for (const Out& c : out) EXPECT_EQ(c.m.OutOf(c.source), c.out) << c.source;
}

// Over random data and mappings: GetValue reads the source at the mapped position; for a scale
// of 1 or more NextRun visits every source change once, in order, at its mapped position, with
// the source's value; for a scale below 1 it still moves forward at every call and meets the
// source's runs in order.
TEST(TimeAdjust, WalksMatchTheShiftedAndScaledSource) {
    std::mt19937_64 rng(11);
    for (int round = 0; round < 40; ++round) {
        const std::vector<Stretch> runs = RandomRuns(rng, 80, 16, 20);
        DataSet source = MakeSource(2, 1, runs, LogicInfo(16, L"1000"));
        const int64_t fine = static_cast<int64_t>(rng() % 200) - 50;
        const bool stretched = round % 2 == 0;
        const double zoom = stretched ? 1.0 + static_cast<double>(rng() % 400) / 100.0
                                      : 0.2 + static_cast<double>(rng() % 80) / 100.0;
        const std::wstring attributes = L"FINEMOVE=\"" + platform::FormatInt(fine) + L"\" ZOOM=\"" +
                                        platform::FormatDoubleShortest(zoom) + L"\"";
        SCOPED_TRACE(attributes);
        Chain adjusted = MakeChain(source.id, kBexlan, Adjust(attributes));
        ASSERT_TRUE(adjusted.configured);
        const bexlan::Mapping m{fine, zoom};

        for (int k = 0; k < 200; ++k) {
            const int64_t p = static_cast<int64_t>(rng() % 2000);
            uint64_t v = 0;
            const int64_t s = m.Into(p);
            const bool inside = s < runs.back().end;
            ASSERT_EQ(adjusted->GetValue(nullptr, p, &v) != FALSE, inside) << p;
            if (inside) {
                EXPECT_EQ(v, ValueAt(runs, std::max<int64_t>(s, 0))) << p;
            }
        }

        // The source run the walk stands in at 0, and from there every later one.
        size_t next = 0;
        const int64_t start = m.Into(0);
        if (start >= 0)
            while (next < runs.size() && runs[next].begin <= start) ++next;
        int64_t p = 0, previous = 0;
        uint64_t v = 0;
        size_t reached = next;
        while (adjusted->NextRun(nullptr, &p, &v) && next < runs.size()) {
            ASSERT_GT(p, previous);
            if (stretched) {
                ASSERT_EQ(p, m.OutOf(runs[next].begin)) << "run " << next;
                ASSERT_EQ(v, runs[next].value) << "run " << next;
                ++next;
            } else {
                // The run whose value came back lies at or after the one reached before.
                while (reached < runs.size() && runs[reached].value != v) ++reached;
                ASSERT_LT(reached, runs.size()) << "a value out of order at " << p;
            }
            previous = p;
        }
        if (stretched) {
            EXPECT_EQ(next, runs.size());
        }
        int64_t end = 0;
        EXPECT_TRUE(adjusted->GetEnd(&end));
        EXPECT_EQ(end, m.OutOf(runs.back().end));
    }
}

TEST(TimeAdjust, EdgesOfTheMappedData) {
    // A wide value at the source's start, read from before it: the whole value is the source's.
    DataSet source = MakeSource(8, 1, {{0, 10, 0x1122334455667788}, {10, 20, 5}}, LogicInfo(64));
    Chain adjusted = MakeChain(source.id, kBexlan, Adjust(L"FINEMOVE=\"100\""));
    ASSERT_TRUE(adjusted.configured);
    int64_t p = 20;
    uint64_t v = ~uint64_t{0};
    ASSERT_TRUE(adjusted->NextRun(nullptr, &p, &v));
    EXPECT_EQ(p, 100);
    EXPECT_EQ(v, 0x1122334455667788u);
    p = 100;  // at the mapped start: nothing before it
    EXPECT_FALSE(adjusted->PrevRun(nullptr, &p, &v));
    EXPECT_EQ(p, 0);
    p = 50;
    EXPECT_FALSE(adjusted->PrevRun(nullptr, &p, &v));
    EXPECT_EQ(p, 0);
    p = 115;
    ASSERT_TRUE(adjusted->PrevRun(nullptr, &p, &v));
    EXPECT_EQ(p, 110);
    EXPECT_EQ(v, 5u);

    // Compressed: source changes that map onto the reader's position still move it on.
    DataSet dense = MakeSource(1, 1, {{0, 1, 1}, {1, 2, 2}, {2, 3, 3}, {3, 4, 4}}, LogicInfo(8));
    Chain squeezed = MakeChain(dense.id, kBexlan, Adjust(L"ZOOM=\"0.1\""));
    ASSERT_TRUE(squeezed.configured);
    p = 0;
    ASSERT_TRUE(squeezed->NextRun(nullptr, &p, &v));  // the change at 1 maps onto 0
    EXPECT_EQ(p, 1);
    EXPECT_FALSE(squeezed->NextRun(nullptr, &p, &v));  // 1 reads source 10: past the end
    int64_t q = 0;
    squeezed->GetLast(&q, &v);
    EXPECT_EQ(q, 0);  // the data end 4 x 0.1 rounds to 0
}

TEST(TimeAdjust, RefusesConfigurationsItCannotMap) {
    DataSet source = MakeSource(1, 1, {{0, 100, 1}}, LogicInfo(8, L"1000"));
    const wchar_t* bad[] = {
        L"ZOOM=\"0\"",        L"ZOOM=\"-1\"",   L"ZOOM=\"1\" FINEZOOM=\"-1\"",
        L"ZOOM=\"nan\"",      L"ZOOM=\"inf\"",  L"ZOOM=\"two\"",
        L"FINEZOOM=\"0.5x\"", L"MOVE=\"1xs\"",  L"MOVE=\"1e400s\"",
        L"FINEMOVE=\"1.5\"",  L"FINEMOVE=\"\"",
    };
    bexlan::CDataProcessor p(Factory());
    ASSERT_TRUE(p.SetSource(0, source.id));
    ASSERT_TRUE(p.Configure(Adjust(L"FINEMOVE=\"7\" ZOOM=\"3\"").c_str()));
    for (const wchar_t* attributes : bad) {
        EXPECT_FALSE(p.Configure(Adjust(attributes).c_str())) << attributes;
        EXPECT_EQ(p.CurrentMapping().offset, 7) << attributes;  // nothing changed
        EXPECT_EQ(p.CurrentMapping().scale, 3.0) << attributes;
    }
    EXPECT_FALSE(p.Configure(nullptr));
    EXPECT_FALSE(p.Configure(L"<INFO><ADJUST NAME=\"OTHER\"/></INFO>"));
    EXPECT_FALSE(p.Configure(L"<INFO"));
}

// A reader that runs while the mapping changes maps with one whole pair or the other.
TEST(TimeAdjustConcurrency, ReadersNeverMixTwoMappings) {
    std::vector<Stretch> identity;
    for (int64_t i = 0; i < 3000; ++i) identity.push_back({i, i + 1, static_cast<uint64_t>(i)});
    DataSet source = MakeSource(2, 1, identity, LogicInfo(16));
    bexlan::CDataProcessor p(Factory());
    ASSERT_TRUE(p.SetSource(0, source.id));
    const bexlan::Mapping a{0, 1.0}, b{700, 3.0};
    const std::wstring text_a = Adjust(L""), text_b = Adjust(L"FINEMOVE=\"700\" ZOOM=\"3\"");
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread configurer([&] {
        for (int i = 0; i < 3000; ++i) p.Configure((i % 2 ? text_b : text_a).c_str());
        done = true;
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&, t] {
            std::mt19937_64 rng(t);
            while (!done) {
                const int64_t q = 2400 + static_cast<int64_t>(rng() % 500);
                uint64_t v = 0;
                if (!p.GetValue(nullptr, q, &v)) ++bad;
                const auto s = static_cast<int64_t>(v);
                if (s != a.Into(q) && s != b.Into(q)) ++bad;
            }
        });
    configurer.join();
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
