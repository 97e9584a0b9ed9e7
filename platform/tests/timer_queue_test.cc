#include "platform/timer_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/event.h"
#include "test_sync.h"

using namespace platform;
using namespace platform_test;
using namespace std::chrono_literals;

namespace {

constexpr DWORD kBound = 20000;  // ms; only reached when the timers are broken

// Lets the queue's dispatcher go round a few times: a fresh timer on the same queue ticks
// `ticks` times.  Whatever should have stopped has had its chances to fire by then.
void LetTicksPass(TimerQueue& queue, int ticks = 5) {
    Counter count;
    TimerId id = queue.CreateTimer([&] { count.Add(); }, 0, 2);
    ASSERT_TRUE(count.WaitAtLeast(ticks));
    queue.DeleteTimer(id, true);
}

TEST(TimerQueue, NextTickKeepsToTheFirstSchedule) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0{};
    struct Case {
        int due, period, now, next;
    };
    const Case cases[] = {
        {0, 10, 0, 10},   // on time
        {0, 10, 3, 10},   // a little late: the next tick is not pushed back
        {0, 10, 10, 20},  // exactly one period late
        {0, 10, 35, 40},  // ticks missed: the next one on the grid
        {100, 200, 299, 300}, {100, 200, 300, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(timer_detail::NextDue(t0 + std::chrono::milliseconds(c.due),
                                        std::chrono::milliseconds(c.period),
                                        t0 + std::chrono::milliseconds(c.now)),
                  t0 + std::chrono::milliseconds(c.next));
    }
}

TEST(TimerQueue, OneShotAndPeriodicTimersRunOnThePool) {
    Counter once, periodic;
    std::atomic<int> off_pool{0};
    ThreadPool pool(4);
    TimerQueue queue(pool);
    TimerId a = queue.CreateTimer(
        [&] {
            if (!pool.IsPoolThread()) ++off_pool;
            once.Add();
        },
        5, 0);
    TimerId b = queue.CreateTimer(
        [&] {
            if (!pool.IsPoolThread()) ++off_pool;
            periodic.Add();
        },
        0, 3);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, a);
    ASSERT_TRUE(periodic.WaitAtLeast(10));
    ASSERT_TRUE(once.WaitAtLeast(1));
    LetTicksPass(queue);
    EXPECT_EQ(once.value(), 1);
    EXPECT_EQ(off_pool.load(), 0);
    EXPECT_EQ(queue.TimerCount(), 2u);  // a one-shot timer lasts until it is deleted
    EXPECT_TRUE(queue.DeleteTimer(a));
    EXPECT_TRUE(queue.DeleteTimer(b));
    EXPECT_FALSE(queue.DeleteTimer(b));
    EXPECT_EQ(queue.CreateTimer(nullptr, 0, 0), 0u);
}

TEST(TimerQueue, CallbacksOfOneTimerNeverOverlap) {
    std::atomic<int> inside{0}, peak{0};
    Counter runs;
    ThreadPool pool(4);
    TimerQueue queue(pool);
    TimerId id = queue.CreateTimer(
        [&] {
            int now = ++inside;
            if (now > peak) peak = now;
            std::this_thread::sleep_for(10ms);  // far longer than the period
            --inside;
            runs.Add();
        },
        0, 1);
    ASSERT_TRUE(runs.WaitAtLeast(5));
    queue.DeleteTimer(id, true);
    EXPECT_EQ(peak.load(), 1);
}

TEST(TimerQueue, AThrowingCallbackKeepsItsTimerTicking) {
    Counter runs;
    ThreadPool pool(2);
    TimerQueue queue(pool);
    ::testing::internal::CaptureStderr();
    TimerId id = queue.CreateTimer(
        [&] {
            runs.Add();
            throw std::runtime_error("tick failed");
        },
        0, 1);
    EXPECT_TRUE(runs.WaitAtLeast(3));
    queue.DeleteTimer(id, true);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("tick failed"), std::string::npos);
}

