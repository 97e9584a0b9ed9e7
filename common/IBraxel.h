// The interface of the flow-chart trigger view, handed out by the view for the name
// "IBraxel" (VIEW_EVENT_QUERY_INTERFACE).  The host's flow-chart trigger builder loads the
// step catalogue, sends the bus list of the selected analyzer, fetches the trigger-language
// text and reads and writes trigger files through it.  Called on the user-interface thread.
#pragma once

#include <string>

#include "common/SerializeEnableObject.h"
#include "platform/types.h"

namespace Orvane3 {

class ICallBack;

inline constexpr const wchar_t* kBraxelInterface = L"IBraxel";
inline constexpr const wchar_t* kBraxelViewGuid = L"{365DC731-6745-43CA-A975-D7BD073F566C}";

class IBraxel : public SerializeEnableObject {
public:
    // Serialize (from SerializeEnableObject): the chart as the stream "Braxel.xml" of the
    // storage; MODE 1 to 5 writes, 129 to 133 reads.  Always TRUE; a read that fails leaves
    // the chart as it was.

    // The host node's callback: the steps' parameters are shown in its property pane.
    virtual BOOL SetHost(ICallBack* host) = 0;
    virtual BOOL SetOwnerData(void* data) = 0;
    // Loads the step catalogue (relative to the program's folder; empty: the default
    // "Trigger\functions.xml") and rebuilds the toolbox.
    virtual BOOL LoadFunctions(const wchar_t* path) = 0;
    // The bus list of the analyzer; FALSE when the text does not parse.
    virtual BOOL SetInfo(const wchar_t* info) = 0;
    // The chart's trigger-language text (UTF-8 when handed on to the compiler).  FALSE with
    // an empty text when the chart cannot be generated; the view then shows the reason below
    // the chart.
    virtual BOOL GetTriggerText(std::wstring* text) = 0;
};

}  // namespace Orvane3
