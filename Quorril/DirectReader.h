// The direct readers: the reader of every data set that holds stored runs.  The plain reader
// (TYPE 0 data sets) ignores masks: every stored run boundary counts.  The buffered reader
// (TYPE 1) honours them with the data set's change index.
//
// Cursors.  Every thread that reads a data set has its own cursor in it (the run it stands in
// and where that run lies in the arrays' storage), so that a walk of NextRun calls steps from
// run to run without a search while other threads walk the same data set elsewhere.  A cursor
// that does not stand where a call starts, or that is older than the data set's runs, is
// simply found again by a binary search; nothing is shared between threads but the arrays.
//
// Saving and restoring.  A whole save (BEGIN and END both 0) writes "SerializeInfo.xml",
// "CurInfo.xml" and the stream "Data": one record per run, the run's end position (8 bytes,
// little-endian) followed by its value (DATA_WIDTH bytes, little-endian), so that a record
// gives the value held up to its position; an empty data set writes the single record at 0.
// A restore checks everything it reads and refuses saved data that does not fit (widths,
// positions that do not ascend, a stream that ends early or goes on past ENDINDEX); the data
// set is then left empty and IDataManagerFactoryExt::GetLastError says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Quorril/RunStore.h"
#include "common/DataManager.h"

namespace Orvane3 {

// Where one thread stands in one data set: the run, its start, and the pieces of the arrays'
// storage it lies in, so that the next runs are read in place.  `*_base` is where entry 0 would
// lie if the piece reached back to it; index entries [index_first, index_limit) and values below
// data_limit lie in the pieces, and every run below `walk_limit` has its start and its value in
// them.  What a walk reads comes first, within one cache line.
struct alignas(64) RunCursor {
    uint64_t owner = 0;  // the reader's serial number; 0: free
    uint64_t generation = 0;
    uint64_t run = 0;
    int64_t start = 0;  // index entry `run`
    uint64_t walk_limit = 0;
    uintptr_t index_base = 0;
    uintptr_t data_base = 0;
    uint32_t index_stride = 0;
    uint32_t data_stride = 0;
    uint64_t index_first = 0;
    uint64_t index_limit = 0;
    uint64_t data_limit = 0;
    // A data end read before in this generation (where the end only grows), or 0.
    int64_t known_end = 0;
};

class CReadDataManagerImp : public IReadDataManager, public IRunBlockReader {
public:
    CReadDataManagerImp(uint32_t id, std::shared_ptr<RunStore> store);
    ~CReadDataManagerImp() override;

    size_t ReadRuns(int64_t position, int64_t* starts, uint64_t* values, size_t max) override;
    size_t ViewRuns(int64_t position, int64_t* starts, uint64_t* values, size_t max,
                    RunView* view) override;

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

    // Save and restore of the range [begin, end] (0, 0: the whole data set) with the TYPE of
    // the request.
    virtual BOOL Load(IOVStorage* storage, int64_t begin, int64_t end, int64_t type);
    virtual BOOL Save(IOVStorage* storage, int64_t begin, int64_t end, int64_t type);
    virtual BOOL SaveData(IOVStorage* storage, int64_t begin, int64_t end);
    virtual BOOL LoadData(IOVStorage* storage, int64_t begin, int64_t end);
    // The "CurInfo.xml" document of a data set that ends at `end`.
    virtual std::wstring BuildCurInfo(int64_t end);
    virtual BOOL ParseCurInfo(const std::wstring& text);
    // The "SerializeInfo.xml" document.
    virtual std::wstring BuildSerializeInfo(int64_t mode);
    // Appends the records of the stream that lie up to `end` to the data set.
    virtual BOOL LoadRange(IOVStream* stream, int64_t begin, int64_t end);

