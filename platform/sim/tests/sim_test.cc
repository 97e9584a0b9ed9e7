// The simulated analyzers through the real I/O-interface and protocol libraries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/Grendal/DeviceInfoBlock.h"
#include "platform/Grendal/ICommunication.h"
#include "platform/loader.h"
#include "platform/sim/simulator.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

// Holds both shared libraries and the installed Simulator.xml that the last test loads.
const fs::path kFolder = fs::path(ORVANE_BIN_DIR) / "Devices/Logic";

// Writes beside the target and renames over it, so a reader finds either the old or the new text
// and never a half. The stream is a temporary that closes at the end of its statement, which
// flushes the text before the rename.
void Write(const fs::path& file, const std::string& text) {
    fs::path tmp = file;
    tmp += ".new";
    std::ofstream(tmp, std::ios::binary) << text;
    fs::rename(tmp, file);
}

std::string Sim(const std::string& analyzers) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SIMULATOR>" + analyzers + "</SIMULATOR>";
}

// Parsed once on first use. The object is static, so the address passed to Open stays valid.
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
    // The process id keeps test processes that run at the same time off each other's file.
    fs::path file = fs::temp_directory_path() / ("sim-" + std::to_string(getpid()) + ".xml");
    platform::Library torvik, grendal;
    Orvane3::IIOInterface* io = nullptr;
    Orvane3::ICommunication* com = nullptr;
    Orvane3::ReleaseCommunicationFn release = nullptr;

    void SetUp() override {
        // The variable and the file must be in place before the libraries are loaded and opened,
        // as they lead them to this test's analyzers.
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
        // Stops before a null export is called. TearDown still runs after a failure here, which is
        // why it checks its pointers.
        ASSERT_TRUE(create && createCom && release);
        io = create();
        com = createCom();
        ASSERT_TRUE(io->Open(&AnalyzerClass()));
        com->SetInterface(io);
    }
    void TearDown() override {
        // The communication object was given the interface, so it is released before the interface
        // closes.
        if (com) release(com);
        if (io) io->Close();
        fs::remove(file);
    }
    // Asks for the count and then for each id by index, so the result keeps the order the
    // interface reports.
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
    // Reads a 4-byte field of the info block, where the tests use offset 8 for the device type, 16
    // for the FPGA version and 20 for the serial number. 0xDEAD stands for a block that could not
    // be read and equals no value expected here. The call leaves this device selected on the
    // communication object.
    uint32_t InfoField(uint32_t id, size_t offset) {
        Orvane3::DeviceInfoBlock b{};
        com->SetDevice(id);
        if (!com->ReadInfo(b.data(), 64)) return 0xDEADu;
        return Orvane3::GetInfoValue(b.data(), offset, 4);
    }
};

}  // namespace

TEST_F(Libraries, EnumerateAndIdentifyThePresentAnalyzers) {
    // Analyzer 13 is listed although its info block fails to read; 14 is left out because of
    // PRESENT="0".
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
    // Starts at 99 so that a 0 afterwards shows the call really wrote the count.
    uint32_t n = 99;
    EXPECT_TRUE(other->GetDeviceCount(&n));
    EXPECT_EQ(n, 0u);
    other->Close();
}

