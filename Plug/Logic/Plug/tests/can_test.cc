// The CAN decoder: exact output codes of its worked cases, and its frames against sigrok-cli's
// CAN decoder (standard, extended and remote frames with bit stuffing).
#include <cstdio>
#include <random>

#include "Plug/Logic/Plug/CAN/CANCodes.h"
#include "Plug/Logic/Plug/tests/DecoderTest.h"

namespace {

using namespace dectest;
using signals::CanFrame;
using signals::CanWriter;
using signals::Capture;

using namespace can;

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// 100 kbit/s sampled at 1 MHz: ten samples per bit.
const Settings k100k = {{L"BaudRate", L"100"}};

std::vector<uint64_t> FrameCodes(const CanFrame& f) {
    std::vector<uint64_t> codes = {f.remote ? kRemotePacket : kDataPacket, kSof};
    std::vector<bool> raw;
    if (f.extended) {
        codes.push_back(kIdBase + (f.id >> 18));
        codes.push_back(kSrr);
        codes.push_back(kIde);
        codes.push_back(kIdExtended + (f.id & 0x3FFFF));
        codes.push_back(kRtr);
        codes.push_back(kR1);
    } else {
        codes.push_back(kIdBase + f.id);
        codes.push_back(kRtr);
        codes.push_back(kIde);
    }
    codes.push_back(kR0);
    codes.push_back(kDlc + static_cast<uint64_t>(f.dlc));
    if (!f.remote)
        for (int i = 0; i < std::min(f.dlc, 8); ++i) codes.push_back(kData + f.data[i]);
    // The CRC as sent: recomputed from the frame's bits before stuffing.
    std::vector<bool> bits;
    auto put = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
    };
    put(0, 1);
    if (f.extended) {
        put(f.id >> 18, 11);
        put(3, 2);
        put(f.id & 0x3FFFF, 18);
        put(f.remote, 1);
        put(0, 2);
    } else {
        put(f.id, 11);
        put(f.remote, 1);
        put(0, 2);
    }
    put(static_cast<uint32_t>(f.dlc), 4);
    if (!f.remote)
        for (int i = 0; i < std::min(f.dlc, 8); ++i) put(f.data[i], 8);
    codes.push_back(kCrc + signals::CanCrc(bits));
    codes.push_back(kAck);
    codes.push_back(kEof);
    return codes;
}

