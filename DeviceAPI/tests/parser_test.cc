// The sample-memory parser: the word formats and read ranges by table over a scripted device,
// and randomised captures of the simulated analyzer read back exactly.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>

#include "DeviceAPI/DataParser.h"
#include "data_set.h"
#include "memory_device.h"
#include "sim_rig.h"

namespace {

using namespace Orvane3;
using Span = rig::Run;

constexpr uint32_t R = 0x80000000u;  // a repeat word's flag

// The parser keeps working on the device it was built with, so device is declared first. Device,
// parser and data set live through a whole test, and several tests rely on that to see what one
// read-out leaves behind for the next. The defaults are full channels at 500 MHz, which takes the
// normal read path.
struct Parser : ::testing::Test {
    rig::MemoryDevice device;
    CDataParser parser{device};
    rig::DataSet data;
    std::shared_ptr<CThessenParam> params = std::make_shared<CThessenParam>(*FindModel(L"Jarnel"));
    BOOL Parse() { return parser.Parse(params, data.readers, data.writers); }
};

}  // namespace

TEST_F(Parser, WordFormatsByTable) {
    // A run is {begin, end, value} with the end exclusive. In compressed memory a sample without
    // repeats lasts one position, while repeats after it give its whole length: 5, R|3, R|2 is 3 +
    // 2 = 5 positions, not 6. With half channels a repeat of n covers n words of two samples, and
    // all the added ones take the high half: for n = 3 that is 2 * (3 - 1) = 4 more, so value 2
    // runs from 1 to 6.
    struct Case {
        const char* what;
        bool compress, half;
        std::vector<uint32_t> words;
        std::vector<Span> runs;
        // Goes into record[5], where one bit marks the reserved channel. With 0x8000 the sample
        // 0x8001 reads back as 0x80000001: bit 15 is cleared and its state moves to bit 31. The
        // default marks channel 31 itself, and samples stay as they are.
        uint32_t reserved = 0x80000000u;
    } cases[] = {
        {"a sample, a repeat of 4, a sample", true, false, {5, R | 4, 7}, {{0, 4, 5}, {4, 5, 7}}},
        {"two repeats in a row add up", true, false, {5, R | 3, R | 2}, {{0, 5, 5}}},
        {"bit 30 does not count", true, false, {5, R | 0x40000000u | 3}, {{0, 3, 5}}},
        {"leading repeats move nothing",
         true,
         false,
         {R | 7, R | 2, 9, R | 3, 4},
         {{0, 3, 9}, {3, 4, 4}}},
        {"channel 31 comes back from the reserved channel",
         true,
         false,
         {0x8001, 1},
         {{0, 1, 0x80000001u}, {1, 2, 1}},
         0x8000},
        {"half channels: low half first", false, true, {0x00020001}, {{0, 1, 1}, {1, 2, 2}}},
        {"half channels, a repeat of 3 holds the high half 4 more",
         true,
         true,
         {0x00020001, R | 3},
         {{0, 1, 1}, {1, 6, 2}}},
        {"half channels, equal halves across words",
         false,
         true,
         {0x00030003, 0x00030003, 0x4},
         {{0, 4, 3}, {4, 5, 4}, {5, 6, 0}}},
        {"plain: one run per change",
         false,
         false,
         {1, 1, 1, 2, 2, 1},
         {{0, 3, 1}, {3, 5, 2}, {5, 6, 1}}},
        {"an empty read-out appends nothing", false, false, {}, {}},
    };
    for (const auto& c : cases) {
        // Hold rebuilds the whole record, so record[5] can be set only after it. For the empty row
        // Hold computes 0 - 4, which wraps to 0xFFFFFFFC; the parser must take that as nothing
        // written.
        device.Hold(c.words, c.compress);
        device.record[5] = c.reserved;
        params->CHANNELTYPE = c.half ? 1 : 0;
        EXPECT_TRUE(Parse()) << c.what;
        EXPECT_EQ(data.Runs(), c.runs) << c.what;
    }
    // The last row read no words, so this also checks that an empty read-out ends at 100 and does
    // not stay at 0 or divide by its length.
    EXPECT_EQ(parser.GetProgress(), 100u);
}

