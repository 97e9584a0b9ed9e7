// The libusb back end of Eskrel's bus seam: the analyzers whose vendor and product ids are in
// its list, opened through usbfs.  One event thread per bus completes the transfers.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "driver/Bus.h"

namespace eskrel {

// The vendor and product ids the layer enumerates unless its configuration names others
// (pid.codes' test product, a placeholder until the analyzers' own ids are assigned).
inline constexpr uint16_t kDefaultVendorId = 0x1209;
inline constexpr uint16_t kDefaultProductId = 0x0001;

using UsbIds = std::vector<std::pair<uint16_t, uint16_t>>;

// nullptr when libusb cannot be initialised (no usbfs, for example).
std::unique_ptr<IBus> CreateLibusbBus(UsbIds ids);

}  // namespace eskrel
