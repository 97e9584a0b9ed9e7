// The UART decoder: exact output codes of its worked cases, and its values against
// sigrok-cli's UART decoder on generated captures.
#include <algorithm>
#include <random>

#include "Plug/Logic/Plug/tests/DecoderTest.h"

namespace {

using namespace dectest;
using signals::Capture;
using signals::Parity;
using signals::UartFormat;
using signals::UartWriter;

constexpr uint64_t kGap = 0x3FFFFFFFFull;
constexpr uint64_t kBegin = 0x100000001ull;
constexpr uint64_t kEnd = 0x100000002ull;

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// The runs of one character as the decoder writes them, from its start bit.
std::vector<DecodedRun> Character(int64_t gapFrom, int64_t at, double spb, int dataBits,
                                  uint32_t value, int parity, int stopBits) {
    const int64_t data = at + static_cast<int64_t>(spb);
    const int64_t dataEnd = static_cast<int64_t>(data + dataBits * spb);
    std::vector<DecodedRun> runs;
    if (at > gapFrom) runs.push_back({gapFrom, at, kGap});
    runs.push_back({at, at + 1, 0x200000000ull + value});
    runs.push_back({at + 1, data, kBegin});
    runs.push_back({data, dataEnd, value});
    int64_t stop = dataEnd;
    if (parity != 4) {
        stop = static_cast<int64_t>(dataEnd + spb);
        runs.push_back({dataEnd, stop, 0x100020000ull + static_cast<uint64_t>(parity)});
    }
    runs.push_back({stop, static_cast<int64_t>(stop + stopBits * spb), kEnd});
    return runs;
}

TEST(UartCodes, WorkedCases) {
    struct Case {
        const char* name;
        uint32_t value;
        int dataBits;
        Parity lineParity;  // what the line carries
        int parity;         // what the decoder is set to
        int stopBits;
    };
    const Case cases[] = {
        {"0x55 8N1", 0x55, 8, Parity::kNone, 4, 1},
        {"0x00 without parity: a low run of exactly nine bits", 0x00, 8, Parity::kNone, 4, 1},
        {"trailing ones merge with the stop bit and the idle line", 0xF0, 8, Parity::kNone, 4, 1},
        {"even parity names the mode whatever the bit", 0x01, 8, Parity::kOdd, 0, 1},
        {"mark parity", 0x3C, 7, Parity::kMark, 2, 2},
        {"two stop bits", 0xA5, 8, Parity::kNone, 4, 2},
        {"twelve data bits", 0xABC, 12, Parity::kNone, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double spb = 1e6 / 9600;
        Capture capture;
        UartWriter line(capture, {spb, c.dataBits, c.lineParity, c.stopBits});
        line.Idle(20);
        const int64_t at = line.Char(c.value);
        line.Idle(20);
        Settings settings = {{L"DataLength", std::to_wstring(c.dataBits)},
                             {L"ParityMode", std::to_wstring(c.parity)},
                             {L"StopBit", std::to_wstring(c.stopBits)}};
        const auto runs = Decode(L"UART", 1e6, settings, capture.samples);
        ExpectRuns(runs, Character(0, at, spb, c.dataBits, c.value, c.parity, c.stopBits), 1);
    }
}

TEST(UartCodes, ExactPositionsOf0x55At9600BaudSampledAt1MHz) {
    Capture capture;
    UartWriter line(capture, {1e6 / 9600});
    line.Idle(20);
    line.Char(0x55);
    line.Idle(20);
    // The start bit is a run of its own: the data start is the line's next edge (sample
    // 2187.5 rounded); the data run lasts eight bit periods, the stop run one.
    const std::vector<DecodedRun> expected = {{0, 2083, kGap},
                                              {2083, 2084, 0x200000055},
                                              {2084, 2188, kBegin},
                                              {2188, 3021, 0x55},
                                              {3021, 3125, kEnd}};
    EXPECT_EQ(Describe(Decode(L"UART", 1e6, {}, capture.samples)), Describe(expected));
}

TEST(UartCodes, CharactersThatFailAreNotWritten) {
    const double spb = 1e6 / 9600;
    struct Case {
        const char* name;
        Settings settings;
        bool breakFirst;  // a low run of ten bit periods before the character
        int lineStops;    // stop bits on the line before the next character
    };
    const Case cases[] = {
        {"a break is skipped", {}, true, 1},
        {"two stop bits set, one on the line", {{L"StopBit", L"2"}}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture;
        UartWriter line(capture, {spb, 8, Parity::kNone, c.lineStops});
        line.Idle(20);
        if (c.breakFirst) {
            line.Bits(false, 10);
            line.Idle(1);
        } else {
            line.Char(0x01);  // its one stop bit is followed at once by the next start bit
        }
        line.Char(0x00);
        line.Idle(3);
        const int64_t good = line.Char(0x42);
        line.Idle(20);
        const auto runs = Decode(L"UART", 1e6, c.settings, capture.samples);
        std::vector<uint64_t> markers;
        for (const auto& r : runs)
            if ((r.code >> 32) == 2) markers.push_back(r.code);
        // Only the character after the failed one, and the last.
        EXPECT_EQ(markers, (std::vector<uint64_t>{0x200000000, 0x200000042})) << Describe(runs);
        EXPECT_NEAR(runs[runs.size() - 4].start, good, 1) << Describe(runs);
    }
}

TEST(UartCodes, ReverseDecodesAnIdleLowLine) {
    const double spb = 1e6 / 19200;
    Capture plain, inverted;
    UartWriter a(plain, {spb});
    UartWriter b(inverted, {spb, 8, Parity::kNone, 1, true});
    for (UartWriter* w : {&a, &b}) {
        w->Idle(20);
        for (char ch : std::string("OK!")) w->Char(static_cast<uint8_t>(ch));
        w->Idle(20);
    }
    const auto expected = Decode(L"UART", 1e6, {{L"BaudRate", L"19200"}}, plain.samples);
    ASSERT_EQ(expected.size(), 13u);  // back-to-back characters: one gap
    EXPECT_EQ(Describe(Decode(L"UART", 1e6, {{L"BaudRate", L"19200"}, {L"Reverse", L"TRUE"}},
                              inverted.samples)),
              Describe(expected));
}

// Against sigrok-cli.  Deliberate differences, left out of the comparison:
// - the parity run names the configured mode; the received parity bit is not checked (sigrok
//   reports parity errors);
// - a character with a missing stop bit is dropped (sigrok reports it with a frame error);
//   breaks are skipped (sigrok annotates them);
// - 4 and 10 to 16 data bits exist here only (sigrok decodes 5 to 9);
// - our data run starts one bit period after the start bit's first sample, truncated, and
//   ends where the parity or stop bit begins; sigrok's data annotation spans the data bits
//   from their sampling points: positions agree within one bit period.
TEST(UartAgainstSigrok, ValuesAndPositions) {
    ASSERT_TRUE(HaveSigrok()) << "sigrok-cli is installed by scripts/setup";
    struct Case {
        double rate;
        int baud;
        int dataBits;
        Parity parity;
        int stopBits;
    };
    const Case cases[] = {
        {1e6, 9600, 8, Parity::kNone, 1},     {1e6, 19200, 7, Parity::kEven, 1},
        {4e6, 115200, 8, Parity::kOdd, 2},    {2e6, 57600, 5, Parity::kNone, 2},
        {10e6, 1000000, 9, Parity::kEven, 1}, {1e6, 38400, 6, Parity::kOdd, 1},
    };
    const char* parityName[] = {"even", "odd", "one", "zero", "none"};
    std::mt19937 random(23);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.baud << " baud, " << c.dataBits << " bits, parity "
                     << parityName[static_cast<int>(c.parity)] << ", " << c.stopBits << " stop");
        const double spb = c.rate / c.baud;
        Capture capture;
        UartWriter line(capture, {spb, c.dataBits, c.parity, c.stopBits});
        line.Idle(20);
        std::vector<uint32_t> sent;
        for (int i = 0; i < 60; ++i) {
            const uint32_t v = random() & ((1u << c.dataBits) - 1);
            sent.push_back(v);
            line.Char(v);
            line.Idle(random() % 4);
        }
        line.Idle(20);
        const Settings settings = {{L"BaudRate", std::to_wstring(c.baud)},
                                   {L"DataLength", std::to_wstring(c.dataBits)},
                                   {L"ParityMode", std::to_wstring(static_cast<int>(c.parity))},
                                   {L"StopBit", std::to_wstring(c.stopBits)}};
        const auto runs = Decode(L"UART", c.rate, settings, capture.samples);
        std::vector<DecodedRun> data;
        for (const auto& r : runs)
            if ((r.code >> 32) == 0) data.push_back(r);
        const auto reference = Sigrok(capture.samples, c.rate,
                                      "uart:rx=0:baudrate=" + std::to_string(c.baud) +
                                          ":data_bits=" + std::to_string(c.dataBits) + ":parity=" +
                                          parityName[static_cast<int>(c.parity)] + ":format=dec",
                                      "uart=rx-data");
        ASSERT_EQ(reference.size(), sent.size());
        ASSERT_EQ(data.size(), sent.size()) << Describe(runs);
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(std::to_string(data[i].code), reference[i].text) << "character " << i;
            EXPECT_EQ(data[i].code, sent[i]);
            EXPECT_NEAR(data[i].start, reference[i].start, spb) << "character " << i;
            EXPECT_NEAR(data[i].end, reference[i].end, spb) << "character " << i;
        }
    }
}

