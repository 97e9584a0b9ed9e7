// The layout view ("Views/Gorlan.so", view GUID {B7959028-B915-4725-9F0B-0763BF0B0583}): a
// view whose whole content is an XML tool bar (common/IOVToolBar.h).  Its owner describes the
// tool bar, sets and reads control values by NAME and hears every user action on a control
// by its MSG.  The main program shows it as a small dialog form through the dialog frame
// (VIEW_REQ_SHOW_DIALOG): the search initialisation form and the new-project wizard.
//
// The owner opens the view hidden, asks it for "IOVGorlan" (VIEW_EVENT_QUERY_INTERFACE; the
// view answers -1 even when it stores the interface, so test the pointer), sets its callback
// and then its configuration.
//
// Threads: user-interface thread only.
#pragma once

#include <string>

#include "platform/types.h"

namespace Orvane3 {

inline constexpr const wchar_t* kGorlanInterfaceName = L"IOVGorlan";
inline constexpr const wchar_t* kGorlanViewGuid = L"{B7959028-B915-4725-9F0B-0763BF0B0583}";

class IOVGorlanCallBack {
public:
    // 0: a control's MSG and the value of the user's action (as IOVToolBarCallBack gives it).
    virtual void OnToolBarCommand(const wchar_t* message, const wchar_t* value) = 0;
    // 1: not called by the view.
    virtual int Reserved(WPARAM, LPARAM, LPARAM) = 0;

protected:
    ~IOVGorlanCallBack() = default;
};

class IOVGorlan {
public:
    // 0: the owner's callback (borrowed; null stops the reports).
    virtual void SetCallBack(IOVGorlanCallBack* callback) = 0;
    // 1: a text whose root (any name; owners write INFO) has a TOOLBAR child: a new tool bar
    // from that element replaces the current one (and the values set on it), pictures of 32
    // by 32 pixels from the strip `bitmap` points to (null for none); TRUE.  A text that does
    // not parse or has no TOOLBAR directly below its root leaves the tool bar as it was:
    // FALSE.
    virtual BOOL SetConfig(const wchar_t* text, HBITMAP* bitmap) = 0;
    // 2: IOVToolBar::SetCtrlValue on the tool bar; TRUE.
    virtual BOOL SetCtrlValue(const wchar_t* name, const wchar_t* attribute,
                              const wchar_t* value) = 0;
    // 3: IOVToolBar::GetCtrlValue on the tool bar; TRUE.
    virtual BOOL GetCtrlValue(const wchar_t* name, const wchar_t* attribute,
                              std::wstring* value) = 0;
    // 4: answers 0.
    virtual int Reserved(WPARAM, LPARAM, LPARAM) = 0;

protected:
    ~IOVGorlan() = default;
};

}  // namespace Orvane3
