/*
 * Answers register and pipe requests as a 16-channel analyzer, working out each capture whole at
 * the moment it starts. The start write fills the ring, the address record and the truth from the
 * signal script; later status reads merely count polls down, then show the flags held back until
 * the finish. The configuration block and any trigger download must therefore arrive before the
 * start that is to use them. Data leaves in two steps: a packet on pipe 1 is kept, and reading its
 * reply serves it and queues bytes for pipe 2. Other bus requests go to the base class.
 */
#include "Devices/Logic/Simulator/sixteen_model.h"

#include <algorithm>
#include <cstring>

#include "Devices/Logic/Simulator/control_frame.h"

namespace sim {
namespace {

constexpr uint32_t kControl = 0x80, kStatus = 0x480, kConfig = 0x483, kRecord = 0x488;
constexpr uint32_t kTriggerProgram = 0x600;
constexpr uint32_t kBlockControl = 0x82001440, kBlockData = 0x82001444, kBlockHeader = 0x82001448;
constexpr uint32_t kPacket = 16;
constexpr uint16_t kReadData = 0xF20D, kRealTime = 0xF30C, kThreshold = 0xFC03;

}  // namespace

SixteenChannelAnalyzer::SixteenChannelAnalyzer(AnalyzerConfig config)
    : Analyzer(std::move(config)) {}

// Copies the state under the mutex, so a test sees one consistent capture. The methods ending in
// Locked take no lock themselves and count on the caller for it.
SixteenChannelAnalyzer::CaptureState SixteenChannelAnalyzer::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}

uint8_t SixteenChannelAnalyzer::StatusLocked() const {
    return static_cast<uint8_t>((state_.running ? 2 : 0) | (state_.wrapped ? 4 : 0) |
                                (state_.triggered ? 8 : 0));
}

// One status read is one poll. With POLLS 1 the first read after a start already finishes the
// capture.
void SixteenChannelAnalyzer::PollLocked() {
    if (!state_.running) return;
    if (pollsLeft_ > 0) --pollsLeft_;
    if (pollsLeft_ == 0) FinishLocked();
}

bool SixteenChannelAnalyzer::ReadBusLocked(uint32_t bus, uint32_t address, uint32_t total,
                                           uint32_t length, uint32_t mode, std::string& out) {
    if (bus == 1 && mode == 2) {
        if (address == kControl && length == 1) {
            PollLocked();
            out.assign(1, static_cast<char>(StatusLocked()));
            return true;
        }
        if (address == kStatus && length == 2) {
            // Polling comes before the status byte is built, so the read that uses up the last
            // poll already reports the finished capture.
            PollLocked();
            const int polls = std::max(1, config().script.polls);
            // The fill grows with the polls used: with POLLS 2 the first read gives 255 * (2 - 1)
            // / 2 = 127, the second finishes and gives 255.
            const int fill = state_.running ? 255 * (polls - pollsLeft_) / polls : 255;
            out = {static_cast<char>(StatusLocked()), static_cast<char>(fill)};
            return true;
        }
        if (address == kRecord && length == 12) {
            out.clear();
            for (uint32_t w : {state_.w0, state_.w2, state_.w4}) PutU32(out, w);
            return true;
        }
    }
    return Analyzer::ReadBusLocked(bus, address, total, length, mode, out);
}