// A busy line: characters closer together than a character's length from the capture's first
// sample on, and captures that begin inside a character.  As a receiver (and sigrok-cli) does,
// the decoder takes the first falling edge after the line was high for a start bit: on a cut
// character it may take a data bit for one, and it is in step with the line again within a few
// characters, from where it decodes every character as sigrok-cli does.
TEST(UartAgainstSigrok, BusyLinesAndCapturesThatBeginInsideACharacter) {
    ASSERT_TRUE(HaveSigrok()) << "sigrok-cli is installed by scripts/setup";
    const double rate = 1e6;
    const int baud = 19200;
    const double spb = rate / baud;
    std::mt19937 random(41);
    Capture whole;
    UartWriter line(whole, {spb});
    std::vector<int64_t> starts;
    std::vector<uint32_t> sent;
    line.Idle(3 / spb);  // three samples
    for (int i = 0; i < 80; ++i) {
        sent.push_back(random() & 0xFF);
        starts.push_back(line.Char(sent.back()));
        line.Idle((random() % 3) * 0.5);  // gaps of 0, half a bit and one bit
    }
    line.Idle(2);
    struct Case {
        const char* name;
        int64_t from;  // where the capture begins
        size_t first;  // the first character decoded in step with the line
    };
    const Case cases[] = {
        {"the line starts high for three samples only", 0, 0},
        {"in a stop bit", starts[14] - static_cast<int64_t>(spb / 3), 14},
        {"inside a start bit", starts[5] + static_cast<int64_t>(spb / 2), 0},
        {"inside the data bits", starts[9] + static_cast<int64_t>(4.3 * spb), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> samples(whole.samples.begin() + c.from, whole.samples.end());
        const auto runs = Decode(L"UART", rate, {{L"BaudRate", std::to_wstring(baud)}}, samples);
        std::vector<DecodedRun> data;
        for (const auto& r : runs)
            if ((r.code >> 32) == 0) data.push_back(r);
        const auto reference =
            Sigrok(samples, rate, "uart:rx=0:baudrate=" + std::to_string(baud) + ":format=dec",
                   "uart=rx-data");
        // Where each decoder is in step: the first character it decodes at a sent character's
        // start with that character's value.
        auto inStep = [&](int64_t start, const std::string& value, size_t& k) {
            for (k = 0; k < starts.size(); ++k)
                if (std::abs(static_cast<double>(starts[k] - c.from - start)) < spb &&
                    std::to_string(sent[k]) == value)
                    return true;
            return false;
        };
        size_t ours = 0, theirs = 0, k = 0;
        while (ours < data.size() && !inStep(data[ours].start, std::to_string(data[ours].code), k))
            ++ours;
        const size_t ourFirst = k;
        while (theirs < reference.size() &&
               !inStep(reference[theirs].start, reference[theirs].text, k))
            ++theirs;
        ASSERT_LT(ours, data.size()) << Describe(runs);
        ASSERT_LT(theirs, reference.size());
        // In step with the line from the first character where the capture begins with the
        // line high, else within five characters, as sigrok-cli is.
        if (c.first > 0 || c.from == 0) {
            EXPECT_EQ(ourFirst, c.first);
            EXPECT_EQ(k, c.first);
            EXPECT_EQ(ours, 0u) << "nothing before it";
        } else {
            const size_t whole = static_cast<size_t>(
                std::lower_bound(starts.begin(), starts.end(), c.from) - starts.begin());
            EXPECT_LE(ourFirst, whole + 5);
            EXPECT_LE(k, whole + 5);
        }
        const size_t common = std::max(ourFirst, k);
        while (ours < data.size() && data[ours].start < starts[common] - c.from - spb) ++ours;
        while (theirs < reference.size() && reference[theirs].start < starts[common] - c.from - spb)
            ++theirs;
        // From there on every character of the line, as sigrok-cli decodes it.
        ASSERT_EQ(data.size() - ours, starts.size() - common) << Describe(runs);
        ASSERT_EQ(reference.size() - theirs, starts.size() - common);
        for (size_t i = 0; ours + i < data.size(); ++i) {
            const DecodedRun& d = data[ours + i];
            const Annotation& a = reference[theirs + i];
            EXPECT_EQ(d.code, sent[common + i]) << "character " << common + i;
            EXPECT_EQ(std::to_string(d.code), a.text) << "character " << common + i;
            EXPECT_NEAR(d.start, a.start, spb) << "character " << common + i;
            EXPECT_NEAR(d.end, a.end, spb) << "character " << common + i;
        }
    }
}

}  // namespace
