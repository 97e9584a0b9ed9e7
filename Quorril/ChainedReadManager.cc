/*
 * Answers reads of one data set by passing them to a processor, loaded from a plug-in library,
 * that computes from the sources bound here. Configure builds and swaps the processor under a
 * mutex, while Call takes no lock: it names the processor in a per-thread slot, and Install keeps
 * a replaced one until no slot names it. Bindings live in sources_ and, as links, in the factory,
 * so that a save can walk the chain. Serialize follows one of three layouts: the processor text
 * alone, sources nested in child containers, or the whole chain laid flat with the data of its
 * roots. The last two make data sets under new ids when restoring, so saved ids have to be mapped
 * before use.
 */
#include "Quorril/ChainedReadManager.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>

#include "Quorril/DataManagerFactory.h"
#include "Quorril/LastError.h"
#include "Quorril/ReadManagerProxy.h"
#include "Quorril/SavedText.h"
#include "common/SerializeInfo.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"
#include "platform/number.h"

namespace Orvane3 {
namespace {

// These names are part of the saved format, uneven letter case included; a changed name would
// leave existing containers unreadable.
constexpr const wchar_t* kSerializeInfoStream = L"SerializeInfo.xml";
constexpr const wchar_t* kProcessorInfoStream = L"ProcessorInfo.XML";
constexpr const wchar_t* kSourceStream = L"SourceDataManager.XML";
constexpr const wchar_t* kRawInfoStream = L"RawDataManagerInfo.XML";
constexpr const wchar_t* kCourseInfoStream = L"CourseDataManagerInfo.XML";
constexpr const wchar_t* kDirectInfoStream = L"DirectDataManagerInfo.XML";
// Given to UpdateTo as a limit that no position exceeds, so a processor takes in all that its
// sources hold.
constexpr int64_t kLastPosition = std::numeric_limits<int64_t>::max();

BOOL NoProcessor() {
    return Fail(L"the chained reader has no processor");
}

// All four fields are required, and the first one missing ends the parse. The raw text is kept
// beside them because sources and processors are handed the same request unchanged.
bool ParseRequest(const wchar_t* text, ChainRequest& request) {
    if (!text) return false;
    request.text = text;
    return GetSerializeValue(text, L"MODE", request.mode) &&
           GetSerializeValue(text, L"BEGIN", request.begin) &&
           GetSerializeValue(text, L"END", request.end) &&
           GetSerializeValue(text, L"TYPE", request.type);
}

// A stream's text; a missing stream reads as an empty text.  false when it cannot be read.
bool ReadStream(IOVStorage* storage, const wchar_t* name, std::wstring& text) {
    std::wstring error;
    text.clear();
    // Only a refused read is an error here. Callers that can go on without the stream, such as
    // those reading the processor text, get an empty string and true.
    if (ReadTextStreamChecked(storage, name, text, &error) == StreamRead::kRefused) {
        SetLastError(std::move(error));
        return false;
    }
    return true;
}

// Parses a stream that must be there.
bool LoadStream(IOVStorage* storage, const wchar_t* name, CXMLDOMDocumentHelpPtr& doc) {
    std::wstring text;
    if (!ReadStream(storage, name, text)) return false;
    // ReadStream gives the same empty text for a missing stream and an empty one, so both end
    // here, before the parser could report them less clearly.
    if (text.empty()) {
        SetLastError(L"the container holds no \"" + std::wstring(name) + L"\"");
        return false;
    }
    if (!doc.LoadXmlTextToDocument(text)) {
        SetLastError(L"\"" + std::wstring(name) + L"\" is no XML document: " + doc.LastError());
        return false;
    }
    return true;
}

bool WriteDocument(IOVStorage* storage, const wchar_t* name, const CXMLDOMDocumentHelpPtr& doc) {
    if (WriteTextStream(storage, name, doc.GetXml(FALSE))) return true;
    SetLastError(L"the stream \"" + std::wstring(name) + L"\" cannot be written");
    return false;
}

std::wstring Decimal(uint32_t id) {
    return platform::FormatUInt(id);
}

// An attribute or element text that must be a data-set id or a key.
bool IdText(const std::wstring& text, uint32_t& id, const wchar_t* what) {
    if (ParseUInt32Text(text, id)) return true;
    SetLastError(std::wstring(what) + L" \"" + text + L"\" is no data-set id");
    return false;
}

// Keys are held as int32_t, so the text is parsed wider and then range-checked: "2147483647"
// passes, while "2147483648" and "-1" are refused instead of wrapping. key is left untouched on
// failure.
bool KeyText(const std::wstring& text, int32_t& key) {
    int64_t value = 0;
    if (ParseInt64Text(text, value) && value >= 0 && value <= INT32_MAX) {
        key = static_cast<int32_t>(value);
        return true;
    }
    SetLastError(L"the source INDEX \"" + text + L"\" is no source key");
    return false;
}

// A chained reader of the chain saved in "CourseDataManagerInfo.XML".
struct SavedItem {
    // The id the reader had when it was saved. It serves only to match items with each other; the
    // reader made from the item gets another id.
    uint32_t id = 0;
    std::wstring processor_info;
    std::vector<std::pair<int32_t, uint32_t>> sources;  // key, saved id
};

// True when the items' sources, followed among the items, run in a circle.
bool HasCircle(const std::vector<SavedItem>& items) {
    std::map<uint32_t, const SavedItem*> by_id;
    for (const SavedItem& item : items) by_id[item.id] = &item;
    std::map<uint32_t, int> state;  // 1 being walked, 2 done
    std::vector<std::pair<const SavedItem*, size_t>> stack;
    for (const SavedItem& start : items) {
        if (state[start.id]) continue;
        stack.push_back({&start, 0});
        state[start.id] = 1;
        while (!stack.empty()) {
            auto& [item, next] = stack.back();
            if (next == item->sources.size()) {
                state[item->id] = 2;
                stack.pop_back();
                continue;
            }
            // next is advanced before the push below. The push may reallocate the vector, after
            // which item and next would refer to freed memory.
            const uint32_t source = item->sources[next++].second;
            auto found = by_id.find(source);
            // A source that is not among the items, such as a root, has no sources listed here and
            // cannot close a circle.
            if (found == by_id.end()) continue;
            if (state[source] == 1) return true;
            if (state[source] == 0) {
                state[source] = 1;
                stack.push_back({found->second, 0});
            }
        }
    }
    return false;
}

}  // namespace

namespace {

// ---- the processors that threads are calling
//
// A thread names the processor it is about to call in a slot of its own, then checks that the
// processor is still the current one; a processor that Configure replaced is released only
// once no slot names it.  Calls nest (a processor may read through another chained reader), so
// every thread has a slot per level.

constexpr unsigned kCallDepth = 32;

// One record per thread, linked into a list that only grows. Records are reused but not deleted,
// so Install can follow next without a lock while other threads add theirs.
struct CallSlots {
    std::atomic<const LoadedProcessor*> slot[kCallDepth] = {};
    std::atomic<bool> taken{false};
    CallSlots* next = nullptr;
    // Touched only by the thread that owns the record, hence not atomic. It is also the index of
    // the next free slot.
    unsigned depth = 0;  // the levels the owning thread is in
};

// Every thread's slots, ever made; a thread that ends leaves its slots to the next new thread.
std::atomic<CallSlots*> g_call_slots{nullptr};

// Reached with one load relative to the thread pointer; set at the thread's first call.
thread_local CallSlots* t_call_slots [[gnu::tls_model("initial-exec")]] = nullptr;
// Tells a thread's late calls, made from other thread-local destructors, that the owner below is
// already destroyed and must not be relied on again.
thread_local bool t_call_slots_gone [[gnu::tls_model("initial-exec")]] = false;

// Gives the record back when the thread ends. The release store pairs with the acquire exchange in
// ThreadCallSlots, so the next owner sees the depth and slots as this thread left them.
struct CallSlotsOwner {
    ~CallSlotsOwner() {
        if (t_call_slots) t_call_slots->taken.store(false, std::memory_order_release);
        t_call_slots = nullptr;
        t_call_slots_gone = true;
    }
};

// The slow path of Call, taken when the thread has no record yet. It first tries to take over a
// record that an ended thread gave back and allocates one only if none is free, so the list grows
// with the number of threads alive at once, not with all threads ever started.
[[gnu::noinline]] CallSlots* ThreadCallSlots() {
    // Calls while the thread ends keep the slots they take.
    if (!t_call_slots_gone) {
        // Constructed when control first passes here, which registers its destructor for the end
        // of this thread. Keeping it apart from t_call_slots leaves that variable a plain pointer,
        // with no initialisation check on each call.
        thread_local CallSlotsOwner owner;
        (void)owner;
    }
    for (CallSlots* r = g_call_slots.load(std::memory_order_acquire); r; r = r->next) {
        bool free = false;
        // The exchange lets one thread win a free record even when several try it together; the
        // losers move on to the next.
        if (r->taken.compare_exchange_strong(free, true, std::memory_order_acquire))
            return t_call_slots = r;
    }
    auto* r = new CallSlots;
    // Set before the record is published, so no other thread can find it in the list and take it.
    r->taken.store(true, std::memory_order_relaxed);
    CallSlots* head = g_call_slots.load(std::memory_order_relaxed);
    do {
        // Written again on every turn: a failed exchange has put the newer head into head, and an
        // old value would cut off the records added meanwhile.
        r->next = head;
        // Sequentially consistent, like the slot stores and Install's walk: a Configure that
        // misses this thread's first slot set cannot then miss the processor it names.
    } while (!g_call_slots.compare_exchange_weak(head, r, std::memory_order_seq_cst,
                                                 std::memory_order_relaxed));
    return t_call_slots = r;
}

}  // namespace

CReadDataManager::CReadDataManager(uint32_t id) : id_(id) {}

// Nobody reads a data set that is destroyed, so every processor goes now.
CReadDataManager::~CReadDataManager() = default;

// ---- processor

template <class F>
bool CReadDataManager::Call(F&& f) {
    // Runs f on the current processor and keeps that processor alive until f returns. False means
    // that f was not run, either because there is no processor or because the nesting is too deep;
    // only the second case sets an error text here.
    CallSlots* r = t_call_slots;
    if (!r) [[unlikely]]
        r = ThreadCallSlots();
    const unsigned d = r->depth;
    // Levels 0 to 31 have a slot, so the 33rd nested call is refused. This also stops readers that
    // read through each other endlessly before the stack runs out.
    if (d == kCallDepth) [[unlikely]] {
        SetLastError(L"chained readers read through each other too deeply");
        return false;
    }
    const LoadedProcessor* p = current_.load(std::memory_order_acquire);
    for (;;) {
        if (!p) return false;
        r->slot[d].store(p, std::memory_order_seq_cst);
        // The second load closes the gap between reading the pointer and naming it. Suppose p is A
        // and Configure installs B. If Install walked the slots before A was stored, this load
        // sees B and the loop names B instead; if A was stored first, the walk finds it and A is
        // kept. Weaker ordering on these two operations would allow both sides to miss each other.
        const LoadedProcessor* now = current_.load(std::memory_order_seq_cst);
        if (now == p) break;
        p = now;  // replaced meanwhile: name the new one
    }
    // Raised only around f, so a nested call on this thread uses the next slot and leaves the
    // outer processor named.
    r->depth = d + 1;
    f(p->get());
    r->depth = d;
    // Cleared after f has returned. The release makes all that f did in the processor visible to
    // an Install that reads the empty slot and then destroys that processor.
    r->slot[d].store(nullptr, std::memory_order_release);
    return true;
}

bool CReadDataManager::CallProcessor(const std::function<void(IDataProcessor*)>& f) {
    return Call(f);
}

// Hands every recorded binding to a processor that has not seen them. UpdateTo comes once, after
// the last SetSource, so the processor catches up with its complete set of sources; without
// sources there is nothing to catch up with.
void CReadDataManager::ConnectSources(IDataProcessor* processor) {
    for (const auto& [key, source] : sources_)
        processor->SetSource(static_cast<uint32_t>(key), source);
    if (!sources_.empty()) processor->UpdateTo(kLastPosition);
}

// Builds a processor but does not publish it. True with made empty means that the text names no
// library, which is how a text that only changes settings arrives; false means that a named
// library could not be used, with the reason in the last error.
bool CReadDataManager::MakeProcessor(const std::wstring& text,
                                     std::unique_ptr<LoadedProcessor>& made) {
    made.reset();
    CXMLDOMDocumentHelpPtr doc;
    std::wstring path;
    if (!doc.LoadXmlTextToDocument(text) || !SelectText(doc, L"/PROCESSORINFO/PATH", path))
        return true;  // no library named: the processor stays
    // The path comes from modules and from project files: only the processor folders count.
    const std::vector<std::wstring> folders(std::begin(kProcessorFolders),
                                            std::end(kProcessorFolders));
    platform::Library library = platform::LoadPluginLibrary(path, folders);
    if (!library) return Fail(L"processor library refused: " + platform::LastLoadError());
    auto loaded = std::make_unique<LoadedProcessor>();
    if (!loaded->BindReleasedBy<CreateDataProcessorFunc, ReleaseDataProcessorFunc>(
            std::move(library), kCreateDataProcessorExport, kReleaseDataProcessorExport))
        return Fail(L"the library \"" + path + L"\" is no processor library (" + loaded->error() +
                    L")");
    // Looked up once, as dynamic_cast is costly on a read path. Null means that the processor
    // offers no block reads.
    loaded->blocks = dynamic_cast<IRunBlockReader*>(loaded->get());
    // Done while the processor is still private to this thread, so its sources are set before its
    // configuration and before another thread can read through it.
    ConnectSources(loaded->get());
    made = std::move(loaded);
    return true;
}

// Publishes a finished processor. The caller must hold configureMutex_, since owned_, retired_ and
// processorInfo_ have no protection of their own.
void CReadDataManager::Install(std::unique_ptr<LoadedProcessor> made, const std::wstring& text) {
    // The old processor moves to retired_ first and so outlives the switch, as threads may be
    // inside it. On the first install this pushes a null pointer, which the clean-up below drops.
    retired_.push_back(std::move(owned_));
    owned_ = std::move(made);
    // Must come before the walk over the slots. A thread that names the old processor after the
    // walk then finds the new one on its second load in Call and lets go of the old.
    current_.store(owned_.get(), std::memory_order_seq_cst);
    processorInfo_ = text;
    // The processors replaced go once no thread is calling them.
    std::vector<const LoadedProcessor*> busy;
    // Slots are gathered from all threads and all levels, for every chained reader, since the
    // records are shared. Pointers of other readers do no harm: they match nothing in retired_.
    for (CallSlots* r = g_call_slots.load(std::memory_order_seq_cst); r; r = r->next)
        for (const auto& slot : r->slot)
            if (const LoadedProcessor* p = slot.load(std::memory_order_seq_cst)) busy.push_back(p);
    std::erase_if(retired_, [&](const std::unique_ptr<LoadedProcessor>& old) {
        return !old || std::find(busy.begin(), busy.end(), old.get()) == busy.end();
    });
}

// A text that is no XML, or that has no INFO, leaves the processor with its present settings and
// counts as success. Only a refusal by the processor itself is a failure.
BOOL CReadDataManager::ConfigureOn(IDataProcessor* processor, const std::wstring& text) {
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(text)) return TRUE;
    const xmlNode* info = doc.SelectSingleNode(L"/PROCESSORINFO/INFO");
    if (!info) return TRUE;
    const std::wstring markup = NodeText(info);
    if (processor->Configure(markup.c_str())) return TRUE;
    return Fail(L"the processor refused its configuration");
}

