/*
 * Runs each piece of work on a thread of its own and keeps the thread's handle under lock_: in
 * running_ until the work returns, then in finished_ until it is joined. hold_ starts true and
 * parks new threads at the start of Run; Release, WaitIdle and the destructor clear it, and
 * nothing sets it again. changed_ signals both a cleared hold and a finished delivery.
 */
#include "Orvane/framework/AsyncDeliveryPool.h"

#include "common/MainFrameHost.h"

namespace {
thread_local const AsyncDeliveryPool* t_current_pool = nullptr;
}

AsyncDeliveryPool::~AsyncDeliveryPool() {
    std::unique_lock<std::mutex> g(lock_);
    hold_ = false;
    changed_.notify_all();
    changed_.wait(g, [this] { return running_.empty(); });
    std::list<std::thread> done = std::move(finished_);
    g.unlock();
    for (auto& t : done)
        if (t.joinable()) t.join();
}

void AsyncDeliveryPool::SetHost(Orvane3::IMainFrameHost* host) {
    std::lock_guard<std::mutex> g(lock_);
    host_ = host;
}

void AsyncDeliveryPool::Start(std::function<void()> work) {
    // The thread first takes the lock, so it is in the running map before it can finish.
    std::lock_guard<std::mutex> g(lock_);
    const uint64_t key = nextKey_++;
    running_.emplace(key, std::thread([this, key, w = std::move(work)] { Run(key, w); }));
}

void AsyncDeliveryPool::Run(uint64_t key, const std::function<void()>& work) {
    {
        std::unique_lock<std::mutex> g(lock_);
        changed_.wait(g, [this] { return !hold_; });
    }
    t_current_pool = this;
    work();
    t_current_pool = nullptr;
    Orvane3::IMainFrameHost* host;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = running_.find(key);
        // A thread cannot join itself, so it moves its own handle to finished_ for ReapFinished or
        // the destructor to join. Waiters test running_, so the entry is erased under the same
        // lock.
        finished_.push_back(std::move(it->second));
        running_.erase(it);
        host = host_;
        changed_.notify_all();
    }
    // The destructor joins this thread, so the pool outlives this call.
    if (host) host->WakePump();
}

void AsyncDeliveryPool::Release() {
    std::lock_guard<std::mutex> g(lock_);
    hold_ = false;
    changed_.notify_all();
}

bool AsyncDeliveryPool::Holding() const {
    std::lock_guard<std::mutex> g(lock_);
    return hold_;
}

size_t AsyncDeliveryPool::Running() const {
    std::lock_guard<std::mutex> g(lock_);
    return running_.size();
}

void AsyncDeliveryPool::ReapFinished() {
    std::list<std::thread> done;
    {
        std::lock_guard<std::mutex> g(lock_);
        done.swap(finished_);
    }
    for (auto& t : done)
        if (t.joinable()) t.join();
}

bool AsyncDeliveryPool::OnDeliveryThread() const {
    return t_current_pool == this;
}

void AsyncDeliveryPool::WaitIdle() {
    Orvane3::IMainFrameHost* host;
    {
        std::lock_guard<std::mutex> g(lock_);
        hold_ = false;
        changed_.notify_all();
        host = host_;
    }
    if (host) {
        // Running() takes lock_ itself and lock_ is not recursive, so the pump has to run with the
        // lock released.
        host->PumpUntil([this] { return Running() == 0; });
    } else {
        std::unique_lock<std::mutex> g(lock_);
        changed_.wait(g, [this] { return running_.empty(); });
    }
}
