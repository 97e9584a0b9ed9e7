/*
 * Connects one module to a project as a node: it loads the module, reads the module's description
 * into bus lists and a message table, and carries messages both ways. Create or Attach binds host
 * and module, Open lets traffic through, and Close waits for running calls before it drops module,
 * tables and library, in that order. What the module posts enters at PostDeviceMessage and leaves
 * through Deliver; what other nodes send enters at SendMessage and reaches the module through
 * CallModule. Shared lists are copied under their locks, which are released before a module or
 * another node is called.
 */
#include "Orvane/framework/BaseDevice.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "Orvane/framework/InfoXml.h"
#include "common/xml/XmlStream.h"
#include "platform/log.h"
#include "platform/number.h"
#include "platform/text.h"

using namespace Orvane3;

namespace {

// Guards the folder list, which all nodes share. ModuleFolders hands out a copy, so a library is
// loaded without this lock.
std::mutex g_folders_lock;
std::vector<std::wstring> g_module_folders = {
    L"Devices", L"DataProcess", L"Plug", L"Views", L"Trigger", L"Find", L"Measure", L"Statistics"};

// These messages carry a data id as their first argument and go to the consumers of the matching
// output bus instead of to every subscriber.
bool IsDataMessage(const std::wstring& name) {
    return name == kMsgDataUpdate || name == kMsgDataReset || name == kMsgDataEnd;
}

MessageRecord Record(uint32_t sender, uint32_t id, int32_t peer, const MessageArg& first,
                     const MessageArg& second) {
    MessageRecord r;
    r.sender = sender;
    r.id = id;
    r.peer = peer;
    r.first = first;
    r.second = second;
    return r;
}

// The nodes whose module this thread is calling, innermost last.
thread_local std::vector<const CBaseDevice*> t_call_stack;

// A count rather than a flag, because a node can be entered again through another one: with the
// stack A, B, A the result for A is 2. ForgetModule subtracts these calls from the ones it waits
// for.
int CallsOnThisThread(const CBaseDevice* node) {
    return static_cast<int>(std::count(t_call_stack.begin(), t_call_stack.end(), node));
}

// Receivers recognise an answer by a negative peer value. The bit is set on the unsigned form, and
// a value that already carries it stays as it is.
int32_t AsAnswer(int32_t peer) {
    return static_cast<int32_t>(static_cast<uint32_t>(peer) | kAnswerBit);
}

}  // namespace

// ---- CCallBack ---------------------------------------------------------------------------

BOOL CCallBack::ShowProperties(IPropertyAccess* sheet, const wchar_t* text) {
    {
        // While ShowSetup collects, a sheet is only queued and the text is ignored. Otherwise it
        // goes straight to the main frame, after the lock has been released.
        std::lock_guard<std::mutex> g(lock_);
        if (collecting_) {
            if (!sheet) return FALSE;
            collected_.push_back(sheet);
            return TRUE;
        }
    }
    if (host_ && host_->frame) host_->frame->ShowProperties(sheet, text);
    return TRUE;
}

BOOL CCallBack::OpenView(const wchar_t* viewXml, IView** view) {
    return OpenDeviceView(viewXml, view, host_);
}

BOOL CCallBack::CloseView(IView* view) {
    return CloseDeviceView(view, host_);
}

void CCallBack::ReportChange(const wchar_t* text) {
    // The text can only change the clean flag; the project is marked as modified whatever the text
    // says.
    node_->ReadNeedSave(text ? text : L"");
    if (host_ && host_->project) host_->project->SetModified();
}

BOOL CCallBack::GetSharedObject(const wchar_t* name, void** object) {
    if (!object) return FALSE;
    *object = nullptr;
    if (!host_ || !host_->project || !name) return FALSE;
    // Success is judged by the pointer and not by what the project returns. The pointer was
    // cleared above, so a failed lookup leaves null behind.
    host_->project->GetSharedObject(name, object);
    return *object ? TRUE : FALSE;
}

BOOL CCallBack::PostDeviceMessage(uint32_t id, int32_t peer, const MessageArg& first,
                                  const MessageArg& second) {
    ModuleMessage m;
    m.id = id;
    m.peer = peer;
    m.first = first;
    m.second = second;
    // Ids below NODE_REQ_LIMIT are requests to the node itself. A module's own message therefore
    // needs an id at or above the limit to be routed to other nodes.
    if (id < NODE_REQ_LIMIT) return node_->OnHostRequest(m);
    return node_->RouteMessage(m);
}

void CCallBack::SetCollecting(bool collecting) {
    std::lock_guard<std::mutex> g(lock_);
    collecting_ = collecting;
}

std::vector<IPropertyAccess*> CCallBack::TakeCollected() {
    std::lock_guard<std::mutex> g(lock_);
    // Leaves the list empty, so the next collection does not start with sheets of the previous
    // one.
    return std::exchange(collected_, {});
}

// ---- construction, creation, opening, closing ------------------------------------------

CBaseDevice::CBaseDevice() : callback_(this), setup_(this) {}

CBaseDevice::~CBaseDevice() {
    // The parts of a derived class are already destroyed here, hence the explicit base version.
    // FALSE leaves out the stop message. After an earlier Close there is no module or view left,
    // so ForgetModule returns at once.
    CBaseDevice::Close(FALSE);
}

void CBaseDevice::SetModuleFolders(std::vector<std::wstring> folders) {
    std::lock_guard<std::mutex> g(g_folders_lock);
    g_module_folders = std::move(folders);
}

std::vector<std::wstring> CBaseDevice::ModuleFolders() {
    std::lock_guard<std::mutex> g(g_folders_lock);
    return g_module_folders;
}

