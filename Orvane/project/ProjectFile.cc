// The project file: saving the project into a container and rebuilding it from one, the data
// export of single nodes and the import of a dropped data file.
#include <list>
#include <set>

#include "Orvane/core/ProjectContainer.h"
#include "Orvane/framework/InfoXml.h"
#include "Orvane/project/BuiltinNodes.h"
#include "Orvane/project/CsvExport.h"
#include "Orvane/project/OVProject.h"
#include "Orvane/project/ProjectDevice.h"
#include "Orvane/project/ProjectFileFormat.h"
#include "common/SerializeInfo.h"
#include "common/ZipFile.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"
#include "platform/number.h"
#include "platform/prompt.h"
#include "platform/text.h"

using namespace Orvane3;
namespace fs = std::filesystem;

namespace {

// Saving and loading share these names; changing one makes existing project files unreadable.
constexpr const wchar_t* kProjectDevice = L"ProjectDevice";
constexpr const wchar_t* kRelationStream = L"Relation.XML";
constexpr const wchar_t* kConnectStream = L"Connect.XML";

std::wstring Dec(uint32_t id) {
    return platform::FormatUInt(id);
}

std::wstring Join(const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (const std::wstring& line : lines) text += (text.empty() ? L"" : L"\n") + line;
    return text;
}

bool HasStream(IOVStorage* storage, const wchar_t* name) {
    // Opens the stream only to learn whether it exists. LoadProject uses this to tell an absent
    // part, which is fine, from one that fails to load.
    IOVStream* stream = nullptr;
    if (!storage->OpenStream(name, &stream) || !stream) return false;
    stream->Release();
    return true;
}

// Releases a child container; false when that did not succeed.
bool Release(IOVStorage* storage) {
    return storage && storage->Release();
}

}  // namespace

void COVProject::Note(std::wstring message) {
    messages_.push_back(std::move(message));
}

BOOL COVProject::Serialize(IOVStorage* storage, const wchar_t* request) {
    const int64_t mode = GetSerializeMode(request ? request : L"");
    if (!storage || (!IsSaveMode(mode) && !IsLoadMode(mode))) return FALSE;
    // Messages describe one save or load, so they start empty here; a call refused above keeps
    // those of the previous one.
    messages_.clear();
    if (IsSaveMode(mode)) return SaveProject(storage, request);
    // What a load adds is what the file holds, no change of the user's: a project that came
    // in only in part must not count as changed, or closing would save over its file.
    const bool modified = modified_;
    const BOOL loaded = LoadProject(storage, request);
    modified_ = modified;
    return loaded;
}

// ---- saving ---------------------------------------------------------------------------------

std::vector<uint32_t> COVProject::SaveOrder() {
    // Builds an order in which a node precedes the links that name it, because loading can only
    // resolve ends that were already made. Take nodes 101, 102 and 103, link 104 from 101 to 102
    // and link 105 with only 103 as an end: 103 starts in the unlinked set, 104 becomes an edge,
    // and 105 is kept for the end.
    std::set<uint32_t> unlinked;  // user nodes and links without ends
    std::set<uint32_t> linked;
    std::vector<uint32_t> halfLinks, fullLinks;
    LinkEdges edges;
    for (uint32_t id : NodeIds())
        if (id >= kFirstUserNodeId) unlinked.insert(id);
    for (const auto& [id, link] : links_.Links()) {
        const uint32_t f = link->from, t = link->to;
        if (f == kUnsetEnd && t == kUnsetEnd) {
            unlinked.insert(id);
        } else if (f == kUnsetEnd || t == kUnsetEnd) {
            halfLinks.push_back(id);
        } else if (f > 100 && t > 100) {
            edges.emplace(f, std::make_pair(t, id));
            linked.insert(f);
            linked.insert(t);
            fullLinks.push_back(id);
        }
        // Links to a built-in node are made again for every node and never saved.
    }
    // Nodes with a complete link are left to the graph order. Nodes that have only half-connected
    // links stay in this set, and so do links without ends, which depend on nothing.
    for (uint32_t id : linked) unlinked.erase(id);

    std::list<uint32_t> order(unlinked.begin(), unlinked.end());
    if (!analyser_.Analyse(edges, order)) {
        // Only a cycle stops the graph order; a loaded file must never come back empty, so
        // every node goes before every link instead, which is all that loading needs.
        Note(L"the links of the project form a cycle: nodes and links are saved in id order");
        // In the example above this gives 103, 101, 102, 104 and then 105.
        order.assign(unlinked.begin(), unlinked.end());
        order.insert(order.end(), linked.begin(), linked.end());
        order.insert(order.end(), fullLinks.begin(), fullLinks.end());
    }
    // Half-connected links are no edges of the graph, yet one end may still name a node, so they
    // follow everything else.
    order.insert(order.end(), halfLinks.begin(), halfLinks.end());
    return {order.begin(), order.end()};
}

