// The node of a project: every module of the flow and every built-in node is a CBaseDevice or
// derives from it.  A node made from a module library loads the library named by its device
// item and talks to the module only through Orvane3::IDevice.
//
// Threads: creation, opening, closing, info reloads, links and buses belong to the
// user-interface thread.  Message entry (SendMessage), routing and the module's callback may
// come from any thread, delivery threads included; they hold no framework lock while they
// call a module, another node or the main frame.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Orvane/framework/AsyncDeliveryPool.h"
#include "Orvane/framework/Buses.h"
#include "Orvane/framework/DeviceSetup.h"
#include "Orvane/framework/MessageTable.h"
#include "Orvane/framework/ProjectHost.h"
#include "Orvane/framework/ReplyTables.h"
#include "common/IDevice.h"
#include "common/MessageArg.h"
#include "common/PropertyAccess.h"
#include "common/SerializeEnableObject.h"
#include "common/xml/XMLDocument.h"
#include "platform/plugin.h"

class CBaseDevice;
class InfoDocument;

// The names of messages the framework itself acts on.
inline constexpr const wchar_t* kMsgProjectRun = L"OV_MSG_PROJECT_RUN";
inline constexpr const wchar_t* kMsgProjectStop = L"OV_MSG_PROJECT_STOP";
inline constexpr const wchar_t* kMsgDataUpdate = L"OV_MSG_DATA_UPDATE";
inline constexpr const wchar_t* kMsgDataEnd = L"OV_MSG_DATA_END";
inline constexpr const wchar_t* kMsgDataReset = L"OV_MSG_DATA_RESET";

// LoadInfo flags.
enum : uint32_t {
    INFO_MESSAGES = 1,
    INFO_OUTBUSES = 2,
    INFO_INBUSES = 4,
    INFO_ALL = 15,
};

// What a module may ask of its node, one per node.
class CCallBack final : public Orvane3::ICallBack {
public:
    explicit CCallBack(CBaseDevice* node) : node_(node) {}
    void Bind(ProjectHost* host) { host_ = host; }

    BOOL ShowProperties(Orvane3::IPropertyAccess* sheet, const wchar_t* text) override;
    BOOL OpenView(const wchar_t* viewXml, Orvane3::IView** view) override;
    BOOL CloseView(Orvane3::IView* view) override;
    void ReportChange(const wchar_t* text) override;
    BOOL GetSharedObject(const wchar_t* name, void** object) override;
    BOOL PostDeviceMessage(uint32_t id, int32_t peer, const Orvane3::MessageArg& first,
                           const Orvane3::MessageArg& second) override;

    // While set, sheets shown by the module are collected for the node's setup sheet.
    void SetCollecting(bool collecting);
    std::vector<Orvane3::IPropertyAccess*> TakeCollected();

private:
    CBaseDevice* node_;
    ProjectHost* host_ = nullptr;
    std::mutex lock_;
    bool collecting_ = false;
    std::vector<Orvane3::IPropertyAccess*> collected_;
};

class CBaseDevice : public Orvane3::SerializeEnableObject {
public:
    CBaseDevice();
    CBaseDevice(const CBaseDevice&) = delete;
    CBaseDevice& operator=(const CBaseDevice&) = delete;