bool SixteenChannelAnalyzer::WriteBusLocked(uint32_t bus, uint32_t address, uint32_t total,
                                            std::string_view data, uint32_t mode) {
    if (bus == 1 && mode == 2 && address == kControl) {
        if (data.size() != 1) return false;
        switch (static_cast<uint8_t>(data[0])) {
            case 2:
                StartLocked();
                break;
            case 1:
                // Clears the shown flags but does not stop a running capture, which sets them
                // again when it finishes.
                state_.triggered = state_.wrapped = false;
                break;
            case 0:
                // A halt does not cut the ring short: it was filled at the start, so halting just
                // skips the remaining polls.
                if (state_.running) FinishLocked();
                break;
            default:
                return false;
        }
        return true;
    }
    if (bus == 2 && address == kTriggerProgram) {
        // The write is not answered here; it falls through to the base class, which keeps the
        // bytes even when the engine refuses them.
        engine_.Load(data, state_.triggerError);
        block_.Clear();
    }
    // An SPI frame or queue block takes the program's place.
    if (bus == 1 && address == kBlockHeader) blocks_.header = std::string(data);
    // Header and data are merely staged; the control write below hands them on, so it has to come
    // last.
    if (bus == 2 && address == kBlockData) blocks_.data = std::string(data);
    if (bus == 1 && address == kBlockControl) {
        if (data.size() != 4) return false;
        blocks_.Control(GetU32(data.data()), block_, state_.triggerError);
        engine_.Clear();
    }
    if (bus == 1 && mode == 2 && address == kConfig) {
        if (data.size() != 9) return false;
        state_.config = std::string(data);
        return true;
    }
    return Analyzer::WriteBusLocked(bus, address, total, data, mode);
}

bool SixteenChannelAnalyzer::WriteDataPipeLocked(uint32_t pipe, std::string_view data,
                                                 uint32_t* done) {
    if (done) *done = 0;
    if (pipe != 1 || data.size() != kPacket) return false;
    command_ = std::string(data);
    if (done) *done = kPacket;
    return true;
}

bool SixteenChannelAnalyzer::ReadDataPipeLocked(uint32_t pipe, void* data, uint32_t length,
                                                uint32_t* done) {
    if (done) *done = 0;
    if (pipe == 2) {
        // Data of the last command, as far as it goes; nothing more arrives after it.
        if (pending_.empty() || length == 0) return false;
        // A read may take less than is queued. The rest stays for the next read, and a larger
        // request is cut to what is left.
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(length, pending_.size()));
        std::memcpy(data, pending_.data(), n);
        pending_.erase(0, n);
        if (done) *done = n;
        return true;
    }
    if (pipe != 1 || command_.empty() || length < kPacket) return false;
    std::string reply(kPacket, '\0');
    reply[0] = command_[0];
    reply[1] = command_[1];
    // The fault touches the reply alone; the code is taken from the command, so the request is
    // still served.
    if (HasFault(L"ECHO")) reply[0] = static_cast<char>(reply[0] ^ 0xFF);
    const uint16_t code = static_cast<uint8_t>(command_[0]) | static_cast<uint8_t>(command_[1])
                                                                  << 8;
    // Bytes of an earlier command that nobody fetched are dropped here, so pipe 2 holds data of
    // one command at a time.
    pending_.clear();
    if (code == kReadData) {
        pending_ = state_.ring;
        // Taken before the faults act: SHORT_DATA still announces the full 98304 bytes while 49152
        // are queued.
        uint32_t announced = static_cast<uint32_t>(pending_.size());
        if (HasFault(L"SHORT_DATA")) pending_.resize(pending_.size() / 2);
        if (HasFault(L"LONG_DATA")) announced = 0x100000;
        std::string n;
        PutU32(n, announced);
        reply.replace(2, 4, n);
        ++state_.commands[0];
    } else if (code == kRealTime) {
        pending_.assign(6, '\0');  // pen begin and end: 0
        uint16_t announced = 6;
        if (HasFault(L"LONG_REALTIME")) announced = 513;
        if (HasFault(L"EMPTY_REALTIME")) {
            announced = 0;
            pending_.assign(1, '\0');  // one stray byte
        }
        reply[2] = static_cast<char>(announced & 0xFF);
        reply[3] = static_cast<char>(announced >> 8);
        ++state_.commands[1];
    } else if (code == kThreshold) {
        ++state_.commands[2];
    }
    // Eight bytes still cover the length in bytes 2 to 5, so a short reply shows up in its size,
    // not in a missing length.
    const uint32_t n = HasFault(L"SHORT_REPLY") ? kPacket / 2 : kPacket;
    std::memcpy(data, reply.data(), n);
    command_.clear();
    if (done) *done = n;
    return true;
}

