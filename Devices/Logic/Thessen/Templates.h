// The numbers of the logic analyzer module's XML templates (LoadHtmlResource).
#pragma once

#include <cstdint>

namespace thessen {

inline constexpr uint16_t kInfoTemplate = 5000;      // info text with the message table
inline constexpr uint16_t kTypeTemplate = 5001;      // DeviceTypeInfo template
inline constexpr uint16_t kPropertyTemplate = 5005;  // the module's own property sheet
inline constexpr uint16_t kStateTemplate = 5006;     // state text
inline constexpr uint16_t kTriggerTemplate = 5007;   // trigger information ("DEV_TYPE")

}  // namespace thessen