// A new processor is made, bound and configured before it replaces the one that other threads
// may be reading through at the time.
BOOL CReadDataManager::Configure(const wchar_t* text) {
    if (!text) return Fail(L"no PROCESSORINFO text");
    std::lock_guard<std::mutex> lock(configureMutex_);
    // Cleared so that the check at the end can tell whether MakeProcessor or ConfigureOn left a
    // reason.
    SetLastError({});
    std::unique_ptr<LoadedProcessor> made;
    MakeProcessor(text, made);  // a library that is refused keeps the processor
    // Only Configure replaces the processor, so the current one stays while it is configured.
    const LoadedProcessor* target = made ? made.get() : owned_.get();
    const bool configured = target && ConfigureOn(target->get(), text);
    // A new processor is installed even when it refused its configuration. Reads then reach it,
    // but IsValid answers FALSE until a later Configure succeeds.
    if (made) Install(std::move(made), text);
    configured_.store(configured, std::memory_order_release);
    if (configured) return TRUE;
    // A refused library has already explained itself. The general message is only for a text that
    // named no library while there was no processor to fall back on.
    if (!target && LastErrorText().empty()) return NoProcessor();
    return FALSE;
}

// ---- sources

void CReadDataManager::Bind(uint32_t key, uint32_t source) {
    CDataManagerFactory& factory = TheFactory();
    const auto k = static_cast<int32_t>(key);
    if (auto bound = sources_.find(k); bound != sources_.end() && bound->second != source) {
        const uint32_t old = bound->second;
        // Links are per data set, not per key. With keys 0 and 1 both bound to 5, binding key 0 to
        // 9 must leave the links to 5, as key 1 still reads it; binding key 1 elsewhere afterwards
        // removes them.
        const bool still_read = std::any_of(sources_.begin(), sources_.end(), [&](const auto& e) {
            return e.first != k && e.second == old;
        });
        if (!still_read) {
            factory.RemoveSourceLink(old, id_);
            factory.RemoveDependentLink(old, id_);
        }
    }
    // Id 0 names no data set: the key is unbound.
    if (source == 0) {
        sources_.erase(k);
        return;
    }
    // Every binding is a link, so that the chain can be found again for a save.
    factory.AddSourceLink(source, id_);
    factory.AddDependentLink(source, id_);
    sources_[k] = source;
}