// Builds the node from an item description: TYPE decides whether the module comes from a library
// or from a view that the main frame opens. If the final LoadInfo fails, the module stays bound,
// and Close or the destructor lets it go.
BOOL CBaseDevice::Create(const wchar_t* itemText, uint32_t id, ProjectHost* host) {
    if (!host) return FALSE;
    BindToHost(id, host);

    const std::wstring item = itemText ? itemText : L"";
    std::optional<XmlElement> root = ParseRootElement(item);
    if (!root) return FALSE;
    auto type = root->Find(L"TYPE");
    if (!type) return FALSE;
    SetNameOnly(root->Get(L"CAPTION"));

    // An ordinary item names a library by PATH; a VIEW item names a view by GUID, and the module
    // is then an interface of that view.
    if (*type != L"VIEW") {
        auto path = root->Find(L"PATH");
        if (!path) return FALSE;
        // The path comes from a catalogue or a project file: only the program's own module
        // folders may supply code.
        // The node releases the module itself once the calls into it have ended
        // (ForgetModule); the library goes after, at Close.
        platform::Plugin<IDevice> bound;
        if (!bound.BindReleasedWith<CreateDeviceFunc>(
                platform::LoadPluginLibrary(*path, ModuleFolders()), kCreateDeviceExport, nullptr,
                item.c_str())) {
            platform::Log(platform::LogLevel::Error, L"Orvane",
                          L"no module from \"" + *path + L"\": " + bound.error());
            return FALSE;
        }
        // module_ only borrows the pointer that library_ holds, so it must be null again before
        // library_ is reset.
        library_ = std::move(bound);
        module_ = library_.get();
    } else {
        auto guid = root->Find(L"GUID");
        if (!guid || !host->frame) return FALSE;
        // Caption and GUID come from outside and are placed inside quoted attributes; without
        // escaping, a quotation mark in a caption would end the attribute early.
        const std::wstring request = L"<ITEM CAPTION=\"" + EscapeXml(GetName()) + L"\" GUID=\"" +
                                     EscapeXml(*guid) + L"\" FRAMETYPE=\"\" SHOW=\"0\"/>";
        IView* view = nullptr;
        host->frame->OpenView(request.c_str(), &view);
        if (!view) return FALSE;
        void* module = nullptr;
        // The view is not stored in view_ yet, so a later Close would not find it. It has to be
        // closed on this path.
        if (!host->frame->QueryViewInterface(view, kDeviceInterfaceName, &module) || !module) {
            host->frame->CloseView(view);
            return FALSE;
        }
        view_ = view;
        module_ = static_cast<IDevice*>(module);
    }
    return LoadInfo(INFO_ALL);
}

// Takes a module that already exists, so library_ stays empty. With a view, closing the view lets
// the module go; without one, ForgetModule calls Release on the module, so the caller hands over
// its reference.
BOOL CBaseDevice::Attach(const wchar_t* name, IDevice* module, IView* view, uint32_t id,
                         ProjectHost* host) {
    if (!module || !host) return FALSE;
    BindToHost(id, host);
    SetNameOnly(name ? name : L"");
    view_ = view;
    module_ = module;
    return LoadInfo(INFO_MESSAGES | INFO_OUTBUSES | INFO_INBUSES);
}

// The callback, the setup sheet and the pool each receive the host separately, so a change of host
// has to pass through here to reach them all.
void CBaseDevice::BindToHost(uint32_t id, ProjectHost* host) {
    id_ = id;
    host_ = host;
    callback_.Bind(host);
    setup_.SetHost(host);
    pool_.SetHost(host ? host->frame : nullptr);
}

BOOL CBaseDevice::LoadInfo(uint32_t flags) {
    // One local copy serves both the test and the call, since another thread may clear module_ in
    // between. Other methods read module_ in the same way.
    IDevice* module = module_;
    if (!module) return FALSE;
    return LoadInfoText(module->GetInfo(), flags);
}

BOOL CBaseDevice::LoadInfoText(const std::wstring& text, uint32_t flags) {
    if (text.empty()) return FALSE;
    InfoDocument info;
    // The text is parsed before any list is touched, so text that does not load changes nothing.
    // Parts whose flag is not set keep their present contents.
    if (!info.Load(text)) return FALSE;
    if (flags & INFO_INBUSES) ReadInBuses(info);
    if (flags & INFO_OUTBUSES) ReadOutBuses(info);
    if (flags & INFO_MESSAGES) ReadMessageTable(info);
    return TRUE;
}

BOOL CBaseDevice::OpenWithSheet(
    CPropertyAccess& sheet,
    std::function<BOOL(const std::wstring& path, const std::wstring& value)> onEdit) {
    // This way of opening makes no call to a module: edits in the sheet go to onEdit as path and
    // value, and the sheet's numeric argument is dropped. SetOpenFlag comes last, so it is not
    // reached when Init fails.
    if (!sheet.Init(L"", GetCallBack())) return FALSE;
    sheet.SetShownChangeCallback(
        [onEdit = std::move(onEdit)](uint32_t, const std::wstring& path,
                                     const std::wstring& value) { return onEdit(path, value); });
    SetOpenFlag();
    return TRUE;
}

BOOL CBaseDevice::Open() {
    IDevice* module = module_;
    if (!module) return FALSE;
    setup_.SetHost(host_);
    // Set before the module's own Open runs, so that messages the module posts from there are
    // published to subscribers. With the flag still false, RouteMessage would send them to target
    // 0.
    open_ = true;
    if (view_ && host_ && host_->frame) {
        const std::wstring name = GetName();
        // The request carries only the address of the characters, so the local copy of the name
        // must live until RequestView has returned.
        ViewRequest r{VIEW_REQ_SET_CAPTION, reinterpret_cast<uintptr_t>(name.c_str()), 0};
        host_->frame->RequestView(view_, &r);
    }
    pool_.Release();
    return module->Open(&callback_);
}

void CBaseDevice::WaitIdle() {
    if (pool_.OnDeliveryThread()) {
        // Waiting here would wait for this very thread.
        platform::Log(
            platform::LogLevel::Warning, L"Orvane",
            L"node " + platform::FormatUInt(id_) + L" closed from its own delivery thread");
        return;
    }
    pool_.WaitIdle();
}

