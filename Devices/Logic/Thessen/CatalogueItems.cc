#include "Devices/Logic/Thessen/CatalogueItems.h"

#include <algorithm>

namespace thessen {
namespace {

using Orvane3::ModelRecord;

// The sheet's rate in all-channel mode never exceeds 500 MHz, whatever the record caps
// (the clock divider's fast image); half-channel and high-speed sampling run at 1 and 5 GHz.
constexpr double kAllChannelTop = 500000000.0;
constexpr double kHalfChannelRate = 1000000000.0;
constexpr double kHighSpeedRate = 5000000000.0;

std::wstring RateText(double hz) {
    if (hz >= 1e9) return std::to_wstring(static_cast<uint64_t>(hz / 1e9)) + L"GHz";
    return std::to_wstring(static_cast<uint64_t>(hz / 1e6)) + L"MHz";
}

std::wstring DepthText(uint32_t samples) {
    if (samples >= 1048576) return std::to_wstring(samples / 1048576) + L"M";
    return std::to_wstring(samples / 1024) + L"K";
}

// What a user choosing a model wants to know: channels, rate, memory and the extra modes.
std::wstring Tip(const ModelRecord& m) {
    std::wstring tip = std::wstring(L"逻辑分析仪：") + (m.sixteenChannel ? L"16" : L"32") +
                       L"通道，" + RateText(std::min(m.largestRate, kAllChannelTop)) +
                       L"，存储深度" + DepthText(m.memoryDepth);
    const auto modes = m.ChannelModes();
    for (size_t i = 1; i < modes.size(); ++i)
        tip += std::wstring(L"，") + modes[i] + L" " +
               RateText(i == 1 ? kHalfChannelRate : kHighSpeedRate);
    return tip;
}

}  // namespace

uint32_t CatalogueTypeId(const ModelRecord& model) {
    const ModelRecord* jarnel = Orvane3::FindModel(L"Jarnel");
    if (jarnel && model.typeCode == jarnel->typeCode) return kJarnelCatalogueType;
    return kAnalyzerCatalogueBase + model.typeCode;
}

std::wstring DriverLibraryPath(const ModelRecord& model) {
    // The 16-channel model's driver has a library name of its own.
    const std::wstring file = model.sixteenChannel ? L"Mervok.dll" : model.LibraryFileName();
    return std::wstring(L"Devices\\Logic\\") + model.name + L"\\" + file;
}

std::wstring CatalogueItem(const ModelRecord& model) {
    return L"<ITEM NAME=\"" + std::to_wstring(CatalogueTypeId(model)) +
           L"\" TYPE=\"LOGIC\" CAPTION=\"" + model.name +
           L"\" PATH=\"Devices\\Logic\\Thessen.dll\" DEVICEPATH=\"" + DriverLibraryPath(model) +
           L"\" DEVTYPE=\"" + std::to_wstring(model.typeCode) +
           L"\" ICON=\"res\\DevIcon\\analyzer.bmp\" TIP=\"" + Tip(model) + L"\"/>";
}

std::wstring CatalogueItems(const std::wstring& indent) {
    std::wstring text;
    for (const ModelRecord& m : Orvane3::AllModels()) {
        if (!text.empty()) text += L"\n";
        text += indent + CatalogueItem(m);
    }
    return text;
}

}  // namespace thessen