BOOL CReadDataManager::SetSource(uint32_t key, uint32_t source) {
    Bind(key, source);
    // Before a successful Configure the binding is only recorded. ConnectSources hands it over
    // when a processor is made, which lets a restore bind whole chains first and configure them
    // later.
    if (!configured_.load(std::memory_order_acquire)) return TRUE;
    Call([&](IDataProcessor* processor) { processor->SetSource(key, source); });
    return TRUE;
}

// ---- reads: the processor's

BOOL CReadDataManager::IsValid(int) {
    // Reflects the outcome of the last Configure, not whether a processor is there.
    return configured_.load(std::memory_order_acquire) ? TRUE : FALSE;
}

BOOL CReadDataManager::GetId(uint32_t* id) {
    if (!id) return FALSE;
    *id = id_;
    return TRUE;
}

// Why a read could not call the processor: there is none, or Call said why.
BOOL CReadDataManager::NoCall() const {
    return current_.load(std::memory_order_acquire) ? FALSE : NoProcessor();
}

// Every read names the processor it calls for the length of the call.
#define PROCESSOR_CALL(call)                                                               \
    BOOL result = FALSE;                                                                   \
    if (Call([&](IDataProcessor* processor) { result = processor->call; })) return result; \
    return NoCall();

size_t CReadDataManager::ReadRuns(int64_t position, int64_t* starts, uint64_t* values,
                                  size_t max) {
    const LoadedProcessor* p = current_.load(std::memory_order_acquire);
    // Zero runs is also the answer of a processor without block reads, and no error text is set
    // for it here.
    if (!p || !p->blocks) return 0;
    size_t result = 0;
    Call([&](IDataProcessor* processor) {
        // The processor called is the current one but for a Configure that replaced it since.
        const LoadedProcessor* now = current_.load(std::memory_order_acquire);
        IRunBlockReader* blocks = now && now->get() == processor
                                      ? now->blocks
                                      : dynamic_cast<IRunBlockReader*>(processor);
        if (blocks) result = blocks->ReadRuns(position, starts, values, max);
    });
    return result;
}

