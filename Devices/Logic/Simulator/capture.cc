#include "Devices/Logic/Simulator/capture.h"

#include <algorithm>

namespace sim {
namespace {

constexpr uint32_t kRepeat = 0x80000000u;
constexpr uint32_t kMaxCount = 0x3FFFFFFFu;
// Samples generated past the trigger at most, for a compressed capture whose memory after
// the trigger would take longer to fill: the capture then ends early.
constexpr int64_t kMaxCompressedTail = int64_t(1) << 25;

int64_t Align4(int64_t n) {
    return (n + 3) & ~int64_t(3);
}

// A memory word as the hardware stores it: bit 31 is the repeat flag, so channel 31 travels
// in the reserved channel's bit (or is dropped when that is bit 31 itself).
uint32_t EncodeWord(uint32_t w, uint32_t reserved) {
    const bool top = w & kRepeat;
    w &= ~kRepeat;
    if (reserved != kRepeat) w = (w & ~reserved) | (top ? reserved : 0);
    return w;
}

uint32_t Restore(uint32_t v, uint32_t reserved) {
    return (v & reserved) ? ((v ^ reserved) | kRepeat) : v;
}

// The samples of memory unit u (one word's worth): one 32-channel sample or two 16-channel
// samples.
uint32_t UnitWord(const std::vector<uint32_t>& s, int64_t u, bool half) {
    if (!half) return s[static_cast<size_t>(u)];
    return (s[static_cast<size_t>(2 * u)] & 0xFFFFu) | (s[static_cast<size_t>(2 * u + 1)] & 0xFFFFu)
                                                           << 16;
}

// The words a read-out covers, [first, end) of the words written: the whole ring once it has
// wrapped.
void ReadWindow(const Capture& c, uint64_t ring, uint64_t& first, uint64_t& end) {
    end = c.wordsWritten;
    first = c.wrapped ? end - ring : 0;
}

// Word j of the words written lies at j mod ring: the last `ring` of them, in at most two
// pieces (the words themselves become the ring when they fit in it).
void LayRing(Capture& c, std::vector<uint32_t>&& words, uint32_t ring) {
    const uint64_t written = words.size();
    c.wordsWritten = written;
    c.wrapped = written > ring;
    if (!c.wrapped) {
        c.ring = std::move(words);
        if (c.ring.capacity() < ring) {
            std::vector<uint32_t> grown;
            ReserveSamples(grown, ring);
            grown.assign(c.ring.begin(), c.ring.end());
            c.ring.swap(grown);
        }
        c.ring.resize(ring, 0);
    } else {
        ReserveSamples(c.ring, ring);
        c.ring.assign(ring, 0);
        const uint64_t from = written - ring;
        const uint64_t at = from % ring;  // where the oldest word kept goes
        std::copy(words.begin() + static_cast<std::ptrdiff_t>(from),
                  words.begin() + static_cast<std::ptrdiff_t>(from + (ring - at)),
                  c.ring.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy(words.begin() + static_cast<std::ptrdiff_t>(from + (ring - at)), words.end(),
                  c.ring.begin());
    }
    c.w4 = static_cast<uint32_t>(written % ring) - 4;
    if (!c.wrapped) c.w4 = static_cast<uint32_t>(written) - 4;
}

// The words stored after the trigger word (at least the trigger word itself).
Capture Begin(const CaptureRequest& r, int64_t trigger) {
    Capture c;
    const uint32_t pre = std::min(r.preWords, r.ringWords);
    c.postWords = std::max<uint32_t>(1, r.ringWords - pre);
    c.triggered = trigger >= 0;
    return c;
}

Capture Plain(const CaptureRequest& r, const SignalScript& script, int64_t trigger,
              int64_t untriggered, std::vector<uint32_t>&& spare) {
    Capture c = Begin(r, trigger);
    const int k = r.half ? 2 : 1;
    const int64_t words =
        c.triggered ? Align4(trigger / k + c.postWords) : Align4((untriggered + k - 1) / k);
    std::vector<uint32_t> s = std::move(spare);
    GenerateSamples(script, words * k, s);
    std::vector<uint32_t> w;
    if (!r.half && !r.keepTruth) {
        w = std::move(s);  // one sample a word: the samples are the words
    } else {
        w.resize(static_cast<size_t>(words));
        for (int64_t j = 0; j < words; ++j) w[static_cast<size_t>(j)] = UnitWord(s, j, r.half);
    }
    LayRing(c, std::move(w), r.ringWords);
    if (c.triggered) {
        c.w2 = static_cast<uint32_t>((trigger / k) % r.ringWords);
        c.w3 = static_cast<uint32_t>(trigger % k);
    }
    if (r.keepTruth) {
        uint64_t first, end;
        ReadWindow(c, r.ringWords, first, end);
        std::vector<uint32_t> samples;
        for (uint64_t j = first * k; j < end * k; ++j)
            samples.push_back(r.half ? s[j] & 0xFFFFu : s[j]);
        AppendRuns(c.truth, samples.data(), static_cast<int64_t>(samples.size()));
        c.truth.trigger = c.triggered ? trigger - static_cast<int64_t>(first) * k : 0;
    }
    return c;
}

// Run-length coding of the memory units.  Each word records the first sample it stands for.
struct Compressor {
    const CaptureRequest& r;
    std::vector<uint32_t> words;
    std::vector<int64_t> firsts;  // first unit of each word
    bool open = false;            // a sample word waits for its run to end
    uint32_t value = 0;           // the stored value of the open run
    int64_t runFirst = 0;         // unit of the run's sample word
    int64_t runUnits = 0;         // units of the run, its sample word included

    void Put(uint32_t w, int64_t first) {
        words.push_back(w);
        firsts.push_back(first);
    }
    // The repeat words that close the open run.
    void Close() {
        if (!open) return;
        int64_t left = runUnits - 1;
        int64_t at = runFirst + 1;
        bool afterSample = true;
        while (left > 0) {
            // After the sample word a count includes that word; after a repeat it adds.
            const int64_t count = std::min<int64_t>(afterSample ? left + 1 : left, kMaxCount);
            const int64_t covered = afterSample ? count - 1 : count;
            Put(kRepeat | static_cast<uint32_t>(count), at);
            at += covered;
            left -= covered;
            afterSample = false;
        }
        open = false;
    }
    // One memory unit with its stored (encoded) word.
    void Add(uint32_t stored, int64_t unit) {
        const bool absorbs =
            r.half ? (stored == (value | (value << 16)) && (value >> 16) == 0) : stored == value;
        if (open && absorbs) {
            ++runUnits;
            return;
        }
        Close();
        Put(stored, unit);
        open = true;
        value = r.half ? stored >> 16 : stored;
        runFirst = unit;
        runUnits = 1;
    }
};

Capture Compressed(const CaptureRequest& r, const SignalScript& script, int64_t trigger,
                   int64_t untriggered) {
    Capture c = Begin(r, trigger);
    const int k = r.half ? 2 : 1;
    const int64_t tail = std::min<int64_t>(int64_t(8) * r.ringWords * k, kMaxCompressedTail);
    const int64_t units =
        c.triggered ? trigger / k + 1 + (tail + k - 1) / k : (untriggered + k - 1) / k;
    std::vector<uint32_t> s;
    GenerateSamples(script, units * k, s);

    Compressor z{r, {}, {}};
    const int64_t triggerUnit = c.triggered ? trigger / k : -1;
    int64_t triggerWord = -1;
    uint64_t target = UINT64_MAX;
    // The trigger's word is the last one that starts at or before the trigger's unit, known
    // once a later word has been written (or the capture has ended).
    auto findTrigger = [&]() {
        for (size_t i = z.words.size(); i-- > 0;) {
            if (z.firsts[i] <= triggerUnit) {
                triggerWord = static_cast<int64_t>(i);
                target = i + c.postWords;
                return;
            }
        }
    };
    int64_t fed = 0;
    while (fed < units && z.words.size() < target) {
        z.Add(EncodeWord(UnitWord(s, fed, r.half), r.reserved), fed);
        ++fed;
        if (c.triggered && triggerWord < 0 && !z.firsts.empty() && z.firsts.back() > triggerUnit)
            findTrigger();
    }
    int64_t endUnit = fed;
    if (z.words.size() < target) {
        z.Close();
    } else if (z.words.size() == target) {
        endUnit = z.firsts.back() + 1;  // a sample word whose run the capture cut off
    }
    if (c.triggered && triggerWord < 0) findTrigger();
    if (z.words.size() > target) {
        endUnit = z.firsts[target];
        z.words.resize(target);
        z.firsts.resize(target);
    }
    // Line padding: repeats that add no sample.
    if (!z.words.empty() && !(z.words.back() & kRepeat)) z.Put(kRepeat | 1u, endUnit);
    while (z.words.size() % 4) z.Put(kRepeat, endUnit);

    const std::vector<uint32_t> kept = r.keepTruth ? z.words : std::vector<uint32_t>{};
    LayRing(c, std::move(z.words), r.ringWords);
    if (r.keepTruth) z.words = kept;
    if (c.triggered && triggerWord >= 0) {
        c.w2 = static_cast<uint32_t>(triggerWord % r.ringWords);
        c.w3 = static_cast<uint32_t>(trigger - z.firsts[static_cast<size_t>(triggerWord)] * k);
    }
    if (r.keepTruth) {
        uint64_t first, end;
        ReadWindow(c, r.ringWords, first, end);
        uint64_t k0 = first;
        while (k0 < end && (z.words[k0] & kRepeat)) ++k0;
        if (k0 < end) {
            std::vector<uint32_t> samples;
            for (int64_t unit = z.firsts[k0]; unit < endUnit; ++unit) {
                const uint32_t w = EncodeWord(UnitWord(s, unit, r.half), r.reserved);
                if (r.half) {
                    samples.push_back(Restore(w & 0xFFFFu, r.reserved));
                    samples.push_back(Restore(w >> 16, r.reserved));
                } else {
                    samples.push_back(Restore(w, r.reserved));
                }
            }
            AppendRuns(c.truth, samples.data(), static_cast<int64_t>(samples.size()));
            const int64_t origin = z.firsts[k0] * k;
            if (!c.triggered) {
                c.truth.trigger = k0 == first ? 0 : -1;
            } else if (triggerWord >= static_cast<int64_t>(k0)) {
                c.truth.trigger = trigger - origin;
            }
        }
    }
    return c;
}

}  // namespace

void AppendRuns(CaptureTruth& truth, const uint32_t* samples, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        if (truth.runValues.empty() || truth.runValues.back() != samples[i]) {
            truth.runStarts.push_back(truth.end);
            truth.runValues.push_back(samples[i]);
        }
        ++truth.end;
    }
}

Capture MakeCapture(const CaptureRequest& request, const SignalScript& script, int64_t trigger,
                    int64_t untriggered, std::vector<uint32_t> spare) {
    if (request.ringWords == 0) return Capture{};
    return request.compress ? Compressed(request, script, trigger, untriggered)
                            : Plain(request, script, trigger, untriggered, std::move(spare));
}

std::vector<uint32_t> MakeHighSpeedWords(const SignalScript& script, int64_t first) {
    std::vector<uint32_t> s;
    GenerateSamples(script, first + 5120, s);
    return std::vector<uint32_t>(s.begin() + first, s.end());
}

}  // namespace sim