TEST_F(Libraries, RegistersImagesAndCommandPacketsReachTheDeviceModel) {
    Ids();
    com->SetDevice(11);
    // The file gives this analyzer version 0x77 but no FPGA_LOADED, so the version stays hidden
    // until an image is downloaded.
    EXPECT_EQ(InfoField(11, 16), Orvane3::kFpgaUnconfigured);
    const char image[] = "an image";
    ASSERT_TRUE(com->DownloadImage(image, sizeof image));
    EXPECT_EQ(InfoField(11, 16), 0x77u) << "configured now";

    uint32_t word = 0x12345678, back = 0;
    // The word goes out as its 4 raw bytes and must come back from the same bus and address; back
    // starts at 0, so a read that stores nothing would fail the comparison.
    ASSERT_TRUE(com->Write(Orvane3::kBusRegisters, 0x82000030, 4, 4, &word, 0, 0));
    ASSERT_TRUE(com->Read(Orvane3::kBusRegisters, 0x82000030, 4, 4, &back, 0, 0));
    EXPECT_EQ(back, word);

    // The 16-channel model echoes its command packets on pipe 1.
    struct Echo : Orvane3::IOpration {
        uint8_t reply[16] = {};
        // The write has to come first, because the model answers a read on pipe 1 only while it
        // holds a command. The 14 bytes after the command word are zero.
        BOOL Execute(uint32_t index, Orvane3::IIOInterface* io) override {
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

TEST_F(Libraries, RewritingTheFileScriptsArrivalAndRemoval) {
    Ids();
    com->SetDevice(11);
    const char image[] = "x";
    // Gives analyzer 11 an image, so that the end of the test can show that unplugging loses it.
    ASSERT_TRUE(com->DownloadImage(image, 1));

    Write(file,
          Sim(R"(<ANALYZER ID="12" DEVICE_TYPE="32"/><ANALYZER ID="15" DEVICE_TYPE="4620"/>)"));
    // 11 and 13 are gone, 12 stayed and 15 arrived, all from the rewritten file without opening
    // the interface again.
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{12, 15}));
    EXPECT_EQ(InfoField(11, 8), 0xDEADu);
    EXPECT_EQ(InfoField(15, 8), 4620u);

    Write(file, "<SIMULATOR><ANALYZER ID=\"oops\"/>");  // broken: the last good file stays
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{12, 15}));

    Write(file, Sim(R"(<ANALYZER ID="11" DEVICE_TYPE="4622" FPGA_VERSION="0x77"/>)"));
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{11}));
    EXPECT_EQ(InfoField(11, 16), Orvane3::kFpgaUnconfigured) << "plugged in again: no image";
}

// The numbers sit one past their range: 4294967296 is 2^32 and 65536 is 2^16. Ids are compared by
// value, so "1" and "0x1" clash, but the same id under another interface class is accepted.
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
        // An accepted case has no reason, so the result must match whether the reason is null.
        EXPECT_EQ(ok, c.reason == nullptr) << platform::WideToUtf8(c.text);
        if (c.reason) {
            EXPECT_NE(error.find(c.reason), std::wstring::npos) << platform::WideToUtf8(error);
        }
    }
    // INFO gives the block, the named fields go over it.
    sim::SimulatorConfig config;
    std::wstring error;
    // The digits add up to 16 + 8 + 104 = 128, which is 64 bytes. The first 16 fill bytes 0 to 7,
    // so 2E120000 lands at offset 8 and reads little-endian as 0x122E. The serial number at offset
    // 20 lies among the F digits, so reading 7 there proves the attribute wins, while byte 63
    // keeps its 0xFF.
    ASSERT_TRUE(sim::ParseSimulatorXml(
        L"<SIMULATOR><ANALYZER ID=\"1\" INFO=\"" + std::wstring(16, L'0') + L"2E120000" +
            std::wstring(104, L'F') + L"\" DEVICE_SERIAL=\"7\"/></SIMULATOR>",
        config, error));
    const auto& info = config.analyzers.at(0).info;
    EXPECT_EQ(Orvane3::GetInfoValue(info.data(), 8, 4), 0x122Eu);
    EXPECT_EQ(Orvane3::GetInfoValue(info.data(), 20, 4), 7u);
    EXPECT_EQ(info[63], 0xFF);
}

TEST(SimulatorFile, TheInstalledDefaultHasARegisterModelAndASixteenChannelAnalyzer) {
    sim::SimulatorConfig config;
    std::wstring error;
    ASSERT_TRUE(sim::LoadSimulatorFile(kFolder / "Simulator.xml", config, error))
        << platform::WideToUtf8(error);
    // Must hold before the two entries are indexed; their order in the file matters to the checks
    // below.
    ASSERT_EQ(config.analyzers.size(), 2u);
    EXPECT_EQ(config.analyzers[0].TypeCode(), 4622u);
    EXPECT_EQ(config.analyzers[1].TypeCode(), sim::kSixteenChannelType);
}
