// The settings commands that need no window: the skin and font tables and the update check,
// which starts the external updater by the schedule of the update type and never waits for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Orvane/core/FrameSettings.h"

namespace Orvane3 {

enum SettingsCommand : int {
    ID_SKIN_FIRST = 147,  // 147 + skin index: "Blue", "Black", "Aqua", "Silver"
    ID_SKIN_LAST = 150,
    ID_FONT_FIRST = 180,  // "默认" 0, "正常" 12, "较大" 14, "特大" 15
    ID_FONT_LAST = 183,
    ID_UPDATE_NOW = 195,         // "软件升级": a check now, whatever the schedule
    ID_UPDATE_TYPE_FIRST = 210,  // 210 + update type: "启动时" ... "禁用"
    ID_UPDATE_TYPE_LAST = 214,
    ID_APP_EXIT = 57665,
};

constexpr int kSkinCount = 4;
// "Blue", "Black", "Aqua", "Silver"; empty outside the table.
std::wstring SkinName(uint32_t index);
// The ribbon font height of a font command (180 to 183); -1 for any other id.
int FontHeightOfCommand(int id);

// Seconds between two checks of an update type; INT64_MAX (never) for types outside 0 to 3.
int64_t UpdatePeriod(uint32_t type);

// Starts the updater: the program file and its arguments.  True when it started.
using UpdateLauncher = std::function<bool(const std::filesystem::path& program,
                                          const std::vector<std::wstring>& args)>;
// The updater beside the program ("update"), started detached through platform::StartDetached.
UpdateLauncher DefaultUpdateLauncher();

// The update check at `now` (seconds since 1970): unless forced, nothing happens while no
// more than the type's period has passed since the last check.  Otherwise the last check
// becomes `now` (whether or not the updater then starts) and the updater is started with
// "/SilentCheck", or with no argument when forced.  True when the check ran.
bool CheckForUpdate(FrameSettings& settings, bool forced, int64_t now,
                    const UpdateLauncher& launch);
// The update commands 195 and 210 to 214.  A type command for the current type does nothing;
// another one sets the type and checks without forcing.  True when a setting changed.
bool RunUpdateCommand(FrameSettings& settings, int id, int64_t now, const UpdateLauncher& launch);

// Seconds since 1970 of the installed clock (platform::Now).
int64_t NowSeconds();

}  // namespace Orvane3
