// The I2C decoder: exact output codes of its worked cases, and its packets against
// sigrok-cli's I2C decoder (repeated starts, NACKs, reads and writes).
#include <cstdio>
#include <random>

#include "Plug/Logic/Plug/IIC/IICCodes.h"
#include "Plug/Logic/Plug/tests/DecoderTest.h"

namespace {

using namespace dectest;
using signals::Capture;
using signals::I2cWriter;
using namespace iic;

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// The codes without the gap runs (code 0) between the fields.
std::vector<uint64_t> Fields(const std::vector<DecodedRun>& runs) {
    std::vector<uint64_t> codes;
    for (const auto& r : runs)
        if (r.code != 0) codes.push_back(r.code);
    return codes;
}

TEST(IicCodes, WorkedCases) {
    struct Case {
        const char* name;
        void (*write)(I2cWriter&);
        std::vector<uint64_t> codes;
    };
    const Case cases[] = {
        {"0xA5 written to 0x50",
         [](I2cWriter& w) {
             w.Start();
             w.Byte(0x50 << 1);
             w.Byte(0xA5);
             w.Stop();
         },
         {0x300000000, 0x100000001, 0x100010001 + 0x50, 0x100030001, 0x100040001,
          0x100060001 + 0xA5, 0x100040001, 0x100070001}},
        {"a read from 0x50 ending in NACK",
         [](I2cWriter& w) {
             w.Start();
             w.Byte(0x50 << 1 | 1);
             w.Byte(0x3C, true);
             w.Stop();
         },
         {0x200000000, 0x100000001, 0x100010001 + 0x50, 0x100020001 + 1, 0x100040001,
          0x100060001 + 0x3C, 0x100050001 + 1, 0x100070001}},
        {"a repeated START ends the packet and opens the next",
         [](I2cWriter& w) {
             w.Start();
             w.Byte(0x20 << 1);
             w.Byte(0x01);
             w.Start();
             w.Byte(0x20 << 1 | 1);
             w.Byte(0x99, true);
             w.Stop();
         },
         {0x300000000, 0x100000001, 0x100010001 + 0x20, 0x100030001, 0x100040001, 0x100060001 + 1,
          0x100040001, 0x200000000, 0x100000001, 0x100010001 + 0x20, 0x100020002, 0x100040001,
          0x100060001 + 0x99, 0x100050002, 0x100070001}},
        {"a ten-bit address reads as a 7-bit address and data bytes",
         [](I2cWriter& w) {
             w.Start();
             w.Byte(0xF0 | (0x2A5 >> 7 & 0x6));
             w.Byte(0x2A5 & 0xFF);
             w.Stop();
         },
         {0x300000000, 0x100000001, 0x100010001 + 0x7A, 0x100030001, 0x100040001,
          0x100060001 + 0xA5, 0x100040001, 0x100070001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture;
        I2cWriter w(capture);
        w.Idle(20);
        c.write(w);
        w.Idle(20);
        const auto runs = Decode(L"IIC", 1e6, {}, capture.samples);
        EXPECT_EQ(Fields(runs), c.codes) << Describe(runs);
        // One packet after the other: the output has no holes and starts at 0.
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.front().start, 0);
        for (size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i].start, runs[i - 1].end);
    }
}

TEST(IicCodes, AStartOfOneSampleOpensNoPacket) {
    Capture capture;
    I2cWriter w(capture, 1);  // quarter period of one sample: the START lasts one sample
    w.Idle(20);
    w.Start();
    w.Byte(0x50 << 1);
    w.Stop();
    w.Idle(20);
    EXPECT_TRUE(Fields(Decode(L"IIC", 1e6, {}, capture.samples)).empty());
}

TEST(IicInputs, BusesOfDifferentRatesAreRefused) {
    Decoder d(L"IIC");
    LineSet clock(std::vector<uint8_t>(100, 1), 1e6);
    LineSet slower(std::vector<uint8_t>(100, 1), 5e5);
    LineSet same(std::vector<uint8_t>(100, 1), 1e6);
    EXPECT_TRUE(d.decoder->SetInput(L"CLKSource", clock.id));
    EXPECT_FALSE(d.decoder->SetInput(L"DATASource", slower.id));
    EXPECT_TRUE(d.decoder->SetInput(L"DATASource", same.id));
}

std::string Hex2(uint64_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02llX", static_cast<unsigned long long>(v));
    return text;
}

// Against sigrok-cli.  Deliberate differences, left out of the comparison:
// - sigrok tells a repeated START from a START; here both are START records, and the packet
//   marker tells the read packets (0x200000000) from the write packets (0x300000000);
// - the read or write flag is a field of its own here, sigrok annotates it with the address;
// - a packet is written only when the next one begins (or at the end), packets of fewer than
//   three records are dropped, and invalid symbols count as bits without a value;
// - a field starts one sample before the clock rose and ends where it fell; sigrok's fields
//   span from clock rise to clock rise: positions agree within one clock period.
TEST(IicAgainstSigrok, Transactions) {
    ASSERT_TRUE(HaveSigrok()) << "sigrok-cli is installed by scripts/setup";
    std::mt19937 random(5);
    Capture capture;
    I2cWriter w(capture, 4);
    w.Idle(30);
    for (int t = 0; t < 12; ++t) {
        const uint8_t address = static_cast<uint8_t>(8 + random() % 100);
        const bool read = t % 3 == 1;
        w.Start();
        w.Byte(static_cast<uint8_t>(address << 1 | read));
        const int n = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < n; ++i) w.Byte(static_cast<uint8_t>(random()), read && i + 1 == n);
        if (t % 4 == 2) continue;  // a repeated START follows
        w.Stop();
        w.Idle(10 + random() % 30);
    }
    w.Idle(30);

