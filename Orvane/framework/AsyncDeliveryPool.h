// The threads of a node's asynchronous deliveries: one thread per delivery, held at its
// start until the node is open, counted while it runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace Orvane3 {
class IMainFrameHost;
}

class AsyncDeliveryPool {
public:
    AsyncDeliveryPool() = default;
    AsyncDeliveryPool(const AsyncDeliveryPool&) = delete;
    AsyncDeliveryPool& operator=(const AsyncDeliveryPool&) = delete;
    // Releases held threads and joins every thread.
    ~AsyncDeliveryPool();

    // The main frame whose pump WaitIdle runs and that a finished delivery wakes.
    void SetHost(Orvane3::IMainFrameHost* host);
    // Runs `work` on a new thread.  While the pool holds (until Release) the thread waits
    // before it starts the work.  The delivery counts as running until `work` has returned.
    void Start(std::function<void()> work);
    // Lets held threads and every later one run at once.
    void Release();
    bool Holding() const;
    // Deliveries that have started and not finished (held ones included).
    size_t Running() const;
    // Joins the threads of finished deliveries.
    void ReapFinished();
    // Releases held threads, then waits until no delivery runs.  On the user-interface thread
    // this keeps the main frame serving calls (those of the deliveries included); elsewhere it
    // blocks.  Must not be called from one of this pool's own deliveries.
    void WaitIdle();
    // True on a thread that runs one of this pool's deliveries.
    bool OnDeliveryThread() const;

private:
    void Run(uint64_t key, const std::function<void()>& work);

    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool hold_ = true;
    uint64_t nextKey_ = 1;
    std::map<uint64_t, std::thread> running_;
    std::list<std::thread> finished_;
    Orvane3::IMainFrameHost* host_ = nullptr;
};
