// The register models of the analyzer family (type codes 0x1201 to 0x1210): the registers,
// sample memory, threshold DACs, trigger program memory and RAM pages a driver reaches over
// the protocol library, with a capture made from the analyzer's signal script.
//
// Bus 1 (registers, mode 0):
//   0x82000030  control word (write: bit 0 reset, bit 1 start, bit 2 trigger placement, 0
//               halts; a 4-byte read gives the status bits: bit 0 reset pending, bit 1
//               running, bit 2 trigger placement, bit 3 triggered, bit 4 wrapped), 12-byte
//               status block {status bits, hardware status, post-trigger samples to store}
//   0x82000000  40-byte counter block: frequencies of pod A, pod B, CLKA, CLKB; pens at 8, 9
//   0x82001000  20-byte clock block      0x82001800  28-byte memory block w0 to w6
//   0x82001C00  16-byte read command {start line, lines, w1, source}: moves the stream to
//               the start line
//   0x82002000  high-speed read length   4  5-byte DAC command (0x1E 0x03 channel code<<4)
//   0x82001400, 0x82001440, 0x82001448  trigger program control and SPI/queue header
// Bus 2 (memory): 0x36000 and 0x3A000 the two 16 KB RAM pages; 0x82001404 and 0x82001444
//   the trigger program and block data; mode 1 at 0x82002000 the high-speed sample words.
// Bus 3: the sample-memory stream, from the read command's line on, wrapping at the ring.
// Other addresses behave as plain registers.  Writes of the wrong size to a known register,
// and page accesses past a page's end, are refused.
//
// A capture starts when the control word is written with bit 1 set and bit 0 clear: the
// memory block gives the ring size (w1 + 1 words), the words kept before the trigger (w0),
// compression (w6) and the reserved channel (w5); the loaded FPGA image gives the channel
// mode (digit 4: half channels, 5: high-speed).  The capture reports itself running for the
// script's POLLS status reads, then finished; writing 0 halts it at once.
//
// Where the trigger fires: at the script's TRIGGER when it gives one; otherwise where the last
// trigger download, a program of the trigger sequencer or an SPI or queue block (both in
// trigger_engine.h), armed once the memory before the trigger is full, fires it in the
// script's samples (never within those of a capture that never triggers, and at least
// kMinTriggerSearch: the capture stays untriggered); without one as soon as the memory
// before the trigger is full.  A program or block the sequencer cannot run is refused:
// trigger memory still takes its bytes, but the state's triggerError says why and the
// capture triggers as without one.
#pragma once

#include <memory>

#include "Devices/Logic/Simulator/analyzer.h"
#include "Devices/Logic/Simulator/capture.h"
#include "Devices/Logic/Simulator/trigger_engine.h"

namespace sim {

// Dummy FPGA images start with this line, then the model name and the image digit:
// "ORVANE-SIM-FPGA Jarnel 4\n".
inline constexpr const char* kImageMagic = "ORVANE-SIM-FPGA";

bool IsRegisterModel(uint32_t typeCode);

// A register-model analyzer; also reachable as this type through Simulator::Find, for tests.
class RegisterAnalyzer : public Analyzer {
public:
    explicit RegisterAnalyzer(AnalyzerConfig config);

    // What the last capture left, for tests.
    struct CaptureState {
        bool started = false;
        bool running = false;
        Capture capture;  // its truth only when the script keeps it
        std::vector<uint32_t> highSpeed;
        uint32_t memory[7] = {};
        uint32_t clock[5] = {};
        double thresholdCode[2] = {-1, -1};  // DAC codes of pod A and pod B
        int imageDigit = -1;                 // of the loaded image
        std::string triggerProgram;          // the bytes at 0x82001404
        std::wstring triggerError;           // why the last program was refused
        int64_t programTrigger = -1;         // where the program fired in the last capture
    };
    CaptureState State() const;
    SignalScript Script() const;

protected:
    bool ReadBusLocked(uint32_t bus, uint32_t address, uint32_t total, uint32_t length,
                       uint32_t mode, std::string& out) override;
    bool WriteBusLocked(uint32_t bus, uint32_t address, uint32_t total, std::string_view data,
                        uint32_t mode) override;
    bool DownloadImageLocked(std::string_view image) override;

private:
    uint32_t StatusBitsLocked() const;
    void PollLocked();
    void StartLocked();
    void FinishLocked();
    bool PageLocked(uint32_t address, uint32_t length, char*& at);
    // The sample rate the clock block and the loaded image give.
    double SampleRateLocked() const;
    // Where the downloaded program fires in the script's samples (-1: never).
    int64_t ProgramTriggerLocked(const CaptureRequest& r, int64_t untriggered);

    CaptureState state_;
    uint32_t control_ = 0;  // bits 0 and 2 as written
    bool triggered_ = false;
    bool wrapped_ = false;
    int pollsLeft_ = 0;
    uint64_t stream_ = 0;  // byte offset of the stream in the ring
    std::string pages_[2];
    TriggerEngine engine_;
    bool programActive_ = false;  // the last trigger download was a program, not a block
    BlockDownload blocks_;
    BlockTrigger block_;  // loaded when the last trigger download was a block
};

}  // namespace sim
