// The time adjust processor (library "Bexlan"): presents its source moved along the time axis
// and stretched or compressed.  Every value is the source's; only positions change.  The
// configuration holds, anywhere, the element whose NAME is "ADJUST_INFO":
//     <ADJUST NAME="ADJUST_INFO" MOVE="0.5s" FINEMOVE="5" ZOOM="2" FINEZOOM="0.5"/>
// MOVE is a time (s, ms, us, ns, ps), FINEMOVE a number of source samples, ZOOM and FINEZOOM
// numbers; absent attributes are 0, 0, 1 and 0.  offset = trunc(FREQUENCY x MOVE) + FINEMOVE
// (the source's FREQUENCY read at the last bind), scale = ZOOM + FINEZOOM, which must be a
// positive number: a configuration with another scale, or with an attribute that is no
// number, is refused and changes nothing.
//
// Mapping (each conversion to a position adds 0.5 and truncates toward zero, saturating at
// the limits of a position):
//     into the source:  s = int64(p / scale + 0.5) - offset
//     out of it:        p = int64((s + offset) x scale + 0.5), 0 when negative
// NextRun always moves forward and PrevRun always back, also where the scale maps several
// source positions onto one.
//
// Threads.  The processor takes no lock: offset and scale are published as one pair, so a
// reader that runs while the configuration changes maps with the old pair or the new one,
// never with half of each.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/procfw/DataProcessor.h"

namespace Orvane3::bexlan {

struct Mapping {
    int64_t offset = 0;  // source samples
    double scale = 1.0;

    int64_t Into(int64_t position) const;
    int64_t OutOf(int64_t source_position) const;
};

// A mapping written by one thread and read by any: a sequence counter around the two words.
class MappingCell {
public:
    Mapping Load() const;
    void Store(const Mapping& mapping);

private:
    std::atomic<uint64_t> sequence_{0};
    std::atomic<int64_t> offset_{0};
    std::atomic<double> scale_{1.0};
};

class CDataProcessor final : public procfw::CDataProcessor {
public:
    CDataProcessor() = default;
    explicit CDataProcessor(IDataManagerFactory* factory) : procfw::CDataProcessor(factory) {}

    ORVANE_DATA_PROCESSOR_SLOTS;

    Mapping CurrentMapping() const { return mapping_.Load(); }
    double Frequency() const { return frequency_.load(std::memory_order_relaxed); }

protected:
    BOOL OnSourceBound(uint32_t previous) override;

private:
    // The source's FREQUENCY into frequency_; FALSE (frequency kept) when it has no usable one.
    BOOL ReadFrequency();

    MappingCell mapping_;
    std::atomic<double> frequency_{1.0};
};

}  // namespace Orvane3::bexlan
