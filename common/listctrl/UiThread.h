// Runs an operation on the thread of a Qt object: at once when the caller is on that thread,
// otherwise queued to it while the caller waits (so no lock may be held across the call).
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <type_traits>

namespace Orvane3 {

template <class F>
auto RunOnObjectThread(QObject* target, F&& operation) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (target->thread() == QThread::currentThread()) return operation();
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(
            target, [&] { operation(); }, Qt::BlockingQueuedConnection);
    } else {
        R result{};
        QMetaObject::invokeMethod(
            target, [&] { result = operation(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

}  // namespace Orvane3
