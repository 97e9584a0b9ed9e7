// The trigger sequencer of a register-model analyzer: runs the trigger program the driver
// downloaded (the records the trigger compiler writes for versions 6000 to 7999) over the
// samples of a capture and finds the sample at which it fires the trigger.
//
// The program is one 32-byte record per step (little-endian):
//   0x00 mask  0x04 value 1  0x08 value 2  0x0c lasts minimum / falling sync channels
//   0x10 lasts maximum (0xFFFFFFFF: none) / rising sync channels  0x14 count
//   0x18 true branch  0x1a false branch (bits 0-7 step, 8-9 timer verb, 10-11 counter verb,
//        12-13 fire the trigger)  0x1c control word (bit 4 sync, 5 external input, 6-8 second
//        compare, 9-11 first compare, 12 single-channel edge, 13 and-join of the compares,
//        20 lasts, 21-23 counter/timer compare, 24 timer, 25 pulse delay, 26 counter/timer
//        comparison, 27 level test).
// How the sequencer reads a record, one sample a clock, one step a sample:
//   event          (sample & mask) compared with value 1 (first compare) joined by bit 13 with
//                  the same compared with value 2 (second compare);
//   level test     the event at the sample; without bit 27 the event must also come with a
//                  change of the masked channels (goes, changed, occurrences, the two-event
//                  form);
//   edge form      a change of the channel, the new level compared with value 1, the old one
//                  with value 2 (rising, falling; both compares "always": either edge);
//   sync           the event at a falling edge of a channel of 0x0c or a rising edge of one of
//                  0x10;
//   lasts          decided when the event's run ends, true when its length in sequencer clocks
//                  lies strictly between minimum and maximum; with no maximum, true as soon as
//                  the run outlasts the minimum; the run is counted from its start, also when
//                  it began before the step was entered.  Not matching on entry: false;
//   counter/timer  with bit 27 the comparison alone; without it (occurrences) each occurrence
//                  of the event takes the true branch when the comparison holds and otherwise
//                  applies only the true branch's verbs;
//   delay          the timer comparison without bit 27 (bits 24 and 26): an occurrence of the
//                  event applies the true branch's verbs (the timer starts), and the true
//                  branch is taken once the running timer reaches the count (the compiler's
//                  "timer == count"; the sequencer clock is faster than the samples, so the
//                  sample at which it is reached), whatever the event does meanwhile;
//   pulse delay    a delay with bit 25: timed over the event's pulse; each occurrence starts
//                  the timer from 0, and the count must be reached while the event still
//                  holds, so a pulse shorter than the delay fires nothing;
//   external       bit 5: the step waits for the external trigger input, and the trigger
//                  fires at the first sample the input is high (the true branch's verbs
//                  apply); at any other sample the false branch is taken (an empty one waits).
// A branch applies its timer verb, then its counter verb, then jumps or fires.  One timer,
// counting sequencer clocks (250 MHz at the 500 and 250 MHz rates, else 200 MHz) while
// started; one 32-bit counter.  Lasts runs count sample clocks (250 MHz at 500 and 250 MHz).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Devices/Logic/Simulator/signals.h"

namespace sim {

// The fewest samples a simulated analyzer's sequencer watches for its trigger.
inline constexpr int64_t kMinTriggerSearch = int64_t(1) << 22;

class TriggerEngine {
public:
    static constexpr size_t kRecordSize = 32;
    static constexpr size_t kMaxImage = 8192;

    // Reads a program; false, with `error` set and the engine empty, for one it cannot run.
    bool Load(std::string_view image, std::wstring& error);
    bool Loaded() const { return !steps_.empty(); }

    // The sample rate the program was compiled for (the capture's rate).
    void SetSampleRate(double rate);

    // The first sample of [from, count) at which the program, started at `from` in its first
    // step, fires the trigger; -1 when it does not within the samples.  Only the channels of
    // `inputs` reach the sequencer; `external` is the external trigger input.
    int64_t Find(const uint32_t* samples, int64_t count, int64_t from,
                 uint32_t inputs = 0xFFFFFFFFu, const ExternalInput& external = {}) const;

private:
    enum class Kind { kNever, kEvent, kEdge, kSync, kLasts, kCompare, kOccurs, kDelay, kExternal };
    struct Branch {
        uint32_t step = 0;
        uint32_t timer = 0, counter = 0;  // verbs
        bool fire = false;
    };
    struct Step {
        Kind kind = Kind::kNever;
        bool level = true;   // bit 27
        bool andJoin = false;
        uint32_t mask = 0, v1 = 0, v2 = 0, low = 0, high = 0, count = 0;
        uint32_t cmp1 = 0, cmp2 = 0, ccmp = 0;
        bool timer = false;  // the comparison reads the timer
        bool pulse = false;  // a delay timed over the event's pulse
        Branch onTrue, onFalse;
        bool falseIdle = false;  // the false branch stays, changing nothing
    };
    struct Run;

