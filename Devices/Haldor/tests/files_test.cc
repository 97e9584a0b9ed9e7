// The stored-data file readers on built files: the runs of both capture layouts and of frame
// files, the archive's text and count forms, the model rule, and files cut short or spoilt.
#include <gtest/gtest.h>

#include <random>

#include "Devices/Haldor/ExportFile.h"
#include "Devices/Haldor/StoredDataDevice.h"
#include "Devices/Haldor/StoredFiles.h"
#include "Devices/Haldor/tests/FileBuilders.h"
#include "platform/text.h"

namespace {

using namespace haldor;
using namespace haldor_test;

// Keeps what the readers hand on.
class RecordingSink final : public RunSink {
public:
    bool AddBus(const BusSpec& spec) override {
        buses.push_back(spec);
        // Rounds up to whole bytes: 32 bits give 4 and the 384 bits of a frame give 48. AppendRuns
        // cuts the values by this width, so the bus has to be added first.
        width = (spec.bits + 7) / 8;
        return true;
    }
    // Neighbouring runs share a position, so b holds count + 1 entries and v holds count records
    // of width bytes each.
    bool AppendRuns(const int64_t* b, const uint8_t* v, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            begins.push_back(b[i]);
            ends.push_back(b[i + 1]);
            records.emplace_back(reinterpret_cast<const char*>(v + i * width), width);
        }
        return true;
    }
    void Progress(double f) override { progress = f; }
    bool Cancelled() const override { return false; }

    // Reads the first four bytes in the machine's own byte order; the record must hold at least
    // four, as those of a 32-bit bus do.
    uint32_t Value(size_t i) const {
        uint32_t v = 0;
        std::memcpy(&v, records[i].data(), 4);
        return v;
    }
    std::vector<BusSpec> buses;
    std::vector<int64_t> begins, ends;
    std::vector<std::string> records;
    // Stays at -1 if a reader never reports progress, which no real fraction can equal.
    double progress = -1;
    size_t width = 4;
};

ReadOutcome ReadCapture(const std::string& bytes, RecordingSink& sink) {
    MemorySource src(bytes);
    return ReadCaptureFile(src, sink);
}

// Value 1 holds from 0 to 10, 2 from 10 to 25 and 3 from 25 to 40. The caller must pair the model
// with the matching builder, CaptureA or CaptureB, because the reader picks the layout from the
// model text.
Capture ThreeRuns(const char* model) {
    Capture c;
    c.model = model;
    c.values = {1, 2, 3};
    c.bounds = {0, 10, 25, 40};
    c.rate = 2000000.0;
    return c;
}

// The cases pin the rule down: VEK in either letter case is kind 2, VK kind 1, and the rest kind
// 0. A letter A after the digits adds 10000, so "VEK6999A" counts as 16999, while a B adds
// nothing. Layout B needs kind 2 and a number past the border between 6999 and 7000, which is why
// "VK8000" stays with layout A. Digits too long for the number give 0, as do missing ones.
TEST(ModelText, ChoosesTheLayout) {
    struct Case {
        const wchar_t* model;
        int kind;
        int64_t number;
        bool layoutB;
    } cases[] = {
        {L"vek7000", 2, 7000, true},
        {L"VEK6999", 2, 6999, false},
        {L"VEK6999A", 2, 16999, true},
        {L"VK8000", 1, 8000, false},
        {L"VEK7000B", 2, 7000, true},
        {L"VEKX", 2, 0, false},
        {L"VEK", 2, 0, false},
        {L"LA5000", 0, 0, false},
        {L"", 0, 0, false},
        {L"VEK99999999999999", 2, 0, false},
        {L"VEK 7001", 2, 7001, true},
        {L"VEK-8000", 2, -8000, false},
    };
    for (const Case& c : cases) {
        const ModelChoice m = ChooseLayout(c.model);
        EXPECT_EQ(m.kind, c.kind) << platform::WideToUtf8(c.model);
        EXPECT_EQ(m.number, c.number) << platform::WideToUtf8(c.model);
        EXPECT_EQ(m.layoutB, c.layoutB) << platform::WideToUtf8(c.model);
    }
}