// A part that fails is noted and clears ok, but the remaining parts are still written; only a
// missing outer container ends the save at once. The result is TRUE only if every step succeeded.
BOOL COVProject::SaveProject(IOVStorage* storage, const wchar_t* request) {
    IOVStorage* folder = nullptr;
    if (!storage->CreateStorage(kProjectDevice, &folder) || !folder) {
        Note(L"the container \"ProjectDevice\" cannot be created");
        return FALSE;
    }
    bool ok = true;
    std::vector<RelationItem> items;
    for (uint32_t id : SaveOrder()) {
        CDeviceLink* link = IsNodeId(id) ? nullptr : links_.FindLink(id);
        // Implicit links are left out, and so is an id that is neither a node nor a link in the
        // table.
        if (!IsNodeId(id) && (!link || (link->vtype & LINK_IMPLICIT))) continue;
        IOVStorage* child = nullptr;
        if (!folder->CreateStorage(Dec(id).c_str(), &child) || !child) {
            Note(L"the container of item " + Dec(id) + L" cannot be created");
            ok = false;
            continue;
        }
        RelationItem item;
        item.idText = Dec(id);
        if (link) {
            SerializeDevice(child, request, id);  // a link keeps nothing of its own
            // The ends are stored as signed numbers; mapEnd in LoadProject reads -1 as an end that
            // is not connected.
            item.start = static_cast<int32_t>(link->from);
            item.end = static_cast<int32_t>(link->to);
            // The input selection belongs to the receiving node but is kept in the container of
            // the link, because it can be restored only once that link exists again.
            if (!WriteConnections(child, link->from, link->to)) {
                Note(L"the bus selection of link " + Dec(id) + L" cannot be written");
                ok = false;
            }
        } else {
            item.type = NodeType(id);
            if (CBaseDevice* node = FindDevice(id)) {
                item.name = node->GetName();
                for (const auto& [bus, caption] : node->OutputCaptions())
                    item.captions.emplace_back(bus, caption);
            }
            if (!SerializeDevice(child, request, id)) {
                CBaseDevice* node = FindDevice(id);
                Note(L"the module \"" + (node ? node->GetName() : std::wstring()) + L"\" (node " +
                     Dec(id) + L") could not save itself");
                ok = false;
            }
        }
        if (!Release(child)) {
            Note(L"the container of item " + Dec(id) + L" could not be completed");
            ok = false;
        }
        // The item is listed even if its module failed to save itself. Loading then still makes
        // the node, and the links that name it find their end.
        items.push_back(std::move(item));
    }
    // Written after the loop because it lists the items collected there. Loading reads it first
    // and opens the containers by the id texts it holds.
    if (!WriteTextStream(folder, kRelationStream, BuildRelationInfo(items))) {
        Note(L"\"Relation.XML\" cannot be written");
        ok = false;
    }
    // The built-in nodes write straight into the folder, beside the numbered containers, since
    // they are not items of the relation list.
    if (projectDevice_ && !projectDevice_->Serialize(folder, request)) {
        Note(L"the layout of the configuration view could not be saved");
        ok = false;
    }
    if (markDevice_ && !markDevice_->Serialize(folder, request)) {
        Note(L"the marks could not be saved");
        ok = false;
    }
    if (aliasDevice_ && !aliasDevice_->Serialize(folder, request)) {
        Note(L"the alias tables could not be saved");
        ok = false;
    }
    if (!Release(folder)) {
        Note(L"the container \"ProjectDevice\" could not be completed");
        ok = false;
    }
    return ok ? TRUE : FALSE;
}

