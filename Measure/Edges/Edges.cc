// Edge measurement ("统计跳变"): counts the changes of a logic bus's value between a start time
// and the times MeasureTo is given; the result is the count in decimal.
//
// The count is 64-bit.  MeasureTo counts under the plug-in's lock; Stop, which may come from
// another thread, asks a running MeasureTo to end, waits for it (taking the lock) and then
// clears the count and goes back to the start position, so that a measurement that goes on
// after a Stop counts from the start again instead of adding to a cleared count.
#include <atomic>
#include <mutex>
#include <string>

#include "common/DataManager.h"
#include "common/DataSetInfo.h"
#include "common/IMeasure.h"
#include "platform/number.h"

#define EDGES_EXPORT extern "C" __attribute__((visibility("default")))

namespace Orvane3 {

namespace {

class CMeasureEdges final : public IMeasure {
public:
    CMeasureEdges() { factory_ = LoadDataManagerFactory(library_); }

    BOOL Start(double seconds, uint32_t id) override {
        std::lock_guard<std::mutex> g(lock_);
        if (!factory_) return FALSE;
        reader_.Close();
        reader_ = DataSetRef(factory_, id);
        if (!reader_) return FALSE;
        double frequency = 0;
        if (ReadReaderFrequency(reader_.get(), frequency)) frequency_ = frequency;
        // Without a sample rate no time can be turned into a position.
        if (!(frequency_ > 0)) return FALSE;
        start_ = position_ = ToPosition(seconds);
        return TRUE;
    }

    BOOL MeasureTo(double seconds) override {
        std::lock_guard<std::mutex> g(lock_);
        stop_.store(false, std::memory_order_relaxed);
        if (!reader_ || !(frequency_ > 0)) return TRUE;
        int64_t end = 0;
        reader_->GetEnd(&end);
        int64_t limit = end;
        if (seconds != 0) {
            limit = ToPosition(seconds) + 1;
            if (limit > end) limit = end;
        }
        const uint64_t mask = ~uint64_t{0};
        uint64_t value = 0;
        while (position_ < limit) {
            int64_t next = position_;
            if (!reader_->NextRun(&mask, &next, &value) || next >= limit) break;
            // The data end is where the data stops, not a change.
            if (next >= end) break;
            ++count_;
            position_ = next;
            if (stop_.load(std::memory_order_relaxed)) break;
        }
        return TRUE;
    }

    BOOL GetResult(std::wstring* text) override {
        std::lock_guard<std::mutex> g(lock_);
        if (text) *text = platform::FormatUInt(count_);
        return TRUE;
    }
    std::wstring GetName() override { return L"统计跳变"; }
    BOOL GetDataType(std::wstring* types, std::wstring* childTypes) override {
        if (types) *types = L"LOGIC";
        if (childTypes) childTypes->clear();
        return TRUE;
    }
    BOOL Stop() override {
        stop_.store(true, std::memory_order_relaxed);
        std::lock_guard<std::mutex> g(lock_);
        count_ = 0;
        position_ = start_;
        return TRUE;
    }
    BOOL Release() override {
        {
            std::lock_guard<std::mutex> g(lock_);
            reader_.Close();
        }
        delete this;
        return TRUE;
    }
    int Invoke(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
               int32_t) override {
        return 0;
    }

private:
    ~CMeasureEdges() = default;

    // (t + 1e-10 s) x frequency, truncated: a time on a sample is not rounded to the one before.
    int64_t ToPosition(double seconds) const {
        return static_cast<int64_t>((seconds + 1e-10) * frequency_);
    }
    // Declared first: unloaded after everything below is gone.
    platform::Library library_;
    std::mutex lock_;
    uint64_t count_ = 0;
    DataSetRef reader_;
    int64_t start_ = 0;
    int64_t position_ = 0;
    IDataManagerFactory* factory_ = nullptr;
    double frequency_ = 0;
    std::atomic<bool> stop_{false};
};

}  // namespace

}  // namespace Orvane3

EDGES_EXPORT Orvane3::IMeasure* CreateMeasure() {
    return new (std::nothrow) Orvane3::CMeasureEdges();
}
