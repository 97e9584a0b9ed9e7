/*
 * Drives the device registry over the fake interfaces and protocols of a FakeWorld. A test plugs,
 * unplugs or breaks fake devices, calls Update so that the registry scans them, and then reads the
 * registry back through its list and info texts. Those texts are parsed by Listed and Info, so the
 * checks rest on element values and not on the exact bytes. Lock and Unlock are called between
 * scans to show what a scan may change on a device in use and what it must leave alone.
 */
#include <gtest/gtest.h>

#include "Devices/Logic/Tessaly/DeviceRegistry.h"
#include "Devices/Logic/Tessaly/tests/fakes.h"
#include "Devices/Logic/Tessaly/tests/xml_reading.h"

using namespace tessaly_test;
using Orvane3::DeviceKey;

namespace {

// The keys come in document order, so comparing the result with a vector checks the order of the
// list as well. An empty result means no entries or a text that did not parse.
std::vector<std::wstring> Listed(Orvane3::COVDeviceManager& r) {
    std::wstring list;
    EXPECT_TRUE(r.GetList(list));
    return Fields(list, L"/DEVICE_LIST/DEVICE_ID");
}

std::wstring Info(Orvane3::COVDeviceManager& r, uint32_t key, const wchar_t* field) {
    std::wstring info;
    if (!r.GetInfo(key, info)) return L"<no info>";
    return Field(info, std::wstring(L"/DEVICE_INFO/") + field);
}

}  // namespace

// The cases fit id XOR (protocol << 16) XOR interface: 5 on interface 1 gives 4, 65536 with
// protocol 1 cancels to 0, and 0x1234 in the upper half with protocol 2 becomes 0x1236. Key 0 is
// therefore a valid key and cannot serve as a mark for "no device".
TEST(DeviceKey, MixesIdWithProtocolAndInterface) {
    struct Case {
        uint32_t id;
        int protocol, interface;
        uint32_t key;
    } cases[] = {
        {5, 0, 0, 5},
        {5, 0, 1, 4},
        {65536, 1, 0, 0},
        {0x12345678, 2, 3, 0x12365678 ^ 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceKey(c.id, c.protocol, c.interface), c.key) << c.id;
    }
}

TEST(DeviceRegistry, ListsDevicesOfEveryInterfaceUnderTheirKeys) {
    FakeWorld w(2, 2);
    w.Plug(0, 5, 0, Block(4622));
    w.Plug(1, 5, 0, Block(4622));
    w.Plug(0, 65536, 1, Block(32));  // only the second protocol knows it: key 0
    ASSERT_TRUE(w.registry->Update());
    // Plugged as 5, 4, 0 but expected in ascending order of key.
    EXPECT_EQ(Listed(*w.registry), (std::vector<std::wstring>{L"0", L"4", L"5"}));

    // The interface and communication indexes count from 1, DEVICE_INDEX from 0 within its
    // interface: id 65536 is the second device of the first interface and so has 1.
    EXPECT_EQ(Info(*w.registry, 5, L"INTERFACE_INDEX"), L"1");
    EXPECT_EQ(Info(*w.registry, 5, L"COMMUNICATION_INDEX"), L"1");
    EXPECT_EQ(Info(*w.registry, 5, L"DEVICE_INDEX"), L"0");
    EXPECT_EQ(Info(*w.registry, 4, L"INTERFACE_INDEX"), L"2");
    EXPECT_EQ(Info(*w.registry, 0, L"COMMUNICATION_INDEX"), L"2");
    EXPECT_EQ(Info(*w.registry, 0, L"DEVICE_INDEX"), L"1");
    EXPECT_EQ(Info(*w.registry, 0, L"DEVICE_ID"), L"65536");
    EXPECT_EQ(Info(*w.registry, 0, L"DEVICE_TYPE_NAME"), L"Nustek");
}