bool COVProject::WriteConnections(IOVStorage* storage, uint32_t from, uint32_t to) {
    // A link without a receiving node, or one whose receiver has no inputs, has nothing to write,
    // and that counts as success.
    NodePtr node = Node(to);
    if (!node || node->InBusCount() == 0) return true;
    std::vector<ConnectItem> items;
    node->WithInBuses([&](std::vector<std::unique_ptr<InBusRecord>>& ins) {
        for (const auto& in : ins) {
            ConnectItem item{in->name, std::nullopt, {}};
            // The source is stored by name, since its index may differ when the links are made
            // again. With connections A and B and selected at 1, the file holds B; if B comes
            // first after loading, selected becomes 0. An index beyond the list leaves the name
            // unset, and loading skips it.
            if (in->selected < in->connections.size())
                item.sourceName = in->connections[in->selected].source->Info().name;
            // Only the outputs of this link's sender are listed; those of other senders go into
            // the containers of their own links.
            if (in->IsGroup()) item.unused = in->UnusedOutputsOf(from);
            items.push_back(std::move(item));
        }
    });
    return WriteTextStream(storage, kConnectStream, BuildConnectInfo(items)) != FALSE;
}

BOOL COVProject::SerializeConnections(IOVStorage* storage, const wchar_t* request, uint32_t from,
                                      uint32_t to) {
    const int64_t mode = GetSerializeMode(request ? request : L"");
    if (!storage) return FALSE;
    if (IsSaveMode(mode)) WriteConnections(storage, from, to);
    if (IsLoadMode(mode)) ReadConnections(storage, from, to);
    return FALSE;
}

// ---- loading --------------------------------------------------------------------------------

bool COVProject::ReadConnections(IOVStorage* storage, uint32_t from, uint32_t to) {
    // Each link's stream holds the selection of all inputs of the receiver, not just those this
    // link feeds. A source that is not connected yet is simply not found, and the stream of a
    // later link can still select it.
    NodePtr node = Node(to);
    if (!node || node->InBusCount() == 0) return true;
    std::wstring text;
    if (!ReadTextStream(storage, kConnectStream, text)) return true;  // nothing was chosen
    std::vector<ConnectItem> items;
    if (!ReadConnectInfo(text, items)) {
        Note(L"\"Connect.XML\" of the inputs of node " + Dec(to) +
             L" is malformed: their sources stay as they were matched");
        return false;
    }
    std::vector<size_t> chosen;
    node->WithInBuses([&](std::vector<std::unique_ptr<InBusRecord>>& ins) {
        for (const ConnectItem& item : items) {
            // Sources left out stay so, also those the sending node has not made yet.
            if (from != kUnsetEnd)
                for (size_t i = 0; i < ins.size(); ++i) {
                    // Only group inputs keep a set of unused outputs, so the list is applied to no
                    // other input, even one of the same name.
                    if (ins[i]->name != item.inName || !ins[i]->IsGroup()) continue;
                    for (const std::wstring& output : item.unused)
                        ins[i]->SetUnused(from, output, true);
                    if (!item.unused.empty()) chosen.push_back(i);
                }
            if (!item.sourceName || item.sourceName->empty()) continue;
            for (size_t i = 0; i < ins.size(); ++i) {
                if (ins[i]->name != item.inName) continue;
                for (size_t k = 0; k < ins[i]->connections.size(); ++k) {
                    // The first connection with the stored name wins. If none matches, the
                    // selection stays as it was when the link was made.
                    if (ins[i]->connections[k].source->Info().name != *item.sourceName) continue;
                    ins[i]->selected = static_cast<uint32_t>(k);
                    chosen.push_back(i);
                    break;
                }
            }
        }
    });
    // The inputs are applied only after the callback has returned, when both the unused outputs
    // and the selections are set. An input changed in both ways is in the list twice and is
    // applied twice.
    for (size_t i : chosen) node->ApplyInBus(i);
    return true;
}

