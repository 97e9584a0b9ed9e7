// The register-level device against the simulated analyzer: the bytes each operation leaves
// in the analyzer's request log, the FPGA image choice and download, and the memory pages.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "DeviceAPI/ThessenBase.h"
#include "platform/text.h"
#include "sim_rig.h"

namespace {

using namespace Orvane3;
using rig::SimRig;

// Copies the payload into 32-bit words in the host's byte order. The division drops up to three
// trailing bytes, so 20 bytes and 22 bytes both give five words.
std::vector<uint32_t> Words(const std::string& bytes) {
    std::vector<uint32_t> w(bytes.size() / 4);
    std::memcpy(w.data(), bytes.data(), w.size() * 4);
    return w;
}

// The payloads of the logged writes to one register, in order.
std::vector<std::string> Writes(sim::Analyzer& a, uint32_t bus, uint32_t address) {
    // Refused writes are left out, so a size of one in the tests means exactly one accepted write
    // to that register since the last ClearLog().
    std::vector<std::string> out;
    for (const auto& e : a.Log())
        if (e.op == sim::LogEntry::kWrite && e.bus == bus && e.address == address && e.ok)
            out.push_back(e.data);
    return out;
}

// Takes ints so that values above 0x7F can stand in the braces without a narrowing error. The
// string carries its own length, so zero bytes are kept.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

// Binary mode keeps line-end bytes as they are on disk, which the byte-for-byte image comparison
// needs. A file that cannot be opened gives an empty string.
std::string FileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh simulator and device are built for each test, so no register, page or image state
// carries over. The simulator is declared first and therefore destroyed last, after the device
// that uses its libraries.
struct Device : ::testing::Test {
    SimRig sim;
    CThessenBase base{*FindModel(L"Jarnel"), rig::DriverFolder()};
    void SetUp() override { base.SetLibraries(sim.protocol(), sim.io()); }
    sim::RegisterAnalyzer& analyzer() { return sim.analyzer(); }
};

}  // namespace