TEST(DeviceRegistry, DevicesWhoseKeysWouldCollideKeepTheirOwnRecords) {
    // id 4 on interface 0 and id 5 on interface 1 both make key 4.
    FakeWorld w(2, 1);
    w.Plug(0, 4, 0, Block(4622, 111));
    w.Plug(1, 5, 0, Block(4613, 222));
    w.registry->Update();
    auto listed = Listed(*w.registry);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], L"4");
    // The replacement key is read from the list, not assumed: the test only requires that it
    // differs from 4 and stays the same.
    uint32_t other = std::stoul(listed[1]);
    EXPECT_EQ(Info(*w.registry, 4, L"DEVICE_SERIAL"), L"111");
    EXPECT_EQ(Info(*w.registry, other, L"DEVICE_SERIAL"), L"222");
    EXPECT_EQ(Info(*w.registry, other, L"INTERFACE_INDEX"), L"2");

    // The keys stay as they are across rescans, and each device is still told apart:
    // removing the first leaves the second listed under its own key.
    w.registry->Update();
    EXPECT_EQ(Listed(*w.registry), listed);
    w.Unplug(0, 4);
    w.registry->Update();
    // Key 4 is free now and is what this device's own numbers mix to, so a registry that worked
    // out keys afresh on each scan would move the device and fail here.
    EXPECT_EQ(Listed(*w.registry), (std::vector<std::wstring>{listed[1]}));
    EXPECT_EQ(Info(*w.registry, other, L"DEVICE_SERIAL"), L"222");
}

TEST(DeviceRegistry, LockAndUnlockFollowPresenceAndState) {
    FakeWorld w(1, 1);
    w.Plug(0, 1, 0, Block(4622));
    w.Plug(0, 2, 0, Block(4622));
    w.registry->Update();
    auto& r = *w.registry;
    EXPECT_FALSE(r.Unlock(1)) << "unlocking a free device";
    EXPECT_TRUE(r.Lock(1));
    EXPECT_FALSE(r.Lock(1)) << "locking a locked device";
    EXPECT_FALSE(r.Lock(99)) << "unknown key";
    EXPECT_EQ(Info(r, 1, L"ISUSING"), L"1");
    EXPECT_EQ(Info(r, 2, L"ISUSING"), L"0");

    // Device 2 is not locked, so the scan that misses it drops its record; device 1 below is
    // locked and its record outlives the device until Unlock.
    w.Unplug(0, 2);
    r.Update();
    EXPECT_FALSE(r.Lock(2)) << "a device that went away";
    EXPECT_EQ(Info(r, 2, L"ISUSING"), L"<no info>");
    w.Unplug(0, 1);
    r.Update();
    EXPECT_TRUE(r.Unlock(1)) << "a locked device that went away can be freed";
    // The first Unlock has released the absent device, so a second one finds nothing left to free.
    EXPECT_FALSE(r.Unlock(1));
}

TEST(DeviceRegistry, ALockedDeviceComesBackLockedWithTheBlockItHadBefore) {
    FakeWorld w(1, 1);
    w.Plug(0, 7, 0, Block(4622, 1));
    w.registry->Update();
    ASSERT_TRUE(w.registry->Lock(7));
    w.Unplug(0, 7);
    w.registry->Update();
    // A locked device that is away keeps its record but is not listed; the list shows only what is
    // present.
    EXPECT_TRUE(Listed(*w.registry).empty());

    w.Plug(0, 7, 0, Block(4622, 2));  // it reads differently now
    w.registry->Update();
    EXPECT_EQ(Listed(*w.registry), (std::vector<std::wstring>{L"7"}));
    EXPECT_EQ(Info(*w.registry, 7, L"ISUSING"), L"1");
    // Serial 1 and not 2: a scan does not replace the block of a device while a client holds it.
    EXPECT_EQ(Info(*w.registry, 7, L"DEVICE_SERIAL"), L"1");

    // Once free, a rescan reads the block again.
    w.registry->Unlock(7);
    w.registry->Update();
    EXPECT_EQ(Info(*w.registry, 7, L"DEVICE_SERIAL"), L"2");
}

TEST(DeviceRegistry, UnreadableDevicesGetNoRecordAndKnownOnesKeepTheirLastGoodBlock) {
    FakeWorld w(1, 1);
    // The ids and the readable blocks are set separately here, so that a device can be enumerated
    // while its block does not read.
    w.interfaces[0]->ids = {1, 2};
    w.protocols[0]->serves[{w.interfaces[0], 1}] = Block(4622, 10);
    w.protocols[0]->serves[{w.interfaces[0], 2}] = Block(0);  // type 0: not an analyzer
    w.registry->Update();
    EXPECT_EQ(Listed(*w.registry), (std::vector<std::wstring>{L"1"}));

    // Only the block goes; id 1 is still enumerated, which is what sets this case apart from an
    // unplugged device.
    w.protocols[0]->serves.erase({w.interfaces[0], 1});  // its block no longer reads
    w.registry->Update();
    EXPECT_EQ(Listed(*w.registry), (std::vector<std::wstring>{L"1"}));
    EXPECT_EQ(Info(*w.registry, 1, L"DEVICE_SERIAL"), L"10");
}