// Everything that can refuse the file is checked before the project is touched: existing user
// nodes, a missing folder, an unreadable relation list. From there on, a part that fails is noted
// and skipped, and the result is still TRUE, so callers have to look at the messages to learn what
// was left out.
BOOL COVProject::LoadProject(IOVStorage* storage, const wchar_t* request) {
    if (HasUserNodes()) {
        Note(L"a project file is loaded only into a project without user modules");
        return FALSE;
    }
    IOVStorage* folder = nullptr;
    if (!storage->OpenStorage(kProjectDevice, &folder) || !folder) {
        Note(L"the file holds no \"ProjectDevice\": it is no project file");
        return FALSE;
    }
    std::wstring text, error;
    std::vector<RelationItem> items;
    // A missing stream and a refused one get different messages, but both end the load with the
    // project unchanged. The folder has to be released on each of these early returns.
    switch (ReadTextStreamChecked(folder, kRelationStream, text, error)) {
        case StreamRead::kRead:
            break;
        case StreamRead::kMissing:
            Note(L"the project file holds no \"Relation.XML\": nothing was loaded");
            Release(folder);
            return FALSE;
        case StreamRead::kRefused:
            Note(L"\"Relation.XML\" of the project file is refused: " + error +
                 L"; nothing was loaded");
            Release(folder);
            return FALSE;
    }
    if (!ReadRelationInfo(text, items, messages_)) {
        Note(L"\"Relation.XML\" of the project file is malformed: nothing was loaded");
        Release(folder);
        return FALSE;
    }

    // Links left without a node (unconnected ones, and those of removed user nodes) go.
    std::vector<uint32_t> stale;
    // The ids are collected first so that the link table does not change while it is being walked.
    // Links that touch a built-in node are kept.
    for (const auto& [id, link] : links_.Links())
        if (link->from == kUnsetEnd || link->to == kUnsetEnd ||
            (link->from > 100 && link->to > 100))
            stale.push_back(id);
    for (uint32_t id : stale) links_.RemoveLink(id);
    oldByNew_.clear();
    newByOld_.clear();

    // Translates an id of the file into the id given in this project. If file node 105 was made as
    // 101, a link starting at 105 now starts at 101. An id whose item was left out, comes later in
    // the file or turned out to be a link gives an unset end.
    auto mapEnd = [this](int32_t old) {
        if (old == -1) return kUnsetEnd;
        auto it = newByOld_.find(old);
        return it != newByOld_.end() && IsNodeId(it->second) ? it->second : kUnsetEnd;
    };
    for (const RelationItem& item : items) {
        IOVStorage* child = nullptr;
        if (!folder->OpenStorage(item.idText.c_str(), &child) || !child) {
            Note(L"item " + item.idText + L" has no container in the file and is left out");
            continue;
        }
        uint32_t made = 0;
        // Type 0 stands for a link, which is made without ends and connected further down. Failure
        // is recognised by the id staying 0, not by the return value.
        AddDevice(item.type, &made);
        if (made == 0) {
            Note(item.type ? L"item " + item.idText + L": the module type " + Dec(item.type) +
                                 L" cannot be made (it is not in the catalogue)"
                           : L"item " + item.idText + L": the link cannot be made");
            Release(child);
            continue;
        }
        // A module that cannot load its settings stays in the project, so that its links still
        // find it.
        if (item.type != 0 && !SerializeDevice(child, request, made))
            Note(L"item " + item.idText + L": the module could not load its settings");
        if (item.type != 0)
            if (NodePtr node = Node(made)) {
                for (const auto& [bus, caption] : item.captions)
                    node->SetOutputCaption(bus, caption);
                if (item.name && !item.name->empty() && *item.name != node->GetName())
                    node->Rename(*item.name);
            }
        // Recorded before any later item is handled, because mapEnd finds the ends of the links
        // through this table.
        newByOld_[item.id] = made;
        oldByNew_[made] = static_cast<uint32_t>(item.id);
        if (item.type == 0) {
            const uint32_t from = mapEnd(item.start), to = mapEnd(item.end);
            // A link with an unset end cannot close a cycle, so only complete links are tested. If
            // 101 -> 102 and 102 -> 103 are already loaded, a link 103 -> 101 is removed again,
            // and its own container is released before going on.
            if (from != kUnsetEnd && to != kUnsetEnd &&
                (from == to || links_.WouldCycle(made, from, to))) {
                // A link that closes a cycle would leave the graph without a save order.
                Note(L"item " + item.idText + L": the link " + Dec(from) + L" -> " + Dec(to) +
                     L" would close a cycle and is left out");
                links_.RemoveLink(made);
                oldByNew_.erase(made);
                Release(child);
                continue;
            }
            if (CDeviceLink* link = links_.FindLink(made))
                link->Load(L"<ITEM TYPE=\"LINK\" VTYPE=\"7\" FROM=\"" + Dec(from) + L"\" TO=\"" +
                           Dec(to) + L"\"></ITEM>");
            // Has to follow the loading of the link, since a source can be selected only once its
            // connection exists. If the receiving end is unset, nothing is read.
            ReadConnections(child, from, to);
        }
        Release(child);
    }

    // The view is reloaded before its layout is read, so that the layout meets the items just
    // made.
    RefreshState(L"RELOAD_NOLAOUT");
    if (projectDevice_ && !projectDevice_->Serialize(folder, request))
        Note(L"the layout of the configuration view could not be loaded");
    // A file written before the marks or the aliases were kept has no stream of theirs: the
    // defaults stay, and nothing is missing.
    if (markDevice_ && HasStream(folder, kMarkStreamName) &&
        !markDevice_->Serialize(folder, request))
        Note(L"the marks could not be loaded");
    if (aliasDevice_ && HasStream(folder, kAliasStreamName) &&
        !aliasDevice_->Serialize(folder, request))
        Note(L"the alias tables could not be loaded");
    Release(folder);
    return TRUE;
}

