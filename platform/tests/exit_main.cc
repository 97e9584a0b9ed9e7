// Ends while work items are still queued and running and a timer still ticks: the process
// must end cleanly with code 0.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/thread_pool.h"
#include "platform/timer_queue.h"

namespace {
std::atomic<long> g_ticks{0};
platform::TimerQueue g_timers;  // destroyed at exit, while its timer still ticks
}  // namespace

int main() {
    using namespace std::chrono_literals;
    g_timers.CreateTimer([] { ++g_ticks; }, 0, 1);
    // One item that never ends, then more items than the pool has threads.
    platform::QueueWorkItem(
        [] {
            for (;;) {
                ++g_ticks;
                std::this_thread::sleep_for(1ms);
            }
        },
        WT_EXECUTELONGFUNCTION);
    for (int i = 0; i < 500; ++i) platform::QueueWorkItem([] { std::this_thread::sleep_for(5ms); });
    std::puts("queued");
    return 0;
}
