// Template ids of the decoder host module's own texts.
#pragma once

#include <cstdint>

namespace nimrel {

inline constexpr uint16_t kStateTemplate = 102;
inline constexpr uint16_t kSetupTemplate = 103;
inline constexpr uint16_t kMessageTable = 201;
inline constexpr uint16_t kPropertySheet = 202;

}  // namespace nimrel
