// The per-model constants of the analyzer family.  Every register-model driver library is the
// same source built for one model; the 16-channel model has a driver of its own but a record
// in the same table.  Nothing changes a record at run time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Orvane3 {

// Texts of the channel modes, in the order the settings sheet offers them.
inline constexpr const wchar_t* kChannelModeAll = L"全通道";
inline constexpr const wchar_t* kChannelModeHalf = L"半通道";
inline constexpr const wchar_t* kChannelModeHighSpeed = L"高速采样";

struct ModelRecord {
    const wchar_t* name;   // HARDWARE_TYPE, child storage, image and library names
    uint32_t typeCode;     // DEVICE_TYPE of the information block and the server
    double defaultRate;    // default SAMPLEFREQ, Hz
    uint32_t memoryDepth;  // default MEMORYSIZE and the largest size offered, samples
    double largestRate;    // the settings sheet offers rates up to this one, Hz
    int channelModeCount;  // 1: all channels only; 3: all, half and high-speed
    bool sixteenChannel;   // the 16-channel model (its own driver)

    std::span<const wchar_t* const> ChannelModes() const;
    // "<name>_<digit>.DLL", the FPGA image file of that digit (0 to 5).
    std::wstring ImageFileName(int digit) const;
    // "<name>.dll", the driver library's own name.
    std::wstring LibraryFileName() const;
};

// All sixteen records, the fifteen register models first in type-code order.
std::span<const ModelRecord> AllModels();
// The record of that name or type code; null when there is none (0x1204 belongs to no model).
const ModelRecord* FindModel(std::wstring_view name);
const ModelRecord* FindModelByType(uint32_t typeCode);

// Values every register model shares.
inline constexpr uint32_t kSixteenChannelTypeCode = 0x20;
inline constexpr double kClockBase = 200000000.0;
inline constexpr int kImageCount = 6;

}  // namespace Orvane3
