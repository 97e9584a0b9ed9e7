// The simulated analyzers through the real I/O-interface and protocol libraries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "Devices/Logic/Simulator/register_model.h"
#include "Devices/Logic/Simulator/simulator.h"
#include "Devices/Logic/Simulator/sixteen_model.h"
#include "common/DeviceInfoBlock.h"
#include "common/ICommunication.h"
#include "common/hardware/ModelRecord.h"
#include "platform/loader.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

// The freshly built libraries and the installed Simulator.xml are taken from here.
const fs::path kFolder = fs::path(ORVANE_BIN_DIR) / "Devices/Logic";

// Replaces the file in one step. The stream is a temporary, closed at the end of its statement, so
// the rename moves complete text into place and the library cannot meet a half-written file.
void Write(const fs::path& file, const std::string& text) {
    fs::path tmp = file;
    tmp += ".new";
    std::ofstream(tmp, std::ios::binary) << text;
    fs::rename(tmp, file);
}

std::string Sim(const std::string& analyzers) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SIMULATOR>" + analyzers + "</SIMULATOR>";
}

// Parsed once and kept for the whole run, so callers may pass its address to Open.
const platform::Guid& AnalyzerClass() {
    static platform::Guid g = [] {
        platform::Guid x;
        platform::ParseGuid(Orvane3::kAnalyzerInterfaceGuid, x);
        return x;
    }();
    return g;
}

// Torvik and Grendal as the server loads them, over a simulator file of the test's own.
struct Libraries : ::testing::Test {
    // The process id keeps test programs running side by side from rewriting each other's file.
    fs::path file = fs::temp_directory_path() / ("sim-" + std::to_string(getpid()) + ".xml");
    platform::Library torvik, grendal;
    Orvane3::IIOInterface* io = nullptr;
    Orvane3::ICommunication* com = nullptr;
    Orvane3::ReleaseCommunicationFn release = nullptr;

    // The variable and the file are in place before the libraries load, so the installed default
    // is not picked up instead. Of the four analyzers, 11 takes an image, 12 starts with one
    // loaded, 13 refuses its information block and 14 is not plugged in.
    void SetUp() override {
        setenv(sim::kSimulatorFileVariable, file.c_str(), 1);
        Write(file,
              Sim(R"(<ANALYZER ID="11" DEVICE_TYPE="4622" DEVICE_SERIAL="5" FPGA_VERSION="0x77"/>)"
                  R"(<ANALYZER ID="12" DEVICE_TYPE="32" FPGA_LOADED="1" FPGA_VERSION="9"/>)"
                  R"(<ANALYZER ID="13" DEVICE_TYPE="4613" INFO_FAILS="1"/>)"
                  R"(<ANALYZER ID="14" DEVICE_TYPE="4613" PRESENT="0"/>)"));
        torvik = platform::LoadLibrary(platform::PathToWide(kFolder / "Torvik.so"));
        grendal = platform::LoadLibrary(platform::PathToWide(kFolder / "Grendal.so"));
        auto create = torvik.GetExportAs<Orvane3::CreateInterfaceFn>("CreateInterface");
        auto createCom = grendal.GetExportAs<Orvane3::CreateCommunicationFn>("CreateCommunication");
        release = grendal.GetExportAs<Orvane3::ReleaseCommunicationFn>("ReleaseCommunication");
        ASSERT_TRUE(create && createCom && release);
        io = create();
        com = createCom();
        ASSERT_TRUE(io->Open(&AnalyzerClass()));
        com->SetInterface(io);
    }
    // googletest calls this even when an assertion in SetUp failed, hence the null checks. The
    // communication object goes first because it was given the interface, and it goes back through
    // the library that created it.
    void TearDown() override {
        if (com) release(com);
        if (io) io->Close();
        fs::remove(file);
    }
    // Enumerating is also what makes the simulator look at a rewritten file, so tests call this
    // after Write even when they ignore the result.
    std::vector<uint32_t> Ids() {
        uint32_t n = 0;
        EXPECT_TRUE(io->GetDeviceCount(&n));
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t id = 0;
            EXPECT_TRUE(io->GetDeviceId(i, &id));
            ids.push_back(id);
        }
        return ids;
    }
    // Reads one 4-byte field of the information block: the tests use offset 8 for the device type,
    // 16 for the FPGA version and 20 for the serial number. A failed read gives the marker 0xDEAD,
    // which none of the expected values equals. The analyzer stays selected afterwards.
    uint32_t InfoField(uint32_t id, size_t offset) {
        Orvane3::DeviceInfoBlock b{};
        com->SetDevice(id);
        if (!com->ReadInfo(b.data(), 64)) return 0xDEADu;
        return Orvane3::GetInfoValue(b.data(), offset, 4);
    }
};

}  // namespace

