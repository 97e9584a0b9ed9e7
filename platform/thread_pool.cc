#include "platform/thread_pool.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

#include "platform/log.h"

namespace platform {
namespace {

// The pool whose worker runs on this thread.
thread_local const ThreadPool* t_current_pool = nullptr;

// Threads of the process-wide pool: enough for the long-running items (network loops, polls,
// searches, loaders) and timer callbacks that run at the same time, with room to spare.
constexpr std::size_t kProcessPoolThreads = 64;

void RunItem(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        LogUtf8(LogLevel::Error, "platform",
                std::string("work item ended with an exception: ") + e.what());
    } catch (...) {
        Log(LogLevel::Error, L"platform", L"work item ended with an exception");
    }
}

}  // namespace

ThreadPool::ThreadPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : maxThreads_(max_threads == 0 ? 1 : max_threads), idleTimeout_(idle_timeout) {}

ThreadPool::~ThreadPool() {
    if (IsPoolThread()) {
        Log(LogLevel::Error, L"platform",
            L"a thread pool cannot be destroyed by one of its own work items");
        std::abort();
    }
    Shutdown();
    std::unique_lock<std::mutex> lock(mutex_);
    left_.wait(lock, [this] { return alive_ == 0; });
}

bool ThreadPool::Queue(std::function<void()> work, ULONG /*flags*/) {
    if (!work) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(work));
    if (queue_.size() > idle_ && alive_ < maxThreads_) {
        try {
            // Workers are detached: the pool counts them and its destructor waits until the
            // count is 0, so no thread is left unjoined when it ends on its own.
            std::thread(&ThreadPool::Run, this).detach();
            ++alive_;
        } catch (const std::exception&) {
            // No thread could be started: the item waits for a running thread, or is refused
            // when there is none to run it.
            if (alive_ == 0) {
                work = std::move(queue_.back());
                queue_.pop_back();
                return false;  // `work` is destroyed after the lock is released
            }
        }
    }
    cv_.notify_one();
    return true;
}

void ThreadPool::Run() {
    t_current_pool = this;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        bool has_work =
            cv_.wait_for(lock, idleTimeout_, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (stopping_ || !has_work) break;
        std::function<void()> work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        RunItem(work);
        work = nullptr;  // the item's captured state goes before the lock is taken again
        lock.lock();
    }
    t_current_pool = nullptr;
    // The last touch of the pool: the destructor may free it as soon as the lock is released.
    --alive_;
    left_.notify_all();
}

void ThreadPool::Shutdown() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    cv_.notify_all();
}

void ThreadPool::StopStarting() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
}

std::size_t ThreadPool::ThreadCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return alive_;
}

std::size_t ThreadPool::PendingCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

bool ThreadPool::IsPoolThread() const {
    return t_current_pool == this;
}

struct ProcessPoolAccess {
    static ThreadPool* Create() {
        auto* pool = new ThreadPool(kProcessPoolThreads);
        // At exit no queued item may start any more: the objects it would use are being
        // destroyed.  The queued items and the pool itself are left as they are, so that no
        // destructor runs during the teardown and no running item finds the pool gone.
        std::atexit([] { ProcessThreadPool().StopStarting(); });
        return pool;
    }
};

ThreadPool& ProcessThreadPool() {
    static ThreadPool* const pool = ProcessPoolAccess::Create();
    return *pool;
}

bool QueueWorkItem(std::function<void()> work, ULONG flags) {
    return ProcessThreadPool().Queue(std::move(work), flags);
}

}  // namespace platform