// Stops accepting sheets, optionally tells the module to stop, lets deliveries end, and only then
// gives up the module and what depends on it. The result is FALSE on every path, so it says
// nothing about success.
BOOL CBaseDevice::Close(BOOL stop) {
    // The queue and the setup sheet hold pointers to sheets the module has shown. They are dropped
    // while the module still exists.
    callback_.SetCollecting(false);
    callback_.TakeCollected();
    setup_.Clear();

    IDevice* module = module_;
    // The stop message goes only to a module that declares the run message. If it declares no stop
    // message, the id stays 0.
    if (stop && module && HasMessage(kMsgProjectRun)) {
        uint32_t stopId = 0;
        if (auto d = FindMessage(kMsgProjectStop)) stopId = d->id;
        module->OnMessage(stopId, 0, MessageArg::Void(), MessageArg::Void());
    }

    WaitIdle();
    WaitIdle();
    ForgetModule();
    // Deliveries that arrived meanwhile no longer reach the module; let them end here, where
    // the main frame is served, rather than in the destructor.
    WaitIdle();
    // Deliveries look up message flags and subscribers here, so the tables go after the waiting.
    // The library goes after the module, because releasing the module runs code inside the
    // library.
    ClearTables();
    library_.Reset();
    pool_.ReapFinished();
    return FALSE;
}

void CBaseDevice::ForgetModule() {
    IDevice* module = module_;
    // With neither module nor view there is nothing to give up, which makes a repeated Close
    // harmless.
    if (!module && !view_) return;
    // New calls into the module are refused from here on; wait for those still running.
    closing_ = true;
    // A call into the module further up this thread's own stack cannot end while we wait.
    const int own = CallsOnThisThread(this);
    // If a handler of this module led to the Close, moduleCalls_ and own are both 1 and there is
    // no wait. With a second call on a delivery thread the count is 2, and the wait lasts until
    // that call returns.
    auto done = [this, own] { return moduleCalls_ <= own; };
    if (!done()) {
        if (host_ && host_->frame) {
            // Pumping keeps the main frame answering calls, which a running delivery may need
            // before it can return. CallModule wakes the pump when a call ends during closing.
            host_->frame->PumpUntil(done);
        } else {
            std::unique_lock<std::mutex> g(callsLock_);
            callsDone_.wait(g, done);
        }
    }
    // Exactly one of the two is done: closing the view also releases its module, so a Release here
    // as well would be one too many.
    if (view_) {
        if (host_ && host_->frame) host_->frame->CloseView(view_);  // the view releases its module
        view_ = nullptr;
    } else if (module) {
        module->Release();
    }
    // The pointer is cleared before closing_. In the reverse order, a call arriving between the
    // two lines would pick up a module that has already been released.
    module_ = nullptr;
    closing_ = false;
}

void CBaseDevice::ClearTables() {
    {
        // The three locks are taken one after the other and never nested. outCaptions_ is not
        // cleared, so ReadOutBuses can give the user's captions back when buses are read again.
        std::lock_guard<std::recursive_mutex> g(busLock_);
        inBuses_.clear();
        outBuses_.clear();
    }
    {
        std::unique_lock<std::shared_mutex> g(tableLock_);
        defs_.clear();
        names_.clear();
    }
    std::lock_guard<std::mutex> g(subLock_);
    subs_.clear();
}

// ---- names and state -----------------------------------------------------------------

std::wstring CBaseDevice::GetName() const {
    std::lock_guard<std::mutex> g(nameLock_);
    return name_;
}

// Stores the name without telling anyone. Create and Attach use it before the module is bound;
// Rename is the variant that informs project, module and view.
void CBaseDevice::SetNameOnly(const std::wstring& name) {
    std::lock_guard<std::mutex> g(nameLock_);
    name_ = name;
}

void CBaseDevice::Rename(const std::wstring& name) {
    // The name is stored before anyone is told, so whoever reacts by calling GetName already reads
    // the new one.
    SetNameOnly(name);
    if (host_ && host_->project) host_->project->OnNodePropertyChanged(id_, L"NAME");
    // Read again after the project was told, so module and view get the name as it stands now.
    // Both receive a pointer into this copy.
    const std::wstring now = GetName();
    if (IDevice* module = module_)
        module->OnMessage(kNodeNameChangedMessage, 0, MessageArg::Text(now.c_str()),
                          MessageArg::Void());
    if (view_ && host_ && host_->frame) {
        ViewRequest r{VIEW_REQ_SET_CAPTION, reinterpret_cast<uintptr_t>(now.c_str()), 0};
        host_->frame->RequestView(view_, &r);
    }
}

BOOL CBaseDevice::IsClean() {
    return clean_ ? TRUE : FALSE;
}

BOOL CBaseDevice::GetStateText(std::wstring& text) {
    IDevice* module = module_;
    if (!module) return FALSE;
    // Joins finished delivery threads here too, so that their handles do not pile up until Close.
    pool_.ReapFinished();
    std::wstring state = module->GetState();
    if (state.empty()) return FALSE;
    // An empty state leaves the caller's text untouched. Otherwise the text is filled even when
    // ReadNeedSave then returns FALSE because the root is not an INBUS element.
    text = state;
    return ReadNeedSave(text);
}

BOOL CBaseDevice::ReadNeedSave(const std::wstring& stateText) {
    std::optional<XmlElement> root = ParseRootElement(stateText);
    if (!root || root->tag != L"INBUS") return FALSE;
    auto name = root->Find(L"NAME");
    auto value = root->Find(L"VALUE");
    // NAME is compared without regard to ASCII case, VALUE exactly: NeedSave with value 0 makes
    // the node clean, and any other value makes it unclean. TRUE is returned for every INBUS
    // element, including those that leave the flag alone.
    if (name && value && platform::AsciiUpper(*name) == L"NEEDSAVE") clean_ = (*value == L"0");
    return TRUE;
}

BOOL CBaseDevice::ShowSetup(const wchar_t* command) {
    IDevice* module = module_;
    if (command && *command) return module ? module->Command(command) : FALSE;
    // Collecting has to be on before the module is asked, or its sheets would go straight to the
    // main frame one by one. Emptying the queue first keeps out sheets shown earlier.
    callback_.SetCollecting(true);
    setup_.Clear();
    callback_.TakeCollected();
    // The module answers by showing each of its sheets, which the callback collects.
    if (module) module->Command(L"");
    setup_.SetSheets(callback_.TakeCollected());
    setup_.SetShown(true);
    if (host_ && host_->frame) host_->frame->ShowProperties(&setup_, nullptr);
    callback_.SetCollecting(false);
    return FALSE;
}

