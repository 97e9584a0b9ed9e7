// The wall clock.  Everything that needs the current date and time asks here, so that tests
// can set the time.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

#include "platform/handler_slot.h"

namespace platform {

using WallTime = std::chrono::system_clock::time_point;

// A broken-down local time.
struct LocalTime {
    int year = 1970;
    int month = 1;        // 1 ... 12
    int day = 1;          // 1 ... 31
    int day_of_week = 4;  // 0 = Sunday
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    bool operator==(const LocalTime&) const = default;
};

// The current time from the installed clock (the system clock unless a test replaced it).
WallTime Now();
// The current local time: ToLocalTime(Now()).
LocalTime LocalNow();
// A time in the local time zone.
LocalTime ToLocalTime(WallTime time);

// Replaces the clock (an empty function restores the system clock); returns the one before.
using WallClock = std::function<WallTime()>;
WallClock SetWallClock(WallClock clock);

// Installs a clock for the lifetime of the object and puts the previous one back after.
class ScopedWallClock : public ScopedHandler<WallClock, &SetWallClock> {
public:
    using ScopedHandler::ScopedHandler;
    // A clock that stands still at `time`.
    explicit ScopedWallClock(WallTime time) : ScopedHandler(WallClock([time] { return time; })) {}
};

}  // namespace platform
