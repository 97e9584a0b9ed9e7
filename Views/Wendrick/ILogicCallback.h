// How the waveform frame reaches its owner, the waveform view plug-in: the property pane and
// the project's messages.  The frame keeps the pointer (not owned) from IWendrick::SetCallBack.
//
// Every call comes on the user-interface thread that owns the frame's windows and blocks until
// the owner has answered.
#pragma once

#include <cstdint>

#include "common/MessageArg.h"
#include "platform/types.h"

namespace Orvane3 {

class IRowItem;

class ILogicCallback {
public:
    // Puts the property XML into the property pane.
    virtual int ShowProperty(const wchar_t* xml) = 0;
    // Not called by the frame; the owner writes 0 and answers FALSE.
    virtual BOOL Query(uint32_t id, uint32_t* value) = 0;
    // Posts the message into the project with sender 0 when the id is 110 or above, and only
    // then.  Out arguments (VP_BSTR, VP_UINT32) are filled before the call returns.
    virtual int SendMessage(uint32_t id, MessageArg first, MessageArg second) = 0;
    // The user deleted a top-level row in the tree: the owner releases what it attached to the
    // row and removes it (IWendrick::RemoveRow); non-zero when it did.  An owner that does not
    // take it leaves the frame to remove the row itself.
    virtual int DeleteRow(IRowItem* row) {
        (void)row;
        return 0;
    }

protected:
    ~ILogicCallback() = default;
};

}  // namespace Orvane3
