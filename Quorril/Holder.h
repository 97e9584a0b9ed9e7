// A shared holder: the place through which the writer and the readers of a data set reach its
// current array (or change index).  Everyone who needs the object keeps a handle on the holder;
// the writer puts a new object in with Set and every later Get sees it, while a reader that
// still uses the old object keeps it alive through the handle Get gave it.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace Orvane3 {

template <class T>
class Holder {
public:
    Holder() = default;
    explicit Holder(std::shared_ptr<T> object) : current_(std::move(object)) {}

    std::shared_ptr<T> Get() const { return current_.load(std::memory_order_acquire); }
    void Set(std::shared_ptr<T> object) {
        current_.store(std::move(object), std::memory_order_release);
    }

private:
    std::atomic<std::shared_ptr<T>> current_;
};

template <class T>
using HolderPtr = std::shared_ptr<Holder<T>>;

}  // namespace Orvane3
