/*
 * Keeps the project's nodes in a table by id, built-in nodes 0 to 6 and user nodes above 100, with
 * the links held apart in links_. Init loads the data manager before it makes a node, and Close
 * takes the nodes down before it unloads the library. Nodes reach each other through PostToDevice
 * and ask for relinking through HandleRequest. Table entries are shared pointers, so a delivery
 * under way keeps its node alive, and removal waits until that delivery is done. nodesLock_ guards
 * the table and is released before a node's own code is called.
 */
#include "Orvane/project/OVProject.h"

#include <chrono>
#include <set>
#include <thread>

#include "Orvane/framework/InfoXml.h"
#include "Orvane/project/BuiltinNodes.h"
#include "Orvane/project/ProjectDevice.h"
#include "common/xml/XmlDom.h"
#include "platform/number.h"
#include "platform/text.h"

using namespace Orvane3;

namespace {

// A sender of 0 is the project node; PostToDevice counts only senders from kFirstUserNodeId on as
// changing the project.
MessageRecord Record(uint32_t sender, uint32_t id, const MessageArg& first = MessageArg::Void(),
                     const MessageArg& second = MessageArg::Void()) {
    MessageRecord r;
    r.sender = sender;
    r.id = id;
    r.peer = 0;
    r.first = first;
    r.second = second;
    return r;
}

// Every message name both nodes declare: each subscribes the other, in both directions.
void CrossSubscribe(CBaseDevice* a, CBaseDevice* b) {
    if (!a || !b) return;
    for (const MessageDef& da : a->Messages()) {
        std::optional<MessageDef> db = b->FindMessage(da.name);
        if (!db) continue;
        // One name may have a different id in each node, so each side subscribes with the id the
        // other side uses.
        a->Subscribe(da.name, b->GetId(), db->id);
        b->Subscribe(da.name, a->GetId(), da.id);
    }
}

// Messages that read, show or subscribe: what a view asks while it draws, or a module as it
// registers with a built-in node.  They change nothing the project saves, so they leave it
// unmodified (the waveform view asks the mark node for its marks at every repaint).
bool ChangesNothing(const std::wstring& name) {
    static constexpr const wchar_t* kParts[] = {L"_GET_",     L"_SHOW_", L"OV_MSG_VIEW_",
                                                L"SUBSCRIBE", L"_LOGIN"};
    // The parts match anywhere in the name, with case. An empty name matches none of them and so
    // counts as a change.
    for (const wchar_t* part : kParts)
        if (name.find(part) != std::wstring::npos) return true;
    return false;
}

}  // namespace

// Fills in what the options leave out: the library's data manager, a device manager of its own,
// and a hardware manager without a given client. The data manager and the hardware client are
// moved out of options_, so later code must use data_ and hardware_.
COVProject::COVProject(ProjectOptions options) : options_(std::move(options)) {
    // Set first because the device manager and the hardware manager are handed &host_ below.
    host_.project = this;
    data_ = std::move(options_.dataManager);
    if (!data_) data_ = std::make_unique<CDataManagerLibrary>();
    if (!options_.deviceManager) {
        ownDeviceManager_ = std::make_unique<COVDeviceManager>();
        ownDeviceManager_->SetProjectHost(&host_);
        // With the pointer stored here, later code uses options_.deviceManager without asking who
        // owns the manager.
        options_.deviceManager = ownDeviceManager_.get();
    }
    hardware_ = options_.hardwareClient
                    ? std::make_unique<CHardwareManager>(&host_, std::move(options_.hardwareClient))
                    : std::make_unique<CHardwareManager>(&host_);
}

COVProject::~COVProject() {
    Close();
}

// ---- life ------------------------------------------------------------------------------