// clang-format off
BOOL CReadDataManager::GetValue(const void* mask, int64_t position, void* value) {
    PROCESSOR_CALL(GetValue(mask, position, value))
}
BOOL CReadDataManager::NextRun(const void* mask, int64_t* position, void* value) {
    PROCESSOR_CALL(NextRun(mask, position, value))
}
BOOL CReadDataManager::PrevRun(const void* mask, int64_t* position, void* value) {
    PROCESSOR_CALL(PrevRun(mask, position, value))
}
BOOL CReadDataManager::GetRunCount(uint64_t* count) {
    PROCESSOR_CALL(GetRunCount(count))
}
BOOL CReadDataManager::GetEnd(int64_t* end) {
    PROCESSOR_CALL(GetEnd(end))
}
BOOL CReadDataManager::GetRangeMinMax(const void* mask, int64_t begin, int64_t end,
                                      ValueBuffer* buffer) {
    PROCESSOR_CALL(GetRangeMinMax(mask, begin, end, buffer))
}
BOOL CReadDataManager::FindRun(int64_t position, uint64_t* run) {
    PROCESSOR_CALL(FindRun(position, run))
}
BOOL CReadDataManager::GetRunPosition(uint64_t run, int64_t* position) {
    PROCESSOR_CALL(GetRunPosition(run, position))
}
BOOL CReadDataManager::GetValueName(uint32_t category, const uint64_t* value,
                                    std::wstring* name) {
    PROCESSOR_CALL(GetValueName(category, value, name))
}
BOOL CReadDataManager::GetRunValue(uint64_t run, void* value) {
    PROCESSOR_CALL(GetRunValue(run, value))
}
BOOL CReadDataManager::GetInfo(std::wstring* info) {
    PROCESSOR_CALL(GetInfo(info))
}
BOOL CReadDataManager::Query(const wchar_t* request, std::wstring* answer) {
    PROCESSOR_CALL(Query(request, answer))
}
BOOL CReadDataManager::GetLast(int64_t* position, void* value) {
    PROCESSOR_CALL(GetLast(position, value))
}
BOOL CReadDataManager::UpdateTo(int64_t position) {
    PROCESSOR_CALL(UpdateTo(position))
}
BOOL CReadDataManager::Reset() {
    PROCESSOR_CALL(Reset())
}
// clang-format on

