// Torvik's own configuration, "Torvik.xml" beside the library ($ORVANE_TORVIK names another
// file for a test):
//   <TORVIK>
//     <USB BUS="libusb">                       "libusb": analyzers on this machine's USB;
//       <DEVICE VENDOR="0x1209" PRODUCT="0x0001"/>   "simulated": the simulated analyzers of the
//     </USB>                                   simulated USB class; "none": no USB back end
//   </TORVIK>
// A missing file means "libusb" with the default ids; a file that cannot be read or parsed
// means no USB back end (logged).
#pragma once

#include <filesystem>
#include <string>

#include "driver/LibusbBus.h"

namespace torvik {

inline constexpr const char* kTorvikFileVariable = "ORVANE_TORVIK";
inline constexpr const wchar_t* kTorvikFileName = L"Torvik.xml";

struct UsbConfig {
    enum class Bus { None, Libusb, Simulated } bus = Bus::Libusb;
    eskrel::UsbIds ids{{eskrel::kDefaultVendorId, eskrel::kDefaultProductId}};
};

// False and `error` set when the text is not a TORVIK document or a DEVICE is malformed.
bool ParseUsbConfig(std::wstring_view text, UsbConfig& config, std::wstring* error);
// $ORVANE_TORVIK when set, else `folder`/Torvik.xml.
std::filesystem::path TorvikFile(const std::filesystem::path& folder);
UsbConfig LoadUsbConfig(const std::filesystem::path& file);

}  // namespace torvik
