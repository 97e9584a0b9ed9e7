/*
 * Answers a driver's bus traffic from modelled registers, RAM pages and sample memory. Register,
 * trigger and image writes fill state_ and the trigger members, so they must come before the start
 * bit that StartLocked acts on. The start computes the whole capture at once; running is then a
 * countdown of status reads, or a zero control write, until FinishLocked puts the result addresses
 * into the memory block. A read command then places stream_, from which bus 3 reads the ring.
 * State and Script take mutex_ themselves, while the Locked methods work on the shared state
 * without taking it.
 */
#include "Devices/Logic/Simulator/register_model.h"

#include <algorithm>
#include <cstring>

#include "Devices/Logic/Simulator/control_frame.h"

namespace sim {
namespace {

constexpr uint32_t kControl = 0x82000030;
constexpr uint32_t kCounters = 0x82000000;
constexpr uint32_t kClock = 0x82001000;
constexpr uint32_t kMemory = 0x82001800;
constexpr uint32_t kReadCommand = 0x82001C00;
constexpr uint32_t kHighSpeed = 0x82002000;
constexpr uint32_t kDac = 4;
constexpr uint32_t kTriggerControl = 0x82001400;
constexpr uint32_t kTriggerImage = 0x82001404;
constexpr uint32_t kBlockControl = 0x82001440;
constexpr uint32_t kBlockData = 0x82001444;
constexpr uint32_t kBlockHeader = 0x82001448;
constexpr uint32_t kPage0 = 0x36000, kPage1 = 0x3A000, kPageSize = 0x4000;
// The largest ring a capture lays out (the deepest model's memory, twice for head-room).
constexpr uint64_t kMaxRingWords = uint64_t(1) << 27;
constexpr uint32_t kHardwareStatus = 0x00A5;

void PutWords(std::string& out, const uint32_t* w, size_t n) {
    out.clear();
    for (size_t i = 0; i < n; ++i) PutU32(out, w[i]);
}

}  // namespace

bool IsRegisterModel(uint32_t typeCode) {
    return typeCode >= 0x1201 && typeCode <= 0x1210 && typeCode != 0x1204;
}

// Both pages get their full size here and are not resized later, so the pointers PageLocked hands
// out stay within their storage.
RegisterAnalyzer::RegisterAnalyzer(AnalyzerConfig config) : Analyzer(std::move(config)) {
    pages_[0].assign(kPageSize, '\0');
    pages_[1].assign(kPageSize, '\0');
}

RegisterAnalyzer::CaptureState RegisterAnalyzer::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}

SignalScript RegisterAnalyzer::Script() const {
    std::lock_guard lock(mutex_);
    return config().script;
}

// Running comes from state_, not from the written start bit, and hides a pending reset. A control
// write of 6 keeps 4, so the status is 6 while running, 12 once finished with a trigger, and 28 if
// the ring also wrapped.
uint32_t RegisterAnalyzer::StatusBitsLocked() const {
    uint32_t bits = control_ & 5u;
    if (state_.running) bits = (bits & ~1u) | 2u;
    if (triggered_) bits |= 8u;
    if (wrapped_) bits |= 16u;
    return bits;
}

// The count drops before the status is built: with 3 polls the first two reads show a running
// capture and the third already shows it finished. A negative count is not reduced, so such a
// capture runs until the control word is written as 0.
void RegisterAnalyzer::PollLocked() {
    if (!state_.running) return;
    if (pollsLeft_ > 0) --pollsLeft_;
    if (pollsLeft_ == 0) FinishLocked();
}

// Callers must check both results: false refuses the access, true with a pointer is a page hit,
// and true with null lets the address be handled as something else.
bool RegisterAnalyzer::PageLocked(uint32_t address, uint32_t length, char*& at) {
    for (int p = 0; p < 2; ++p) {
        const uint32_t base = p == 0 ? kPage0 : kPage1;
        if (address >= base && address < base + kPageSize) {
            const uint32_t offset = address - base;
            // Comparing with the room left avoids overflow in address + length. At 0x39FF0 there
            // are 16 bytes left, so a length of 17 is refused even though the second page starts
            // right behind.
            if (length > kPageSize - offset) return false;  // past the end of the page
            at = pages_[p].data() + offset;
            return true;
        }
    }
    at = nullptr;
    return true;  // not a page
}

