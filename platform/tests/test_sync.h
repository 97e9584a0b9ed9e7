// Synchronisation helpers of the concurrency tests; every wait has a bound.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/event.h"

namespace platform_test {

// Milliseconds; a bound reached only when the code under test is broken.
inline constexpr DWORD kBound = 20000;

// A counter that tests can wait on.

class Counter {
public:
    // Notifies under the lock, so that a waiter may destroy the counter as soon as it sees
    // the value.
    void Add(int n = 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ += n;
        cv_.notify_all();
    }
    int value() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    // True when the value reached `target` within the bound.
    bool WaitAtLeast(int target, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, bound, [&] { return value_ >= target; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    int value_ = 0;
};

// Work that blocks until it is released, for checking that a call waits for running work.
class BlockingWork {
public:
    // The work: says that it runs, waits for the release, then counts as finished.
    void Run() {
        entered_.Set();
        release_.Wait(kBound);
        finished_ = true;
    }
    bool WaitEntered() { return entered_.Wait(kBound); }
    // Runs `call` on another thread while the work runs, releases the work and tells whether
    // the work had finished by the time `call` returned.
    bool FinishedWhenReturned(const std::function<void()>& call) {
        bool finished = false;
        std::thread caller([&] {
            call();
            finished = finished_;
        });
        release_.Set();
        caller.join();
        return finished;
    }

private:
    platform::Event entered_{true}, release_{true};
    std::atomic<bool> finished_{false};
};

}  // namespace platform_test