BOOL CBaseDevice::OnHostRequest(const ModuleMessage& m) {
    switch (m.id) {
        case NODE_REQ_GET_NAME:
            // The sender passes the address of its own wide string to be filled; the request
            // counts as handled even without one.
            if (auto* out = m.first.AsPointer<std::wstring>()) *out = GetName();
            return TRUE;
        case NODE_REQ_SET_NAME: {
            const std::wstring name = m.first.AsText() ? m.first.AsText() : L"";
            // Renaming reaches the project, every other node and the view: do it where links
            // and buses are changed.
            RunOnUiThread(host_, [&] { Rename(name); });
            return TRUE;
        }
        case NODE_REQ_RELOAD_MESSAGES:
        case NODE_REQ_RELOAD_OUTBUSES:
        case NODE_REQ_RELOAD_INBUSES: {
            const uint32_t flags = m.id == NODE_REQ_RELOAD_MESSAGES   ? INFO_MESSAGES
                                   : m.id == NODE_REQ_RELOAD_OUTBUSES ? INFO_OUTBUSES
                                                                      : INFO_INBUSES;
            // The work below captures this variable by reference and it is read right afterwards,
            // so RunOnUiThread has to finish the work before it returns.
            BOOL result = FALSE;
            // Tables and buses are rebuilt and re-linked on the user-interface thread, which
            // owns the links, so that a module posting from a delivery thread cannot race
            // with a link being edited.
            RunOnUiThread(host_, [&] {
                // The node's own lists are renewed before the project is told, so the project
                // finds the new contents. The result comes from the project request alone.
                LoadInfo(flags);
                result = ProjectRequest(host_, m.id, id_);
            });
            return result;
        }
        case NODE_REQ_REFRESH_PROPERTIES:
            if (host_ && host_->frame) host_->frame->RefreshProperties();
            return TRUE;
        default:
            return ProjectRequest(host_, m.id, id_);
    }
}

// ---- message table --------------------------------------------------------------------

void CBaseDevice::ReadMessageTable(const InfoDocument& info) {
    const bool transparent = info.Selects(L"//COMMAND[@TYPE='1']");
    // Both maps are built aside and moved in under the lock together, so a reader sees either the
    // old table or the new one and never a mixture.
    std::map<std::wstring, MessageDef> defs;
    std::map<uint32_t, std::wstring> names;
    for (const XmlElement& e : info.Elements(L"MSG")) {
        MessageDef d;
        if (!d.FromElement(e)) continue;
        // On duplicates the later element wins. If one name appears with ids 5 and 6, both ids
        // lead to the name, but the name leads only to the definition with id 6, so
        // MessageFlags(5) reports the flags of 6.
        names[d.id] = d.name;
        defs[d.name] = std::move(d);
    }
    // SendMessage refuses messages while this is set, because the table and the subscriptions do
    // not match each other until both are replaced.
    loading_ = true;
    {
        std::unique_lock<std::shared_mutex> g(tableLock_);
        defs_ = std::move(defs);
        names_ = std::move(names);
        transparent_ = transparent ? 1 : 0;
    }
    {
        std::lock_guard<std::mutex> g(subLock_);
        // Subscriptions are kept by local message id, and a reload may give those ids another
        // meaning. Links have to be made again through Subscribe afterwards.
        subs_.clear();
    }
    loading_ = false;
}

bool CBaseDevice::HasMessage(const std::wstring& name) const {
    std::shared_lock<std::shared_mutex> g(tableLock_);
    return defs_.count(name) != 0;
}

std::optional<MessageDef> CBaseDevice::FindMessage(const std::wstring& name) const {
    std::shared_lock<std::shared_mutex> g(tableLock_);
    auto it = defs_.find(name);
    if (it == defs_.end()) return std::nullopt;
    return it->second;
}

std::wstring CBaseDevice::MessageName(uint32_t localId) const {
    std::shared_lock<std::shared_mutex> g(tableLock_);
    auto it = names_.find(localId);
    return it == names_.end() ? std::wstring() : it->second;
}

// Goes from id to name and from name to definition. An unknown id gives 0, which DispatchToModule
// treats as a synchronous message with an answer route.
uint32_t CBaseDevice::MessageFlags(uint32_t localId) const {
    std::shared_lock<std::shared_mutex> g(tableLock_);
    auto n = names_.find(localId);
    if (n == names_.end()) return 0;
    auto d = defs_.find(n->second);
    return d == defs_.end() ? 0 : d->second.flags;
}

std::vector<MessageDef> CBaseDevice::Messages() const {
    std::shared_lock<std::shared_mutex> g(tableLock_);
    std::vector<MessageDef> all;
    for (const auto& [name, d] : defs_) all.push_back(d);
    return all;
}

BOOL CBaseDevice::Subscribe(const std::wstring& name, uint32_t node, uint32_t remoteId) {
    std::optional<MessageDef> d = FindMessage(name);
    if (!d) return FALSE;
    std::lock_guard<std::mutex> g(subLock_);
    SubscriptionEntry& e = subs_[d->id];
    if (e.name.empty()) e.name = name;
    // The entry is kept under this node's own id, while remoteId is the receiver's id for the same
    // message. Duplicates are not filtered: a node that subscribes twice gets each published
    // message twice.
    e.subscribers.push_back(Subscriber{node, remoteId, 1});
    return TRUE;
}

BOOL CBaseDevice::DropNode(uint32_t node) {
    {
        std::lock_guard<std::recursive_mutex> g(busLock_);
        for (auto& out : outBuses_) out->RemoveConsumer(node);
        for (auto& in : inBuses_) {
            in->RemoveConnectionsFrom(node);
            // A link made again later starts with every source of the node in use.
            std::erase_if(in->unused, [node](const auto& u) { return u.first == node; });
        }
    }
    // Done after the bus lock has been released, so the two locks are never held together.
    DropSubscriber(node);
    return TRUE;
}