bool RegisterAnalyzer::ReadBusLocked(uint32_t bus, uint32_t address, uint32_t total,
                                     uint32_t length, uint32_t mode, std::string& out) {
    if (bus == 3) {
        const auto& ring = state_.capture.ring;
        // Zero-filled first, so a read before any capture succeeds with zeros.
        out.assign(length, '\0');
        if (ring.empty()) return true;
        const uint64_t bytes = ring.size() * 4;
        const char* base = reinterpret_cast<const char*>(ring.data());
        for (uint32_t done = 0; done < length;) {
            // Copies up to the ring's end, then goes on at its start. With a 32-byte ring and the
            // stream at 24, a 16-byte read takes bytes 24 to 31, then 0 to 7, and leaves the
            // stream at 8 for the next read.
            const uint64_t at = stream_ % bytes;
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length - done, bytes - at));
            std::memcpy(out.data() + done, base + at, n);
            done += n;
            stream_ = at + n;
        }
        return true;
    }
    if (bus == 2 && mode == 1 && address == kHighSpeed) {
        const auto& w = state_.highSpeed;
        if (length > w.size() * 4) return false;
        out.assign(reinterpret_cast<const char*>(w.data()), length);
        return true;
    }
    if (bus == 2) {
        char* at;
        if (!PageLocked(address, length, at)) return false;
        if (at) {
            out.assign(at, length);
            return true;
        }
    }
    if (bus == 1 && address == kControl && (length == 4 || length == 12)) {
        // Polling comes first, so that the status bits and the remaining count below describe the
        // same moment.
        PollLocked();
        uint32_t remaining = 0;
        if (state_.running) {
            // The remaining count falls in step with the polls: 800 words after the trigger and 4
            // polls give 600 on the first read. The lower bound of 1 keeps the division defined.
            const int polls = std::max(1, config().script.polls);
            remaining =
                static_cast<uint32_t>(uint64_t(state_.capture.postWords) * pollsLeft_ / polls);
        }
        const uint32_t block[3] = {StatusBitsLocked(), kHardwareStatus, remaining};
        PutWords(out, block, length / 4);
        return true;
    }
    if (bus == 1 && address == kMemory && length == 28) {
        PutWords(out, state_.memory, 7);
        return true;
    }
    if (bus == 1 && address == kCounters && length == 40) {
        // Frequencies of the first clock on each pod, at the rate the clock block sets.
        const double rate = SampleRateLocked();
        // Slots 0 and 1 are filled and the other eight stay zero. At 500 MHz a clock with a period
        // of 50 samples reads as 10000000.
        uint32_t block[10] = {};
        for (const Signal& s : config().script.signals) {
            if (s.kind != Signal::kClock) continue;
            uint32_t& slot = block[s.ch[0] < 16 ? 0 : 1];
            if (slot == 0) slot = static_cast<uint32_t>(rate / static_cast<double>(s.period));
        }
        PutWords(out, block, 10);
        return true;
    }
    return Analyzer::ReadBusLocked(bus, address, total, length, mode, out);
}

