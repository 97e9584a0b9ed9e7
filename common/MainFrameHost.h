// The main frame as the project, its nodes and the modules reach it: one call per main-frame
// window message of the original design (the codes are kept as constants).
//
// The main frame implements IMainFrameHost.  Every call runs on the user-interface thread:
// directly when made there, and through a blocking queued call when made from another thread
// (the caller waits until the user-interface thread has run it).  Callers therefore never
// hold a lock across a call.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/types.h"

namespace Orvane3 {

class IView;
class IPropertyAccess;

// Main-frame window message codes.
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_OPEN_VIEW = WM_USER;
constexpr UINT WM_CLOSE_VIEW = WM_USER + 1;
constexpr UINT WM_SHOW_PROPERTIES = WM_USER + 2;
constexpr UINT WM_VIEW_REQUEST = WM_USER + 3;
constexpr UINT WM_HOST_RESERVED = WM_USER + 4;  // answered with 0, no effect
constexpr UINT WM_REFRESH_PROPERTIES = WM_USER + 5;

// View request codes carried by WM_VIEW_REQUEST (IView::SendToHost).
enum ViewRequestCode : uint32_t {
    VIEW_REQ_SHOW = 0,
    VIEW_REQ_HIDE = 1,
    VIEW_REQ_IS_VISIBLE = 2,   // value1: int* that receives 1 when visible
    VIEW_REQ_SET_CAPTION = 3,  // value1: const wchar_t* caption (copied)
    VIEW_REQ_SET_ICON = 4,     // value1: HBITMAP (borrowed)
    VIEW_REQ_SHOW_DIALOG = 7,  // value1: width, value2: height; returns when the dialog ends
    VIEW_REQ_CLOSE_DIALOG = 8,
};

// The record of a view request: a code and two values (pointer-sized, they carry texts,
// bitmaps and pointers).
struct ViewRequest {
    uint32_t code = 0;
    uintptr_t value1 = 0;
    uintptr_t value2 = 0;
};

// The name a view answers with its module interface (IEventHandler::OnEvent with
// VIEW_EVENT_QUERY_INTERFACE).
constexpr const wchar_t* kDeviceInterfaceName = L"IDevice";

class IMainFrameHost {
public:
    // WM_OPEN_VIEW: opens a view from a VIEW XML text; *view receives it (null when none
    // could be made).  Answers 0 once handled.
    virtual LRESULT OpenView(const wchar_t* viewXml, IView** view) = 0;
    // WM_CLOSE_VIEW: closes and releases the view.  Answers 0.
    virtual LRESULT CloseView(IView* view) = 0;
    // WM_SHOW_PROPERTIES: hands a sheet to the property pane (null clears it); "SHOW" forces
    // the pane visible.  0 when the pane took the sheet, else 1 (1 while closing).
    virtual LRESULT ShowProperties(IPropertyAccess* sheet, const wchar_t* text) = 0;
    // WM_VIEW_REQUEST: a request of a view (show, hide, caption, icon, dialog).  Answers 0.
    virtual LRESULT RequestView(IView* view, ViewRequest* request) = 0;
    // WM_HOST_RESERVED: answered with 0.
    virtual LRESULT Reserved() { return 0; }
    // WM_REFRESH_PROPERTIES: the property pane reloads its sheet.  0; 1 while closing.
    virtual LRESULT RefreshProperties() = 0;

    // Not a frame message: asks the view for one of its interfaces by name
    // (IEventHandler::OnEvent with VIEW_EVENT_QUERY_INTERFACE) on the user-interface thread.
    // TRUE when *object was set non-null.
    virtual BOOL QueryViewInterface(IView* view, const wchar_t* name, void** object) = 0;

    // Runs `work` on the user-interface thread and returns when it has run (at once when
    // called there).  The framework hands work there that must not race with the
    // user-interface thread: a module's requests to reload its tables or to rename its node.
    virtual void RunOnUiThread(const std::function<void()>& work) = 0;

    // "Pump window messages until ...": on the user-interface thread, runs a nested event
    // loop that keeps serving the calls above (those queued from other threads included)
    // until done() is true.  done() is checked at once and again after every WakePump; it
    // must not block.  On any other thread it simply blocks until done() is true, checked
    // after every WakePump.
    virtual void PumpUntil(const std::function<bool()>& done) = 0;
    // Makes every PumpUntil check its condition again.  Callable from any thread, cheap,
    // never blocks; a wake that arrives before the pump looks is not lost.
    virtual void WakePump() = 0;

protected:
    ~IMainFrameHost() = default;
};

}  // namespace Orvane3