    const std::shared_ptr<RunStore>& Store() const { return store_; }

protected:
    RunCursor& Cursor() const;
    bool Owns(const RunCursor& c, uint64_t generation) const {
        return c.owner == serial_ && c.generation == generation;
    }
    // The cursor in run `run`, which starts at `start`.
    void Seat(RunCursor& c, uint64_t run, int64_t start, uint64_t generation) const;
    // The run containing p (the cursor's, or the one after it, when p lies there), or false
    // without arrays.
    bool RunContaining(RunCursor& c, uint64_t generation, int64_t p, uint64_t& run) const;
    bool ReadPosition(uint64_t entry, int64_t& position) const;
    bool ReadValue(uint64_t run, void* value) const;
    // Index entry `entry`, read in place when this reader's cursor over the current runs holds
    // it.
    bool PositionAt(const RunCursor& c, uint64_t generation, uint64_t entry,
                    int64_t& position) const;
    // The plain reads: every stored run boundary counts.  The fast paths of a walk for cells of
    // the type T (a number of 1, 2, 4 or 8 bytes); the others for every cell.
    // This thread's cursor when it stands in the run that holds p and the next run lies in its
    // pieces below the data end `end` (its start in `next`); null otherwise.
    RunCursor* StepCursor(int64_t p, int64_t end, uint64_t generation, int64_t& next) const;
    template <class T>
    BOOL WalkNextRun(int64_t* position, void* value);
    template <class T>
    BOOL WalkGetValue(int64_t position, void* value);
    BOOL PlainNextRun(int64_t* position, void* value);
    BOOL PlainGetValue(int64_t position, void* value);
    BOOL PlainPrevRun(int64_t* position, void* value);
    BOOL NextRunSlow(int64_t* position, void* value);
    BOOL GetValueSlow(int64_t position, void* value);
    std::wstring SerializeInfoText(int64_t mode, int64_t reader_type,
                                   const std::wstring* info) const;
    // Forgets the end and the value a ranged save or restore would continue with.
    void ForgetSaveState();

    const uint32_t id_;
    const uint64_t serial_;
    const uintptr_t slotOffset_;  // where this reader's cursor lies in a thread's table
    const std::shared_ptr<RunStore> store_;
    RunStore* const s_;
    const uint32_t cell_;

private:
    BOOL SaveWhole(int64_t end);
    BOOL SaveSteps(int64_t from, int64_t to);
    BOOL LoadWhole(IOVStorage* storage);
    bool EmptyRecord();
    BOOL LoadRecords(IOVStream* stream, int64_t begin, int64_t end, bool exact);
    bool WriteRecords(const std::byte* bytes, uint64_t size);
    void ReleaseStream();

    std::mutex serializeMutex_;
    int64_t keptType_ = 0;         // the TYPE of the last whole save or restore; 0: none
    IOVStream* stream_ = nullptr;  // the "Data" stream kept for ranged calls
    uint64_t streamRead_ = 0;      // bytes read from it
    int64_t rememberedEnd_ = 0;
    std::vector<std::byte> value_;  // the value a ranged save continues with
    // What a restore read from "CurInfo.xml", applied once the runs are in.
    int64_t savedLastBegin_ = 0;
    std::wstring savedInfo_;
};

class CReadDataManagerExImp : public CReadDataManagerImp {
public:
    using CReadDataManagerImp::CReadDataManagerImp;

    BOOL GetValue(const void* mask, int64_t position, void* value) override;
    BOOL NextRun(const void* mask, int64_t* position, void* value) override;
    BOOL PrevRun(const void* mask, int64_t* position, void* value) override;
    BOOL UpdateTo(int64_t position) override;
    BOOL Reset() override;
    std::wstring BuildSerializeInfo(int64_t mode) override;

protected:
    // The masked reads of cells of the type T (a number of 1, 2, 4 or 8 bytes) for a mask that
    // leaves bits out: NextRun reads the next runs in place while the cursor's pieces hold them
    // and hands the search on to the change index after a few runs without a masked change.
    template <class T>
    BOOL MaskedNextRun(const void* mask, int64_t* position, void* value);
    template <class T>
    BOOL MaskedScan(RunCursor& c, uint64_t generation, T m, T ref, int64_t* position, int64_t end,
                    void* value);
    template <class T>
    BOOL MaskedGetValue(const void* mask, int64_t position, void* value);
    // The masked NextRun from p, whose masked value the run `run` (p's or a later one) also
    // has: the change index finds the next change from there.
    BOOL MaskedNextFrom(RunCursor& c, uint64_t generation, uint64_t run, const void* mask,
                        int64_t* position, int64_t end, void* value);
    // True when the mask holds every bit of a value (a null mask counts as all ones).
    bool FullMask(const void* mask) const;
    uint64_t Bits(const void* cell) const;
    void StoreBits(void* cell, uint64_t bits) const;
};

// The reader of a data set of that type, or null for another type.
CReadDataManagerImp* MakeDirectReader(uint32_t id, std::shared_ptr<RunStore> store);

}  // namespace Orvane3
