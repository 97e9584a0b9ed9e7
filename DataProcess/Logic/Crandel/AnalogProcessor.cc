/*
 * Indexes the changes of a bus as minimum/maximum pairs on three levels (summaries, groups,
 * blocks) and answers range queries from the coarsest level that fits. UpdateTo walks the source's
 * changes, converts each value and hands it to TakeChange, which lets CloseSummary store a full
 * summary in the last block. GetRangeMinMax combines the levels and goes back to the source where
 * a range cuts through a summary or a block has no data set. Configure before indexing: summaries
 * already made are not converted again when width or type changes; Reset discards them.
 */
#include "DataProcess/Logic/Crandel/AnalogProcessor.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/xml/XmlDom.h"
#include "platform/number.h"

namespace Orvane3::crandel {
namespace {

constexpr int64_t kLastPosition = std::numeric_limits<int64_t>::max();
const uint64_t kAllBits[2] = {~uint64_t{0}, ~uint64_t{0}};  // wide enough for a summary

// A summary block's data set: 8-byte positions, 16-byte summaries.
constexpr const wchar_t* kBlockInfo =
    L"<WRITE_DATAMANAGER_INFO>\t<INDEX_WIDTH>8</INDEX_WIDTH>\t<DATA_WIDTH>16</DATA_WIDTH>\t"
    L"<TYPE>0</TYPE></WRITE_DATAMANAGER_INFO>";
constexpr const wchar_t* kBlockInit =
    L"<WRITE_DATAMANAGER_INFO><DEFAULTVALUE>0</DEFAULTVALUE><STOREMODE>1</STOREMODE>"
    L"</WRITE_DATAMANAGER_INFO>";

// The same 64 bits order differently by type: all ones is -1 when signed, the largest number when
// unsigned.
bool Less(bool unsigned_order, int64_t a, int64_t b) {
    return unsigned_order ? static_cast<uint64_t>(a) < static_cast<uint64_t>(b) : a < b;
}

}  // namespace

// For width 8, 0x85 has the top bit set: type 1 gives -(0x05) = -5, type 2 fills the upper bits
// and gives -123. With type 0 the value passes unmasked, so bits above the width are kept.
int64_t ConvertValue(uint64_t v, uint32_t width, uint32_t type) {
    if (type == 0 || width == 0 || width > 64) return static_cast<int64_t>(v);
    // A shift by 64 is undefined, so full-width values skip the mask here and the sign extension
    // below.
    if (width < 64) v &= (uint64_t{1} << width) - 1;
    const uint64_t m = uint64_t{1} << (width - 1);
    if (v < m) return static_cast<int64_t>(v);
    if (type == 1) return -static_cast<int64_t>(v & ~m);  // a magnitude below 2^63
    if (width == 64) return static_cast<int64_t>(v);
    return static_cast<int64_t>(v | ~((uint64_t{1} << width) - 1));  // the sign extended
}

void CAnalogDataProcessor::Range::Take(int64_t v) {
    // The initial zeros are no values: without the first take setting both, values 5 to 9 would
    // report a minimum of 0.
    if (!any) {
        minimum = maximum = v;
        any = true;
        return;
    }
    if (Less(unsigned_order, v, minimum)) minimum = v;
    if (Less(unsigned_order, maximum, v)) maximum = v;
}

CAnalogDataProcessor::~CAnalogDataProcessor() {
    std::lock_guard<std::mutex> lock(mutex_);
    RemoveBlocks();
}

// Reads config_, so callers hold mutex_.
int64_t CAnalogDataProcessor::Convert(uint64_t v) const {
    return ConvertValue(v, config_.data_width, config_.data_type);
}

AnalogConfig CAnalogDataProcessor::Config() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return config_;
}

std::vector<uint32_t> CAnalogDataProcessor::BlockIds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint32_t> ids;
    for (const Block& b : blocks_) ids.push_back(b.data ? b.data.id() : 0);
    return ids;
}

