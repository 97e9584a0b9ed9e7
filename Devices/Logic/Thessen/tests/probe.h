// A consumer module for the tests of the logic analyzer module: one grouped LOGIC input that
// takes every output bus of a linked node, and a record of the data messages it receives, in
// the order they arrive (delivered on the sender's thread).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct ProbeEvent {
    std::wstring name;  // "RESET", "UPDATE", "END", "TRIGGER"
    uint32_t dataId = 0;
    int64_t position = 0;  // UPDATE and END; 0 otherwise
    double seconds = 0;    // TRIGGER
    bool operator==(const ProbeEvent&) const = default;
};

struct ProbeLog {
    std::mutex m;
    std::condition_variable changed;
    std::vector<ProbeEvent> events;
    std::vector<std::wstring> inputs;  // UpdateInput texts

    template <class Pred>
    bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> g(m);
        return changed.wait_for(g, limit, [&] { return pred(events); });
    }
    std::vector<ProbeEvent> Events() {
        std::lock_guard<std::mutex> g(m);
        return events;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(m);
        events.clear();
    }
};

// The library's record (one per process).
using ProbeLogFunc = ProbeLog* (*)();
