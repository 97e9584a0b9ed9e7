// The numbers of the logic analyzer module's XML templates (LoadHtmlResource).
#pragma once

#include <cstdint>

namespace thessen {

inline constexpr uint16_t kInfoTemplate = 5000;      // info text with the message table
inline constexpr uint16_t kTypeTemplate = 5001;      // DeviceTypeInfo template
inline constexpr uint16_t kPropertyTemplate = 5005;  // the module's own property sheet
inline constexpr uint16_t kStateTemplate = 5006;     // state text
inline constexpr uint16_t kTriggerTemplate = 5007;   // trigger information ("DEV_TYPE")

// The module's message ids, as the message table of its info template (kInfoTemplate)
// numbers them: THESSEN_MSG_X is the message "OV_MSG_X".
enum ThessenMessage : uint32_t {
    THESSEN_MSG_PROJECT_RUN = 100,
    THESSEN_MSG_PROJECT_PAUSE = 101,
    THESSEN_MSG_PROJECT_STOP = 102,
    THESSEN_MSG_DATA_UPDATE = 120,
    THESSEN_MSG_DATA_END = 121,
    THESSEN_MSG_DATA_RESET = 122,
    THESSEN_MSG_DATA_GET_LIST = 123,
    THESSEN_MSG_TRIGGER_DEVICE_LOGIN = 130,
    THESSEN_MSG_TRIGGER_DEVICE_GET_INFO = 131,
    THESSEN_MSG_TRIGGER_DEVICE_SET_INFO = 132,
    THESSEN_MSG_TRIGGER_DEVICE_ACTIVE_MANAGER = 133,
    THESSEN_MSG_TRIGGER_DEVICE_INFO_CHANGE = 134,
    THESSEN_MSG_TRIGGER_MARK_LOGIN = 135,
    THESSEN_MSG_TRIGGER_SET_POINT = 136,
    THESSEN_MSG_FREQUENCY_GET_LIST = 140,
    THESSEN_MSG_FREQUENCY_GET_INFO = 141,
    THESSEN_MSG_LOGIC_PEN_GET_LIST = 150,
    THESSEN_MSG_LOGIC_PEN_GET_INFO = 151,
};

}  // namespace thessen
