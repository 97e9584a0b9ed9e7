// What the fake measurement and statistics plug-ins of the analysis node tests record, read by
// the tests through the plug-ins' own exports.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FakeMeasureLog {
    std::mutex lock;
    std::vector<double> measureTo;  // every MeasureTo time
    std::vector<double> starts;     // every Start time
    std::vector<uint32_t> ids;      // the data id of every Start
    std::atomic<int> made{0}, released{0}, results{0};
    std::thread::id releasedOn;
};

struct FakeStatisticsLog {
    std::mutex lock;
    std::atomic<int> made{0}, released{0}, runs{0}, resets{0}, continues{0};
    std::vector<int64_t> ends;  // every SetEnd
    std::thread::id releasedOn;
    // How Run behaves: 0 records and reaches the end, 1 returns FALSE at once without asking
    // the callback, 2 asks the callback until it says stop.
    std::atomic<int> mode{0};
};

using FakeMeasureLogFunc = FakeMeasureLog* (*)();
using FakeStatisticsLogFunc = FakeStatisticsLog* (*)();