#undef PROCESSOR_CALL

// ---- saving and restoring

BOOL CReadDataManager::Serialize(IOVStorage* storage, const wchar_t* request) {
    ChainRequest q;
    if (!storage || !ParseRequest(request, q))
        return Fail(L"a chained reader's save or restore needs MODE, BEGIN, END and TYPE");
    // Only a request with BEGIN equal to END chooses the layout, and later ranged requests follow
    // it. After BEGIN 0, END 0, TYPE 3, a request for 0 to 1000 still uses layout 3 whatever its
    // TYPE says.
    if (q.begin == q.end) layout_ = static_cast<int>(q.type);
    BOOL answer = FALSE;
    if (IsSaveMode(q.mode))
        answer = Save(storage, q);
    else if (IsLoadMode(q.mode))
        answer = Load(storage, q);
    // Runs after Load, so on a restore the state goes to the processor that Load has just
    // configured. It runs even when the chain part failed.
    Call([&](IDataProcessor* processor) {
        const BOOL own = processor->Serialize(storage, request);
        // Set only if the chain part succeeded, so that the reason for an earlier failure is not
        // overwritten here.
        if (answer && !own) SetLastError(L"the processor cannot save or restore its state");
        answer = answer && own;
    });
    return answer ? TRUE : FALSE;
}

// Records the layout in the container. Load does not read it back; it goes by the layout taken
// from the request.
std::wstring CReadDataManager::MakeSerializeInfo(int layout) {
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"SERIALIZE_INFO");
    AppendNumberElement(root, L"SERIALIZE_MODE", layout);
    AppendNumberElement(root, L"READDATAMANAGER_TYPE", 0);
    return doc.GetXml(FALSE);
}

BOOL CReadDataManager::Save(IOVStorage* storage, const ChainRequest& q) {
    if (!WriteTextStream(storage, kSerializeInfoStream, MakeSerializeInfo(layout_)))
        return Fail(L"the stream \"SerializeInfo.xml\" cannot be written");
    switch (layout_) {
        case 1:
            return SaveLayout1(storage, q);
        case 2:
            return SaveLayout2(storage, q);
        case 3:
            return SaveLayout3(storage, q);
        default:
            return Fail(L"TYPE " + platform::FormatInt(layout_) + L" names no way to save a chain");
    }
}

BOOL CReadDataManager::Load(IOVStorage* storage, const ChainRequest& q) {
    switch (layout_) {
        case 1:
            return LoadLayout1(storage, q);
        case 2:
            return LoadLayout2(storage, q);
        case 3:
            return LoadLayout3(storage, q);
        default:
            return Fail(L"TYPE " + platform::FormatInt(layout_) +
                        L" names no way to restore a chain");
    }
}

// The form that LoadCourseInfo reads. A reader 12 with key 0 bound to 5 gives ID 12, its
// PROCESSORINFO text, and under SOURCE an ID element with the text 5 and INDEX 0.
BOOL CReadDataManager::DescribeItem(std::wstring* text) {
    if (!text) return FALSE;
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"READDATAMANAGER_ITEM");
    AppendTextElement(root, L"ID", Decimal(id_));
    AppendTextElement(root, L"PROCESSORINFO", processorInfo_);
    xmlNode* sources = AppendChildElement(root, L"SOURCE");
    for (const auto& [key, source] : sources_)
        AddAttribute(AppendTextElement(sources, L"ID", Decimal(source)), L"INDEX",
                     platform::FormatInt(key));
    *text = doc.GetXml(FALSE);
    return TRUE;
}

BOOL CReadDataManager::ApplyItem(const wchar_t*) {
    return Fail(L"The method or operation is not implemented.");
}

// Layout 1 keeps the processor text and none of the sources. A restore therefore reads from
// whatever is bound to this reader at that time.
BOOL CReadDataManager::SaveLayout1(IOVStorage* storage, const ChainRequest& q) {
    if (!q.Whole()) return FALSE;
    if (!WriteTextStream(storage, kProcessorInfoStream, processorInfo_))
        return Fail(L"the stream \"ProcessorInfo.XML\" cannot be written");
    return TRUE;
}

BOOL CReadDataManager::LoadLayout1(IOVStorage* storage, const ChainRequest& q) {
    if (!q.Whole()) return FALSE;
    std::wstring text;
    if (!ReadStream(storage, kProcessorInfoStream, text)) return FALSE;
    return Configure(text.c_str());
}

