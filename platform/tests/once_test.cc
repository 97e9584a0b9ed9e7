// Process-wide one-time set-up: the first caller runs it, every other caller, on any thread,
// returns only once it has finished; another key is a set-up of its own.
#include "platform/once.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

std::atomic<int> runs{0};
std::atomic<bool> finished{false};

void SlowSetup() {
    runs.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished.store(true);
}

std::atomic<int> otherRuns{0};
void OtherSetup() { otherRuns.fetch_add(1); }

TEST(RunOncePerProcess, RunsOnceAndMakesEveryCallerWaitForIt) {
    std::atomic<int> ready{0};
    std::atomic<int> sawUnfinished{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < 8) std::this_thread::yield();
            platform::RunOncePerProcess("once-test", &SlowSetup);
            if (!finished.load()) sawUnfinished.fetch_add(1);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(sawUnfinished.load(), 0);

    platform::RunOncePerProcess("once-test", &SlowSetup);
    platform::RunOncePerProcess("once-test-other", &OtherSetup);
    platform::RunOncePerProcess("once-test-other", &OtherSetup);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(otherRuns.load(), 1);
}

}  // namespace