// ---- files ----------------------------------------------------------------------------------

bool COVProject::SaveToFile(const fs::path& file, std::wstring* error) {
    std::wstring failure;
    // The file holds the project as it is: unmodified from here, unless something changed
    // while it was written (a module on its own thread).
    const uint64_t changes = modified_.changes;
    const bool ok = SaveProjectContainer(*this, file, &failure);
    // Comparing the counter catches what the flag alone could not show. If it was 12 at the start
    // and a module calls SetModified during the save, it is 13 now and the project stays modified.
    if (ok && modified_.changes == changes) modified_ = false;
    // The container's own failure joins the notes of the single parts, and a general message is
    // added only if nothing else explains the failure. On success the caller's error text is
    // emptied.
    if (!failure.empty()) Note(failure);
    if (!ok && messages_.empty()) Note(L"the project could not be saved");
    if (error) *error = ok ? std::wstring() : Join(messages_);
    return ok;
}

ContainerLoad COVProject::LoadProjectFile(const fs::path& file, std::wstring* error) {
    messages_.clear();
    ContainerLoad load = ContainerLoad::Failed;
    // User nodes are checked before the file is opened, so this refusal returns Failed and not
    // NotOpened, which is kept for a file that is no container.
    if (HasUserNodes()) {
        Note(L"a project file is loaded only into a project without user modules");
    } else {
        load = LoadProjectContainer(*this, file);
        if (load == ContainerLoad::NotOpened)
            Note(L"\"" + platform::PathToWide(file) + L"\" cannot be opened as a project file");
    }
    // Filled on success as well, since a loaded project may still have parts that were left out.
    if (error) *error = Join(messages_);
    return load;
}

// ---- data export and import -----------------------------------------------------------------

std::vector<uint32_t> COVProject::GetSelectedDevices() {
    std::vector<uint32_t> ids;
    if (!projectDevice_) return ids;
    std::wstring selection;
    // The view writes its selection into the string as XML, with one child element per item.
    // Without a view the string stays empty and nothing counts as selected.
    projectDevice_->ViewEvent(PROJECT_VIEW_EVENT_SELECTION, MessageArg::OutText(&selection),
                              MessageArg::Void());
    CXMLDOMDocumentHelpPtr doc;
    if (selection.empty() || !doc.LoadXmlTextToDocument(selection)) return ids;
    for (const xmlNode* n = doc.GetDocumentElement()->children; n; n = n->next) {
        std::wstring text;
        uint32_t id = 0;
        // Text between the elements, items without a readable ID and links are passed over. With a
        // selected node 101 and a selected link 104, only 101 is returned.
        if (n->type == XML_ELEMENT_NODE && GetAttributeText(n, L"ID", text) &&
            ParseUInt32Text(text, id) && IsNodeId(id))
            ids.push_back(id);
    }
    return ids;
}

std::vector<uint32_t> COVProject::GetExportableDevices() {
    std::vector<uint32_t> ids;
    for (uint32_t id : GetSelectedDevices())
        if (NodePtr node = Node(id); node && node->OutBusCount() > 0) ids.push_back(id);
    return ids;
}

BOOL COVProject::OnUpdateExport() {
    return GetExportableDevices().empty() ? FALSE : TRUE;
}

