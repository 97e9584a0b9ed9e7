// The interfaces of the captured-data manager "Quorril.so": the read interface of every data
// set, the write manager of a producer, the factory that keeps every data set of the process
// by id, and the operations the manager calls on processor libraries.  Include it as
// "common/DataManager.h"; nothing here needs linking against the library (the factory is
// reached through the export GetDataManagerFactory).
//
// Data model.  A data set holds runs: stretches of sample positions over which the value does
// not change.  Positions are signed 64-bit and compare signed.  With N runs the index array
// holds N + 1 ascending positions, the first 0 and the last the data end (the first position
// without a value); run i covers [index i, index i + 1) and has value i.  The run containing p
// is the last i with index i <= p (run 0 for a position below every entry); a position at or
// beyond the data end lies in no run.
//
// Values have the data set's width in bytes: 1-2 are held as unsigned 8/16-bit, 3-4 as
// unsigned 32-bit, 5-8 as signed 64-bit integers, wider ones as byte records of that size.
// Values and masks cross the interfaces as pointers to a cell of the held size (1, 2, 4, 8 or
// the record size); the caller owns the cells.  Only the bits set in a mask count: a reader that
// honours the mask sees a change only where a masked bit changes.
//
// Ownership.  Every data set belongs to the factory and is named by a 32-bit id.  Make or open
// it, use it, close it once per make or open (IDataManagerFactory::CloseDataManager); the
// close that brings its count to 0 destroys its reader and write manager.  Nobody deletes a
// reader, a write manager or the factory.
//
// Errors.  No exception leaves the library: every operation answers FALSE when it fails, and
// IDataManagerFactoryExt::GetLastError gives the reason of the last failure on the calling
// thread (a refused restore, a refused processor library, a run the write manager refused).
//
// Threads.  One producer thread writes a data set; any number of threads read it at the same
// time, each through its own cursor: consecutive NextRun calls of one thread step run by run
// without a search, whatever other threads read.  Replacing a data set's runs while they are
// read (Clear, Initialize, Finish, a restore) is safe for memory, but a walk that runs across it
// may see old or new runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "Storage/OVStorage.h"
#include "common/SerializeEnableObject.h"
#include "platform/loader.h"
#include "platform/types.h"

#if defined(ORVANE_QUORRIL_BUILD)
#define ORVANE_QUORRIL_API __attribute__((visibility("default")))
#else
#define ORVANE_QUORRIL_API
#endif

namespace Orvane3 {

// The value buffer descriptor of IBasicDataManager::GetRangeMinMax: a kind code, the byte size
// of the caller's buffer and the buffer, which receives a MinMax record.
struct ValueBuffer {
    uint32_t kind;
    uint32_t size;
    void* data;
};
struct MinMax {
    int64_t minimum;
    int64_t maximum;
};
constexpr uint32_t kMinMaxBufferKind = 143;

// The read interface of every data set: direct readers of stored runs, the proxy, chained
// readers and the processors they carry.  Every operation answers TRUE (nonzero) on success.
class IBasicDataManager : public SerializeEnableObject {
public:
    // SerializeEnableObject::Serialize saves (MODE 1 to 5) or restores (MODE 129 to 133) the
    // data set into or from the container the caller made for it; the request is a
    // SERIALIZEINFO text with TYPE, BEGIN and END.