// Each row changes a default parameter record, sends it through SetClock() and SetMemory(), and
// compares the one block that each call writes to its register.
TEST_F(Device, ClockAndMemoryBlocksForATableOfParameters) {
    struct Case {
        const char* what;
        std::function<void(CThessenParam&)> set;
        // Memory word 0 is the trigger position in samples, rounded down: 33554432 * 10 / 100 =
        // 3355443.2 gives 3355443. Word 1 is the size less one. The last two words are the
        // reserved channel's bit and the compression flag, both zero without compression.
        std::vector<uint32_t> clock, memory;
    } cases[] = {
        {"defaults: 500 MHz, 32M, 10 %",
         [](CThessenParam&) {},
         {0, 0xFFFF, 0, 0, 0},
         {3355443, 33554431, 0, 0, 0, 0, 0}},
        {"200 MHz exactly",
         [](CThessenParam& p) { p.SAMPLEFREQ = 200000000; },
         {0, 0xFFFF, 0, 0x80000000u, 0},
         {3355443, 33554431, 0, 0, 0, 0, 0}},
        {"100 MHz, filters",
         [](CThessenParam& p) {
             // Clock word 3 is zero at 500 MHz. From 200 MHz down its top bit is set and the low
             // bits grow as the rate falls: 0 at 200 MHz, 1 at 100 MHz, 6 at 30 MHz. The channel
             // filter sets word 2 to all ones, and the bus filter goes to word 4.
             p.SAMPLEFREQ = 100000000;
             p.FILTERCHANNEL = 1;
             p.FILTERBUS = 1;
         },
         {0, 0xFFFF, 0xFFFFFFFFu, 0x80000001u, 1},
         {3355443, 33554431, 0, 0, 0, 0, 0}},
        {"30 MHz",
         [](CThessenParam& p) { p.SAMPLEFREQ = 30000000; },
         {0, 0xFFFF, 0, 0x80000006u, 0},
         {3355443, 33554431, 0, 0, 0, 0, 0}},
        {"external clock on both edges: no filters",
         [](CThessenParam& p) {
             // Both edges put 8 in clock word 0, while the falling edge alone leaves it 0. The two
             // filter fields are set here to show that their words still go out as zero under an
             // external clock.
             p.SAMPLETYPE = 1;
             p.POSITIVEEDGE = 2;
             p.FILTERCHANNEL = 1;
             p.FILTERBUS = 1;
         },
         {8, 0xFFFF, 0, 0, 0},
         {3355443, 33554431, 0, 0, 0, 0, 0}},
        {"external clock, falling edge",
         [](CThessenParam& p) {
             p.SAMPLETYPE = 1;
             p.POSITIVEEDGE = 1;
         },
         {0, 0xFFFF, 0, 0, 0},
         {3355443, 33554431, 0, 0, 0, 0, 0}},
        {"64M at 90 %: the product outgrows 32 bits",
         [](CThessenParam& p) {
             // 67108864 * 90 is 6039797760, above the 32-bit limit of 4294967295, so the
             // multiplication needs a wider type. Divided by 100 and rounded down it gives
             // 60397977.
             p.MEMORYSIZE = 67108864;
             p.TRIGPOS = 90;
         },
         {0, 0xFFFF, 0, 0, 0},
         {60397977, 67108863, 0, 0, 0, 0, 0}},
        {"trigger at 100 %",
         [](CThessenParam& p) { p.TRIGPOS = 100; },
         {0, 0xFFFF, 0, 0, 0},
         {33554432, 33554431, 0, 0, 0, 0, 0}},
        {"a stored trigger position above 100 % counts as 100",
         [](CThessenParam& p) { p.TRIGPOS = 250; },
         {0, 0xFFFF, 0, 0, 0},
         {33554432, 33554431, 0, 0, 0, 0, 0}},
        {"compressed, default mask: channel 31 reserved",
         [](CThessenParam& p) {
             p.COMPRESS = 1;
             p.MEMORYSIZE = 4096;
         },
         {0, 0xFFFF, 0, 0, 0},
         {409, 4095, 0, 0, 0, 0x80000000u, 1}},
        {"compressed, channel 15 free",
         [](CThessenParam& p) {
             p.COMPRESS = 1;
             p.MEMORYSIZE = 4096;
             // Only bit 15 is clear in this mask, so channel 15 is the one reserved and memory
             // word 5 is 0x8000. When no bit is clear, channel 31 is taken instead.
             p.channelMasks = {0xFFFF7FFFu};
         },
         {0, 0xFFFF, 0, 0, 0},
         {409, 4095, 0, 0, 0, 0x8000u, 1}},
        {"compressed half channels: the upper half counts as used",
         [](CThessenParam& p) {
             p.COMPRESS = 1;
             p.CHANNELTYPE = 1;
             p.MEMORYSIZE = 4096;
             // Bits 31 and 15 are both clear. Channel 31 would be free in all-channel mode, but
             // half-channel mode rules out the upper 16, so the choice falls on channel 15.
             p.channelMasks = {0x7FFF7FFFu};
         },
         {0, 0xFFFF, 0, 0, 0},
         {409, 4095, 0, 0, 0, 0x8000u, 1}},
    };
    for (const auto& c : cases) {
        // Without this the previous row's writes would still be in the log and the size checks
        // below would fail from the second row on.
        analyzer().ClearLog();
        CThessenParam p(*FindModel(L"Jarnel"));
        c.set(p);
        ASSERT_TRUE(base.SetClock(p, 0xFFFF)) << c.what;
        ASSERT_TRUE(base.SetMemory(p)) << c.what;
        auto clock = Writes(analyzer(), 1, kRegClock);
        auto memory = Writes(analyzer(), 1, kRegMemory);
        // The size must be asserted, not just expected, because the block is indexed a few lines
        // further down.
        ASSERT_EQ(clock.size(), 1u) << c.what;
        ASSERT_EQ(memory.size(), 1u) << c.what;
        EXPECT_EQ(Words(clock[0]), c.clock) << c.what;
        EXPECT_EQ(Words(memory[0]), c.memory) << c.what;
    }
}