TEST_F(Parser, ReadRangesByMemoryState) {
    struct Case {
        uint32_t status, size, w2, w4;
        uint32_t startLine, bytes, triggerWord;
    } cases[] = {
        {kMemoryWrapped | kMemoryTriggered, 1024, 50, 100, 26, 4096, 970},
        {kMemoryWrapped | kMemoryTriggered, 1024, 50, 1020, 0, 4096, 50},
        {kMemoryWrapped, 1024, 50, 100, 26, 4096, 0},  // the whole ring, oldest word first
        {kMemoryWrapped, 1024, 50, 1020, 0, 4096, 0},
        {kMemoryTriggered, 1024, 50, 100, 0, 416, 50},
        {0, 1024, 50, 100, 0, 416, 0},
        {0, 1024, 0, 0xFFFFFFFCu, 0, 0, 0},             // nothing written yet
        {kMemoryTriggered, 1024, 0, 5000, 0, 4096, 0},  // beyond the ring: the ring once
        {kMemoryWrapped | kMemoryTriggered, 0, 3, 100, 26, 0xFFFFFFFCu,
         4294967195u},  // w1 all ones
    };
    for (const auto& c : cases) {
        MemoryBlock w{};
        // A size of 0 makes w1 all ones, a ring of 2^32 words. Its byte count does not fit 32
        // bits, so the length is held at 0xFFFFFFFC, the largest whole number of words, and the
        // trigger is (3 - 104) mod 2^32 = 4294967195.
        w[1] = c.size - 1;
        w[2] = c.w2;
        w[4] = c.w4;
        const ReadRange r = CDataParser::ComputeReadRange(w, c.status);
        EXPECT_EQ(r.start, c.startLine) << c.status << " " << c.w4;
        EXPECT_EQ(r.length, c.bytes) << c.status << " " << c.w4;
        EXPECT_EQ(r.triggerWord, c.triggerWord) << c.status << " " << c.w4;
        EXPECT_EQ(r.source, 0x60000u);
    }
}

TEST_F(Parser, ChunksOf64KAndAChangeOnTheirBoundary) {
    std::vector<uint32_t> words(50000, 3);
    // 16384 words are exactly 65536 bytes, so the value changes on the first word of the second
    // chunk. The run of 9s then crosses two more boundaries and must still arrive as one run, so
    // the open run has to be carried from chunk to chunk.
    std::fill(words.begin() + 16384, words.end(), 9);
    device.Hold(words, false, 65536);
    ASSERT_TRUE(Parse());
    // 50000 words are 200000 bytes: three chunks of 65536 make 196608, and 3392 are left. The
    // command carries the whole length once, in bytes.
    EXPECT_EQ(device.chunks, (std::vector<uint32_t>{65536, 65536, 65536, 3392}));
    EXPECT_EQ(device.command, (std::vector<uint32_t>{0, 200000, 65535, 0x60000}));
    EXPECT_EQ(data.Runs(), (std::vector<Span>{{0, 16384, 3}, {16384, 50000, 9}}));
    EXPECT_EQ(parser.GetProgress(), 100u);
}

TEST_F(Parser, AbortKeepsTheDecodedChunksAndSucceeds) {
    std::vector<uint32_t> words(65536);
    // Each chunk holds one value, its own number, so the runs that were kept show which chunks
    // were decoded.
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint32_t>(i / 16384);
    device.Hold(words, false, 65536);
    // The call comes from inside the second stream read, when its words are in the buffer but not
    // yet decoded. The parser has to look at the flag between reading and decoding for that chunk
    // to be dropped.
    device.afterChunk = [&](int index) {
        if (index == 1) parser.Abort();
    };
    EXPECT_TRUE(Parse());
    EXPECT_EQ(data.Runs(), (std::vector<Span>{{0, 16384, 0}})) << "the second chunk is dropped";
    // One of four chunks was decoded.
    EXPECT_EQ(parser.GetProgress(), 25u);
    // The flag is cleared: the next read-out runs to its end.
    device.afterChunk = nullptr;
    device.chunks.clear();
    EXPECT_TRUE(Parse());
    EXPECT_EQ(data.Runs().size(), 4u);
}