template <class T>
T* COVProject::MakeBuiltin(uint32_t id, std::unique_ptr<T> node) {
    // The raw pointer stays good after the move, because the table then owns the node. A node
    // whose Create or Open fails never enters the table and is destroyed on return.
    T* raw = node.get();
    if (!node->Create(L"", id, &host_) || !node->Open()) {
        initError_ = L"the built-in node " + platform::FormatUInt(id) + L" (" + raw->GetName() +
                     L") cannot be created";
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> g(nodesLock_);
        nodes_[id] = NodePtr(std::move(node));
    }
    // builtins_ owns nothing; Close has to clear it before the nodes are destroyed.
    builtins_[id] = raw;
    return raw;
}

AnalysisNodeOptions COVProject::AnalysisOptions() {
    AnalysisNodeOptions options;
    options.requireView = options_.requireAnalysisViews;
    SaveFileDialog dialog = options_.saveFileDialog;
    if (dialog) {
        // The dialog is captured by copy, as the callback can outlive this function's locals.
        // Without a dialog askSavePath stays unset.
        options.askSavePath = [dialog](const std::wstring& extension, const std::wstring& filter,
                                       std::wstring* path) {
            SaveFileRequest request;
            request.defaultExtension = extension;
            request.filter = filter;
            request.flags = 0x1006;  // overwrite prompt, hide read-only, file must exist
            return dialog(request, path);
        };
    }
    return options;
}

// FALSE leaves the reason in initError_ and stops at the failing step; nodes made up to then stay
// in the table until Close.
BOOL COVProject::Init(IMainFrameHost* frame) {
    host_.frame = frame;
    initError_.clear();
    // This comes before the first node, because nodes get the factory from GetSharedObject under
    // the name DATA_FACTORY.
    if (!data_->Load(&initError_)) return FALSE;
    factory_ = data_->Factory();

    // The lists work without their view (no list view plug-in): the project does not need
    // them.  Once open, the hardware list polls the device server.
    versions_.Init(frame);
    hardware_->Open();

    if (!(projectDevice_ = MakeBuiltin(
              0, std::make_unique<COVProjectDevice>(this, options_.requireProjectView))))
        return FALSE;
    if (!(markDevice_ = MakeBuiltin(1, std::make_unique<COVMarkDevice>()))) return FALSE;
    if (!MakeBuiltin(2, std::make_unique<COVTriggerDevice>())) return FALSE;
    if (!(aliasDevice_ = MakeBuiltin(3, std::make_unique<COVAliasDevice>()))) return FALSE;
    if (!(measureDevice_ = MakeBuiltin(4, std::make_unique<CMeasureDevice>(AnalysisOptions()))))
        return FALSE;
    if (!(findDevice_ = MakeBuiltin(5, std::make_unique<COVFindDevice>(AnalysisOptions())))) return FALSE;
    if (!(statisticsDevice_ =
              MakeBuiltin(6, std::make_unique<CStatisticsDevice>(AnalysisOptions()))))
        return FALSE;

    // The mark node exchanges messages with the measurement node and the search node. All three
    // exist here, since a failure above has already returned.
    CrossSubscribe(builtins_[1], builtins_[4]);
    CrossSubscribe(builtins_[1], builtins_[5]);

    std::vector<IView*> hidden = {versions_.view(), hardware_->view()};
    // Nodes 2, 3, 5 and 6 start hidden along with the two lists; the views of nodes 0, 1 and 4 are
    // left as they are. A missing view is skipped below.
    for (uint32_t i : {2u, 3u, 5u, 6u}) hidden.push_back(builtins_[i]->GetView());
    for (IView* view : hidden) {
        if (view && frame) {
            ViewRequest hide{VIEW_REQ_HIDE, 0, 0};
            frame->RequestView(view, &hide);
        }
    }
    return TRUE;
}

