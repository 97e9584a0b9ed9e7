// The layout view as its owner reaches it: asked for "IWexlan" (IEventHandler::OnEvent with
// VIEW_EVENT_QUERY_INTERFACE).  The owner hands it a whole window layout in the DuiLib skin
// language, pictures by name and a sink for the controls' notifications, and changes and reads
// control attributes by control name.
//
// Threads: user-interface thread only.
#pragma once

#include <string>

#include "platform/types.h"

namespace Orvane3 {

inline constexpr const wchar_t* kWexlanInterfaceName = L"IWexlan";

class IWexlanCallBack {
public:
    // Every notification of the layout's controls: the control's name and the notification
    // type ("click", "selectchanged", ...); both texts borrowed for the call.
    virtual void OnNotify(const wchar_t* control, const wchar_t* type) = 0;

protected:
    ~IWexlanCallBack() = default;
};

class IWexlan {
public:
    // The layout text; its controls are built once (a later layout keeps the controls on
    // screen and only replaces the stored attributes).  Returns 1.
    virtual int SetLayout(const wchar_t* layout) = 0;
    // The sink (borrowed; null stops the notifications).  Returns 1.
    virtual int SetCallBack(IWexlanCallBack* callback) = 0;
    // A picture the layout names (copied); 0 for null.
    virtual int AddImage(HBITMAP bitmap, const wchar_t* name) = 0;
    // Sets an attribute of the live control and of its stored element; 0 for an unknown
    // control.
    virtual int SetAttribute(const wchar_t* control, const wchar_t* attribute,
                             const wchar_t* value) = 0;
    // An attribute of the control's stored element (not of the live control); 0 when the
    // control or the attribute is not stored.
    virtual int GetAttribute(const wchar_t* control, const wchar_t* attribute,
                             std::wstring* value) = 0;
    // Not implemented: E_NOTIMPL.
    virtual HRESULT Reserved() = 0;

protected:
    ~IWexlan() = default;
};

}  // namespace Orvane3
