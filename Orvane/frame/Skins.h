// The four colour schemes of the program ("Blue", "Black", "Aqua", "Silver") as Qt palettes
// and a style sheet for the ribbon.
#pragma once

#include <cstdint>

namespace Orvane3 {

// Applies the scheme of the skin index to the whole application; an index outside the table
// applies nothing.  True when a scheme was applied.
bool ApplySkinToApplication(uint32_t index);

}  // namespace Orvane3
