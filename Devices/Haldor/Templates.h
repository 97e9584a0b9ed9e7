// The numbers of the stored-data source module's XML templates (LoadHtmlResource).
#pragma once

#include <cstdint>

namespace haldor {

inline constexpr uint16_t kInfoTemplate = 1000;      // info text with the message table
inline constexpr uint16_t kSettingsTemplate = 1001;  // the settings sheet
inline constexpr uint16_t kStateTemplate = 1002;     // state text (a format text)
inline constexpr uint16_t kTypeTemplate = 1003;      // DeviceTypeInfo template

}  // namespace haldor