// The order matters: stop a running project, close the nodes, empty the table, wait for the last
// user of each node, and only then drop the lists and the data library that the nodes could still
// be using.
void COVProject::Close() {
    if (projectDevice_ && projectDevice_->GetRunState() == RUN_RUNNING)
        projectDevice_->SendMessage(Record(0, PROJECT_MSG_STOP));

    // Closing works on copies because nodesLock_ is not recursive: a node that called back into
    // the table from its Close would block if the lock were held.
    std::vector<NodePtr> all;
    {
        std::lock_guard<std::mutex> g(nodesLock_);
        for (auto& [id, node] : nodes_) all.push_back(node);
    }
    for (const NodePtr& node : all) node->Close(FALSE);
    {
        std::lock_guard<std::mutex> g(nodesLock_);
        nodes_.clear();
        types_.clear();
    }
    // The plain pointers are cleared before the nodes go, so calls served while WaitUntilAlone
    // pumps find null, not a destroyed node.
    builtins_.fill(nullptr);
    projectDevice_ = nullptr;
    markDevice_ = nullptr;
    aliasDevice_ = nullptr;
    measureDevice_ = nullptr;
    findDevice_ = nullptr;
    statisticsDevice_ = nullptr;
    // With the table empty, the copy in this vector is the project's last reference, which is what
    // WaitUntilAlone counts on.
    for (NodePtr& node : all) {
        WaitUntilAlone(node);
        node.reset();
    }
    links_.Reset();
    // The poll ends before its view and its client go.
    hardware_->Close();
    versions_.Close();
    factory_ = nullptr;
    data_->Unload();
}

void COVProject::Reset() {
    std::lock_guard<std::recursive_mutex> g(projectLock_);
    modified_ = false;
    links_.Reset();
    // NodeIds returns a copy, so the table may lose entries while the loop runs. Built-in nodes
    // stay.
    for (uint32_t id : NodeIds())
        if (id > 100) DestroyUserNode(id, FALSE);
    // The user nodes are gone, so numbering can start again from the first id.
    nextUserId_ = kFirstUserNodeId;
    if (projectDevice_) projectDevice_->NotifyView(L"RELOAD");
}

void COVProject::RefreshState(const wchar_t* text) {
    std::lock_guard<std::recursive_mutex> g(projectLock_);
    hardware_->Refresh();
    // The loop ends at the first free id: with built-in nodes 1 to 6 it asks six nodes and stops
    // at 7. The texts are not kept.
    for (uint32_t i = 1; i <= 100; ++i) {
        NodePtr node = Node(i);
        if (!node) break;
        std::wstring state;
        node->GetStateText(state);
    }
    if (projectDevice_) {
        projectDevice_->NotifyView(text);
        if (!text) projectDevice_->RefreshViews();
    }
    if (measureDevice_) measureDevice_->Refresh();
    if (findDevice_) findDevice_->Refresh();
    if (statisticsDevice_) statisticsDevice_->Refresh();
}

// Without a project node, before Init or after Close, the state reads RUN_INIT, so Run and Stop
// both refuse.
int COVProject::GetRunState() {
    return projectDevice_ ? projectDevice_->GetRunState() : RUN_INIT;
}

// TRUE says that the request was passed to node 0, not that the run began; the node's answer is
// not looked at.
BOOL COVProject::Run() {
    if (GetRunState() != RUN_READY) return FALSE;
    PostToDevice(0, Record(0, PROJECT_MSG_RUN));
    return TRUE;
}

BOOL COVProject::Stop() {
    if (GetRunState() != RUN_RUNNING) return FALSE;
    PostToDevice(0, Record(0, PROJECT_MSG_STOP));
    return TRUE;
}

// ---- the node table ---------------------------------------------------------------------

COVProject::NodePtr COVProject::Node(uint32_t id) {
    // The shared pointer keeps the node alive for the caller even if it leaves the table
    // meanwhile. An unknown id gives null.
    std::lock_guard<std::mutex> g(nodesLock_);
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : it->second;
}

CBaseDevice* COVProject::FindDevice(uint32_t id) {
    return Node(id).get();  // the table keeps it; only this thread destroys nodes
}

// Gives a snapshot, so callers can call nodes or change the table while they loop. They must
// expect Node to return null for an id that has gone since.
std::vector<uint32_t> COVProject::NodeIds() {
    std::lock_guard<std::mutex> g(nodesLock_);
    std::vector<uint32_t> ids;
    for (const auto& [id, node] : nodes_) ids.push_back(id);
    return ids;
}

