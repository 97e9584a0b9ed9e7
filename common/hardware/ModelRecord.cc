/*
 * A constant table with one record per analyzer model, together with the lookups and file names
 * derived from it. The finders scan the table in order and hand out pointers into it, and
 * AllModels exposes it as a span, so those results stay valid for the life of the program and need
 * no freeing.
 */
#include "common/hardware/ModelRecord.h"

namespace Orvane3 {
namespace {

constexpr double k100M = 100000000.0;
constexpr double k200M = 200000000.0;
constexpr double k500M = 500000000.0;
constexpr double k5G = 5000000000.0;
constexpr uint32_t k8M = 8388608, k16M = 16777216, k32M = 33554432, k64M = 67108864;

// Values match the struct's fields by position, so a row has to follow the declaration order. The
// last rate exceeds the default one in three rows, for example Jarnel with 500 MHz and 5 GHz.
constexpr ModelRecord kModels[] = {
    {L"Brenna", 0x1201, k200M, k8M, k200M, 1, false},
    {L"Calder", 0x1202, k200M, k16M, k200M, 1, false},
    {L"Dovrin", 0x1203, k200M, k16M, k200M, 1, false},
    {L"Elvast", 0x1205, k500M, k8M, k500M, 1, false},
    {L"Farrow", 0x1206, k500M, k16M, k500M, 1, false},
    {L"Gennet", 0x1207, k500M, k64M, k500M, 1, false},
    {L"BrennaX", 0x1208, k200M, k8M, k200M, 1, false},
    {L"CalderX", 0x1209, k200M, k16M, k200M, 1, false},
    {L"ElvastX", 0x120A, k200M, k8M, k200M, 1, false},
    {L"FarrowX", 0x120B, k500M, k16M, k500M, 1, false},
    {L"Hoskin", 0x120C, k200M, k32M, k200M, 1, false},
    {L"Istrel", 0x120D, k200M, k64M, k200M, 1, false},
    {L"Jarnel", 0x120E, k500M, k32M, k5G, 1, false},
    {L"Kestov", 0x120F, k500M, k64M, k5G, 3, false},
    {L"Lovrane", 0x1210, k500M, k64M, k5G, 3, false},
    {L"Nustek", kSixteenChannelTypeCode, k100M, 32768, k100M, 1, true},
};

// The order matters, because ChannelModes hands out a prefix of this array.
constexpr const wchar_t* kModes[] = {kChannelModeAll, kChannelModeHalf, kChannelModeHighSpeed};

}  // namespace

// A count of 1 gives the all-channels text alone, 3 gives all three; a count above 3 would reach
// past the array.
std::span<const wchar_t* const> ModelRecord::ChannelModes() const {
    return std::span<const wchar_t* const>(kModes, static_cast<size_t>(channelModeCount));
}

// Brenna with digit 2 gives "Brenna_2.DLL"; the digit is not range-checked.
std::wstring ModelRecord::ImageFileName(int digit) const {
    return std::wstring(name) + L"_" + std::to_wstring(digit) + L".DLL";
}

std::wstring ModelRecord::LibraryFileName() const {
    return std::wstring(name) + L".dll";
}

std::span<const ModelRecord> AllModels() {
    return kModels;
}

// The comparison is exact and case-sensitive.
const ModelRecord* FindModel(std::wstring_view name) {
    for (const auto& m : kModels)
        if (name == m.name) return &m;
    return nullptr;
}

const ModelRecord* FindModelByType(uint32_t typeCode) {
    for (const auto& m : kModels)
        if (m.typeCode == typeCode) return &m;
    return nullptr;
}

}  // namespace Orvane3
