// The tool bar described by a TOOLBAR text, shown above lists and views, and the one
// operation by which it reports the user's actions.  Each library that shows a tool bar
// links its own copy (the ovtoolbar library) and makes it with CreateOVToolBar; a tool bar
// never crosses a library boundary.
//
// The TOOLBAR text: the root (any name; hosts write TOOLBAR) holds one child per row (hosts
// write SUBTOOLBAR), each row one TOOLBARCTRL per control with NAME, TYPE ("EDIT",
// "COMBOBOX", "BUTTON", "CHECK", "SLIDER", "PROGRESS"; anything else is an empty spacer),
// WIDTH, CAPTION, TIP, HIDE, ENABLE, MSG, VALUE, OPTION (";"-separated), EDITABLE, MIN, MAX
// and LOGO.  Controls are addressed by NAME; user actions are reported by MSG.
//
// Every operation and callback runs on the thread of the host window (the user-interface
// thread).
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

class QRect;
class QSize;

namespace Orvane3 {

class IOVToolBarCallBack {
public:
    // 0: a control's MSG text and the value of the user's action: the check state "1"/"0" of
    // a check box ("0" for a push button), the chosen or typed text of a combo box, the text
    // of an edit box when it loses the focus, the position of a slider ("%d").
    virtual void OnToolBarCommand(const wchar_t* message, const wchar_t* value) = 0;

protected:
    ~IOVToolBarCallBack() = default;
};

class IOVToolBar {
public:
    // 0: destroys the tool bar window and deletes the object.
    virtual void Destroy() = 0;
    // 1: builds the rows and controls of the TOOLBAR text (once); `bitmap` is the address of
    // the host's picture strip handle (null for none), read at every use.  The sink is
    // required.  An empty or unreadable text gives a tool bar without rows.
    virtual void Create(const wchar_t* toolbar, HBITMAP* bitmap, int32_t pictureWidth,
                        int32_t pictureHeight, IOVToolBarCallBack* sink) = 0;
    // 2: sets one attribute of the named control ("ENABLE", "HIDE", "CAPTION", "VALUE",
    // "OPTION", "MIN", "MAX"; any other name is only stored), then lets the host lay itself
    // out again; 1 when the control exists, 0 otherwise.
    virtual int32_t SetCtrlValue(const wchar_t* name, const wchar_t* attribute,
                                 const wchar_t* value) = 0;
    // 3: the attribute as the tool bar was last told it (at Create or by SetCtrlValue; the
    // user's input is only reported); an attribute it does not hold leaves `value` as it was.
    // Always 1.
    virtual int32_t GetCtrlValue(const wchar_t* name, const wchar_t* attribute,
                                 std::wstring* value) = 0;
    // 4: sizes the tool bar window to the rectangle's width (rows wrap) and reports 10 by the
    // total height of its rows.
    virtual void Layout(const QRect& rect, QSize* size) = 0;
    // 5: the tool bar window.
    virtual HWND GetHwnd() = 0;

protected:
    ~IOVToolBar() = default;
};

// A tool bar whose window is a child of `host`; the host calls Create once and Destroy last.
// Defined in the ovtoolbar library (common/toolbar).
IOVToolBar* CreateOVToolBar(HWND host);

}  // namespace Orvane3