    // Virtual operations, in slot order.
    ~CBaseDevice() override;
    // MODE 1, 2, 4, 5 and 129 to 133 go to the module; 3 exports the output buses' data.
    BOOL Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) override;
    // From a device item: a module library (PATH, CreateDevice) or a view (TYPE "VIEW").
    virtual BOOL Create(const wchar_t* itemText, uint32_t id, ProjectHost* host);
    // With a module that already exists.
    virtual BOOL Attach(const wchar_t* name, Orvane3::IDevice* module, Orvane3::IView* view,
                        uint32_t id, ProjectHost* host);
    // Reads the module's info: INFO_INBUSES, INFO_OUTBUSES, INFO_MESSAGES in that order.
    virtual BOOL LoadInfo(uint32_t flags);
    // The same from an info text the node holds itself (a built-in node's resource).
    BOOL LoadInfoText(const std::wstring& text, uint32_t flags);
    virtual BOOL Open();
    // Stops (when asked) and releases the module after every delivery has ended.  Runs on
    // the user-interface thread, never on one of the node's own delivery threads.
    virtual BOOL Close(BOOL stop);
    virtual void ReadInBuses(const InfoDocument& info);
    virtual void ReadOutBuses(const InfoDocument& info);
    virtual void ReadMessageTable(const InfoDocument& info);
    virtual BOOL GetStateText(std::wstring& text);
    virtual BOOL IsClean();
    // Hook for derived nodes: TRUE ends the delivery of the message at this node.
    virtual BOOL OnMessage(const Orvane3::MessageRecord& record);
    // A message from another node (its id is this node's local id).
    virtual BOOL SendMessage(const Orvane3::MessageRecord& record);
    // Hook for derived nodes: TRUE when they routed their module's message themselves.
    virtual BOOL OnPostedMessage(const Orvane3::ModuleMessage& message);
    // Routes a message the node's own module posted (id 100 or above).
    virtual BOOL RouteMessage(const Orvane3::ModuleMessage& message);
    // A module's request (id below 100).
    virtual BOOL OnHostRequest(const Orvane3::ModuleMessage& message);
    // Tells the module the chosen sources of every input; the number of inputs.
    virtual uint32_t ApplyAllInBuses();
    virtual void DispatchToModule(const Orvane3::MessageRecord& record);
    virtual void OnBeforeSend(const Orvane3::MessageRecord&) {}
    virtual void OnQueuedMessage(const Orvane3::MessageRecord&) {}
    virtual void OnCoveredMessage(const Orvane3::MessageRecord&) {}
    // After the module handled a message: the automatic answer to its sender.
    virtual void OnMessageDone(const Orvane3::MessageRecord& record);
    // The module's IDevice::OnMessage; FALSE without a module.
    virtual BOOL CallModule(const Orvane3::MessageRecord& record);
    // Another node's attribute changed ("NAME"): inputs are applied again when the node has
    // both a view and a module.
    virtual void OnNodeChanged(uint32_t id, const wchar_t* attribute);
    // Asynchronous deliveries still running.
    virtual size_t GetPendingCount();

    // Identity.
    uint32_t GetId() const { return id_; }
    std::wstring GetName() const;
    // Stores a name without telling anyone (the project's unique-name step).
    void SetNameOnly(const std::wstring& name);
    // Renames: the project, the module and the view are told.
    void Rename(const std::wstring& name);
    bool IsOpen() const { return open_; }
    bool IsTransparent() const { return transparent_ != 0; }
    Orvane3::IDevice* GetModule() const { return module_; }
    Orvane3::IView* GetView() const { return view_; }
    ProjectHost* GetHost() const { return host_; }
    CCallBack* GetCallBack() { return &callback_; }
    // A non-empty command goes to the module (its result); the empty command shows the node's
    // setup sheet with the property sheets the module shows meanwhile (FALSE).
    BOOL ShowSetup(const wchar_t* command);
    CDeviceSetup* GetSetup() { return &setup_; }
    // The node's own part of its setup sheet: its name, one entry per input that has one and
    // one per renameable output.
    std::wstring BuildSetupXml();
    // A value changed in the node's own part: 1 name or output caption taken, the input's
    // answer (0, 1 or 2), 0 for a path that names nothing there.
    int SetSetupValue(const std::wstring& path, const std::wstring& value);

    // Message table.
    bool HasMessage(const std::wstring& name) const;
    std::optional<MessageDef> FindMessage(const std::wstring& name) const;
    std::wstring MessageName(uint32_t localId) const;
    uint32_t MessageFlags(uint32_t localId) const;
    std::vector<MessageDef> Messages() const;
    // Subscribes another node (by its local id for the message); FALSE for an undeclared
    // name.  Equal entries are not merged: a message is then delivered twice.
    BOOL Subscribe(const std::wstring& name, uint32_t node, uint32_t remoteId);
    // Forgets another node: its subscriptions, its consumer entries and its connections (the
    // project calls it when the link between the two goes, and so when that node is removed).
    virtual BOOL DropNode(uint32_t node);
    // Removes every subscription of another node to this node's messages.
    void DropSubscriber(uint32_t node);
    std::vector<Subscriber> Subscribers(uint32_t localId) const;
    size_t SubscriptionEntryCount() const;

    // Publishing to subscribers.  Both answer FALSE.
    BOOL PublishByName(const std::wstring& name, int32_t peer, uint32_t target,
                       const Orvane3::MessageArg& first, const Orvane3::MessageArg& second);
    BOOL PublishById(uint32_t localId, const Orvane3::MessageArg& first,
                     const Orvane3::MessageArg& second, int32_t peer);
    BOOL SendToNode(uint32_t target, uint32_t localId, const Orvane3::MessageArg& first,
                    const Orvane3::MessageArg& second);
    // Releases held deliveries and waits (serving the main frame) until none runs.
    void WaitIdle();
    // The NEEDSAVE entry of a state text sets the clean flag.
    BOOL ReadNeedSave(const std::wstring& stateText);

    // Buses (user-interface thread; the results are copies or shared records).
    size_t InBusCount() const;
    size_t OutBusCount() const;
    // Runs f on the input records under the node's bus lock.
    template <class F>
    auto WithInBuses(F&& f) {
        std::lock_guard<std::recursive_mutex> g(busLock_);
        return f(inBuses_);
    }
    std::vector<std::shared_ptr<OutBusRecord>> OutBuses() const;
    // The captions the user gave output buses, by the buses' NAMEs: shown to other nodes in
    // place of the module's caption, also for buses the module makes again, and kept with the
    // project.
    std::map<std::wstring, std::wstring> OutputCaptions() const;
    void SetOutputCaption(const std::wstring& output, const std::wstring& caption);
    BOOL ApplyInBus(size_t index);
    // The input's entry of the node's setup sheet: an ENUM of its connections (ordinary
    // input) or a category with one FALSE;TRUE entry per connection (group input, empty text
    // without connections).
    std::wstring BuildInBusSetupEntry(size_t index);
    // A value set in the input's entry (the path relative to the input-bus category): 0 when
    // it names no connection, 1 when refused (the old selection stays), 2 when applied.
    int SetInBusSetting(size_t index, const std::wstring& relativePath, const std::wstring& value);
    void PruneInBuses();
    void PruneOutBuses();

    // Module libraries named by device items are loaded only from these folders below the
    // program folder.
    static void SetModuleFolders(std::vector<std::wstring> folders);
    static std::vector<std::wstring> ModuleFolders();

    // Token tables (tests inspect them).
    ReplyRouteTable& ReplyRoutes() { return routes_; }
    PendingReplyTable& PendingReplies() { return pending_; }