// Analyzer 13 is listed although its block cannot be read, because presence and readability are
// separate; 14 is left out of the list.
TEST_F(Libraries, EnumerateAndIdentifyThePresentAnalyzers) {
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{11, 12, 13}));
    EXPECT_EQ(InfoField(11, 8), 4622u);
    EXPECT_EQ(InfoField(11, 20), 5u);
    EXPECT_EQ(InfoField(12, 16), 9u) << "an FPGA loaded from the start reports its version";
    EXPECT_EQ(InfoField(13, 8), 0xDEADu) << "the block does not read";
    EXPECT_EQ(InfoField(14, 8), 0xDEADu) << "not plugged in";

    // Another device-interface class sees none of them.
    auto* other = torvik.GetExportAs<Orvane3::CreateInterfaceFn>("CreateInterface")();
    platform::Guid g;
    platform::ParseGuid(L"00000000-0000-0000-0000-000000000001", g);
    other->Open(&g);
    // Starts at a wrong value, so the zero has to come from the call.
    uint32_t n = 99;
    EXPECT_TRUE(other->GetDeviceCount(&n));
    EXPECT_EQ(n, 0u);
    other->Close();
}

TEST_F(Libraries, RegistersImagesAndCommandPacketsReachTheDeviceModel) {
    Ids();
    com->SetDevice(11);
    // Analyzer 11 names version 0x77 in the file, but the field stays unconfigured until the
    // download below succeeds.
    EXPECT_EQ(InfoField(11, 16), Orvane3::kFpgaUnconfigured);
    const char image[] = "an image";
    ASSERT_TRUE(com->DownloadImage(image, sizeof image));
    EXPECT_EQ(InfoField(11, 16), 0x77u) << "configured now";

    uint32_t word = 0x12345678, back = 0;
    // An address the register model does not map behaves as a plain register.
    ASSERT_TRUE(com->Write(Orvane3::kBusRegisters, 0x82003000, 4, 4, &word, 0, 0));
    ASSERT_TRUE(com->Read(Orvane3::kBusRegisters, 0x82003000, 4, 4, &back, 0, 0));
    EXPECT_EQ(back, word);

    // The 16-channel model echoes its command packets on pipe 1.
    struct Echo : Orvane3::IOpration {
        uint8_t reply[16] = {};
        BOOL Execute(uint32_t index, Orvane3::IIOInterface* io) override {
            // The code 0xF30C travels low byte first. Its six data bytes on pipe 2 are left
            // unread, which does no harm: the next reply drops them.
            uint8_t cmd[16] = {0x0C, 0xF3};
            uint32_t done = 0;
            if (!io->Write(index, 1, cmd, 16, &done, 3000) || done != 16) return FALSE;
            return io->Read(index, 1, reply, 16, &done, 3000) && done == 16;
        }
        int GetResult(void*, uint32_t*) override { return 0; }
    } echo;
    com->SetDevice(12);
    ASSERT_TRUE(com->RunOperation(&echo));
    EXPECT_EQ(echo.reply[0], 0x0C);
    EXPECT_EQ(echo.reply[1], 0xF3);
}

// Follows analyzer 11 through leaving and coming back. The image downloaded first gives it state
// to lose; without that the last check would prove nothing. The successive texts differ in length,
// so each rewrite is noticed even if the file time does not move.
TEST_F(Libraries, RewritingTheFileScriptsArrivalAndRemoval) {
    Ids();
    com->SetDevice(11);
    const char image[] = "x";
    ASSERT_TRUE(com->DownloadImage(image, 1));

    Write(file,
          Sim(R"(<ANALYZER ID="12" DEVICE_TYPE="32"/><ANALYZER ID="15" DEVICE_TYPE="4620"/>)"));
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{12, 15}));
    // Selecting an analyzer that has left is allowed to happen; the read is what fails and yields
    // the marker.
    EXPECT_EQ(InfoField(11, 8), 0xDEADu);
    EXPECT_EQ(InfoField(15, 8), 4620u);

    Write(file, "<SIMULATOR><ANALYZER ID=\"oops\"/>");  // broken: the last good file stays
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{12, 15}));

    Write(file, Sim(R"(<ANALYZER ID="11" DEVICE_TYPE="4622" FPGA_VERSION="0x77"/>)"));
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{11}));
    EXPECT_EQ(InfoField(11, 16), Orvane3::kFpgaUnconfigured) << "plugged in again: no image";
}