void CBaseDevice::DropSubscriber(uint32_t node) {
    std::lock_guard<std::mutex> g(subLock_);
    for (auto it = subs_.begin(); it != subs_.end();) {
        std::erase_if(it->second.subscribers,
                      [node](const Subscriber& s) { return s.node == node; });
        // erase returns the next element, so the loop goes on without using a dead iterator.
        // Entries without subscribers are removed, which keeps SubscriptionEntryCount to messages
        // that somebody receives.
        it = it->second.subscribers.empty() ? subs_.erase(it) : std::next(it);
    }
}

// Returns a copy, so callers can deliver to each subscriber without holding subLock_ while links
// change.
std::vector<Subscriber> CBaseDevice::Subscribers(uint32_t localId) const {
    std::lock_guard<std::mutex> g(subLock_);
    auto it = subs_.find(localId);
    return it == subs_.end() ? std::vector<Subscriber>() : it->second.subscribers;
}

size_t CBaseDevice::SubscriptionEntryCount() const {
    std::lock_guard<std::mutex> g(subLock_);
    return subs_.size();
}

// ---- routing and delivery -------------------------------------------------------------

BOOL CBaseDevice::Deliver(uint32_t target, const MessageRecord& record) {
    // Without a project there is nobody to deliver to: the record is dropped and TRUE is returned.
    if (!host_ || !host_->project) return TRUE;
    return host_->project->PostToDevice(target, record);
}

BOOL CBaseDevice::RouteMessage(const ModuleMessage& m) {
    if (m.peer < 0) {
        // The negative peer is a token that DispatchToModule gave out. If node 3 sent a message
        // with peer 7, the route holds 3 and 7, and the answer goes to node 3 with AsAnswer(7).
        // Without a route, the message is treated as an ordinary one.
        if (auto route = routes_.Take(static_cast<uint32_t>(m.peer))) {
            // The module answers a message it received: back to its sender, marked as the
            // answer to the sender's peer value.
            Deliver(route->sender, Record(id_, m.id, AsAnswer(route->peer), m.first, m.second));
            return TRUE;
        }
    }
    // A derived class gets the first chance at a message that is not an answer, then data messages
    // are routed by bus. Whatever is left goes to the subscribers.
    if (OnPostedMessage(m)) return TRUE;
    if (RouteDataMessage(m)) return TRUE;
    if (open_) {
        PublishById(m.id, m.first, m.second, m.peer);
    } else {
        // Before the node is open, the message goes to target 0. The token stands in for the
        // module's own peer value, which SendMessage puts back when the answer arrives.
        const uint32_t token = pending_.Register(m.peer);
        Deliver(0, Record(id_, m.id, static_cast<int32_t>(token), m.first, m.second));
    }
    return TRUE;
}

BOOL CBaseDevice::RouteDataMessage(const ModuleMessage& m) {
    // The decision rests on the declared name. Once the name matches, the result is TRUE even if
    // no bus has a consumer, so a data message is never published to all subscribers as well.
    if (!IsDataMessage(MessageName(m.id))) return FALSE;
    const uint32_t dataId = m.first.AsUInt32();
    std::vector<uint32_t> targets;
    {
        std::lock_guard<std::recursive_mutex> g(busLock_);
        for (const auto& out : outBuses_) {
            if (out->DataId() != dataId) continue;
            // Targets are collected first because sending under the bus lock could hold it through
            // a chain of other nodes. A node that consumes two buses with the same data id is
            // listed twice.
            for (uint32_t c : out->Consumers()) targets.push_back(c);
        }
    }
    for (uint32_t t : targets) SendToNode(t, m.id, m.first, m.second);
    return TRUE;
}

BOOL CBaseDevice::SendToNode(uint32_t target, uint32_t localId, const MessageArg& first,
                             const MessageArg& second) {
    // Translates the local id into the receiver's id. A consumer without an enabled subscription
    // gets nothing, and the break limits the rest to one delivery per call.
    for (const Subscriber& s : Subscribers(localId)) {
        if (s.node == target && s.enabled) {
            Deliver(target, Record(id_, s.remoteId, 0, first, second));
            break;
        }
    }
    return TRUE;
}

BOOL CBaseDevice::PublishByName(const std::wstring& name, int32_t peer, uint32_t target,
                                const MessageArg& first, const MessageArg& second) {
    (void)peer;
    std::optional<MessageDef> d = FindMessage(name);
    if (!d) return FALSE;
    // A copy: links may change while the deliveries run, and no lock is held across them.
    for (const Subscriber& s : Subscribers(d->id)) {
        // Target 0 addresses every enabled subscriber; any other value restricts the message to
        // that node.
        if (!s.enabled || (target != 0 && s.node != target)) continue;
        Deliver(s.node, Record(id_, s.remoteId, 0, first, second));
    }
    // Every delivery above is synchronous up to the receiving node, so there is nothing to
    // wait for here: answers owed for the peer value arrive through SendMessage.
    return FALSE;
}

BOOL CBaseDevice::PublishById(uint32_t localId, const MessageArg& first, const MessageArg& second,
                              int32_t peer) {
    // Subscribers are reached through the declared name, so an id that is missing from the table
    // is not sent anywhere and gives FALSE.
    const std::wstring name = MessageName(localId);
    if (name.empty()) return FALSE;
    return PublishByName(name, peer, 0, first, second);
}

BOOL CBaseDevice::SendMessage(const MessageRecord& in) {
    if (loading_) return FALSE;
    MessageRecord r = in;
    if (r.peer < 0) {
        // Answers to a message sent before opening. One that leaves 2 or 1 still remaining is
        // swallowed with TRUE; the one that leaves 0 continues to the module, with a stored peer
        // of 7 turned into AsAnswer(7).
        if (auto a = pending_.TakeAnswer(static_cast<uint32_t>(r.peer))) {
            if (a->remaining > 0) return TRUE;
            r.peer = AsAnswer(a->peer);
        }
    }
    // TRUE from the derived class ends the handling here; otherwise the message goes to the module
    // and the result is FALSE.
    if (OnMessage(r)) return TRUE;
    DispatchToModule(r);
    return FALSE;
}

BOOL CBaseDevice::OnMessage(const MessageRecord&) {
    return FALSE;
}
BOOL CBaseDevice::OnPostedMessage(const ModuleMessage&) {
    return FALSE;
}

