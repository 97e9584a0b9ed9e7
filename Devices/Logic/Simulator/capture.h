// How a register-model analyzer lays a capture into its ring-shaped sample memory.  The
// samples come from the signal script; the memory words are written in order from address 0,
// wrapping at the ring size, and the capture stops a fixed number of words after the trigger
// word (the memory after the trigger), at a 16-byte line boundary.
//
// Word formats (little-endian):
//   plain       one sample per word, or in half-channel mode two 16-channel samples (bits
//               0-15 first);
//   compressed  bit 31 clear: a sample word; bit 31 set: a repeat word, count in bits 0-29.
//               A repeat directly after a sample word holds that sample's value for `count`
//               samples in all, after another repeat it adds `count`; in half-channel mode the
//               counts are words (two samples).  Channel 31 cannot travel in bit 31: it moves
//               into the reserved channel's bit (w5), or is dropped when w5 is bit 31 itself.
//               Runs are split into several repeat words when they outgrow 30 bits; the line
//               padding uses repeats that add nothing.
// The memory block the driver reads back: w2 the ring address of the trigger word, w3 the
// trigger sample's offset within the samples that word starts, w4 the next address to be
// written minus 4.
#pragma once

#include <cstdint>
#include <vector>

#include "Devices/Logic/Simulator/signals.h"

namespace sim {

struct CaptureRequest {
    uint32_t ringWords = 0;           // w1 + 1
    uint32_t preWords = 0;            // w0: words kept before the trigger
    bool compress = false;            // w6
    uint32_t reserved = 0x80000000u;  // w5
    bool half = false;                // two 16-channel samples per word
    bool keepTruth = false;
};

// What a correct read-out of the capture gives, in read-out order.
struct CaptureTruth {
    std::vector<int64_t> runStarts;  // sample position of each run
    std::vector<uint32_t> runValues;
    int64_t end = 0;       // samples read out
    int64_t trigger = -1;  // trigger position in samples; -1 when the read-out cannot know it
};

struct Capture {
    std::vector<uint32_t> ring;
    uint32_t w2 = 0, w3 = 0, w4 = 0;
    bool triggered = false;
    bool wrapped = false;
    uint64_t wordsWritten = 0;
    uint32_t postWords = 0;  // words stored after the trigger word
    CaptureTruth truth;      // filled when asked for
};

// The capture of the script for the memory settings; `trigger` is the sample at which the
// trigger fires (-1: never; then `untriggered` samples are stored before the halt).
// `spare`, the memory of an earlier capture, is used again.
Capture MakeCapture(const CaptureRequest& request, const SignalScript& script, int64_t trigger,
                    int64_t untriggered, std::vector<uint32_t> spare = {});

// The high-speed path's 5120 words: samples of the script from `first` on.
std::vector<uint32_t> MakeHighSpeedWords(const SignalScript& script, int64_t first);

// Runs of a sample sequence (tests compare read-outs with them).
void AppendRuns(CaptureTruth& truth, const uint32_t* samples, int64_t count);

}  // namespace sim