// Each case breaks one rule, and the reason must name the attribute at fault. 4294967296 is one
// more than 32 bits hold and 65536 one more than 16 bits hold. ID 0x1 repeats ID 1 because ids are
// compared as numbers, while the same id in another interface class is accepted.
TEST(SimulatorFile, RefusesMalformedAnalyzersWithAReason) {
    struct Case {
        const wchar_t* text;
        const wchar_t* reason;  // a part of the error; null: accepted
    } cases[] = {
        {L"<SIMULATOR/>", nullptr},
        {L"<OTHER/>", L"SIMULATOR"},
        {L"<SIMULATOR><ANALYZER/></SIMULATOR>", L"ID"},
        {L"<SIMULATOR><ANALYZER ID=\"4294967296\"/></SIMULATOR>", L"ID"},
        {L"<SIMULATOR><ANALYZER ID=\"1\" USB_VERSION=\"65536\"/></SIMULATOR>", L"USB_VERSION"},
        {L"<SIMULATOR><ANALYZER ID=\"1\" INFO=\"00\"/></SIMULATOR>", L"INFO"},
        {L"<SIMULATOR><ANALYZER ID=\"1\" PRESENT=\"yes\"/></SIMULATOR>", L"PRESENT"},
        {L"<SIMULATOR><ANALYZER ID=\"1\" INTERFACE=\"x\"/></SIMULATOR>", L"INTERFACE"},
        {L"<SIMULATOR><ANALYZER ID=\"1\"/><ANALYZER ID=\"0x1\"/></SIMULATOR>", L"twice"},
        {L"<SIMULATOR><ANALYZER ID=\"1\"/><ANALYZER ID=\"1\" "
         L"INTERFACE=\"00000000-0000-0000-0000-000000000001\"/></SIMULATOR>",
         nullptr},
        {L"<SIMULATOR><ANALYZER", L"well-formed"},
    };
    for (const auto& c : cases) {
        sim::SimulatorConfig config;
        std::wstring error;
        bool ok = sim::ParseSimulatorXml(c.text, config, error);
        // A null reason means the text must parse, so this one check covers accepted and refused
        // cases alike.
        EXPECT_EQ(ok, c.reason == nullptr) << platform::WideToUtf8(c.text);
        if (c.reason) {
            EXPECT_NE(error.find(c.reason), std::wstring::npos) << platform::WideToUtf8(error);
        }
    }
    // INFO gives the block, the named fields go over it.
    sim::SimulatorConfig config;
    std::wstring error;
    // 16 digits fill bytes 0 to 7, the next 8 fill bytes 8 to 11 and 104 digits the remaining 52,
    // together 64 bytes. 2E 12 00 00 reads low byte first as 0x122E. The serial number replaces
    // the FF bytes at offset 20, and byte 63 shows that the rest of INFO survives.
    ASSERT_TRUE(sim::ParseSimulatorXml(
        L"<SIMULATOR><ANALYZER ID=\"1\" INFO=\"" + std::wstring(16, L'0') + L"2E120000" +
            std::wstring(104, L'F') + L"\" DEVICE_SERIAL=\"7\"/></SIMULATOR>",
        config, error));
    const auto& info = config.analyzers.at(0).info;
    EXPECT_EQ(Orvane3::GetInfoValue(info.data(), 8, 4), 0x122Eu);
    EXPECT_EQ(Orvane3::GetInfoValue(info.data(), 20, 4), 7u);
    EXPECT_EQ(info[63], 0xFF);
}

// A user without hardware can choose any model: the installed default holds one analyzer of
// every model the drivers are built for, each with a signal script.
TEST(SimulatorFile, TheInstalledDefaultHasAnAnalyzerOfEveryModel) {
    sim::SimulatorConfig config;
    std::wstring error;
    ASSERT_TRUE(sim::LoadSimulatorFile(kFolder / "Simulator.xml", config, error))
        << platform::WideToUtf8(error);
    // Multisets keep duplicates, so a model listed twice fails the comparison just as a missing
    // one does.
    std::multiset<uint32_t> types;
    for (const sim::AnalyzerConfig& a : config.analyzers) {
        types.insert(a.TypeCode());
        EXPECT_FALSE(a.script.signals.empty()) << "analyzer " << a.id << " carries signals";
    }
    std::multiset<uint32_t> models;
    for (const Orvane3::ModelRecord& m : Orvane3::AllModels()) models.insert(m.typeCode);
    EXPECT_EQ(types, models);
    // The register model the program binds first is the first listed.
    ASSERT_FALSE(config.analyzers.empty());
    EXPECT_EQ(config.analyzers[0].TypeCode(), Orvane3::FindModel(L"Jarnel")->typeCode);
}

