// Torvik's USB back end: the protocol library's control frames reach an analyzer through
// Eskrel's device object and slots, arrivals and removals follow the bus, and its file chooses
// the bus and the ids.
#include <gtest/gtest.h>

#include <fstream>

#include "Devices/Logic/Grendal/Communication.h"
#include "Devices/Logic/Torvik/SimInterface.h"
#include "Devices/Logic/Torvik/SimulatedUsbBus.h"
#include "Devices/Logic/Torvik/UsbConfig.h"
#include "Devices/Logic/Torvik/UsbInterface.h"
#include "testsupport/TempFolder.h"

namespace torvik {
namespace {

// Without the INTERFACE attribute the analyzer belongs to SimInterface and the simulated USB bus
// does not list it. The class name is narrowed one character at a time, which suits ASCII text.
std::string UsbAnalyzer(uint32_t id, uint32_t serial, bool usb = true) {
    std::string s = "<ANALYZER ID=\"" + std::to_string(id) +
                    "\" DEVICE_TYPE=\"4622\" DEVICE_SERIAL=\"" + std::to_string(serial) + "\"";
    if (usb) {
        std::wstring cls = kSimulatedUsbClass;
        s += " INTERFACE=\"" + std::string(cls.begin(), cls.end()) + "\"";
    }
    return s + "/>";
}

struct TorvikUsb : ::testing::Test {
    testsupport::TempFolder dir;
    std::filesystem::path file = dir.path() / "Simulator.xml";
    // Writes under a temporary name and renames, so that a reader of the file never meets half a
    // document. The stream is a temporary object, closed at the end of its statement and so before
    // the rename.
    void Write(const std::vector<std::string>& analyzers) {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SIMULATOR>\n";
        for (const auto& a : analyzers) text += a + "\n";
        std::ofstream(file.string() + ".tmp") << text << "</SIMULATOR>\n";
        std::filesystem::rename(file.string() + ".tmp", file);
    }
};

// Follows one analyzer through arrival, use, removal and return. The second analyzer in the file
// lacks the USB class and must stay invisible here.
TEST_F(TorvikUsb, ProtocolFramesReachAUsbAnalyzerThroughTheLayer) {
    Write({UsbAnalyzer(0x1001, 777), UsbAnalyzer(0x1002, 5, false)});
    sim::Simulator simulator(file);
    UsbInterface usb(CreateSimulatedUsbBus(simulator, 0x1209, 0x0001));
    platform::Guid guid;
    ASSERT_TRUE(platform::ParseGuid(Orvane3::kAnalyzerInterfaceGuid, guid));
    ASSERT_TRUE(usb.Open(&guid));
    uint32_t count = 0, id = 0;
    ASSERT_TRUE(usb.GetDeviceCount(&count));
    ASSERT_EQ(count, 1u);  // only the analyzer of the USB class
    ASSERT_TRUE(usb.GetDeviceId(0, &id));
    // The reported id comes from the interface's own counter, not from the 0x1001 in the file.
    EXPECT_EQ(id, kUsbIdBase + 1);

    grendal::Communication protocol;
    protocol.SetInterface(&usb);
    ASSERT_TRUE(protocol.SetDevice(id));
    uint8_t info[64] = {};
    ASSERT_TRUE(protocol.ReadInfo(info, sizeof info));
    EXPECT_EQ(Orvane3::GetInfoValue(info, 20, 4), 777u);  // DEVICE_SERIAL
    EXPECT_EQ(Orvane3::GetInfoValue(info, Orvane3::kDeviceTypeOffset, 2), 4622u);

    // Removal: the device leaves the enumeration and the protocol finds it no more.
    Write({});
    // The enumeration is what removes the device; until it runs, the old snapshot stays in use.
    ASSERT_TRUE(usb.GetDeviceCount(&count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(protocol.ReadInfo(info, sizeof info));
    // Starts at 1 so that the check below proves that a failing Read clears it.
    uint32_t done = 1;
    EXPECT_FALSE(usb.Read(0, 0, info, 4, &done, 100));
    EXPECT_EQ(done, 0u);

    // It comes back with a new id.
    Write({UsbAnalyzer(0x1001, 777)});
    // The previous enumeration dropped the path, so the analyzer counts as an arrival and takes
    // the next number.
    ASSERT_TRUE(usb.GetDeviceCount(&count));
    ASSERT_EQ(count, 1u);
    ASSERT_TRUE(usb.GetDeviceId(0, &id));
    EXPECT_EQ(id, kUsbIdBase + 2);
}

// The third analyzer repeats the file id 0x1001. The ids still differ, because the USB one is
// reported from kUsbIdBase upwards.
TEST_F(TorvikUsb, AUsbAnalyzerStandsBesideTheSimulatedOnes) {
    Write({UsbAnalyzer(0x1001, 1, false), UsbAnalyzer(0x2001, 2, false), UsbAnalyzer(0x1001, 3)});
    sim::Simulator simulator(file);
    // Allocated with new because Close deletes the composite after closing its parts.
    auto* both = new CompositeInterface(
        {new SimInterface(simulator), new UsbInterface(CreateSimulatedUsbBus(simulator, 1, 2))});
    platform::Guid guid;
    ASSERT_TRUE(platform::ParseGuid(Orvane3::kAnalyzerInterfaceGuid, guid));
    ASSERT_TRUE(both->Open(&guid));
    uint32_t count = 0;
    // Fills the counts {2, 1} that the index lookups below depend on.
    ASSERT_TRUE(both->GetDeviceCount(&count));
    ASSERT_EQ(count, 3u);
    std::vector<uint32_t> ids(3);
    for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(both->GetDeviceId(i, &ids[i]));
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x1001, 0x2001, kUsbIdBase + 1}));
    uint32_t serials[3];
    // A new protocol object for each id: the serials 1, 2, 3 show that the frames reach the device
    // its id names, across both parts.
    for (uint32_t i = 0; i < 3; ++i) {
        grendal::Communication protocol;
        protocol.SetInterface(both);
        ASSERT_TRUE(protocol.SetDevice(ids[i]));
        uint8_t info[64] = {};
        ASSERT_TRUE(protocol.ReadInfo(info, sizeof info)) << i;
        serials[i] = Orvane3::GetInfoValue(info, 20, 4);
    }
    EXPECT_EQ(serials[0], 1u);
    EXPECT_EQ(serials[1], 2u);
    EXPECT_EQ(serials[2], 3u);
    uint32_t id;
    // Index 3 is reduced by 2 and by 1 and finds no part left.
    EXPECT_FALSE(both->GetDeviceId(3, &id));
    both->Close();
}

// An absent USB element means None, while a USB element without BUS means Libusb. Numbers may be
// decimal or hexadecimal with either 0x or 0X, so 24576 is 0x6000; 0x10000 does not fit in 16 bits
// and is refused. Malformed rows leave their bus and ids unused.
TEST(TorvikUsbConfig, Texts) {
    using Bus = UsbConfig::Bus;
    struct Case {
        const wchar_t* text;
        bool ok;
        Bus bus;
        eskrel::UsbIds ids;
    } cases[] = {
        {L"<TORVIK/>", true, Bus::None, {{0x1209, 1}}},
        {L"<TORVIK><USB/></TORVIK>", true, Bus::Libusb, {{0x1209, 1}}},
        {L"<TORVIK><USB BUS=\"simulated\"><DEVICE VENDOR=\"0x1d50\" PRODUCT=\"24576\"/>"
         L"<DEVICE VENDOR=\"1\" PRODUCT=\"0XFFFF\"/></USB></TORVIK>",
         true,
         Bus::Simulated,
         {{0x1d50, 0x6000}, {1, 0xFFFF}}},
        {L"<TORVIK><USB BUS=\"none\"/></TORVIK>", true, Bus::None, {{0x1209, 1}}},
        {L"<TORVIK><USB BUS=\"serial\"/></TORVIK>", false, Bus::None, {}},
        {L"<TORVIK><USB><DEVICE VENDOR=\"0x10000\" PRODUCT=\"1\"/></USB></TORVIK>",
         false,
         Bus::None,
         {}},
        {L"<TORVIK><USB><DEVICE VENDOR=\"0x12\"/></USB></TORVIK>", false, Bus::None, {}},
        {L"<OTHER/>", false, Bus::None, {}},
        {L"<TORVIK>", false, Bus::None, {}},
    };
    for (const auto& c : cases) {
        // New for each row, so a row without DEVICE elements sees the default ids and not those of
        // the row before.
        UsbConfig config;
        std::wstring error;
        ASSERT_EQ(ParseUsbConfig(c.text, config, &error), c.ok) << testing::PrintToString(c.text);
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(config.bus, c.bus) << testing::PrintToString(c.text);
        EXPECT_EQ(config.ids, c.ids) << testing::PrintToString(c.text);
    }
}

}  // namespace
}  // namespace torvik
