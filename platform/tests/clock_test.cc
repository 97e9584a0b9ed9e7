/*
 * Checks the conversion of wall time to local fields under fixed time zones, and that a scoped
 * clock replaces the current time only while it lives.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

using namespace platform;
using namespace std::chrono;

namespace {

WallTime At(long long ms_since_epoch) {
    return WallTime(milliseconds(ms_since_epoch));
}

TEST(Clock, LocalTimeFieldsInFixedZones) {
    struct Case {
        const char* tz;
        long long ms;
        LocalTime local;
    };
    // The fourth field is the weekday, with Sunday as 0. The last row is the second one moved
    // eight hours on: 23:59:59.999 on February 29 becomes 07:59:59.999 on March 1.
    const Case cases[] = {
        {"UTC0", 0, {1970, 1, 1, 4, 0, 0, 0, 0}},
        {"UTC0", 1709251199999, {2024, 2, 29, 4, 23, 59, 59, 999}},
        {"UTC0", -1, {1969, 12, 31, 3, 23, 59, 59, 999}},  // before 1970
        {"CST-8", 0, {1970, 1, 1, 4, 8, 0, 0, 0}},         // eight hours east
        {"CST-8", 1709251199999, {2024, 3, 1, 5, 7, 59, 59, 999}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.ms));
        setenv("TZ", c.tz, 1);
        // Makes the C library take up the changed TZ.
        tzset();
        EXPECT_EQ(ToLocalTime(At(c.ms)), c.local);
    }
    unsetenv("TZ");
    tzset();
}

TEST(Clock, TestsCanFixTheClockAndPutItBack) {
    const WallTime fixed = At(1700000000123);
    {
        ScopedWallClock scoped(fixed);
        EXPECT_EQ(Now(), fixed);
        EXPECT_EQ(LocalNow(), ToLocalTime(fixed));
        EXPECT_EQ(LocalNow().millisecond, 123);
    }
    // The system clock again: later than the fixed time of 2023.
    EXPECT_GT(Now(), fixed);
    EXPECT_GE(LocalNow().year, 2024);
}

}  // namespace