void CBaseDevice::DispatchToModule(const MessageRecord& in) {
    MessageRecord r = in;
    // An answer gets no route of its own, so nothing is sent back for it. It always runs on the
    // calling thread.
    if (r.peer < 0) {
        CallModule(r);
        return;
    }
    const uint32_t flags = MessageFlags(r.id);
    // Only both flags together suppress the answer route. In every other case the peer is replaced
    // by a token of this node, because two senders may use the same value: peer 7 from node 3 and
    // peer 7 from node 4 must stay apart.
    if ((flags & MSG_NACK) && (flags & MSG_ASYN))
        r.peer = 0;
    else
        r.peer = static_cast<int32_t>(routes_.Register(r.peer, r.sender));
    // A delivery thread serves a module's long call; a node without a module handles the
    // message itself (CallModule) on the calling thread instead of leaving a thread behind
    // that nothing would ever run.
    if ((flags & MSG_ASYN) && module_) {
        StartAsyncDelivery(r);
        return;
    }
    CallModule(r);
    OnMessageDone(r);
}

void CBaseDevice::StartAsyncDelivery(const MessageRecord& r) {
    // The record is captured by value because the caller returns before the thread has run. The
    // node is captured by pointer, so it has to outlive the delivery; Close waits for that.
    pool_.Start([this, r] {
        CallModule(r);
        // Outside the pool's lock: the answer's synchronous chain may reach the main frame.
        OnMessageDone(r);
    });
}

BOOL CBaseDevice::CallModule(const MessageRecord& r) {
    // Counted before closing_ is read, while ForgetModule sets closing_ before it reads the count.
    // Either this call finds closing_ set and gets no module, or ForgetModule sees the call and
    // waits for it.
    ++moduleCalls_;
    IDevice* module = closing_ ? nullptr : module_.load();
    BOOL result = FALSE;
    if (module) {
        // Marks the call as belonging to this thread, so a Close made from inside the handler does
        // not wait for itself.
        t_call_stack.push_back(this);
        result = module->OnMessage(r.id, r.peer, r.first, r.second);
        t_call_stack.pop_back();
    }
    {
        // Under the lock so that a closing node waiting on the condition cannot miss it.
        std::lock_guard<std::mutex> g(callsLock_);
        --moduleCalls_;
    }
    callsDone_.notify_all();
    // A closing node with a main frame waits in PumpUntil, which the condition variable does not
    // wake.
    if (closing_ && host_ && host_->frame) host_->frame->WakePump();
    return result;
}

void CBaseDevice::OnMessageDone(const MessageRecord& r) {
    // Answers on the module's behalf when it has not done so itself. The bit is added because
    // routes are looked up by the marked form of the token, the same form in which RouteMessage
    // receives it.
    auto route = routes_.Take(static_cast<uint32_t>(r.peer) | kAnswerBit);
    // No route means there is nothing to answer, and a stored peer of 0 means the sender expects
    // nothing. Otherwise the answer carries the arguments of the original message.
    if (!route || route->peer == 0) return;
    Deliver(route->sender, Record(id_, r.id, AsAnswer(route->peer), r.first, r.second));
}

// Counts asynchronous deliveries, including those still held before Open. Answers awaited in
// pending_ are not part of it.
size_t CBaseDevice::GetPendingCount() {
    return pool_.Running();
}

// ---- buses ----------------------------------------------------------------------------

void CBaseDevice::ReadInBuses(const InfoDocument& info) {
    std::lock_guard<std::recursive_mutex> g(busLock_);
    // Every record is marked absent, and those the module names again are marked present. Absent
    // ones stay, with their connections, until PruneInBuses removes them.
    for (auto& in : inBuses_) in->present = false;
    for (const XmlElement& e : info.Elements(L"INBUS")) {
        // An element lacking one of these four attributes is skipped; the child and match
        // attributes are optional.
        if (!e.Has(L"NAME") || !e.Has(L"CAPTION") || !e.Has(L"TIP") || !e.Has(L"DATATYPE"))
            continue;
        auto rec = std::make_unique<InBusRecord>();
        rec->name = e.Get(L"NAME");
        rec->caption = e.Get(L"CAPTION");
        rec->tip = e.Get(L"TIP");
        rec->dataType = e.Get(L"DATATYPE");
        rec->childType = e.Get(L"CHILDTYPE");
        rec->matchType = e.Get(L"MATCHTYPE");
        rec->matchData = e.Get(L"MATCHDATA");
        rec->xml = e.xml;
        // Identity is the name together with the type and match fields. A record found this way is
        // kept with its connections and selection; a different caption or tip alone does not make
        // a new bus.
        auto same = std::find_if(inBuses_.begin(), inBuses_.end(), [&](const auto& x) {
            return x->name == rec->name && x->dataType == rec->dataType &&
                   x->childType == rec->childType && x->matchType == rec->matchType &&
                   x->matchData == rec->matchData;
        });
        if (same != inBuses_.end())
            (*same)->present = true;
        else
            inBuses_.push_back(std::move(rec));
    }
}

void CBaseDevice::ReadOutBuses(const InfoDocument& info) {
    // The new readings are completed before the list is touched, so the module can be asked
    // without the bus lock and the list changes in one step.
    std::vector<OutBusInfo> readings;
    IDevice* module = module_;
    for (const XmlElement& e : info.Elements(L"OUTBUS")) {
        if (!e.Has(L"NAME") || !e.Has(L"CAPTION") || !e.Has(L"TIP") || !e.Has(L"DATATYPE"))
            continue;
        OutBusInfo o;
        o.name = e.Get(L"NAME");
        o.caption = e.Get(L"CAPTION");
        o.tip = e.Get(L"TIP");
        o.dataType = e.Get(L"DATATYPE");
        o.childType = e.Get(L"CHILDTYPE");
        o.busType = e.Get(L"BUSTYPE");
        o.xml = e.xml;
        o.displayCaption = o.caption;
        {
            // A bus the user gave a caption keeps it when the module makes it again.
            std::lock_guard<std::recursive_mutex> g(busLock_);
            if (auto given = outCaptions_.find(o.name); given != outCaptions_.end())
                o.displayCaption = given->second;
        }
        uint32_t dataId = 0;
        // Asked without the bus lock: the module may post to its node while it answers.
        if (!module || !module->GetOutBusDataId(o.name.c_str(), &dataId)) dataId = 0;
        // 0 stands for a bus without data: there is no module, or it did not supply an id.
        o.dataId = dataId;
        readings.push_back(std::move(o));
    }
    std::lock_guard<std::recursive_mutex> g(busLock_);
    for (auto& out : outBuses_) out->SetPresent(false);
    for (OutBusInfo& o : readings) {
        // The data id is part of the identity. If a bus of the same name comes back with id 9
        // instead of 5, a new record is added and the one with id 5 stays absent until
        // PruneOutBuses.
        auto same = std::find_if(outBuses_.begin(), outBuses_.end(), [&](const auto& x) {
            const OutBusInfo i = x->Info();
            return i.name == o.name && i.dataType == o.dataType && i.dataId == o.dataId;
        });
        if (same != outBuses_.end()) {
            (*same)->SetPresent(true);
            (*same)->Refresh(o);
        } else {
            outBuses_.push_back(std::make_shared<OutBusRecord>(std::move(o)));
        }
    }
}

