/*
 * Keeps a registry of data sets under numeric ids: a stored data set has a reader and a writer, a
 * chained reader has no writer. Creation enters the objects with a use count of 1, the open calls
 * raise it, and CloseDataManager lowers it and destroys the set at zero. Two more maps hold the
 * links between sources and the readers bound to them, one per direction, and the Collect walks
 * follow these. One mutex guards the maps; it is recursive because creating a reader calls other
 * locking methods.
 */
#include "Quorril/DataManagerFactory.h"

#include <algorithm>
#include <exception>
#include <new>

#include "Quorril/ChainedReadManager.h"
#include "Quorril/LastError.h"
#include "Quorril/ReadManagerProxy.h"
#include "Quorril/SavedText.h"
#include "platform/number.h"

namespace Orvane3 {
namespace {

// The description of a data set made from widths alone, so that a chain saved later can make
// it again.
std::wstring DescriptionOf(uint32_t index_width, uint32_t data_width, int32_t type,
                           int32_t store_mode) {
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"WRITE_DATAMANAGER_INFO");
    AppendNumberElement(root, L"INDEX_WIDTH", index_width);
    AppendNumberElement(root, L"DATA_WIDTH", data_width);
    AppendNumberElement(root, L"TYPE", type);
    AppendNumberElement(root, L"STOREMODE", store_mode);
    return doc.GetXml(FALSE);
}

// An optional number element: `value` stays when the element is missing.
bool OptionalInt(const CXMLDOMDocumentHelpPtr& doc, const wchar_t* path, int32_t& value) {
    std::wstring text;
    // A missing element is a success and keeps the caller's default. Text that is present must be
    // a number within 32 signed bits, so 3000000000 fails and leaves the value as it was.
    if (!SelectText(doc, path, text)) return true;
    int64_t number = 0;
    if (!ParseInt64Text(text, number) || number < INT32_MIN || number > INT32_MAX) return false;
    value = static_cast<int32_t>(number);
    return true;
}

}  // namespace

CDataManagerFactory& TheFactory() {
    // Never destroyed: libraries that are unloaded after this one may still close data sets.
    static CDataManagerFactory* factory = new CDataManagerFactory;
    return *factory;
}

CDataManagerFactory::CDataManagerFactory() = default;

// Frees the registry only; data sets still in it are not destroyed.
CDataManagerFactory::~CDataManagerFactory() = default;

CDataManagerFactory::Doomed::~Doomed() {
    for (IReadDataManager* reader : readers) delete reader;
    for (IWriteDataManager* writer : writers) delete writer;
}

// Builds the writer and its reader, then enters both under one id. The caller must hold the lock,
// since the counter and the maps are touched without taking it here. Until they are entered, both
// objects belong to this function, so an early return has to delete what was made.
BOOL CDataManagerFactory::MakeStoredDataSet(CWriteDataManagerFactory& builder, uint32_t index_width,
                                            uint32_t data_width, int32_t type, int32_t store_mode,
                                            const std::wstring& name, bool initialize,
                                            IReadDataManager** reader, IWriteDataManager** writer) {
    const uint32_t id = counter_ + 1;
    if (!builder.Create(id, index_width, data_width, type, store_mode)) return FALSE;
    IWriteDataManager* made_writer = nullptr;
    IReadDataManager* made_reader = nullptr;
    builder.GetWriter(&made_writer);
    if (!builder.CreateReader(&made_reader)) {
        delete made_writer;
        return Fail(L"no reader for a data set of TYPE " + platform::FormatInt(type));
    }
    if (initialize && !made_writer->Initialize(nullptr)) {
        delete made_reader;
        delete made_writer;
        return FALSE;
    }
    // The number is used up only on success: with the counter at 4, a failed attempt at 5 leaves
    // 4, and the next data set gets 5.
    counter_ = id;
    counts_[id] = 1;
    names_[id] = name;
    readers_[id] = made_reader;
    writers_[id] = made_writer;
    dependents_[id];
    sources_[id];
    if (reader) *reader = made_reader;
    if (writer) *writer = made_writer;
    return TRUE;
}

