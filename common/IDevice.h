// The interface of every project module library (`CreateDevice`), what a module may ask of
// its node (`ICallBack`), the record of its type information and the node requests.
//
// Threads: GetInfo, GetTypeInfo, GetState, Command, UpdateInput and Serialize come from the
// user-interface thread; OnMessage comes on the sending thread, or on a thread of its own for
// messages the module declares ASYN, so a module must accept OnMessage on any thread, in
// parallel with the other calls and with other messages.  The callback may be called from
// any thread.
#pragma once

#include <cstdint>
#include <string>

#include "common/MessageArg.h"
#include "common/SerializeEnableObject.h"
#include "platform/types.h"

namespace Orvane3 {

class IView;
class IPropertyAccess;

// Filled by IDevice::GetTypeInfo.  The module zeroes it (a default-constructed record) and
// sets what it has.
struct DeviceTypeInfo {
    std::wstring type;               // "LOGIC", "PLUG" or "DataProcessor"; the node name where
                                     // the project hands the record on
    HBITMAP picture = nullptr;       // small picture of the module (borrowed from the module)
    HBITMAP pictureStrip = nullptr;  // picture strip (borrowed from the module)
    std::wstring setupTemplate;      // the module's device description text
    uint8_t reserved[16] = {};
};

// Requests of a module to its node: ICallBack::PostDeviceMessage with an id below 100.
enum NodeRequest : uint32_t {
    NODE_REQ_GET_NAME = 0,             // first argument VP_BSTR: receives the node's name
    NODE_REQ_SET_NAME = 1,             // first argument V_BSTR: the node's new name
    NODE_REQ_REFRESH_SHAPE = 6,        // the project view redraws the node's box
    NODE_REQ_RELOAD_MESSAGES = 7,      // the module's message table changed (GetInfo again)
    NODE_REQ_RELOAD_OUTBUSES = 8,      // the module's output buses changed
    NODE_REQ_RELOAD_INBUSES = 9,       // the module's input buses changed
    NODE_REQ_REFRESH_PROPERTIES = 12,  // the property pane reloads its sheet
    NODE_REQ_LIMIT = 100,              // ids from here on are messages of the module's table
};

// Message id 1 delivered to a module with a V_BSTR first argument: its node's new name.
constexpr uint32_t kNodeNameChangedMessage = 1;

// What a module may ask of its node.  Handed to the module by IDevice::Open; valid for the
// module's lifetime.  Texts are borrowed for the duration of the call.
class ICallBack {
public:
    // Shows a property sheet in the property pane (null clears it); `text` "SHOW" forces
    // the pane visible.
    virtual BOOL ShowProperties(IPropertyAccess* sheet, const wchar_t* text) = 0;
    // Opens a view from a VIEW XML text; *view receives it or null.  TRUE when the main
    // frame handled the request.
    virtual BOOL OpenView(const wchar_t* viewXml, IView** view) = 0;
    virtual BOOL CloseView(IView* view) = 0;
    // A state text whose NEEDSAVE entry sets the node's clean flag; marks the project
    // modified.
    virtual void ReportChange(const wchar_t* text) = 0;
    // "DATA_FACTORY": the data manager factory; "DEVICE_MANAGER": the device manager (names
    // compared upper-cased).  TRUE when *object is non-null afterwards.
    virtual BOOL GetSharedObject(const wchar_t* name, void** object) = 0;
    // A message of the module's own table (id >= 100) or a node request (id < 100).  Out
    // arguments are filled before the call returns unless the receiver handles the message
    // on a thread of its own.
    virtual BOOL PostDeviceMessage(uint32_t id, int32_t peer, const MessageArg& first,
                                   const MessageArg& second) = 0;

protected:
    ~ICallBack() = default;
};

// A module object, made by its library's CreateDevice from the device item text and
// destroyed only by Release.
class IDevice : public SerializeEnableObject {
public:
    // Saves (MODE 1 to 5) or loads (MODE 129 to 133) the module's own streams and child
    // containers: SerializeEnableObject::Serialize.

    // Keeps the callback for the module's lifetime and builds the module's data and views.
    virtual BOOL Open(ICallBack* callback) = 0;
    // Deletes the module object; the pointer is not used again.
    virtual void Release() = 0;
    // The module's info text (an INFO root with INBUS, OUTBUS and COMMAND/MODE/MSG
    // declarations); empty when the module has none.
    virtual std::wstring GetInfo() = 0;
    virtual BOOL GetTypeInfo(DeviceTypeInfo* info) = 0;
    // A menu, tool-bar or double-click command; an empty text asks the module to show its
    // property sheets through ICallBack::ShowProperties before it returns.
    virtual BOOL Command(const wchar_t* command) = 0;
    // The BUSES text of one input bus: the data ids the module is to read.
    virtual BOOL UpdateInput(const wchar_t* buses) = 0;
    // The data-manager id of the data set the module writes for an output bus.
    virtual BOOL GetOutBusDataId(const wchar_t* busName, uint32_t* dataId) = 0;
    // The module's state text; empty when it has none.
    virtual std::wstring GetState() = 0;
    // One message in the module's own local ids.  A negative peer value marks an answer to a
    // message the module sent.
    virtual BOOL OnMessage(uint32_t id, int32_t peer, const MessageArg& first,
                           const MessageArg& second) = 0;

protected:
    ~IDevice() override = default;
};

// The export of every module library, looked up by the name "CreateDevice": takes the whole
// device item text (borrowed) and returns a new module, or null.
using CreateDeviceFunc = IDevice* (*)(const wchar_t* itemText);
constexpr const char* kCreateDeviceExport = "CreateDevice";

}  // namespace Orvane3
