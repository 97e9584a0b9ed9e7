// A statistics plug-in that records how it is driven: name "FakeStat", data type LOGIC, chart
// kinds "柱状图;饼状图"; its result is a text naming the last end it was given.
#include <mutex>
#include <string>

#include "Orvane/analysis/tests/plugins/fake_plugins.h"
#include "common/IStatistics.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Shared by all instances and never cleared here. The counters run on from test to test in one
// process, so a reader compares them with an earlier reading.
FakeStatisticsLog g_log;

class FakeStatistics final : public Orvane3::IStatistics {
public:
    BOOL SetCallBack(Orvane3::IStatisticsCallBack* callback) override {
        callback_ = callback;
        return TRUE;
    }
    std::wstring GetName() override { return L"FakeStat"; }
    std::wstring GetChartKind() override { return L"柱状图;饼状图"; }
    BOOL GetDataType(std::wstring* types, std::wstring* child) override {
        *types = L"LOGIC";
        child->clear();
        return TRUE;
    }
    BOOL SetSource(uint32_t id) override {
        id_ = id;
        return TRUE;
    }
    // Only notes the new end; the result keeps naming the old one until Run has gone through.
    BOOL SetEnd(int64_t end) override {
        std::lock_guard<std::mutex> g(g_log.lock);
        g_log.ends.push_back(end);
        end_ = end;
        return TRUE;
    }
    BOOL Run() override {
        // Counted before the mode is looked at, so runs that fail count as well.
        ++g_log.runs;
        if (g_log.mode == 1) return FALSE;
        // Stays inside the run for as long as the callback answers 1, adding one to `continues`
        // each time. The run then returns FALSE and leaves done_ as it was, since no end was
        // reached.
        if (g_log.mode == 2) {
            while (callback_->Continue() == 1) ++g_log.continues;
            return FALSE;
        }
        // Reaching the end means taking it over: after SetEnd(30) and Run the result names 30, and
        // a later SetEnd(50) shows only after the next Run.
        done_ = end_;
        return TRUE;
    }
    BOOL GetResult(std::wstring* text) override {
        *text = L"<INFO TYPE=\"STR_DB\"><ITEM ARGUMENT=\"end\" VALUE=\"" + std::to_wstring(done_) +
                L"\"/></INFO>";
        return TRUE;
    }
    // An end of 0 counts as no data yet. The callback is required here because Run in mode 2 uses
    // it without a check.
    BOOL IsReady() override { return callback_ && id_ != 0 && end_ != 0 ? TRUE : FALSE; }
    BOOL Reset() override {
        ++g_log.resets;
        // Source, end and callback stay, so the plug-in is still ready to run after a reset.
        done_ = 0;
        return TRUE;
    }
    BOOL Release() override {
        {
            // As the id is written before `released` goes up, a test that has seen the count can
            // tell which thread made the call.
            std::lock_guard<std::mutex> g(g_log.lock);
            g_log.releasedOn = std::this_thread::get_id();
        }
        ++g_log.released;
        delete this;
        return TRUE;
    }
    int Invoke(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
               int32_t) override {
        return 0;
    }

private:
    // Private: Release is the only way to destroy an instance.
    ~FakeStatistics() = default;
    Orvane3::IStatisticsCallBack* callback_ = nullptr;
    uint32_t id_ = 0;
    int64_t end_ = 0, done_ = 0;
};

}  // namespace

FAKE_EXPORT Orvane3::IStatistics* CreateStatistics() {
    ++g_log.made;
    return new FakeStatistics();
}

FAKE_EXPORT FakeStatisticsLog* FakeStatisticsLogOf() {
    return &g_log;
}
