// The processor framework: what every processor library shares.  A processor derives new data
// from one source data set and answers every read of IBasicDataManager for it, so that the data
// manager's chained reader can forward its own slots to the processor unchanged.
//
// Life of a processor:
//   - CreateDataProcessor makes it (ORVANE_DATA_PROCESSOR_EXPORTS); it reaches the process's
//     data manager factory by loading "Quorril.dll" from the program folder;
//   - SetSource binds the source by id: the processor holds exactly one factory reference on
//     the bound id (a DataSetRef), given back when another id is bound and when the processor
//     is destroyed;
//   - Configure hands it the INFO element of its PROCESSORINFO text;
//   - reads come from any thread; ReleaseDataProcessor destroys it.
//
// Rebinding while readers run.  The new id is opened before the old one is closed (so that
// rebinding the id that is bound never lets its count touch 0), and the source pointer is
// swapped under the processor's state lock when it has one (StateLock): a reader that holds
// that lock shared for its whole call never sees a source that has been given back.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "common/DataManager.h"
#include "platform/loader.h"
#include "platform/types.h"

// Declares, in a processor's class, the slots that every processor answers itself: all of
// IBasicDataManager but Serialize, SetSource and GetId, which the framework answers.
#define ORVANE_DATA_PROCESSOR_SLOTS                                                           \
    BOOL IsValid(int reserved) override;                                                      \
    BOOL GetValue(const void* mask, int64_t position, void* value) override;                  \
    BOOL NextRun(const void* mask, int64_t* position, void* value) override;                  \
    BOOL PrevRun(const void* mask, int64_t* position, void* value) override;                  \
    BOOL GetRunCount(uint64_t* count) override;                                               \
    BOOL GetEnd(int64_t* end) override;                                                       \
    BOOL GetRangeMinMax(const void* mask, int64_t begin, int64_t end, ValueBuffer* buffer)    \
        override;                                                                             \
    BOOL FindRun(int64_t position, uint64_t* run) override;                                   \
    BOOL GetRunPosition(uint64_t run, int64_t* position) override;                            \
    BOOL GetValueName(uint32_t category, const uint64_t* value, std::wstring* name) override; \
    BOOL GetRunValue(uint64_t run, void* value) override;                                     \
    BOOL GetInfo(std::wstring* info) override;                                                \
    BOOL Query(const wchar_t* request, std::wstring* answer) override;                        \
    BOOL GetLast(int64_t* position, void* value) override;                                    \
    BOOL UpdateTo(int64_t position) override;                                                 \
    BOOL Reset() override;                                                                    \
    BOOL Configure(const wchar_t* text) override

namespace Orvane3::procfw {

// The description a processor gives of itself for a processing module, asked with
// IBasicDataManager::Query(kDescriptionQuery) on a processor that need not be bound: an XML
// text whose root (of any name) holds, by position,
//   1. one element per input: INDEX (the SetSource key), NAME, DATATYPE, CHILDTYPE, MATCHTYPE,
//      MATCHDATA;
//   2. the output: NAME, DATATYPE, CHILDTYPE;
//   3. the setup: TYPE (may contain "PROPERTY" and "VIEW"), VIEW (the GUID of a setup view)
//      and, as its first child, the property sheet whose values the module hands back as the
//      PROPERTY part of the configuration.
// A processor without a description answers FALSE.
inline constexpr const wchar_t* kDescriptionQuery = L"DESCRIPTION";

class CDataProcessor : public IDataProcessor {
public:
    ~CDataProcessor() override;
    CDataProcessor(const CDataProcessor&) = delete;
    CDataProcessor& operator=(const CDataProcessor&) = delete;

    // Saving (MODE 1 to 5) runs SaveState, loading (MODE 129 to 133) LoadState; any other
    // MODE, or a request without a numeric MODE, touches nothing.  TRUE in every case.
    BOOL Serialize(IOVStorage* storage, const wchar_t* request) override;
    // Binds the source (the key is ignored: a processor has one source), then runs the
    // processor's refresh (OnSourceBound), whose result it returns.  FALSE, the processor left
    // unbound, when there is no factory or the id cannot be opened.
    BOOL SetSource(uint32_t key, uint32_t source) override;
    // A processor has no data-set id of its own: TRUE, the output left as it was.
    BOOL GetId(uint32_t* id) override;

    IDataManagerFactory* Factory() const { return factory_; }
    // The id bound now; 0 when none.
    uint32_t BoundId() const { return boundId_.load(std::memory_order_acquire); }

protected:
    // Reaches the data manager of the process ("Quorril.dll" beside the program).
    CDataProcessor();
    // Works with the given factory (null: none) and loads nothing (tests, fuzz targets).
    explicit CDataProcessor(IDataManagerFactory* factory);

    IBasicDataManager* Source() const { return source_.load(std::memory_order_acquire); }

    // The lock that guards the processor's derived state, or null for processors that take
    // none; SetSource swaps the source under it exclusively.
    virtual std::shared_mutex* StateLock() { return nullptr; }
    // Runs after every successful bind; `previous` is the id bound before (0: none).  Its
    // result is SetSource's.
    virtual BOOL OnSourceBound(uint32_t previous);
    // The processor's own streams in the container.
    virtual void SaveState(IOVStorage* storage);
    virtual void LoadState(IOVStorage* storage);

    // Runs f and gives its result; FALSE when it throws (memory exhausted): no exception leaves
    // a processor's library.
    template <class F>
    static BOOL NoThrow(F&& f) {
        try {
            return f();
        } catch (const std::exception&) {
            return FALSE;
        }
    }

    // A text stream of the container as UTF-16LE code units, no byte-order mark, no
    // terminator.  Loading: false (text untouched) when the stream is missing or unreadable.
    static bool SaveTextStream(IOVStorage* storage, const wchar_t* name, std::wstring_view text);
    static bool LoadTextStream(IOVStorage* storage, const wchar_t* name, std::wstring& text);

private:
    // Swaps in the new source (none: unbound) and hands back the reference bound before.
    DataSetRef ExchangeSource(DataSetRef source);

    platform::Library library_;
    IDataManagerFactory* factory_ = nullptr;
    // The reference on the bound id; changed by SetSource (which the one configuring thread
    // calls) and the destructor.  Readers of any thread see it through the two below.
    DataSetRef bound_;
    std::atomic<IBasicDataManager*> source_{nullptr};
    std::atomic<uint32_t> boundId_{0};
};

}  // namespace Orvane3::procfw
