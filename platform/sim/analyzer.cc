/*
 * Plays an analyzer in memory behind numbered pipes. A write to the control pipe decodes and runs
 * one request at once and keeps the encoded reply, which the next read of that pipe fetches, so a
 * read needs a write before it. Other pipes go to a pair of hooks that refuse here and that the
 * 16-channel model overrides. One mutex guards the state: the public calls take it, and the
 * methods ending in Locked rely on it being held and must not take it again.
 */
#include "platform/sim/analyzer.h"

#include <algorithm>
#include <cstring>

#include "platform/sim/control_frame.h"

namespace sim {

using Orvane3::DeviceInfoBlock;

// The type code and the FPGA flag are read from config_, not from the moved-from parameter, so
// config_ must stay declared ahead of them in the class.
Analyzer::Analyzer(AnalyzerConfig config)
    : config_(std::move(config)), typeCode_(config_.TypeCode()), fpgaLoaded_(config_.fpgaLoaded) {}

Analyzer::~Analyzer() = default;

// Replaces the configuration only. The type code, the FPGA flag, the registers, the image and a
// waiting reply stay as they are.
void Analyzer::Reconfigure(const AnalyzerConfig& config) {
    std::lock_guard lock(mutex_);
    config_ = config;
}

bool Analyzer::WritePipe(uint32_t pipe, const void* data, uint32_t length, uint32_t* done) {
    std::lock_guard lock(mutex_);
    std::string_view bytes(static_cast<const char*>(data), length);
    if (pipe != kControlPipe) return WriteDataPipeLocked(pipe, bytes, done);
    // A refused request still counts as a successful write, because the refusal travels inside the
    // reply. A second write before the read replaces the first reply.
    reply_ = RunControlLocked(bytes);
    hasReply_ = true;
    if (done) *done = length;
    return true;
}

bool Analyzer::ReadPipe(uint32_t pipe, void* data, uint32_t length, uint32_t* done) {
    std::lock_guard lock(mutex_);
    if (pipe != kControlPipe) return ReadDataPipeLocked(pipe, data, length, done);
    if (done) *done = 0;
    if (!hasReply_) return false;  // nothing was asked
    // A short buffer gets the start of the reply and the rest is lost, since the reply is cleared
    // after one read.
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(length, reply_.size()));
    std::memcpy(data, reply_.data(), n);
    hasReply_ = false;
    reply_.clear();
    if (done) *done = n;
    return true;
}

std::string Analyzer::RunControlLocked(std::string_view frame) {
    ControlRequest r;
    if (!DecodeRequest(frame, r)) return EncodeReply(false, {});
    switch (r.op) {
        case kOpReadInfo: {
            DeviceInfoBlock block{};
            if (r.length != block.size() || !ReadInfoLocked(block)) return EncodeReply(false, {});
            return EncodeReply(
                true, std::string_view(reinterpret_cast<const char*>(block.data()), block.size()));
        }
        case kOpRead: {
            std::string out;
            if (!ReadBusLocked(r.bus, r.address, r.total, r.length, r.mode, out) ||
                out.size() != r.length)
                return EncodeReply(false, {});
            return EncodeReply(true, out);
        }
        case kOpWrite:
            return EncodeReply(WriteBusLocked(r.bus, r.address, r.total, r.payload, r.mode), {});
        case kOpDownloadImage:
            return EncodeReply(DownloadImageLocked(r.payload), {});
        default:
            return EncodeReply(false, {});
    }
}

bool Analyzer::ReadInfoLocked(DeviceInfoBlock& block) {
    if (config_.infoFails) return false;
    block = config_.info;
    // Only the copy handed out is changed, so the configured version shows again once an image is
    // loaded.
    if (!fpgaLoaded_) {
        Orvane3::SetInfoValue(block.data(), Orvane3::kFpgaVersionOffset, 4,
                              Orvane3::kFpgaUnconfigured);
    }
    return true;
}

bool Analyzer::ReadBusLocked(uint32_t bus, uint32_t address, uint32_t, uint32_t length, uint32_t,
                             std::string& out) {
    // A register never written reads as zeros. A stored value of 4 bytes read with length 8 gives
    // those 4 bytes and then 4 zeros.
    out.assign(length, '\0');
    auto it = registers_.find({bus, address});
    if (it != registers_.end()) {
        std::memcpy(out.data(), it->second.data(), std::min<size_t>(length, it->second.size()));
    }
    return true;
}

bool Analyzer::WriteBusLocked(uint32_t bus, uint32_t address, uint32_t, std::string_view data,
                              uint32_t) {
    // The key is the exact start address: 4 bytes written at 0x10 are not found by a read at 0x12.
    registers_[{bus, address}] = std::string(data);
    return true;
}

bool Analyzer::DownloadImageLocked(std::string_view image) {
    // A failed download leaves the earlier image, the count and the FPGA flag untouched.
    if (config_.downloadFails || image.empty()) return false;
    loadedImage_ = std::string(image);
    ++downloads_;
    fpgaLoaded_ = true;
    return true;
}

bool Analyzer::WriteDataPipeLocked(uint32_t, std::string_view, uint32_t* done) {
    if (done) *done = 0;
    return false;
}

bool Analyzer::ReadDataPipeLocked(uint32_t, void*, uint32_t, uint32_t* done) {
    if (done) *done = 0;
    return false;
}

std::string Analyzer::LoadedImage() const {
    std::lock_guard lock(mutex_);
    return loadedImage_;
}

int Analyzer::DownloadCount() const {
    std::lock_guard lock(mutex_);
    return downloads_;
}

namespace {

// The 16-channel model: besides the control frames it takes 16-byte command packets on pipe 1
// and answers each with a 16-byte reply that echoes the command word.  Its data (pipe 2) is
// empty until a signal model fills it: every reply reports a data length of 0.
class SixteenChannelAnalyzer : public Analyzer {
public:
    using Analyzer::Analyzer;

protected:
    bool WriteDataPipeLocked(uint32_t pipe, std::string_view data, uint32_t* done) override {
        if (done) *done = 0;
        if (pipe != 1 || data.size() != kPacket) return false;
        // Holds one command at a time, so a second packet before the read replaces the first.
        command_ = std::string(data);
        if (done) *done = kPacket;
        return true;
    }
    bool ReadDataPipeLocked(uint32_t pipe, void* data, uint32_t length, uint32_t* done) override {
        if (done) *done = 0;
        // A refused read, such as one with too small a buffer, keeps the command for another try.
        if (pipe != 1 || command_.empty() || length < kPacket) return false;
        std::string reply(kPacket, '\0');
        reply[0] = command_[0];
        reply[1] = command_[1];
        std::memcpy(data, reply.data(), kPacket);
        command_.clear();
        if (done) *done = kPacket;
        return true;
    }

private:
    static constexpr uint32_t kPacket = 16;
    std::string command_;
};

}  // namespace

std::shared_ptr<Analyzer> MakeAnalyzer(const AnalyzerConfig& config) {
    if (config.TypeCode() == kSixteenChannelType) {
        return std::make_shared<SixteenChannelAnalyzer>(config);
    }
    return std::make_shared<Analyzer>(config);
}

}  // namespace sim
