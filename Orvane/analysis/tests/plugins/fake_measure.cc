// A measurement plug-in that records how it is driven: name "FakeEdges", data type LOGIC; its
// result is the number of MeasureTo calls since the last Stop.
#include <mutex>

#include "Orvane/analysis/tests/plugins/fake_plugins.h"
#include "common/IMeasure.h"

// C linkage keeps the plain function name, which is what a look-up by name in the loaded library
// needs; default visibility exports it even in a build that hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One log for all instances, so it outlives each of them. The vectors and the thread id are
// guarded by its lock, the counters are atomic.
FakeMeasureLog g_log;

class FakeMeasure final : public Orvane3::IMeasure {
public:
    BOOL Start(double seconds, uint32_t id) override {
        std::lock_guard<std::mutex> g(g_log.lock);
        g_log.starts.push_back(seconds);
        g_log.ids.push_back(id);
        // Data id 0 is refused, but the attempt has been logged by then.
        return id != 0 ? TRUE : FALSE;
    }
    BOOL MeasureTo(double seconds) override {
        std::lock_guard<std::mutex> g(g_log.lock);
        g_log.measureTo.push_back(seconds);
        ++count_;
        return TRUE;
    }
    BOOL GetResult(std::wstring* text) override {
        ++g_log.results;
        *text = L"R" + std::to_wstring(count_.load());
        return TRUE;
    }
    std::wstring GetName() override { return L"FakeEdges"; }
    BOOL GetDataType(std::wstring* types, std::wstring* child) override {
        *types = L"LOGIC";
        child->clear();
        return TRUE;
    }
    BOOL Stop() override {
        // Only the count starts over, the log keeps its entries: three MeasureTo calls give "R3",
        // and after Stop the result is "R0".
        count_ = 0;
        return TRUE;
    }
    BOOL Release() override {
        {
            // The thread id is stored before the counter goes up, so whoever sees the new count
            // finds the id already written.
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
    // Private, so that an instance can only end through Release, on the thread that calls it.
    ~FakeMeasure() = default;
    std::atomic<int> count_{0};
};

}  // namespace

FAKE_EXPORT Orvane3::IMeasure* CreateMeasure() {
    ++g_log.made;
    return new FakeMeasure();
}

FAKE_EXPORT FakeMeasureLog* FakeMeasureLogOf() {
    return &g_log;
}
