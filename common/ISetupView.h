// The setup view of a processor or a finder as its owner reaches it: the owner opens the view
// named by a GUID through its node, asks it for "ISetupView" (IEventHandler::OnEvent with
// VIEW_EVENT_QUERY_INTERFACE), hands it its ISetupCallBack, and passes condition texts in and
// out.
//
// Threads: both interfaces are called on the user-interface thread.
#pragma once

#include <string>

#include "common/MessageArg.h"
#include "platform/types.h"

namespace Orvane3 {

inline constexpr const wchar_t* kSetupViewInterfaceName = L"ISetupView";

// What the owner hands the view.  The view borrows it and never releases it.
class ISetupCallBack {
public:
    virtual int Reserved1(uint32_t first, uint32_t second) = 0;
    virtual int Reserved2(uint32_t first, uint32_t second) = 0;
    // A request of the view: a code and two typed arguments.
    virtual int Invoke(uint32_t code, const MessageArg& first, const MessageArg& second) = 0;

protected:
    ~ISetupCallBack() = default;
};

class ISetupView {
public:
    // Keeps the callback (replacing one set before); FALSE for null.
    virtual BOOL SetCallBack(ISetupCallBack* callback) = 0;
    // The owner's inputs as a BUSES text (or the owner's setup text).
    virtual BOOL SetBusList(const wchar_t* text) = 0;
    virtual BOOL SetCondition(const wchar_t* condition) = 0;
    // The view's current condition text.
    virtual BOOL GetCondition(std::wstring* condition) = 0;
    // Reserved: answers 0.
    virtual int Invoke(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                       uint32_t, uint32_t) = 0;

protected:
    ~ISetupView() = default;
};

}  // namespace Orvane3
