// The input readers of a decoder: one per input, a member of the decoder, attached to the
// logic data set of a bus.  Positions are in the source's own samples; CommonBegin and
// CommonEnd convert them to the decoder's common rate by the reader's scale.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/DataManager.h"
#include "platform/types.h"

class CReadData {
public:
    virtual ~CReadData() = default;
    // The OTHERINFO element of the source's description, and the whole description.
    virtual BOOL OnOtherInfo(const std::wstring& text);
    virtual BOOL OnInfo(const std::wstring& text);

    // Keeps the source (null detaches: data id 0); reads its id and description.
    BOOL Attach(Orvane3::IReadDataManager* source);
    // Reads FREQUENCY of the source's description into the own frequency; FALSE (frequency
    // kept) when the source has no description that parses.
    BOOL ReadDescription();
    BOOL IsAttached() const { return source_ != nullptr; }
    int64_t GetEnd() const;
    int64_t CommonBegin() const { return static_cast<int64_t>(begin.load() * scale_); }
    int64_t CommonEnd() const { return static_cast<int64_t>(end.load() * scale_); }
    void SetScale(double commonFrequency) { scale_ = commonFrequency / frequency_; }

    Orvane3::IReadDataManager* Source() const { return source_; }
    uint32_t DataId() const { return dataId_; }
    double Frequency() const { return frequency_; }
    double Scale() const { return scale_; }

    std::atomic<bool> ended{false};
    std::atomic<int64_t> begin{0};
    std::atomic<int64_t> end{0};

    // The runs read ahead are read again (the source's data changed); on any thread.
    void Forget() { epoch_.fetch_add(1, std::memory_order_relaxed); }

protected:
    std::atomic<uint32_t> epoch_{0};
    Orvane3::IReadDataManager* source_ = nullptr;
    double frequency_ = 1.0;
    double scale_ = 1.0;
    uint32_t dataId_ = 0;
};

// A reader of a one-line logic data set.
class CLogicReadData final : public CReadData {
public:
    ~CLogicReadData() override = default;
    // The value at the position (0 where nothing is stored).
    int64_t ValueAt(int64_t position) const {
        const size_t i = at_;
        if (i + 1 < count_ && starts_[i] <= position && position < starts_[i + 1] &&
            epoch_.load(std::memory_order_relaxed) == seenEpoch_) [[likely]]
            return static_cast<int64_t>(values_[i]);
        return ValueAtSlow(position);
    }
    // Moves the position to the start of the next run; FALSE (position kept) in the last run.
    BOOL NextEdge(int64_t& position) const;
    // The same, giving the value of the run it moves to; `knownEnd`, a data end read before
    // (the end only grows), spares asking the source for it when the edge lies below.
    BOOL NextEdge(int64_t& position, int64_t* value, int64_t knownEnd = 0) const {
        // From the run read ahead that holds the position to the next one.
        const size_t i = at_;
        if (i + 1 < count_ && starts_[i] <= position && position < starts_[i + 1] &&
            epoch_.load(std::memory_order_relaxed) == seenEpoch_) [[likely]] {
            position = starts_[i + 1];
            *value = static_cast<int64_t>(values_[i + 1]);
            at_ = i + 1;
            return TRUE;
        }
        return NextEdgeSlow(position, value, knownEnd);
    }
    // TRUE at once when the line is low (high) at the position, else NextEdge.
    BOOL SeekLow(int64_t& position) const;
    BOOL SeekHigh(int64_t& position) const;

private:
    // Runs read ahead from a source that gives them a block at a time (decoders walk from run
    // to run, and a call to the source per run costs more than the decoding): run k of the
    // block begins at starts_[k] with the value values_[k]; each but the last is followed by
    // the next.  Only the decoder's thread reads through them.
    static constexpr size_t kBlock = 256;
    // The run k of the block that holds the position and is followed by run k + 1.
    bool Cached(int64_t position, size_t& k) const;
    bool ReadAhead(int64_t position) const;
    BOOL NextEdgeSlow(int64_t& position, int64_t* value, int64_t knownEnd) const;
    int64_t ValueAtSlow(int64_t position) const;

    mutable Orvane3::IRunBlockReader* blocks_ = nullptr;
    mutable uint32_t seenEpoch_ = ~uint32_t{0};  // the block's, or none
    mutable size_t count_ = 0;
    mutable size_t at_ = 0;
    mutable int64_t starts_[kBlock];
    mutable uint64_t values_[kBlock];
};
