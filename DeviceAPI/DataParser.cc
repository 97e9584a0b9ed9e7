#include "DeviceAPI/DataParser.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/xml/XmlDom.h"
#include "platform/number.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Orvane3 {
namespace {

constexpr uint32_t kRepeatBit = 0x80000000u;
constexpr uint32_t kCountMask = 0x3FFFFFFFu;
constexpr double kHighSpeedRate = 1000000000.0;

// The first word in [p, end) that differs from v, or end.  Short runs are the common case
// in busy captures: a few words are compared one by one before the vector loop starts.
inline const uint32_t* FindChange(const uint32_t* p, const uint32_t* end, uint32_t v) {
    if (end - p < 4) {
        while (p < end && *p == v) ++p;
        return p;
    }
    if (p[0] != v) return p;
    if (p[1] != v) return p + 1;
    if (p[2] != v) return p + 2;
    if (p[3] != v) return p + 3;
    p += 4;
#if defined(__SSE2__)
    const __m128i pattern = _mm_set1_epi32(static_cast<int>(v));
    while (end - p >= 4) {
        const __m128i e =
            _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), pattern);
        const int bits = _mm_movemask_epi8(e);
        if (bits != 0xFFFF) return p + __builtin_ctz(~bits & 0xFFFF) / 4;
        p += 4;
        if (end - p < 16) continue;
        // A long run: sixteen words a step.
        const auto* q = reinterpret_cast<const __m128i*>(p);
        const __m128i all =
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(q), pattern),
                                        _mm_cmpeq_epi32(_mm_loadu_si128(q + 1), pattern)),
                          _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(q + 2), pattern),
                                        _mm_cmpeq_epi32(_mm_loadu_si128(q + 3), pattern)));
        if (_mm_movemask_epi8(all) == 0xFFFF) p += 16;
    }
#endif
    while (p < end && *p == v) ++p;
    return p;
}

}  // namespace

CDataParser::CDataParser(CThessenBase& device) : device_(device) {}

CDataParser::~CDataParser() = default;

BOOL CDataParser::Abort() {
    abort_ = 1;
    return TRUE;
}

uint32_t CDataParser::GetProgress() const {
    const uint64_t total = total_.load();
    if (total == 0) return 100;
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t(done_.load()) * 100 / total, 100));
}

ReadRange CDataParser::ComputeReadRange(const MemoryBlock& w, uint32_t status) {
    ReadRange r;
    const uint64_t size = uint64_t(w[1]) + 1;
    const bool wrapped = status & kMemoryWrapped, triggered = status & kMemoryTriggered;
    // The next word to be written lies at w4 + 4.
    const uint64_t next = (uint64_t(w[4]) + 4) & 0xFFFFFFFFu;
    uint64_t start = 0, length = next, trigger = 0;
    if (wrapped) {
        // The whole ring from its oldest word on.  (Reading an untriggered wrapped capture
        // from address 0 up to the write position would drop the older part of the ring, and
        // everything when the write position is back at 0.)
        start = next % size;
        length = size;
        if (triggered) trigger = (uint64_t(w[2]) + size - next % size) % size;
    } else if (triggered) {
        trigger = w[2];
    }
    // A record that names more than the memory holds reads the memory once.
    length = std::min(length, size);
    r.start = static_cast<uint32_t>(start / 4);
    r.length = static_cast<uint32_t>(std::min<uint64_t>(length * 4, 0xFFFFFFFCu));
    r.w1 = w[1];
    r.source = kReadSource;
    r.triggerWord = static_cast<uint32_t>(trigger);
    return r;
}

void CDataParser::CorrectAlternatingBits(uint32_t* w, uint32_t n) {
    int k = 0;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        if (w[i] == w[i + 1]) {
            k = 0;
            continue;
        }
        if (++k < 3) continue;
        const uint32_t d = (w[i - 2] ^ w[i - 1]) & (w[i] ^ w[i + 1]) & ~(w[i - 2] ^ w[i]);
        if (d == 0) {
            k = 2;
            continue;
        }
        const uint32_t swap = (w[i - 1] ^ w[i]) & d;
        w[i - 1] ^= swap;
        w[i] ^= swap;
        k = 0;
        ++i;
    }
}