TEST(CanCodes, Frames) {
    struct Case {
        const char* name;
        CanFrame frame;
    };
    const Case cases[] = {
        {"standard data frame 0x123 with 0x11 0x22", {0x123, false, false, 2, {0x11, 0x22}}},
        {"remote frame: no data runs even with a length", {0x234, false, true, 3, {}}},
        {"DLC 12 reads eight bytes", {0x10, false, false, 12, {1, 2, 3, 4, 5, 6, 7, 8}}},
        {"identifier 0 and zero bytes: stuff bits removed", {0x000, false, false, 2, {0, 0}}},
        {"ones stuffed", {0x7EF, false, false, 1, {0xFF}}},
        {"extended frame", {0x1ABCDEF, true, false, 3, {0x00, 0xFF, 0x0F}}},
        {"extended remote frame", {0x0000001, true, true, 0, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture;
        CanWriter w(capture, 10.0);
        w.Idle(20);
        const int64_t sof = w.Frame(c.frame);
        w.Idle(20);
        const auto runs = Decode(L"CAN", 1e6, k100k, capture.samples);
        ASSERT_GE(runs.size(), 3u) << Describe(runs);
        EXPECT_EQ(runs[0].code, kGap);
        EXPECT_EQ(runs[1].start, sof);
        EXPECT_EQ(runs[1].end, sof + 1);
        EXPECT_EQ(runs[2].end, sof + 10);
        // A stuff bit between two fields is a stretch of its own that no field covers: the
        // data manager holds 0 there.
        std::vector<uint64_t> codes;
        for (uint64_t code : Codes(runs))
            if (code != 0 && code != kGap) codes.push_back(code);
        EXPECT_EQ(codes, FrameCodes(c.frame)) << Describe(runs);
    }
}

TEST(CanCodes, ExactRunsOfAStandardFrame) {
    Capture capture;
    CanWriter w(capture, 10.0);
    w.Idle(20);
    w.Frame({0x123, false, false, 2, {0x11, 0x22}});
    w.Idle(20);
    // SOF at bit 20; the identifier 0x123 holds no five equal bits, so no stuff bit before the
    // CRC; the CRC run ends with its delimiter, the ACK run with the ACK delimiter.
    const std::vector<DecodedRun> expected = {
        {0, 200, kGap},          {200, 201, 0x200000000}, {201, 210, 0x100000001},
        {210, 320, 0x100000125}, {320, 330, 0x100080002}, {330, 340, 0x100080001},
        {340, 350, 0x100080004}, {350, 400, 0x100080012}, {400, 480, 0x100090011},
        {480, 560, 0x100090022}, {560, 730, 0x1000A04B7}, {730, 750, 0x1000B0000},
        {750, 820, 0x1000B0001}};
    EXPECT_EQ(Describe(Decode(L"CAN", 1e6, k100k, capture.samples)), Describe(expected));
}

TEST(CanCodes, SixRecessiveBitsWriteAPassiveErrorFrame) {
    Capture capture;
    CanWriter w(capture, 10.0);
    w.Idle(20);
    w.Bit(false);  // a start of frame, then the line stays recessive
    w.Idle(40);
    const auto runs = Decode(L"CAN", 1e6, k100k, capture.samples);
    // The error frame lasts at most 14 bit times from the first recessive bit; the gap reaches
    // it.
    const std::vector<DecodedRun> expected = {{0, 210, kGap}, {210, 350, 0x400000000}};
    EXPECT_EQ(Describe(runs), Describe(expected));
}

TEST(CanCodes, ReverseAndGlitches) {
    const CanFrame frame{0x321, false, false, 1, {0x5A}};
    Capture plain, inverted, glitched;
    CanWriter a(plain, 10.0), b(inverted, 10.0, 0, true), g(glitched, 10.0);
    for (CanWriter* w : {&a, &b, &g}) w->Idle(20);
    // A dominant glitch of four samples in the idle line counts for neither level.
    g.Idle(5);
    glitched.Set(0, false);
    glitched.Hold(4);
    glitched.Set(0, true);
    CanWriter g2(glitched, 10.0);
    g2.Idle(15);
    const int64_t shift = glitched.Size() - plain.Size();
    for (CanWriter* w : {&a, &b, &g2}) {
        w->Frame(frame);
        w->Idle(20);
    }
    const auto expected = Decode(L"CAN", 1e6, k100k, plain.samples);
    EXPECT_EQ(Codes(expected).size(), 12u);  // the gap and eleven fields
    EXPECT_EQ(Describe(Decode(L"CAN", 1e6, {{L"BaudRate", L"100"}, {L"Reverse", L"TRUE"}},
                              inverted.samples)),
              Describe(expected));
    auto moved = Decode(L"CAN", 1e6, k100k, glitched.samples);
    ASSERT_EQ(moved.size(), expected.size());
    EXPECT_EQ(Codes(moved), Codes(expected));
    EXPECT_EQ(moved[1].start, expected[1].start + shift);
}

TEST(CanSettings, BitRatesThatCannotBeDecodedAreRefused) {
    Decoder d(L"CAN");
    EXPECT_EQ(d.Setting(L"BaudRate"), L"1000");
    EXPECT_EQ(d.Setting(L"Reverse"), L"FALSE");
    const std::wstring path = d.PathOf(L"BaudRate");
    for (const wchar_t* bad : {L"0", L"10001", L"4294968", L"fast", L""})
        EXPECT_EQ(d.decoder->SetSetup(path.c_str(), bad, nullptr), SETUP_NOT_APPLIED) << bad;
    EXPECT_EQ(d.decoder->SetSetup(path.c_str(), L"500", nullptr), SETUP_APPLIED);
    EXPECT_EQ(d.Setting(L"BaudRate"), L"500");
}

// Against sigrok-cli.  Deliberate differences, left out of the comparison:
// - bits are counted from run lengths here, sigrok samples each bit at its sample point;
// - the CRC, the acknowledge slot and the delimiters are not checked here (sigrok flags a CRC
//   mismatch); stuff bits are not reported; there is no CAN-FD;
// - the CRC run holds its delimiter and the ACK run the ACK delimiter;
// - an extended frame shows its base identifier and its extension (sigrok also the full one);
// - remote frames are compared with DLC 0: sigrok 0.5.3 reads data bytes after a remote
//   frame's length code, this decoder does not.
TEST(CanAgainstSigrok, StandardExtendedAndRemoteFrames) {
    ASSERT_TRUE(HaveSigrok()) << "sigrok-cli is installed by scripts/setup";
    std::mt19937 random(11);
    for (int rate : {125, 500}) {
        SCOPED_TRACE(testing::Message() << rate << " kbit/s");
        const double sampleRate = 8e6;
        const double spb = sampleRate / (rate * 1000.0);
        Capture capture;
        CanWriter w(capture, spb);
        w.Idle(20);
        std::vector<CanFrame> frames;
        for (int i = 0; i < 24; ++i) {
            CanFrame f;
            f.extended = i % 3 == 1;
            f.remote = i % 4 == 3;
            f.id = f.extended ? random() & 0x1FFFFFFF : random() % 0x7F0;
            if (i % 5 == 0) f.id &= f.extended ? 0x1F000000 : 0x700;  // long runs: stuffing
            f.dlc = f.remote ? 0 : static_cast<int>(random() % 9);
            for (int j = 0; j < f.dlc; ++j)
                f.data.push_back(static_cast<uint8_t>(j % 2 ? random() : (random() % 2) * 0xFF));
            frames.push_back(f);
            w.Frame(f);
            w.Idle(random() % 10);
        }
        w.Idle(20);

        struct Token {
            std::string text;
            int64_t start;
        };
        std::vector<Token> ours;
        const auto runs =
            Decode(L"CAN", sampleRate, {{L"BaudRate", std::to_wstring(rate)}}, capture.samples);
        char text[64];
        for (const auto& r : runs) {
            const uint64_t c = r.code;
            if (c == kSof) ours.push_back({"sof", r.start});
            if (c >= kIdBase && c <= 0x100000FFF) {
                std::snprintf(text, sizeof text, "id %llu",
                              static_cast<unsigned long long>(c - kIdBase));
                ours.push_back({text, r.start});
            }
            if (c >= kIdExtended && c <= 0x10007FFFF) {
                std::snprintf(text, sizeof text, "ext %llu",
                              static_cast<unsigned long long>(c - kIdExtended));
                ours.push_back({text, r.start});
            }
            if (c >= kDlc && c <= 0x10008001F) {
                std::snprintf(text, sizeof text, "dlc %llu",
                              static_cast<unsigned long long>(c - kDlc));
                ours.push_back({text, r.start});
            }
            if (c >= kData && c <= 0x1000900FF) {
                std::snprintf(text, sizeof text, "data %llu",
                              static_cast<unsigned long long>(c - kData));
                ours.push_back({text, r.start});
            }
            if (c >= kCrc && c <= 0x1000AFFFF) {
                std::snprintf(text, sizeof text, "crc %llu",
                              static_cast<unsigned long long>(c - kCrc));
                ours.push_back({text, r.start});
            }
            if (c == kEof) ours.push_back({"eof", r.start});
        }
        std::vector<Token> theirs;
        for (const auto& a : Sigrok(capture.samples, sampleRate,
                                    "can:can_rx=0:nominal_bitrate=" + std::to_string(rate * 1000),
                                    "can=sof:id:ext-id:dlc:data:crc-sequence:eof")) {
            unsigned long long v = 0;
            int n = 0;
            if (a.text == "Start of frame") {
                theirs.push_back({"sof", a.start});
            } else if (a.text == "End of frame") {
                theirs.push_back({"eof", a.start});
            } else if (std::sscanf(a.text.c_str(), "Identifier: %llu", &v) == 1) {
                theirs.push_back({"id " + std::to_string(v), a.start});
            } else if (std::sscanf(a.text.c_str(), "Extended Identifier: %llu", &v) == 1) {
                theirs.push_back({"ext " + std::to_string(v), a.start});
            } else if (std::sscanf(a.text.c_str(), "Data length code: %llu", &v) == 1) {
                theirs.push_back({"dlc " + std::to_string(v), a.start});
            } else if (std::sscanf(a.text.c_str(), "Data byte %d: %llx", &n, &v) == 2) {
                theirs.push_back({"data " + std::to_string(v), a.start});
            } else if (std::sscanf(a.text.c_str(), "CRC-15 sequence: %llx", &v) == 1) {
                theirs.push_back({"crc " + std::to_string(v), a.start});
            }
        }
        ASSERT_EQ(ours.size(), theirs.size()) << Describe(runs);
        for (size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(ours[i].text, theirs[i].text) << "item " << i;
            EXPECT_NEAR(ours[i].start, theirs[i].start, spb) << "item " << i << " " << ours[i].text;
        }
    }
}

}  // namespace
