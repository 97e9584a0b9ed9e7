// The bus assignment view as the project modules reach it, and the callback a module hands it.
//
// A module opens the view through its node (ICallBack::OpenView with the VIEW text below),
// asks it for "IVestrel" (IEventHandler::OnEvent with VIEW_EVENT_QUERY_INTERFACE), gives it
// its IModleCallBack and its VESTREL document, and shows it as a dialog.  When the user has
// changed the assignment the view calls IModleCallBack::OnChanged; the module then reads the
// document back with IVestrel::GetBusInfo.
//
// The VESTREL document: PODES with POD elements (NAME, WIDTH in channels, COLOR "r;g;b") and
// BUSES with at most 64 BUS elements (NAME, VALUE = the channel mask as blank-separated pairs
// of hexadecimal digits, lowest byte first, WIDTH = number of channels).
//
// Threads: both interfaces are called on the user-interface thread.
#pragma once

#include <string>

#include "platform/types.h"

namespace Orvane3 {

// The interface name the view answers, and the VIEW text that opens it hidden.
inline constexpr const wchar_t* kVestrelInterfaceName = L"IVestrel";
inline constexpr const wchar_t* kVestrelViewXml =
    L"<VIEW NAME=\"Vestrel\" GUID=\"{8c05020d-f295-4bd1-aa21-640ba74c7dd0}\" "
    L"CAPTION=\"总线管理\" FRAMETYPE=\"CHILD_FRAME\" SHOW=\"0\"/>";

// What a module hands the bus assignment view.  The view calls only OnChanged; it borrows the
// callback and never releases it.
class IModleCallBack {
public:
    virtual int Notify(WPARAM wparam, LPARAM lparam) = 0;
    virtual int Query(WPARAM what, int* answer) = 0;
    // The user committed a changed assignment (event 0, empty text).
    virtual int OnChanged(int event, const wchar_t* text) = 0;

protected:
    ~IModleCallBack() = default;
};

class IVestrel {
public:
    // Keeps the callback (replacing one set before); FALSE for null.
    virtual BOOL SetCallBack(IModleCallBack* callback) = 0;
    // Replaces the table by the VESTREL text (borrowed); the view's default table when empty.
    // FALSE, and the table stays as it was, for a text that is not a document the view can
    // show (not well-formed, no PODES or BUSES, a pod of no channel or too many channels, a
    // VALUE that is no mask): the view tells the user why, and until it is given a document it
    // can show (or the user imports one) it hands no table out and commits nothing, so that
    // the module is never given back a table it did not hand over.  The module keeps its own
    // document then, and does not show the view.
    virtual BOOL SetBusInfo(const wchar_t* text) = 0;
    // The current VESTREL document; FALSE (text untouched) while the last SetBusInfo was
    // refused.
    virtual BOOL GetBusInfo(std::wstring* text) = 0;

protected:
    ~IVestrel() = default;
};

}  // namespace Orvane3