BOOL CDataParser::Parse(std::shared_ptr<CThessenParam> parameters,
                        const std::vector<std::shared_ptr<IReadDataManager>>& readers,
                        const std::vector<std::shared_ptr<IWriteDataManager>>& writers) {
    params_ = std::move(parameters);
    reader_ = readers.empty() ? nullptr : readers.front();
    writer_ = writers.empty() ? nullptr : writers.front();
    error_.clear();
    refused_ = false;
    auto finish = [this](BOOL result) {
        abort_ = 0;
        return result;
    };
    auto fail = [&](const wchar_t* why) {
        error_ = why;
        return finish(FALSE);
    };
    if (!params_ || !reader_ || !writer_) return fail(L"there is no raw data set");
    record_.fill(0);
    if (!device_.ReadMemoryBlock(record_.data())) return fail(L"the capture record cannot be read");
    if (!device_.ReadControl(&status_)) return fail(L"the status word cannot be read");
    range_ = ComputeReadRange(record_, status_);
    // The trigger of an earlier read-out is published once more with the new rate, then
    // forgotten: a read-out that does not find its own trigger must not report the old one.
    UpdateDataInfo();
    trigger_ = -1;
    writer_->Clear();
    BOOL result = params_->SAMPLEFREQ > kHighSpeedRate ? ReadHighSpeed(range_) : ReadMemory(range_);
    // A trigger past what the data set kept lies in no sample of it.
    if (refused_ && trigger_ >= position_) trigger_ = -1;
    UpdateDataInfo();
    return finish(result);
}

void CDataParser::UpdateDataInfo() {
    std::wstring text;
    CXMLDOMDocumentHelpPtr doc;
    if (!reader_->GetInfo(&text) || !doc.LoadXmlTextToDocument(text)) return;
    xmlNode* info = doc.SelectSingleNode(L"./DATA_INFO");
    if (!info) return;
    AddAttribute(info, L"FREQUENCY", FormatParamDouble(params_->SAMPLEFREQ));
    // A read-out that did not find its trigger says so by naming none: a TRIGPOS left from
    // the capture before would be taken for this capture's trigger point.
    if (trigger_ != -1) {
        AddAttribute(info, L"TRIGPOS", platform::FormatInt(trigger_));
    } else if (xmlAttr* old = xmlHasProp(info, BAD_CAST "TRIGPOS")) {
        xmlRemoveProp(old);
    }
    writer_->SetInfo(doc.GetXml(TRUE).c_str());
}

void CDataParser::StartReadOut() {
    wordCount_ = 0;
    previous_ = position_ = 0;
    value_ = 0;
    afterSample_ = false;
    started_ = false;
}

BOOL CDataParser::ReadMemory(const ReadRange& range) {
    if (!device_.SendReadCommand(range.start, range.length, range.w1, range.source)) {
        error_ = L"the analyzer did not take the read command";
        return FALSE;
    }
    StartReadOut();
    BOOL result;
    const bool half = params_->CHANNELTYPE == 1;
    auto read = [this](uint32_t total, uint32_t chunk, void* buffer) {
        return ReadChunk(total, chunk, buffer);
    };
    if (record_[6] != 0) {
        result =
            ChunkLoop(range.length, half ? Decoder::kCompressed16 : Decoder::kCompressed32, read);
    } else {
        // The trigger word counts memory words: in half-channel mode each holds two samples.
        trigger_ = int64_t(range.triggerWord) * (half ? 2 : 1);
        result = ChunkLoop(range.length, half ? Decoder::kPlain16 : Decoder::kPlain32, read);
    }
    if (trigger_ != -1) trigger_ += record_[3];
    return result;
}

BOOL CDataParser::ReadHighSpeed(ReadRange& range) {
    range.start = kRegHighSpeedLength;
    range.length = kHighSpeedBytes;
    if (!device_.SetHighSpeedLength(kHighSpeedBytes)) {
        error_ = L"the analyzer did not take the high-speed read length";
        return FALSE;
    }
    // No decoder serves compressed or half-channel captures above 1 GHz: refused, the data
    // set stays empty.
    if (record_[6] != 0 || params_->CHANNELTYPE == 1) {
        error_ = L"no decoder serves compressed or half-channel captures above 1 GHz";
        return FALSE;
    }
    StartReadOut();
    BOOL result = ChunkLoop(range.length, Decoder::kHighSpeed32,
                            [this](uint32_t total, uint32_t chunk, void* buffer) {
                                return ReadHighSpeedChunk(total, chunk, buffer);
                            });
    trigger_ = kHighSpeedTrigger;
    return result;
}