protected:
    void SetOpenFlag() { open_ = true; }
    // Opens a node that shows its settings in its own property sheet: the sheet is made ready
    // for the property pane with the handler of the user's edits (path, value), then the node is
    // marked open.
    BOOL OpenWithSheet(CPropertyAccess& sheet,
                       std::function<BOOL(const std::wstring& path, const std::wstring& value)>
                           onEdit);
    // A node without a module that opened a view of its own (the view is closed with the
    // node).
    void SetView(Orvane3::IView* view) { view_ = view; }
    // Takes the node's id and host record; the callback, the setup sheet and the delivery
    // pool learn the host.
    void BindToHost(uint32_t id, ProjectHost* host);
    // Delivers a record to another node through the project.
    BOOL Deliver(uint32_t target, const Orvane3::MessageRecord& record);
    BOOL RouteDataMessage(const Orvane3::ModuleMessage& message);
    void StartAsyncDelivery(const Orvane3::MessageRecord& record);

    uint32_t id_ = 0;
    ProjectHost* host_ = nullptr;
    std::atomic<bool> clean_{false};

private:
    friend class CCallBack;
    void ForgetModule();
    void ClearTables();

    // Lock order: nameLock_, callsLock_, tableLock_, subLock_ and busLock_ are each taken alone
    // (none is held while another of them is taken); busLock_ may be held while an output bus
    // record takes its own lock.
    mutable std::mutex nameLock_;
    std::wstring name_;
    std::atomic<bool> open_{false};
    std::atomic<bool> loading_{false};
    std::atomic<bool> closing_{false};
    std::atomic<uint32_t> transparent_{0};

    platform::Plugin<Orvane3::IDevice> library_;  // a module made from a library: its binding
    std::atomic<Orvane3::IDevice*> module_{nullptr};
    Orvane3::IView* view_ = nullptr;
    CCallBack callback_;
    CDeviceSetup setup_;
    // The node's own part of the setup sheet, and which input or output produced each entry.
    CXMLDocument setupDoc_{L"DEVICESETUP"};
    std::vector<size_t> inEntryOwners_;
    std::vector<size_t> outEntryOwners_;

    // Synchronous calls into the module that have not returned.
    std::atomic<int> moduleCalls_{0};
    std::mutex callsLock_;
    std::condition_variable callsDone_;

    AsyncDeliveryPool pool_;
    PendingReplyTable pending_;
    ReplyRouteTable routes_;

    mutable std::shared_mutex tableLock_;
    std::map<std::wstring, MessageDef> defs_;
    std::map<uint32_t, std::wstring> names_;
    mutable std::mutex subLock_;
    std::map<uint32_t, SubscriptionEntry> subs_;

    mutable std::recursive_mutex busLock_;
    std::vector<std::unique_ptr<InBusRecord>> inBuses_;
    std::vector<std::shared_ptr<OutBusRecord>> outBuses_;
    std::map<std::wstring, std::wstring> outCaptions_;
};

// Reads a whole stream of a container into `out` (its bytes); FALSE when the stream is
// absent (out untouched) or could not be read whole.
BOOL ReadStreamToBstr(Orvane3::IOVStorage* storage, const wchar_t* streamName, std::string& out);
