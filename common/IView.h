// The contract between the main program and every view plug-in: the receiver of events
// (`IEventHandler`), the view (`IView`), what a view tells about itself (`ViewInfo`) and the
// main frame's event bus (`IEventPublisher`).
//
// A view library exports `CreateView` (extern "C", found by name), which returns a new view
// or null.  The view object is destroyed only by IView::Release.  Texts and bitmaps that a
// view hands out stay owned by the view and valid while it lives.
//
// Threads: the host calls views on the user-interface thread.  IView::SendToHost and
// IEventPublisher::Publish may be called from any thread; the host then runs the request on
// the user-interface thread while the caller waits, so never call them while holding a lock
// that the user-interface thread may need.
#pragma once

#include <cstdint>

#include "platform/guid.h"
#include "platform/types.h"

namespace Orvane3 {

class IEventPublisher;
class IView;

// Event codes of IEventHandler::OnEvent.  Any other code is a view-to-view event whose
// meaning the views agree on; the publisher carries it unchanged.
enum ViewEventCode : int {
    VIEW_EVENT_COMMAND = 3,    // wparam: the command's id local to the view; lparam: ViewCommand*
                               // (null from the dialog frame's command bar)
    VIEW_EVENT_UPDATE_UI = 4,  // wparam: local id; lparam: ViewCommandUI* to fill
    VIEW_EVENT_ACTIVATE = 5,   // 0, 0: the view became the active one
    VIEW_EVENT_QUERY_INTERFACE = 1001,  // wparam: const wchar_t** (interface name);
                                        // lparam: void** that receives the interface
};

// The answer of OnEvent that means "not handled".
constexpr int kEventNotHandled = -1;

// What VIEW_EVENT_COMMAND carries in lparam: the state of the control that was used.
struct ViewCommand {
    UINT globalId = 0;              // the frame's id of the command
    BOOL checked = FALSE;           // the control's check state after the click
    const wchar_t* text = nullptr;  // the control's text (edit and combo controls), or null
};

// What VIEW_EVENT_UPDATE_UI carries in lparam: the view sets what it wants shown.
struct ViewCommandUI {
    BOOL enabled = TRUE;
    BOOL checked = FALSE;
    const wchar_t* text = nullptr;  // a new caption (borrowed for the call), or null to keep it
    BOOL handled = FALSE;           // set by the view when it filled the record
};

// Receiver of published events.
class IEventHandler {
public:
    // The publisher, stored by the host before it calls SetEventPublisher; null until then.
    IEventPublisher* m_pEventPublisher = nullptr;

    // The host announces the publisher (already stored in m_pEventPublisher).
    virtual void SetEventPublisher(IEventPublisher* publisher) = 0;
    // An event from the host or from another view; kEventNotHandled when not handled.
    virtual int OnEvent(int code, WPARAM wparam, LPARAM lparam) = 0;

protected:
    ~IEventHandler() = default;
};

// Filled by IView::GetInfo after the view zeroed the whole record.
struct ViewInfo {
    platform::Guid guid;                     // the view type; the registry key
    const wchar_t* name = nullptr;           // the view's own name
    HBITMAP icon = nullptr;                  // image of the view's pane, tab or child frame
    HBITMAP commandIcons = nullptr;          // strip of images for the view's ribbon commands
    const wchar_t* commandBarXml = nullptr;  // the view's ribbon tabs and popups, or null
    uint8_t reserved[16] = {};
};

// The main frame's event bus.
class IEventPublisher {
public:
    // Calls OnEvent on every registered handler except the sender, in registration order, and
    // returns the last answer (kEventNotHandled when no handler was called).
    virtual int Publish(IEventHandler* sender, int code, WPARAM wparam, LPARAM lparam) = 0;
    // Passes a view request (ViewRequestCode of common/MainFrameHost.h) to the main frame.
    virtual void SendToHost(IEventHandler* sender, int code, WPARAM wparam, LPARAM lparam) = 0;

protected:
    ~IEventPublisher() = default;
};

// The interface of every view plug-in.
class IView : public IEventHandler {
public:
    // A request to the host (show, hide, caption, icon, modal dialog).  Implemented here, not
    // by each view: passes the request to the publisher with this view as sender; nothing
    // when no publisher is set.
    virtual void SendToHost(int code, WPARAM wparam, LPARAM lparam) {
        if (m_pEventPublisher != nullptr) {
            m_pEventPublisher->SendToHost(this, code, wparam, lparam);
        }
    }
    // Destroys the view object.
    virtual void Release() = 0;
    // Fills the record (zeroing it first); FALSE when the view cannot describe itself.
    virtual BOOL GetInfo(ViewInfo* info) = 0;
    // Creates the view window as a child of `parent` and returns it.
    virtual HWND Create(HWND parent) = 0;
    // The view window (null before Create).
    virtual HWND GetHwnd() = 0;

protected:
    ~IView() = default;
};

// The export of every view library.
using CreateViewFunc = IView* (*)();
constexpr const char* kCreateViewExport = "CreateView";

}  // namespace Orvane3