TEST_F(Device, ThresholdCommandsAndControlWords) {
    struct Case {
        // A command is 0x1E, 0x03, the number 24 or 25 for the first or second threshold, then a
        // 12-bit code in the upper bits of two bytes, high byte first. The code falls as the
        // voltage rises: 10 V gives 0x106, 1.5 V gives 0x774 and -10 V gives 0xFFF, the largest
        // code.
        double a, b;
        std::string commandA, commandB;
    } cases[] = {
        {1.5, 1.5, Bytes({0x1E, 0x03, 24, 0x77, 0x40}), Bytes({0x1E, 0x03, 25, 0x77, 0x40})},
        {-10, 10, Bytes({0x1E, 0x03, 24, 0xFF, 0xF0}), Bytes({0x1E, 0x03, 25, 0x10, 0x60})},
        {3.3, -1, Bytes({0x1E, 0x03, 24, 0x61, 0x70}), Bytes({0x1E, 0x03, 25, 0x95, 0x70})},
    };
    for (const auto& c : cases) {
        analyzer().ClearLog();
        ASSERT_TRUE(base.SetThresholds(c.a, c.b));
        EXPECT_EQ(Writes(analyzer(), 1, kRegDac),
                  (std::vector<std::string>{c.commandA, c.commandB}));
    }
    // Checks the last row's second threshold as the analyzer decoded it: the bytes 0x95 0x70
    // without their low four bits are 0x957, which is 2391.
    EXPECT_EQ(analyzer().State().thresholdCode[1], 2391) << "-1 V: 2391.8, truncated";

    // Reset, start with position priority, halt; the read command's line count.
    analyzer().ClearLog();
    CThessenParam p(*FindModel(L"Jarnel"));
    // Position priority adds the value 4 to the start value 2, which makes the 6 expected below.
    p.TRIGTYPE = 1;
    ASSERT_TRUE(base.Reset());
    ASSERT_TRUE(base.StartCapture(p));
    ASSERT_TRUE(base.Halt());
    ASSERT_TRUE(base.SendReadCommand(0, 0, 0, 0));
    // The second argument goes out as a line count, argument / 16 + 1: 4096 gives 257, and 0 still
    // gives 1. The other three pass through unchanged.
    ASSERT_TRUE(base.SendReadCommand(26, 4096, 1023, 0x60000));
    auto control = Writes(analyzer(), 1, kRegControl);
    ASSERT_EQ(control.size(), 3u);
    EXPECT_EQ(Words(control[0])[0], 1u);
    EXPECT_EQ(Words(control[1])[0], 6u) << "reset cleared, start and placement set";
    EXPECT_EQ(Words(control[2])[0], 0u);
    auto reads = Writes(analyzer(), 1, kRegReadCommand);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(Words(reads[0]), (std::vector<uint32_t>{0, 1, 0, 0}));
    EXPECT_EQ(Words(reads[1]), (std::vector<uint32_t>{26, 257, 1023, 0x60000}));
}

// The rows run on one device in order, because whether a row downloads depends on the image the
// row before it left loaded.
TEST_F(Device, ImageChoiceDownloadsEachImageOnceAndRetriesFailures) {
    struct Case {
        uint32_t channelType, sampleType;
        double rate;
        int digit;
    } cases[] = {
        {0, 0, 100000000, 2}, {0, 0, 100000000, 2}, {0, 0, 250000000, 1}, {0, 0, 200000000, 2},
        {0, 1, 100000000, 3}, {1, 0, 1e9, 4},       {2, 0, 5e9, 5},       {7, 0, 1e8, 0},
    };
    int downloads = 0;
    for (const auto& c : cases) {
        CThessenParam p(*FindModel(L"Jarnel"));
        p.CHANNELTYPE = c.channelType;
        p.SAMPLETYPE = c.sampleType;
        p.SAMPLEFREQ = c.rate;
        // Only a change of image counts as a download. The second row repeats digit 2 and adds
        // nothing, but going back to digit 2 after digit 1 counts again, which makes seven
        // downloads for eight rows.
        const std::wstring before = base.LoadedImage();
        EXPECT_TRUE(base.LoadImage(p));
        // The result of the request is known only after this wait. LoadImage() returning true does
        // not mean that an image was loaded, as the missing file below shows.
        base.WaitForImage();
        const auto path = base.ImagePath(c.digit);
        EXPECT_EQ(base.LoadedImage(), platform::PathToWide(path));
        if (before != base.LoadedImage()) ++downloads;
        EXPECT_EQ(analyzer().State().imageDigit, c.digit);
        EXPECT_EQ(analyzer().LoadedImage(), FileBytes(path)) << "the file's bytes, unchanged";
    }
    EXPECT_EQ(analyzer().DownloadCount(), downloads) << "a second start loads nothing again";
    EXPECT_FALSE(base.IsDownloading());

    // A missing file and a failing analyzer leave the loaded image; the next request retries.
    CThessenBase missing(*FindModel(L"Jarnel"), rig::DriverFolder() / "none");
    // This device shares the simulator but has its own record of the loaded image, which starts
    // empty and must stay empty when the file is not found.
    missing.SetLibraries(sim.protocol(), sim.io());
    CThessenParam p(*FindModel(L"Jarnel"));
    EXPECT_TRUE(missing.LoadImage(p));
    missing.WaitForImage();
    EXPECT_EQ(missing.LoadedImage(), L"");

    SimRig failing("", 4622, "DOWNLOAD_FAILS=\"1\"");
    CThessenBase other(*FindModel(L"Jarnel"), rig::DriverFolder());
    other.SetLibraries(failing.protocol(), failing.io());
    // A failed download must not be recorded as loaded, or the second round would skip it and only
    // one attempt would reach the log.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(other.LoadImage(p));
        other.WaitForImage();
        EXPECT_EQ(other.LoadedImage(), L"");
    }
    int attempts = 0;
    for (const auto& e : failing.analyzer().Log())
        attempts += e.op == sim::LogEntry::kDownloadImage;
    EXPECT_EQ(attempts, 2);
}