// ---- configuration

BOOL CAnalogDataProcessor::Configure(const wchar_t* text) {
    return NoThrow([&] { return ReadConfiguration(text); });
}

BOOL CAnalogDataProcessor::ReadConfiguration(const wchar_t* text) {
    CXMLDOMDocumentHelpPtr doc;
    if (!text || !doc.LoadXmlTextToDocument(text)) return FALSE;
    std::lock_guard<std::mutex> lock(mutex_);
    // Edits a copy, so a bad key after a good one leaves config_ as it was.
    AnalogConfig next = config_;
    const struct {
        const wchar_t* name;
        uint32_t AnalogConfig::*member;
    } keys[] = {{L"DATAWIDTH", &AnalogConfig::data_width},
                {L"DATATYPE", &AnalogConfig::data_type},
                {L"FIRSTBUFFERSIZE", &AnalogConfig::first_buffer_size},
                {L"SECONDBUFFERSIZE", &AnalogConfig::second_buffer_size}};
    for (const auto& key : keys) {
        // The path takes the first match in document order below the root; a NAME on the root
        // itself does not count.
        const xmlNode* element =
            doc.SelectSingleNode(std::wstring(L"(/*//*[@NAME='") + key.name + L"'])[1]");
        std::wstring value;
        if (!element || !GetAttributeText(element, L"VALUE", value)) continue;
        uint64_t number = 0;
        if (!platform::ParseUInt64Exact(value, number) || number > UINT32_MAX) return FALSE;
        next.*key.member = static_cast<uint32_t>(number);
    }
    // Values the conversions and the summaries have no meaning for.
    if (next.data_type > 2 || next.first_buffer_size == 0 || next.second_buffer_size == 0 ||
        next.data_width > 64 || (next.data_type != 0 && next.data_width == 0))
        return FALSE;
    config_ = next;
    return TRUE;
}

// ---- indexing

CAnalogDataProcessor::Block CAnalogDataProcessor::NewBlock() const {
    Block block;
    // Blocks join without a gap: after a block ending at 99 the next one starts at 100.
    block.base = blocks_.empty() ? 0 : blocks_.back().end + 1;
    IDataManagerFactory* factory = Factory();
    // Without a factory or a working data set the block still gets its base; its bounds and groups
    // are kept, and ReadBlockPart reads its inner parts from the source.
    if (!factory) return block;
    IReadDataManager* reader = nullptr;
    IWriteDataManager* writer = nullptr;
    if (!factory->CreateWriteDataManager(kBlockInfo, &reader, &writer) || !reader || !writer)
        return block;
    uint32_t id = 0;
    reader->GetId(&id);
    DataSetRef data = DataSetRef::Adopt(factory, id, reader);
    if (!writer->Initialize(kBlockInit)) return block;
    block.data = std::move(data);
    block.writer = writer;
    return block;
}

void CAnalogDataProcessor::CloseSummary() {
    // A count of 0 with blocks present means the last block is full.
    if (summariesInBlock_ == 0 || blocks_.empty()) {
        blocks_.reserve(blocks_.size() + 1);  // before the data set is made: it cannot leak
        blocks_.push_back(NewBlock());
    }
    Block& block = blocks_.back();
    // Room for the group entry is made before anything is stored, so the push_back below cannot
    // throw after Append has succeeded and leave the block's parts out of step.
    if (block.count % kGroup == 0) block.groups.reserve(block.groups.size() + 1);
    const Summary s{running_.minimum, running_.maximum};
    if (block.count == 0) {
        block.bounds = s;
    } else {
        if (Less(Unsigned(), s.minimum, block.bounds.minimum)) block.bounds.minimum = s.minimum;
        if (Less(Unsigned(), block.bounds.maximum, s.maximum)) block.bounds.maximum = s.maximum;
    }
    if (block.writer) {
        // The data set holds half-open runs relative to base: with base 100 and summaries ending
        // at 139 and 171, the first is stored as [0, 40) and the second as [40, 72).
        const int64_t stored = processedEnd_ + 1 - block.base;
        if (block.writer->Append(block.stored, stored, &s)) {
            block.stored = stored;
        } else {
            // The block's data set is incomplete from here on: its part is read from the source.
            block.data.Close();
            block.writer = nullptr;
        }
    }
    if (block.count % kGroup == 0) {
        block.groups.push_back(s);
    } else {
        Summary& g = block.groups.back();
        if (Less(Unsigned(), s.minimum, g.minimum)) g.minimum = s.minimum;
        if (Less(Unsigned(), g.maximum, s.maximum)) g.maximum = s.maximum;
    }
    block.end = processedEnd_;
    ++block.count;
    if (++summariesInBlock_ >= config_.second_buffer_size) summariesInBlock_ = 0;
    running_ = Range(Unsigned());
    runningCount_ = 0;
}

