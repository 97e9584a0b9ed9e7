// The 16-channel model (type code 0x20): registers on bus 1 in mode 2, command packets on
// pipes 1 and 2, and a ring of 3-byte entries filled from the analyzer's signal script.
//
// Registers (bus 1, mode 2):
//   0x80   control byte (write 2: start; 0: halt; 1: reset) and, read as one byte, the status
//          byte: bit 1 running, bit 2 wrapped, bit 3 triggered
//   0x480  2 bytes: the status byte and the fill count (0 to 255)
//   0x483  9-byte configuration block: byte 0 bit 0 divider on, bits 2-3 bus filter; bytes
//          1-4 the divider; bytes 5-8 the entries kept before the trigger
//   0x488  12 bytes: w0 the entries kept before the trigger, w2 the address of the last entry
//          written when the trigger fired (the trigger entry follows it), w4 the address of
//          the last entry written
//   bus 2 0x600 the trigger program (mode 2), also kept as a plain register;
//   0x82001440, 0x82001448 and bus 2 0x82001444: an SPI or queue trigger block
//          (trigger_engine.h), which takes the program's place until the next program;
//   anything else (0x404 DAC) behaves as a plain register.
// Command packets (16 bytes on pipe 1, the reply echoes bytes 0-1):
//   0xF20D read data: reply bytes 2-5 the length, then the whole ring (3 bytes an entry:
//          the sample little-endian, a filler byte) on pipe 2 in address order;
//   0xF30C real time: reply bytes 2-3 the length (6), then pen begin and end as 24-bit
//          numbers on pipe 2;
//   0xFC03 threshold: echo only.
// A read-out of a wrapped, triggered capture finds the trigger w0 entries after its oldest
// entry ((w2 - w0 + 1) mod size).
// The trigger fires at the script's TRIGGER when it gives one; otherwise, once a program or
// a block is downloaded, where its sequencer (trigger_engine.h), armed when the entries
// before the trigger are written, fires it (never: untriggered); otherwise at once.  A
// program or block the sequencer cannot run is kept as bytes, decides nothing, and
// triggerError says why.
//
// FAULTS of the ANALYZER element: ECHO (replies do not echo the command), SHORT_REPLY (8-byte
// replies), SHORT_DATA (read data stops half-way), LONG_DATA (read data announces 1 MiB),
// LONG_REALTIME (real time announces 513 bytes), EMPTY_REALTIME (real time announces nothing
// and leaves one stray byte on pipe 2).
#pragma once

#include "Devices/Logic/Simulator/analyzer.h"
#include "Devices/Logic/Simulator/capture.h"
#include "Devices/Logic/Simulator/trigger_engine.h"

namespace sim {

inline constexpr uint32_t kSixteenChannelEntries = 32768;

class SixteenChannelAnalyzer : public Analyzer {
public:
    explicit SixteenChannelAnalyzer(AnalyzerConfig config);

    struct CaptureState {
        bool started = false, running = false, triggered = false, wrapped = false;
        uint32_t w0 = 0, w2 = 0, w4 = 0;
        std::string ring;             // 3 bytes an entry
        std::string config;           // the configuration block as written
        CaptureTruth truth;           // in read-out order, when the script keeps it
        int commands[3] = {0, 0, 0};  // read data, real time, threshold packets answered
        std::wstring triggerError;    // why the last trigger program was refused
        int64_t programTrigger = -1;  // where the program fired in the last capture
    };
    CaptureState State() const;

protected:
    bool ReadBusLocked(uint32_t bus, uint32_t address, uint32_t total, uint32_t length,
                       uint32_t mode, std::string& out) override;
    bool WriteBusLocked(uint32_t bus, uint32_t address, uint32_t total, std::string_view data,
                        uint32_t mode) override;
    bool WriteDataPipeLocked(uint32_t pipe, std::string_view data, uint32_t* done) override;
    bool ReadDataPipeLocked(uint32_t pipe, void* data, uint32_t length, uint32_t* done) override;

private:
    void StartLocked();
    void FinishLocked();
    void PollLocked();
    uint8_t StatusLocked() const;

    CaptureState state_;
    int pollsLeft_ = 0;
    bool pendingTrigger_ = false, pendingWrap_ = false;  // shown once the capture finishes
    std::string command_;                                // the packet waiting for its reply
    std::string pending_;                                // bytes waiting on pipe 2
    SixteenTriggerEngine engine_;
    BlockDownload blocks_;
    BlockTrigger block_;  // loaded when the last trigger download was a block
};

}  // namespace sim
