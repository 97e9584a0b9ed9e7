// The chart of a statistics result: the interface a chart view answers to the name "IAubrel".
// Every operation copies its text and may be called from any thread; the effects happen on the
// view's thread in call order.
#pragma once

#include "platform/types.h"

namespace Orvane3 {

constexpr const wchar_t* kChartInterface = L"IAubrel";

class IAubrel {
public:
    // 0: the chart data (an XML text with a TYPE and one element per row) or a message shown
    // in its place.
    virtual BOOL SetData(const wchar_t* text) = 0;
    // 1: one more chart title.
    virtual BOOL SetTitle(const wchar_t* text) = 0;
    // 2: the style of the chart's series by name ("饼状图", "柱状图", "点状图", "波形图").
    virtual BOOL SetStyle(const wchar_t* text) = 0;

protected:
    ~IAubrel() = default;
};

}  // namespace Orvane3