std::map<std::wstring, std::wstring> CBaseDevice::OutputCaptions() const {
    std::lock_guard<std::recursive_mutex> g(busLock_);
    return outCaptions_;
}

void CBaseDevice::SetOutputCaption(const std::wstring& output, const std::wstring& caption) {
    std::lock_guard<std::recursive_mutex> g(busLock_);
    // Remembered by output name even if no such bus exists at the moment; ReadOutBuses applies it
    // when the bus appears.
    outCaptions_[output] = caption;
    for (auto& out : outBuses_)
        if (out->Info().name == output) out->SetDisplayCaption(caption);
}

size_t CBaseDevice::InBusCount() const {
    std::lock_guard<std::recursive_mutex> g(busLock_);
    return inBuses_.size();
}

size_t CBaseDevice::OutBusCount() const {
    std::lock_guard<std::recursive_mutex> g(busLock_);
    return outBuses_.size();
}

// The list is copied but the records are shared, so a caller can go on using a record that
// PruneOutBuses has meanwhile taken out of the list.
std::vector<std::shared_ptr<OutBusRecord>> CBaseDevice::OutBuses() const {
    std::lock_guard<std::recursive_mutex> g(busLock_);
    return outBuses_;
}

// The second half of a reload: removes the records that the last ReadInBuses did not find again.
void CBaseDevice::PruneInBuses() {
    std::lock_guard<std::recursive_mutex> g(busLock_);
    std::erase_if(inBuses_, [](const auto& in) { return !in->present; });
}

void CBaseDevice::PruneOutBuses() {
    std::lock_guard<std::recursive_mutex> g(busLock_);
    std::erase_if(outBuses_, [](const auto& out) { return !out->Present(); });
}

BOOL CBaseDevice::ApplyInBus(size_t index) {
    std::wstring inName;
    bool group;
    std::vector<BusConnection> chosen;
    {
        std::lock_guard<std::recursive_mutex> g(busLock_);
        if (index >= inBuses_.size()) return FALSE;
        const InBusRecord& in = *inBuses_[index];
        inName = in.name;
        group = in.IsGroup();
        // A group bus passes on all its enabled connections, a single bus only the selected one.
        // If the selection lies beyond the list, as with no connections at all, nothing is chosen
        // and the module receives an empty bus list.
        if (group) {
            for (const BusConnection& c : in.connections)
                if (c.enabled) chosen.push_back(c);
        } else if (in.selected < in.connections.size()) {
            chosen.push_back(in.connections[in.selected]);
        }
    }
    std::wstring text = L"<BUSES NAME=\"" + EscapeXml(inName) + L"\">\r\n";
    for (const BusConnection& c : chosen) {
        const OutBusInfo o = c.source->Info();
        std::wstring caption = o.displayCaption;
        // Several sources of a group can have the same caption, so the node's name is added: Wave
        // from node Scope becomes Wave(Scope).
        if (group) caption += L"(" + GetNodeNameText(host_, c.sourceNode) + L")";
        text += L"<BUS ID=\"" + platform::FormatUInt(o.dataId) + L"\" CAPTION=\"" +
                EscapeXml(caption) + L"\" TYPE=\"Info\" TIP=\"" + EscapeXml(o.tip) + L"\"/>\r\n";
        // Registers this node at the source, which makes the source's RouteDataMessage include it
        // among the targets.
        c.source->AddConsumer(id_);
    }
    text += L"</BUSES>";
    // Called without the bus lock, since the module may react by posting to its node.
    if (IDevice* module = module_) module->UpdateInput(text.c_str());
    return TRUE;
}

// Describes the bus as an entry for the setup sheet: a single bus as one list of sources, a group
// as a category with an on/off entry for each source. A group without connections gives an empty
// text.
std::wstring CBaseDevice::BuildInBusSetupEntry(size_t index) {
    std::wstring name, caption;
    bool group;
    uint32_t selected;
    std::vector<BusConnection> connections;
    {
        std::lock_guard<std::recursive_mutex> g(busLock_);
        if (index >= inBuses_.size()) return {};
        const InBusRecord& in = *inBuses_[index];
        name = in.name;
        caption = in.caption;
        group = in.IsGroup();
        selected = in.selected;
        connections = in.connections;
    }
    auto label = [&](const BusConnection& c) {
        return c.source->Info().displayCaption + L"(" + GetNodeNameText(host_, c.sourceNode) + L")";
    };
    std::wstring entry;
    if (!group) {
        // The options follow the order of the connections, so the chosen number is an index into
        // them: with three sources, 2 selects the third.
        std::wstring options;
        for (size_t i = 0; i < connections.size(); ++i)
            options += (i ? L";" : L"") + label(connections[i]);
        entry = L"<SETUP NAME=\"" + EscapeXml(name) + L"\" CAPTION=\"" + EscapeXml(caption) +
                L"\" CTYPE=\"ENUM\" VALUE=\"" + platform::FormatUInt(selected) + L"\" OPTIONS=\"" +
                EscapeXml(options) + L"\" TIP=\"输入数据源设置\"/>";
    } else if (!connections.empty()) {
        entry = L"<SETUP NAME=\"" + EscapeXml(name) + L"\" CAPTION=\"" + EscapeXml(caption) +
                L"\" CTYPE=\"CATEGORY\" DTYPE=\"ULONG\" VALUE=\"1\" TIP=\"请选择你相应的数据源\">";
        // One entry per connection, in the same order. SetInBusSetting turns the position of an
        // entry back into a connection, so neither the order nor the number may differ.
        for (const BusConnection& c : connections)
            entry += L"<SETUP NAME=\"" + platform::FormatUInt(c.source->DataId()) +
                     L"\" CAPTION=\"" + EscapeXml(label(c)) +
                     L"\" CTYPE=\"ENUM\" OPTIONS=\"FALSE;TRUE\" VALUE=\"" +
                     (c.enabled ? L"1" : L"0") + L"\" TIP=\"使用该数据源\"/>";
        entry += L"</SETUP>";
    }
    // The lock was released while the text was built, so the index is checked again. The stored
    // text is what SetInBusSetting later searches.
    std::lock_guard<std::recursive_mutex> g(busLock_);
    if (index < inBuses_.size()) inBuses_[index]->setupEntry = entry;
    return entry;
}