    // TRUE when the reader is ready to answer reads (a direct reader once its arrays exist, a
    // chained reader once Configure succeeded).  The argument is ignored.
    virtual BOOL IsValid(int reserved) = 0;
    // The value of the run containing the position; FALSE at or beyond the data end.
    virtual BOOL GetValue(const void* mask, int64_t position, void* value) = 0;
    // Moves the position forward to the next change and writes the value that starts there
    // (the cell is left as it was when the position reaches the data end).  FALSE, nothing
    // changed, when the position is at or beyond the data end.
    virtual BOOL NextRun(const void* mask, int64_t* position, void* value) = 0;
    // Moves the position back to the start of the run containing it, or to the start of the run
    // before when it already is a run's start, and writes the value of the run reached.  FALSE
    // when it cannot move back.
    virtual BOOL PrevRun(const void* mask, int64_t* position, void* value) = 0;
    // The number of runs.  A processor may read a selector from the cell first.
    virtual BOOL GetRunCount(uint64_t* count) = 0;
    // The data end.
    virtual BOOL GetEnd(int64_t* end) = 0;
    // The smallest and largest value over [begin, end) into the MinMax buffer.
    virtual BOOL GetRangeMinMax(const void* mask, int64_t begin, int64_t end,
                                ValueBuffer* buffer) = 0;
    // The number of the run containing the position (the run count at or beyond the end).
    virtual BOOL FindRun(int64_t position, uint64_t* run) = 0;
    // The first position of a run; the run count gives the data end.
    virtual BOOL GetRunPosition(uint64_t run, int64_t* position) = 0;
    // The name a data set gives a value of a category (an explanation text of a field value).
    virtual BOOL GetValueName(uint32_t category, const uint64_t* value, std::wstring* name) = 0;
    // Reserved: no reader of stored runs answers it.
    virtual BOOL GetRunValue(uint64_t run, void* value) = 0;
    // The data description text (a BUSINFO or DATAINFO document).
    virtual BOOL GetInfo(std::wstring* info) = 0;
    // A named request answered by a processor.
    virtual BOOL Query(const wchar_t* request, std::wstring* answer) = 0;
    // The data end and the value of the last run (the cell unchanged for an empty data set).
    virtual BOOL GetLast(int64_t* position, void* value) = 0;
    // Binds the input named by the key to another data set.
    virtual BOOL SetSource(uint32_t key, uint32_t source) = 0;
    // A derived data set's sources now hold data up to the position.
    virtual BOOL UpdateTo(int64_t position) = 0;
    // Drops what a derived data set computed, so that it starts again from position 0.
    virtual BOOL Reset() = 0;
    // The data-set id.
    virtual BOOL GetId(uint32_t* id) = 0;
    // A chained reader takes a PROCESSORINFO text; a processor the markup of its INFO element.
    virtual BOOL Configure(const wchar_t* text) = 0;
};

// The type the factory hands out for every reader.
class IReadDataManager : public IBasicDataManager {};

// Runs a block reader gives (IRunBlockReader::ViewRuns): run k begins at starts[k] and holds
// the k-th number of `width` bytes (1, 2, 4 or 8) at `values`, which WithRunValues reads.
struct RunView {
    const int64_t* starts = nullptr;
    const void* values = nullptr;
    uint32_t width = 0;
    size_t count = 0;
};

// f(values) with the view's values as an array of the unsigned number of its width.
template <class F>
decltype(auto) WithRunValues(const RunView& view, F&& f) {
    switch (view.width) {
        case 1:
            return f(static_cast<const uint8_t*>(view.values));
        case 2:
            return f(static_cast<const uint16_t*>(view.values));
        case 4:
            return f(static_cast<const uint32_t*>(view.values));
        default:
            return f(static_cast<const uint64_t*>(view.values));
    }
}

// What the readers of stored runs, and chained readers whose processor can, offer besides (ask
// with dynamic_cast): runs a block at a time, for readers that walk through a data set from run
// to run.  A walk asks for the next block at the start of the last run of the block before.
class IRunBlockReader {
public:
    virtual ~IRunBlockReader() = default;
    // The runs that follow each other from the one that holds the position (below the data
    // end), at most `max` (at least 1): starts[k] where run k begins, values[k] its whole value
    // (at most 8 bytes).  starts[0] is the start of the run holding the position, or the
    // position itself for a reader that does not look back for it (a bus split).  Every run
    // given but the last is followed by the next one given; the last may be the data's last,
    // which may still grow.  0 when the position lies outside the data or the runs cannot be
    // read so.
    virtual size_t ReadRuns(int64_t position, int64_t* starts, uint64_t* values,
                            size_t max) = 0;
    // The runs ReadRuns gives, seen where they lie: a reader of stored runs points the view at
    // its own storage where it holds them one after the other, so that a walk reads them
    // without a copy; elsewhere (and this default) ReadRuns fills `starts` and `values` (room
    // for `max` each) and the view shows them with 8-byte values.  The view stays readable
    // while the reader lives and the caller's arrays are not reused.  Its run count.
    virtual size_t ViewRuns(int64_t position, int64_t* starts, uint64_t* values, size_t max,
                            RunView* view) {
        const size_t n = ReadRuns(position, starts, values, max);
        *view = RunView{starts, values, 8, n};
        return n;
    }
};

// What a processor library makes: the operations of IBasicDataManager, in the same order.
class IDataProcessor : public IBasicDataManager {};

// The producing side of one data set.
class IWriteDataManager {
public:
    virtual ~IWriteDataManager() = default;
    // Replaces the description that the readers' GetInfo give.
    virtual BOOL SetInfo(const wchar_t* info) = 0;
    // Makes the arrays, empty (a WRITE_DATAMANAGER_INFO text may name a new STOREMODE of the
    // same group: 0 to 4, or 5 to 7); call it before anything else.
    virtual BOOL Initialize(const wchar_t* info) = 0;
    // Appends the run [begin, end) of the value.  A begin beyond the data end stores a gap run
    // of value 0 from the data end up to begin first; a begin at or below it only is recorded.
    // The end must lie beyond the data end (and beyond a gap's begin): a run that would not
    // extend the data is refused with FALSE and nothing appended, as are appends to arrays
    // over a caller's buffer and appends that find no memory or disk space.
    virtual BOOL Append(int64_t begin, int64_t end, const void* value) = 0;
    // Appends the runs of another data set between the positions from and to, as Append does.
    virtual BOOL CopyFrom(uint32_t source, int64_t from, int64_t to) = 0;
    // Store modes 5 to 7: adopts the caller's buffer of runs without copying (it must live as
    // long as the data set reads it).  Other modes empty the data set.
    virtual BOOL Finish(void* buffer, int64_t size) = 0;
    // Empties the data set (store modes below 5): its end becomes 0.
    virtual BOOL Clear() = 0;
    // Tells the processors of the data sets derived from this one that data reached the
    // position; TRUE when all of them answered TRUE.
    virtual BOOL UpdateDependents(int64_t position) = 0;
    // Tells them to start again from position 0.
    virtual BOOL ResetDependents() = 0;
};

using IdSet = std::set<uint32_t>;
// Data-set id -> the ids of the data sets that read from it.
using DependentLinks = std::map<uint32_t, IdSet>;

// The one registry of data sets of the process (GetDataManagerFactory).  All operations are
// safe to call from any thread.
class IDataManagerFactory {
public:
    // A new data set from a WRITE_DATAMANAGER_INFO text (INDEX_WIDTH, which must be 8, and
    // DATA_WIDTH required; TYPE 0 plain or 1 buffered, default 0; STOREMODE 0 to 7, default 1)
    // with its write manager and its reader; its count is 1.
    virtual BOOL CreateWriteDataManager(const wchar_t* info, IReadDataManager** reader,
                                        IWriteDataManager** writer) = 0;
    // A chained reader over the ids of a CREATINFO text (/CREATINFO/SOURCE/ID, bound as keys 0,
    // 1, 2 ...), or, when it lists none, a proxy that a restore turns into the saved data set.
    // A proxy has no id until it was restored; it lives until the data set it stands for is
    // destroyed.
    virtual BOOL CreateReadDataManager(const wchar_t* creatInfo, IReadDataManager** reader,
                                       int reserved) = 0;
    // Count + 1 and the id's reader; FALSE (out untouched) for an unknown id.
    virtual BOOL OpenReadDataManager(uint32_t id, IReadDataManager** reader) = 0;
    // Count - 1; at 0 the data set is destroyed.  FALSE for an unknown id.
    virtual BOOL CloseDataManager(uint32_t id) = 0;
    // A copy of the links: for every id, the ids that read from it directly.
    virtual DependentLinks GetDependentLinks() = 0;

protected:
    virtual ~IDataManagerFactory() = default;
};

// The further operations of the factory object (the same object as IDataManagerFactory).
class IDataManagerFactoryExt : public IDataManagerFactory {
public:
    // Count + 1 and the id's write manager; FALSE for an id without one.
    virtual BOOL OpenWriteDataManager(uint32_t id, IWriteDataManager** writer) = 0;
    // The data sets without sources that the given ids read from, directly or through others,
    // together with the given ids that read from nothing.
    virtual IdSet CollectRootSources(IdSet ids) = 0;
    // Every id the id reads from, directly or through others.
    virtual IdSet CollectSources(uint32_t id) = 0;
    // Every id that reads from the id, directly or through others, without the id itself.
    virtual IdSet CollectDependents(uint32_t id) = 0;
    virtual BOOL AddSourceLink(uint32_t source, uint32_t reader) = 0;
    virtual BOOL RemoveSourceLink(uint32_t source, uint32_t reader) = 0;
    virtual BOOL AddDependentLink(uint32_t source, uint32_t reader) = 0;
    virtual BOOL RemoveDependentLink(uint32_t source, uint32_t reader) = 0;
    // The WRITE_DATAMANAGER_INFO text the data set was made from (empty when none).
    virtual BOOL GetName(uint32_t id, std::wstring* text) = 0;
    // A new buffered data set (store mode 3) or plain data set (store mode 1), initialized.
    virtual BOOL CreateBufferedDataManager(uint32_t indexWidth, uint32_t dataWidth,
                                           IReadDataManager** reader) = 0;
    // A new empty chained reader.
    virtual BOOL NewReadDataManager(IReadDataManager** reader) = 0;
    virtual BOOL CreatePlainDataManager(uint32_t indexWidth, uint32_t dataWidth,
                                        IReadDataManager** reader) = 0;
    // Why the last operation of this thread that failed failed; FALSE (text empty) when no
    // reason was recorded.
    virtual BOOL GetLastError(std::wstring* text) = 0;
};

// ---- owning references

// One count of a data set: opened on construction (OpenReadDataManager) and closed once on
// destruction (CloseDataManager), so that every path out of a scope closes what it opened.
// Move-only.  Adopt takes over a count a make or an open already holds.
class DataSetRef {
public:
    DataSetRef() = default;
    DataSetRef(IDataManagerFactory* factory, uint32_t id) {
        IReadDataManager* reader = nullptr;
        if (!factory || !factory->OpenReadDataManager(id, &reader)) return;
        if (!reader) {
            factory->CloseDataManager(id);  // a count without a reader is given back
            return;
        }
        factory_ = factory;
        id_ = id;
        reader_ = reader;
    }
    static DataSetRef Adopt(IDataManagerFactory* factory, uint32_t id, IReadDataManager* reader) {
        DataSetRef ref;
        if (factory && reader) {
            ref.factory_ = factory;
            ref.id_ = id;
            ref.reader_ = reader;
        }
        return ref;
    }
    ~DataSetRef() { Close(); }
    DataSetRef(DataSetRef&& other) noexcept
        : factory_(other.factory_), id_(other.id_), reader_(other.reader_) {
        other.factory_ = nullptr;
        other.reader_ = nullptr;
    }
    DataSetRef& operator=(DataSetRef&& other) noexcept {
        if (this != &other) {
            Close();
            factory_ = other.factory_;
            id_ = other.id_;
            reader_ = other.reader_;
            other.factory_ = nullptr;
            other.reader_ = nullptr;
        }
        return *this;
    }
    DataSetRef(const DataSetRef&) = delete;
    DataSetRef& operator=(const DataSetRef&) = delete;