BOOL CDataManagerFactory::CreateWriteDataManager(const wchar_t* info, IReadDataManager** reader,
                                                 IWriteDataManager** writer) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    try {
        CXMLDOMDocumentHelpPtr doc;
        if (!info || !doc.LoadXmlTextToDocument(info))
            return Fail(L"the data-set description is no XML text");
        uint32_t data_width = 0, index_width = 0;
        int32_t type = kPlainType, store_mode = kAutoDequeArray;
        if (!SelectUInt32(doc, L"/WRITE_DATAMANAGER_INFO/DATA_WIDTH", data_width) ||
            !SelectUInt32(doc, L"/WRITE_DATAMANAGER_INFO/INDEX_WIDTH", index_width))
            return Fail(L"the data-set description needs DATA_WIDTH and INDEX_WIDTH numbers");
        if (!OptionalInt(doc, L"/WRITE_DATAMANAGER_INFO/TYPE", type) ||
            !OptionalInt(doc, L"/WRITE_DATAMANAGER_INFO/STOREMODE", store_mode))
            return Fail(L"the TYPE or STOREMODE of the data-set description is no number");
        // The description text itself becomes the name that GetName returns. The writer is handed
        // out without a call of Initialize, unlike in MakeInitialized.
        return MakeStoredDataSet(builder_, index_width, data_width, type, store_mode, info, false,
                                 reader, writer);
    } catch (const std::exception&) {
        return Fail(L"no memory left for a new data set");
    }
}

BOOL CDataManagerFactory::CreateReadDataManager(const wchar_t* creatInfo, IReadDataManager** reader,
                                                int) {
    if (!reader) return FALSE;
    std::unique_lock<std::recursive_mutex> lock(lock_);
    try {
        std::vector<uint32_t> ids;
        CXMLDOMDocumentHelpPtr doc;
        if (creatInfo && doc.LoadXmlTextToDocument(creatInfo)) {
            for (const xmlNode* node : doc.SelectNodes(L"/CREATINFO/SOURCE/ID")) {
                uint32_t id = 0;
                if (!ParseUInt32Text(GetNodeTextValue(node), id))
                    return Fail(L"a source ID of the CREATINFO text is no data-set id");
                ids.push_back(id);
            }
        }
        // This covers a null text, one that does not parse and one without SOURCE/ID elements. The
        // result is then a proxy tracked only in proxies_, with no id or count from this factory.
        if (ids.empty()) {
            auto* proxy = new CReadManagerProxy();
            proxies_.push_back(proxy);
            *reader = proxy;
            return TRUE;
        }
        IReadDataManager* made = nullptr;
        if (!NewReadDataManager(&made)) return FALSE;
        uint32_t id = 0;
        made->GetId(&id);
        // The position in the text is the key: IDs 12 and 7 bind 12 to key 0 and 7 to key 1. An ID
        // given twice gets two keys but a single link, because links are sets.
        for (size_t key = 0; key < ids.size(); ++key) {
            AddSourceLink(ids[key], id);
            AddDependentLink(ids[key], id);
            made->SetSource(static_cast<uint32_t>(key), ids[key]);
        }
        *reader = made;
        return TRUE;
    } catch (const std::exception&) {
        return Fail(L"no memory left for a new reader");
    }
}

BOOL CDataManagerFactory::OpenReadDataManager(uint32_t id, IReadDataManager** reader) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    auto count = counts_.find(id);
    auto found = readers_.find(id);
    if (count == counts_.end() || found == readers_.end() || !found->second)
        return Fail(L"data set " + platform::FormatUInt(id) + L" does not exist");
    ++count->second;
    if (reader) *reader = found->second;
    return TRUE;
}

