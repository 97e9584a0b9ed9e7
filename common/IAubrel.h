// The chart view as the nodes reach it: asked for "IAubrel" (IEventHandler::OnEvent with
// VIEW_EVENT_QUERY_INTERFACE).  A result table goes in as XML text (root attribute TYPE, one
// child element per row), a plain text is shown as a message instead of a chart.
//
// Threads: the operations may be called from any thread.  Each copies its text, hands the
// work to the view window's thread and returns at once; the effects happen there, in call
// order.
#pragma once

#include "platform/types.h"

namespace Orvane3 {

inline constexpr const wchar_t* kAubrelInterfaceName = L"IAubrel";

class IAubrel {
public:
    // A data document (shown as a chart) or any other text (shown as the message).
    virtual BOOL SetData(const wchar_t* text) = 0;
    // Adds a chart title (one more per call).
    virtual BOOL SetTitle(const wchar_t* text) = 0;
    // The series style: "饼状图", "柱状图", "点状图" or "波形图"; another text changes nothing.
    virtual BOOL SetStyle(const wchar_t* text) = 0;

protected:
    ~IAubrel() = default;
};

}  // namespace Orvane3
