/*
 * Simulates a logic analyzer behind numbered pipes. A frame written to the control pipe is decoded
 * and run through the virtual hooks, and its reply waits until the next read of that pipe, so a
 * write must come before each control read. Other pipes go straight to the data hooks, which
 * refuse traffic unless a model overrides them. WritePipe and ReadPipe hold mutex_ throughout, so
 * hooks must not call public methods that lock it again. Decoded requests of known kinds and data
 * pipe writes end up in the log.
 */
#include "Devices/Logic/Simulator/analyzer.h"

#include <algorithm>
#include <cstring>

#include "Devices/Logic/Simulator/control_frame.h"
#include "Devices/Logic/Simulator/register_model.h"
#include "Devices/Logic/Simulator/sixteen_model.h"

namespace sim {

using Orvane3::DeviceInfoBlock;

// The type code and the loaded flag are read from config_, not from the parameter, which has been
// moved from. This relies on config_ being declared before them.
Analyzer::Analyzer(AnalyzerConfig config)
    : config_(std::move(config)), typeCode_(config_.TypeCode()), fpgaLoaded_(config_.fpgaLoaded) {}

Analyzer::~Analyzer() = default;

// typeCode_ and fpgaLoaded_ keep their values, so a downloaded image survives and the new
// configuration's fpgaLoaded has no effect.
void Analyzer::Reconfigure(const AnalyzerConfig& config) {
    std::lock_guard lock(mutex_);
    config_ = config;
}

bool Analyzer::WritePipe(uint32_t pipe, const void* data, uint32_t length, uint32_t* done) {
    std::lock_guard lock(mutex_);
    std::string_view bytes(static_cast<const char*>(data), length);
    if (pipe != kControlPipe) {
        const bool ok = WriteDataPipeLocked(pipe, bytes, done);
        Record({LogEntry::kPipe, pipe, 0, length, length, 0, ok, std::string(bytes)});
        return ok;
    }
    // The write succeeds even if the request is refused; the refusal is in the reply. A reply not
    // yet read is replaced.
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
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(length, reply_.size()));
    std::memcpy(data, reply_.data(), n);
    // One read uses up the reply, however little it took: reading 16 bytes of a 40-byte reply
    // loses the other 24. Header and payload must therefore be fetched together.
    hasReply_ = false;
    reply_.clear();
    if (done) *done = n;
    return true;
}

std::string Analyzer::RunControlLocked(std::string_view frame) {
    ControlRequest r;
    // A frame that can't be decoded gets a failure reply and no log entry, as does an unknown
    // operation below.
    if (!DecodeRequest(frame, r)) return EncodeReply(false, {});
    LogEntry entry{r.op, r.bus, r.address, r.total, r.length, r.mode, false, {}};
    std::string reply;
    switch (r.op) {
        case kOpReadInfo: {
            DeviceInfoBlock block{};
            entry.ok = r.length == block.size() && ReadInfoLocked(block);
            std::string_view bytes(reinterpret_cast<const char*>(block.data()), block.size());
            if (entry.ok) entry.data = std::string(bytes);
            reply = EncodeReply(entry.ok, entry.ok ? bytes : std::string_view());
            break;
        }
        case kOpRead: {
            std::string out;
            // A hook that returns the wrong number of bytes counts as failed, so a good reply
            // carries exactly the length asked for.
            entry.ok = ReadBusLocked(r.bus, r.address, r.total, r.length, r.mode, out) &&
                       out.size() == r.length;
            if (entry.ok && LogsReadData(r.bus, r.mode)) entry.data = out;
            reply = EncodeReply(entry.ok, entry.ok ? std::string_view(out) : std::string_view());
            break;
        }
        case kOpWrite:
            entry.ok = WriteBusLocked(r.bus, r.address, r.total, r.payload, r.mode);
            // The payload is only a view into the frame, so the log takes its own copy, for
            // refused writes too.
            entry.data = std::string(r.payload);
            reply = EncodeReply(entry.ok, {});
            break;
        case kOpDownloadImage:
            entry.ok = DownloadImageLocked(r.payload);
            entry.data = std::string(r.payload);
            reply = EncodeReply(entry.ok, {});
            break;
        default:
            return EncodeReply(false, {});
    }
    Record(std::move(entry));
    return reply;
}

void Analyzer::Record(LogEntry entry) {
    // Dropping half at once makes the costly shift of the vector rare: at 200000 entries the
    // oldest 100000 go, and the new one makes 100001.
    if (log_.size() >= kLogLimit) log_.erase(log_.begin(), log_.begin() + kLogLimit / 2);
    log_.push_back(std::move(entry));
}

std::vector<LogEntry> Analyzer::Log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void Analyzer::ClearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

bool Analyzer::ReadInfoLocked(DeviceInfoBlock& block) {
    if (config_.infoFails) return false;
    block = config_.info;
    // Until an image is loaded, the version field reads as unconfigured. Only the copy is changed,
    // so the configured version shows up after a download.
    if (!fpgaLoaded_) {
        Orvane3::SetInfoValue(block.data(), Orvane3::kFpgaVersionOffset, 4,
                              Orvane3::kFpgaUnconfigured);
    }
    return true;
}

bool Analyzer::ReadBusLocked(uint32_t bus, uint32_t address, uint32_t, uint32_t length, uint32_t,
                             std::string& out) {
    out.assign(length, '\0');
    // Bus and address must match a write exactly. After 4 bytes written at address 0, a read of 8
    // there gives those 4 and 4 zeros, while a read at address 2 gives only zeros.
    auto it = registers_.find({bus, address});
    if (it != registers_.end()) {
        std::memcpy(out.data(), it->second.data(), std::min<size_t>(length, it->second.size()));
    }
    return true;
}

bool Analyzer::WriteBusLocked(uint32_t bus, uint32_t address, uint32_t, std::string_view data,
                              uint32_t) {
    // Replaces the whole entry, so a shorter write leaves nothing of the longer one before it.
    registers_[{bus, address}] = std::string(data);
    return true;
}

bool Analyzer::DownloadImageLocked(std::string_view image) {
    // A refused download leaves the earlier image, the count and the loaded flag as they were.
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

// Compares whole names, so a longer name that merely starts the same doesn't match. In "a, bb" the
// pieces are "a", an empty one between comma and blank, and "bb". Capping `end` at the size lets
// the last name end the loop, where npos + 1 would wrap to 0. Takes no lock itself, so callers
// should hold mutex_ against Reconfigure.
bool Analyzer::HasFault(std::wstring_view name) const {
    const std::wstring& f = config_.faults;
    for (size_t at = 0; at < f.size();) {
        const size_t end = std::min(f.find_first_of(L" ,", at), f.size());
        if (std::wstring_view(f).substr(at, end - at) == name) return true;
        at = end + 1;
    }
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

std::shared_ptr<Analyzer> MakeAnalyzer(const AnalyzerConfig& config) {
    if (config.TypeCode() == kSixteenChannelType) {
        return std::make_shared<SixteenChannelAnalyzer>(config);
    }
    if (IsRegisterModel(config.TypeCode())) return std::make_shared<RegisterAnalyzer>(config);
    // Other type codes get the plain base class, which stores bus writes but refuses data pipes.
    return std::make_shared<Analyzer>(config);
}

}  // namespace sim
