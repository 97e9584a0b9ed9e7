// Binding the I/O-interface and protocol libraries named in "ServerConfig.xml", as a driver in
// its own folder below "Devices/Logic" does, with the real libraries of the build.
#include <gtest/gtest.h>

#include <fstream>

#include "DeviceAPI/DeviceLibraries.h"
#include "DeviceAPI/ThessenBase.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "platform/text.h"
#include "sim_rig.h"
#include "testsupport/TempFolder.h"

namespace {

using namespace Orvane3;
namespace fs = std::filesystem;

// Each test gets a folder of its own inside the real "Devices/Logic", with the configuration in
// top and the driver's folder one level below it. That is why "..\Torvik.dll" in the configuration
// reaches logic/Torvik.so: the path counts from top, not from the driver's folder. The members are
// initialised in this order, each path from one above it.
struct Binding : ::testing::Test {
    fs::path logic = fs::path(ORVANE_BIN_DIR) / "Devices/Logic";
    fs::path top = logic / rig::UniqueName("bind");
    fs::path driver = top / "Jarnel";
    testsupport::TempFolder scratch{"bind"};
    fs::path simFile = scratch / "simulator.xml";

    // The id 21 and type 4622 written here are what the first test selects and reads back. The
    // variable has to be set before a loaded library first looks for its simulator file.
    void SetUp() override {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        fs::create_directories(driver);
        std::ofstream(simFile) << "<SIMULATOR><ANALYZER ID=\"21\" DEVICE_TYPE=\"4622\" "
                                  "FPGA_VERSION=\"5\"/></SIMULATOR>";
        // The simulator of the loaded library reads the file named here.
        setenv(sim::kSimulatorFileVariable, simFile.c_str(), 1);
    }
    // top lies in the build's output, so it would stay there after the run.
    void TearDown() override {
        fs::remove_all(top);
    }
    // Replaces any earlier configuration. The stream is a temporary, closed at the end of the
    // statement, so the file is complete before BindLibraries reads it.
    void Config(const std::string& interfaces, const std::string& protocols) {
        std::ofstream(top / "ServerConfig.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DEVICE_SERVER><INTERFACE_INFO>"
            << interfaces << "</INTERFACE_INFO><PROTOCOL_INFO>" << protocols
            << "</PROTOCOL_INFO></DEVICE_SERVER>";
    }
    static std::string Interface(const std::string& path) {
        return "<INTERFACE><PATH>" + path + "</PATH><GUID>" +
               platform::WideToUtf8(kAnalyzerInterfaceGuid) + "</GUID></INTERFACE>";
    }
    static std::string Protocol(const std::string& path) {
        return "<PROTOCOL><PATH>" + path + "</PATH></PROTOCOL>";
    }
};

}  // namespace

TEST_F(Binding, ConfiguredLibrariesFollowTheNullObjects) {
    // A real library, outside the program's folders.
    const fs::path outside = scratch / "elsewhere.so";
    // A copy of a library that does load, so its refusal can only come from where it lies.
    fs::copy_file(logic / "Torvik.so", outside);
    // The third path climbs eight folders before going down to the copy; steps beyond the root
    // stay at the root.
    Config(Interface("..\\Torvik.dll") + Interface("missing.dll") +
               Interface("../../../../../../../.." + outside.string()),
           Protocol("..\\Torvik.dll") + Protocol("..\\Grendal.dll"));
    std::vector<IOInterfacePtr> interfaces;
    std::vector<CommunicationPtr> protocols;
    std::vector<std::wstring> messages;
    ASSERT_TRUE(BindLibraries(driver, interfaces, protocols, &messages));
    // Position 0 is the null object and position 1 Torvik; three entries are configured, but just
    // one adds to the list.
    ASSERT_EQ(interfaces.size(), 2u) << "a missing library and one outside take no position";
    ASSERT_EQ(protocols.size(), 2u) << "a library without the protocol exports is skipped";
    // One message for each entry left out, in file order: the missing library, the one outside,
    // then Grendal among the protocols.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[1].find(L"refused"), std::wstring::npos)
        << platform::WideToUtf8(messages[1]);
    EXPECT_NE(dynamic_cast<VirtualIOInterface*>(interfaces[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<VirtualCommunication*>(protocols[0].get()), nullptr);

    // Positions from a DEVICE_INFO: 1 is the configured pair; anything beyond either list
    // (or below 0) gets the null objects, which answer nothing.
    for (int64_t position : {2, 3, 1000, -1, 0}) {
        // Both lists hold two entries here, so 2 is the first position past the end.
        EXPECT_EQ(EntryAt(protocols, position), protocols[0]) << position;
        EXPECT_EQ(EntryAt(interfaces, position), interfaces[0]) << position;
    }
    const CommunicationPtr protocol = EntryAt(protocols, 1);
    protocol->SetInterface(EntryAt(interfaces, 1).get());
    protocol->SetDevice(21);
    uint8_t block[64] = {};
    ASSERT_TRUE(protocol->ReadInfo(block, 64));
    // The type is little-endian at bytes 8 and 9: 4622 is 0x120E, so 0x0E comes first, then 0x12.
    EXPECT_EQ(block[8] | block[9] << 8, 4622);

    // A capture start's image request reaches the analyzer on a pool thread; its log, read
    // through the library's simulator, holds the image's bytes.
    CThessenBase base(*FindModel(L"Jarnel"), rig::DriverFolder());
    base.SetLibraries(protocol, EntryAt(interfaces, 1));
    CThessenParam p(*FindModel(L"Jarnel"));
    ASSERT_TRUE(base.LoadImage(p));
    // The request runs on another thread, so the log may lack the download until this returns.
    base.WaitForImage();
    // The same file as the bound protocol's, so its export leads to the simulator that took the
    // download.
    platform::Library torvik = platform::LoadLibrary(platform::PathToWide(logic / "Torvik.so"));
    auto simulator = torvik.GetExportAs<sim::Simulator* (*)()>("OrvaneSimulator");
    ASSERT_TRUE(simulator);
    auto analyzer = simulator()->Find(rig::AnalyzerClass(), 21);
    ASSERT_TRUE(analyzer);
    const auto log = analyzer->Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().op, sim::LogEntry::kDownloadImage);
    // Just the first 24 characters are compared; the rest of the image is left open.
    EXPECT_EQ(log.back().data.substr(0, 24), "ORVANE-SIM-FPGA Jarnel 1");

    // Binding again appends a fresh set: the first positions keep their objects.
    ASSERT_TRUE(BindLibraries(driver, interfaces, protocols));
    // Two old entries plus two new ones: the second call adds its own null object as well as
    // Torvik.
    EXPECT_EQ(interfaces.size(), 4u);
    EXPECT_EQ(EntryAt(protocols, 1), protocol);
    fs::remove(outside);
}

TEST_F(Binding, MissingFilesAndBrokenEntries) {
    std::vector<IOInterfacePtr> interfaces;
    std::vector<CommunicationPtr> protocols;
    ASSERT_TRUE(BindLibraries(driver, interfaces, protocols)) << "no file: only null objects";
    EXPECT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(protocols.size(), 1u);

    Config("", "<PROTOCOL><GUID/></PROTOCOL>" + Protocol("..\\Grendal.dll"));
    // BindLibraries appends, so entries left from the call before would be counted again below.
    interfaces.clear();
    protocols.clear();
    EXPECT_FALSE(BindLibraries(driver, interfaces, protocols)) << "an entry without PATH";
    EXPECT_EQ(protocols.size(), 1u) << "the reading stopped there";

    // The elements are never closed, so the text does not parse. Unlike a readable file with a
    // broken entry, this counts as success, just as having no file does.
    std::ofstream(top / "ServerConfig.xml") << "<DEVICE_SERVER><INTERFACE_INFO>";
    interfaces.clear();
    protocols.clear();
    EXPECT_TRUE(BindLibraries(driver, interfaces, protocols)) << "not XML: only null objects";
    EXPECT_EQ(interfaces.size(), 1u);
}
