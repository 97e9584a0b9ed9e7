// The measurement plug-ins of the measure node: every library of the "Measure" folder beside
// the program that exports CreateMeasure.  A measurement item drives one plug-in on its own
// thread: Start (begin seconds, data id), Stop to clear the result, MeasureTo with a growing
// end time until the item's end, then GetResult.  Stop may also come from another thread while
// MeasureTo runs: it ends that call, waits for it and clears the result.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace Orvane3 {

class IMeasure {
public:
    // 0: binds the plug-in to a data set and a start time; FALSE when it cannot.
    virtual BOOL Start(double seconds, uint32_t id) = 0;
    // 1: measures on up to the time (0: up to the data end).
    virtual BOOL MeasureTo(double seconds) = 0;
    // 2: the result text.
    virtual BOOL GetResult(std::wstring* text) = 0;
    // 3: the measurement's name, the key of the node's catalogue.
    virtual std::wstring GetName() = 0;
    // 4: the data types and child types measured: two ";"-lists of equal length.
    virtual BOOL GetDataType(std::wstring* types, std::wstring* childTypes) = 0;
    // 5: ends a running MeasureTo, waits for it and clears the result.
    virtual BOOL Stop() = 0;
    // 6: destroys the plug-in.
    virtual BOOL Release() = 0;
    // 7: reserved; answers 0.
    virtual int Invoke(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                       int32_t) = 0;

protected:
    ~IMeasure() = default;
};

using CreateMeasureFunc = IMeasure* (*)();
inline constexpr const char* kCreateMeasureExport = "CreateMeasure";

}  // namespace Orvane3
