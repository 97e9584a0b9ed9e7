/*
 * Plays a scripted project whose run ends on a worker thread and whose nodes are saved as XML. A
 * run goes from RUN_READY through PostRun and PostStop to the worker, which sets RUN_READY again.
 * The worker also writes to the event list, so mutex_ guards that list and runState_ is atomic;
 * the nodes and flags have no lock and must stay on one thread. Serialize picks Save or Load by
 * the mode in the request.
 */
#include "Orvane/core/FrameProject.h"

#include "common/SerializeInfo.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlStream.h"
#include "platform/text.h"

namespace Orvane3 {

CStandInProject::CStandInProject(std::chrono::milliseconds stopDelay) : stopDelay_(stopDelay) {}

CStandInProject::~CStandInProject() {
    JoinWorker();
}

// Joining a thread that never started or was already joined throws, hence the test. The destructor
// needs this call too: destroying a joinable std::thread terminates the program.
void CStandInProject::JoinWorker() {
    if (worker_.joinable()) worker_.join();
}

void CStandInProject::Log(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

std::vector<std::string> CStandInProject::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

bool CStandInProject::Init(IMainFrameHost* host) {
    host_ = host;
    Log("init");
    // Without the list view there is no version list; the project works on.
    versions_.Init(host);
    return true;
}

void CStandInProject::Close() {
    // Joining first puts "stopped" ahead of "close" in the events and keeps the worker from waking
    // the host after Close has returned.
    JoinWorker();
    versions_.Close();
    Log("close");
}

IView* CStandInProject::GetBuiltinView(int selector) {
    return selector == 200 ? versions_.view() : nullptr;
}

void CStandInProject::PostRun() {
    if (runState_ != RUN_READY) return;
    // The previous worker may have set RUN_READY and still be about to log or wake the host;
    // waiting for it keeps its "stopped" ahead of this "run".
    JoinWorker();
    runState_ = RUN_RUNNING;
    Log("run");
}

void CStandInProject::PostStop() {
    if (runState_ != RUN_RUNNING) return;
    runState_ = RUN_STOPPING;
    Log("stop");
    // No worker starts in this case, so the state stays at RUN_STOPPING.
    if (stopHangs_) return;
    JoinWorker();
    worker_ = std::thread([this] {
        std::this_thread::sleep_for(stopDelay_);
        // Set before the wake-up, so that a host asking GetRunState on waking finds RUN_READY.
        runState_ = RUN_READY;
        Log("stopped");
        if (host_ != nullptr) host_->WakePump();
    });
}

bool CStandInProject::SaveToFile(const std::filesystem::path& file, std::wstring* error) {
    return SaveProjectContainer(*this, file, error);
}

ContainerLoad CStandInProject::LoadFromFile(const std::filesystem::path& file,
                                            std::wstring* error) {
    if (error) error->clear();
    // Load refuses a project with nodes as well; testing here answers before the container code
    // runs.
    if (HasUserNodes()) return ContainerLoad::Failed;
    return LoadProjectContainer(*this, file);
}

void CStandInProject::SetUserNodes(size_t count, bool modified) {
    nodes_.clear();
    nextId_ = kFirstUserNodeId;
    for (size_t i = 0; i < count; ++i) AddUserNode(L"node" + std::to_wstring(nextId_));
    // Must come last, because AddUserNode sets modified_ to true.
    modified_ = modified;
}

void CStandInProject::AddUserNode(const std::wstring& name) {
    nodes_.push_back(Node{nextId_++, name});
    modified_ = true;
}

std::vector<std::wstring> CStandInProject::UserNodes() const {
    std::vector<std::wstring> names;
    for (const Node& node : nodes_) names.push_back(node.name);
    return names;
}

void CStandInProject::Reset() {
    Log("reset");
    nodes_.clear();
    nextId_ = kFirstUserNodeId;
    modified_ = false;
}

void CStandInProject::ImportDataFile(const std::wstring& extension, const std::wstring& path,
                                     const std::wstring& name, int x, int y) {
    (void)path;
    Log("import " + platform::WideToUtf8(extension) + " " + platform::WideToUtf8(name) + " " +
        std::to_string(x) + " " + std::to_string(y));
}

BOOL CStandInProject::Serialize(IOVStorage* storage, const wchar_t* request) {
    if (storage == nullptr || request == nullptr) return FALSE;
    const int64_t mode = GetSerializeMode(request);
    if (IsSaveMode(mode)) return Save(storage);
    if (IsLoadMode(mode)) return Load(storage);
    return FALSE;
}

BOOL CStandInProject::Save(IOVStorage* storage) {
    Log("save");
    IOVStorage* child = nullptr;
    if (!storage->CreateStorage(L"ProjectDevice", &child) || child == nullptr) return FALSE;
    StoragePtr device(child);
    CXMLDocument relation(L"RELATION");
    for (const Node& node : nodes_) {
        relation.AppendXml(L"<DEVICE ID=\"" + std::to_wstring(node.id) + L"\" NAME=\"" +
                               EscapeXmlText(node.name) + L"\"/>",
                           0);
    }
    std::wstring text;
    relation.GetXml(text, 0);
    if (serializeFails_) {
        // Part of the container is written, then a module fails.
        WriteTextStream(device.get(), L"Relation.XML", text.substr(0, text.size() / 2));
        // Clears itself, so one SetSerializeFails(true) spoils a single save and the next one can
        // succeed. modified_ keeps its value on this path.
        serializeFails_ = false;
        return FALSE;
    }
    if (!WriteTextStream(device.get(), L"Relation.XML", text)) return FALSE;
    // Reached only once the stream is written, so a failed save leaves a modified project marked
    // as modified.
    modified_ = false;
    return TRUE;
}

BOOL CStandInProject::Load(IOVStorage* storage) {
    Log("load");
    if (!nodes_.empty()) return FALSE;  // only into an empty project
    loadNotes_.clear();
    IOVStorage* child = nullptr;
    if (!storage->OpenStorage(L"ProjectDevice", &child) || child == nullptr) return FALSE;
    StoragePtr device(child);
    std::wstring text;
    CXMLDocument relation(L"RELATION");
    if (!ReadTextStream(device.get(), L"Relation.XML", text) || !relation.LoadXml(text)) {
        return FALSE;
    }
    std::vector<XmlNodeId> ids;
    relation.GetElementIds(L"DEVICE", ids);
    for (XmlNodeId id : ids) {
        std::wstring name;
        relation.GetAttribute(id, L"NAME", name);
        // A module that cannot load itself stops the load after the nodes before it.
        if (serializeFails_) {
            serializeFails_ = false;
            return FALSE;
        }
        // An empty leftOut_ switches the filter off; without that test, nodes with an empty name
        // would be dropped.
        if (!leftOut_.empty() && name == leftOut_) {
            loadNotes_.push_back(L"the module \"" + name + L"\" is left out");
            continue;
        }
        // The ID attribute is not read: nodes are numbered from nextId_ in file order. Saved ids
        // 101 and 103 come back as 101 and 102 in a fresh project, and a node left out uses up no
        // id.
        nodes_.push_back(Node{nextId_++, name});
    }
    modified_ = false;
    return TRUE;
}

}  // namespace Orvane3