size_t COVProject::NodeCount() {
    std::lock_guard<std::mutex> g(nodesLock_);
    return nodes_.size();
}

bool COVProject::HasUserNodes() {
    std::lock_guard<std::mutex> g(nodesLock_);
    // The table is ordered by id, so its last entry decides: ids 0 to 6 alone give false, and
    // adding 101 gives true.
    return !nodes_.empty() && nodes_.rbegin()->first > 100;
}

// Built-in nodes are never entered in types_, so they answer 0 just like an unknown id.
uint32_t COVProject::NodeType(uint32_t id) {
    std::lock_guard<std::mutex> g(nodesLock_);
    auto it = types_.find(id);
    return it == types_.end() ? 0 : it->second;
}

// The node leaves the table first, so no new message can find it; then it is closed, and
// deliveries still inside are waited for. An unknown id does nothing.
void COVProject::DestroyUserNode(uint32_t id, BOOL stop) {
    NodePtr node;
    {
        std::lock_guard<std::mutex> g(nodesLock_);
        auto it = nodes_.find(id);
        if (it == nodes_.end()) return;
        node = std::move(it->second);
        nodes_.erase(it);
        types_.erase(id);
    }
    node->Close(stop);
    WaitUntilAlone(node);
    node.reset();
}

// Expects the caller's reference to be the only one the project still holds; with the node left in
// the table the count could never fall to 1.
void COVProject::WaitUntilAlone(const NodePtr& node) {
    // A delivery that found the node before it left the table may still be inside it.
    if (node.use_count() == 1) return;
    // While this is above zero, PostToDevice wakes the pump after dropping its reference, so that
    // the condition is tested again.
    ++retiring_;
    auto alone = [&node] { return node.use_count() == 1; };
    // A delivery on another thread may itself be waiting for this thread through RunOnUiThread, so
    // the frame's loop has to keep turning. Without a frame there is no loop to run and the count
    // is polled.
    if (host_.frame) {
        host_.frame->PumpUntil(alone);
    } else {
        while (!alone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    --retiring_;
}

size_t COVProject::GetPendingCount() {
    std::vector<NodePtr> all;
    {
        std::lock_guard<std::mutex> g(nodesLock_);
        for (auto& [id, node] : nodes_) all.push_back(node);
    }
    // The nodes are asked one after another, so the sum is not a count taken at a single moment.
    size_t pending = 0;
    for (const NodePtr& node : all) pending += node->GetPendingCount();
    return pending;
}

void COVProject::AdvanceUserId() {
    // Ids stay within 101 to 0xFFFFFF; an id still in use is skipped.
    std::lock_guard<std::mutex> g(nodesLock_);
    // Each id of the range is tried at most once, so a full table ends the loop. After
    // kLastUserNodeId numbering wraps: 0xFFFFFF is followed by 101. If no id is free, nextUserId_
    // is left on a used one, which AddUserDevice checks for.
    for (uint32_t n = 0; n <= kLastUserNodeId - kFirstUserNodeId; ++n) {
        nextUserId_ = nextUserId_ >= kLastUserNodeId ? kFirstUserNodeId : nextUserId_ + 1;
        if (!nodes_.count(nextUserId_)) return;
    }
}

// Returns the new node's id, or 0 when no node was added. The project counts as modified either
// way.
uint32_t COVProject::AddUserDevice(uint32_t type) {
    modified_ = true;
    Orvane3::IOVDeviceManager* manager = options_.deviceManager;
    if (!manager) return 0;
    std::wstring name;
    IDevice* module = nullptr;
    IView* view = nullptr;
    if (!manager->CreateDevice(type, 0, name, &module, &view) || !module) return 0;
    if (Node(nextUserId_)) AdvanceUserId();
    const uint32_t id = nextUserId_;
    if (Node(id)) return 0;  // every user id is taken
    auto node = std::make_shared<CBaseDevice>();
    name = MakeUniqueName(name);
    if (!node->Attach(name.c_str(), module, view, id, &host_)) return 0;  // releases the module
    {
        // The node enters the table before it is linked and opened, so messages sent to its id
        // during those steps reach it.
        std::lock_guard<std::mutex> g(nodesLock_);
        nodes_[id] = node;
        types_[id] = type;
    }
    links_.MakeAutomaticLinks(id);
    AdvanceUserId();
    // The id is returned whatever Open answers, and the node keeps its place in the table.
    node->Open();
    return id;
}

// Counters are always added to the name as given: with Bus and Bus_1 taken, Bus becomes Bus_2.
// skip leaves out the node being renamed, whose own name would otherwise count as taken.
std::wstring COVProject::MakeUniqueName(const std::wstring& name, uint32_t skip) {
    std::set<std::wstring> taken;
    for (uint32_t id : NodeIds())
        if (id != skip)
            if (NodePtr node = Node(id)) taken.insert(node->GetName());
    std::wstring candidate = name;
    for (int counter = 1; taken.count(candidate); ++counter)
        candidate = name + L"_" + platform::FormatInt(counter);
    return candidate;
}

uint32_t COVProject::CreateLink(uint32_t from, uint32_t to) {
    modified_ = true;
    return links_.CreateLink(from, to);
}

std::wstring COVProject::GetDeviceListText() {
    std::wstring text = L"<DEVLIST>\r\n";
    for (uint32_t id : NodeIds()) {
        if (id <= 100) continue;
        NodePtr node = Node(id);
        if (!node) continue;
        // The name is free text, so it is escaped; a quote in it would otherwise end the attribute
        // early.
        text += L"<ITEM NAME=\"" + EscapeXmlText(node->GetName()) + L"\" ID=\"" +
                platform::FormatUInt(id) + L"\" TYPE=\"" + platform::FormatUInt(NodeType(id)) +
                L"\" INBUS=\"\" OUTBUS=\"\"/>";
    }
    return text + L"</DEVLIST>";
}

IView* COVProject::GetBuiltinView(int selector) {
    // The index is the selector and the value the node id: selector 3 shows node 2, the trigger,
    // and selector 5 shows node 4, the measurements. Selectors 200 and 203 are the two lists,
    // which are not nodes.
    static constexpr int kNodeOfSelector[] = {0, 1, 3, 2, 5, 4, 6};
    if (selector == 200) return versions_.view();
    if (selector == 203) return hardware_->view();
    if (selector < 0 || selector > 6) return nullptr;
    const int node = kNodeOfSelector[selector];
    if (node == 0) return projectDevice_ ? projectDevice_->View() : nullptr;
    return builtins_[node] ? builtins_[node]->GetView() : nullptr;
}

// ---- requests of the nodes --------------------------------------------------------------

BOOL COVProject::PostToDevice(uint32_t target, const MessageRecord& record) {
    NodePtr node = Node(target);
    // A user node's message marks the project modified unless its name is one that changes
    // nothing. With no target the name cannot be looked up, and the message counts as a change.
    if (record.sender >= kFirstUserNodeId &&
        !(node && ChangesNothing(node->MessageName(record.id))))
        modified_ = true;
    // A message to a node that is gone is answered TRUE, so the sender sees no failure.
    const BOOL result = node ? node->SendMessage(record) : TRUE;
    // The reference has to go before the pump is woken: WaitUntilAlone then tests the count, and
    // would still find this delivery in it.
    node.reset();
    if (retiring_ > 0 && host_.frame) host_.frame->WakePump();
    return result;
}

BOOL COVProject::HandleRequest(uint32_t type, uint32_t value) {
    modified_ = true;
    // The lambda writes this by reference and it is read straight after, so RunOnUiThread must not
    // return before the lambda has run. Unknown request types leave it FALSE.
    BOOL result = FALSE;
    // Links, buses and the view belong to the user-interface thread.
    RunOnUiThread(&host_, [&] {
        switch (type) {
            case NODE_REQ_REFRESH_SHAPE:
                if (projectDevice_)
                    projectDevice_->ViewEvent(PROJECT_VIEW_EVENT_REFRESH_NODE,
                                              MessageArg::UInt32(value), MessageArg::Void());
                result = TRUE;
                break;
            case NODE_REQ_RELOAD_MESSAGES:
                links_.ReconnectMessages(value);
                result = TRUE;
                break;
            case NODE_REQ_RELOAD_OUTBUSES:
                links_.ReconnectOutputs(value);
                result = TRUE;
                break;
            case NODE_REQ_RELOAD_INBUSES:
                links_.ReconnectInputs(value);
                result = TRUE;
                break;
            default:
                break;
        }
    });
    return result;
}

// TRUE says only that the node exists; a key other than NAME, or an argument that is not VP_BSTR,
// writes nothing and still gives TRUE.
BOOL COVProject::QueryDevice(uint32_t id, const wchar_t* key, const MessageArg& arg) {
    if (!IsNodeId(id)) return FALSE;
    NodePtr node = Node(id);
    if (!node) return FALSE;
    if (key && platform::AsciiUpper(key) == L"NAME" && arg.type == VP_BSTR)
        if (auto* out = arg.AsPointer<std::wstring>()) *out = node->GetName();
    return TRUE;
}

void COVProject::OnNodePropertyChanged(uint32_t id, const wchar_t* key) {
    modified_ = true;
    const std::wstring k = key ? key : L"";
    // The name is made unique before the other nodes are told, so they hear of the change only
    // when the final name is in place.
    if (k == L"NAME")
        if (NodePtr node = Node(id)) node->SetNameOnly(MakeUniqueName(node->GetName(), id));
    for (uint32_t other : NodeIds())
        if (other != id)
            if (NodePtr node = Node(other)) node->OnNodeChanged(id, k.c_str());
}

BOOL COVProject::GetSharedObject(const wchar_t* name, void** object) {
    if (!object) return FALSE;
    *object = nullptr;
    // Names match whatever their ASCII case. An unknown name, or DATA_FACTORY before Init, leaves
    // the object null and gives FALSE.
    const std::wstring upper = platform::AsciiUpper(name ? name : L"");
    if (upper == L"DATA_FACTORY") *object = factory_;
    if (upper == L"DEVICE_MANAGER") *object = static_cast<void*>(options_.deviceManager);
    return *object ? TRUE : FALSE;
}

BOOL COVProject::HasDataFactory() {
    return factory_ ? TRUE : FALSE;
}

BOOL COVProject::SaveBusData(uint32_t dataId, IOVStorage* storage, const wchar_t* request,
                             std::wstring* description) {
    if (!factory_) return FALSE;
    return data_->SaveBusData(dataId, storage, request, description);
}

// ---- IOVProjectManager -------------------------------------------------------------------

BOOL COVProject::GetProjectXml(std::wstring* xml) {
    if (!xml) return FALSE;
    // An item without an entry in oldByNew_ reports its current id, so its ID and OLDID are equal.
    auto oldId = [this](uint32_t id) {
        auto it = oldByNew_.find(id);
        return platform::FormatUInt(it == oldByNew_.end() ? id : it->second);
    };
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"PROJECT");
    for (uint32_t id : NodeIds()) {
        if (id <= 100) continue;
        xmlNode* e = AppendChildElement(root, L"DEVICE");
        AddAttribute(e, L"ID", platform::FormatUInt(id));
        AddAttribute(e, L"OLDID", oldId(id));
        AddAttribute(e, L"TYPE", platform::FormatUInt(NodeType(id)));
    }
    for (const auto& [id, link] : links_.Links()) {
        // A link that touches a built-in node is left out, because the text has no DEVICE element
        // for that end.
        if (link->from <= 100 || link->to <= 100) continue;
        xmlNode* e = AppendChildElement(root, L"LINK");
        AddAttribute(e, L"ID", platform::FormatUInt(id));
        AddAttribute(e, L"OLDID", oldId(id));
        // Type 0 stands for a link here just as it does in AddDevice.
        AddAttribute(e, L"TYPE", L"0");
        AddAttribute(e, L"FROM", platform::FormatUInt(link->from));
        AddAttribute(e, L"TO", platform::FormatUInt(link->to));
    }
    *xml = doc.GetXml(TRUE);
    return TRUE;
}

// Type 0 makes a link with both ends unset, any other type a user node. On failure id receives 0.
BOOL COVProject::AddDevice(uint32_t type, uint32_t* id) {
    modified_ = true;
    const uint32_t made = type != 0 ? AddUserDevice(type) : CreateLink(kUnsetEnd, kUnsetEnd);
    if (id) *id = made;
    return made != 0 ? TRUE : FALSE;
}

BOOL COVProject::SerializeDevice(IOVStorage* storage, const wchar_t* request, uint32_t id) {
    if (!IsNodeId(id)) return FALSE;
    NodePtr node = Node(id);
    return node ? node->Serialize(storage, request) : FALSE;
}

BOOL COVProject::UpdateLink(uint32_t id, const wchar_t* linkText) {
    modified_ = true;
    return links_.UpdateLink(id, linkText ? linkText : L"");
}

BOOL COVProject::RemoveItem(uint32_t id) {
    modified_ = true;
    // An id outside the node range is taken for a link.
    if (!IsNodeId(id)) return links_.RemoveLink(id);
    // The built-in nodes live as long as the project.
    if (id <= 100 || !Node(id)) return FALSE;
    // Links are undone while the node is still in the table and can be found by its id.
    links_.UnlinkNode(id);
    links_.RemoveAutomaticLinks(id);
    // The node is told to stop only when the project is running; Reset and Close pass FALSE.
    DestroyUserNode(id, GetRunState() == RUN_RUNNING ? TRUE : FALSE);
    return TRUE;
}

int COVProject::CanConnect(uint32_t from, uint32_t to) {
    return links_.CanConnect(from, to);
}

BOOL COVProject::GetDeviceText(uint32_t id, std::wstring* text) {
    if (!text) return FALSE;
    if (IsNodeId(id)) {
        NodePtr node = Node(id);
        if (!node) return FALSE;
        // The module's state text whatever its save flag says: GetStateText answers whether
        // the text carried that flag, not whether there is a text.
        std::wstring state;
        node->GetStateText(state);
        *text = state;
        return TRUE;
    }
    // For a link the text is its state as a decimal number.
    CDeviceLink* link = links_.FindLink(id);
    if (!link) return FALSE;
    *text = platform::FormatUInt(link->state);
    return TRUE;
}

BOOL COVProject::GetDeviceName(uint32_t id, DeviceTypeInfo* info) {
    if (!info || !IsNodeId(id)) return FALSE;
    NodePtr node = Node(id);
    // A node without a module has no type information to give, so the answer is FALSE.
    IDevice* module = node ? node->GetModule() : nullptr;
    if (!module || !module->GetTypeInfo(info)) return FALSE;
    // The node's current name replaces the type text that the module filled in.
    info->type = node->GetName();
    return TRUE;
}

// Only an existing node shows its setup; a link id or an unknown node does nothing and also gives
// TRUE.
BOOL COVProject::DeviceCommand(uint32_t id, const wchar_t* command) {
    modified_ = true;
    if (IsNodeId(id))
        if (NodePtr node = Node(id)) node->ShowSetup(command ? command : L"");
    return TRUE;
}

BOOL COVProject::GetLinkText(uint32_t id, std::wstring* text) {
    if (!text) return FALSE;
    // Nodes have no link text: an existing one gives an empty text and TRUE, an unknown one FALSE.
    if (IsNodeId(id)) {
        if (!Node(id)) return FALSE;
        text->clear();
        return TRUE;
    }
    CDeviceLink* link = links_.FindLink(id);
    if (!link) return FALSE;
    *text = link->text;
    return TRUE;
}