    explicit operator bool() const { return reader_ != nullptr; }
    IReadDataManager* get() const { return reader_; }
    IReadDataManager* operator->() const { return reader_; }
    uint32_t id() const { return id_; }
    // Closes the count now (nothing when none is held).
    void Close() {
        if (factory_ && reader_) factory_->CloseDataManager(id_);
        factory_ = nullptr;
        reader_ = nullptr;
    }
    // Gives the count up without closing it: the caller closes it.
    IReadDataManager* Release() {
        IReadDataManager* reader = reader_;
        factory_ = nullptr;
        reader_ = nullptr;
        return reader;
    }

private:
    IDataManagerFactory* factory_ = nullptr;
    uint32_t id_ = 0;
    IReadDataManager* reader_ = nullptr;
};

// ---- processor libraries

// Exports of every processor library: a new processor with no source and no configuration,
// and its destruction (null is ignored).
using CreateDataProcessorFunc = IDataProcessor* (*)();
using ReleaseDataProcessorFunc = void (*)(IDataProcessor*);
inline constexpr const char* kCreateDataProcessorExport = "CreateDataProcessor";
inline constexpr const char* kReleaseDataProcessorExport = "ReleaseDataProcessor";

// The folders below the program folder from which a PROCESSORINFO's PATH may load a library;
// any other path is refused.
inline constexpr const wchar_t* kProcessorFolders[] = {L"DataProcess", L"DataProcess/Logic"};

// ---- the library and its factory

inline constexpr const wchar_t* kDataManagerLibrary = L"Quorril.dll";
inline constexpr const char* kGetDataManagerFactoryExport = "GetDataManagerFactory";
using GetDataManagerFactoryFunc = IDataManagerFactory* (*)();

// For libraries that reach the data manager by name (processors, drivers): loads "Quorril.dll"
// from the program folder into `library` (every load of the process resolves to the one file,
// so this is the one factory) and returns its factory, or null.
inline IDataManagerFactory* LoadDataManagerFactory(platform::Library& library) {
    library = platform::LoadLibrary(kDataManagerLibrary);
    if (!library) return nullptr;
    auto get = library.GetExportAs<GetDataManagerFactoryFunc>(kGetDataManagerFactoryExport);
    return get ? get() : nullptr;
}

// The factory object answers both interfaces.
inline IDataManagerFactoryExt* AsFactoryExt(IDataManagerFactory* factory) {
    return static_cast<IDataManagerFactoryExt*>(factory);
}

}  // namespace Orvane3

// The export of "Quorril.so": the one factory of the process, made at the first call, the
// same object at every call, never freed.
extern "C" ORVANE_QUORRIL_API Orvane3::IDataManagerFactory* GetDataManagerFactory();
