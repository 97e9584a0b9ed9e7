// The analog index: value conversions, minimum and maximum of any range against a brute-force
// scan (every data type, full 64-bit values, small buffer sizes so that many blocks are made),
// the blocks' data sets, refused configurations, and indexing from the writer's thread while
// the row reads.
#include <atomic>
#include <limits>
#include <thread>

#include "DataProcess/Logic/Crandel/AnalogProcessor.h"
#include "testsupport/ProcessorTestSupport.h"

namespace {

using namespace proctest;
using crandel::ConvertValue;

// Builds the text that Configure reads: one ANALOG element for each of the four settings, with the
// number in decimal. Tests pass it to MakeChain or straight to Configure.
std::wstring Analog(uint32_t width, uint32_t type, uint32_t first, uint32_t second) {
    auto item = [](const wchar_t* name, uint32_t v) {
        return L"<ANALOG NAME=\"" + std::wstring(name) + L"\" VALUE=\"" + Dec(v) + L"\"/>";
    };
    return L"<OPERATIONINFO NAME=\"OPERATION_INFO\">" + item(L"DATAWIDTH", width) +
           item(L"DATATYPE", type) + item(L"FIRSTBUFFERSIZE", first) +
           item(L"SECONDBUFFERSIZE", second) + L"</OPERATIONINFO>";
}

// Hands the MinMax to the reader through a ValueBuffer that names its kind and its size. The
// callers rely on out being left as it was when the answer is false, and preset it to see that.
bool Range(IBasicDataManager* r, int64_t begin, int64_t end, MinMax& out) {
    ValueBuffer buffer{kMinMaxBufferKind, sizeof(MinMax), &out};
    return r->GetRangeMinMax(nullptr, begin, end, &buffer) != FALSE;
}

// The minimum and maximum of the converted values over [begin, end), in the type's order.
bool BruteForce(const std::vector<Stretch>& runs, int64_t begin, int64_t end, uint32_t width,
                uint32_t type, MinMax& out) {
    // Tells whether out holds a value yet. The first run that overlaps seeds both bounds, so no
    // artificial start value can leak into the answer, and false means that out was not written.
    bool any = false;
    if (begin >= end) return false;
    for (const Stretch& r : runs) {
        // Both the runs and the range are half-open: with begin 9 a run [5, 9) is skipped and a
        // run [9, 20) counts.
        if (r.end <= begin || r.begin >= end) continue;
        const int64_t v = ConvertValue(r.value, width, type);
        if (!any) {
            out = {v, v};
            any = true;
        } else if (type == 0) {
            // A full 64-bit unsigned value is kept as its bits in an int64_t, so
            // 0xFFFFFFFFFFFFFFFF is stored as -1. Compared as signed it would become the minimum;
            // the casts make it the maximum.
            if (static_cast<uint64_t>(v) < static_cast<uint64_t>(out.minimum)) out.minimum = v;
            if (static_cast<uint64_t>(v) > static_cast<uint64_t>(out.maximum)) out.maximum = v;
        } else {
            out.minimum = std::min(out.minimum, v);
            out.maximum = std::max(out.maximum, v);
        }
    }
    return any;
}

// Type 0 is unsigned, type 1 is sign and magnitude, type 2 is two's complement. At width 8 the
// bits 0x81 give -1 as type 1 (sign bit set, magnitude 1), while 0xFF gives -127 as type 1 and -1
// as type 2.
TEST(AnalogIndex, ConvertsByDataType) {
    struct Case {
        uint64_t value;
        uint32_t width, type;
        int64_t expected;
    } cases[] = {
        {0x7F, 8, 2, 127},
        {0x80, 8, 2, -128},
        {0xFF, 8, 2, -1},
        {0x1FF, 8, 2, -1},  // bits above the width are not the number's
        {0x80, 8, 1, 0},    // a negative zero
        {0x81, 8, 1, -1},
        {0xFF, 8, 1, -127},
        {0xFF, 8, 0, 255},
        {0x8000000000, 40, 2, -(int64_t{1} << 39)},
        {0xFFFFFFFFFFFFFFFF, 64, 2, -1},
        {0x8000000000000001, 64, 1, -1},
        {0xFFFFFFFFFFFFFFFF, 64, 0, -1},  // unsigned: the bits themselves
        {0xFFFFFFFF, 32, 0, 0xFFFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertValue(c.value, c.width, c.type), c.expected)
            << std::hex << c.value << " " << std::dec << c.width << " " << c.type;
}

// Random buses of every width, indexed in random steps with small buffer sizes; every range
// asked after each step equals the brute-force scan of the indexed part.
TEST(AnalogIndex, RangesMatchABruteForceScan) {
    std::mt19937_64 rng(314);
    // Four cell sizes and three data types make 12 combinations, so 36 rounds run each of them
    // three times with other random sizes and runs.
    for (int round = 0; round < 36; ++round) {
        const uint32_t cell = 1u << (round % 4);  // 1, 2, 4, 8 bytes
        const uint32_t type = static_cast<uint32_t>(round / 4) % 3;
        // Unsigned values use the whole cell. The signed types get any width from 1 bit up to the
        // cell, so the cell often holds bits above the width that must not reach the result.
        const uint32_t width = type == 0 ? 8 * cell : 1 + static_cast<uint32_t>(rng() % (8 * cell));
        // Small sizes make many blocks; larger second sizes make blocks of several groups.
        const uint32_t first = 1 + static_cast<uint32_t>(rng() % 5);
        // Odd rounds take 1 to 4 and even rounds 17 to 76. Both few and many groups in a block are
        // covered.
        const uint32_t second = 1 + static_cast<uint32_t>(round % 2 ? rng() % 4 : 16 + rng() % 60);
        SCOPED_TRACE(testing::Message() << "cell " << cell << " type " << type << " width " << width
                                        << " sizes " << first << "/" << second);
        const std::vector<Stretch> runs = RandomRuns(rng, 700, 8 * cell, 6);
        DataSet source = MakeSource(cell, 1, runs, LogicInfo(8 * cell));
        Chain analog = MakeChain(source.id, kCrandel, Analog(width, type, first, second));
        ASSERT_TRUE(analog.configured);
        MinMax got{};
        EXPECT_FALSE(Range(analog.reader, 0, 10, got));  // nothing indexed yet

        const int64_t total = runs.back().end;
        // Each step moves the target on by 1 to 400 positions and is cut at the last sample, total
        // - 1. The loop ends once that target has been used.
        for (int64_t target = 0; target < total - 1;) {
            target = std::min(total - 1, target + 1 + static_cast<int64_t>(rng() % 400));
            // The result is not checked: a target between two changes answers FALSE although the
            // changes before it were taken, as IndexingTargets shows.
            analog->UpdateTo(target);
            int64_t end = 0;
            analog->GetEnd(&end);
            // The processed end is the position of the last change taken, so it may stay behind
            // the target but must not pass it.
            ASSERT_LE(end, target);
            for (int k = 0; k < 60; ++k) {
                // The begin may lie up to two positions beyond the processed end, which covers
                // ranges that must be refused.
                const int64_t b = static_cast<int64_t>(rng() % static_cast<uint64_t>(end + 3));
                // The first 50 ranges are at most 300 long and the last ten up to 3000, so that
                // long ones can span many blocks.
                const int64_t e = b + 1 + static_cast<int64_t>(rng() % (k < 50 ? 300 : 3000));
                MinMax expected{};
                // The change at end is itself indexed, so its value counts at that one position
                // and the exclusive limit is end + 1. With end 5 a range [5, 9) is compared over
                // [5, 6) only.
                const bool any = BruteForce(runs, b, std::min(e, end + 1), width, type, expected);
                // Preset again for each range, so that a refused call that still wrote to the
                // buffer is noticed.
                got = {12345, 12345};
                ASSERT_EQ(Range(analog.reader, b, e, got), any) << b << ".." << e;
                if (any) {
                    ASSERT_EQ(got.minimum, expected.minimum) << b << ".." << e;
                    ASSERT_EQ(got.maximum, expected.maximum) << b << ".." << e;
                } else {
                    EXPECT_EQ(got.minimum, 12345);  // not written
                }
            }
        }
        // Single values, converted.
        for (int k = 0; k < 20; ++k) {
            // Any position of the source may be asked, also one behind the last change taken:
            // single values do not stop at the processed end as ranges do.
            const int64_t p = static_cast<int64_t>(rng() % static_cast<uint64_t>(total));
            int64_t v = 0;
            ASSERT_TRUE(analog->GetValue(nullptr, p, &v));
            EXPECT_EQ(v, ConvertValue(ValueAt(runs, p), width, type));
        }
    }
}

TEST(AnalogIndex, BlocksAreDataSetsGivenBackByReset) {
    std::vector<Stretch> runs;
    // Neighbouring runs are one sample long and differ in value (0 to 6, then 0 again), so every
    // position is a change and positions can be counted as changes.
    for (int64_t i = 0; i < 40; ++i) runs.push_back({i, i + 1, static_cast<uint64_t>(i % 7)});
    DataSet source = MakeSource(1, 1, runs, LogicInfo(8));
    crandel::CAnalogDataProcessor analog(Factory());
    ASSERT_TRUE(analog.SetSource(0, source.id));
    ASSERT_TRUE(analog.Configure(Analog(8, 0, 4, 3).c_str()));
    // Must be taken after the source is made and before anything is indexed: the first block is
    // expected to get exactly this id and the second block the next one. A data set made in
    // between would shift them.
    const uint32_t first = NextId();
    // Change k (counting the first run as change 1) lies at position k - 1.
    ASSERT_TRUE(analog.UpdateTo(2));
    EXPECT_TRUE(analog.BlockIds().empty());  // 3 changes
    ASSERT_TRUE(analog.UpdateTo(3));
    EXPECT_EQ(analog.BlockIds(), std::vector<uint32_t>{first});  // the 4th opens block 0
    // Position 14 brings 15 changes: 12 fill block 0 and the 3 left over are not yet a group, so
    // no second block exists.
    ASSERT_TRUE(analog.UpdateTo(14));
    EXPECT_EQ(analog.BlockIds().size(), 1u);  // the 12th closed it
    // The 16th change completes the first group after block 0 (12 + 4), and that opens block 1.
    ASSERT_TRUE(analog.UpdateTo(15));
    EXPECT_EQ(analog.BlockIds(), (std::vector<uint32_t>{first, first + 1}));  // the 16th
    EXPECT_TRUE(Exists(first) && Exists(first + 1));
    // Reset must do three things: forget the block ids, give the data sets back so that the ids no
    // longer exist, and set the processed end to 0.
    ASSERT_TRUE(analog.Reset());
    EXPECT_TRUE(analog.BlockIds().empty());
    EXPECT_FALSE(Exists(first));
    EXPECT_FALSE(Exists(first + 1));
    int64_t end = -1;
    analog.GetEnd(&end);
    EXPECT_EQ(end, 0);
}

TEST(AnalogIndex, IndexingTargets) {
    // The changes lie at 0, 5 and 9. The source goes on to 20, but no change follows 9, so the
    // processed end cannot pass 9 in this test.
    DataSet source = MakeSource(1, 1, {{0, 5, 1}, {5, 9, 200}, {9, 20, 3}}, LogicInfo(8));
    crandel::CAnalogDataProcessor analog(Factory());
    ASSERT_TRUE(analog.SetSource(0, source.id));
    int64_t end = -1;
    // Neither 0 nor the largest position is a valid target here. This differs from the
    // decoded-data index, where 0 stands for the source's end.
    EXPECT_FALSE(analog.UpdateTo(0));
    EXPECT_FALSE(analog.UpdateTo(std::numeric_limits<int64_t>::max()));
    EXPECT_FALSE(analog.UpdateTo(7));  // between two changes: 0 and 5 taken, then FALSE
    analog.GetEnd(&end);
    EXPECT_EQ(end, 5);
    // The target is exactly a change, so this call can report success where 7 could not.
    EXPECT_TRUE(analog.UpdateTo(9));
    EXPECT_TRUE(analog.UpdateTo(8));     // reached already
    EXPECT_FALSE(analog.UpdateTo(100));  // the source ends before
    analog.GetEnd(&end);
    EXPECT_EQ(end, 9);
    MinMax got{};
    ASSERT_TRUE(Range(&analog, 0, 1000, got));  // cut at the indexed part
    EXPECT_EQ(got.minimum, 1);
    EXPECT_EQ(got.maximum, 200);
    got = {7, 7};
    // Begin 10 is one past the last indexed change at 9. The source has data there, but the index
    // still refuses and leaves the preset 7 in place.
    EXPECT_FALSE(Range(&analog, 10, 1000, got));  // begins beyond the processed end
    EXPECT_FALSE(Range(&analog, 4, 4, got));
    EXPECT_EQ(got.minimum, 7);
    // Kind and size are filled in, so it is the null data pointer that this refusal depends on.
    ValueBuffer none{kMinMaxBufferKind, 16, nullptr};
    EXPECT_FALSE(analog.GetRangeMinMax(nullptr, 0, 5, &none));
}

TEST(AnalogIndex, RefusesConfigurationsWithoutMeaning) {
    crandel::CAnalogDataProcessor analog(Factory());
    // The accepted settings that each refused text is measured against. They also stay in force
    // while the refused texts are read, which is why a width of 0 meets DATATYPE 2 below.
    ASSERT_TRUE(analog.Configure(Analog(12, 2, 16, 8).c_str()));
    // The texts cover values out of range, text that is no number, a sign, trailing characters,
    // 4294967296 (one more than 32 bits hold, which would wrap to 0) and XML that breaks off.
    const wchar_t* bad[] = {
        L"<I><ANALOG NAME=\"DATATYPE\" VALUE=\"3\"/></I>",
        L"<I><ANALOG NAME=\"FIRSTBUFFERSIZE\" VALUE=\"0\"/></I>",
        L"<I><ANALOG NAME=\"SECONDBUFFERSIZE\" VALUE=\"0\"/></I>",
        L"<I><ANALOG NAME=\"DATAWIDTH\" VALUE=\"65\"/></I>",
        L"<I><ANALOG NAME=\"DATAWIDTH\" VALUE=\"0\"/></I>",  // with DATATYPE 2
        L"<I><ANALOG NAME=\"FIRSTBUFFERSIZE\" VALUE=\"abc\"/></I>",
        L"<I><ANALOG NAME=\"FIRSTBUFFERSIZE\" VALUE=\"-1\"/></I>",
        L"<I><ANALOG NAME=\"FIRSTBUFFERSIZE\" VALUE=\"16x\"/></I>",
        L"<I><ANALOG NAME=\"SECONDBUFFERSIZE\" VALUE=\"4294967296\"/></I>",
        L"<I><ANALOG NAME=\"DATATYPE\" VALUE=\"1\"",
    };
    for (const wchar_t* text : bad) {
        EXPECT_FALSE(analog.Configure(text)) << text;
        // A refusal must leave all four settings alone, not just the bad one, so they are compared
        // after every text.
        const crandel::AnalogConfig c = analog.Config();
        EXPECT_EQ(c.data_width, 12u) << text;
        EXPECT_EQ(c.data_type, 2u) << text;
        EXPECT_EQ(c.first_buffer_size, 16u) << text;
        EXPECT_EQ(c.second_buffer_size, 8u) << text;
    }
    EXPECT_FALSE(analog.Configure(nullptr));
    // Missing keys keep their values.
    ASSERT_TRUE(
        analog.Configure(L"<I><ANALOG NAME=\"DATATYPE\" VALUE=\"0\"/><ANALOG "
                         L"NAME=\"DATAWIDTH\"/></I>"));
    // DATATYPE is taken over. DATAWIDTH is named without a VALUE, which counts as missing, so the
    // 12 from the first configuration stays.
    EXPECT_EQ(analog.Config().data_type, 0u);
    EXPECT_EQ(analog.Config().data_width, 12u);
}

// A factory that cannot make data sets: the blocks keep their bounds, and the ranges inside
// them are read from the source.
class NoBlockFactory : public StubFactory {
public:
    // Opening, closing and naming go to the real factory, because the processor still has to bind
    // its source through this one.
    BOOL OpenReadDataManager(uint32_t id, IReadDataManager** r) override {
        return Factory()->OpenReadDataManager(id, r);
    }
    BOOL CloseDataManager(uint32_t id) override { return Factory()->CloseDataManager(id); }
    BOOL GetName(uint32_t id, std::wstring* t) override { return FactoryExt()->GetName(id, t); }
};

TEST(AnalogIndex, WithoutBlockDataSetsTheSourceAnswers) {
    std::mt19937_64 rng(3);
    const std::vector<Stretch> runs = RandomRuns(rng, 300, 16, 4);
    DataSet source = MakeSource(2, 1, runs, LogicInfo(16));
    NoBlockFactory factory;
    crandel::CAnalogDataProcessor analog(&factory);
    ASSERT_TRUE(analog.SetSource(0, source.id));
    ASSERT_TRUE(analog.Configure(Analog(16, 2, 3, 2).c_str()));
    // The last run's begin is the last change there is, so this target indexes all of them.
    analog.UpdateTo(runs.back().begin);
    EXPECT_EQ(analog.BlockIds().size(), 50u);  // 300 changes, 6 per block
    for (int k = 0; k < 200; ++k) {
        const int64_t b = static_cast<int64_t>(rng() % 900);
        const int64_t e = b + 1 + static_cast<int64_t>(rng() % 400);
        MinMax expected{}, got{};
        // The last change taken sits at the last run's begin, so the scan stops one position after
        // it, as the index does.
        const bool any = BruteForce(runs, b, std::min(e, runs.back().begin + 1), 16, 2, expected);
        ASSERT_EQ(Range(&analog, b, e, got), any);
        if (any) {
            EXPECT_EQ(got.minimum, expected.minimum);
            EXPECT_EQ(got.maximum, expected.maximum);
        }
    }
}

// The writer's thread tells the index of new data (through the data manager) while the row
// indexes and reads on its own thread.
TEST(AnalogIndexConcurrency, WriterAndRowMeetSafely) {
    std::mt19937_64 rng(8);
    const std::vector<Stretch> runs = RandomRuns(rng, 8000, 32, 4);
    // The source starts empty and the chain is built on it before any data arrives, so everything
    // is indexed while both threads run.
    DataSet source = MakeSource(4, 1, {}, LogicInfo(32));
    Chain analog = MakeChain(source.id, kCrandel, Analog(32, 2, 4, 4));
    ASSERT_TRUE(analog.configured);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (size_t i = 0; i < runs.size(); i += 200) {
            const size_t n = std::min<size_t>(200, runs.size() - i);
            source.Append({runs.begin() + i, runs.begin() + i + n});
            // The target is the begin of the last run just appended. The data is in the source
            // before the index hears of it.
            source.writer->UpdateDependents(runs[i + n - 1].begin);
        }
        // Set after the last batch, because the row's loop runs until it sees this.
        done = true;
    });
    std::thread row([&] {
        std::mt19937_64 local(1);
        while (!done) {
            int64_t end = 0;
            source.reader->GetEnd(&end);
            // The last sample is at end - 1. The check keeps the target above 0, which the index
            // refuses.
            if (end > 1) analog->UpdateTo(end - 1);
            MinMax got{};
            // What this returns depends on how far the writer has come, so it is not compared
            // here. The call is made to have reads meet indexing.
            Range(analog.reader, static_cast<int64_t>(local() % 1000), 5000, got);
        }
    });
    writer.join();
    row.join();
    // With both threads finished, one more update covers whatever the row had not reached. The
    // ranges below then show whether a change was lost or taken twice during the race.
    analog->UpdateTo(runs.back().begin);
    for (int k = 0; k < 100; ++k) {
        const int64_t b = static_cast<int64_t>(rng() % 20000);
        const int64_t e = b + 1 + static_cast<int64_t>(rng() % 5000);
        MinMax expected{}, got{};
        const bool any = BruteForce(runs, b, std::min(e, runs.back().begin + 1), 32, 2, expected);
        ASSERT_EQ(Range(analog.reader, b, e, got), any);
        if (any) {
            EXPECT_EQ(got.minimum, expected.minimum);
            EXPECT_EQ(got.maximum, expected.maximum);
        }
    }
}

}  // namespace