TEST(TimerQueue, DeleteWaitsForTheRunningCallback) {
    BlockingWork work;
    Counter runs;
    ThreadPool pool(2);
    TimerQueue queue(pool);
    TimerId id = queue.CreateTimer(
        [&] {
            runs.Add();
            work.Run();
        },
        0, 1);
    ASSERT_TRUE(work.WaitEntered());
    EXPECT_TRUE(work.FinishedWhenReturned([&] { queue.DeleteTimer(id, true); }));
    const int runs_at_delete = runs.value();
    LetTicksPass(queue);
    EXPECT_EQ(runs.value(), runs_at_delete);
}

TEST(TimerQueue, ACallbackDeletesItsOwnTimerWithoutDeadlock) {
    Counter runs;
    Event deleted(true);
    std::atomic<TimerId> id{0};
    Event created(true);
    ThreadPool pool(2);
    TimerQueue queue(pool);
    id = queue.CreateTimer(
        [&] {
            created.Wait(kBound);
            runs.Add();
            if (queue.DeleteTimer(id, true)) deleted.Set();
        },
        0, 1);
    created.Set();
    ASSERT_TRUE(deleted.Wait(kBound));
    LetTicksPass(queue);
    EXPECT_EQ(runs.value(), 1);
    EXPECT_EQ(queue.TimerCount(), 0u);
}

TEST(TimerQueue, DestructionWaitsForCallbacksAndMayRunInsideOne) {
    ThreadPool pool(2);
    {
        BlockingWork work;
        auto queue = std::make_unique<TimerQueue>(pool);
        queue->CreateTimer([&] { work.Run(); }, 0, 1);
        ASSERT_TRUE(work.WaitEntered());
        EXPECT_TRUE(work.FinishedWhenReturned([&] { queue.reset(); }));
    }
    {
        // A callback that ends its own queue.
        Event created(true), destroyed(true);
        std::atomic<bool> once{false};
        auto* queue = new TimerQueue(pool);
        queue->CreateTimer(
            [&, queue] {
                created.Wait(kBound);
                if (once.exchange(true)) return;
                delete queue;
                destroyed.Set();
            },
            0, 1);
        created.Set();
        ASSERT_TRUE(destroyed.Wait(kBound));
    }
}

// A callback comes from the code of a library that is unloaded once its queue is gone: what
// the callback holds is destroyed before the queue's destructor (or a waiting DeleteTimer)
// returns, also when the callback was running then.
TEST(TimerQueue, ARunningCallbackIsGoneWhenItsTimerIsDeleted) {
    struct Held {
        explicit Held(std::atomic<bool>* g) : gone(g) {}
        Held(const Held&) = delete;
        ~Held() {
            std::this_thread::sleep_for(50ms);
            *gone = true;
        }
        std::atomic<bool>* gone;
    };
    ThreadPool pool(2);
    for (const bool destroyQueue : {true, false}) {
        SCOPED_TRACE(destroyQueue ? "the queue destroyed" : "the timer deleted");
        Event entered(true), release(true);
        std::atomic<bool> gone{false};
        auto queue = std::make_unique<TimerQueue>(pool);
        auto held = std::make_shared<Held>(&gone);
        const TimerId id = queue->CreateTimer(
            [&entered, &release, held] {
                entered.Set();
                release.Wait(kBound);
            },
            0, 1);
        held.reset();
        ASSERT_TRUE(entered.Wait(kBound));
        // Released while the deletion waits for it.
        std::thread releaser([&] {
            std::this_thread::sleep_for(20ms);
            release.Set();
        });
        if (destroyQueue)
            queue.reset();
        else
            queue->DeleteTimer(id, true);
        EXPECT_TRUE(gone) << "the callback outlived its deletion";
        releaser.join();
        queue.reset();
    }
}

}  // namespace
