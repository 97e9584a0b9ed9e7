// The project as the configuration view drives it (IOVProjectManager) and the configuration
// view as the project drives it (IOVProjectManagerView).  Node 0 holds both: it hands the
// project to the view with SetProject and its own callback with SetHost.
//
// Threads: both interfaces are called on the user-interface thread only.  Out texts are
// assigned to the caller's std::wstring; in texts are borrowed for the call.
#pragma once

#include <cstdint>
#include <string>

#include "Storage/OVStorage.h"
#include "common/IDevice.h"
#include "common/MessageArg.h"
#include "common/SerializeEnableObject.h"
#include "platform/types.h"

namespace Orvane3 {

// The project.  Ids below 0x1000000 name nodes, all others links.
class IOVProjectManager {
public:
    // The PROJECT text: one DEVICE per user node, one LINK per link whose ends are both user
    // nodes or unset.  TRUE.
    virtual BOOL GetProjectXml(std::wstring* xml) = 0;
    // Type 0 makes an unconnected link, any other type a user node of that catalogue type;
    // *id receives the new id (0 on failure).  TRUE when an item was made.
    virtual BOOL AddDevice(uint32_t type, uint32_t* id) = 0;
    // The node serialises itself into the container; FALSE for an id that is no node.
    virtual BOOL SerializeDevice(IOVStorage* storage, const wchar_t* request, uint32_t id) = 0;
    // Writes or reads "Connect.XML" (the input selection of the receiving node `to`).  FALSE.
    virtual BOOL SerializeConnections(IOVStorage* storage, const wchar_t* request, uint32_t from,
                                      uint32_t to) = 0;
    // Gives a link new ends (an ITEM text with FROM, TO and VTYPE); FALSE when refused.
    virtual BOOL UpdateLink(uint32_t id, const wchar_t* linkText) = 0;
    virtual BOOL RemoveItem(uint32_t id) = 0;
    // Bit 0: some output of `from` may feed some input of `to`; bit 1: some message can pass.
    virtual int CanConnect(uint32_t from, uint32_t to) = 0;
    // A node's state text (empty when it has none) or a link's state bits in decimal.
    virtual BOOL GetDeviceText(uint32_t id, std::wstring* text) = 0;
    // The module's type record with the node's name in its first field; FALSE for links,
    // unknown ids and nodes without a module.
    virtual BOOL GetDeviceName(uint32_t id, DeviceTypeInfo* info) = 0;
    // "NAME" (any letter case): the node's name into the std::wstring the argument points at
    // (VP_BSTR).  Other keys are accepted without an answer.  FALSE for links and unknown ids.
    virtual BOOL QueryDevice(uint32_t id, const wchar_t* key, const MessageArg& arg) = 0;
    // A non-empty text goes to the node's module as a command; the empty text shows the node's
    // setup sheet.  TRUE.
    virtual BOOL DeviceCommand(uint32_t id, const wchar_t* command) = 0;
    virtual BOOL Reserved(WPARAM wparam, LPARAM lparam) = 0;

protected:
    ~IOVProjectManager() = default;
};

// Events of IOVProjectManagerView::OnDeviceEvent.
enum ProjectViewEvent : uint32_t {
    PROJECT_VIEW_EVENT_RUN_MODE = 0,      // V_BOOL: 1 running, 0 idle
    PROJECT_VIEW_EVENT_PLACE_NODE = 6,    // V_UINT32 node id, VP_POINT at a ProjectViewPoint
    PROJECT_VIEW_EVENT_MAP_POINT = 7,     // VP_POINT at x, VP_POINT at y: the view may rewrite them
    PROJECT_VIEW_EVENT_SELECTION = 8,     // VP_BSTR: receives a text whose root's children carry ID
    PROJECT_VIEW_EVENT_REFRESH_NODE = 9,  // V_UINT32 node id
};

// A screen point as events 6 and 7 carry it.
struct ProjectViewPoint {
    int32_t x = -1;
    int32_t y = -1;
};

// The configuration view.  Serialize saves (MODE 1 to 5) or loads (129 to 133) the canvas in
// the container it is given.
class IOVProjectManagerView : public SerializeEnableObject {
public:
    virtual bool SetProject(IOVProjectManager* project) = 0;
    virtual BOOL SetHost(ICallBack* host) = 0;
    // A state text for node 0; the view leaves it empty.
    virtual BOOL Reserved(std::wstring* text) = 0;
    // Null refreshes every shape, "RELOAD" rebuilds the canvas with a new layout,
    // "RELOAD_NOLAOUT" rebuilds it without one.
    virtual BOOL Notify(const wchar_t* text) = 0;
    virtual int OnDeviceEvent(uint32_t event, MessageArg first, MessageArg second) = 0;
};

// The name the configuration view answers with IOVProjectManagerView.
constexpr const wchar_t* kProjectViewInterfaceName = L"IOVProjectManagerView";
// The configuration view node 0 opens.
constexpr const wchar_t* kProjectViewXml =
    L"<VIEW NAME=\"ProjectView\" GUID=\"{71ed63c0-0e6a-4fde-8ae6-db5b2368cf66}\" "
    L"CAPTION=\"工程管理\" FRAMETYPE=\"\"/>";

}  // namespace Orvane3