// Layout 2 nests the chain: each source saves itself into a child container named after its id,
// under the same request. A source that fails marks the save as failed, but the remaining ones are
// still written.
BOOL CReadDataManager::SaveLayout2(IOVStorage* storage, const ChainRequest& q) {
    CDataManagerFactory& factory = TheFactory();
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"SourceDataManager");
    bool ok = true;
    for (const auto& [key, source] : sources_) {
        const DataSetRef reader(&factory, source);
        if (!reader) {
            ok = Fail(L"source " + Decimal(source) + L" of the chain no longer exists");
            continue;
        }
        IOVStorage* made = nullptr;
        if (!storage->CreateStorage(Decimal(source).c_str(), &made) || !made) {
            ok = Fail(L"no container for source " + Decimal(source));
        } else {
            // Releases the container when the block ends, whether or not the source could be
            // saved.
            const StoragePtr child(made);
            if (!reader->Serialize(child.get(), q.text)) ok = false;
            // Listed only once its container exists, because the restore opens a container for
            // every Source element it reads.
            xmlNode* element = AppendChildElement(root, L"Source");
            AddAttribute(element, L"INDEX", platform::FormatInt(key));
            AddAttribute(element, L"ID", Decimal(source));
        }
    }
    if (!WriteTextStream(storage, kProcessorInfoStream, processorInfo_))
        ok = Fail(L"the stream \"ProcessorInfo.XML\" cannot be written");
    if (!WriteDocument(storage, kSourceStream, doc)) ok = false;
    return ok ? TRUE : FALSE;
}

// Makes each saved source again from its child container and binds it under its saved key. The
// first bad entry ends the loop, but sources restored up to then are still bound and the answer is
// FALSE.
BOOL CReadDataManager::LoadLayout2(IOVStorage* storage, const ChainRequest& q) {
    CDataManagerFactory& factory = TheFactory();
    std::wstring text;
    if (!ReadStream(storage, kProcessorInfoStream, text)) return FALSE;
    bool ok = Configure(text.c_str());
    CXMLDOMDocumentHelpPtr doc;
    if (!LoadStream(storage, kSourceStream, doc)) return FALSE;
    // The saved sources, made again under new ids.
    std::map<int32_t, uint32_t> bound;
    for (xmlNode* element : doc.SelectNodes(L"./SourceDataManager/Source")) {
        std::wstring index_text, id_text;
        int32_t key = 0;
        uint32_t saved = 0;
        if (!GetAttributeText(element, L"INDEX", index_text) ||
            !GetAttributeText(element, L"ID", id_text) || !KeyText(index_text, key) ||
            !IdText(id_text, saved, L"the source ID") || bound.count(key)) {
            if (bound.count(key))
                SetLastError(L"two sources of the chain have the key " + index_text);
            ok = false;
            break;
        }
        IOVStorage* child = nullptr;
        // Containers go by the saved id, not by the new one that the restored source receives.
        if (!storage->OpenStorage(id_text.c_str(), &child) || !child) {
            ok = Fail(L"the container holds no source container \"" + id_text + L"\"");
            break;
        }
        IReadDataManager* reader = nullptr;
        uint32_t id = 0;
        factory.CreateReadDataManager(nullptr, &reader, 0);
        auto* proxy = static_cast<CReadManagerProxy*>(reader);
        // The id is asked for only after the proxy has restored itself; it is what later binds and
        // closes the source.
        const bool restored = proxy->Serialize(child, q.text) && proxy->GetId(&id);
        child->Release();
        if (!restored) {
            // A source that failed is not in bound, so the closing loop at the end would not reach
            // it; it has to be dropped here.
            factory.DiscardProxy(proxy);
            ok = false;
            break;
        }
        bound[key] = id;
    }
    // Configure ran before these sources existed, so ConnectSources could not pass them on. They
    // are recorded with Bind, then given to the processor within one Call, with a single UpdateTo
    // once all are set.
    for (const auto& [key, id] : bound) Bind(static_cast<uint32_t>(key), id);
    Call([&](IDataProcessor* processor) {
        for (const auto& [key, id] : bound) processor->SetSource(static_cast<uint32_t>(key), id);
        if (!bound.empty()) processor->UpdateTo(kLastPosition);
    });
    // The processor holds the sources now; the restore's own references go.
    for (const auto& entry : bound) factory.CloseDataManager(entry.second);
    return ok ? TRUE : FALSE;
}

IdSet CReadDataManager::Roots() {
    IdSet roots = TheFactory().CollectRootSources({id_});
    roots.erase(id_);  // a reader without sources is its own root; it has no runs to save
    return roots;
}

// The chained readers between this one and the roots. Roots are left out because SaveRootInfo
// describes them, and this reader because its own state goes into the streams written by
// SaveDirectInfo.
std::vector<uint32_t> CReadDataManager::Intermediates(const IdSet& roots) {
    CDataManagerFactory& factory = TheFactory();
    std::vector<uint32_t> readers;
    for (uint32_t id : factory.CollectSources(id_)) {
        if (roots.count(id) || id == id_) continue;
        IReadDataManager* reader = nullptr;
        if (!factory.OpenReadDataManager(id, &reader)) continue;
        if (dynamic_cast<CReadDataManager*>(reader)) readers.push_back(id);
        factory.CloseDataManager(id);
    }
    return readers;
}

// Layout 3 describes the chain flat, in one stream each for roots, readers in between and direct
// sources. A ranged request skips the descriptions and adds only root data, so it relies on a
// whole save made before.
BOOL CReadDataManager::SaveLayout3(IOVStorage* storage, const ChainRequest& q) {
    const IdSet roots = Roots();
    bool ok = true;
    if (q.Whole())
        ok = SaveRootInfo(storage, roots) && SaveCourseInfo(storage, Intermediates(roots)) &&
             SaveDirectInfo(storage);
    if (!SaveRootData(storage, q, roots)) ok = false;
    return ok ? TRUE : FALSE;
}

