// The stored-data source's readers of capture files (".qmr") and frame files (".frame"),
// chosen by HALDOR_FUZZ_FRAMES at build time, on the input as the whole file.  What they hand
// on must hold together: runs that do not ascend, or a bus announced twice, abort.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Devices/Haldor/StoredFiles.h"

namespace {

class CheckingSink final : public haldor::RunSink {
public:
    bool AddBus(const haldor::BusSpec&) override {
        if (buses_++) std::abort();
        return true;
    }
    bool AppendRuns(const int64_t* bounds, const uint8_t*, size_t count) override {
        if (!buses_ || count == 0 || bounds[0] < last_) std::abort();
        for (size_t i = 0; i < count; ++i)
            if (bounds[i + 1] <= bounds[i]) std::abort();
        last_ = bounds[count];
        return true;
    }
    void Progress(double fraction) override {
        if (!(fraction >= 0 && fraction <= 1.0000001)) std::abort();
    }
    bool Cancelled() const override { return false; }

private:
    int buses_ = 0;
    int64_t last_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    haldor::MemorySource file(std::string_view(
        reinterpret_cast<const char*>(data ? data : reinterpret_cast<const uint8_t*>("")), size));
    CheckingSink sink;
#if HALDOR_FUZZ_FRAMES
    const haldor::ReadOutcome r = haldor::ReadFrameFile(file, sink);
#else
    const haldor::ReadOutcome r = haldor::ReadCaptureFile(file, sink);
#endif
    if (!r.ok && r.error.empty()) std::abort();
    return 0;
}