void CAnalogDataProcessor::TakeChange(int64_t position, int64_t value) {
    // Set first, because CloseSummary takes the end of the summary from it.
    processedEnd_ = position;
    running_.unsigned_order = Unsigned();
    running_.Take(value);
    if (++runningCount_ >= config_.first_buffer_size) CloseSummary();
}

BOOL CAnalogDataProcessor::UpdateTo(int64_t target) {
    std::lock_guard<std::mutex> lock(mutex_);
    return NoThrow([&] { return Index(target); });
}

// TRUE means the target was reached or already passed. With changes at 0, 10 and 25, a target of
// 20 takes 10 and returns FALSE; a target of 25 then takes 25 and returns TRUE.
BOOL CAnalogDataProcessor::Index(int64_t target) {
    IBasicDataManager* source = Source();
    if (target <= 0 || target == kLastPosition || !source) return FALSE;
    uint64_t s = 0;
    if (!started_) {
        // NextRun yields later changes, so the value at position 0 is taken separately.
        if (!source->GetValue(kAllBits, 0, &s)) return FALSE;
        started_ = true;
        TakeChange(0, Convert(s));
    }
    if (processedEnd_ >= target) return TRUE;
    int64_t end = 0;
    source->GetEnd(&end);
    for (;;) {
        int64_t q = processedEnd_;
        s = 0;
        // A source that does not move forward would keep the loop running, so it ends the call.
        if (!source->NextRun(kAllBits, &q, &s) || q <= processedEnd_) return FALSE;
        if (q >= end && (!source->GetEnd(&end) || q >= end)) return FALSE;  // the data end
        if (q > target) return FALSE;  // taken by a later call that reaches it
        TakeChange(q, Convert(s));
        if (q == target) return TRUE;
    }
}

// The caller holds mutex_. Clearing started_ makes the next Index begin again at position 0.
void CAnalogDataProcessor::RemoveBlocks() {
    blocks_.clear();
    started_ = false;
    runningCount_ = 0;
    running_ = Range(Unsigned());
    summariesInBlock_ = 0;
    processedEnd_ = 0;
}

BOOL CAnalogDataProcessor::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    RemoveBlocks();
    return TRUE;
}

// ---- range query

bool CAnalogDataProcessor::ReadRaw(int64_t after, int64_t upto, Range& range) const {
    // Takes the changes in (after, upto]. Callers stay at or below processedEnd_, which is itself
    // an indexed position, so a source that stops short of upto is a failure.
    IBasicDataManager* source = Source();
    int64_t q = after;
    while (q < upto) {
        uint64_t s = 0;
        const int64_t before = q;
        if (!source->NextRun(kAllBits, &q, &s) || q <= before) return false;
        if (q > upto) break;
        range.Take(Convert(s));
    }
    return true;
}

bool CAnalogDataProcessor::SummaryAt(const Block& block, int64_t position, uint64_t& k) const {
    return block.data->FindRun(position - block.base, &k) && k < block.count;
}

