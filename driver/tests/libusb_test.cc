// The libusb back end over a machine's USB as umockdev presents it (sysfs, udev and the usbfs
// device nodes of a root hub, a hub on its port 1, an analyzer on port 4 of that hub and a
// device of other ids on port 2): the devices it lists for its ids, at the port paths the
// server shows, and opening them.  The case runs itself again under umockdev-run, which
// scripts/setup installs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/LibusbBus.h"
#include "testsupport/TempFolder.h"

namespace eskrel {
namespace {

// Device descriptor, then one configuration with one interface and one endpoint.
constexpr const char* kDevices = R"(P: /devices/pci0000:00/0000:00:14.0/usb1
N: bus/usb/001/001
E: DEVNAME=/dev/bus/usb/001/001
E: DEVTYPE=usb_device
E: DRIVER=usb
E: SUBSYSTEM=usb
E: BUSNUM=001
E: DEVNUM=001
A: busnum=1
A: devnum=1
A: speed=480
A: idVendor=1d6b
A: idProduct=0002
H: descriptors=12010002090000406B1D020000010102030109021900010100803209040000010900000007058103040001

P: /devices/pci0000:00/0000:00:14.0/usb1/1-1
N: bus/usb/001/002
E: DEVNAME=/dev/bus/usb/001/002
E: DEVTYPE=usb_device
E: DRIVER=usb
E: SUBSYSTEM=usb
E: BUSNUM=001
E: DEVNUM=002
A: busnum=1
A: devnum=2
A: speed=480
A: idVendor=05e3
A: idProduct=0608
H: descriptors=1201000209000040E305080600010102030109021900010100803209040000010900000007058103010001

P: /devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.4
N: bus/usb/001/003
E: DEVNAME=/dev/bus/usb/001/003
E: DEVTYPE=usb_device
E: DRIVER=usb
E: SUBSYSTEM=usb
E: BUSNUM=001
E: DEVNUM=003
A: busnum=1
A: devnum=3
A: speed=480
A: idVendor=1209
A: idProduct=0001
H: descriptors=12010002FF000040091201000001010203010902190001010080320904000001FF00000007058102000201

P: /devices/pci0000:00/0000:00:14.0/usb1/1-2
N: bus/usb/001/004
E: DEVNAME=/dev/bus/usb/001/004
E: DEVTYPE=usb_device
E: DRIVER=usb
E: SUBSYSTEM=usb
E: BUSNUM=001
E: DEVNUM=004
A: busnum=1
A: devnum=4
A: speed=12
A: idVendor=046d
A: idProduct=c077
H: descriptors=12010002000000406D0477C000010102030109021900010100803209040000010300000007058103040001
)";

bool UnderUmockdev() {
    return std::getenv("UMOCKDEV_DIR") != nullptr;
}

// Runs this test program's case again under umockdev-run with the devices above; its exit code.
int RunUnderUmockdev(const std::string& test) {
    const testsupport::TempFolder folder("libusb_test");
    if (!testsupport::WriteFileBytes(folder / "usb.umockdev", kDevices)) return -1;
    const std::string devices = (folder / "usb.umockdev").string();
    const std::string filter = "--gtest_filter=" + test;
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) return -1;
    const pid_t child = fork();
    if (child == 0) {
        // The address sanitizer's runtime is not the first library once umockdev preloads its
        // own.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options =
            std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        execlp("umockdev-run", "umockdev-run", "--device", devices.c_str(), "--", self.c_str(),
               filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string CurrentTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

TEST(LibusbBus, ListsAndOpensTheDevicesOfItsIdsAtTheirPortPaths) {
    if (!UnderUmockdev()) {
        const int code = RunUnderUmockdev(CurrentTest());
        ASSERT_NE(code, 127) << "umockdev-run is missing: scripts/setup installs umockdev";
        EXPECT_EQ(code, 0) << "the case under umockdev failed (its output is above)";
        return;
    }
    const struct {
        const char* what;
        UsbIds ids;
        std::vector<BusDeviceId> listed;
    } cases[] = {
        {"the analyzer behind the hub",
         {{kDefaultVendorId, kDefaultProductId}},
         {{"1-1.4", 0x1209, 0x0001}}},
        {"ids nothing has", {{0x0000, 0x0000}}, {}},
        {"two pairs of ids",
         {{0x046d, 0xc077}, {kDefaultVendorId, kDefaultProductId}},
         {{"1-1.4", 0x1209, 0x0001}, {"1-2", 0x046d, 0xc077}}},
        {"a root hub has no port: its bus and address",
         {{0x1d6b, 0x0002}},
         {{"1:1", 0x1d6b, 0x0002}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bus = CreateLibusbBus(c.ids);
        ASSERT_NE(bus, nullptr);
        std::vector<BusDeviceId> listed = bus->List();
        std::sort(listed.begin(), listed.end(),
                  [](const BusDeviceId& a, const BusDeviceId& b) { return a.path < b.path; });
        ASSERT_EQ(listed.size(), c.listed.size());
        for (size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].path, c.listed[i].path);
            EXPECT_EQ(listed[i].vendor, c.listed[i].vendor);
            EXPECT_EQ(listed[i].product, c.listed[i].product);
        }
        bus.reset();  // joins the event thread
    }

    auto bus = CreateLibusbBus({{kDefaultVendorId, kDefaultProductId}});
    ASSERT_NE(bus, nullptr);
    const std::vector<BusDeviceId> listed = bus->List();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_NE(bus->Open(listed[0]), nullptr) << "its usbfs node opens";
    EXPECT_EQ(bus->Open({"1-3", kDefaultVendorId, kDefaultProductId}), nullptr)
        << "no device at that port";
}

}  // namespace
}  // namespace eskrel