// Asks for a file name for each exportable node in turn. Cancelling one dialog goes on to the next
// node and leaves the result as it was.
BOOL COVProject::ExportDeviceData() {
    BOOL result = FALSE;
    for (uint32_t id : GetExportableDevices()) {
        NodePtr node = Node(id);
        if (!node) continue;
        const std::wstring name = node->GetName();
        SaveFileRequest request;
        request.defaultExtension = L"ovd";
        request.fileName = name;
        request.filter = L"OV数据文件 (*.ovd)|*.ovd|CSV文件 (*.csv)|*.csv||";
        request.title = L"模块 " + name + L" 数据另存为...";
        request.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
        int chosenFilter = 0;
        request.chosenFilter = &chosenFilter;
        std::wstring path;
        if (!options_.saveFileDialog || !options_.saveFileDialog(request, &path) || path.empty())
            continue;
        // A name of one of the two kinds is that kind; otherwise the filter chosen decides, and
        // a name without an extension takes the filter's.
        const std::wstring extension =
            platform::AsciiLower(platform::WideToPath(path).extension().wstring());
        // A name ending in .CSV is written as text whatever filter was chosen. The name "data"
        // becomes "data.csv" with filter 2 and "data.ovd" otherwise, also when the dialog could
        // not tell and left 0. The name "data.txt" keeps its extension, and the filter alone
        // decides the format.
        bool csv = extension == L".csv";
        if (!csv && extension != L".ovd") {
            csv = chosenFilter == 2;
            if (extension.empty()) path += csv ? L".csv" : L".ovd";
        }
        std::wstring error;
        if (csv) {
            // The captured data as text: every output bus's data set, run by run.
            std::vector<CsvBus> buses;
            // Buses with data id 0 are left out of the text export.
            for (const auto& bus : node->OutBuses())
                if (bus && bus->DataId() != 0) buses.push_back({bus->Info().name, bus->DataId()});
            void* factory = nullptr;
            GetSharedObject(L"DATA_FACTORY", &factory);
            const bool ok = ExportBusesAsCsv(static_cast<IDataManagerFactory*>(factory),
                                             platform::WideToPath(path), buses, &error);
            if (!ok)
                platform::MessageBox(nullptr, L"导出 " + name + L" 的数据失败\n" + error, L"错误",
                                     MB_ICONERROR | MB_OK);
            result = ok ? TRUE : FALSE;
            continue;
        }
        // The other format is a zip container that the node fills itself. If its Serialize fails,
        // the callback returns false and the export counts as failed.
        const bool ok = WriteZipFileSafely(
            platform::WideToPath(path),
            [&](IOVStorage* storage) {
                return node->Serialize(storage, kSerializeSaveNodeData) != FALSE;
            },
            &error);
        if (!ok)
            platform::MessageBox(nullptr, L"导出 " + name + L" 的数据失败", L"错误",
                                 MB_ICONERROR | MB_OK);
        result = ok ? TRUE : FALSE;
    }
    return result;
}

BOOL COVProject::ImportDataFile(const std::wstring& extension, const std::wstring& path,
                                const std::wstring& fileName, ProjectViewPoint point) {
    // The view receives pointers into the local copy of the point, so what it writes there is what
    // the placing event at the end uses.
    if (projectDevice_)
        projectDevice_->ViewEvent(PROJECT_VIEW_EVENT_MAP_POINT,
                                  MessageArg::Pointer(VP_POINT, &point.x),
                                  MessageArg::Pointer(VP_POINT, &point.y));
    const std::wstring ext = platform::AsciiLower(extension);
    static const std::set<std::wstring> kDataFiles = {L"ovd", L"qmr", L"bin",
                                                      L"csv", L"zip", L"frame"};
    // Other file types are ignored without an error; the comparison is in lower case, so "OVD" is
    // accepted as "ovd".
    if (!kDataFiles.count(ext)) return TRUE;
    const uint32_t id = AddUserDevice(kStoredDataSourceType);
    if (NodePtr node = id ? Node(id) : nullptr) {
        // The texts are escaped because a path may contain characters such as & that would break
        // the XML.
        const std::wstring text = L"<INITINFO FILEPATH=\"" + EscapeXmlText(path) +
                                  L"\" FILENAME=\"" + EscapeXmlText(fileName) + L"\" FILEEXT=\"" +
                                  EscapeXmlText(ext) + L"\" />";
        MessageArg info;
        info.type = kInitInfoArgType;
        // The argument only points at the local text, which lives until the end of this block. The
        // record must therefore not be used after SendMessage returns.
        info.value.text = text.c_str();
        MessageRecord r;
        r.sender = 0;
        r.id = kInitInfoMessage;
        r.first = MessageArg::Void();
        r.second = info;
        node->SendMessage(r);
    }
    // If no node could be made the id is 0, and there is nothing to place on the canvas.
    if (id > 100 && projectDevice_)
        projectDevice_->ViewEvent(PROJECT_VIEW_EVENT_PLACE_NODE, MessageArg::UInt32(id),
                                  MessageArg::Pointer(VP_POINT, &point));
    return TRUE;
}