bool CAnalogDataProcessor::SummaryEnd(const Block& block, uint64_t k, int64_t& position) const {
    int64_t next = 0;
    // A summary ends one position before the next run: base 100 and run 1 at 40 give 100 + 40 - 1
    // = 139.
    if (!block.data->GetRunPosition(k + 1, &next)) return false;
    position = block.base + next - 1;
    return true;
}

bool CAnalogDataProcessor::ReadSummaries(const Block& block, uint64_t from, uint64_t to,
                                         Range& range) const {
    int64_t p = 0;
    Summary s{};
    if (!block.data->GetRunPosition(from, &p) || !block.data->GetValue(kAllBits, p, &s))
        return false;
    range.Take(s);
    for (uint64_t k = from + 1; k < to; ++k) {
        if (!block.data->NextRun(kAllBits, &p, &s)) return false;
        range.Take(s);
    }
    return true;
}

// Summaries [from, to) of the block: whole groups from their bounds, the rest read.
bool CAnalogDataProcessor::ReadSummaryRange(const Block& block, uint64_t from, uint64_t to,
                                            Range& range) const {
    // Rounds from up and to down to whole groups: for [5, 40) that is group 1, with summaries 5 to
    // 15 and 32 to 39 read singly. A group still being filled is thus read by its summaries.
    const uint64_t first_group = (from + kGroup - 1) / kGroup, last_group = to / kGroup;
    if (first_group >= last_group) return ReadSummaries(block, from, to, range);
    if (from < first_group * kGroup && !ReadSummaries(block, from, first_group * kGroup, range))
        return false;
    for (uint64_t g = first_group; g < last_group; ++g) range.Take(block.groups[g]);
    return last_group * kGroup >= to || ReadSummaries(block, last_group * kGroup, to, range);
}

// The block's changes in (done, upto] into the range; done moves on.
bool CAnalogDataProcessor::ReadBlockPart(const Block& block, int64_t& done, int64_t upto,
                                         Range& range) const {
    // A block after the first starts at done + 1 when done lies before it, so all its changes are
    // wanted. The first block, with base 0, does not take this way.
    if (done < block.base && block.end <= upto) {
        range.Take(block.bounds);  // the whole block
        done = block.end;
        return true;
    }
    const int64_t last = std::min(block.end, upto);
    if (!block.data) {
        if (!ReadRaw(done, last, range)) return false;
        done = last;
        return true;
    }
    // The first whole summary: the one after the summary that holds done.
    uint64_t first = 0;
    if (done >= block.base) {
        int64_t q = 0;
        // The summary holding done may include changes before the range, so its remainder is read
        // from the source.
        if (!SummaryAt(block, done, first) || !SummaryEnd(block, first, q)) return false;
        if (q >= last) {
            if (!ReadRaw(done, last, range)) return false;
            done = last;
            return true;
        }
        if (!ReadRaw(done, q, range)) return false;
        done = q;
        ++first;
    }
    // One past the last whole summary: every summary that ends at or before upto.
    uint64_t stop = block.count;
    // With summaries ending at 139, 171 and 210, done 120 and upto 190: (120, 139] is read raw,
    // the summary ending at 171 is taken, and (171, 190] is read raw below.
    if (upto < block.end) {
        int64_t q = 0;
        if (!SummaryAt(block, upto, stop) || !SummaryEnd(block, stop, q)) return false;
        // The summary holding upto counts as whole just when it ends there.
        if (q == upto) ++stop;
    }
    if (first < stop) {
        if (!ReadSummaryRange(block, first, stop, range) || !SummaryEnd(block, stop - 1, done))
            return false;
    }
    if (done < last) {
        if (!ReadRaw(done, last, range)) return false;
        done = last;
    }
    return true;
}

