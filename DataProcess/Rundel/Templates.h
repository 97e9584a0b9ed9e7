// The numbers of the processing module's XML templates (LoadHtmlResource).
#pragma once

#include <cstdint>

namespace rundel {

inline constexpr uint16_t kInfoTemplate = 2001;   // info text with the message table
inline constexpr uint16_t kTypeTemplate = 2002;   // DeviceTypeInfo template
inline constexpr uint16_t kStateTemplate = 2004;  // state text (a format text)

}  // namespace rundel
