// The decoded-data index (library "Fennick"): sits between a decoder's output data set (runs of
// 64-bit DecodeCode values) and its readers.  It classifies every run by the packet-type table
// of the source's own description, counts the runs of each type, keeps a list of the runs of
// packet types in position order, and answers reads with type selectors.
//
// Type selectors.  A reader passes a type id where a plain data set takes a mask (GetValue,
// NextRun, PrevRun: the first 32 bits of the cell, read and written back) or in the cell of an
// output (GetRunCount: its low 32 bits; FindRun and GetRunPosition: the whole 64-bit cell).  A
// cell that is 0 as a whole is selector 0; otherwise its low 16 bits are the selector (all 32 for
// GetRunCount).  0 is no type (plain run-by-run reading), 1 to T - 1 the type with that id, T and
// above every packet type.
//
// Indexing.  UpdateTo(P) reads the source's runs up to P (0: its end), outside the state lock,
// and publishes them in batches under it, so readers wait at most for one batch.  Each indexed
// run is counted once; the run in progress at the processed end is not.
//
// A description whose CODE rows carry ids the index cannot hold (0, beyond the number of rows,
// twice, or none) is refused: the tables stay as they were, and SetSource and Configure answer
// FALSE until a source with a readable description is bound.
//
// Rebinding.  Binding another data set, or one whose table differs from the one indexed,
// starts the index over and indexes what the new source holds; rebinding the same data set
// with the same table keeps the index.
#pragma once

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "DataProcess/Logic/Fennick/PacketTable.h"
#include "common/procfw/DataProcessor.h"

namespace Orvane3::fennick {

struct PacketRecord {
    int64_t position = 0;  // where the packet's run ends (the start of the run after it)
    uint32_t id = 0;
    uint64_t ordinal = 0;  // among the indexed runs of its type, from 0
};

// What a step back from two samples before a packet's end finds (the start and the class of
// the run it reaches), taken while indexing: which packet a position belongs to then needs no
// search of the source.  Not found: the step back could not move.
struct TailRecord {
    int64_t start = 0;
    uint64_t value = 0;  // the class's value of the run reached
    uint16_t id = 0;     // its class
    bool moved = false;
};

// The selector that ends an all-packets NextRun past the last packet.
inline constexpr uint32_t kNoMorePackets = 65535;

class CDataProcessor final : public procfw::CDataProcessor {
public:
    CDataProcessor() = default;
    explicit CDataProcessor(IDataManagerFactory* factory) : procfw::CDataProcessor(factory) {}

    BOOL SetSource(uint32_t key, uint32_t source) override;
    ORVANE_DATA_PROCESSOR_SLOTS;

    // Why the bound source's description was refused (empty when it was not).
    std::wstring LastError() const;

protected:
    std::shared_mutex* StateLock() override { return &lock_; }
    BOOL OnSourceBound(uint32_t previous) override;

private:
    struct Indexed {
        int64_t end;
        uint16_t id;
        TailRecord tail;  // packets only
    };
    // A complete run as indexing saw it, and the last two before the processed end (the
    // latest first).
    struct SeenRun {
        int64_t start = 0;
        uint64_t value = 0;
        Classified classified;  // the value classified
    };
    struct Seen {
        SeenRun runs[2];
        int count = 0;
    };

    // With indexMutex_ held.
    void IndexTo(int64_t target);
    // The tail record of the packet run [start, end) with this value, from the runs seen.
    TailRecord StepBack(const Seen& seen, int64_t start, int64_t end, uint64_t value,
                        const Classified& classified) const;
    // False (nothing published) when there is no memory for the batch.
    bool Publish(const std::vector<Indexed>& batch);
    BOOL PacketCount(const wchar_t* request, std::wstring* answer) const;
    BOOL MergeSources(const wchar_t* text);
    void ClearIndex();  // under the exclusive lock

    // Under the shared lock.
    uint32_t Types() const { return table_.Count(); }
    // The last record at or before p, or -1.
    int64_t LastRecordAtOrBefore(int64_t p) const;
    // Within the records of one type: the first after p, the last before p, the last at or
    // before p; -1 when none.
    int64_t FirstOfTypeAfter(uint32_t id, int64_t p) const;
    int64_t LastOfTypeBefore(uint32_t id, int64_t p) const;
    int64_t LastOfTypeAtOrBefore(uint32_t id, int64_t p) const;
    // The record k (none: -1) as a typed search's answer: its position and the selector, or
    // position 0 and selector 0.
    BOOL AnswerRecord(const void* mask, int64_t* position, int64_t k, uint32_t selector) const;
    Classified ClassifyAt(IBasicDataManager* source, int64_t p, bool& ok) const;

    // Lock order: indexMutex_ before lock_.
    mutable std::shared_mutex lock_;  // the tables, the index and the description
    std::mutex indexMutex_;           // one indexing, reset or rebinding at a time

    std::wstring description_;
    PacketTable table_;
    ExplainTable explain_;
    std::vector<PacketRecord> packets_;
    std::vector<TailRecord> tails_;              // one per packet record
    std::vector<std::vector<uint64_t>> byType_;  // id -> positions in packets_
    std::vector<uint64_t> counts_;               // id -> indexed runs
    int64_t processedEnd_ = 0;
    Seen seen_;  // with indexMutex_ held
    // What the description was last merged from, and into (under the exclusive lock); binding
    // a source sets the description afresh, so a merge from before no longer matches.
    std::wstring mergedConfig_, mergedInfo_, mergedDescription_;
    bool refused_ = false;
    std::wstring error_;
};

}  // namespace Orvane3::fennick