BOOL CDataParser::ReadChunk(uint32_t total, uint32_t chunk, void* buffer) {
    return device_.ReadStream(0, total, chunk, buffer);
}

BOOL CDataParser::ReadHighSpeedChunk(uint32_t, uint32_t chunk, void* buffer) {
    return device_.ReadSampleMemory(kRegHighSpeedLength, chunk, buffer);
}

namespace {

// Chunks read ahead of the decoder on a thread of the read-out's own: slots of up to
// kSlotChunks chunks, at most kSlots of them read and not decoded yet.
constexpr uint32_t kSlotChunks = 16;
constexpr size_t kSlots = 3;

struct ReadAhead {
    struct Slot {
        std::vector<uint32_t> words;
        uint32_t bytes = 0;   // read into it
        uint32_t chunks = 0;  // of them
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Slot> ready;
    std::vector<Slot> spare;
    bool stop = false;
    bool ended = false;   // every chunk was read, or one could not be
    bool failed = false;  // a chunk could not be read
    bool started = false;  // the first chunk is decoded: reading ahead begins
};

}  // namespace

// The sample memory is read (through the protocol and I/O libraries) a few chunks ahead of the
// decoding, on a thread of the read-out's own, so that the transfer and the decoding of the
// runs overlap.  Reading ahead begins once the first chunk is decoded (a data set that takes
// no runs ends the read-out after one chunk); a chunk whose read ends after an abort is not
// decoded, every chunk read before is.
template <class Read>
BOOL CDataParser::ChunkLoop(uint32_t total, Decoder decoder, Read read) {
    total_ = total;
    done_ = 0;
    uint32_t done = 0;
    ReadAhead ahead;
    std::thread reader([&] {
        uint32_t at = 0;
        while (at < total) {
            ReadAhead::Slot slot;
            const uint32_t chunks = at == 0 ? 1 : kSlotChunks;
            {
                std::unique_lock<std::mutex> lock(ahead.mutex);
                ahead.changed.wait(lock, [&] {
                    return ahead.stop ||
                           (ahead.ready.size() < kSlots && (at == 0 || ahead.started));
                });
                if (ahead.stop) break;
                if (!ahead.spare.empty()) {
                    slot = std::move(ahead.spare.back());
                    ahead.spare.pop_back();
                }
            }
            slot.words.resize(kSlotChunks * (kChunkBytes / 4));
            slot.bytes = slot.chunks = 0;
            bool ok = true;
            bool aborted = false;
            while (slot.chunks < chunks && at < total) {
                const uint32_t chunk = std::min(kChunkBytes, total - at);
                if (!read(total, chunk, slot.words.data() + slot.bytes / 4)) {
                    ok = false;
                    break;
                }
                if ((aborted = abort_.load())) break;
                slot.bytes += chunk;
                ++slot.chunks;
                at += chunk;
            }
            std::lock_guard<std::mutex> lock(ahead.mutex);
            if (slot.bytes > 0) ahead.ready.push_back(std::move(slot));
            ahead.failed = !ok;
            ahead.changed.notify_all();
            if (!ok || aborted) break;
        }
        std::lock_guard<std::mutex> lock(ahead.mutex);
        ahead.ended = true;
        ahead.changed.notify_all();
    });
    bool failed = false;
    while (done < total && !refused_) {
        ReadAhead::Slot slot;
        {
            std::unique_lock<std::mutex> lock(ahead.mutex);
            ahead.changed.wait(lock, [&] { return !ahead.ready.empty() || ahead.ended; });
            if (ahead.ready.empty()) {
                failed = ahead.failed;
                break;
            }
            slot = std::move(ahead.ready.front());
            ahead.ready.pop_front();
            ahead.changed.notify_all();
        }
        for (uint32_t k = 0, at = 0; k < slot.chunks && !refused_; ++k) {
            const uint32_t chunk = std::min(kChunkBytes, slot.bytes - at);
            Decode(decoder, slot.words.data() + at / 4, chunk / 4);
            // A data set that takes no more runs ends the read-out: what it took stays.
            if (refused_) break;
            at += chunk;
            done += chunk;
            done_ = done;
        }
        std::lock_guard<std::mutex> lock(ahead.mutex);
        // A data set that took no more runs reads nothing further: the reader stops at once.
        if (refused_)
            ahead.stop = true;
        else
            ahead.started = true;
        ahead.changed.notify_all();
        ahead.spare.push_back(std::move(slot));
    }
    {
        std::lock_guard<std::mutex> lock(ahead.mutex);
        ahead.stop = true;
        ahead.changed.notify_all();
    }
    reader.join();
    if (failed || (done < total && !refused_ && !abort_.load() && ahead.failed))
        error_ = L"the analyzer sent no more of its sample memory";
    FinishReadOut(decoder == Decoder::kCompressed32 || decoder == Decoder::kCompressed16);
    if (refused_) {
        error_ = L"the capture's data could not be kept";
        return FALSE;
    }
    return (done == total || abort_.load()) ? TRUE : FALSE;
}

void CDataParser::Decode(Decoder decoder, uint32_t* words, uint32_t count) {
    switch (decoder) {
        case Decoder::kPlain32:
            return DecodePlain32(words, count);
        case Decoder::kPlain16:
            return DecodePlain16(words, count);
        case Decoder::kCompressed32:
            return DecodeCompressed32(words, count);
        case Decoder::kCompressed16:
            return DecodeCompressed16(words, count);
        case Decoder::kHighSpeed32:
            CorrectAlternatingBits(words, count);
            return DecodePlain32(words, count);
    }
}

void CDataParser::FinishReadOut(bool restore) {
    // The run being built; nothing when no sample was decoded at all, or when the data set
    // refused a run before it (the data then ends where it stopped).
    if (refused_) {
        position_ = previous_;
        return;
    }
    if (position_ == previous_) return;
    const uint32_t value = restore ? RestoreReservedChannel(value_, record_[5]) : value_;
    if (!writer_->Append(previous_, position_, &value)) {
        refused_ = true;
        position_ = previous_;
    }
}

void CDataParser::DecodePlain32(const uint32_t* words, uint32_t count) {
    if (count == 0) return;
    if (!started_) {
        value_ = words[0];
        started_ = true;
    }
    const int64_t base = position_;  // the position of words[0]
    int64_t prev = previous_;
    uint32_t value = value_;
    IWriteDataManager& writer = *writer_;
    auto change = [&](uint32_t i) {  // words[i] starts a new run; false when it was refused
        if (!writer.Append(prev, base + i, &value)) return false;
        prev = base + i;
        value = words[i];
        return true;
    };
    auto stop = [&] {
        previous_ = position_ = prev;
        refused_ = true;
    };
    if (words[0] != value && !change(0)) return stop();
    uint32_t i = 1;
#if defined(__SSE2__)
    // Sixteen words a step: a mask of the words that differ from the word before them, so
    // that the branches follow the changes, not the samples.
    for (; i + 16 <= count; i += 16) {
        uint32_t mask = 0;
        for (int g = 0; g < 4; ++g) {
            const auto* at = reinterpret_cast<const __m128i*>(words + i + 4 * g);
            const auto* before = reinterpret_cast<const __m128i*>(words + i + 4 * g - 1);
            const __m128i eq = _mm_cmpeq_epi32(_mm_loadu_si128(at), _mm_loadu_si128(before));
            mask |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(eq)) ^ 0xF) << (4 * g);
        }
        while (mask) {
            if (!change(i + static_cast<uint32_t>(__builtin_ctz(mask)))) return stop();
            mask &= mask - 1;
        }
    }
