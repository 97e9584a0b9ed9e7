// The numbers of the bus-split module's XML templates (LoadHtmlResource).
#pragma once

#include <cstdint>

namespace ulvar {

inline constexpr uint16_t kInfoTemplate = 7002;     // info text with the message table
inline constexpr uint16_t kTypeTemplate = 7003;     // DeviceTypeInfo template
inline constexpr uint16_t kBusInfoTemplate = 7004;  // a bus description; not used by the module
inline constexpr uint16_t kStateTemplate = 7006;    // state text (a format text)

}  // namespace ulvar
