#include "platform/timer_queue.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

using Clock = std::chrono::steady_clock;

namespace {

struct Timer {
    std::function<void()> callback;  // changed only while the callback is not running
    Clock::time_point due;
    std::chrono::milliseconds period{0};
    bool armed = true;     // a tick is still to come
    bool queued = false;   // a pool item for the callback waits to run
    bool running = false;  // the callback runs now, on thread `runner`
    bool deleted = false;
    std::thread::id runner;
};

}  // namespace

struct TimerQueue::State {
    explicit State(ThreadPool& p) : pool(p) {}

    ThreadPool& pool;
    std::mutex mutex;
    std::condition_variable wake;  // the dispatcher: timers changed or the queue stops
    std::condition_variable done;  // a callback has returned or a pool item has ended
    std::map<TimerId, std::shared_ptr<Timer>> timers;
    TimerId next_id = 1;
    bool stopping = false;

    static void Dispatch(const std::shared_ptr<State>& state);
    static void Fire(const std::shared_ptr<State>& state, const std::shared_ptr<Timer>& timer);
};

namespace timer_detail {

Clock::time_point NextDue(Clock::time_point due, std::chrono::milliseconds period,
                          Clock::time_point now) {
    if (period.count() <= 0) return due;
    if (now < due) return due;
    auto missed = (now - due) / period;  // whole periods that have passed since `due`
    return due + (missed + 1) * period;
}

}  // namespace timer_detail

void TimerQueue::State::Fire(const std::shared_ptr<State>& state,
                             const std::shared_ptr<Timer>& timer) {
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        timer->queued = false;
        if (timer->deleted) {
            state->done.notify_all();
            return;
        }
        timer->running = true;
        timer->runner = std::this_thread::get_id();
    }
    // Runs when the callback returns or throws (the pool reports the exception).
    struct Finish {
        State& state;
        Timer& timer;
        ~Finish() {
            std::unique_lock<std::mutex> lock(state.mutex);
            // A deleted timer's callback is destroyed (outside the lock) before the deleting
            // thread hears that it has returned: from then on the library whose code the
            // callback holds may be unloaded.
            while (timer.deleted && timer.callback) {
                std::function<void()> dead = std::move(timer.callback);
                lock.unlock();
                dead = nullptr;
                lock.lock();
            }
            timer.running = false;
            timer.runner = {};
            state.done.notify_all();
        }
    } finish{*state, *timer};
    timer->callback();
}

void TimerQueue::State::Dispatch(const std::shared_ptr<State>& state) {
    auto& mutex = state->mutex;
    auto& timers = state->timers;
    std::unique_lock<std::mutex> lock(mutex);
    std::vector<std::shared_ptr<Timer>> due_now;
    while (!state->stopping) {
        const auto now = Clock::now();
        auto earliest = Clock::time_point::max();
        for (auto& [id, timer] : timers) {
            if (!timer->armed) continue;
            if (timer->due <= now) {
                if (!timer->running && !timer->queued) {
                    timer->queued = true;
                    due_now.push_back(timer);
                }
                if (timer->period.count() == 0)
                    timer->armed = false;
                else
                    timer->due = timer_detail::NextDue(timer->due, timer->period, now);
            }
            if (timer->armed && timer->due < earliest) earliest = timer->due;
        }
        if (!due_now.empty()) {
            lock.unlock();
            std::vector<std::shared_ptr<Timer>> refused;
            for (auto& timer : due_now) {
                // The pool item keeps the state and the timer alive until it has run, even
                // when the queue is destroyed in the meantime.
                if (!state->pool.Queue([state, timer] { Fire(state, timer); }))
                    refused.push_back(timer);
            }
            due_now.clear();
            lock.lock();
            for (auto& timer : refused) timer->queued = false;
            if (!refused.empty()) state->done.notify_all();
            continue;
        }
        if (earliest == Clock::time_point::max())
            state->wake.wait(lock);
        else
            state->wake.wait_until(lock, earliest);
    }
}

TimerQueue::TimerQueue(ThreadPool& pool) : state_(std::make_shared<State>(pool)) {
    dispatcher_ = std::thread([state = state_] { State::Dispatch(state); });
}

TimerQueue::~TimerQueue() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    dispatcher_.join();

    std::vector<std::function<void()>> dead;
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        std::vector<std::shared_ptr<Timer>> running;
        for (auto& [id, timer] : state_->timers) {
            timer->deleted = true;
            timer->armed = false;
            if (timer->running)
                running.push_back(timer);
            else
                dead.push_back(std::move(timer->callback));
        }
        state_->timers.clear();
        const auto self = std::this_thread::get_id();
        state_->done.wait(lock, [&] {
            for (auto& timer : running)
                if (timer->running && timer->runner != self) return false;
            return true;
        });
    }
}

TimerId TimerQueue::CreateTimer(std::function<void()> callback, DWORD due_ms, DWORD period_ms) {
    if (!callback) return 0;
    auto timer = std::make_shared<Timer>();
    timer->callback = std::move(callback);
    timer->due = Clock::now() + std::chrono::milliseconds(due_ms);
    timer->period = std::chrono::milliseconds(period_ms);
    TimerId id;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        id = state_->next_id++;
        state_->timers.emplace(id, std::move(timer));
    }
    state_->wake.notify_all();
    return id;
}

bool TimerQueue::DeleteTimer(TimerId id, bool wait) {
    std::function<void()> dead;  // destroyed after the lock is released
    std::unique_lock<std::mutex> lock(state_->mutex);
    auto it = state_->timers.find(id);
    if (it == state_->timers.end()) return false;
    std::shared_ptr<Timer> timer = std::move(it->second);
    state_->timers.erase(it);
    timer->deleted = true;
    timer->armed = false;
    if (!timer->running) {
        dead = std::move(timer->callback);
    } else if (wait && timer->runner != std::this_thread::get_id()) {
        // The callback's thread frees the callback when it sees the timer deleted.
        state_->done.wait(lock, [&] { return !timer->running; });
    }
    lock.unlock();
    return true;
}

std::size_t TimerQueue::TimerCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->timers.size();
}

}  // namespace platform