namespace {

// Wraps the signals in a minimal document with one analyzer. Malformed text gives a default
// script, so a test that expects a refusal has to look at the error.
sim::SignalScript Script(const std::wstring& signals, std::wstring* error = nullptr) {
    sim::SimulatorConfig config;
    std::wstring e;
    bool ok = sim::ParseSimulatorXml(
        L"<SIMULATOR><ANALYZER ID=\"1\">" + signals + L"</ANALYZER></SIMULATOR>", config, e);
    if (error) *error = e;
    return ok ? config.analyzers.at(0).script : sim::SignalScript{};
}

// The bytes of an 8N1 line: each start bit's falling edge, then the bits at their centres.
std::vector<uint8_t> DecodeUart(const std::vector<uint32_t>& s, int channel, int bit) {
    std::vector<uint8_t> out;
    auto level = [&](size_t i) { return (s[i] >> channel) & 1; };
    for (size_t i = 1; i + 10 * bit < s.size(); ++i) {
        if (level(i - 1) == 1 && level(i) == 0) {
            uint8_t b = 0;
            for (int k = 0; k < 8; ++k) b |= level(i + bit * (k + 1) + bit / 2) << k;
            out.push_back(b);
            // Skips the start bit and eight data bits to land in the stop bit, so falling edges
            // inside the byte are not taken for new frames.
            i += 9 * bit;
        }
    }
    return out;
}

}  // namespace

// The refused values sit close to their limits: channel 32 is one past the last of 32 bits, HIGH 5
// exceeds PERIOD 4 by one, and an external WIDTH equal to PERIOD would leave no low sample.
TEST(SignalScript, RefusesMalformedScriptsWithAReason) {
    struct Case {
        const wchar_t* text;
        const wchar_t* reason;
    } cases[] = {
        {L"<SIGNALS><CLOCK CHANNEL=\"32\"/></SIGNALS>", L"CHANNEL"},
        {L"<SIGNALS><WAVE/></SIGNALS>", L"unknown"},
        {L"<SIGNALS><CLOCK PERIOD=\"4\" HIGH=\"5\"/></SIGNALS>", L"HIGH"},
        {L"<SIGNALS><UART BYTES=\"41 4G\"/></SIGNALS>", L"BYTES"},
        {L"<SIGNALS TRIGGER=\"soon\"/>", L"TRIGGER"},
        {L"<SIGNALS><COUNTER FIRST=\"9\" LAST=\"3\"/></SIGNALS>", L"LAST"},
        {L"<SIGNALS><UART BIT=\"1\"/></SIGNALS>", L"BIT"},
        {L"<SIGNALS><EXTERNAL AT=\"5\" PERIOD=\"10\" WIDTH=\"10\"/></SIGNALS>", L"below PERIOD"},
        {L"<SIGNALS><EXTERNAL AT=\"5\"/><EXTERNAL AT=\"9\"/></SIGNALS>", L"one external"},
        {L"<SIGNALS><EXTERNAL AT=\"-1\"/></SIGNALS>", L"AT"},
    };
    for (const auto& c : cases) {
        std::wstring error;
        Script(c.text, &error);
        EXPECT_NE(error.find(c.reason), std::wstring::npos) << platform::WideToUtf8(error);
    }
    auto s = Script(
        L"<SIGNALS TRIGGER=\"NONE\" LENGTH=\"0x100\"><LEVEL CHANNEL=\"3\" VALUE=\"1\"/>"
        L"</SIGNALS>");
    EXPECT_TRUE(s.triggerNever);
    // The length was given as 0x100, so hex numbers work in signal scripts too.
    EXPECT_EQ(s.length, 256);
    ASSERT_EQ(s.signals.size(), 1u);
    EXPECT_EQ(s.external.Next(0), -1) << "no external input: it stays low";

    // The external trigger input is no channel: high for WIDTH samples every PERIOD.
    s = Script(L"<SIGNALS><EXTERNAL AT=\"100\" PERIOD=\"50\" WIDTH=\"3\"/></SIGNALS>");
    EXPECT_TRUE(s.signals.empty());
    // The pulses cover samples 100 to 102 and 150 to 152. Next gives the first high sample at or
    // after its argument: 102 is still inside the first pulse and returns itself, 103 has to wait
    // for 150.
    EXPECT_EQ(s.external.Next(0), 100);
    EXPECT_EQ(s.external.Next(102), 102);
    EXPECT_EQ(s.external.Next(103), 150);
    EXPECT_FALSE(s.external.High(99));
    EXPECT_TRUE(s.external.High(152));
    EXPECT_FALSE(s.external.High(153));
}

