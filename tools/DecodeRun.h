// Decoding a file of raw samples with a real decoder: the samples (one byte per sample, bit n
// = channel n) become one logic data set per bound channel in the data manager, the decoder
// library is loaded as the decoder host loads it, set up through its own settings, run on a
// thread of its own to the end of the data, and the runs of its output are read back.
//
// The program folder must be the installed tree (platform::SetProgramDir), so that the data
// manager and the decoder libraries are found.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/DataManager.h"

namespace ovdecode {

struct DecodedRun {
    int64_t start = 0;
    int64_t end = 0;  // one past the last sample
    uint64_t code = 0;
    bool operator==(const DecodedRun&) const = default;
};

struct DecodeRequest {
    std::wstring decoder;  // SPI, CAN, UART or IIC
    double rate = 0;       // samples per second
    // Settings by their names, in the order given.
    std::vector<std::pair<std::wstring, std::wstring>> settings;
    // Inputs by their names, each bound to a channel 0 to 7; inputs not named take the
    // decoder's default channel (DefaultInputs).
    std::vector<std::pair<std::wstring, int>> inputs;
};

// Bit i: the channel's bit of sample i, for n (at most 64) samples.
inline uint64_t TailBits(const uint8_t* samples, size_t n, int channel) {
    uint64_t bits = 0;
    for (size_t i = 0; i < n; ++i) bits |= static_cast<uint64_t>((samples[i] >> channel) & 1) << i;
    return bits;
}

// The same for 64 samples at once: each byte shifted so that the channel's bit is its top bit,
// where the byte mask picks it up.
inline uint64_t ChannelBits(const uint8_t* samples, int channel) {
#if defined(__SSE2__)
    const __m128i shift = _mm_cvtsi32_si128(7 - channel);
    uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 16 * k));
        const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_sll_epi16(v, shift)));
        bits |= static_cast<uint64_t>(mask & 0xFFFF) << (16 * k);
    }
    return bits;
#else
    return TailBits(samples, 64, channel);
#endif
}

// The runs of equal level of one channel (0 to 7) in order: append(begin, end, level) with end
// one past the last sample; false as soon as append is.  No runs for no samples.
template <class Append>
bool ScanChannel(const uint8_t* samples, size_t count, int channel, Append&& append) {
    if (count == 0) return true;
    uint8_t level = (samples[0] >> channel) & 1;
    int64_t begin = 0;
    for (size_t at = 0; at < count; at += 64) {
        const size_t n = std::min<size_t>(64, count - at);
        const uint64_t bits =
            n == 64 ? ChannelBits(samples + at, channel) : TailBits(samples + at, n, channel);
        const uint64_t valid = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
        // The samples whose level differs from the run's; the first of them ends the run.
        uint64_t changes = (bits ^ (level ? ~uint64_t{0} : 0)) & valid;
        while (changes) {
            const int i = std::countr_zero(changes);
            const int64_t edge = static_cast<int64_t>(at) + i;
            if (!append(begin, edge, level)) return false;
            begin = edge;
            level ^= 1;
            changes = (bits ^ (level ? ~uint64_t{0} : 0)) & valid & (~uint64_t{0} << i);
        }
    }
    return append(begin, static_cast<int64_t>(count), level);
}

// The bits set, without the processor's population count (not in the baseline instruction
// set the program is built for, where std::popcount becomes a library call).
inline uint64_t Ones(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return (x * 0x0101010101010101u) >> 56;
}

// The number of runs ScanChannel finds, counted 64 samples at a time.
inline uint64_t CountRuns(const uint8_t* samples, size_t count, int channel) {
    if (count == 0) return 0;
    uint64_t edges = 0;
    uint64_t previous = (samples[0] >> channel) & 1;  // the level before each sample
    for (size_t at = 0; at < count; at += 64) {
        const size_t n = std::min<size_t>(64, count - at);
        const uint64_t bits =
            n == 64 ? ChannelBits(samples + at, channel) : TailBits(samples + at, n, channel);
        const uint64_t valid = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
        edges += Ones((bits ^ (bits << 1 | previous)) & valid);
        previous = bits >> 63;
    }
    return edges + 1;
}

// The inputs of a decoder with their default channels; empty for an unknown decoder.
std::vector<std::pair<std::wstring, int>> DefaultInputs(const std::wstring& decoder);

// Takes the runs of an output in order, a batch at a time (the batch is reused after the call).
using RunSink = std::function<void(std::span<const DecodedRun>)>;

// The runs of a data set read as they are written: runs that another run follows are complete
// and handed on; the last one waits, for the writer may still lengthen it.  The data set stays
// open while the object lives.
class OutputRuns {
public:
    OutputRuns(Orvane3::IDataManagerFactory* factory, const RunSink& sink);
    OutputRuns(const OutputRuns&) = delete;
    OutputRuns& operator=(const OutputRuns&) = delete;

    // A decoder's output (the chained reader with the decoded-data index: its runs are those of
    // the data set it reads), or a data set by its own id.  False when there is no such one.
    bool Open(uint32_t outputId);
    bool OpenData(uint32_t dataId);
    // Hands on the complete runs not handed on yet; with `last` the writer is done and every
    // run is complete.  False when runs handed on are gone (the data set was cleared).
    bool Drain(bool last);

private:
    static constexpr size_t kBatch = 4096;
    static constexpr uint64_t kMask = ~uint64_t{0};
    void Flush();

    Orvane3::IDataManagerFactory* factory_;
    const RunSink& sink_;
    Orvane3::DataSetRef reader_;
    std::vector<DecodedRun> batch_;
    bool started_ = false;
    int64_t position_ = 0;
    uint64_t value_ = 0;
};

// The runs of a decoder's output as written (the output id names the chained reader with the
// decoded-data index; the runs are read from the data set it reads).  False when there is no
// such output.
bool ReadOutputRuns(Orvane3::IDataManagerFactory* factory, uint32_t outputId,
                    std::vector<DecodedRun>& runs);
bool ReadOutputRuns(Orvane3::IDataManagerFactory* factory, uint32_t outputId, const RunSink& sink);

// Decodes the samples; false with the reason in `error` for a bad request (unknown decoder,
// setting, value or input) or when the data manager or the decoder fail.
bool DecodeSamples(const DecodeRequest& request, const uint8_t* samples, size_t count,
                   std::vector<DecodedRun>& runs, std::wstring* error);
// The same, the output's runs handed to `sink` as they are read (nothing when it fails).
// `filled`, if given, is called once the samples are in the inputs' data sets and the decoder
// runs (the caller may release them then, while the decoder works).
// `finished`, if given, is called once every run has gone to the sink, before the decoder, its
// libraries and the data sets are released: a program that only prints may end there.
bool DecodeSamples(const DecodeRequest& request, const uint8_t* samples, size_t count,
                   const RunSink& sink, std::wstring* error,
                   const std::function<void()>& finished = {},
                   const std::function<void()>& filled = {});

}  // namespace ovdecode
