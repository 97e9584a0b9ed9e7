/*
 * Exercises the pool that runs deliveries on threads of its own. A started delivery counts as
 * running at once but is held back until Release, WaitIdle or the destructor lets it go. The
 * lambdas write to locals of the tests, which read them only once the pool has finished.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Orvane/framework/AsyncDeliveryPool.h"

namespace {

using namespace std::chrono_literals;

TEST(AsyncDeliveryPool, HoldsDeliveriesUntilReleased) {
    AsyncDeliveryPool pool;
    std::atomic<int> ran{0};
    // A plain variable is enough for worker: the test reads it only after WaitIdle.
    std::thread::id caller = std::this_thread::get_id(), worker;
    pool.Start([&] {
        worker = std::this_thread::get_id();
        ran++;
    });
    pool.Start([&] { ran++; });
    EXPECT_EQ(pool.Running(), 2u);
    std::this_thread::sleep_for(20ms);  // held threads must not have run meanwhile
    EXPECT_EQ(ran.load(), 0);
    pool.WaitIdle();  // releases them and waits
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(pool.Running(), 0u);
    EXPECT_NE(worker, caller);
    EXPECT_FALSE(pool.Holding());
    pool.ReapFinished();
}

TEST(AsyncDeliveryPool, KnowsItsOwnDeliveryThreads) {
    AsyncDeliveryPool pool, other;
    pool.Release();
    std::atomic<bool> own{false}, foreign{true};
    pool.Start([&] {
        own = pool.OnDeliveryThread();
        foreign = other.OnDeliveryThread();
    });
    pool.WaitIdle();
    EXPECT_TRUE(own);
    EXPECT_FALSE(foreign);
    EXPECT_FALSE(pool.OnDeliveryThread());
}

TEST(AsyncDeliveryPool, DestructionReleasesAndJoinsHeldThreads) {
    std::atomic<int> ran{0};
    {
        AsyncDeliveryPool pool;
        // ran sits outside the block because the held threads still write to it while the pool is
        // destroyed.
        for (int i = 0; i < 4; ++i) pool.Start([&] { ran++; });
    }
    EXPECT_EQ(ran.load(), 4);
}

}  // namespace
