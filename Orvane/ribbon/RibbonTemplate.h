// The main ribbon template of the program (template resource 500).
#pragma once

#include <cstdint>
#include <string>

namespace Orvane3 {

constexpr uint16_t kRibbonTemplateResource = 500;

// The template's text.
std::wstring LoadMainRibbonTemplate();

}  // namespace Orvane3