BOOL CReadDataManager::SaveRootInfo(IOVStorage* storage, const IdSet& roots) {
    CDataManagerFactory& factory = TheFactory();
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"ORIGINAL_SOURCE");
    for (uint32_t id : roots) {
        std::wstring name;
        factory.GetName(id, &name);
        if (name.empty()) continue;  // nothing to make it again from
        // The name is itself markup and is inserted as an element. Its ID attribute carries the
        // old id, which LoadRootInfo needs to map the root to its new one.
        if (xmlNode* element = AppendXmlElements(root, name))
            AddAttribute(element, L"ID", Decimal(id));
    }
    return WriteDocument(storage, kRawInfoStream, doc) ? TRUE : FALSE;
}

BOOL CReadDataManager::SaveCourseInfo(IOVStorage* storage, const std::vector<uint32_t>& readers) {
    CDataManagerFactory& factory = TheFactory();
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"READDATAMANAGER_ROOT");
    for (uint32_t id : readers) {
        IReadDataManager* reader = nullptr;
        if (!factory.OpenReadDataManager(id, &reader)) continue;
        std::wstring item;
        // The cast result is used without a check, so readers must hold only ids that
        // Intermediates has found to be chained readers.
        if (auto* chained = dynamic_cast<CReadDataManager*>(reader); chained->DescribeItem(&item))
            AppendXmlElements(root, item);
        factory.CloseDataManager(id);
    }
    return WriteDocument(storage, kCourseInfoStream, doc) ? TRUE : FALSE;
}

BOOL CReadDataManager::SaveDirectInfo(IOVStorage* storage) {
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"DIRECT_SOURCE");
    for (const auto& entry : sources_) AppendTextElement(root, L"ID", Decimal(entry.second));
    if (!WriteDocument(storage, kDirectInfoStream, doc)) return FALSE;
    if (!WriteTextStream(storage, kProcessorInfoStream, processorInfo_))
        return Fail(L"the stream \"ProcessorInfo.XML\" cannot be written");
    return TRUE;
}

BOOL CReadDataManager::SaveRootData(IOVStorage* storage, const ChainRequest& q,
                                    const IdSet& roots) {
    CDataManagerFactory& factory = TheFactory();
    bool ok = true;
    for (uint32_t id : roots) {
        const DataSetRef reader(&factory, id);
        // A root that can no longer be opened is passed over and does not fail the save.
        if (!reader) continue;
        if (q.Whole()) {
            // Each root in a container of its own: their streams have the same names.
            IOVStorage* made = nullptr;
            if (!storage->CreateStorage(Decimal(id).c_str(), &made) || !made) {
                ok = Fail(L"no container for the data of " + Decimal(id));
            } else {
                const StoragePtr child(made);
                if (!reader->Serialize(child.get(), q.text)) ok = false;
            }
        } else if (!reader->Serialize(storage, q.text)) {
            ok = false;
        }
    }
    return ok ? TRUE : FALSE;
}

// The three steps depend on their order: roots and readers fill ids, and LoadDirectInfo looks its
// sources up there. Each step runs only if the one before succeeded.
BOOL CReadDataManager::LoadLayout3(IOVStorage* storage, const ChainRequest& q) {
    bool ok = true;
    if (q.Whole()) {
        // Kept in the object beyond this call, because later ranged restores use it to find the
        // roots made here.
        restoredRoots_.clear();
        IdMap ids;
        std::vector<uint32_t> made;
        ok = LoadRootInfo(storage, ids, made) && LoadCourseInfo(storage, ids, made) &&
             LoadDirectInfo(storage, ids);
        // What the processors hold stays; the restore's own references go.
        for (uint32_t id : made) TheFactory().CloseDataManager(id);
    }
    if (ok && !LoadRootData(storage, q)) ok = false;
    return ok ? TRUE : FALSE;
}

BOOL CReadDataManager::LoadRootInfo(IOVStorage* storage, IdMap& ids, std::vector<uint32_t>& made) {
    CDataManagerFactory& factory = TheFactory();
    CXMLDOMDocumentHelpPtr doc;
    if (!LoadStream(storage, kRawInfoStream, doc)) return FALSE;
    for (xmlNode* element : doc.SelectNodes(L"/ORIGINAL_SOURCE/WRITE_DATAMANAGER_INFO")) {
        std::wstring id_text;
        uint32_t saved = 0;
        if (!GetAttributeText(element, L"ID", id_text) || !IdText(id_text, saved, L"the root ID"))
            return FALSE;
        if (ids.count(saved)) return Fail(L"the root " + id_text + L" is saved twice");
        IReadDataManager* reader = nullptr;
        IWriteDataManager* writer = nullptr;
        if (!factory.CreateWriteDataManager(NodeText(element).c_str(), &reader, &writer))
            return FALSE;
        uint32_t id = 0;
        reader->GetId(&id);
        // Noted before Initialize, so that the caller closes the data set even if Initialize
        // fails.
        made.push_back(id);
        if (!writer->Initialize(nullptr)) return FALSE;
        restoredRoots_.push_back({saved, id});
        ids[saved] = id;
    }
    return TRUE;
}

