/*
 * Answers a decoder's questions about a logic source from a block of runs read ahead, and turns to
 * the source where the block has no answer. The inline ValueAt and NextEdge of the header try the
 * current run of the block and fall through to the slow methods here. Forget, which Attach calls
 * too, raises an epoch; the next slow lookup sees the difference, drops the block and looks up the
 * source's block interface again.
 */
#include "common/plug/ReadData.h"

#include "common/xml/XMLDocument.h"

#include <algorithm>

using namespace Orvane3;

namespace {
constexpr uint64_t kFullMask = ~uint64_t{0};
}

BOOL CReadData::OnOtherInfo(const std::wstring&) {
    return TRUE;
}

BOOL CReadData::OnInfo(const std::wstring&) {
    return TRUE;
}

BOOL CReadData::Attach(IReadDataManager* source) {
    source_ = source;
    Forget();
    if (!source) {
        dataId_ = 0;
        return TRUE;
    }
    // Zero beforehand, so a source that writes no id leaves data id 0.
    uint32_t id = 0;
    source->GetId(&id);
    dataId_ = id;
    // A FALSE from here still leaves the source attached and its id kept.
    return ReadDescription();
}

BOOL CReadData::ReadDescription() {
    if (!source_) return FALSE;
    std::wstring info;
    if (!source_->GetInfo(&info)) return FALSE;
    CXMLDocument doc(L"INFO");
    if (!doc.LoadXml(info)) return FALSE;
    double frequency = 0;
    // A missing, zero or negative FREQUENCY keeps the former value (1.0 at first), because
    // SetScale divides by it.
    if (doc.GetValue<XMLVALUE::DOUBLE>(0, L"FREQUENCY", &frequency) && frequency > 0)
        frequency_ = frequency;
    const XmlNodeId other = doc.FindByTag(L"OTHERINFO");
    std::wstring otherText;
    if (other && other != kInvalidXmlNodeId && doc.GetXml(otherText, other)) OnOtherInfo(otherText);
    OnInfo(info);
    return TRUE;
}

int64_t CReadData::GetEnd() const {
    int64_t e = 0;
    if (!source_ || !source_->GetEnd(&e)) return 0;
    return e;
}

bool CLogicReadData::Cached(int64_t position, size_t& k) const {
    // Attaching another source forgets too.
    const uint32_t epoch = epoch_.load(std::memory_order_relaxed);
    // seenEpoch_ starts at all ones and epoch_ at 0, so the first lookup comes in here and sets
    // blocks_. A source without block reading gives null, and ReadAhead then returns false.
    if (epoch != seenEpoch_) [[unlikely]] {
        blocks_ = dynamic_cast<IRunBlockReader*>(source_);
        seenEpoch_ = epoch;
        count_ = at_ = 0;
    }
    if (count_ < 2) return false;
    const size_t i = at_;
    if (i + 1 < count_ && starts_[i] <= position && position < starts_[i + 1]) {
        k = i;
        return true;
    }
    // A decoder mostly steps forward, so the following run is tried before the binary search.
    if (i + 2 < count_ && starts_[i + 1] <= position && position < starts_[i + 2]) {
        k = at_ = i + 1;
        return true;
    }
    // The last start only bounds the run before it. With starts 0, 10, 25, 40, position 40 is
    // outside the block; 27 makes upper_bound stop at index 3, so k is 2.
    if (position < starts_[0] || position >= starts_[count_ - 1]) return false;
    k = at_ = static_cast<size_t>(std::upper_bound(starts_, starts_ + count_, position) - starts_) - 1;
    return true;
}

bool CLogicReadData::ReadAhead(int64_t position) const {
    if (!blocks_) return false;
    // Relies on Cached having run first, since that is where blocks_ is set.
    count_ = blocks_->ReadRuns(position, starts_, values_, kBlock);
    at_ = 0;
    return count_ >= 2;
}

int64_t CLogicReadData::ValueAtSlow(int64_t position) const {
    size_t k = 0;
    if (Cached(position, k)) return static_cast<int64_t>(values_[k]);
    uint64_t value = 0;
    if (!source_ || !source_->GetValue(&kFullMask, position, &value)) return 0;
    return static_cast<int64_t>(value);
}

BOOL CLogicReadData::NextEdge(int64_t& position) const {
    int64_t value = 0;
    return NextEdge(position, &value);
}

BOOL CLogicReadData::NextEdgeSlow(int64_t& position, int64_t* next, int64_t knownEnd) const {
    if (!source_) return FALSE;
    // The run after a run of the block is a run of the data, below its end.
    size_t k = 0;
    if (Cached(position, k) || (ReadAhead(position) && Cached(position, k))) [[likely]] {
        position = starts_[k + 1];
        *next = static_cast<int64_t>(values_[k + 1]);
        // The next call then finds its run on the inline path, until the last run of the block is
        // reached and a new block is read from there.
        at_ = k + 1;
        return TRUE;
    }
    uint64_t value = 0;
    int64_t p = position;
    if (!source_->NextRun(&kFullMask, &p, &value)) return FALSE;
    // The move that reaches the data end is no edge: there is no run after the last one.
    int64_t dataEnd = 0;
    if (p <= position) return FALSE;
    // With knownEnd 1000, an edge at 400 is taken without asking for the end. A move to 1000 asks:
    // it is refused if the end is still 1000, and is an edge if the data has grown to 1500.
    if (p >= knownEnd && source_->GetEnd(&dataEnd) && p >= dataEnd) return FALSE;
    position = p;
    *next = static_cast<int64_t>(value);
    return TRUE;
}

BOOL CLogicReadData::SeekLow(int64_t& position) const {
    // One edge is enough because neighbouring runs of a single line differ; the value reached is
    // not tested.
    if (ValueAt(position) == 0) return TRUE;
    return NextEdge(position);
}

BOOL CLogicReadData::SeekHigh(int64_t& position) const {
    if (ValueAt(position) != 0) return TRUE;
    return NextEdge(position);
}
