// Work items on a pool of threads.  Threads are started on demand while no idle thread can
// take a new item, up to a fixed maximum, and end after they have been idle for a while.
// The process-wide pool lives until the process ends; explicit pools are for code (and
// tests) that need their own bounds or a deterministic end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/types.h"

// Work item flags, accepted for the callers' sake.  Every item runs on a pool thread, and a
// long-running item never keeps a later item waiting while the pool is below its maximum, so
// the flags do not change how an item is run.
inline constexpr ULONG WT_EXECUTEDEFAULT = 0x00000000u;
inline constexpr ULONG WT_EXECUTEINIOTHREAD = 0x00000001u;
inline constexpr ULONG WT_EXECUTELONGFUNCTION = 0x00000010u;

namespace platform {

class ThreadPool {
public:
    // At least one thread.  Idle threads end after `idle_timeout`.
    explicit ThreadPool(std::size_t max_threads,
                        std::chrono::milliseconds idle_timeout = std::chrono::seconds(30));
    // Shutdown(), then waits until the running items have returned and every thread has left
    // the pool.  Must not run on one of the pool's own threads (the process is aborted).
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues the work; false (and the work is dropped) when the pool is shutting down or the
    // work is empty.  An exception thrown by the work is caught and written to stderr.
    bool Queue(std::function<void()> work, ULONG flags = WT_EXECUTEDEFAULT);

    // Refuses new work and drops the items that have not started; the running ones finish.
    // Returns at once.
    void Shutdown();

    std::size_t max_threads() const { return maxThreads_; }
    std::size_t ThreadCount() const;   // threads alive now
    std::size_t PendingCount() const;  // items queued and not started
    // True on one of this pool's threads.
    bool IsPoolThread() const;

private:
    friend struct ProcessPoolAccess;

    void Run();
    // Refuses new work and starts no queued item; leaves the queue as it is.
    void StopStarting();

    const std::size_t maxThreads_;
    const std::chrono::milliseconds idleTimeout_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;    // workers: an item came or the pool stops
    std::condition_variable left_;  // the destructor: a worker has left
    std::deque<std::function<void()>> queue_;
    std::size_t alive_ = 0;  // workers that have not left
    std::size_t idle_ = 0;   // workers waiting for an item
    bool stopping_ = false;
};

// The process-wide pool.  It is never destroyed: at process exit it stops starting queued
// items, so that no item starts while the process tears down, and leaves running items alone.
ThreadPool& ProcessThreadPool();

// Queues a work item on the process-wide pool.
bool QueueWorkItem(std::function<void()> work, ULONG flags = WT_EXECUTEDEFAULT);

}  // namespace platform