TEST(DeviceRegistry, FailedEnumerationCallsMakeNoPhantomDevices) {
    FakeWorld w(2, 1);
    w.Plug(0, 3, 0, Block(4622));
    w.Plug(0, 4, 0, Block(4622));
    w.protocols[0]->serves[{w.interfaces[1], 0}] = Block(4622);  // id 0 would read
    w.interfaces[1]->countFails = true;  // must not reuse the first interface's count
    w.interfaces[0]->idFails = {0};      // must not be taken for id 0
    w.registry->Update();
    // Id 3 sits at the position whose id call fails, so only 4 is left. A phantom id 0 on the
    // second interface would show up as key 1 (0 XOR 1).
    EXPECT_EQ(Listed(*w.registry), (std::vector<std::wstring>{L"4"}));
}

TEST(DeviceRegistry, InfoReportsTheBlockFieldsAndTheModelName) {
    struct Case {
        uint32_t type;
        const wchar_t* name;
    } cases[] = {{4609, L"Brenna"}, {4624, L"Lovrane"}, {7, L"Mervok"},
                 {33, L"Osprel"},   {4612, L"Unknown"}, {99999, L"Unknown"}};
    for (const auto& c : cases) {
        FakeWorld w(1, 1);
        // Values with the top bit set show that the fields are printed unsigned: read as signed,
        // this serial would come out as -2 and the temperature below as -1.
        auto block = Block(c.type, 0xFFFFFFFEu);
        Orvane3::SetInfoValue(block.data(), 28, 2, 0x0200);  // USB_VERSION
        Orvane3::SetInfoValue(block.data(), 44, 2, 0xFFFF);  // SYSTEM_TEMP
        w.Plug(0, 1, 0, block);
        w.registry->Update();
        EXPECT_EQ(Info(*w.registry, 1, L"DEVICE_TYPE_NAME"), c.name) << c.type;
        EXPECT_EQ(Info(*w.registry, 1, L"DEVICE_TYPE"), std::to_wstring(c.type));
        EXPECT_EQ(Info(*w.registry, 1, L"DEVICE_SERIAL"), L"4294967294");
        EXPECT_EQ(Info(*w.registry, 1, L"USB_VERSION"), L"512");
        EXPECT_EQ(Info(*w.registry, 1, L"SYSTEM_TEMP"), L"65535");
    }
    // The elements come in the reply's order.
    FakeWorld w(1, 1);
    w.Plug(0, 1, 0, Block(4622));
    w.registry->Update();
    std::wstring info;
    ASSERT_TRUE(w.registry->GetInfo(1, info));
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    ASSERT_TRUE(doc.LoadXmlTextToDocument(info));
    std::vector<std::string> names;
    // The walk takes every child node, not just elements, so a stray text node in the tree would
    // add a name and fail the comparison.
    for (xmlNode* n = doc.GetDocumentElement()->children; n; n = n->next) {
        names.emplace_back(reinterpret_cast<const char*>(n->name));
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{
                  "ID",           "ISUSING",         "INTERFACE_INDEX", "COMMUNICATION_INDEX",
                  "DEVICE_INDEX", "DEVICE_ID",       "BOOTVERSION",     "DEVICE_TYPE",
                  "FIRM_VERSION", "FPGA_VERSION",    "DEVICE_SERIAL",   "PRODUCT_DATE",
                  "USB_VERSION",  "UPGRADE_FLAG",    "VOL_120",         "VOL_12",
                  "VOL_33",       "VOL_25",          "VOL_50",          "FPGA_TEMP",
                  "SYSTEM_TEMP",  "DEVICE_TYPE_NAME"}));
}

TEST(DeviceRegistry, AnEmptyListHasNoChildrenAndDestructionClosesTheInterfaces) {
    // Declared outside the inner scope because the fake interface reports through this pointer
    // while the world is being destroyed.
    bool closed = false;
    {
        FakeWorld w(1, 1);
        w.interfaces[0]->closed = &closed;
        w.registry->Update();
        std::wstring list;
        w.registry->GetList(list);
        // Checked before the empty list: Listed is also empty for a text that does not parse, so
        // the root name proves that a real document came back.
        EXPECT_EQ(RootName(platform::WideToCp936(list)), L"DEVICE_LIST");
        EXPECT_TRUE(Listed(*w.registry).empty());
    }
    EXPECT_TRUE(closed);
}