TEST_F(Parser, FailuresKeepOrEmptyTheDataSetAsTheyShould) {
    device.Hold({1, 2, 3, 4, 5, 6, 7, 8});
    const uint32_t v = 42;
    // This run stands for an earlier capture. The record and the status are read before the data
    // set is emptied, so a failure in either must leave it alone.
    ASSERT_TRUE(data.writers[0]->Append(0, 1, &v));
    device.failRecord = true;
    EXPECT_FALSE(Parse());
    device.failRecord = false;
    device.failStatus = true;
    EXPECT_FALSE(Parse());
    EXPECT_EQ(data.Runs(), (std::vector<Span>{{0, 1, 42}})) << "the last capture stays";
    device.failStatus = false;

    // By the time the read command is sent the old runs are gone, so this failure leaves an empty
    // data set.
    device.failCommand = true;
    EXPECT_FALSE(Parse());
    EXPECT_TRUE(data.Runs().empty());
    device.failCommand = false;

    std::vector<uint32_t> words(3 * 16384);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint32_t>(i / 16384);
    device.Hold(words, false, 65536);
    // Stream reads are numbered by the lengths recorded so far. The failures above came before any
    // stream read, so number 2 is the third chunk here. The two chunks before it stay, with the
    // open run closed at their end.
    device.failChunk = 2;
    EXPECT_FALSE(Parse());
    EXPECT_EQ(data.Runs(), (std::vector<Span>{{0, 16384, 0}, {16384, 32768, 1}}));
}

