#include "platform/event.h"

#include <chrono>

namespace platform {

Event::Event(bool manual_reset, bool initially_set) : manual_(manual_reset), set_(initially_set) {}

void Event::Set() {
    // Notified under the lock: a waiter that returns may destroy the event at once (an event
    // on the stack that another thread sets), and Set touches nothing after the unlock.
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    // An automatic-reset event needs one waiter only; the one woken takes the state.
    if (manual_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

bool Event::Wait(DWORD timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto is_set = [this] { return set_; };
    if (timeout_ms == INFINITE) {
        cv_.wait(lock, is_set);
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), is_set)) {
        return false;
    }
    if (!manual_) set_ = false;
    return true;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

}  // namespace platform
