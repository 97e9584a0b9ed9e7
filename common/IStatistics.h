// The statistics plug-ins of the statistics node: every library of the "Statistics" folder
// beside the program that exports CreateStatistics.  The node's item drives one plug-in on its
// own thread: SetCallBack, then for a chosen bus Reset, SetSource, SetEnd (the data end) and
// IsReady; while ready Run, which asks IStatisticsCallBack::Continue now and then and stops
// unless it answers 1; SetEnd again when the data grows (Run goes on where it stopped); then
// GetResult for the chart.  Release destroys the plug-in.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace Orvane3 {

class IStatisticsCallBack {
public:
    // 1 to go on; any other value stops the run.
    virtual int Continue() = 0;

protected:
    ~IStatisticsCallBack() = default;
};

class IStatistics {
public:
    // 0
    virtual BOOL SetCallBack(IStatisticsCallBack* callback) = 0;
    // 1: the statistics' name, the key of the node's catalogue.
    virtual std::wstring GetName() = 0;
    // 2: the chart kinds the result can be shown as, ";"-separated.
    virtual std::wstring GetChartKind() = 0;
    // 3: the data types and child types measured: two ";"-lists of equal length.
    virtual BOOL GetDataType(std::wstring* types, std::wstring* childTypes) = 0;
    // 4: the data set to work on, by id.
    virtual BOOL SetSource(uint32_t id) = 0;
    // 5: the end position (sample number) of the data to take in.
    virtual BOOL SetEnd(int64_t end) = 0;
    // 6: takes in the data up to the end; TRUE when it reached the end, FALSE when the
    // callback asked to stop.
    virtual BOOL Run() = 0;
    // 7: the result text (a chart data document).
    virtual BOOL GetResult(std::wstring* text) = 0;
    // 8
    virtual BOOL IsReady() = 0;
    // 9: starts over from position 0.
    virtual BOOL Reset() = 0;
    // 10: destroys the plug-in.
    virtual BOOL Release() = 0;
    // 11: reserved; answers 0.
    virtual int Invoke(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                       int32_t) = 0;

protected:
    ~IStatistics() = default;
};

using CreateStatisticsFunc = IStatistics* (*)();
inline constexpr const char* kCreateStatisticsExport = "CreateStatistics";

}  // namespace Orvane3