// Returns 0 if the bus or the entry is not found, 1 if the selected number is out of range, and 2
// once the setting has been applied.
int CBaseDevice::SetInBusSetting(size_t index, const std::wstring& relativePath,
                                 const std::wstring& value) {
    {
        std::lock_guard<std::recursive_mutex> g(busLock_);
        if (index >= inBuses_.size()) return 0;
        InBusRecord& in = *inBuses_[index];
        if (!in.IsGroup()) {
            uint64_t v = 0;
            platform::ParseUInt64(value, v);  // "%u": leading digits, 0 when none
            // With three connections, 0 to 2 are accepted and 3 returns 1, leaving the old
            // selection in place.
            if (v >= in.connections.size()) return 1;
            in.selected = static_cast<uint32_t>(v);
        } else {
            // The entry under the category that the path names is the connection.
            const uint64_t position = FindEntryPosition(in.setupEntry, relativePath);
            if (position == 0 || position > in.connections.size()) return 0;
            const BusConnection& c = in.connections[position - 1];
            // The choice is stored by node and bus name rather than by position. Any value other
            // than 1 switches the source off.
            in.SetUnused(c.sourceNode, c.source->Info().name, value != L"1");
        }
    }
    // Runs after the lock above has been released, because it calls the module.
    ApplyInBus(index);
    return 2;
}

uint32_t CBaseDevice::ApplyAllInBuses() {
    const size_t n = InBusCount();
    // The count is read once. If the list shrinks meanwhile, ApplyInBus refuses the indexes that
    // no longer exist.
    for (size_t i = 0; i < n; ++i) ApplyInBus(i);
    return static_cast<uint32_t>(n);
}

void CBaseDevice::OnNodeChanged(uint32_t, const wchar_t*) {
    // The texts sent to the module contain captions and node names of the sources, so a node with
    // a view sends them again whenever a node changes, whichever one it was.
    if (view_ && module_) ApplyAllInBuses();
}

// ---- serialisation --------------------------------------------------------------------

BOOL CBaseDevice::Serialize(IOVStorage* storage, const wchar_t* request) {
    std::optional<XmlElement> req = ParseRootElement(request ? request : L"");
    int32_t mode = -1;
    if (!req || !ParseInt32Text(req->Get(L"MODE"), mode)) return FALSE;
    // Modes 1, 2, 4, 5 and 129 to 133 belong to the module, which receives the request unchanged.
    // Mode 3 is handled here, and every other number is refused.
    if ((mode >= 1 && mode <= 5 && mode != 3) || (mode >= 129 && mode <= 133)) {
        IDevice* module = module_;
        return module ? module->Serialize(storage, request) : FALSE;
    }
    if (mode != 3 || !storage) return FALSE;

    // Mode 3 writes each output bus into a child storage named after its data id, then an index of
    // them. The copied list keeps the records alive during the export.
    const auto outs = OutBuses();
    if (outs.empty()) return FALSE;
    if (!host_ || !host_->project || !host_->project->HasDataFactory()) return FALSE;
    std::vector<BusInfoEntry> entries;
    bool complete = true;
    for (const auto& out : outs) {
        const OutBusInfo o = out->Info();
        IOVStorage* child = nullptr;
        if (!storage->CreateStorage(platform::FormatUInt(o.dataId).c_str(), &child) || !child) {
            // One failed bus does not stop the others from being written; the flag turns the final
            // result into FALSE.
            complete = false;  // the export would silently lack this bus
            continue;
        }
        BusInfoEntry e{o.dataId, o.name, {}};
        if (!host_->project->SaveBusData(
                o.dataId, child, L"<SERIALIZEINFO MODE=\"5\" TYPE=\"2\" BEGIN=\"0\" END=\"0\" />",
                &e.description))
            complete = false;
        child->Release();
        entries.push_back(std::move(e));
    }
    // Written last, because SaveBusData fills in the descriptions that go into the index.
    if (!WriteTextStream(storage, L"BusInfo.XML", BuildBusInfoText(entries))) return FALSE;
    return complete ? TRUE : FALSE;
}

BOOL ReadStreamToBstr(IOVStorage* storage, const wchar_t* streamName, std::string& out) {
    if (!storage) return FALSE;
    IOVStream* opened = nullptr;
    if (!storage->OpenStream(streamName, &opened) || !opened) return FALSE;
    const StreamPtr stream(opened);
    const uint64_t size = stream->GetSize64();
    std::string bytes(static_cast<size_t>(size), '\0');
    // An empty stream is not read at all and counts as success with an empty string.
    BOOL ok = size == 0 ? TRUE : stream->Read(bytes.data(), static_cast<uint32_t>(size));
    if (size > 0xFFFFFFFFull) ok = FALSE;
    // Assigned even when reading failed, so callers have to go by the result and not by the
    // contents. If the stream could not be opened, the string is left as it was.
    out = std::move(bytes);
    return ok;
}
