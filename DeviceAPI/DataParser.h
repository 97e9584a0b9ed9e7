// The sample-memory parser: after a capture has been halted it reads the capture record and
// the status word back, works out where the capture lies in the ring of the sample memory and
// where its trigger is, reads the memory in 64 KB chunks, decodes plain or run-length
// compressed words (32 channels per word, or two 16-channel samples), appends one run per
// change of value to the raw data set and records the sample rate and the trigger position in
// the data set's description.
//
// Sample words (little-endian uint32):
//   plain       one sample per word; in half-channel mode two, bits 0-15 first.
//   compressed  bit 31 clear: a sample word.  Bit 31 set: a repeat word with a count in bits
//               0-29 (bit 30 ignored).  Directly after a sample word it holds that sample's
//               value for `count` samples in all, the sample included; after another repeat
//               word it adds `count` samples.  In half-channel mode each count unit is one word
//               (two samples).  Channel 31 travels in the reserved channel's bit (w5).
//
// Threads: Parse runs on the capture thread; Abort and GetProgress come from other threads
// (atomics, polled between chunks).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DeviceAPI/ThessenBase.h"
#include "DeviceAPI/ThessenParam.h"
#include "common/DataManager.h"

namespace Orvane3 {

inline constexpr uint32_t kChunkBytes = 65536;
inline constexpr uint32_t kHighSpeedBytes = 20480;
inline constexpr int64_t kHighSpeedTrigger = 2040;
inline constexpr uint32_t kReadSource = 0x60000;
// Bits of the sample memory's status word (the register model's read-out: the memory
// filled past its end, the trigger seen), not the driver's STATUS word.
inline constexpr uint32_t kMemoryTriggered = 8;
inline constexpr uint32_t kMemoryWrapped = 16;

// Where a read-out lies in the sample memory.
struct ReadRange {
    uint32_t start = 0;   // 16-byte lines (start word / 4); the address for a high-speed read
    uint32_t length = 0;  // bytes
    uint32_t w1 = 0;
    uint32_t source = kReadSource;
    uint32_t triggerWord = 0;  // memory words from the start of the read-out
};

class CDataParser {
public:
    // `device` outlives the parser.
    explicit CDataParser(CThessenBase& device);
    virtual ~CDataParser();
    CDataParser(const CDataParser&) = delete;
    CDataParser& operator=(const CDataParser&) = delete;

    // One read-out into the first data set of the lists (its reader and its write manager; the
    // lists are never empty).  FALSE when
    // the capture record or the status word cannot be read (the data set keeps its content),
    // when the read command cannot be sent, when a chunk cannot be read (the runs so far stay),
    // when the data set takes no more runs (the read-out stops there; the runs so far stay)
    // or for a capture no decoder serves (compressed or half-channel above 1 GHz).  An aborted
    // read-out keeps the runs so far and counts as successful.  Error() then says why.
    virtual BOOL Parse(std::shared_ptr<CThessenParam> parameters,
                       const std::vector<std::shared_ptr<IReadDataManager>>& readers,
                       const std::vector<std::shared_ptr<IWriteDataManager>>& writers);
    virtual BOOL Abort();
    // Percent of the read-out's bytes done.
    virtual uint32_t GetProgress() const;

    // The trigger position of the last read-out in samples, -1 when it is not known.
    int64_t TriggerPosition() const { return trigger_; }
    // Why the last read-out failed (empty after one that succeeded).
    const std::wstring& Error() const { return error_; }
    // The last read-out stopped because the data set refused a run: its write manager's last
    // error on the thread of the read-out says why.
    bool DataRefused() const { return refused_; }
    const MemoryBlock& CaptureRecord() const { return record_; }
    uint32_t StatusWord() const { return status_; }

    // Pure steps, also used by tests.
    static ReadRange ComputeReadRange(const MemoryBlock& record, uint32_t status);
    static uint32_t RestoreReservedChannel(uint32_t value, uint32_t reserved) {
        return (value & reserved) ? ((value ^ reserved) | 0x80000000u) : value;
    }
    // Swaps the bits that alternate 0,1,0,1 over four words into 0,0,1,1 (high-speed data).
    static void CorrectAlternatingBits(uint32_t* words, uint32_t count);

protected:
    virtual void UpdateDataInfo();
    virtual BOOL ReadMemory(const ReadRange& range);
    virtual BOOL ReadHighSpeed(ReadRange& range);
    virtual BOOL ReadChunk(uint32_t total, uint32_t chunk, void* buffer);
    virtual BOOL ReadHighSpeedChunk(uint32_t total, uint32_t chunk, void* buffer);

    // Decoders over `count` words of the current read-out.
    void DecodePlain32(const uint32_t* words, uint32_t count);
    void DecodePlain16(const uint32_t* words, uint32_t count);
    void DecodeCompressed32(const uint32_t* words, uint32_t count);
    void DecodeCompressed16(const uint32_t* words, uint32_t count);

    CThessenBase& device_;
    std::shared_ptr<CThessenParam> params_;
    std::shared_ptr<IReadDataManager> reader_;
    std::shared_ptr<IWriteDataManager> writer_;
    int64_t trigger_ = -1;
    std::wstring error_;
    bool refused_ = false;  // an Append failed: the read-out stops
    std::atomic<uint32_t> total_{1};
    std::atomic<uint32_t> done_{0};
    std::atomic<int> abort_{0};

private:
    enum class Decoder { kPlain32, kPlain16, kCompressed32, kCompressed16, kHighSpeed32 };
    template <class Read>
    BOOL ChunkLoop(uint32_t total, Decoder decoder, Read read);
    void Decode(Decoder decoder, uint32_t* words, uint32_t count);
    template <bool kHalf>
    void DecodeCompressed(const uint32_t* words, uint32_t count);
    void StartReadOut();
    void FinishReadOut(bool restore);

    MemoryBlock record_{};
    uint32_t status_ = 0;
    ReadRange range_;

    int64_t previous_ = 0;
    int64_t position_ = 0;
    uint32_t wordCount_ = 0;
    uint32_t value_ = 0;
    bool afterSample_ = false;
    bool started_ = false;  // the first sample word of the read-out has been seen
};

}  // namespace Orvane3
