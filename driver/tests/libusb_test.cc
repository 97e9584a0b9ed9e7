// The libusb back end without hardware: it starts and ends its event thread, and lists only
// devices with its ids.
#include <gtest/gtest.h>

#include "driver/LibusbBus.h"

namespace eskrel {
namespace {

TEST(LibusbBus, ListsOnlyItsIdsAndEndsCleanly) {
    // Vendor 0 is never assigned: nothing on this machine has it.
    auto bus = CreateLibusbBus({{0x0000, 0x0000}});
    if (!bus) GTEST_SKIP() << "libusb cannot be initialised here";
    EXPECT_TRUE(bus->List().empty());
    EXPECT_EQ(bus->Open({"1-99", 0, 0}), nullptr);
    bus.reset();  // joins the event thread
}

}  // namespace
}  // namespace eskrel
