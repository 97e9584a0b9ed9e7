// A counter that tests can wait on, with a bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform_test {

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

}  // namespace platform_test