void SixteenChannelAnalyzer::StartLocked() {
    const SignalScript& script = config().script;
    const int64_t size = kSixteenChannelEntries;
    uint32_t pre = 0;
    if (state_.config.size() == 9) std::memcpy(&pre, state_.config.data() + 5, 4);
    pre = static_cast<uint32_t>(std::min<int64_t>(pre, size));
    const int64_t untriggered = script.length >= 0 ? script.length : 2 * size;
    state_.programTrigger = -1;
    // Without a scripted trigger, program or block, the trigger falls on the first sample after
    // the kept ones.
    int64_t trigger = pre;
    if (script.triggerNever) {
        trigger = -1;
    } else if (script.hasTrigger) {
        trigger = script.trigger;
    } else if (engine_.Loaded() || block_.Loaded()) {
        trigger = state_.programTrigger = FindTriggerInScript(
            script, pre, std::max(untriggered, kMinTriggerSearch),
            [&](const uint32_t* samples, int64_t count) {
                return block_.Loaded() ? block_.Find(samples, count, pre, 0xFFFFu)
                                       : engine_.Find(samples, count, pre);
            });
    }
    // Trigger 40000 with 1000 kept before it gives 40000 + 31768 = 71768 samples. The minimum of 1
    // stores the trigger entry even when the whole ring is kept before it.
    const int64_t written =
        trigger >= 0 ? trigger + std::max<int64_t>(1, size - pre) : untriggered;
    std::vector<uint32_t> s;
    GenerateSamples(script, written, s);
    state_.ring.assign(static_cast<size_t>(size) * 3, '\0');
    // Only the last 32768 samples are stored, each at its number modulo the ring size; a shorter
    // capture leaves the other entries zero.
    for (int64_t j = std::max<int64_t>(0, written - size); j < written; ++j) {
        char* e = state_.ring.data() + (j % size) * 3;
        e[0] = static_cast<char>(s[static_cast<size_t>(j)] & 0xFF);
        e[1] = static_cast<char>((s[static_cast<size_t>(j)] >> 8) & 0xFF);
        e[2] = static_cast<char>(0xA5 ^ (j & 0xFF));  // not part of the sample
    }
    state_.triggered = false;
    state_.wrapped = false;
    state_.w0 = pre;
    // Adding size before the modulo keeps trigger 0 from giving -1: its predecessor is entry
    // 32767. Trigger 40000 gives 7231.
    state_.w2 = trigger >= 0 ? static_cast<uint32_t>((trigger + size - 1) % size) : 0;
    state_.w4 = static_cast<uint32_t>((written + size - 1) % size);
    state_.truth = CaptureTruth{};
    if (script.keepTruth) {
        const int64_t first = written > size ? written - size : 0;
        std::vector<uint32_t> samples;
        for (int64_t j = first; j < written; ++j)
            samples.push_back(s[static_cast<size_t>(j)] & 0xFFFF);
        AppendRuns(state_.truth, samples.data(), static_cast<int64_t>(samples.size()));
        // Counted from the oldest sample kept, as the read-out is; an untriggered capture gets the
        // ring size, one past the last index.
        state_.truth.trigger = trigger >= 0 ? trigger - first : size;
    }
    pendingTrigger_ = trigger >= 0;
    pendingWrap_ = written > size;
    state_.started = state_.running = true;
    pollsLeft_ = script.polls;
    if (pollsLeft_ == 0) FinishLocked();
}

void SixteenChannelAnalyzer::FinishLocked() {
    state_.running = false;
    pollsLeft_ = 0;
    state_.triggered = pendingTrigger_;
    state_.wrapped = pendingWrap_;
}

}  // namespace sim
