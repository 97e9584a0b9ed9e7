// Timer-queue timers: each timer runs its callback on a thread of a thread pool, first after
// its due time and then once per period.  Ticks keep to the timer's first schedule, so a
// periodic timer does not drift however long its callbacks take; a tick that comes while the
// timer's previous callback is still running or waiting to run is skipped, so the callbacks
// of one timer never overlap.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/thread_pool.h"
#include "platform/types.h"

namespace platform {

using TimerId = uint64_t;  // 0 is no timer

class TimerQueue {
public:
    // The callbacks run on `pool`, which must outlive the queue.
    explicit TimerQueue(ThreadPool& pool = ProcessThreadPool());
    // Deletes every timer and waits for their running callbacks, except for a callback that
    // destroys the queue itself, which goes on to its end.
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // A timer due after `due_ms` milliseconds, then every `period_ms` milliseconds (0: once).
    // 0 when the callback is empty.
    TimerId CreateTimer(std::function<void()> callback, DWORD due_ms, DWORD period_ms);

    // After this returns no callback of the timer starts.  With `wait`, it also waits until a
    // running callback has returned, except when called from that callback itself, which would
    // otherwise wait for itself.  False for an unknown timer.
    bool DeleteTimer(TimerId id, bool wait = true);

    // Timers created and not deleted (a one-shot timer counts until it is deleted).
    std::size_t TimerCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread dispatcher_;
};

namespace timer_detail {
// The first tick of a periodic schedule (due, due + period, due + 2 * period ...) that lies
// after `now`, for a tick `due` that has come (due <= now).
std::chrono::steady_clock::time_point NextDue(std::chrono::steady_clock::time_point due,
                                              std::chrono::milliseconds period,
                                              std::chrono::steady_clock::time_point now);
}  // namespace timer_detail

}  // namespace platform