TEST(CaptureFile, LayoutAGivesTheRunsOfTheFile) {
    // The wide form writes 0xFFFF and then 32 bits even for a count of 3, so both forms must give
    // the same runs.
    for (bool wideCounts : {false, true}) {
        Capture c = ThreeRuns("VK8000");
        c.wideCounts = wideCounts;
        RecordingSink sink;
        const ReadOutcome r = ReadCapture(CaptureA(c), sink);
        ASSERT_TRUE(r.ok) << platform::WideToUtf8(r.error);
        ASSERT_EQ(sink.buses.size(), 1u);
        EXPECT_EQ(sink.buses[0].name, L"BUS");
        EXPECT_EQ(sink.buses[0].dataType, L"LOGIC");
        EXPECT_EQ(sink.buses[0].childType, L"32");
        EXPECT_EQ(sink.buses[0].bits, 32);
        // The rate is stored as a float here; 2000000 fits one exactly, so the plain comparison
        // holds.
        EXPECT_EQ(sink.buses[0].rate, 2000000.0);
        EXPECT_EQ(sink.begins, (std::vector<int64_t>{0, 10, 25}));
        EXPECT_EQ(sink.ends, (std::vector<int64_t>{10, 25, 40}));
        EXPECT_EQ(sink.Value(0), 1u);
        EXPECT_EQ(sink.Value(2), 3u);
        // The last report is 0.75 for a capture with three values and four positions, not 1.
        EXPECT_DOUBLE_EQ(sink.progress, 3.0 / 4.0);
    }
}

TEST(CaptureFile, LayoutBWithAndWithoutTheExtraWord) {
    for (bool extra : {false, true}) {
        // Both names lead to layout B, the second only through its letter: 6999 and 10000 make
        // 16999.
        for (const char* model : {"VEK7000", "vek6999a"}) {
            Capture c = ThreeRuns(model);
            // Bit 31 of the fourth header word announces one more word after the twelve. A reader
            // that missed it would take the doubles and both counts from four bytes too early.
            c.extraWord = extra;
            c.rate = 250000000.0;
            // The first position is not 0, so the check also shows that positions are passed on as
            // stored and not shifted to start at zero.
            c.bounds = {100, 110, 125, 140};
            RecordingSink sink;
            const ReadOutcome r = ReadCapture(CaptureB(c), sink);
            ASSERT_TRUE(r.ok) << platform::WideToUtf8(r.error);
            EXPECT_EQ(sink.buses.at(0).rate, 250000000.0);
            EXPECT_EQ(sink.begins, (std::vector<int64_t>{100, 110, 125}));
            EXPECT_EQ(sink.ends, (std::vector<int64_t>{110, 125, 140}));
            EXPECT_EQ(sink.Value(1), 2u);
        }
    }
}

TEST(CaptureFile, EveryTextLengthFormAndWideModelTexts) {
    for (int form = 0; form <= 3; ++form) {
        Capture c = ThreeRuns("VEK7000");
        c.textForm = form;
        // Forms 1 and 3 also get a UTF-16 model text. Its length keeps the shortest form, since
        // textForm is applied only to the texts before it.
        c.wideModel = form % 2 == 1;
        RecordingSink sink;
        const ReadOutcome r = ReadCapture(CaptureB(c), sink);
        EXPECT_TRUE(r.ok) << form << " " << platform::WideToUtf8(r.error);
        EXPECT_EQ(sink.ends.size(), 3u) << form;
    }
}

TEST(CaptureFile, BlocksWithoutRunsGiveAnEmptyBus) {
    Capture none = ThreeRuns("VK1");
    none.bounds = {0, 10, 25};  // m is not n + 1
    // Here the counts do agree, with no values and one position, yet one position alone bounds no
    // run.
    Capture zero = ThreeRuns("VEK7000");
    zero.values.clear();
    zero.bounds = {0};
    for (const std::string& bytes : {CaptureA(none), CaptureB(zero)}) {
        RecordingSink sink;
        const ReadOutcome r = ReadCapture(bytes, sink);
        EXPECT_TRUE(r.ok) << platform::WideToUtf8(r.error);
        EXPECT_EQ(sink.buses.size(), 1u);
        EXPECT_TRUE(sink.ends.empty());
    }
}