    struct Token {
        std::string text;
        int64_t start;
    };
    std::vector<Token> ours;
    bool read = false;
    uint64_t address = 0;
    int64_t addressStart = 0;
    const auto runs = Decode(L"IIC", 1e6, {}, capture.samples);
    for (const auto& r : runs) {
        const uint64_t c = r.code;
        if (c == kReadPacket || c == kWritePacket) read = c == kReadPacket;
        if (c == kStart) ours.push_back({"Start", r.start});
        if (c >= kSlave && c <= kSlave + 0xFFFE) {
            address = c - kSlave;
            addressStart = r.start;
        }
        if (c == kRead + 1) ours.push_back({"Address read: " + Hex2(address), addressStart});
        if (c == kWrite) ours.push_back({"Address write: " + Hex2(address), addressStart});
        if (c == kAck) ours.push_back({"ACK", r.start});
        if (c == kNack + 1) ours.push_back({"NACK", r.start});
        if (c >= kData && c <= kData + 0xFFFE)
            ours.push_back(
                {std::string(read ? "Data read: " : "Data write: ") + Hex2(c - kData), r.start});
        if (c == kStop) ours.push_back({"Stop", r.start});
    }
    std::vector<Token> theirs;
    for (const auto& a : Sigrok(capture.samples, 1e6, "i2c:scl=0:sda=1:address_format=shifted",
                                "i2c=start:repeat-start:stop:ack:nack:address-read:address-write:"
                                "data-read:data-write")) {
        if (a.text == "Read" || a.text == "Write") continue;
        theirs.push_back({a.text == "Start repeat" ? "Start" : a.text, a.start});
    }
    std::string listing;
    for (size_t i = 0; i < std::max(ours.size(), theirs.size()); ++i)
        listing +=
            (i < ours.size() ? ours[i].text + " " + std::to_string(ours[i].start) : "-") + " | " +
            (i < theirs.size() ? theirs[i].text + " " + std::to_string(theirs[i].start) : "-") +
            "\n";
    ASSERT_EQ(ours.size(), theirs.size()) << listing;
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].text, theirs[i].text) << "item " << i;
        EXPECT_NEAR(ours[i].start, theirs[i].start, 16) << "item " << i << " " << ours[i].text;
    }
}

}  // namespace
