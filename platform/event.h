// An event object with manual or automatic reset.  A manual-reset event stays signalled
// until Reset and releases every waiter; an automatic-reset event releases one waiter per Set
// and is non-signalled again as soon as that waiter returns.  Waiting blocks on a condition
// variable: a waiter is woken by Set (or by its time-out), never by polling.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/types.h"

// A time-out that never expires.
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;

namespace platform {

class Event {
public:
    explicit Event(bool manual_reset, bool initially_set = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when the event was (or became) signalled within `timeout_ms` milliseconds;
    // INFINITE waits without limit and 0 only tests the state.  An automatic-reset event is
    // reset by the wait that returns true.
    bool Wait(DWORD timeout_ms = INFINITE);
    // The current state, without consuming it.
    bool IsSet() const;
    bool manual_reset() const { return manual_; }

private:
    const bool manual_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool set_;
};

}  // namespace platform