BOOL CDataManagerFactory::OpenWriteDataManager(uint32_t id, IWriteDataManager** writer) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    auto count = counts_.find(id);
    auto found = writers_.find(id);
    if (count == counts_.end() || found == writers_.end() || !found->second)
        return Fail(L"data set " + platform::FormatUInt(id) + L" has no write manager");
    // This is the same count that opening the reader raises: a data set created once and opened
    // once each way stands at 3, and the third close destroys reader and writer together.
    ++count->second;
    if (writer) *writer = found->second;
    return TRUE;
}

BOOL CDataManagerFactory::CloseDataManager(uint32_t id) {
    Doomed doomed;  // deleted after the lock is let go
    // Locals die in reverse order, so this lock, declared after doomed, is released before the
    // deletions, and the destructors run without this call's hold on the mutex.
    std::lock_guard<std::recursive_mutex> lock(lock_);
    auto count = counts_.find(id);
    if (count == counts_.end()) return FALSE;
    if (--count->second <= 0) Destroy(id, doomed);
    return TRUE;
}

void CDataManagerFactory::Destroy(uint32_t id, Doomed& doomed) {
    if (auto found = readers_.find(id); found != readers_.end()) {
        // The proxy that stands for the data set goes with it.
        for (auto it = proxies_.begin(); it != proxies_.end(); ++it) {
            uint32_t proxy_id = 0;
            if ((*it)->GetId(&proxy_id) && proxy_id == id) {
                (*it)->Detach();
                doomed.readers.push_back(*it);
                proxies_.erase(it);
                // Leaving the loop is required here, because erase has invalidated the iterator.
                break;
            }
        }
        doomed.readers.push_back(found->second);
        readers_.erase(found);
        names_.erase(id);
        // Only the entries keyed by this id go. Where the id stands in another data set's link
        // set, it stays until RemoveSourceLink or RemoveDependentLink takes it out.
        dependents_.erase(id);
        sources_.erase(id);
    }
    if (auto found = writers_.find(id); found != writers_.end()) {
        doomed.writers.push_back(found->second);
        writers_.erase(found);
    }
    counts_.erase(id);
}

void CDataManagerFactory::DiscardProxy(CReadManagerProxy* proxy) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Looking the pointer up first turns a call for a proxy that is no longer listed, such as one
    // Destroy has taken, into a no-op instead of a second delete.
    auto it = std::find(proxies_.begin(), proxies_.end(), proxy);
    if (it == proxies_.end()) return;
    proxies_.erase(it);
    delete proxy;
}

DependentLinks CDataManagerFactory::GetDependentLinks() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return dependents_;
}

IdSet CDataManagerFactory::CollectRootSources(IdSet ids) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Every id reached through the sources is looked at once, so links that run in a circle
    // end the walk too.
    IdSet roots, seen;
    std::vector<uint32_t> pending(ids.begin(), ids.end());
    while (!pending.empty()) {
        const uint32_t id = pending.back();
        pending.pop_back();
        if (!seen.insert(id).second) continue;
        auto found = sources_.find(id);
        // A root is an id without recorded sources, even one the map does not know. With 7 bound
        // to 5 and 6, and 6 bound to 5, a walk from 7 gives only 5; a start id without sources is
        // its own root.
        if (found == sources_.end() || found->second.empty()) {
            roots.insert(id);
            continue;
        }
        pending.insert(pending.end(), found->second.begin(), found->second.end());
    }
    return roots;
}

IdSet CDataManagerFactory::CollectSources(uint32_t id) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Walks in waves: with 7 bound to 5 and 6, and 6 bound to 5, the first wave from 7 is 5 and 6,
    // and the second finds nothing new and ends. The start id is in the result only when links
    // lead back to it.
    IdSet result, frontier{id};
    while (!frontier.empty()) {
        IdSet next;
        for (uint32_t x : frontier)
            if (auto found = sources_.find(x); found != sources_.end())
                for (uint32_t s : found->second)
                    if (!result.count(s)) next.insert(s);
        result.insert(next.begin(), next.end());
        frontier = std::move(next);
    }
    return result;
}

