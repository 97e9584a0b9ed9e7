// A replaceable process-wide function: the seams that tests answer (message boxes, the clock)
// keep their handler in one.  Installing and calling may happen on any threads; a handler is
// called without any lock held, and one that is replaced while it runs stays alive until it
// returns.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

template <typename Fn>
class HandlerSlot {
public:
    constexpr HandlerSlot() = default;
    HandlerSlot(const HandlerSlot&) = delete;
    HandlerSlot& operator=(const HandlerSlot&) = delete;

    // The handler installed now; null when there is none.
    std::shared_ptr<const Fn> Get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return current_;
    }
    // Installs `next` (an empty one empties the slot) and returns the one before.
    Fn Set(Fn next) {
        std::shared_ptr<const Fn> other;
        if (next) other = std::make_shared<const Fn>(std::move(next));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            current_.swap(other);
        }
        return other ? *other : Fn();
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Fn> current_;
};

// Installs a handler through `Install` for the lifetime of the object and puts the previous
// one back after.
template <typename Fn, Fn (*Install)(Fn)>
class ScopedHandler {
public:
    explicit ScopedHandler(Fn handler) : previous_(Install(std::move(handler))) {}
    ~ScopedHandler() { Install(std::move(previous_)); }
    ScopedHandler(const ScopedHandler&) = delete;
    ScopedHandler& operator=(const ScopedHandler&) = delete;

private:
    Fn previous_;
};

}  // namespace platform
