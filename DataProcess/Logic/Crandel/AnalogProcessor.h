// The analog index (library "Crandel"): reads a bus as a number of DATAWIDTH bits (DATATYPE 0
// unsigned, 1 sign and magnitude, 2 two's complement) and keeps minimum/maximum summaries so
// that the smallest and largest value of any range of positions is found without reading
// every change.  Configuration: ANALOG elements found by NAME anywhere below the root,
//     <ANALOG NAME="DATAWIDTH" VALUE="8"/> <ANALOG NAME="DATATYPE" VALUE="2"/>
//     <ANALOG NAME="FIRSTBUFFERSIZE" VALUE="32"/> <ANALOG NAME="SECONDBUFFERSIZE" VALUE="512"/>
// each VALUE an unsigned decimal number; keys that are missing keep their values.  A DATATYPE
// other than 0, 1 or 2, a buffer size of 0, or a DATAWIDTH above 64 (or 0 with DATATYPE 1 or 2)
// is refused and changes nothing.
//
// Indexing (UpdateTo, driven by the analog row's worker with growing targets; 0 and 2^63 - 1
// are not targets): every change up to the target is converted and taken into a running
// summary, the first run (at position 0) included.  Every FIRSTBUFFERSIZE changes the summary
// is closed: its minimum and maximum (two full 64-bit values) go into the current block, a data
// set of its own in the data manager holding SECONDBUFFERSIZE summaries.  Summary k covers the
// changes at the positions (end of summary k-1, end of summary k].
//
// GetRangeMinMax answers for the positions [begin, end) of the indexed data (end is cut at the
// processed end + 1): the value at begin and every change inside, from whole blocks, groups of
// 16 summaries kept with each block, the summaries at the edges and at most a summary's worth
// of source changes at each end, so that its time does not grow with the range.  For
// DATATYPE 0 the minimum and maximum are compared, and written, as unsigned 64-bit numbers
// (read the MinMax fields as uint64_t for buses of 64 bits); for 1 and 2 as signed ones.
//
// Threads.  The data manager's write manager tells its dependents of new data from the writer's
// thread while the row reads on its own, so one mutex serialises every call that touches the
// summaries.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/procfw/DataProcessor.h"

namespace Orvane3::crandel {

// One summary as the block data sets hold it (16 bytes).
struct Summary {
    int64_t minimum;
    int64_t maximum;
};

struct AnalogConfig {
    uint32_t data_width = 0;
    uint32_t data_type = 0;
    uint32_t first_buffer_size = 32;
    uint32_t second_buffer_size = 512;
};

// The converted value of a source value of `width` bits.
int64_t ConvertValue(uint64_t value, uint32_t width, uint32_t type);

class CAnalogDataProcessor final : public procfw::CDataProcessor {
public:
    CAnalogDataProcessor() = default;
    explicit CAnalogDataProcessor(IDataManagerFactory* factory) : procfw::CDataProcessor(factory) {}
    ~CAnalogDataProcessor() override;

    ORVANE_DATA_PROCESSOR_SLOTS;

    AnalogConfig Config() const;
    // The data-set ids of the blocks, in order (0 for a block without one).
    std::vector<uint32_t> BlockIds() const;

private:
    struct Block {
        DataSetRef data;  // none: the data set could not be made
        IWriteDataManager* writer = nullptr;
        int64_t base = 0;    // first position the block's first summary covers
        int64_t end = 0;     // the position of its last summary
        int64_t stored = 0;  // the end of its data set (relative to base)
        uint64_t count = 0;  // summaries
        Summary bounds{};
        // The bounds of every kGroup consecutive summaries, so that a range inside the block
        // reads at most kGroup - 1 summaries at each of its ends.
        std::vector<Summary> groups;
    };
    static constexpr uint64_t kGroup = 16;

    // Keeps the minimum and the maximum of the values taken in, in the order of the type.
    struct Range {
        bool unsigned_order;
        int64_t minimum, maximum;
        bool any = false;
        explicit Range(bool u) : unsigned_order(u), minimum(0), maximum(0) {}
        void Take(int64_t v);
        void Take(const Summary& s) {
            Take(s.minimum);
            Take(s.maximum);
        }
    };

    BOOL Index(int64_t target);
    BOOL ReadConfiguration(const wchar_t* text);
    bool Unsigned() const { return config_.data_type == 0; }
    int64_t Convert(uint64_t v) const;
    void TakeChange(int64_t position, int64_t value);
    void CloseSummary();
    Block NewBlock() const;
    void RemoveBlocks();
    // Reads of the source and of the summaries.
    bool ReadRaw(int64_t after, int64_t upto, Range& range) const;
    bool ReadSummaries(const Block& block, uint64_t from, uint64_t to, Range& range) const;
    bool ReadSummaryRange(const Block& block, uint64_t from, uint64_t to, Range& range) const;
    // The local index of the summary that covers the position in the block, and the position
    // of a summary.
    bool SummaryAt(const Block& block, int64_t position, uint64_t& k) const;
    bool SummaryEnd(const Block& block, uint64_t k, int64_t& position) const;
    bool ReadBlockPart(const Block& block, int64_t& done, int64_t upto, Range& range) const;

    mutable std::mutex mutex_;
    AnalogConfig config_;
    std::vector<Block> blocks_;
    bool started_ = false;  // the first run has been taken
    uint64_t runningCount_ = 0;
    Range running_{true};
    uint64_t summariesInBlock_ = 0;
    int64_t processedEnd_ = 0;
};

}  // namespace Orvane3::crandel