// The two pages are 0x4000 bytes each and lie end to end. 100 bytes at 0x3F9C end exactly at
// 0x4000 and pass; at 0x3FA0 they would run four bytes into the next page and are refused. Offset
// 0xFFFFFFFF plus 1 wraps to zero in 32 bits, so a plain end check would let it through.
TEST_F(Device, PageAccessStaysInsideItsPage) {
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
    struct Case {
        uint32_t offset, length;
        bool ok;
    } cases[] = {
        {0, 100, true},      {0x3F9C, 100, true},    {0x3FA0, 100, false},
        {0x4000, 100, true}, {0x7F9C, 100, true},    {0x7FA0, 100, false},
        {0x8000, 1, false},  {0xFFFFFFFF, 1, false}, {0x3FFF, 0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base.WriteDeviceMemory(c.offset, data.data(), c.length), c.ok ? TRUE : FALSE)
            << std::hex << c.offset;
        // The fill value 0xEE lies outside the data's range of 1 to 100, so a read that reports
        // success without filling the buffer fails the comparison.
        std::vector<uint8_t> back(c.length, 0xEE);
        EXPECT_EQ(base.ReadDeviceMemory(c.offset, back.data(), c.length), c.ok ? TRUE : FALSE);
        if (c.ok) {
            EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
        }
    }
    // A write patches only its span; the rest of the page stays.
    uint8_t b = 0x5A;
    // Relies on the table having left 1, 2, 3, 4 at 0x4000: the third byte changes and the first
    // must still be 1.
    ASSERT_TRUE(base.WriteDeviceMemory(0x4002, &b, 1));
    uint8_t four[4] = {};
    ASSERT_TRUE(base.ReadDeviceMemory(0x4000, four, 4));
    EXPECT_EQ(four[0], 1);
    EXPECT_EQ(four[2], 0x5A);
    // The analyzer refuses a page access past the page's end on its own too.
    std::vector<uint8_t> big(kPageSize + 4);
    EXPECT_FALSE(
        sim.protocol()->Write(2, kPage0Address + 8, kPageSize, kPageSize, big.data(), 0, 0));
    EXPECT_FALSE(base.WritePage1(kPageSize + 1, big.data()));
}

// Uses the plain base classes of the two libraries as a device that is not there. The image
// request still returns true because its failure shows only later.
TEST(NullDevice, EveryAccessFailsButTheImageRequest) {
    CThessenBase base(*FindModel(L"Jarnel"), rig::DriverFolder());
    base.SetLibraries(std::make_shared<VirtualCommunication>(),
                      std::make_shared<VirtualIOInterface>());
    CThessenParam p(*FindModel(L"Jarnel"));
    // Nonzero start values prove that a failed read clears its outputs rather than leaving them as
    // they were.
    uint32_t status[3] = {7, 7, 7}, word = 7;
    EXPECT_TRUE(base.LoadImage(p));
    base.WaitForImage();
    EXPECT_FALSE(base.SetMemory(p));
    EXPECT_FALSE(base.ReadStatus(status));
    EXPECT_EQ(status[0] | status[1] | status[2], 0u) << "zeroed first";
    EXPECT_FALSE(base.ReadControl(&word));
    EXPECT_EQ(word, 0u);
    EXPECT_FALSE(base.StartCapture(p));
    EXPECT_FALSE(base.SetThresholds(1, 1));
}

// Progress is the filled share of the part after the trigger. With 1000 samples and the trigger at
// 10 %, that part is 900, so 450 remaining is 50 %. More remaining than that counts as 0, and a
// part of zero size, at 100 % or above, counts as 100.
TEST(MemoryProgress, NoDivisionByZeroAtAnyTriggerPosition) {
    CThessenParam p(*FindModel(L"Jarnel"));
    p.MEMORYSIZE = 1000;
    struct Case {
        uint32_t trigpos, remaining;
        int progress;
    } cases[] = {
        {10, 900, 0},  {10, 450, 50}, {10, 0, 100},  {10, 5000, 0},
        {100, 0, 100}, {100, 7, 100}, {250, 7, 100}, {99, 5, 50},
    };
    for (const auto& c : cases) {
        p.TRIGPOS = c.trigpos;
        EXPECT_EQ(MemoryProgress(p, c.remaining), c.progress) << c.trigpos << " " << c.remaining;
    }
    // The trigger position is still 99 from the last row, so it is the empty memory alone that
    // makes the part after the trigger zero.
    p.MEMORYSIZE = 0;
    EXPECT_EQ(MemoryProgress(p, 3), 100);
}