bool RegisterAnalyzer::WriteBusLocked(uint32_t bus, uint32_t address, uint32_t total,
                                      std::string_view data, uint32_t mode) {
    // Does no bounds check, so each register case compares the data size before calling it.
    const auto word = [&](size_t i) { return GetU32(data.data() + 4 * i); };
    if (bus == 2) {
        char* at;
        if (!PageLocked(address, static_cast<uint32_t>(data.size()), at)) return false;
        if (at) {
            std::memcpy(at, data.data(), data.size());
            return true;
        }
        if (address == kTriggerImage) {
            state_.triggerProgram = std::string(data);
            // Trigger memory takes any bytes; a program the sequencer cannot run is set
            // aside with its reason and decides nothing.
            programActive_ = engine_.Load(data, &state_.triggerError);
            // Dropping the earlier block keeps it from deciding the trigger when the new program
            // is refused.
            block_.Clear();
        }
        // Nothing is loaded yet: the bytes wait in blocks_ until the block control word is
        // written.
        if (address == kBlockData) blocks_.data = std::string(data);
        return Analyzer::WriteBusLocked(bus, address, total, data, mode);
    }
    if (bus != 1) return Analyzer::WriteBusLocked(bus, address, total, data, mode);
    switch (address) {
        case kControl: {
            if (data.size() != 4) return false;
            const uint32_t v = word(0);
            if (v == 0) {
                control_ = 0;
                // The capture was laid out in full at the start, so a halt publishes it whole, not
                // cut short.
                if (state_.running) FinishLocked();
            } else if ((v & 2u) && !(v & 1u)) {
                control_ = v & 4u;
                StartLocked();
            } else {
                control_ = v & 5u;
                if (v & 1u) triggered_ = wrapped_ = false;  // a reset clears the last capture
            }
            return true;
        }
        case kClock:
            if (data.size() != 20) return false;
            for (int i = 0; i < 5; ++i) state_.clock[i] = word(i);
            return true;
        case kMemory:
            if (data.size() != 28) return false;
            for (int i = 0; i < 7; ++i) state_.memory[i] = word(i);
            return true;
        case kReadCommand:
            if (data.size() != 16) return false;
            stream_ = uint64_t(word(0)) * 16;
            return Analyzer::WriteBusLocked(bus, address, total, data, mode);
        case kHighSpeed:
            if (data.size() != 4) return false;
            return Analyzer::WriteBusLocked(bus, address, total, data, mode);
        case kDac: {
            if (data.size() != 5 || data[0] != 0x1E || data[1] != 0x03) return false;
            const auto channel = static_cast<uint8_t>(data[2]);
            if (channel != 24 && channel != 25) return false;
            // The 12-bit code sits in the upper bits of a big-endian pair: bytes 0x8A 0xB0 give
            // 0x8AB.
            const uint32_t code =
                ((static_cast<uint8_t>(data[3]) << 8) | static_cast<uint8_t>(data[4])) >> 4;
            state_.thresholdCode[channel - 24] = code;
            return true;
        }
        case kTriggerControl:
            if (data.size() != 4) return false;
            return Analyzer::WriteBusLocked(bus, address, total, data, mode);
        case kBlockControl:
            if (data.size() != 4) return false;
            blocks_.Control(word(0), block_, &state_.triggerError);
            // An SPI frame or queue block takes the program's place.
            programActive_ = false;
            return Analyzer::WriteBusLocked(bus, address, total, data, mode);
        case kBlockHeader:
            blocks_.header = std::string(data);
            return Analyzer::WriteBusLocked(bus, address, total, data, mode);
        default:
            return Analyzer::WriteBusLocked(bus, address, total, data, mode);
    }
}

bool RegisterAnalyzer::DownloadImageLocked(std::string_view image) {
    if (!Analyzer::DownloadImageLocked(image)) return false;
    // "ORVANE-SIM-FPGA <model> <digit>": the digit chooses the channel mode.
    state_.imageDigit = -1;
    const std::string_view magic(kImageMagic);
    if (image.substr(0, magic.size()) == magic) {
        const size_t line = image.find('\n');
        // Without a newline the whole image counts as the line. A last character outside 0 to 5
        // leaves the digit at -1, yet the download still succeeds.
        const std::string_view head = image.substr(0, line);
        if (!head.empty() && head.back() >= '0' && head.back() <= '5')
            state_.imageDigit = head.back() - '0';
    }
    return true;
}