// Works in passes: check all items, make all readers, bind all sources, then configure. An item
// may read from one that stands later in the stream, so every new id has to be known before the
// first binding.
BOOL CReadDataManager::LoadCourseInfo(IOVStorage* storage, IdMap& ids,
                                      std::vector<uint32_t>& made) {
    CDataManagerFactory& factory = TheFactory();
    CXMLDOMDocumentHelpPtr doc;
    if (!LoadStream(storage, kCourseInfoStream, doc)) return FALSE;
    // Everything is read and checked before anything is made.
    std::vector<SavedItem> items;
    for (xmlNode* element : doc.SelectNodes(L"/READDATAMANAGER_ROOT/READDATAMANAGER_ITEM")) {
        SavedItem item;
        std::wstring text;
        if (!SelectText(doc, L"ID", text, element) || !IdText(text, item.id, L"the reader ID"))
            return FALSE;
        // Roots and readers share one map from saved to new ids. A saved id used twice, also once
        // as root and once as reader, would make the bindings ambiguous.
        if (ids.count(item.id) || std::any_of(items.begin(), items.end(),
                                              [&](const SavedItem& i) { return i.id == item.id; }))
            return Fail(L"the data set " + text + L" is saved twice");
        SelectText(doc, L"PROCESSORINFO", item.processor_info, element);
        for (xmlNode* source : doc.SelectNodes(L"SOURCE/ID", element)) {
            std::wstring key_text;
            int32_t key = 0;
            uint32_t id = 0;
            if (!GetAttributeText(source, L"INDEX", key_text) || !KeyText(key_text, key) ||
                !IdText(GetNodeTextValue(source), id, L"the source ID"))
                return FALSE;
            item.sources.push_back({key, id});
        }
        items.push_back(std::move(item));
    }
    // Refused before any reader exists, as a circle would have the readers reading through each
    // other without end.
    if (HasCircle(items)) return Fail(L"the saved chain reads from itself in a circle");
    for (const SavedItem& item : items) {
        IReadDataManager* reader = nullptr;
        if (!factory.NewReadDataManager(&reader)) return FALSE;
        uint32_t id = 0;
        reader->GetId(&id);
        ids[item.id] = id;
        made.push_back(id);
    }
    for (const SavedItem& item : items) {
        IReadDataManager* reader = nullptr;
        if (!factory.OpenReadDataManager(ids[item.id], &reader)) return FALSE;
        for (const auto& [key, saved] : item.sources)
            if (auto mapped = ids.find(saved); mapped != ids.end())
                reader->SetSource(static_cast<uint32_t>(key), mapped->second);
        factory.CloseDataManager(ids[item.id]);
    }
    bool ok = true;
    for (const SavedItem& item : items) {
        IReadDataManager* reader = nullptr;
        if (!factory.OpenReadDataManager(ids[item.id], &reader)) return FALSE;
        // Comes after all bindings, so each new processor gets its sources while it is made. One
        // refusal fails the restore, but the other readers are still configured.
        if (!reader->Configure(item.processor_info.c_str())) ok = false;
        factory.CloseDataManager(ids[item.id]);
    }
    return ok ? TRUE : FALSE;
}

BOOL CReadDataManager::LoadDirectInfo(IOVStorage* storage, const IdMap& ids) {
    CXMLDOMDocumentHelpPtr doc;
    if (!LoadStream(storage, kDirectInfoStream, doc)) return FALSE;
    uint32_t key = 0;
    for (xmlNode* element : doc.SelectNodes(L"/DIRECT_SOURCE/ID")) {
        uint32_t saved = 0;
        if (!IdText(GetNodeTextValue(element), saved, L"the source ID")) return FALSE;
        if (auto mapped = ids.find(saved); mapped != ids.end()) SetSource(key, mapped->second);
        // Keys count the ID elements from 0. An element whose id has no mapping still uses up its
        // key, so the ones after it keep their places.
        ++key;
    }
    std::wstring text;
    if (!ReadStream(storage, kProcessorInfoStream, text)) return FALSE;
    // Last, so that the processor made here is connected to the sources bound above.
    return Configure(text.c_str());
}

// Fills the data sets listed in restoredRoots_. They carry new ids, but their containers are named
// after the saved ones: a root saved as 5 and made again as 31 is read from the container "5".
BOOL CReadDataManager::LoadRootData(IOVStorage* storage, const ChainRequest& q) {
    CDataManagerFactory& factory = TheFactory();
    bool ok = true;
    for (const auto& [saved, id] : restoredRoots_) {
        IReadDataManager* reader = nullptr;
        if (!factory.OpenReadDataManager(id, &reader)) {
            ok = Fail(L"nothing reads the restored data set of " + Decimal(saved));
            continue;
        }
        IOVStorage* child = nullptr;
        if (q.Whole() && storage->OpenStorage(Decimal(saved).c_str(), &child) && child) {
            if (!reader->Serialize(child, q.text)) ok = false;
            child->Release();
        } else if (!q.Whole() || restoredRoots_.size() == 1) {
            // A ranged restore, or a chain of one root saved with its streams beside the
            // chain's own.
            if (!reader->Serialize(storage, q.text)) ok = false;
        } else {
            ok = Fail(L"the container holds no data for the root " + Decimal(saved));
        }
        // The processors above learn of the runs that came in.
        int64_t end = 0;
        IWriteDataManager* writer = nullptr;
        // Done after a failed read as well, so readers above see whatever did arrive. The writer
        // is opened on its own and closed on its own; the close after this block belongs to the
        // reader opened at the top of the loop.
        if (reader->GetEnd(&end) && factory.OpenWriteDataManager(id, &writer)) {
            writer->UpdateDependents(end);
            factory.CloseDataManager(id);
        }
        factory.CloseDataManager(id);
    }
    return ok ? TRUE : FALSE;
}

}  // namespace Orvane3
