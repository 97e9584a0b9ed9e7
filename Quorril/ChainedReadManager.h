// The chained reader: a data set computed by a processor library from other data sets (its
// sources, bound by key).  Configure takes a PROCESSORINFO text: PATH names the processor
// library, INFO its configuration.  The library is loaded only from the program's processor
// folders (kProcessorFolders); any other path is refused and changes nothing.  Every value
// operation goes to the processor.
//
// Saving (layouts by the request's TYPE; the request's BEGIN and END equal set the layout):
//   1  "SerializeInfo.xml" and "ProcessorInfo.XML": the sources are the owner's business;
//   2  also "SourceDataManager.XML" and every source saved in a child container named by its
//      id;
//   3  the whole chain down to the data sets with stored runs: "RawDataManagerInfo.XML" (the
//      roots' descriptions), "CourseDataManagerInfo.XML" (the chained readers between),
//      "DirectDataManagerInfo.XML" (this reader's own sources) and every root's runs in a
//      child container named by its id, so that several roots do not meet.
// A restore makes every data set anew (with new ids) and binds them as they were.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/DataManager.h"
#include "platform/plugin.h"

namespace Orvane3 {

class CDataManagerFactory;

// A SERIALIZEINFO request as the chained reader reads it.
struct ChainRequest {
    const wchar_t* text = nullptr;
    int64_t mode = 0;
    int64_t begin = 0;
    int64_t end = 0;
    int64_t type = 0;
    bool Whole() const { return begin == 0 && end == 0; }
};

// A processor and the library it came from, released through the library's release export
// before the library goes; never without a processor once handed out.  `blocks` is the
// processor's block reads, null when it has none.
struct LoadedProcessor : platform::Plugin<IDataProcessor> {
    IRunBlockReader* blocks = nullptr;
};

// Threads.  Any number of threads read through the reader while another configures it: a
// Configure that loads a library makes, binds and configures the new processor before it
// replaces the old one, and every read holds the processor it called until it returns.
class CReadDataManager final : public IReadDataManager, public IRunBlockReader {
public:
    explicit CReadDataManager(uint32_t id);
    ~CReadDataManager() override;

    // The processor's blocks of runs; 0 when it gives none.
    size_t ReadRuns(int64_t position, int64_t* starts, uint64_t* values, size_t max) override;

    BOOL Serialize(IOVStorage* storage, const wchar_t* request) override;
    BOOL IsValid(int reserved) override;
    BOOL GetValue(const void* mask, int64_t position, void* value) override;
    BOOL NextRun(const void* mask, int64_t* position, void* value) override;
    BOOL PrevRun(const void* mask, int64_t* position, void* value) override;
    BOOL GetRunCount(uint64_t* count) override;
    BOOL GetEnd(int64_t* end) override;
    BOOL GetRangeMinMax(const void* mask, int64_t begin, int64_t end, ValueBuffer* buffer) override;
    BOOL FindRun(int64_t position, uint64_t* run) override;
    BOOL GetRunPosition(uint64_t run, int64_t* position) override;
    BOOL GetValueName(uint32_t category, const uint64_t* value, std::wstring* name) override;
    BOOL GetRunValue(uint64_t run, void* value) override;
    BOOL GetInfo(std::wstring* info) override;
    BOOL Query(const wchar_t* request, std::wstring* answer) override;
    BOOL GetLast(int64_t* position, void* value) override;
    BOOL SetSource(uint32_t key, uint32_t source) override;
    BOOL UpdateTo(int64_t position) override;
    BOOL Reset() override;
    BOOL GetId(uint32_t* id) override;
    BOOL Configure(const wchar_t* text) override;

    // The reader as a READDATAMANAGER_ITEM text.
    virtual BOOL DescribeItem(std::wstring* text);
    // Binding and configuring from an item text: not offered (FALSE).
    virtual BOOL ApplyItem(const wchar_t* text);
    virtual BOOL SaveLayout1(IOVStorage* storage, const ChainRequest& request);
    virtual BOOL SaveLayout2(IOVStorage* storage, const ChainRequest& request);
    virtual BOOL SaveLayout3(IOVStorage* storage, const ChainRequest& request);
    virtual BOOL LoadLayout1(IOVStorage* storage, const ChainRequest& request);
    virtual BOOL LoadLayout2(IOVStorage* storage, const ChainRequest& request);
    virtual BOOL LoadLayout3(IOVStorage* storage, const ChainRequest& request);
    virtual std::wstring MakeSerializeInfo(int layout);
    virtual BOOL Load(IOVStorage* storage, const ChainRequest& request);
    virtual BOOL Save(IOVStorage* storage, const ChainRequest& request);

    // Calls f with the current processor, which stays while f runs; false, without a call,
    // when there is none.
    bool CallProcessor(const std::function<void(IDataProcessor*)>& f);

private:
    // Old id -> new id of a restore.
    using IdMap = std::map<uint32_t, uint32_t>;

    // The processor of the library that the text's PATH names, bound to the sources (null when
    // the text names none); false, with the reason, when it cannot be made.
    bool MakeProcessor(const std::wstring& text, std::unique_ptr<LoadedProcessor>& made);
    // Makes the processor made the current one.
    void Install(std::unique_ptr<LoadedProcessor> made, const std::wstring& text);
    // Calls f with the current processor named in the calling thread's slot (see the .cc).
    template <class F>
    bool Call(F&& f);
    // FALSE for a read that Call refused, with the reason.
    BOOL NoCall() const;
    // Hands the INFO element of the text to the processor (TRUE when there is none).
    BOOL ConfigureOn(IDataProcessor* processor, const std::wstring& text);
    void ConnectSources(IDataProcessor* processor);
    // Binds the key and records the link in the factory.
    void Bind(uint32_t key, uint32_t source);
    // The roots and the chained readers between them and this reader (through the factory's
    // links).
    IdSet Roots();
    std::vector<uint32_t> Intermediates(const IdSet& roots);
    BOOL SaveRootInfo(IOVStorage* storage, const IdSet& roots);
    BOOL SaveCourseInfo(IOVStorage* storage, const std::vector<uint32_t>& readers);
    BOOL SaveDirectInfo(IOVStorage* storage);
    BOOL SaveRootData(IOVStorage* storage, const ChainRequest& request, const IdSet& roots);
    BOOL LoadRootInfo(IOVStorage* storage, IdMap& ids, std::vector<uint32_t>& made);
    BOOL LoadCourseInfo(IOVStorage* storage, IdMap& ids, std::vector<uint32_t>& made);
    BOOL LoadDirectInfo(IOVStorage* storage, const IdMap& ids);
    BOOL LoadRootData(IOVStorage* storage, const ChainRequest& request);

    int layout_ = 1;
    const uint32_t id_;
    std::atomic<bool> configured_{false};
    std::wstring processorInfo_;
    std::mutex configureMutex_;                              // one Configure at a time
    std::unique_ptr<LoadedProcessor> owned_;                 // the current processor
    std::atomic<const LoadedProcessor*> current_{nullptr};   // owned_, for the readers
    std::vector<std::unique_ptr<LoadedProcessor>> retired_;  // replaced, still being called
    std::map<int32_t, uint32_t> sources_;
    std::vector<std::pair<uint32_t, uint32_t>> restoredRoots_;  // (saved id, new id)
};

}  // namespace Orvane3
