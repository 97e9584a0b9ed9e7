// GUIDs in the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    bool IsNull() const;
    auto operator<=>(const Guid&) const = default;
    bool operator==(const Guid&) const = default;
};
static_assert(sizeof(Guid) == 16);

// Accepts the 36-character form with or without braces, hex digits in any case.
bool ParseGuid(std::wstring_view text, Guid& out);
// Upper-case digits, with braces unless `braces` is false.
std::wstring FormatGuid(const Guid& guid, bool braces = true);
// A new random (version 4) GUID.
Guid NewGuid();
// Two GUID texts name the same GUID (case and braces ignored); false when either is malformed.
bool SameGuidText(std::wstring_view a, std::wstring_view b);

}  // namespace platform
