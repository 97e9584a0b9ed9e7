// One simulated analyzer: the device model behind the pipes of the I/O interface.  Pipe 0
// carries the control frames of the protocol library (control_frame.h); the other pipes belong
// to the model (the 16-channel model's command packets on pipes 1 and 2).
//
// Models derive from Analyzer and override the bus, pipe and image hooks; MakeAnalyzer picks
// the model from the type code of the information block.  Calls may come from several threads
// (a driver's capture thread and its image download): every entry point takes the analyzer's
// lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Devices/Logic/Simulator/signals.h"
#include "common/DeviceInfoBlock.h"
#include "platform/guid.h"

namespace sim {

struct AnalyzerConfig {
    uint32_t id = 0;
    std::wstring model;
    platform::Guid interfaceClass;
    bool present = true;
    Orvane3::DeviceInfoBlock info{};  // FPGA_VERSION: the version once an image is loaded
    bool fpgaLoaded = false;
    bool infoFails = false;
    bool downloadFails = false;
    std::wstring faults;  // FAULTS: the model's injected faults, names separated by blanks
    std::wstring text;    // the ANALYZER element as written, for the models' own settings
    SignalScript script;  // its SIGNALS child

    uint32_t TypeCode() const {
        return Orvane3::GetInfoValue(info.data(), Orvane3::kDeviceTypeOffset, 4);
    }
};

// One request the analyzer answered, as the tests read it back.
struct LogEntry {
    enum Op : uint32_t { kReadInfo = 1, kRead = 2, kWrite = 3, kDownloadImage = 4, kPipe = 5 };
    uint32_t op = 0;
    uint32_t bus = 0;
    uint32_t address = 0;
    uint32_t total = 0;
    uint32_t length = 0;
    uint32_t mode = 0;
    bool ok = false;
    // The bytes written, or the bytes a register read returned; empty for reads of the
    // sample memory and the memory pages (their lengths are kept).  kPipe: a packet written
    // to a data pipe (`bus` holds the pipe).
    std::string data;
};

// The type code of the 16-channel model.
inline constexpr uint32_t kSixteenChannelType = 0x20;

class Analyzer {
public:
    explicit Analyzer(AnalyzerConfig config);
    virtual ~Analyzer();
    Analyzer(const Analyzer&) = delete;
    Analyzer& operator=(const Analyzer&) = delete;

    uint32_t id() const { return config_.id; }
    // The model's type code (fixed for the analyzer's life: a new code makes a new model).
    uint32_t TypeCode() const { return typeCode_; }
    // The file changed but the analyzer stayed: new settings, same run-time state.
    void Reconfigure(const AnalyzerConfig& config);

    // The I/O interface's pipe traffic.
    bool WritePipe(uint32_t pipe, const void* data, uint32_t length, uint32_t* done);
    bool ReadPipe(uint32_t pipe, void* data, uint32_t length, uint32_t* done);

    // What an image download left: the bytes of the last good one, and how many there were.
    std::string LoadedImage() const;
    int DownloadCount() const;

    // Every request since the analyzer appeared (or the last ClearLog), oldest first; the
    // oldest entries are dropped beyond kLogLimit.
    std::vector<LogEntry> Log() const;
    void ClearLog();
    static constexpr size_t kLogLimit = 200000;

protected:
    // Hooks run under the analyzer's lock.
    virtual bool ReadInfoLocked(Orvane3::DeviceInfoBlock& block);
    virtual bool ReadBusLocked(uint32_t bus, uint32_t address, uint32_t total, uint32_t length,
                               uint32_t mode, std::string& out);
    virtual bool WriteBusLocked(uint32_t bus, uint32_t address, uint32_t total,
                                std::string_view data, uint32_t mode);
    virtual bool DownloadImageLocked(std::string_view image);
    // Pipes other than the control pipe; by default they take nothing and give nothing.
    virtual bool WriteDataPipeLocked(uint32_t pipe, std::string_view data, uint32_t* done);
    virtual bool ReadDataPipeLocked(uint32_t pipe, void* data, uint32_t length, uint32_t* done);

    const AnalyzerConfig& config() const { return config_; }
    // Whether FAULTS names the fault.
    bool HasFault(std::wstring_view name) const;
    // Whether a read's bytes belong in the log (not the sample memory or pages).
    virtual bool LogsReadData(uint32_t bus, uint32_t mode) const { return bus == 1 && mode != 1; }
    void Record(LogEntry entry);
    // The bytes last written to a bus address, as a plain register file: a read returns what
    // was written there (zeros past its end).
    std::map<std::pair<uint32_t, uint32_t>, std::string>& registers() { return registers_; }

    mutable std::mutex mutex_;

private:
    std::string RunControlLocked(std::string_view frame);

    AnalyzerConfig config_;
    const uint32_t typeCode_;
    bool fpgaLoaded_;
    std::string loadedImage_;
    int downloads_ = 0;
    std::string reply_;  // the pending control reply
    bool hasReply_ = false;
    std::map<std::pair<uint32_t, uint32_t>, std::string> registers_;
    std::vector<LogEntry> log_;
};

// The model for the analyzer's type code.
std::shared_ptr<Analyzer> MakeAnalyzer(const AnalyzerConfig& config);

}  // namespace sim
