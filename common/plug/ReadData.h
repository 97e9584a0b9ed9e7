// The input readers of a decoder: one per input, a member of the decoder, attached to the
// logic data set of a bus.  Positions are in the source's own samples; CommonBegin and
// CommonEnd convert them to the decoder's common rate by the reader's scale.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Quorril/DataManager.h"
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

protected:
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
    int64_t ValueAt(int64_t position) const;
    // Moves the position to the start of the next run; FALSE (position kept) in the last run.
    BOOL NextEdge(int64_t& position) const;
    // The same, giving the value of the run it moves to; `knownEnd`, a data end read before
    // (the end only grows), spares asking the source for it when the edge lies below.
    BOOL NextEdge(int64_t& position, int64_t* value, int64_t knownEnd = 0) const;
    // TRUE at once when the line is low (high) at the position, else NextEdge.
    BOOL SeekLow(int64_t& position) const;
    BOOL SeekHigh(int64_t& position) const;
};
