/*
 * Exercises the thread pool's promises: items run on its own threads, never more than the maximum
 * at once, idle threads leave, and shutdown drops queued items but waits for running ones. Items
 * report through counters and events, whose waits are bounded, so a broken pool fails a test
 * instead of hanging it. The last two tests cover the process-wide pool and, in a separate
 * program, the end of a process.
 */
#include "platform/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/event.h"
#include "platform/process.h"
#include "test_sync.h"

using namespace platform;
using namespace platform_test;
using namespace std::chrono_literals;

namespace {

TEST(ThreadPool, RunsEveryItemOnItsThreads) {
    Counter done;
    std::atomic<int> foreign{0};
    // Declared after the counters that its items capture: locals die in reverse order, so the pool
    // is gone before they are.
    ThreadPool pool(4);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(pool.Queue([&] {
            if (!pool.IsPoolThread()) ++foreign;
            done.Add();
        }));
    ASSERT_TRUE(done.WaitAtLeast(1000));
    EXPECT_EQ(foreign.load(), 0);
    EXPECT_FALSE(pool.IsPoolThread());
    EXPECT_LE(pool.ThreadCount(), 4u);
    EXPECT_FALSE(pool.Queue(nullptr));
}

TEST(ThreadPool, NeverRunsMoreThreadsThanItsMaximum) {
    // One Set has to let all eight items through, including the five that start only after it.
    Event release(true);
    Counter entered, done;
    std::atomic<int> running{0}, peak{0};
    ThreadPool pool(3);
    for (int i = 0; i < 8; ++i)
        pool.Queue(
            [&] {
                int now = ++running;
                int seen = peak.load();
                // Raises peak to now unless another thread has already stored more. A failed
                // exchange reloads seen, so the comparison is made afresh.
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                entered.Add();
                release.Wait(kBound);
                --running;
                done.Add();
            },
            WT_EXECUTELONGFUNCTION);
    ASSERT_TRUE(entered.WaitAtLeast(3));
    EXPECT_EQ(pool.ThreadCount(), 3u);
    // Three of the eight items hold the threads, which leaves five waiting.
    EXPECT_EQ(pool.PendingCount(), 5u);
    release.Set();
    ASSERT_TRUE(done.WaitAtLeast(8));
    EXPECT_EQ(peak.load(), 3);
}

TEST(ThreadPool, ItemsQueueMoreItemsAndExceptionsDoNotStopThePool) {
    Counter done;
    // With a single thread, the later items run only if the pool survives the exception, and the
    // nested Queue must return without waiting for its item.
    ThreadPool pool(1);
    ::testing::internal::CaptureStderr();
    pool.Queue([] { throw std::runtime_error("boom"); });
    pool.Queue([&] { pool.Queue([&] { done.Add(); }); });
    ASSERT_TRUE(done.WaitAtLeast(1));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("boom"), std::string::npos);
}

TEST(ThreadPool, DestructionDropsQueuedItemsAndWaitsForRunningOnes) {
    BlockingWork work;
    std::atomic<int> dropped_ran{0};
    auto pool = std::make_unique<ThreadPool>(1);
    pool->Queue([&] { work.Run(); });
    // The only thread must be busy before the five are queued, or some of them could run.
    ASSERT_TRUE(work.WaitEntered());
    for (int i = 0; i < 5; ++i) pool->Queue([&] { ++dropped_ran; });

    pool->Shutdown();  // drops the five; the first one goes on
    EXPECT_EQ(pool->PendingCount(), 0u);
    EXPECT_FALSE(pool->Queue([] {}));
    // The destructor runs on a second thread while the work is released from this one. It must not
    // return before the work has finished.
    EXPECT_TRUE(work.FinishedWhenReturned([&] { pool.reset(); }));
    EXPECT_EQ(dropped_ran.load(), 0);
}

TEST(ThreadPool, IdleThreadsLeaveAndNewWorkStartsThemAgain) {
    Counter done;
    ThreadPool pool(2, 10ms);
    pool.Queue([&] { done.Add(); });
    pool.Queue([&] { done.Add(); });
    ASSERT_TRUE(done.WaitAtLeast(2));
    // A thread's departure signals nothing to the test, so it is polled for, up to ten seconds.
    for (int i = 0; i < 2000 && pool.ThreadCount() != 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(pool.ThreadCount(), 0u);
    pool.Queue([&] { done.Add(); });
    EXPECT_TRUE(done.WaitAtLeast(3));
}

TEST(ThreadPool, ProcessPoolRunsWorkItems) {
    Event ran(true);
    std::atomic<bool> on_pool{false};
    ASSERT_TRUE(QueueWorkItem([&] {
        on_pool = ProcessThreadPool().IsPoolThread();
        ran.Set();
    }));
    ASSERT_TRUE(ran.Wait(kBound));
    EXPECT_TRUE(on_pool.load());
}

TEST(ThreadPool, ProcessEndsCleanlyWithWorkStillQueuedAndRunning) {
    ProcessRequest request;
    // A program of its own, since the exit of the whole process is under test. The time-out
    // catches an exit that hangs.
    request.program = L"" EXIT_PROGRAM;
    request.timeout_ms = 60000;
    ProcessResult result = RunProcess(request);
    EXPECT_TRUE(result.Succeeded()) << "exit " << result.exit_code << " signal " << result.signal
                                    << " timed out " << result.timed_out << "\n"
                                    << result.errors;
    EXPECT_EQ(result.output, "queued\n");
}

}  // namespace