// A file cut at any point ends with a clear error, and a cut inside the data block makes no bus.
TEST(CaptureFile, TruncatedFilesEndWithAnError) {
    for (bool b : {false, true}) {
        Capture c = ThreeRuns(b ? "VEK7000" : "VK8000");
        c.extraWord = b;
        const std::string whole = b ? CaptureB(c) : CaptureA(c);
        const size_t head = CaptureHead(c).b.size();
        std::vector<size_t> cuts = {0, 1, 3, 8, 9, 20, 100, head / 2, head - 5, head - 1, head};
        // The fields are 4 or 8 bytes wide, so steps of 3 cut inside them as well as on their
        // borders.
        for (size_t at = head; at < whole.size(); at += 3) cuts.push_back(at);
        // One missing byte in the last entry must be enough to refuse the file.
        cuts.push_back(whole.size() - 1);
        for (size_t cut : cuts) {
            RecordingSink sink;
            const ReadOutcome r = ReadCapture(whole.substr(0, cut), sink);
            EXPECT_FALSE(r.ok) << "cut at " << cut;
            EXPECT_FALSE(r.error.empty());
            EXPECT_TRUE(sink.buses.empty()) << "cut at " << cut;
        }
    }
}

TEST(CaptureFile, CountsAndLengthsBeyondTheFileAreRefusedBeforeReading) {
    // A text, a skipped block and a value count that the bytes left cannot hold.
    Bytes text;
    // Climbs through each length form by its all-ones marker and ends with the largest 64-bit
    // length.
    text.U32(1).U32(2).U8(0xFF).U16(0xFFFF).U32(0xFFFFFFFF).U64(~0ull);
    Capture c = ThreeRuns("VK8000");
    // With an empty block the length is followed directly by the fixed zero bytes, which keeps the
    // offset below simple.
    c.skipped = 0;
    std::string skip = CaptureHead(c).b;
    // The 64-bit length of step 6 lies right before the 29 696 zero bytes and the model.
    const size_t lengthAt = skip.size() - 4 - 1 - 6 - 29696 - 8;
    // Added to the current position this length would wrap past 64 bits to a small number, so it
    // has to be compared with the bytes left instead.
    const uint64_t huge = ~0ull - 10;
    std::memcpy(&skip[lengthAt], &huge, 8);
    Capture manyValues = ThreeRuns("VK8000");
    std::string values = CaptureA(manyValues);
    // Two words (8 bytes) and fifteen 4-byte fields (60 bytes) stand between the head and the
    // value count.
    const size_t countAt = CaptureHead(manyValues).b.size() + 8 + 60;
    values[countAt] = '\xFF';
    values[countAt + 1] = '\xFF';
    // The two bytes of the short count become the 0xFFFF marker, and the inserted bytes read
    // 0x7FFFFFF0 in little-endian order. At four bytes a value that is over 8 GB, and the product
    // no longer fits 32 bits.
    values.insert(countAt + 2, std::string("\xF0\xFF\xFF\x7F", 4));
    for (const std::string& bytes : {text.b, skip, values}) {
        RecordingSink sink;
        const ReadOutcome r = ReadCapture(bytes, sink);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(L"the file ends inside"), std::wstring::npos)
            << platform::WideToUtf8(r.error);
        EXPECT_TRUE(sink.buses.empty());
    }
}

TEST(CaptureFile, PositionsThatDoNotAscendAreRefused) {
    // In turn: a run of no length from 10 to 10, a step back from 30 to 25, and a start below
    // zero.
    const std::vector<std::vector<int64_t>> bad = {
        {0, 10, 10, 40}, {0, 30, 25, 40}, {-5, 10, 25, 40}};
    for (const auto& bounds : bad) {
        Capture c = ThreeRuns("VEK7000");
        c.bounds = bounds;
        RecordingSink sink;
        const ReadOutcome r = ReadCapture(CaptureB(c), sink);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.find(L"ascend") != std::wstring::npos ||
                    r.error.find(L"negative") != std::wstring::npos)
            << platform::WideToUtf8(r.error);
    }
}

