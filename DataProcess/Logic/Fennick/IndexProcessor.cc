/*
 * Classifies the runs of a source against a packet table and answers searches for packets by type
 * and position. UpdateTo drives IndexTo, which reads complete runs, classifies them, works out a
 * step back for each packet and hands batches to Publish. Binding a source reads its description,
 * replaces the table when one is built and may clear the index. The reading calls search packets_
 * and byType_ for a selector that arrives in the caller's cell, and several write the type found
 * back into it. indexMutex_ serialises changes to the index, lock_ guards what readers see, and
 * indexMutex_ is taken first.
 */
#include "DataProcess/Logic/Fennick/IndexProcessor.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/procfw/SourceInfo.h"
#include "common/xml/XmlDom.h"
#include "platform/number.h"

namespace Orvane3::fennick {
namespace {

constexpr uint64_t kAllBits = std::numeric_limits<uint64_t>::max();
constexpr size_t kBatch = 4096;  // runs indexed between two publications
constexpr size_t kBlock = 256;   // runs read from the source at a time

// The selector in the first 32 bits of a mask cell: 0 when the cell is 0 (or there is none),
// else its low 16 bits.
uint32_t MaskSelector(const void* mask) {
    if (!mask) return 0;
    uint32_t v;
    std::memcpy(&v, mask, sizeof v);
    return v ? (v & 0xFFFF) : 0;
}

void WriteSelector(const void* mask, uint32_t selector) {
    // The mask cell carries the answer back: the readers of this index pass a writable cell.
    if (mask) std::memcpy(const_cast<void*>(mask), &selector, sizeof selector);
}

// The selector of a 64-bit in/out cell.
uint32_t CellSelector(uint64_t cell) {
    return cell ? static_cast<uint32_t>(cell & 0xFFFF) : 0;
}

void WriteValue(void* value, uint64_t v) {
    if (value) std::memcpy(value, &v, sizeof v);
}

}  // namespace

std::wstring CDataProcessor::LastError() const {
    std::shared_lock<std::shared_mutex> lock(lock_);
    return error_;
}

// ---- binding and the tables

BOOL CDataProcessor::SetSource(uint32_t key, uint32_t source) {
    // Held while the source changes, so no indexing pass runs across the switch. OnSourceBound
    // calls IndexTo without locking indexMutex_ itself: it counts on the mutex being held and must
    // not lock it again.
    std::lock_guard<std::mutex> indexing(indexMutex_);
    return NoThrow([&] { return procfw::CDataProcessor::SetSource(key, source); });
}

// The caller holds lock_ exclusively. byType_ gets one empty list per type, so that searches can
// index it by selector, and counts_ keeps at least one slot, so that id 0 can be counted even
// without types.
void CDataProcessor::ClearIndex() {
    packets_.clear();
    tails_.clear();
    seen_ = {};
    byType_.assign(Types(), {});
    counts_.assign(std::max<uint32_t>(Types(), 1), 0);
    processedEnd_ = 0;
}

BOOL CDataProcessor::OnSourceBound(uint32_t previous) {
    std::wstring text, error;
    PacketTable table;
    ExplainTable explain;
    const bool described = procfw::GetSourceDescription(Source(), text);
    // A source without a description counts as kNoCode, which is neither refused nor built, so the
    // present table stays.
    const TableRead read =
        described ? ReadDescription(text, table, explain, error) : TableRead::kNoCode;
    bool restart = previous != BoundId();
    bool reindex = false;
    {
        std::unique_lock<std::shared_mutex> lock(lock_);
        if (described) description_ = text;
        refused_ = read == TableRead::kRefused;
        error_ = refused_ ? error : std::wstring();
        if (read == TableRead::kBuilt) {
            // Must run before the move below empties table; with other kinds the ids in the old
            // records would no longer fit.
            if (!table.SameKinds(table_)) restart = true;
            table_ = std::move(table);
            explain_ = std::move(explain);
        }
        if (restart) {
            // The index belongs to the data set and the table it was made with.
            reindex = processedEnd_ > 0 && !refused_;
            // Runs after the new table is in place, because ClearIndex sizes its lists by Types(),
            // and after reindex has looked at processedEnd_, which it sets to 0.
            ClearIndex();
        }
    }
    // Outside the block above because Publish locks lock_ exclusively, which the same thread must
    // not do twice. Target 0 indexes up to the source's present end.
    if (reindex) IndexTo(0);
    return refused_ ? FALSE : TRUE;
}

// ---- indexing

void CDataProcessor::IndexTo(int64_t target) {
    IBasicDataManager* source = Source();
    if (!source) return;
    if (target == 0 && !source->GetEnd(&target)) return;
    int64_t end = processedEnd_;  // written only here and by Reset, both under indexMutex_
    if (end >= target) return;
    uint64_t value = 0;
    if (!source->GetValue(&kAllBits, end, &value)) return;  // nothing at the processed end yet
    std::vector<Indexed> batch;
    batch.reserve(kBatch);
    // The runs seen move on with what is published: a batch left out is read again.
    Seen seen = seen_;
    // The runs are read a block at a time where the source offers it; the last run of a
    // block, which may be the data's last, is stepped over as the source steps.
    IRunBlockReader* const blocks = dynamic_cast<IRunBlockReader*>(source);
    int64_t starts[kBlock];
    uint64_t values[kBlock];
    size_t count = 0, at = 0;
    PacketTable::Hints hints;
    while (end < target) {
        int64_t next = end;
        uint64_t following = 0;
        // Entry at is the run now starting at end, so the entry after it gives both where that run
        // stops and the value of the following one.
        if (at + 1 < count) {
            next = starts[++at];
            following = values[at];
        } else if (blocks && (count = blocks->ReadRuns(end, starts, values, kBlock)) >= 2) {
            // Entry 0 is the run at end itself, already known, so the block is used from entry 1.
            // A block of n runs completes n - 1 of them.
            at = 1;
            next = starts[1];
            following = values[1];
        } else {
            // Drops what is left of a shorter read, so that the first branch does not take stale
            // entries.
            count = at = 0;
            // The last run of the source has no next change: it stays unindexed until a later call
            // finds one.
            if (!source->NextRun(&kAllBits, &next, &following) || next <= end) break;
        }
        // The run [end, next) is complete: classify it.
        const Classified classified = table_.Classify(value, hints);
        const uint16_t id = classified.id;
        TailRecord tail;
        if (table_.IsPacket(id)) tail = StepBack(seen, end, next, value, classified);
        // Runs that are no packets go in as well, because Publish counts every type and moves the
        // processed end over them.
        batch.push_back({next, id, tail});
        // Shifted after StepBack, which gets the current run separately and expects runs[0] to be
        // the one before it.
        seen.runs[1] = seen.runs[0];
        seen.runs[0] = {end, value, classified};
        seen.count = std::min(seen.count + 1, 2);
        end = next;
        value = following;
        if (batch.size() == kBatch) {
            // On failure seen_ and processedEnd_ stay at the last published batch, so a later call
            // resumes from there.
            if (!Publish(batch)) return;
            seen_ = seen;
            batch.clear();
        }
    }
    if (Publish(batch)) seen_ = seen;
}

TailRecord CDataProcessor::StepBack(const Seen& seen, int64_t start, int64_t end,
                                    uint64_t value, const Classified& classified) const {
    // The source's PrevRun from end - 2 over the runs seen: into the run containing it, or the
    // one before when it is a run's start; nothing before the first run or at position 0.
    TailRecord tail;
    // For a run [5, 20) the probe is 18, inside the run, which gives start 5. For [10, 12) it is
    // 10, the run's own start, so the run before is taken. For [10, 11) it is 9: the run before,
    // or the one before that when a run starts at 9.
    const int64_t probe = end - 2;
    if (probe <= 0) return tail;
    // Three runs are enough: each is at least one sample long, so end - 2 lies no further back
    // than the start of the previous run.
    const SeenRun runs[3] = {{start, value, classified}, seen.runs[0], seen.runs[1]};
    const int known = 1 + seen.count;
    int k = 0;
    while (k < known && runs[k].start > probe) ++k;
    if (k < known && runs[k].start == probe) ++k;
    // Past the runs kept only from the data set's first run, which has nothing before it.
    if (k >= known) return tail;
    const Classified& found = runs[k].classified;
    tail.start = runs[k].start;
    tail.value = found.value;
    tail.id = found.id;
    tail.moved = true;
    return tail;
}

bool CDataProcessor::Publish(const std::vector<Indexed>& batch) {
    if (batch.empty()) return true;
    std::unique_lock<std::shared_mutex> lock(lock_);
    // Room first, so that a batch is published whole or not at all.
    std::vector<size_t> packets(byType_.size(), 0);
    size_t total = 0;
    for (const Indexed& run : batch)
        if (table_.IsPacket(run.id)) ++packets[run.id], ++total;
    // Room grows geometrically: reserving just what this batch needs would copy the whole
    // index again at every batch.
    auto room = [](auto& list, size_t more) {
        const size_t needed = list.size() + more;
        if (needed > list.capacity()) list.reserve(std::max(needed, list.capacity() * 2));
    };
    // The lists grow here; the push_backs below stay within the reserved room and cannot fail
    // halfway, which would leave packets_, tails_ and byType_ out of step.
    try {
        room(packets_, total);
        room(tails_, total);
        for (size_t id = 0; id < packets.size(); ++id)
            if (packets[id]) room(byType_[id], packets[id]);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (const Indexed& run : batch) {
        const uint64_t ordinal = counts_[run.id]++;
        if (table_.IsPacket(run.id)) {
            // Taken before the push_back, so the size is the index the new record is about to get.
            byType_[run.id].push_back(packets_.size());
            packets_.push_back({run.end, run.id, ordinal});
            tails_.push_back(run.tail);
        }
    }
    processedEnd_ = batch.back().end;
    return true;
}

BOOL CDataProcessor::UpdateTo(int64_t position) {
    std::lock_guard<std::mutex> indexing(indexMutex_);
    // Failures inside are not reported: callers learn from GetEnd how far the index got.
    NoThrow([&] {
        IndexTo(position);
        return TRUE;
    });
    return TRUE;
}

BOOL CDataProcessor::Reset() {
    std::lock_guard<std::mutex> indexing(indexMutex_);
    std::unique_lock<std::shared_mutex> lock(lock_);
    ClearIndex();
    return TRUE;
}

// ---- searches over the packet list

int64_t CDataProcessor::LastRecordAtOrBefore(int64_t p) const {
    // Positions in packets_ ascend. With records at 10 and 20, position 10 gives index 0, 19 gives
    // 0 and 9 gives -1.
    auto it = std::upper_bound(packets_.begin(), packets_.end(), p,
                               [](int64_t x, const PacketRecord& r) { return x < r.position; });
    return it == packets_.begin() ? -1 : (it - packets_.begin()) - 1;
}

int64_t CDataProcessor::FirstOfTypeAfter(uint32_t id, int64_t p) const {
    const auto& list = byType_[id];
    // byType_ holds indexes into packets_ in rising order, so a binary search through them works
    // on positions as well. A record exactly at p is passed over.
    auto it = std::upper_bound(list.begin(), list.end(), p,
                               [&](int64_t x, uint64_t k) { return x < packets_[k].position; });
    return it == list.end() ? -1 : static_cast<int64_t>(*it);
}

int64_t CDataProcessor::LastOfTypeBefore(uint32_t id, int64_t p) const {
    const auto& list = byType_[id];
    auto it = std::lower_bound(list.begin(), list.end(), p,
                               [&](uint64_t k, int64_t x) { return packets_[k].position < x; });
    return it == list.begin() ? -1 : static_cast<int64_t>(*(it - 1));
}

int64_t CDataProcessor::LastOfTypeAtOrBefore(uint32_t id, int64_t p) const {
    const auto& list = byType_[id];
    auto it = std::upper_bound(list.begin(), list.end(), p,
                               [&](int64_t x, uint64_t k) { return x < packets_[k].position; });
    return it == list.begin() ? -1 : static_cast<int64_t>(*(it - 1));
}

// Finding nothing still returns TRUE, with position 0 and selector 0, so readers must look at the
// selector.
BOOL CDataProcessor::AnswerRecord(const void* mask, int64_t* position, int64_t k,
                                  uint32_t selector) const {
    *position = k < 0 ? 0 : packets_[k].position;
    WriteSelector(mask, k < 0 ? 0 : selector);
    return TRUE;
}

Classified CDataProcessor::ClassifyAt(IBasicDataManager* source, int64_t p, bool& ok) const {
    uint64_t v = 0;
    ok = source->GetValue(&kAllBits, p, &v) != FALSE;
    return table_.Classify(v);
}

// ---- reading with selectors

BOOL CDataProcessor::GetValue(const void* mask, int64_t position, void* value) {
    std::shared_lock<std::shared_mutex> lock(lock_);
    IBasicDataManager* source = Source();
    // Positions at or past the processed end belong to a run not yet indexed.
    if (!source || position >= processedEnd_) return FALSE;
    if (MaskSelector(mask) == 0) {
        bool ok = false;
        const Classified c = ClassifyAt(source, position, ok);
        if (!ok) return FALSE;
        WriteSelector(mask, c.id);
        WriteValue(value, c.value);
        return TRUE;
    }
    // Which packet the position belongs to.
    WriteSelector(mask, 0);
    // A record's position is the end of its packet, so this is the last packet that ended at or
    // before the position. When there is none, the selector stays 0.
    const int64_t i = LastRecordAtOrBefore(position);
    if (i < 0) return FALSE;
    const PacketRecord& record = packets_[i];
    // No later packet exists to set a limit, so the last one owns everything up to the processed
    // end.
    if (static_cast<size_t>(i) + 1 == packets_.size()) {
        WriteSelector(mask, record.id);
        return TRUE;
    }
    // A step back from two samples before the next packet's end, as indexing took it.
    int64_t probe = packets_[i + 1].position - 2;
    uint16_t type = 0;
    const TailRecord& tail = tails_[i + 1];
    if (tail.moved) {
        probe = tail.start;
        type = tail.id;
        WriteValue(value, tail.value);
    }
    // Say the next packet's step back gave start 20 with id 0: position 15 is answered with the
    // record's type, while 25 leaves selector 0 and returns FALSE. With any other id there, both
    // get the record's type.
    if (type != 0 || probe >= position) {
        WriteSelector(mask, record.id);
        return TRUE;
    }
    return FALSE;
}

BOOL CDataProcessor::NextRun(const void* mask, int64_t* position, void* value) {
    std::shared_lock<std::shared_mutex> lock(lock_);
    IBasicDataManager* source = Source();
    if (!source || !position) return FALSE;
    const uint32_t s = MaskSelector(mask);
    const uint32_t types = Types();
    if (s == 0) {
        // The run stepped over is the one classified.
        uint64_t old = 0, next_value = 0;
        int64_t q = *position;
        if (!source->GetValue(&kAllBits, q, &old) || !source->NextRun(&kAllBits, &q, &next_value))
            return FALSE;
        const Classified c = table_.Classify(old);
        WriteSelector(mask, c.id);
        WriteValue(value, c.value);
        *position = q;
        return TRUE;
    }
    // Types that are no packets have no records, so the source is walked until a run of another
    // type starts. Reaching the end gives selector 0 and still TRUE.
    if (s < types && !table_.IsPacket(s)) {
        int64_t end = 0;
        source->GetEnd(&end);
        int64_t q = *position;
        for (;;) {
            uint64_t v = 0;
            if (!source->NextRun(&kAllBits, &q, &v) || q >= end) {
                WriteSelector(mask, 0);
                *position = q;
                return TRUE;
            }
            const Classified c = table_.Classify(v);
            if (c.id != s) {
                WriteSelector(mask, c.id);
                *position = q;
                return TRUE;
            }
        }
    }
    if (s < types) return AnswerRecord(mask, position, FirstOfTypeAfter(s, *position), s);
    // Every packet type.
    if (packets_.empty()) {
        WriteSelector(mask, 0);
        return TRUE;
    }
    // The search gives -1 when no record lies at or before the position, so adding 1 picks record
    // 0; otherwise it picks the one after the record found.
    const int64_t k = LastRecordAtOrBefore(*position) + 1;
    if (static_cast<size_t>(k) >= packets_.size()) {
        // Running out of records is told apart from an empty list, which gives selector 0 and
        // TRUE.
        WriteSelector(mask, kNoMorePackets);
        return FALSE;
    }
    *position = packets_[k].position;
    WriteSelector(mask, packets_[k].id);
    return TRUE;
}

BOOL CDataProcessor::PrevRun(const void* mask, int64_t* position, void* value) {
    std::shared_lock<std::shared_mutex> lock(lock_);
    IBasicDataManager* source = Source();
    if (!source || !position) return FALSE;
    const uint32_t s = MaskSelector(mask);
    const uint32_t types = Types();
    if (s == 0) {
        int64_t q = *position;
        uint64_t v = 0;
        if (!source->PrevRun(&kAllBits, &q, &v)) {
            WriteValue(value, 0);
            return FALSE;
        }
        const Classified c = table_.Classify(v);
        WriteSelector(mask, c.id);
        WriteValue(value, c.value);
        *position = q;
        return TRUE;
    }
    // Records hold no value, so every selector but 0 gives value 0.
    WriteValue(value, 0);
    if (s < types && !table_.IsPacket(s)) {
        int64_t q = *position;
        for (;;) {
            uint64_t v = 0;
            if (!source->PrevRun(&kAllBits, &q, &v)) {
                WriteSelector(mask, 0);
                break;
            }
            const Classified c = table_.Classify(v);
            if (c.id != s) {
                WriteSelector(mask, c.id);
                break;
            }
        }
        *position = q;
        return TRUE;
    }
    if (s < types) return AnswerRecord(mask, position, LastOfTypeBefore(s, *position), s);
    if (packets_.empty()) {
        WriteSelector(mask, 0);
        return TRUE;
    }
    // The last record before the position.
    auto it = std::lower_bound(packets_.begin(), packets_.end(), *position,
                               [](const PacketRecord& r, int64_t x) { return r.position < x; });
    if (it == packets_.begin()) {
        *position = 0;
        WriteSelector(mask, 0);
    } else {
        *position = (it - 1)->position;
        WriteSelector(mask, (it - 1)->id);
    }
    return TRUE;
}

BOOL CDataProcessor::GetRunCount(uint64_t* count) {
    if (!count) return FALSE;
    std::shared_lock<std::shared_mutex> lock(lock_);
    // count brings the selector in and takes the number out. Types that are no packets have counts
    // too, while a selector beyond the table gives the number of all packets.
    const auto s = static_cast<uint32_t>(*count);
    if (s == 0)
        *count = 0;
    else if (s < Types())
        *count = counts_[s];
    else
        *count = packets_.size();
    return TRUE;
}

BOOL CDataProcessor::FindRun(int64_t position, uint64_t* run) {
    if (!run) return FALSE;
    std::shared_lock<std::shared_mutex> lock(lock_);
    // run is both the selector and the answer: an index into all packets, or the ordinal within
    // one type. A result of 0 means the first one or none at all.
    const uint32_t s = CellSelector(*run);
    if (s == 0 || s >= Types()) {
        const int64_t k = LastRecordAtOrBefore(position);
        *run = k < 0 ? 0 : static_cast<uint64_t>(k);
    } else {
        const int64_t k = LastOfTypeAtOrBefore(s, position);
        *run = k < 0 ? 0 : packets_[k].ordinal;
    }
    return TRUE;
}

BOOL CDataProcessor::GetRunPosition(uint64_t run, int64_t* position) {
    if (!position) return FALSE;
    std::shared_lock<std::shared_mutex> lock(lock_);
    // Read before the cell is overwritten; the low 32 bits of run are the number asked for.
    const uint32_t s = CellSelector(static_cast<uint64_t>(*position));
    const uint64_t k = run & 0xFFFFFFFFu;
    if (s == 0 || s >= Types()) {
        *position = k < packets_.size() ? packets_[k].position : 0;
    } else {
        // The records of a packet type are its runs in order: the k-th has ordinal k.
        const auto& list = byType_[s];
        *position = k < list.size() ? packets_[list[k]].position : 0;
    }
    return FALSE;  // the answer is in the cell: readers take it from there
}

BOOL CDataProcessor::GetEnd(int64_t* end) {
    if (!end) return FALSE;
    std::shared_lock<std::shared_mutex> lock(lock_);
    *end = processedEnd_;
    return TRUE;
}

BOOL CDataProcessor::GetValueName(uint32_t category, const uint64_t* value, std::wstring* name) {
    if (!value || !name) return FALSE;
    std::shared_lock<std::shared_mutex> lock(lock_);
    auto frame = explain_.find(category);
    if (frame == explain_.end()) return FALSE;
    auto text = frame->second.find(*value);
    if (text == frame->second.end()) return FALSE;
    *name = text->second;
    return TRUE;
}

BOOL CDataProcessor::GetInfo(std::wstring* info) {
    if (!info) return FALSE;
    std::shared_lock<std::shared_mutex> lock(lock_);
    *info = description_;
    return TRUE;
}

BOOL CDataProcessor::Query(const wchar_t* request, std::wstring* answer) {
    return NoThrow([&] { return PacketCount(request, answer); });
}

BOOL CDataProcessor::PacketCount(const wchar_t* request, std::wstring* answer) const {
    if (!request || !answer || std::wstring_view(request) != L"PACKETCOUNT") return FALSE;
    std::shared_lock<std::shared_mutex> lock(lock_);
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(L"<INFO TYPE=\"STR_DB\"></INFO>")) return FALSE;
    xmlNode* root = doc.GetDocumentElement();
    for (const PacketType& row : table_.Rows()) {
        if (!row.packet) continue;
        xmlNode* item = AppendChildElement(root, L"ITEM");
        AddAttribute(item, L"ID", platform::FormatUInt(row.id));
        AddAttribute(item, L"ARGUMENT", row.name);
        AddAttribute(item, L"VALUE", platform::FormatUInt(counts_[row.id]));
    }
    *answer = doc.GetXml(TRUE);
    return TRUE;
}

BOOL CDataProcessor::Configure(const wchar_t* text) {
    return NoThrow([&] { return MergeSources(text); });
}

BOOL CDataProcessor::MergeSources(const wchar_t* text) {
    if (!text) return FALSE;
    {
        // A decoder configures its output again before every pass; the same configuration over
        // the same source and description merges to the description there is.
        // (Binding a source again sets the description afresh.)
        std::lock_guard<std::mutex> indexing(indexMutex_);
        std::wstring info;
        if (BoundId() && procfw::GetSourceDescription(Source(), info)) {
            std::shared_lock<std::shared_mutex> lock(lock_);
            // The third comparison fails when a new binding has replaced the description, which
            // forces a fresh merge.
            if (mergedConfig_ == text && info == mergedInfo_ &&
                description_ == mergedDescription_)
                return refused_ ? FALSE : TRUE;
        }
    }
    CXMLDOMDocumentHelpPtr config;
    if (!config.LoadXmlTextToDocument(text)) return FALSE;
    const xmlNode* sources = config.SelectSingleNode(L"(/*//SOURCES)[1]");
    if (!sources) sources = config.GetDocumentElement();
    std::lock_guard<std::mutex> indexing(indexMutex_);  // no rebinding meanwhile
    // Without a source nothing is merged or remembered, so configuring has to be repeated after
    // binding.
    if (!BoundId()) return TRUE;
    std::wstring info;
    if (!procfw::GetSourceDescription(Source(), info)) return FALSE;
    CXMLDOMDocumentHelpPtr merged;
    // A source description that does not parse is replaced by an empty root, so the sources still
    // have a place to go.
    if (!merged.LoadXmlTextToDocument(info))
        merged.LoadXmlTextToDocument(L"<DATAINFO VERSION=\"1.0\"/>");
    xmlNode* root = merged.GetDocumentElement();
    // The node belongs to config's tree, so a deep copy made for merged is attached; if attaching
    // fails nobody owns the copy and it is freed here.
    if (xmlNode* copy = xmlDocCopyNode(const_cast<xmlNode*>(sources), merged.get(), 1))
        if (!xmlAddChild(root, copy)) xmlFreeNode(copy);
    std::unique_lock<std::shared_mutex> lock(lock_);
    description_ = merged.GetXml(TRUE);
    mergedConfig_ = text;
    mergedInfo_ = std::move(info);
    mergedDescription_ = description_;
    return refused_ ? FALSE : TRUE;
}

// ---- passed on, or not offered

BOOL CDataProcessor::GetLast(int64_t* position, void* value) {
    std::shared_lock<std::shared_mutex> lock(lock_);
    IBasicDataManager* source = Source();
    // Goes straight to the source: selectors do not apply and the answer may lie past the
    // processed end.
    return source ? source->GetLast(position, value) : FALSE;
}

BOOL CDataProcessor::IsValid(int) {
    return TRUE;
}

BOOL CDataProcessor::GetRangeMinMax(const void*, int64_t, int64_t, ValueBuffer*) {
    return FALSE;
}

BOOL CDataProcessor::GetRunValue(uint64_t, void*) {
    return FALSE;
}

}  // namespace Orvane3::fennick
