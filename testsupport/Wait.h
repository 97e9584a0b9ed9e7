// Waiting in a test for what another thread, a child process or the event loop brings about:
// the condition is asked again and again until it holds or the limit has passed.  In a Qt
// program with an application object the events that arrive meanwhile are served between the
// questions (queued calls, timers, paints), so that a condition the program's own event loop
// would bring about comes true; in any other program the wait sleeps between them.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#if defined(QT_CORE_LIB)
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#endif
#if defined(QT_WIDGETS_LIB)
#include <QImage>
#include <QWidget>
#endif

namespace testsupport {

// Long enough for anything a test waits for on a loaded machine; a test that passes never
// waits it out.
inline constexpr std::chrono::milliseconds kPatience{30000};

namespace wait_detail {
inline void Breathe() {
#if defined(QT_CORE_LIB)
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
}  // namespace wait_detail

// Whether `condition` holds by the end of `limit`; returns as soon as it does.
template <class Condition>
bool SpinUntil(Condition&& condition, std::chrono::milliseconds limit = kPatience) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return static_cast<bool>(condition());
        wait_detail::Breathe();
    }
    return true;
}

#if defined(QT_CORE_LIB)
// Whether the calls and events queued so far on the application's thread (the thread of the
// windows) have been served by the end of `limit`: a call queued behind them has run.  For
// commands a widget takes as queued calls.
inline bool SpinUntilServed(std::chrono::milliseconds limit = kPatience) {
    auto served = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [served] { *served = true; }, Qt::QueuedConnection);
    return SpinUntil([&] { return *served; }, limit);
}
#endif

#if defined(QT_WIDGETS_LIB)
// Whether `widget` looks the same in two pictures in a row, taken with the events between
// them served, by the end of `limit`: what was queued for it (layouts, moves, repaints) has
// been done.  For a picture taken as the user would see it.
inline bool SpinUntilStill(QWidget* widget, std::chrono::milliseconds limit = kPatience) {
    QImage last;
    return SpinUntil(
        [&] {
            QImage now = widget->grab().toImage();
            const bool same = !last.isNull() && now == last;
            last = std::move(now);
            return same;
        },
        limit);
}
#endif

// Lets `time` pass with the event loop served.  Only for a wait that is the point of the test
// (a fade or a debounce of known length, a rate, the spell in which something must not
// happen), said in a comment beside it; a test that waits for something to happen asks for
// it with SpinUntil.
inline void SpinFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) wait_detail::Breathe();
}

}  // namespace testsupport
