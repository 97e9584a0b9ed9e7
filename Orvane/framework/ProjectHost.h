// What a node needs of the project that owns it and of the main frame: the record the project
// hands every node at creation, and the small interface the project implements for its nodes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Storage/OVStorage.h"
#include "common/IPallix.h"
#include "common/MainFrameHost.h"
#include "common/MessageArg.h"
#include "platform/types.h"

class CBaseDevice;

// The project as its nodes see it.  PostToDevice and the requests may come from any thread.
class IDeviceProject {
public:
    // Delivers a message record to one node on the calling thread; TRUE for an absent node.
    // A sender id of 101 or above marks the project modified.
    virtual BOOL PostToDevice(uint32_t target, const Orvane3::MessageRecord& record) = 0;
    // A node's request that the node does not handle itself (type, the node's id).
    virtual BOOL HandleRequest(uint32_t type, uint32_t value) = 0;
    // "NAME": the node's name into the std::wstring the argument points to (VP_BSTR).
    virtual BOOL QueryDevice(uint32_t id, const wchar_t* key, const Orvane3::MessageArg& arg) = 0;
    // A node's property changed ("NAME" after a rename: the project makes the name unique
    // and tells the other nodes).
    virtual void OnNodePropertyChanged(uint32_t id, const wchar_t* key) = 0;
    // "DATA_FACTORY", "DEVICE_MANAGER" (compared upper-cased).
    virtual BOOL GetSharedObject(const wchar_t* name, void** object) = 0;
    virtual void SetModified() = 0;
    // The captured-data manager, for a node's export of its output buses: whether it is
    // loaded, and saving one data set into a container (the reader opened, saved with the
    // request, its description text taken, and closed again).
    virtual BOOL HasDataFactory() = 0;
    virtual BOOL SaveBusData(uint32_t dataId, Orvane3::IOVStorage* storage, const wchar_t* request,
                             std::wstring* description) = 0;

protected:
    ~IDeviceProject() = default;
};

// Finds nodes by id: what the links need of the project.
class INodeDirectory {
public:
    virtual CBaseDevice* FindDevice(uint32_t id) = 0;

protected:
    ~INodeDirectory() = default;
};

// One per project, handed to every node at creation; nodes reach the main frame and the
// project only through it.
struct ProjectHost {
    Orvane3::IMainFrameHost* frame = nullptr;  // borrowed
    IDeviceProject* project = nullptr;         // the owning project
};

// WM_OPEN_VIEW: TRUE once the frame handled it (*view holds the view or null).
BOOL OpenDeviceView(const wchar_t* viewXml, Orvane3::IView** view, const ProjectHost* host);
// Opens a view from its VIEW text and asks it for its list ("IOVListManager"): the panes of the
// list nodes, the hardware list and the module versions.  Both stay null without a frame or
// when it makes no view, the list when the view has none (the view then stays open: the
// caller closes it).
void OpenListView(Orvane3::IMainFrameHost* frame, const wchar_t* viewXml, Orvane3::IView** view,
                  Orvane3::IPallixManager** list);
// VIEW_REQ_SET_ICON with the main program's bitmap `bitmap` (its pane's or dialog's icon).
void SetDeviceViewIcon(Orvane3::IView* view, int bitmap, const ProjectHost* host);
// WM_CLOSE_VIEW: TRUE when the frame closed it.
BOOL CloseDeviceView(Orvane3::IView* view, const ProjectHost* host);
BOOL ProjectRequest(const ProjectHost* host, uint32_t type, uint32_t value);
BOOL ProjectQueryDevice(const ProjectHost* host, uint32_t id, const wchar_t* key,
                        const Orvane3::MessageArg& arg);
// The NAME of another node (empty when the project does not know it).
std::wstring GetNodeNameText(const ProjectHost* host, uint32_t id);
// Runs work on the user-interface thread (at once without a main frame).
void RunOnUiThread(const ProjectHost* host, const std::function<void()>& work);
