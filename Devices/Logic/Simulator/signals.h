// The signal script of a simulated analyzer: the SIGNALS child of its ANALYZER element says
// what the 32 channels carry.  Every length is counted in samples, so a capture holds the
// same traffic at any sample rate; everything random comes from SEED, so one script always
// gives the same samples.
//
//   <SIGNALS SEED="1" TRIGGER="5000" LENGTH="100000" POLLS="3" KEEP_TRUTH="0">
//     <CLOCK CHANNEL="0" PERIOD="8" HIGH="4" PHASE="0"/>
//     <COUNTER FIRST="1" LAST="7" PERIOD="16"/>         binary count, FIRST is its low bit
//     <UART CHANNEL="8" BIT="40" GAP="30" BYTES="48 65 6C 6C 6F"/>   8N1, idle high
//     <SPI CLK="9" MOSI="10" MISO="11" CS="12" BIT="4" WORD="8" GAP="40"/>   mode 0, MSB first
//     <I2C SCL="13" SDA="14" BIT="20" ADDRESS="0x50" GAP="200"/>    write of BYTES (or 2 random)
//     <CAN CHANNEL="15" BIT="10" ID="0x123" GAP="60"/>   standard data frames, stuffed, CRC-15
//     <NOISE CHANNEL="16" EVERY="300"/>                  a toggle on average every EVERY samples
//     <LEVEL CHANNEL="17" VALUE="1"/>                    a constant level
//     <EXTERNAL AT="7000" PERIOD="50000" WIDTH="10"/>    the external trigger input
//   </SIGNALS>
//
// SIGNALS attributes: TRIGGER the sample at which the trigger condition is met ("NONE": never;
// default: where the downloaded trigger program fires, see trigger_engine.h, or without one as
// soon as the memory before the trigger is full); LENGTH the samples a capture
// that never triggers has stored when it is halted (default twice the memory, so it wraps);
// POLLS the status reads for which a capture reports itself running (default 3);
// KEEP_TRUTH "1": the analyzer keeps what a correct read-out of the capture must give (tests).
// BYTES: hexadecimal bytes, sent in turn and repeated; without it random bytes.  GAP: idle
// samples between frames.  EXTERNAL is no channel: the analyzer's external trigger input is
// high for WIDTH samples (default 1) from AT on, again every PERIOD samples when PERIOD is
// given; without it the input stays low.  Numbers are decimal or 0x-hex.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/tree.h>

namespace sim {

struct Signal {
    enum Kind { kClock, kCounter, kUart, kSpi, kI2c, kCan, kNoise, kLevel } kind = kClock;
    uint32_t ch[4] = {0, 0, 0, 0};  // channels in the order of the element's attributes
    uint32_t first = 0, last = 0;   // COUNTER
    int64_t period = 2, high = 1, phase = 0;
    int64_t bit = 10, gap = 10, word = 8;
    uint32_t id = 0;  // I2C address or CAN identifier
    uint32_t value = 0;
    std::vector<uint8_t> bytes;  // empty: random
};

// The external trigger input: high for `width` samples from `at` on, and every `period`
// samples after (0: once); never when `at` is -1.
struct ExternalInput {
    int64_t at = -1, period = 0, width = 1;

    bool High(int64_t sample) const;
    // The first sample from `from` on at which the input is high; -1 when there is none.
    int64_t Next(int64_t from) const;
};

struct SignalScript {
    uint64_t seed = 1;
    bool hasTrigger = false;  // TRIGGER given
    bool triggerNever = false;
    int64_t trigger = 0;
    int64_t length = -1;  // -1: twice the memory
    int polls = 3;
    bool keepTruth = false;
    std::vector<Signal> signals;
    ExternalInput external;
};

// Reads the SIGNALS child of an ANALYZER element (none: an empty script).  False, `error`
// set, for a malformed script.
bool ParseSignalScript(const xmlNode* analyzer, SignalScript& script, std::wstring* error);

// Makes room for `count` samples in a buffer that will be filled at once (a capture's).
void ReserveSamples(std::vector<uint32_t>& buffer, size_t count);

// Samples [0, count) of the script: bit n of a sample is channel n.
void GenerateSamples(const SignalScript& script, int64_t count, std::vector<uint32_t>& out);

// The CRC-15 of a CAN frame over the given bits.
uint16_t CanCrc15(const std::vector<uint8_t>& bits);

}  // namespace sim