TEST(SignalScript, TrafficIsRealAndDeterministic) {
    auto s = Script(
        L"<SIGNALS SEED=\"5\"><UART CHANNEL=\"4\" BIT=\"12\" GAP=\"7\" BYTES=\"48 69 00 FF\"/>"
        L"<CLOCK CHANNEL=\"0\" PERIOD=\"6\" HIGH=\"2\"/><COUNTER FIRST=\"8\" LAST=\"11\" "
        L"PERIOD=\"3\"/><NOISE CHANNEL=\"20\" EVERY=\"10\"/><CAN CHANNEL=\"21\" BIT=\"4\"/>"
        L"<SPI CLK=\"24\" MOSI=\"25\" MISO=\"26\" CS=\"27\"/><I2C SCL=\"22\" SDA=\"23\"/>"
        L"</SIGNALS>");
    std::vector<uint32_t> a, b;
    sim::GenerateSamples(s, 5000, a);
    sim::GenerateSamples(s, 5000, b);
    EXPECT_EQ(a, b);
    // A frame takes ten bits of 12 samples and a gap of 7, which is 127 samples, so 5000 samples
    // hold 39 whole frames.
    EXPECT_EQ(DecodeUart(a, 4, 12).size(), 5000u / (12 * 10 + 7));
    const auto bytes = DecodeUart(a, 4, 12);
    // Five bytes are compared against a list of four, to show that the line starts over with the
    // first byte.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5),
              (std::vector<uint8_t>{0x48, 0x69, 0x00, 0xFF, 0x48}));
    // The clock is high for the first 2 samples of each 6, so sample 0 is high and sample 2 low.
    EXPECT_EQ(a[0] & 1, 1u);
    EXPECT_EQ(a[2] & 1, 0u);
    // The counter sits on channels 8 to 11 and steps every 3 samples: 7 / 3 = 2.
    EXPECT_EQ((a[7] >> 8) & 0xF, 2u) << "the counter at sample 7";
    s.seed = 6;
    sim::GenerateSamples(s, 5000, b);
    EXPECT_NE(a, b) << "noise and random frames follow the seed";

    // The CAN frame check: CRC-15 of "123456789" is 0x059E.
    std::vector<uint8_t> bits;
    // The bits go in most significant first, the order in which CAN sends and checks them.
    for (char c : std::string("123456789"))
        for (int i = 7; i >= 0; --i) bits.push_back((c >> i) & 1);
    EXPECT_EQ(sim::CanCrc15(bits), 0x059E);
}