void RegisterAnalyzer::StartLocked() {
    const SignalScript& script = config().script;
    CaptureRequest r;
    // Added in 64 bits, so w1 = 0xFFFFFFFF gives 2^32, which is then capped, instead of wrapping
    // to an empty ring.
    const uint64_t ring = uint64_t(state_.memory[1]) + 1;
    r.ringWords = static_cast<uint32_t>(std::min(ring, kMaxRingWords));
    r.preWords = state_.memory[0];
    r.compress = state_.memory[6] != 0;
    r.reserved = state_.memory[5] ? state_.memory[5] : 0x80000000u;
    r.half = state_.imageDigit == 4;
    r.keepTruth = script.keepTruth;
    const int k = r.half ? 2 : 1;
    const int64_t pre = std::min<int64_t>(r.preWords, r.ringWords);
    // Without a script length, two rings' worth of samples are taken, so an uncompressed capture
    // that never triggers still wraps.
    const int64_t untriggered = script.length >= 0 ? script.length : int64_t(2) * r.ringWords * k;
    state_.programTrigger = -1;
    // The default is the first sample after the memory before the trigger: w0 = 100 gives sample
    // 200 with half channels. The script's own settings come before a downloaded program or block.
    int64_t trigger = pre * k;
    if (script.triggerNever) {
        trigger = -1;
    } else if (script.hasTrigger) {
        trigger = script.trigger;
    } else if ((programActive_ && engine_.Loaded()) || block_.Loaded()) {
        trigger = state_.programTrigger = ProgramTriggerLocked(r, untriggered);
    }
    // The old ring's storage is handed over for reuse, so the previous capture is gone from here
    // on.
    state_.capture = MakeCapture(r, script, trigger, untriggered, std::move(state_.capture.ring));
    state_.highSpeed.clear();
    if (state_.imageDigit == 5) {
        // Up to 2040 samples precede the trigger: one at 3000 starts the words at sample 960, one
        // at 500 or none at all starts them at 0.
        state_.highSpeed = MakeHighSpeedWords(script, std::max<int64_t>(0, trigger - 2040));
    }
    state_.started = true;
    state_.running = true;
    triggered_ = wrapped_ = false;
    stream_ = 0;
    pollsLeft_ = script.polls;
    if (pollsLeft_ == 0) FinishLocked();
}

double RegisterAnalyzer::SampleRateLocked() const {
    const uint32_t divider = state_.clock[3];
    // Bit 31 selects the divided 200 MHz clock whatever the image: 0x80000001 gives 100 MHz.
    if (divider & 0x80000000u) return 200000000.0 / ((divider & 0x7FFFFFFFu) + 1.0);
    if (state_.imageDigit == 4) return 1000000000.0;
    if (state_.imageDigit == 5) return 5000000000.0;
    return 500000000.0;
}

int64_t RegisterAnalyzer::ProgramTriggerLocked(const CaptureRequest& r, int64_t untriggered) {
    const int k = r.half ? 2 : 1;
    const int64_t armed = int64_t(std::min(r.preWords, r.ringWords)) * k;
    // Set at every search, because the clock block or image may have changed since the program was
    // loaded.
    engine_.SetSampleRate(SampleRateLocked());
    const uint32_t inputs = r.half ? 0xFFFFu : 0xFFFFFFFFu;
    // The samples the sequencer watches: those of a capture that never triggers, and at
    // least kMinTriggerSearch, so that a small memory still finds a trigger further on.
    const SignalScript& script = config().script;
    // Loading a program clears the block and a block control write clears programActive_, so one
    // flag tells which of the two to run.
    const bool block = !programActive_;
    return FindTriggerInScript(script, armed, std::max(untriggered, kMinTriggerSearch),
                               [&](const uint32_t* samples, int64_t count) {
                                   return block ? block_.Find(samples, count, armed, inputs)
                                                : engine_.Find(samples, count, armed, inputs,
                                                               script.external);
                               });
}

void RegisterAnalyzer::FinishLocked() {
    state_.running = false;
    pollsLeft_ = 0;
    const Capture& c = state_.capture;
    // Until now words 2 to 4 hold what the driver wrote. The other words stay, so the next start
    // can use the same settings.
    state_.memory[2] = c.w2;
    state_.memory[3] = c.w3;
    state_.memory[4] = c.w4;
    triggered_ = c.triggered;
    wrapped_ = c.wrapped;
}

}  // namespace sim