#endif
    for (; i < count; ++i)
        if (words[i] != words[i - 1] && !change(i)) return stop();
    position_ = base + count;
    previous_ = prev;
    value_ = value;
    wordCount_ += count;
}

void CDataParser::DecodePlain16(const uint32_t* words, uint32_t count) {
    if (count == 0) return;
    if (!started_) {
        value_ = words[0] & 0xFFFFu;
        started_ = true;
    }
    // Sample k of this chunk: the low half of word k / 2 when k is even, else the high half.
    const int64_t base = position_;
    int64_t prev = previous_;
    uint32_t value = value_;
    IWriteDataManager& writer = *writer_;
    auto sample = [&](uint64_t k) { return (words[k / 2] >> (16 * (k & 1))) & 0xFFFFu; };
    auto change = [&](uint64_t k) {  // false when the run was refused
        if (!writer.Append(prev, base + static_cast<int64_t>(k), &value)) return false;
        prev = base + static_cast<int64_t>(k);
        value = sample(k);
        return true;
    };
    auto stop = [&] {
        previous_ = position_ = prev;
        refused_ = true;
    };
    if (sample(0) != value && !change(0)) return stop();
    if (sample(1) != value && !change(1)) return stop();
    uint32_t i = 1;
#if defined(__SSE2__)
    // Sixteen words (32 samples) a step: each sample compared with the one before it, the low
    // half of a word with the high half of the word before.
    for (; i + 16 <= count; i += 16) {
        uint32_t mask = 0;
        for (int g = 0; g < 4; ++g) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i + 4 * g));
            const __m128i y =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i + 4 * g - 1));
            const __m128i before = _mm_or_si128(_mm_slli_epi32(x, 16), _mm_srli_epi32(y, 16));
            const __m128i eq = _mm_cmpeq_epi16(x, before);
            const uint32_t same = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(eq, eq)));
            mask |= (~same & 0xFFu) << (8 * g);
        }
        while (mask) {
            if (!change(2 * uint64_t(i) + static_cast<uint64_t>(__builtin_ctz(mask))))
                return stop();
            mask &= mask - 1;
        }
    }