TEST_F(Libraries, ACaptureRunsForItsPollsThenFinishes) {
    Write(file, Sim(R"(<ANALYZER ID="11" DEVICE_TYPE="4622"><SIGNALS POLLS="2" TRIGGER="100">)"
                    R"(<CLOCK CHANNEL="0" PERIOD="4"/><CLOCK CHANNEL="16" PERIOD="10"/>)"
                    R"(</SIGNALS></ANALYZER>)"));
    Ids();
    com->SetDevice(11);
    auto write = [&](uint32_t address, std::vector<uint32_t> words) {
        return com->Write(1, address, words.size() * 4, words.size() * 4, words.data(), 0, 0);
    };
    // Reading the status is itself a poll that moves the capture on, so each call after the start
    // counts; an extra one would break the expectations below.
    auto status = [&] {
        uint32_t b[3] = {};
        EXPECT_TRUE(com->Read(1, 0x82000030, 12, 12, b, 0, 0));
        return std::vector<uint32_t>(b, b + 3);
    };
    // Memory layout and clock are written before the start command, since the start works from
    // what it finds there.
    ASSERT_TRUE(write(0x82001800, {100, 1023, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(write(0x82001000, {0, 0xFFFF, 0, 0x80000001u, 0}));  // 100 MHz
    EXPECT_FALSE(write(0x82001000, {0, 0})) << "a clock block of the wrong size";
    ASSERT_TRUE(write(0x82000030, {1}));
    EXPECT_EQ(status()[0] & 3, 1u) << "reset pending";
    ASSERT_TRUE(write(0x82000030, {2}));
    auto first = status();
    EXPECT_EQ(first[0] & 3, 2u) << "running";
    EXPECT_GT(first[2], 0u) << "post-trigger samples still to store";
    auto second = status();
    // The mask 0x1B takes bits 0, 1, 3 and 4. A result of 8 leaves bit 3 alone: no reset, not
    // running, triggered, not wrapped.
    EXPECT_EQ(second[0] & 0x1B, 8u) << "finished, triggered, not wrapped";
    EXPECT_EQ(second[2], 0u);
    uint32_t memory[7] = {};
    ASSERT_TRUE(com->Read(1, 0x82001800, 28, 28, memory, 0, 0));
    EXPECT_EQ(memory[2], 100u) << "the trigger word";
    // 100 + 924 is 1024, just past the last word 1023; less 4 it is 1020, where the last line of
    // four words begins.
    EXPECT_EQ(memory[4], 100u + 924 - 4) << "923 words after the trigger, to a line boundary";
    uint32_t counters[10] = {};
    ASSERT_TRUE(com->Read(1, 0x82000000, 40, 40, counters, 0, 0));
    // 100 MHz divided by a period of 4 samples is 25 MHz; the clock on channel 16 has a period of
    // 10 and gives 10 MHz.
    EXPECT_EQ(counters[0], 25000000u) << "pod A: a clock of 4 samples at 100 MHz";
    EXPECT_EQ(counters[1], 10000000u);

    // The stream from the read command's line on.
    ASSERT_TRUE(write(0x82001C00, {1, 2, 1023, 0x60000}));
    uint32_t words[8] = {};
    ASSERT_TRUE(com->Read(3, 0, 32, 32, words, 0, 0));
    // Word 0 is sample 4, the start of the clock's second period; word 2 is sample 6, in the low
    // half of that period.
    EXPECT_EQ(words[0] & 1, 1u) << "sample 4: the clock is high";
    EXPECT_EQ(words[2] & 1, 0u);
}

// The trigger at 40000 lies beyond the 32768 entries, so the ring must wrap. The counter spans
// channels 0 to 15 and steps with each sample, so a stored value tells which sample it came from.
TEST_F(Libraries, TheSixteenChannelModelCapturesIntoItsRingOfEntries) {
    Write(file, Sim(R"(<ANALYZER ID="12" DEVICE_TYPE="32"><SIGNALS POLLS="1" TRIGGER="40000">)"
                    R"(<COUNTER FIRST="0" LAST="15" PERIOD="1"/></SIGNALS></ANALYZER>)"));
    Ids();
    com->SetDevice(12);
    auto byte = [&](uint8_t v) { return com->Write(1, 0x80, 1, 1, &v, 2, 0); };
    // Divider on, 1000 entries before the trigger.
    const uint8_t config[9] = {1, 1, 0, 0, 0, 0xE8, 0x03, 0, 0};
    ASSERT_TRUE(com->Write(1, 0x483, 9, 9, config, 2, 0));
    // Reset and halt find no capture running and change nothing that matters; the 2 starts one. &&
    // keeps the three writes in this order.
    ASSERT_TRUE(byte(1) && byte(0) && byte(2));
    uint8_t status[2] = {};
    ASSERT_TRUE(com->Read(1, 0x480, 2, 2, status, 2, 0));
    // With POLLS 1 this read finishes the capture and reports it at once: 4 for wrapped plus 8 for
    // triggered.
    EXPECT_EQ(status[0], 0x0C) << "finished after one poll: triggered and wrapped";
    EXPECT_EQ(status[1], 255);
    uint32_t record[3] = {};
    ASSERT_TRUE(com->Read(1, 0x488, 12, 12, record, 2, 0));
    const uint32_t size = 32768;
    EXPECT_EQ(record[0], 1000u);
    EXPECT_EQ(record[1], 39999u % size) << "the entry before the trigger";
    // 39999 mod 32768 is 7231, and 7231 - 1000 + 1 gives 6232 for the oldest entry. Adding size
    // first keeps the unsigned difference from dropping below zero when the trigger lies near the
    // start of the ring.
    const uint32_t oldest = (record[1] - record[0] + 1 + size) % size;
    EXPECT_EQ(oldest, (record[2] + 1) % size) << "the oldest entry follows the last written";

    // The read-data packet hands the whole ring over pipe 2, in parts of at most 512 bytes.
    struct ReadAll : Orvane3::IOpration {
        std::string data;
        BOOL Execute(uint32_t index, Orvane3::IIOInterface* io) override {
            uint8_t cmd[16] = {0x0D, 0xF2, 0x06, 0x09, 0x01, 0x01, 0x01}, reply[16] = {};
            uint32_t done = 0;
            if (!io->Write(index, 1, cmd, 16, &done, 3000) ||
                !io->Read(index, 1, reply, 16, &done, 3000) || reply[0] != 0x0D)
                return FALSE;
            uint32_t length;
            std::memcpy(&length, reply + 2, 4);
            data.resize(length);
            // Moves on by the count actually delivered, not by the count asked for. The 98304
            // bytes come in 192 parts of 512.
            for (uint32_t at = 0; at < length; at += done)
                if (!io->Read(index, 2, &data[at], std::min(512u, length - at), &done, 5000))
                    return FALSE;
            return TRUE;
        }
        int GetResult(void*, uint32_t*) override { return 0; }
    } op;
    ASSERT_TRUE(com->RunOperation(&op));
    ASSERT_EQ(op.data.size(), 3u * size);
    auto* simulator = torvik.GetExportAs<sim::Simulator* (*)()>("OrvaneSimulator")();
    const auto log = simulator->Find(AnalyzerClass(), 12)->Log();
    ASSERT_FALSE(log.empty());
    // The last log entry is the command, although reads followed it. Bytes 2 to 6 tell it from the
    // reply, which echoes just the first two and then carries the length.
    EXPECT_EQ(log.back().op, sim::LogEntry::kPipe);
    EXPECT_EQ(log.back().bus, 1u);
    EXPECT_EQ(log.back().data.substr(0, 7), std::string("\x0D\xF2\x06\x09\x01\x01\x01", 7));
    // The counter's value is the sample's number: the trigger entry holds 40000, and the
    // oldest entry the first sample still kept.
    auto sample = [&](uint32_t entry) {
        return static_cast<uint8_t>(op.data[3 * entry]) |
               static_cast<uint8_t>(op.data[3 * entry + 1]) << 8;
    };
    // The trigger entry is 7232, one after the recorded address, and 40000 fits in 16 bits
    // unchanged.
    EXPECT_EQ(sample((record[1] + 1) % size), 40000 & 0xFFFF);
    EXPECT_EQ(sample(oldest), (40000 - 1000) & 0xFFFF);
}

// Without a scripted TRIGGER the downloaded trigger program decides where the capture
// triggers; a program that never matches leaves it untriggered; one the sequencer cannot
// run is refused with a reason.
TEST_F(Libraries, TheDownloadedTriggerProgramDecidesWhereTheCaptureTriggers) {
    Write(file, Sim(R"(<ANALYZER ID="11" DEVICE_TYPE="4622"><SIGNALS POLLS="1">)"
                    R"(<CLOCK CHANNEL="4" PERIOD="1000" HIGH="10" PHASE="500"/>)"
                    R"(</SIGNALS></ANALYZER>)"));
    Ids();
    com->SetDevice(11);
    auto* simulator = torvik.GetExportAs<sim::Simulator* (*)()>("OrvaneSimulator")();
    // The reference outlives the temporary pointer because the simulator holds the analyzer while
    // the file lists it. The cast relies on device type 4622 being served by the register model.
    auto& analyzer = static_cast<sim::RegisterAnalyzer&>(*simulator->Find(AnalyzerClass(), 11));
    auto write = [&](uint32_t bus, uint32_t address, std::vector<uint32_t> words) {
        return com->Write(bus, address, words.size() * 4, words.size() * 4, words.data(),
                          bus == 2 ? 1 : 0, 0);
    };
    // Starts a new capture and reads the status once, which with POLLS 1 finishes it, so the
    // returned word shows the final flags.
    auto capture = [&] {
        EXPECT_TRUE(write(1, 0x82000030, {2}));
        uint32_t b[3] = {};
        EXPECT_TRUE(com->Read(1, 0x82000030, 12, 12, b, 0, 0));
        return b[0];
    };
    ASSERT_TRUE(write(1, 0x82001800, {100, 1023, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(write(1, 0x82001000, {0, 0xFFFF, 0, 0x80000001u, 0}));  // 100 MHz
    // One step: channel 4 high fires the trigger (it is high for samples 500 to 509).
    const uint32_t level = (2u << 9) | (1u << 14) | (1u << 17) | (1u << 21) | (1u << 27);
    std::vector<uint32_t> program = {0x10, 0x10, 0, 0, 0, 0, 0x1000, level};
    ASSERT_TRUE(write(2, 0x82001404, program));
    EXPECT_EQ(capture() & 0x18, 24u) << "triggered; the ring wrapped before it";
    // Sample 500 is the first high one after the 100 samples kept before the trigger.
    EXPECT_EQ(analyzer.State().programTrigger, 500);
    uint32_t memory[7] = {};
    ASSERT_TRUE(com->Read(1, 0x82001800, 28, 28, memory, 0, 0));
    EXPECT_EQ(memory[2], 500u) << "the trigger word";

    // The compared bit is still 0x10, so a wanted value of 0x20 cannot come up.
    program[1] = 0x20;  // a level channel 4 never has
    ASSERT_TRUE(write(2, 0x82001404, program));
    EXPECT_EQ(capture() & 0x18, 16u) << "untriggered, wrapped";
    EXPECT_EQ(analyzer.State().programTrigger, -1);

    // The download itself succeeds and the refusal shows up in triggerError, so a test that looked
    // at the write result alone would miss it.
    program[6] = 0x0007;  // the true branch jumps to step 7 of 1
    EXPECT_TRUE(write(2, 0x82001404, program)) << "trigger memory takes any bytes";
    EXPECT_NE(analyzer.State().triggerError.find(L"outside the program"), std::wstring::npos);
    // Refused by the sequencer, it decides nothing, nor does the one before it: the capture
    // triggers once the memory before the trigger is full.
    EXPECT_EQ(capture() & 0x18, 8u);
    ASSERT_TRUE(com->Read(1, 0x82001800, 28, 28, memory, 0, 0));
    // The trigger falls back to the 100 words set as kept before it, not to 500 from the first
    // program.
    EXPECT_EQ(memory[2], 100u);
}

TEST_F(Libraries, TheSixteenChannelModelTriggersWhereItsProgramFires) {
    Write(file, Sim(R"(<ANALYZER ID="12" DEVICE_TYPE="32"><SIGNALS POLLS="1">)"
                    R"(<CLOCK CHANNEL="4" PERIOD="1000" HIGH="10" PHASE="500"/>)"
                    R"(</SIGNALS></ANALYZER>)"));
    Ids();
    com->SetDevice(12);
    auto* simulator = torvik.GetExportAs<sim::Simulator* (*)()>("OrvaneSimulator")();
    auto& analyzer =
        static_cast<sim::SixteenChannelAnalyzer&>(*simulator->Find(AnalyzerClass(), 12));
    auto byte = [&](uint8_t v) { return com->Write(1, 0x80, 1, 1, &v, 2, 0); };
    // Needs no status read before it: the address record is filled in when the capture starts, not
    // when it finishes.
    auto entryBeforeTrigger = [&] {
        uint32_t record[3] = {};
        EXPECT_TRUE(com->Read(1, 0x488, 12, 12, record, 2, 0));
        return record[1];
    };
    // Nonzero in byte 5 alone, the low byte of the count kept before the trigger.
    const uint8_t config[9] = {0, 0, 0, 0, 0, 100, 0, 0, 0};  // 100 entries before the trigger
    ASSERT_TRUE(com->Write(1, 0x483, 9, 9, config, 2, 0));
    // Record 0: channel 4 high fires (step 1, the closing record); record 1 fires always.
    std::string program(64, '\0');
    program[0x00] = 1;
    program[0x02] = 0x10;
    program[0x04] = 0x10;
    program[0x08] = 0x10;
    program[0x0c] = 3;  // ==
    program[0x11] = 0x18;
    program[0x20] = program[0x21] = 1;
    program[0x22] = program[0x23] = 0x10;
    program[0x31] = 0x18;
    ASSERT_TRUE(com->Write(2, 0x600, 64, 64, program.data(), 2, 0));
    ASSERT_TRUE(byte(2));
    // The clock first goes high at sample 500, well after the 100 entries that arm the sequencer,
    // so the entry before the trigger is 499.
    EXPECT_EQ(analyzer.State().programTrigger, 500);
    EXPECT_EQ(entryBeforeTrigger(), 499u);

    program[0x31] = 0x1F;  // a compare code the sequencer does not have
    ASSERT_TRUE(com->Write(2, 0x600, 64, 64, program.data(), 2, 0));
    EXPECT_NE(analyzer.State().triggerError.find(L"unknown fields"), std::wstring::npos);
    // The first capture is still running, since nothing polled it; a new start simply replaces it.
    ASSERT_TRUE(byte(2));
    // -1 means that no program chose the trigger, not that the capture went untriggered: it fired
    // at sample 100, so the entry before it is 99.
    EXPECT_EQ(analyzer.State().programTrigger, -1);
    EXPECT_EQ(entryBeforeTrigger(), 99u) << "without a program: at once";
}
