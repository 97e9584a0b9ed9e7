// The module library of the project tests.  Its catalogue items choose a KIND:
//   "source"  two LOGIC outputs A and B; runs (asynchronously) until stopped, sending data
//             updates on A meanwhile; takes the periodic redraw message;
//   "filter"  a LOGIC input In and a LOGIC output Out;
//   "sink"    a LOGIC input In; receives data updates on threads of their own;
//   "store"   a LOGIC output D (its data set the item's DATAID when given); takes the
//             INITINFO text of a dropped data file.
// Every module keeps a setting ("SET <text>" command), saves it into the stream
// "Settings.xml" of its container and loads it back.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "common/IDevice.h"

struct ProjectModuleState {
    std::mutex m;
    std::condition_variable changed;
    std::wstring kind;
    std::wstring setting;
    std::wstring loadedSetting;  // what the last load read
    int loads = 0;
    std::vector<std::wstring> inputs;  // UpdateInput texts
    std::vector<std::wstring> initInfo;
    int runs = 0;
    int runsEnded = 0;
    bool stopRequested = false;
    int refreshes = 0;
    int updatesSent = 0;
    int updatesReceived = 0;
    std::wstring stateText;    // what GetState answers ("STATE <text>" sets it)
    std::wstring description;  // the type record's template ("DESCRIPTION <text>")

    template <class Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> g(m);
        return changed.wait_for(g, limit, [&] { return pred(*this); });
    }
};

struct ProjectModuleControl {
    std::atomic<bool> failSave{false};
    std::atomic<int> live{0};
};

using ModuleStateFunc = ProjectModuleState* (*)(Orvane3::IDevice* module);
using ModuleControlFunc = ProjectModuleControl* (*)();