BOOL CAnalogDataProcessor::GetRangeMinMax(const void*, int64_t begin, int64_t end,
                                          ValueBuffer* buffer) {
    if (!buffer || !buffer->data) return FALSE;
    std::lock_guard<std::mutex> lock(mutex_);
    IBasicDataManager* source = Source();
    if (!source || !started_) return FALSE;
    const int64_t e = std::min(end, processedEnd_ + 1);  // the indexed positions
    const int64_t b = std::max<int64_t>(begin, 0);
    if (b >= e) return FALSE;
    Range range(Unsigned());
    uint64_t s = 0;
    // The value in force at b may come from a change before b, which the reads of (b, upto] would
    // miss.
    if (!source->GetValue(kAllBits, b, &s)) return FALSE;
    range.Take(Convert(s));
    // The changes in (b, e - 1].
    int64_t done = b;
    const int64_t upto = e - 1;
    // A block ending at or before done has nothing left to give; this finds the first one that
    // ends later.
    auto block = std::upper_bound(blocks_.begin(), blocks_.end(), done,
                                  [](int64_t p, const Block& x) { return p < x.end; });
    for (; block != blocks_.end() && done < upto; ++block)
        if (!ReadBlockPart(*block, done, upto, range)) return FALSE;
    if (done < upto && !ReadRaw(done, upto, range)) return FALSE;  // the running part
    const MinMax answer{range.minimum, range.maximum};
    std::memcpy(buffer->data, &answer, sizeof answer);
    return TRUE;
}

// ---- single values, converted

BOOL CAnalogDataProcessor::GetValue(const void* mask, int64_t position, void* value) {
    IBasicDataManager* source = Source();
    if (!source || !value) return FALSE;
    uint64_t s = 0;
    // The source is read outside the lock; mutex_ guards the configuration used by Convert.
    if (!source->GetValue(mask, position, &s)) return FALSE;
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t v = Convert(s);
    std::memcpy(value, &v, sizeof v);
    return TRUE;
}

BOOL CAnalogDataProcessor::NextRun(const void* mask, int64_t* position, void* value) {
    IBasicDataManager* source = Source();
    if (!source || !value) return FALSE;
    uint64_t s = 0;
    if (!source->NextRun(mask, position, &s)) return FALSE;
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t v = Convert(s);
    std::memcpy(value, &v, sizeof v);
    return TRUE;
}

BOOL CAnalogDataProcessor::PrevRun(const void* mask, int64_t* position, void* value) {
    IBasicDataManager* source = Source();
    if (!source || !value) return FALSE;
    uint64_t s = 0;
    if (!source->PrevRun(mask, position, &s)) return FALSE;
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t v = Convert(s);
    std::memcpy(value, &v, sizeof v);
    return TRUE;
}

// Gives the last indexed change, not the source's end, so 0 can also mean that nothing has been
// indexed yet.
BOOL CAnalogDataProcessor::GetEnd(int64_t* end) {
    if (!end) return FALSE;
    std::lock_guard<std::mutex> lock(mutex_);
    *end = processedEnd_;
    return TRUE;
}

BOOL CAnalogDataProcessor::IsValid(int) {
    return TRUE;
}

// Nothing to answer: TRUE, nothing written.
BOOL CAnalogDataProcessor::GetRunCount(uint64_t*) {
    return TRUE;
}
BOOL CAnalogDataProcessor::FindRun(int64_t, uint64_t*) {
    return TRUE;
}
BOOL CAnalogDataProcessor::GetRunPosition(uint64_t, int64_t*) {
    return TRUE;
}
BOOL CAnalogDataProcessor::GetValueName(uint32_t, const uint64_t*, std::wstring*) {
    return TRUE;
}
BOOL CAnalogDataProcessor::GetRunValue(uint64_t, void*) {
    return TRUE;
}
BOOL CAnalogDataProcessor::GetInfo(std::wstring*) {
    return TRUE;
}
BOOL CAnalogDataProcessor::Query(const wchar_t*, std::wstring*) {
    return TRUE;
}
BOOL CAnalogDataProcessor::GetLast(int64_t*, void*) {
    return TRUE;
}

}  // namespace Orvane3::crandel
