/*
 * Tests both kinds of event across threads: a manual-reset one stays set for all its waiters, an
 * auto-reset one is used up by a single wait. Waits with a limit turn a lost wake-up into a failed
 * check instead of a hang.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "test_sync.h"

using namespace platform;
using namespace platform_test;

namespace {

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSet) {
    Event event(true);
    Counter woke;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            // A thread that starts waiting after Set also passes, since the event stays set, so
            // the start order does not matter.
            if (event.Wait(kBound)) woke.Add();
        });
    event.Set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woke.value(), 4);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
    EXPECT_FALSE(event.IsSet());
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
    Event event(false, true);  // initially set: taken by exactly one wait
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));

    Counter woke;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (event.Wait(INFINITE)) woke.Add();
        });
    // Sets again only after the previous waiter has been counted, as two quick Sets could merge
    // into one.
    for (int n = 1; n <= 3; ++n) {
        event.Set();
        ASSERT_TRUE(woke.WaitAtLeast(n));
        // No second waiter may come through on the same Set.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(woke.value(), n);
    }
    for (auto& t : waiters) t.join();
    EXPECT_FALSE(event.IsSet());
}

TEST(Event, WaitTimesOutWhenNotSet) {
    Event event(true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.Wait(30));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, PingPongBetweenThreadsLosesNoSet) {
    Event ping(false), pong(false);
    constexpr int kRounds = 2000;
    int answered = 0;
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (!ping.Wait(kBound)) return;
            ++answered;
            pong.Set();
        }
    });
    int rounds = 0;
    // Each side waits for the other before its next Set, so one lost Set ends both loops early and
    // leaves the counts below 2000.
    for (; rounds < kRounds; ++rounds) {
        ping.Set();
        if (!pong.Wait(kBound)) break;
    }
    other.join();
    EXPECT_EQ(rounds, kRounds);
    // Plain int written by the other thread, so it is read only after the join.
    EXPECT_EQ(answered, kRounds);
}

}  // namespace
