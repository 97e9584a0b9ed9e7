/*
 * Maps command ids to skin names, font heights and update types, and decides when the external
 * updater is due. A menu command enters through RunUpdateCommand, which changes the type in the
 * caller's FrameSettings and passes on to CheckForUpdate. That compares the time since the last
 * check with UpdatePeriod, stamps the new time and calls the launcher it was given. The current
 * time is a parameter throughout, so the schedule does not read the clock itself.
 */
#include "Orvane/core/UpdateCheck.h"

#include <chrono>
#include <limits>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/text.h"

namespace Orvane3 {

std::wstring SkinName(uint32_t index) {
    static const wchar_t* const kNames[kSkinCount] = {L"Blue", L"Black", L"Aqua", L"Silver"};
    return index < kSkinCount ? kNames[index] : L"";
}

int FontHeightOfCommand(int id) {
    static const int kHeights[] = {0, 12, 14, 15};
    // The range test guards the table index: id 181 reads entry 1 and gives 12.
    return id >= ID_FONT_FIRST && id <= ID_FONT_LAST ? kHeights[id - ID_FONT_FIRST] : -1;
}

int64_t UpdatePeriod(uint32_t type) {
    switch (type) {
        case 0:
            return 0;
        case 1:
            return 86400;
        case 2:
            return 604800;
        case 3:
            return 2592000;
        default:
            return std::numeric_limits<int64_t>::max();
    }
}

UpdateLauncher DefaultUpdateLauncher() {
    return [](const std::filesystem::path& program, const std::vector<std::wstring>& args) {
        return platform::StartDetached(platform::PathToWide(program), args);
    };
}

bool CheckForUpdate(FrameSettings& settings, bool forced, int64_t now,
                    const UpdateLauncher& launch) {
    if (!forced) {
        // "Never" is its own case: no difference of two times, however far apart, reaches it.
        const int64_t period = UpdatePeriod(settings.updateType);
        if (period == std::numeric_limits<int64_t>::max()) return false;
        // `lastCheck` comes from a file and can hold any 64-bit value, so the difference is taken
        // in 128 bits, where it cannot overflow.
        const __int128 passed = static_cast<__int128>(now) - settings.lastCheck;
        // With type 1 and a last check at 1000, 87400 is still too early (exactly 86400 passed)
        // and 87401 runs. A last check in the future gives a negative difference and does not run.
        if (passed <= period) return false;
    }
    settings.lastCheck = now;
    if (launch) {
        std::vector<std::wstring> args;
        if (!forced) args.push_back(L"/SilentCheck");
        launch(platform::ResolveProgramPath(L"update.exe"), args);
    }
    return true;
}

bool RunUpdateCommand(FrameSettings& settings, int id, int64_t now, const UpdateLauncher& launch) {
    if (id == ID_UPDATE_NOW) return CheckForUpdate(settings, true, now, launch);
    if (id < ID_UPDATE_TYPE_FIRST || id > ID_UPDATE_TYPE_LAST) return false;
    // Id 212 gives type 2, weekly; id 214 gives 4, which UpdatePeriod treats as never.
    const uint32_t type = static_cast<uint32_t>(id - ID_UPDATE_TYPE_FIRST);
    if (type == settings.updateType) return false;
    settings.updateType = type;
    // The result is dropped on purpose: the type has changed, so the command returns true even
    // when no check was due.
    CheckForUpdate(settings, false, now, launch);
    return true;
}

int64_t NowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(platform::Now().time_since_epoch()).count();
}

}  // namespace Orvane3
