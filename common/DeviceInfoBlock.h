// The 64-byte information block an analyzer returns through ICommunication::ReadInfo, and the
// names its fields are reported under.  Values are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Orvane3 {

inline constexpr std::size_t kDeviceInfoBlockSize = 64;
using DeviceInfoBlock = std::array<uint8_t, kDeviceInfoBlockSize>;

struct DeviceInfoField {
    const wchar_t* name;
    std::size_t offset;
    std::size_t width;  // 2 or 4 bytes
};

// The reported fields in the order of the information reply.
inline constexpr DeviceInfoField kDeviceInfoFields[] = {
    {L"BOOTVERSION", 4, 4},   {L"DEVICE_TYPE", 8, 4},    {L"FIRM_VERSION", 12, 4},
    {L"FPGA_VERSION", 16, 4}, {L"DEVICE_SERIAL", 20, 4}, {L"PRODUCT_DATE", 24, 4},
    {L"USB_VERSION", 28, 2},  {L"UPGRADE_FLAG", 30, 2},  {L"VOL_120", 32, 2},
    {L"VOL_12", 34, 2},       {L"VOL_33", 36, 2},        {L"VOL_25", 38, 2},
    {L"VOL_50", 40, 2},       {L"FPGA_TEMP", 42, 2},     {L"SYSTEM_TEMP", 44, 2},
};

inline constexpr std::size_t kDeviceTypeOffset = 8;
inline constexpr std::size_t kFpgaVersionOffset = 16;
// FPGA_VERSION of an analyzer whose FPGA holds no image yet.
inline constexpr uint32_t kFpgaUnconfigured = 0xFFFFFFFFu;

inline uint32_t GetInfoValue(const uint8_t* block, std::size_t offset, std::size_t width) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v |= static_cast<uint32_t>(block[offset + i]) << (8 * i);
    return v;
}
inline void SetInfoValue(uint8_t* block, std::size_t offset, std::size_t width, uint32_t value) {
    for (std::size_t i = 0; i < width; ++i)
        block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace Orvane3
