// The property view ("Views/Pessar.so", view GUID {0EA5DB14-B320-4FA5-B39F-C53A70963555}):
// one property sheet (the property XML of the main program's property pane) in the shared
// property grid, every edit reported to the owner, who decides what follows.
//
// The owner (the search-condition setup view) loads the library itself, places the view in
// its own window, asks it for "IPessar" (VIEW_EVENT_QUERY_INTERFACE; the view answers -1 even
// when it stores the interface, so test the pointer), sets its callback and hands it sheets.
//
// Threads: user-interface thread only; the callback runs inside the grid's report of the edit.
#pragma once

#include <string>

#include "platform/types.h"

namespace Orvane3 {

inline constexpr const wchar_t* kPessarInterfaceName = L"IPessar";
inline constexpr const wchar_t* kPessarViewGuid = L"{0EA5DB14-B320-4FA5-B39F-C53A70963555}";

// Answers of IPropertyCallBack::OnPropertyChanged.
enum PropertyChangeAnswer : int {
    PROPERTY_SHOW_MESSAGE = 0,  // show the out text (when not empty) in a message box
    PROPERTY_TAKEN = 1,         // nothing more (any answer but 0 and 2)
    PROPERTY_NEW_SHEET = 2,     // show the out text (when not empty) as the new sheet
};

class IPropertyCallBack {
public:
    // 0: the user changed an item (path of common/propgrid/PropertySheet.h, the value as the
    // item reports it: an enum's option number, "TRUE"/"FALSE", a flags mask, the number of a
    // spin item, else the text) or opened ("1") or closed ("0") a category.  `out` starts
    // empty; what it holds afterwards is used as the answer says.
    virtual int OnPropertyChanged(const wchar_t* path, const wchar_t* value, std::wstring* out) = 0;

protected:
    ~IPropertyCallBack() = default;
};

class IPessar {
public:
    // 0: replaces the sheet by the property text; false (and an empty grid) when the text does
    // not parse or gives no item.  May be called from inside the callback.
    virtual bool SetData(const wchar_t* text) = 0;
    // 1: answers true.
    virtual bool Reserved1() = 0;
    // 2: the owner's callback (borrowed); null answers false and keeps the one set.
    virtual bool SetCallBack(IPropertyCallBack* callback) = 0;
    // 3: answers true and does nothing.
    virtual bool OnMessage(WPARAM, LPARAM, LPARAM, LPARAM, LPARAM, LPARAM, LPARAM, LPARAM, LPARAM,
                           LPARAM) = 0;

protected:
    ~IPessar() = default;
};

}  // namespace Orvane3