    std::vector<Step> steps_;
    double rate_ = 100e6;
};

// The trigger sequencer of the 16-channel analyzer (the records the trigger compiler writes
// for versions 1016 and 1024): at most 16 records of 32 bytes, the last one firing the
// trigger.
//   0x00 true step  0x01 false step  0x02 true flags  0x03 false flags (bits 0-1 counter
//   verb, 2-3 timer verb: 2 start/inc, 3 stop/des, 1 clear; bits 4-5 = 1 fire the trigger)
//   0x04 mask  0x08 value  0x0c event compare  0x0d count (unaligned)  0x11 bits 0-2
//   counter/timer compare, bit 3 counter (1) or timer (0), bit 4 or-join (1) or and-join (0).
// Compare codes: 1 >, 2 <, 3 ==, 4 >=, 5 <=, 6 !=; 0 leaves that half out (a record with
// neither half always holds).  Each sample the current record's condition takes the true or
// the false branch; the timer counts samples while started.  The sequencer has no external
// trigger input: a jump past the program (as "goto external" gives, one past the closing
// record) lands on a cleared record, which holds and goes to record 0 at the next sample.
class SixteenTriggerEngine {
public:
    static constexpr size_t kRecordSize = 32;
    static constexpr size_t kMaxImage = 512;

    bool Load(std::string_view image, std::wstring& error);
    bool Loaded() const { return !steps_.empty(); }
    void Clear() { steps_.clear(); }

    // The first sample of [from, count) at which the program fires; -1 when it does not.
    // Only channels 0-15 reach the sequencer.
    int64_t Find(const uint32_t* samples, int64_t count, int64_t from) const;

private:
    struct Branch {
        uint32_t step = 0, counter = 0, timer = 0;
        bool fire = false;
    };
    struct Step {
        uint32_t mask = 0, value = 0, count = 0;
        uint32_t event = 0, compare = 0;  // compare codes
        bool timer = false, orJoin = false;
        Branch onTrue, onFalse;
        bool falseIdle = false;
    };
    std::vector<Step> steps_;
};

// The trigger blocks a driver writes in place of a program, the same in both families: an
// SPI frame or a queue of bus values.  The driver writes the block control (bus 1,
// 0x82001440) 1 before an SPI block and 2 after it, 5 and 6 around a queue; between them the
// 20-byte header (bus 1, 0x82001448) and one data word per position (bus 2, 0x82001444).
//   header  word 0: an SPI block's data channels, a queue's bus; word 1: the clock channels;
//           word 2: the chip-select channels; words 3 and 4 bits 0-15: the mask of the
//           positions in use (2^LEN - 1, at most 48); word 4 bits 16-23: LEN, the positions;
//           bits 24-31: TFRAME.
//   SPI     a bit is what the data channels show at a rising edge of the clock (all clock
//           channels high after they were not) while chip select is active (all its
//           channels low; always when there are none).  The trigger fires at the edge whose
//           bit completes the pattern: the last LEN bits, first sent first, show the LEN data
//           words.  With TFRAME 1 the pattern must begin at the first bit of a frame (chip
//           select turning active; without chip select, the first bit after arming); with 0
//           anywhere within one.  A frame ends when chip select turns inactive.  Without clock
//           channels no bit is ever seen.
//   queue   the bus takes the LEN values one after the other, each a new value of the bus
//           (bus-relative: the bus's lowest channel is bit 0 of a value); the value the bus
//           holds when the sequencer is armed counts as its first.  The trigger fires at the
//           first sample of the last value; an empty queue fires at once.
class BlockTrigger {
public:
    static constexpr uint32_t kMaxPositions = 48;

    // Reads a block; false, with `error` set and nothing loaded, for one it cannot run.
    bool Load(bool spi, std::string_view header, std::string_view data, std::wstring& error);
    bool Loaded() const { return loaded_; }
    void Clear() { loaded_ = false; }

    // The first sample of [from, count) at which the block fires, armed at `from`; -1 when it
    // does not.  Only the channels of `inputs` reach it.
    int64_t Find(const uint32_t* samples, int64_t count, int64_t from,
                 uint32_t inputs = 0xFFFFFFFFu) const;

private:
    int64_t FindSpi(const uint32_t* samples, int64_t count, int64_t from, uint32_t inputs) const;
    int64_t FindQueue(const uint32_t* samples, int64_t count, int64_t from,
                      uint32_t inputs) const;

    bool loaded_ = false;
    bool spi_ = true;
    uint32_t data_ = 0, clock_ = 0, select_ = 0;
    bool frame_ = false;               // TFRAME: the pattern begins a frame
    std::vector<uint32_t> positions_;  // SPI: data channel levels; queue: absolute patterns
};

// A block on its way to the analyzer: the header and data as written, loaded into a
// BlockTrigger when the block control closes it.
struct BlockDownload {
    std::string header, data;
    int open = 0;  // 1 within an SPI block, 5 within a queue, else 0

    // The block control was written `value`: 1 or 5 opens a block (and drops the one
    // loaded), 2 or 6 closes the open one of its kind and loads it (a refusal's reason goes
    // to `error`).
    void Control(uint32_t value, BlockTrigger& block, std::wstring& error);
};

// Where a sequencer armed at sample `armed` fires in the script's samples: `find`(samples,
// count) over windows of the script that grow up to `limit` samples (at least one past
// `armed`), so that a trigger soon after arming costs little.  -1 when it never fires.
int64_t FindTriggerInScript(const SignalScript& script, int64_t armed, int64_t limit,
                            const std::function<int64_t(const uint32_t*, int64_t)>& find);

}  // namespace sim
