// The bus split processor (library "Marrisk"): presents a bus made of chosen channels of a
// logic source as a data set of its own.  Its configuration (the INFO element of the
// PROCESSORINFO text) holds, anywhere, the element whose NAME is "SPLIT_INFO"; its MASK selects
// the channels (see BitCompressor.h):
//     <INFO><OPERATIONINFO NAME="OPERATION_INFO"><SPLIT NAME="SPLIT_INFO" MASK="01 02 "/>
//     </OPERATIONINFO></INFO>
// (A processing module hands it back as the VALUE of a SPLIT_INFO property instead of MASK.)
// The MASK must have exactly as many bytes as the source's values (the DATA bits of the
// source's description, else its DATAWIDTHOFBYTE, else the width the data set was made with);
// any other MASK is refused.
//
// Reading.  GetValue, NextRun and PrevRun gather the selected channels of the source's value;
// the source is asked with a mask of the selected channels only (or, for NextRun and PrevRun,
// of those that the reader's bus mask asks for), so a change of another channel ends no bus run
// when the source honours masks.  Bus values are 1 byte for up to 8 channels, 2 for up to 16,
// 4 for up to 32 and 8 for up to 64.  Blocks of bus runs (IRunBlockReader, for readers that walk
// many runs) are gathered from blocks of the source's runs; where the bus stays the same over
// many source runs, the source's masked NextRun finds its next change instead.
//
// Description.  Once configured and bound, GetInfo gives the BUSINFO text built from the
// library's template: DATA (bus value bits), CHILDTYPE (channels), FREQUENCY (the source's),
// copies of the source's OTHER_INFO children and of the SPLIT_INFO element, and the bound id.
//
// Query(procfw::kDescriptionQuery) gives the processor's description for a processing module.
//
// Saving keeps the configuration text in the stream "SplitProcessor.xml".
//
// Locking.  One reader-writer lock guards the gatherer, the widths and the description: every
// reading slot holds it shared for its whole call (source call included); rebuilding the
// gatherer and rebinding the source hold it exclusively.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>

#include "DataProcess/Logic/Marrisk/BitCompressor.h"
#include "common/procfw/DataProcessor.h"

namespace Orvane3::marrisk {

inline constexpr const wchar_t* kSplitStream = L"SplitProcessor.xml";
// The resource ids of the BUSINFO template and of the processor's description.
inline constexpr uint16_t kBusInfoTemplate = 201;
inline constexpr uint16_t kDescriptionTemplate = 202;

class CDataProcessor final : public procfw::CDataProcessor, public IRunBlockReader {
public:
    CDataProcessor() = default;
    explicit CDataProcessor(IDataManagerFactory* factory) : procfw::CDataProcessor(factory) {}
    ~CDataProcessor() override;

    ORVANE_DATA_PROCESSOR_SLOTS;
    // The bus runs from the one holding the position (given as starting there); 0 when the
    // source gives no blocks of runs.
    size_t ReadRuns(int64_t position, int64_t* starts, uint64_t* values, size_t max) override;

    // Why the last configuration was refused (empty when it was taken).
    std::wstring LastError() const;

protected:
    std::shared_mutex* StateLock() override { return &lock_; }
    BOOL OnSourceBound(uint32_t previous) override;
    void SaveState(IOVStorage* storage) override;
    void LoadState(IOVStorage* storage) override;

private:
    // Rebuilds the gatherer and the description from the configuration text.
    BOOL ApplyConfiguration();
    // These under the exclusive lock.
    BOOL Build();
    BOOL Refuse(std::wstring reason);
    BOOL BuildDescription();

    mutable std::shared_mutex lock_;
    std::unique_ptr<IBitCompressor> gatherer_;
    std::wstring configuration_;
    uint32_t packedWidth_ = 0;  // bytes of a bus value; 0 while no channel is selected
    uint32_t selected_ = 0;     // channels; the description's CHILDTYPE
    std::wstring description_;
    std::wstring error_;
};

}  // namespace Orvane3::marrisk
