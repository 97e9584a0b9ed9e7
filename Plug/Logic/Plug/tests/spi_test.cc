// The SPI decoder: exact output codes of its worked cases, its chip-select setting and its
// values against sigrok-cli's SPI decoder in all four modes and both bit orders.
#include <random>

#include "Plug/Logic/Plug/SPI/SPICodes.h"
#include "Plug/Logic/Plug/tests/DecoderTest.h"
#include "testsupport/MemStorage.h"

namespace {

using namespace dectest;
using signals::Capture;
using signals::SpiFormat;
using signals::SpiFrame;

using namespace spi;

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

Capture Frames(const SpiFormat& f, const std::vector<std::vector<uint32_t>>& frames) {
    Capture c;
    c.Set(f.cs, true);
    c.Set(f.clk, f.mode >= 2);
    c.Hold(30);
    for (const auto& words : frames) SpiFrame(c, f, words);
    c.Hold(30);
    return c;
}

TEST(SpiCodes, WordsOfOneFrameAndOfTheNext) {
    // Mode 0, 8 bits, half period 5: a frame's first word starts at the chip-select fall (the
    // clock is idle there), each word ends at the shifting edge after its last sampling edge,
    // where the next word starts.
    SpiFormat f;
    const Capture c = Frames(f, {{0x01, 0xA5}, {0x3C}});
    struct Case {
        const wchar_t* order;
        std::vector<DecodedRun> runs;
    };
    const Case cases[] = {
        {L"0",
         {{0, 30, kGap},
          {30, 31, 0x100000001},
          {31, 130, 0x01},
          {130, 131, 0x1000000A5},
          {131, 210, 0xA5},
          {210, 250, kGap},
          {250, 251, 0x10000003C},
          {251, 350, 0x3C}}},
        {L"1",  // the same bits read most significant first
         {{0, 30, kGap},
          {30, 31, 0x100000080},
          {31, 130, 0x80},
          {130, 131, 0x1000000A5},
          {131, 210, 0xA5},
          {210, 250, kGap},
          {250, 251, 0x10000003C},
          {251, 350, 0x3C}}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(platform::WideToUtf8(cs.order));
        EXPECT_EQ(Describe(Decode(L"SPI", 1e6, {{L"TransType", cs.order}}, c.samples)),
                  Describe(cs.runs));
    }
}

TEST(SpiCodes, ChipSelectSettings) {
    SpiFormat f;
    f.bits = 4;
    struct Case {
        const char* name;
        Settings settings;
        std::vector<std::vector<uint32_t>> frames;
        std::vector<uint64_t> values;
    };
    const Case cases[] = {
        {"a frame shorter than one word writes nothing", {{L"DataLength", L"8"}}, {{0x5}}, {}},
        {"without chip select the whole capture is one frame",
         {{L"SlaveSelect", L"0"}, {L"DataLength", L"8"}},
         {{0x5}, {0xA}},
         {0xA5}},
        {"with ClearData the word of each frame is dropped",
         {{L"DataLength", L"8"}},
         {{0x5}, {0xA}},
         {}},
        {"twelve bits", {{L"DataLength", L"12"}}, {{0x5, 0xA, 0x3}}, {0x3A5}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const Capture c = Frames(f, cs.frames);
        std::vector<uint64_t> values;
        for (const auto& r : Decode(L"SPI", 1e6, cs.settings, c.samples))
            if ((r.code >> 32) == 0) values.push_back(r.code);
        EXPECT_EQ(values, cs.values);
    }
}

TEST(SpiSettings, WordLengthsThatWouldHangOrOverflowAreRefused) {
    Decoder d(L"SPI");
    const std::wstring path = d.PathOf(L"DataLength");
    for (const wchar_t* bad : {L"0", L"33", L"-1", L"", L"eight"}) {
        EXPECT_EQ(d.decoder->SetSetup(path.c_str(), bad, nullptr), SETUP_NOT_APPLIED);
        EXPECT_EQ(d.Setting(L"DataLength"), L"8");
    }
    EXPECT_EQ(d.decoder->SetSetup(path.c_str(), L"32", nullptr), SETUP_APPLIED);
}

bool HasChipSelectInput(Decoder& d) {
    std::wstring description;
    d.decoder->GetSetup(&description);
    return description.find(L"CSSource") != std::wstring::npos;
}

std::wstring ClearDataEnable(Decoder& d) {
    std::wstring text, value;
    d.decoder->GetProperties(&text);
    CXMLDocument doc(L"SETUPS");
    doc.LoadXml(text);
    doc.GetAttribute(doc.FindByTagAndName(L"SETUP", L"ClearData"), L"ENABLE", value);
    return value;
}

TEST(SpiSettings, NoChipSelectRemovesTheInputAndHoldsAfterReload) {
    MemStorage storage;
    {
        Decoder d(L"SPI");
        EXPECT_TRUE(HasChipSelectInput(d));
        EXPECT_EQ(ClearDataEnable(d), L"1");
        d.recorder.Take();
        EXPECT_EQ(d.decoder->SetSetup(d.PathOf(L"SlaveSelect").c_str(), L"0", nullptr),
                  SETUP_APPLIED_REFRESH);
        EXPECT_FALSE(HasChipSelectInput(d));
        EXPECT_EQ(ClearDataEnable(d), L"0");
        const auto messages = d.recorder.Take();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0].id, PLUG_MSG_INBUSES_CHANGED);
        d.decoder->Serialize(&storage, L"<SERIALIZEINFO MODE=\"5\" TYPE=\"3\" />");
        // Back to "Have CS" restores both.
        EXPECT_EQ(d.decoder->SetSetup(d.PathOf(L"SlaveSelect").c_str(), L"1", nullptr),
                  SETUP_APPLIED_REFRESH);
        EXPECT_TRUE(HasChipSelectInput(d));
        EXPECT_EQ(ClearDataEnable(d), L"1");
    }
    Decoder reloaded(L"SPI");
    reloaded.decoder->Serialize(&storage, L"<SERIALIZEINFO MODE=\"133\" TYPE=\"3\" />");
    EXPECT_EQ(reloaded.Setting(L"SlaveSelect"), L"0");
    EXPECT_FALSE(HasChipSelectInput(reloaded));
    EXPECT_EQ(ClearDataEnable(reloaded), L"0");
}

// Against sigrok-cli.  Deliberate differences, left out of the comparison:
// - a word starts where the clock reached its idle level before its first sampling edge (the
//   chip-select fall for a frame's first word, else the previous word's end) and ends at the
//   shifting edge after its last sampling edge; sigrok's word spans its sampling edges.  Word
//   ends agree within one clock period, and starts too except for the first word of a frame;
// - a word whose shifting edge never comes ends at the chip-select rise (the capture's last
//   word in modes 1 and 3 here), up to the trailing idle time after sigrok's end;
// - chip select is active low only; a word left incomplete at the deselect is dropped;
// - the default bit order here is LSB first (both orders are compared, set explicitly).
TEST(SpiAgainstSigrok, AllModesAndBitOrders) {
    ASSERT_TRUE(HaveSigrok()) << "sigrok-cli is installed by scripts/setup";
    std::mt19937 random(7);
    for (int mode = 0; mode < 4; ++mode) {
        for (bool msb : {false, true}) {
            for (int bits : {8, 12}) {
                SCOPED_TRACE(testing::Message()
                             << "mode " << mode << (msb ? " MSB " : " LSB ") << bits << " bits");
                SpiFormat f;
                f.mode = mode;
                f.msbFirst = msb;
                f.bits = bits;
                f.halfPeriod = 3 + mode;
                std::vector<std::vector<uint32_t>> frames;
                std::vector<uint32_t> sent;
                for (int i = 0; i < 6; ++i) {
                    std::vector<uint32_t> words;
                    for (int j = 0; j <= i % 3; ++j) words.push_back(random() & ((1u << bits) - 1));
                    sent.insert(sent.end(), words.begin(), words.end());
                    frames.push_back(words);
                }
                const Capture c = Frames(f, frames);
                const auto runs = Decode(L"SPI", 1e6,
                                         {{L"Type", std::to_wstring(mode)},
                                          {L"TransType", msb ? L"1" : L"0"},
                                          {L"DataLength", std::to_wstring(bits)}},
                                         c.samples);
                std::vector<DecodedRun> words;
                for (const auto& r : runs)
                    if ((r.code >> 32) == 0) words.push_back(r);
                const auto reference =
                    Sigrok(c.samples, 1e6,
                           "spi:clk=1:mosi=2:cs=0:cpol=" + std::to_string(mode >> 1) +
                               ":cpha=" + std::to_string(mode & 1) +
                               ":bitorder=" + (msb ? "msb-first" : "lsb-first") +
                               ":wordsize=" + std::to_string(bits),
                           "spi=mosi-data");
                ASSERT_EQ(reference.size(), sent.size());
                ASSERT_EQ(words.size(), sent.size()) << Describe(runs);
                const double period = 2.0 * static_cast<double>(f.halfPeriod);
                for (size_t i = 0, k = 0; i < frames.size(); ++i) {
                    for (size_t j = 0; j < frames[i].size(); ++j, ++k) {
                        EXPECT_EQ(words[k].code, sent[k]) << "word " << k;
                        EXPECT_EQ(std::stoul(reference[k].text, nullptr, 16), sent[k])
                            << "word " << k;
                        if (j > 0) {
                            EXPECT_NEAR(words[k].start, reference[k].start, period) << "word " << k;
                        }
                        const double slack = k + 1 == sent.size() ? period + 20 : period;
                        EXPECT_NEAR(words[k].end, reference[k].end, slack) << "word " << k;
                    }
                }
            }
        }
    }
}

}  // namespace