#endif
    for (uint64_t k = 2 * uint64_t(i); k < 2 * uint64_t(count); ++k)
        if (sample(k) != value && !change(k)) return stop();
    position_ = base + 2 * int64_t(count);
    previous_ = prev;
    value_ = value;
    wordCount_ += count;
}

template <bool kHalf>
void CDataParser::DecodeCompressed(const uint32_t* words, uint32_t count) {
    uint32_t i = 0;
    if (!started_) {
        // Leading repeat words count as words but move no position.
        while (i < count && (words[i] & kRepeatBit)) {
            ++i;
            ++wordCount_;
        }
        if (i == count) return;
        started_ = true;
        afterSample_ = true;
        value_ = kHalf ? words[i] & 0xFFFFu : words[i];
    }
    int64_t pos = position_, prev = previous_;
    uint32_t value = value_, wordCount = wordCount_;
    bool after = afterSample_;
    const uint32_t reserved = record_[5], triggerWord = range_.triggerWord;
    IWriteDataManager& writer = *writer_;
    auto emit = [&](uint32_t v) {  // false when the run was refused
        if (v != value) {
            const uint32_t restored = RestoreReservedChannel(value, reserved);
            if (!writer.Append(prev, pos, &restored)) return false;
            prev = pos;
            value = v;
        }
        ++pos;
        return true;
    };
    for (; i < count; ++i, ++wordCount) {
        const uint32_t w = words[i];
        if (wordCount == triggerWord) trigger_ = pos;
        if (w & kRepeatBit) {
            // A count of 0 after a sample adds nothing (it must not move back).
            const int64_t n = w & kCountMask;
            pos += kHalf ? 2 * n - ((after && n) ? 2 : 0) : n - ((after && n) ? 1 : 0);
            after = false;
        } else {
            if (kHalf ? !emit(w & 0xFFFFu) || !emit(w >> 16) : !emit(w)) {
                previous_ = position_ = prev;
                refused_ = true;
                return;
            }
            after = true;
        }
    }
    position_ = pos;
    previous_ = prev;
    value_ = value;
    wordCount_ = wordCount;
    afterSample_ = after;
}

void CDataParser::DecodeCompressed32(const uint32_t* words, uint32_t count) {
    DecodeCompressed<false>(words, count);
}

void CDataParser::DecodeCompressed16(const uint32_t* words, uint32_t count) {
    DecodeCompressed<true>(words, count);
}

}  // namespace Orvane3