TEST(CaptureFile, GarbageNeverCrashes) {
    // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(12345);
    const std::string whole = CaptureA(ThreeRuns("VK8000"));
    for (int round = 0; round < 300; ++round) {
        std::string bytes = whole;
        // Changes 1 to 8 bytes, depending on the round; every third round is also cut short.
        for (int k = 0; k < 1 + round % 8; ++k) bytes[random() % bytes.size()] = char(random());
        if (round % 3 == 0) bytes.resize(random() % bytes.size());
        RecordingSink sink;
        const ReadOutcome r = ReadCapture(bytes, sink);
        if (!r.ok) {
            EXPECT_FALSE(r.error.empty());
        }
        // Holds for refused files too: runs handed on before an error was found must already be in
        // order.
        for (size_t i = 0; i < sink.ends.size(); ++i) EXPECT_LT(sink.begins[i], sink.ends[i]);
    }
}

TEST(FrameFile, RecordsBecomeRunsUpToTheirTimeStamps) {
    // The stamp is 0x12345ABCD, beyond 32 bits, so a reader that lost part of the high word or
    // swapped the two parts would give another end.
    const uint64_t big = (uint64_t(0x12345) << 16) | 0xABCD;
    // Two records of 48 bytes and a tail of 4 make 100 bytes. The tail is no whole record and is
    // left out, so progress stops at 96 of 100.
    const std::string bytes = Frames({1000, big}, 4);
    ASSERT_EQ(bytes.size(), 100u);
    MemorySource src(bytes);
    RecordingSink sink;
    const ReadOutcome r = ReadFrameFile(src, sink);
    ASSERT_TRUE(r.ok) << platform::WideToUtf8(r.error);
    ASSERT_EQ(sink.buses.size(), 1u);
    EXPECT_EQ(sink.buses[0].name, L"CAN");
    EXPECT_EQ(sink.buses[0].dataType, L"CAN_FRAME");
    EXPECT_EQ(sink.buses[0].childType, L"");
    EXPECT_EQ(sink.buses[0].bits, 384);
    EXPECT_EQ(sink.buses[0].rate, 100000000.0);
    // A record's own stamp ends its run; the run begins at the stamp before it, or at 0 for the
    // first.
    EXPECT_EQ(sink.begins, (std::vector<int64_t>{0, 1000}));
    EXPECT_EQ(sink.ends, (std::vector<int64_t>{1000, static_cast<int64_t>(big)}));
    EXPECT_EQ(sink.records[1], bytes.substr(48, 48));
    EXPECT_DOUBLE_EQ(sink.progress, 0.96);
}

TEST(FrameFile, ShortFilesAndStampsThatDoNotAscendFail) {
    const struct {
        std::string bytes;
        const wchar_t* error;
    } cases[] = {
        {std::string(47, 'x'), L"no whole frame"},
        {"", L"no whole frame"},
        {Frames({5, 5}), L"ascend"},
        {Frames({50, 40}), L"ascend"},
    };
    for (const auto& c : cases) {
        MemorySource src(c.bytes);
        RecordingSink sink;
        const ReadOutcome r = ReadFrameFile(src, sink);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.error), std::wstring::npos) << platform::WideToUtf8(r.error);
    }
    // A first frame at time 0 holds no samples of its own.
    const std::string zeroFirst = Frames({0, 7});
    MemorySource src(zeroFirst);
    RecordingSink sink;
    const ReadOutcome first = ReadFrameFile(src, sink);
    EXPECT_TRUE(first.ok) << platform::WideToUtf8(first.error);
    // The first run would reach from 0 to 0 and is dropped; the second covers 0 to 7.
    EXPECT_EQ(sink.ends, (std::vector<int64_t>{7}));
}

