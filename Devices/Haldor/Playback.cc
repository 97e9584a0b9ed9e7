// The stored-data source module: the run loop of a project run and the project stop.
#include "Devices/Haldor/StoredDataDevice.h"

using namespace Orvane3;

namespace haldor {

BOOL CStoredDataDevice::RunLoop() {
    if (runLoopActive_.exchange(true)) return TRUE;
    stopRequest_ = false;
    for (;;) {
        // One tick; a stop ends the wait at once.
        wake_.Wait(kTickMs);
        if (state_ == STATE_STOPPING || stopRequest_) break;
        int state = state_;
        switch (state) {
            case STATE_IDLE:
                StartLoad();
                state = STATE_IDLE;
                state_.compare_exchange_strong(state, STATE_STOPPED);
                break;
            case STATE_READY:
                if (!state_.compare_exchange_strong(state, STATE_RUNNING)) break;
                PlaybackTick();
                break;
            case STATE_RUNNING:
                PlaybackTick();
                break;
            default:
                break;
        }
    }
    // A stop that gave up waiting leaves the module ready once the loop has ended.
    int stopping = STATE_STOPPING;
    state_.compare_exchange_strong(stopping, STATE_READY);
    runLoopFinished_.Set();
    runLoopActive_ = false;
    return TRUE;
}

void CStoredDataDevice::PlaybackTick() {
    const int64_t end = dataEnd_;
    auto finish = [&] {
        PostToBuses(kMsgDataUpdate, end);
        PostToBuses(kMsgDataEnd, end);
        int running = STATE_RUNNING;
        state_.compare_exchange_strong(running, STATE_STOPPED);
    };
    if (playMode_ != OPEN_PLAYBACK) {
        finish();
        return;
    }
    const int64_t step = playStep_;
    int64_t position = playPosition_;
    position = position > end - step ? end + 1 : position + step;  // no overflow near the end
    if (position <= end) {
        playPosition_ = position;
        PostToBuses(kMsgDataUpdate, position);
        progress_ = end > 0 ? static_cast<double>(position) / static_cast<double>(end) : 1.0;
        return;
    }
    playPosition_ = end;
    progress_ = 1.0;
    finish();
}

void CStoredDataDevice::StopRun() {
    if (!runLoopActive_) return;
    runLoopFinished_.Reset();
    state_ = STATE_STOPPING;
    {
        std::lock_guard<std::mutex> g(busLock_);
        stopRequest_ = true;
        busChanged_.notify_all();
    }
    wake_.Set();
    // The loop sees the stop at once; the wait has a bound all the same, so that the
    // user-interface thread is never held by a loop that is busy elsewhere.
    if (runLoopFinished_.Wait(kStopWaitMs)) {
        int stopping = STATE_STOPPING;
        state_.compare_exchange_strong(stopping, STATE_READY);
    }
}

}  // namespace haldor