IdSet CDataManagerFactory::CollectDependents(uint32_t id) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Entering the start id first keeps a circle from queueing it again; it is taken out at the
    // end, so unlike in CollectSources the result never holds it.
    IdSet result{id};
    std::vector<uint32_t> pending{id};
    while (!pending.empty()) {
        const uint32_t x = pending.back();
        pending.pop_back();
        if (auto found = dependents_.find(x); found != dependents_.end())
            for (uint32_t d : found->second)
                if (result.insert(d).second) pending.push_back(d);
    }
    result.erase(id);
    return result;
}

// Records one direction only. The caller must also call AddDependentLink, as CreateReadDataManager
// does, or the walks over sources and dependents disagree. Repeating a link changes nothing.
BOOL CDataManagerFactory::AddSourceLink(uint32_t source, uint32_t reader) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    sources_[reader].insert(source);
    return TRUE;
}

BOOL CDataManagerFactory::RemoveSourceLink(uint32_t source, uint32_t reader) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    auto found = sources_.find(reader);
    // TRUE only when the link existed. A reader that loses its last source keeps an empty set and
    // counts as a root in CollectRootSources.
    return found != sources_.end() && found->second.erase(source) ? TRUE : FALSE;
}

BOOL CDataManagerFactory::AddDependentLink(uint32_t source, uint32_t reader) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    dependents_[source].insert(reader);
    return TRUE;
}

BOOL CDataManagerFactory::RemoveDependentLink(uint32_t source, uint32_t reader) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    auto found = dependents_.find(source);
    return found != dependents_.end() && found->second.erase(reader) ? TRUE : FALSE;
}

BOOL CDataManagerFactory::GetName(uint32_t id, std::wstring* text) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!text) return FALSE;
    auto found = names_.find(id);
    *text = found != names_.end() ? found->second : std::wstring();
    // An unknown id is no failure but gives an empty text, as does a chained reader, which
    // NewReadDataManager enters without a name.
    return TRUE;
}

BOOL CDataManagerFactory::CreateBufferedDataManager(uint32_t indexWidth, uint32_t dataWidth,
                                                    IReadDataManager** reader) {
    return MakeInitialized(indexWidth, dataWidth, kBufferedType, kDequeArray, reader);
}

BOOL CDataManagerFactory::CreatePlainDataManager(uint32_t indexWidth, uint32_t dataWidth,
                                                 IReadDataManager** reader) {
    return MakeInitialized(indexWidth, dataWidth, kPlainType, kAutoDequeArray, reader);
}

BOOL CDataManagerFactory::MakeInitialized(uint32_t index_width, uint32_t data_width, int32_t type,
                                          int32_t store_mode, IReadDataManager** reader) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    try {
        CWriteDataManagerFactory builder;  // a builder of its own for the call
        // The null writer argument means that only the reader is handed back; the writer stays
        // registered and is reached through OpenWriteDataManager.
        return MakeStoredDataSet(builder, index_width, data_width, type, store_mode,
                                 DescriptionOf(index_width, data_width, type, store_mode), true,
                                 reader, nullptr);
    } catch (const std::exception&) {
        return Fail(L"no memory left for a new data set");
    }
}

BOOL CDataManagerFactory::NewReadDataManager(IReadDataManager** reader) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    try {
        const uint32_t id = counter_ + 1;
        auto* made = new CReadDataManager(id);
        // The counter moves only after the constructor has succeeded, so an exception there leaves
        // the id free for the next data set.
        counter_ = id;
        counts_[id] = 1;
        readers_[id] = made;
        if (reader) *reader = made;
        return TRUE;
    } catch (const std::exception&) {
        return Fail(L"no memory left for a new reader");
    }
}

BOOL CDataManagerFactory::GetLastError(std::wstring* text) {
    if (!text) return FALSE;
    *text = LastErrorText();
    return text->empty() ? FALSE : TRUE;
}

}  // namespace Orvane3

// Each call returns the same factory, which the caller must not delete.
extern "C" ORVANE_QUORRIL_API Orvane3::IDataManagerFactory* GetDataManagerFactory() {
    return &Orvane3::TheFactory();
}
