/*
 * Supplies the current time through a replaceable clock and breaks a time point into local
 * calendar fields. LocalNow chains the two steps, so a clock put in with SetWallClock governs
 * both.
 */
#include "platform/clock.h"

#include <time.h>

#include <utility>

namespace platform {
namespace {

HandlerSlot<WallClock> g_clock;  // empty: the system clock

}  // namespace

WallTime Now() {
    auto clock = g_clock.Get();
    return clock ? (*clock)() : std::chrono::system_clock::now();
}

LocalTime LocalNow() {
    return ToLocalTime(Now());
}

LocalTime ToLocalTime(WallTime time) {
    using namespace std::chrono;
    // Whole seconds rounded down, so that times before 1970 keep a millisecond in 0 ... 999.
    const auto seconds = floor<std::chrono::seconds>(time);
    // One millisecond before 1970 floors to second -1 and leaves 999 here.
    const auto millis = duration_cast<milliseconds>(time - seconds).count();
    const time_t t = static_cast<time_t>(seconds.time_since_epoch().count());
    tm parts{};
    LocalTime local;
    // A failed conversion returns the LocalTime defaults, the start of 1970, with no sign of an
    // error.
    if (!localtime_r(&t, &parts)) return local;
    local.year = parts.tm_year + 1900;
    local.month = parts.tm_mon + 1;
    local.day = parts.tm_mday;
    local.day_of_week = parts.tm_wday;
    local.hour = parts.tm_hour;
    local.minute = parts.tm_min;
    local.second = parts.tm_sec;
    local.millisecond = static_cast<int>(millis);
    return local;
}

WallClock SetWallClock(WallClock clock) {
    return g_clock.Set(std::move(clock));
}

}  // namespace platform