// A data set that takes no more runs (its temporary file cannot grow, say) ends the read-out
// where it refused: the runs it took stay whole, the rest of the memory is not read, a
// trigger beyond them is not named, and the parser says why.
TEST_F(Parser, ADataSetThatTakesNoMoreRunsEndsTheReadOut) {
    // Takes the first `takes` runs and refuses from then on. Clear arrives as Run(-1, -1, 0),
    // which is why that pair empties the list instead of being stored.
    struct Refusing : rig::RunWriter<Refusing> {
        size_t takes = 0;
        std::vector<Span> runs;
        void Run(int64_t previous, int64_t position, uint32_t value) {
            if (previous == -1 && position == -1) return runs.clear();
            runs.push_back({previous, position, value});
        }
        BOOL Append(int64_t begin, int64_t end, const void* value) override {
            return runs.size() < takes ? RunWriter::Append(begin, end, value) : FALSE;
        }
    };
    // Three chunks of words each. In pairs every value lasts 3 positions, so run 49 is 147 to 150.
    // In few the third run, of 7s, lasts to the end of memory.
    std::vector<uint32_t> distinct(3 * 16384), pairs, few(3 * 16384, 7);
    for (size_t i = 0; i < distinct.size(); ++i) distinct[i] = static_cast<uint32_t>(i);
    for (uint32_t i = 0; i < 3 * 8192; ++i) pairs.insert(pairs.end(), {i, R | 3});
    few[0] = 1;
    few[1] = 2;
    struct Case {
        const char* what;
        const std::vector<uint32_t>* words;
        bool compressed, half;
        size_t takes;
        std::vector<Span> first;  // the first and the last run kept
    } cases[] = {
        {"plain", &distinct, false, false, 100, {{0, 1, 0}, {99, 100, 99}}},
        {"plain, half channels", &distinct, false, true, 101, {{0, 2, 0}, {101, 102, 0}}},
        {"compressed", &pairs, true, false, 50, {{0, 3, 0}, {147, 150, 49}}},
        {"the last run", &few, false, false, 2, {{0, 1, 1}, {1, 2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device.Hold(*c.words, c.compressed, 65536);
        // Set after Hold, which clears both the status and the record. The trigger lies at the
        // start of the third chunk, beyond the runs that any row keeps.
        device.status = kMemoryTriggered;
        device.record[2] = 2 * 16384;
        // The count below is of this row's reads alone, so those of the row before must go.
        device.chunks.clear();
        params->CHANNELTYPE = c.half ? 1 : 0;
        auto reader = std::make_shared<rig::DescriptionReader>();
        auto writer = std::make_shared<Refusing>();
        writer->takes = c.takes;
        EXPECT_FALSE(parser.Parse(params, {reader}, {writer}));
        EXPECT_TRUE(parser.DataRefused());
        EXPECT_NE(parser.Error().find(L"could not be kept"), std::wstring::npos);
        ASSERT_EQ(writer->runs.size(), c.takes);
        EXPECT_EQ(writer->runs.front(), c.first.front());
        EXPECT_EQ(writer->runs.back(), c.first.back());
        // The run of 7s in few is handed over only when the memory has been read to its end, so
        // there the refusal comes too late to save any reading.
        if (c.words != &few) {
            EXPECT_EQ(device.chunks.size(), 1u) << "the rest is not read";
        }
        EXPECT_EQ(parser.TriggerPosition(), -1);
    }
    // The next read-out that fits succeeds again.
    device.Hold({1, 2, 3, 4});
    // Both the refusal flag and the error text belong to one read-out and must be reset by the
    // next.
    ASSERT_TRUE(Parse());
    EXPECT_FALSE(parser.DataRefused());
    EXPECT_EQ(parser.Error(), L"");
}

TEST_F(Parser, HighSpeedPathAboveOneGigahertz) {
    // i / 1000 gives the values 0 to 5, with a short last run from 5000 to 5120.
    std::vector<uint32_t> words(5120);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint32_t>(i / 1000);
    device.Hold(words, false, 5120);
    params->SAMPLEFREQ = 1e9;
    ASSERT_TRUE(Parse());
    EXPECT_FALSE(device.highSpeedLength) << "exactly 1 GHz reads the normal way";
    EXPECT_EQ(device.command.size(), 4u);

    params->SAMPLEFREQ = 5e9;
    device.chunks.clear();
    ASSERT_TRUE(Parse());
    EXPECT_TRUE(device.highSpeedLength);
    // All 5120 words, 20480 bytes, come in one read.
    EXPECT_EQ(device.chunks, std::vector<uint32_t>{20480});
    EXPECT_EQ(data.Runs().size(), 6u);
    EXPECT_EQ(data.Runs().back(), (Span{5000, 5120, 5}));
    // Hold left the status and record[2] at 0, so this position is not derived from a trigger word
    // as on the normal path.
    EXPECT_EQ(parser.TriggerPosition(), 2040);
    EXPECT_EQ(data.InfoAttribute(L"TRIGPOS"), L"2040");
    EXPECT_EQ(data.InfoAttribute(L"FREQUENCY"), L"5000000000");

    // No decoder serves compressed or half-channel captures at this rate: refused, empty.
    for (int c = 0; c < 2; ++c) {
        // Compression is taken from record[6] and half channels from CHANNELTYPE. Each turn sets
        // one and clears the other, so each is refused on its own account.
        device.record[6] = c == 0;
        params->CHANNELTYPE = c == 1;
        device.chunks.clear();
        EXPECT_FALSE(Parse());
        EXPECT_TRUE(data.Runs().empty());
        EXPECT_TRUE(device.chunks.empty());
    }

    // In a group of four samples a, b, a, b the middle two change places, giving a, a, b, b. The
    // second row leaves its fifth sample where it is, and the third, already in pairs, is
    // unchanged. 0 and 3 show that several bits can move together.
    struct Case {
        std::vector<uint32_t> in, out;
    } alternations[] = {
        {{0, 1, 0, 1}, {0, 0, 1, 1}},
        {{0x10, 0x11, 0x10, 0x11, 0x10}, {0x10, 0x10, 0x11, 0x11, 0x10}},
        {{1, 1, 2, 2, 1, 1}, {1, 1, 2, 2, 1, 1}},
        {{0, 3, 0, 3, 0, 3, 0, 3}, {0, 0, 3, 3, 0, 0, 3, 3}},
    };
    // Taken by value because the correction works in place.
    for (auto c : alternations) {
        CDataParser::CorrectAlternatingBits(c.in.data(), static_cast<uint32_t>(c.in.size()));
        EXPECT_EQ(c.in, c.out);
    }
}

TEST_F(Parser, TriggerPositionsAndTheirResetBetweenReadOuts) {
    params->SAMPLEFREQ = 100000000;
    // Compressed, triggered at word 2 with an offset of 1: position 4 + 1.
    device.Hold({5, R | 4, 7, 8}, true);
    // Word 2 is the 7. The 5 before it covers the 4 positions of its repeat, so the 7 stands at 4,
    // and record[3] adds 1.
    device.status = kMemoryTriggered;
    device.record[2] = 2;
    device.record[3] = 1;
    ASSERT_TRUE(Parse());
    EXPECT_EQ(parser.TriggerPosition(), 5);
    EXPECT_EQ(data.InfoAttribute(L"TRIGPOS"), L"5");
    EXPECT_EQ(data.InfoAttribute(L"FREQUENCY"), L"100000000");

    // A read-out whose trigger word is a leading repeat never finds its trigger: the position
    // is unknown, not the old one moved by the offset again, and the description no longer
    // names the trigger of the capture before.
    device.Hold({R | 3, 6, 7, 8}, true);
    // Hold cleared the status and record[2], so the trigger word is 0, which is a leading repeat
    // here and has no position. The offset is set again to show that it is not added to an unknown
    // position.
    device.record[3] = 1;
    ASSERT_TRUE(Parse());
    EXPECT_EQ(parser.TriggerPosition(), -1);
    EXPECT_EQ(data.InfoAttribute(L"TRIGPOS"), L"");
    EXPECT_EQ(data.InfoAttribute(L"FREQUENCY"), L"100000000");

    // Nor does a read-out aborted before its trigger word.
    device.Hold({5, R | 4, 7, 8}, true);
    device.status = kMemoryTriggered;
    device.record[2] = 2;
    device.record[3] = 1;
    ASSERT_TRUE(Parse());
    ASSERT_EQ(data.InfoAttribute(L"TRIGPOS"), L"5");
    std::vector<uint32_t> words(3 * 16384, 9);
    words[0] = 5;
    device.Hold(words, true, 65536);
    device.status = kMemoryTriggered;
    // The trigger word is in the third chunk, and the abort comes with the second.
    device.record[2] = 2 * 16384 + 5;
    // afterChunk gets its number from the size of this list. The three read-outs above left
    // entries in it, so without clearing it number 1 would not come up again.
    device.chunks.clear();
    device.afterChunk = [&](int index) {
        if (index == 1) parser.Abort();
    };
    ASSERT_TRUE(Parse());
    device.afterChunk = nullptr;
    EXPECT_EQ(parser.TriggerPosition(), -1);
    EXPECT_EQ(data.InfoAttribute(L"TRIGPOS"), L"");

    // Half channels, plain: the trigger word holds two samples.
    params->CHANNELTYPE = 1;
    device.Hold({1, 2, 3, 4, 5, 6, 7, 8});
    device.status = kMemoryTriggered;
    device.record[2] = 3;
    device.record[3] = 1;
    ASSERT_TRUE(Parse());
    // Word 3 holds the samples 6 and 7, and the offset picks the second: 3 * 2 + 1.
    EXPECT_EQ(parser.TriggerPosition(), 7);
}

namespace {

// A random script for one capture: traffic on every pod, a fast clock on channel 0 so that
// compression cannot swallow the memory, and channel 31 busy too.
std::string RandomSignals(std::mt19937& g, const std::string& attributes) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    std::ostringstream s;
    s << "<SIGNALS SEED=\"" << pick(1, 1 << 30) << "\" POLLS=\"0\" KEEP_TRUTH=\"1\" " << attributes
      << ">"
      << "<CLOCK CHANNEL=\"0\" PERIOD=\"" << pick(2, 6) << "\"/>"
      << "<COUNTER FIRST=\"1\" LAST=\"7\" PERIOD=\"" << pick(1, 40) << "\"/>"
      << "<UART CHANNEL=\"8\" BIT=\"" << pick(2, 30) << "\" GAP=\"" << pick(0, 50) << "\"/>"
      << "<SPI CLK=\"9\" MOSI=\"10\" MISO=\"11\" CS=\"12\" BIT=\"" << pick(2, 10) << "\"/>"
      << "<I2C SCL=\"13\" SDA=\"14\" BIT=\"" << pick(4, 40) << "\"/>"
      << "<CAN CHANNEL=\"15\" BIT=\"" << pick(2, 12) << "\"/>"
      << "<NOISE CHANNEL=\"16\" EVERY=\"" << pick(1, 500) << "\"/>"
      << "<NOISE CHANNEL=\"31\" EVERY=\"" << pick(1, 50) << "\"/>"
      << "<CLOCK CHANNEL=\"20\" PERIOD=\"" << pick(2, 4000) << "\"/>"
      << "<LEVEL CHANNEL=\"27\" VALUE=\"1\"/></SIGNALS>";
    return s.str();
}

// The flags state what the capture must turn out to be, and the signals are then timed to make it
// so. ring counts memory words, which hold two samples each with half channels. The cleared bit of
// mask is the reserved channel.
struct Capture {
    bool compress, half, wrapped, triggered;
    uint32_t ring;
    uint32_t mask = 0x7FFFFFFFu;
    uint32_t trigpos = 0;  // 0: at random
};

// Runs the capture on the simulated analyzer as a capture start would and reads it back.
void CaptureAndCompare(const Capture& c, unsigned seed) {
    std::mt19937 g(seed);
    const int k = c.half ? 2 : 1;
    const uint32_t trigpos =
        c.trigpos ? c.trigpos : std::uniform_int_distribution<uint32_t>(1, 99)(g);
    // Words kept before the trigger, from TRIGPOS in percent: a ring of 1024 at 50 gives 512.
    const int64_t pre = int64_t(c.ring) * trigpos / 100;
    std::string attributes;
    if (c.triggered) {
        // Counted in samples. To wrap, the trigger comes at least 8 samples after the part before
        // it is full; otherwise at least 8 samples earlier than that. For 1024 words at 50 percent
        // with full channels this means 520 to 2560, or 0 to 504.
        const int64_t at =
            c.wrapped
                ? pre * k + std::uniform_int_distribution<int64_t>(8, 2 * c.ring * k)(g)
                : std::uniform_int_distribution<int64_t>(0, std::max<int64_t>(0, pre * k - 8))(g);
        attributes = "TRIGGER=\"" + std::to_string(at) + "\"";
    } else {
        // Without a trigger the length alone decides: eight rings of samples go round, half a ring
        // does not.
        const int64_t length = c.wrapped ? int64_t(8) * c.ring * k : int64_t(c.ring) * k / 2;
        attributes = "TRIGGER=\"NONE\" LENGTH=\"" + std::to_string(length) + "\"";
    }
    // Declared before base, which works through its protocol and io, so it outlives base.
    rig::SimRig sim(RandomSignals(g, attributes));
    CThessenBase base(*FindModel(L"Jarnel"), rig::DriverFolder());
    base.SetLibraries(sim.protocol(), sim.io());
    auto p = std::make_shared<CThessenParam>(*FindModel(L"Jarnel"));
    p->MEMORYSIZE = c.ring;
    p->TRIGPOS = trigpos;
    p->COMPRESS = c.compress;
    p->CHANNELTYPE = c.half ? 1 : 0;
    // 1 GHz is the highest rate that still takes the normal read path; anything above would go to
    // the high-speed one.
    p->SAMPLEFREQ = c.half ? 1e9 : 250000000;
    p->channelMasks = {c.mask};
    ASSERT_TRUE(base.LoadImage(*p));
    base.WaitForImage();
    // The steps run in this order, and && stops at the first that fails. The image has to be
    // loaded before them, hence the wait above.
    ASSERT_TRUE(base.SetMemory(*p) && base.SetClock(*p, 0xFFFF) && base.Reset() &&
                base.StartCapture(*p) && base.Halt());

    const auto state = sim.analyzer().State();
    const std::string what = std::string(c.compress ? "compressed" : "plain") +
                             (c.half ? " half" : " full") + (c.wrapped ? " wrapped" : "") +
                             (c.triggered ? " triggered" : "") + " ring " + std::to_string(c.ring) +
                             " seed " + std::to_string(seed);
    // Checks that the timing above produced the case asked for; otherwise the comparison could
    // pass without having covered it.
    ASSERT_EQ(state.capture.wrapped, c.wrapped) << what;
    ASSERT_EQ(state.capture.triggered, c.triggered) << what;

    CThessenBase& device = base;
    CDataParser parser(device);
    rig::DataSet data;
    ASSERT_TRUE(parser.Parse(p, data.readers, data.writers)) << what;

    const auto& truth = state.capture.truth;
    // Guards against a nearly silent capture, which would match with very little decoded: a ring
    // of 1024 needs more than 16 runs.
    ASSERT_GT(truth.runStarts.size(), c.ring / 64)
        << what << ": a capture with traffic; ring " << state.capture.ring.size() << " written "
        << state.capture.wordsWritten << " signals " << sim.analyzer().Script().signals.size();
    const auto runs = data.Runs();
    // Fatal, because the loop below uses the same index for both lists.
    ASSERT_EQ(runs.size(), truth.runStarts.size()) << what;
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& r = runs[i];
        // The truth stores only where runs start, so a run ends where the next one starts, and the
        // last at truth.end.
        const int64_t end = i + 1 < truth.runStarts.size() ? truth.runStarts[i + 1] : truth.end;
        ASSERT_EQ(r, (Span{truth.runStarts[i], end, truth.runValues[i]})) << what << " run " << i;
    }
    EXPECT_EQ(parser.TriggerPosition(), truth.trigger) << what;
    // The description names the trigger only when the read-out knows it.
    EXPECT_EQ(data.InfoAttribute(L"TRIGPOS"),
              truth.trigger >= 0 ? std::to_wstring(truth.trigger) : std::wstring())
        << what;
}

}  // namespace

TEST(SimulatedCaptures, ReadBackEqualsTheGeneratedSamples) {
    const uint32_t rings[] = {1024, 16384, 131072};
    unsigned seed = 1;
    // The four bits run through all 16 combinations, each with three ring sizes; bits = 5, for
    // example, is compressed and wrapped, with full channels and no trigger. The running seed
    // gives each capture signals of its own.
    for (int bits = 0; bits < 16; ++bits) {
        for (uint32_t ring : rings) {
            Capture c{bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8), ring};
            CaptureAndCompare(c, seed++);
            // Stops at the first capture that fails, since later ones would mostly repeat its
            // message.
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    // All of the memory before the trigger: only the trigger's own line follows it.
    CaptureAndCompare({false, false, true, true, 4096, 0x7FFFFFFFu, 100}, seed++);
    CaptureAndCompare({true, true, true, true, 4096, 0x7FFFFFFFu, 100}, seed++);
    // A reserved channel other than 31.
    CaptureAndCompare({true, false, true, true, 16384, 0xFFFF7FFFu}, seed++);
    CaptureAndCompare({true, false, false, false, 4096, 0xFFFF7FFFu}, seed++);
}

TEST(SimulatedCaptures, HighSpeedReadOut) {
    // The same read-out over the simulated pipes and through the USB access layer.
    for (bool usb : {false, true}) {
        SCOPED_TRACE(usb ? "over USB" : "simulated pipes");
        rig::SimRig sim(
            "<SIGNALS POLLS=\"0\" TRIGGER=\"9000\"><CLOCK CHANNEL=\"3\" PERIOD=\"16\"/>"
            "<COUNTER FIRST=\"8\" LAST=\"15\" PERIOD=\"5\"/><UART CHANNEL=\"20\" "
            "BIT=\"8\"/></SIGNALS>",
            4622, "", usb);
        CThessenBase base(*FindModel(L"Kestov"), rig::DriverFolder(L"Kestov"));
        base.SetLibraries(sim.protocol(), sim.io());
        auto p = std::make_shared<CThessenParam>(*FindModel(L"Kestov"));
        // Index 2 of Kestov's channel modes, the high-speed one. Together with 5 GHz it leads to
        // the read-out of 5120 words.
        p->CHANNELTYPE = 2;
        p->SAMPLEFREQ = 5e9;
        p->MEMORYSIZE = 5120;
        p->TRIGPOS = 39;
        ASSERT_TRUE(base.LoadImage(*p));
        base.WaitForImage();
        ASSERT_TRUE(base.SetMemory(*p) && base.SetClock(*p, 0xFFFF) && base.Reset() &&
                    base.StartCapture(*p) && base.Halt());
        const auto words = sim.analyzer().State().highSpeed;
        ASSERT_EQ(words.size(), 5120u);
        // The expected runs are built from the words the simulated analyzer holds, and not from a
        // record of the signals as in the captures above.
        sim::CaptureTruth truth;
        sim::AppendRuns(truth, words.data(), 5120);

        CDataParser parser(base);
        rig::DataSet data;
        ASSERT_TRUE(parser.Parse(p, data.readers, data.writers));
        const auto runs = data.Runs();
        // The equal count keeps the index within both lists. Starts and values are compared here,
        // which also fixes where each run but the last must end if the runs adjoin.
        ASSERT_EQ(runs.size(), truth.runStarts.size());
        for (size_t i = 0; i < truth.runStarts.size(); ++i) {
            EXPECT_EQ(runs[i].previous, truth.runStarts[i]);
            EXPECT_EQ(runs[i].value, truth.runValues[i]);
        }
        EXPECT_EQ(parser.TriggerPosition(), 2040);
    }
}