TEST(DataFile, NamesKindsStepsAndTexts) {
    std::wstring name, kind;
    // Both kinds of slash part the folders, only the last dot splits the name, and the ending
    // comes back in small letters.
    ASSERT_TRUE(SplitDataFile(L"C:\\data\\trace.run1.frame", &name, &kind));
    EXPECT_EQ(name, L"trace.run1");
    EXPECT_EQ(kind, L"frame");
    ASSERT_TRUE(SplitDataFile(L"/data/x/CAPTURE.QMR", &name, &kind));
    EXPECT_EQ(name, L"CAPTURE");
    EXPECT_EQ(kind, L"qmr");
    EXPECT_FALSE(SplitDataFile(L"/data/x/capture", &name, &kind));
    EXPECT_FALSE(SplitDataFile(L"/data/run.2/capture", &name, &kind))
        << "a dot in a folder's name is no extension";

    // A tick covers a tenth of a second of the recording times the speed: 1000000 * 2 / 10 =
    // 200000 samples. A result below 1, a speed below zero or a rate that is not a number gives 1,
    // so playback still moves on.
    EXPECT_EQ(PlaybackStep(1000000, 2), 200000);
    EXPECT_EQ(PlaybackStep(1000000, 1), 100000);
    EXPECT_EQ(PlaybackStep(1000, 0.001), 1) << "at least one sample per tick";
    EXPECT_EQ(PlaybackStep(std::nan(""), 1), 1);
    EXPECT_EQ(PlaybackStep(1000000, -3), 1);

    BusSpec bus;
    bus.dataType = L"CAN_FRAME";
    bus.bits = 384;
    bus.rate = 100000000;
    // The widths are in bytes here, 384 / 8 = 48, while the description below gives them in bits.
    EXPECT_EQ(CreationText(bus),
              L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>48</DATA_WIDTH>"
              L"<TYPE>0</TYPE></WRITE_DATAMANAGER_INFO>");
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // beginning and leaves the rest of the text open.
    EXPECT_EQ(DescriptionText(bus).rfind(
                  L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?><BUSINFO DATATYPE=\"CAN_FRAME\" "
                  L"CHILDTYPE=\"\" TIME=\"64\" DATA=\"384\" FREQUENCY=\"100000000.000000\">"
                  L"<OTHERINFO NAME=\"OTHER\"></OTHERINFO>",
                  0),
              0u);
}

TEST(ExportFile, BusInfoIdsMustBeDecimalChildNames) {
    // The second bus has no FREQUENCY, which must be reported through hasRate and not as an error.
    const wchar_t* good =
        L"<DataBus><Bus ID=\"7\" NAME=\"A\"><BUSINFO DATATYPE=\"LOGIC\" CHILDTYPE=\"16\" "
        L"DATA=\"16\" FREQUENCY=\"250000000.000000\"/></Bus><Bus ID=\"12\" NAME=\"B\"><BUSINFO "
        L"DATATYPE=\"LOGIC\" CHILDTYPE=\"1\" DATA=\"1\"/></Bus></DataBus>";
    std::vector<ExportEntry> entries;
    std::wstring error;
    ASSERT_TRUE(ParseBusInfo(good, &entries, &error)) << platform::WideToUtf8(error);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].storage, L"7");
    EXPECT_EQ(entries[0].spec.childType, L"16");
    EXPECT_EQ(entries[0].spec.rate, 250000000.0);
    EXPECT_TRUE(entries[0].hasRate);
    EXPECT_FALSE(entries[1].hasRate);
    EXPECT_EQ(entries[1].spec.bits, 1);

    // Only plain digits that fit 32 bits pass: 4294967296 is one more than the largest such
    // number, and a sign, a blank or a path part is refused.
    for (const wchar_t* id : {L"../7", L"7a", L"", L" 7", L"99999999999", L"-1", L"4294967296"}) {
        const std::wstring text = L"<DataBus><Bus ID=\"" + std::wstring(id) +
                                  L"\" NAME=\"A\"><BUSINFO DATATYPE=\"LOGIC\"/></Bus></DataBus>";
        EXPECT_FALSE(ParseBusInfo(text, &entries, &error)) << platform::WideToUtf8(id);
        EXPECT_NE(error.find(L"no decimal number"), std::wstring::npos);
    }
    // A bus without its BUSINFO, a different root element, and XML that breaks off.
    for (const wchar_t* text :
         {L"<DataBus><Bus ID=\"1\" NAME=\"A\"/></DataBus>", L"<Other/>", L"<DataBus><Bus"}) {
        EXPECT_FALSE(ParseBusInfo(text, &entries, &error)) << platform::WideToUtf8(text);
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
