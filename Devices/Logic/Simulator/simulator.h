// The simulated analyzers.  One XML file, "Simulator.xml" beside "ServerConfig.xml", lists
// them; the I/O-interface library enumerates them and carries the pipe traffic of the protocol
// library and the drivers to them.  Everything is deterministic: an analyzer answers only what
// the file and the requests it received say.
//
// The file:
//   <SIMULATOR>
//     <ANALYZER ID="4097" MODEL="Jarnel" DEVICE_TYPE="4622" DEVICE_SERIAL="20230001"
//               FPGA_VERSION="0x20230101" .../>
//   </SIMULATOR>
// ANALYZER attributes (numbers decimal or 0x-hex):
//   ID             the id the interface reports (unique among the analyzers of one class);
//   INTERFACE      the device-interface class that enumerates it (default: the analyzers'
//                  USB driver class);
//   MODEL          a label for people;
//   PRESENT        "0": not plugged in (default "1");
//   INFO           the whole 64-byte information block as 128 hex digits (default zeros);
//   BOOTVERSION ... SYSTEM_TEMP   the fields of the block, over INFO;
//   FPGA_LOADED    "1": the FPGA holds an image from the start (default "0": FPGA_VERSION
//                  reads 0xFFFFFFFF until an image is downloaded);
//   INFO_FAILS     "1": reading the information block fails;
//   DOWNLOAD_FAILS "1": image downloads fail;
//   FAULTS         faults the device model injects, names separated by blanks (the
//                  16-channel model's are in sixteen_model.h).
// Further child elements of ANALYZER belong to the device models (signals and such) and are
// kept as the analyzer's configuration text.
//
// Arrival and removal are scripted by rewriting the file: every enumeration looks at it again
// when its time stamp or size changed.  An analyzer that leaves (removed or PRESENT="0") loses
// its state; one that arrives starts afresh.  A file that cannot be read or parsed keeps the
// analyzers of the last good one (LastError says why); a missing file means no analyzers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Devices/Logic/Simulator/analyzer.h"
#include "common/DeviceInfoBlock.h"
#include "platform/guid.h"

namespace sim {

// The environment variable that names the simulator file for a test; without it the file is
// "Simulator.xml" in the folder of the I/O-interface library.
inline constexpr const char* kSimulatorFileVariable = "ORVANE_SIMULATOR";
inline constexpr const wchar_t* kSimulatorFileName = L"Simulator.xml";

struct SimulatorConfig {
    std::vector<AnalyzerConfig> analyzers;
};

// Parsers of the file: false and `error` set for text that is not a simulator document or an
// ANALYZER that is malformed (bad number, bad INFO, duplicate ID within one class).
bool ParseSimulatorXml(std::wstring_view text, SimulatorConfig& config, std::wstring& error);
bool LoadSimulatorFile(const std::filesystem::path& file, SimulatorConfig& config,
                       std::wstring& error);

// $ORVANE_SIMULATOR when set, else `folder`/Simulator.xml.
std::filesystem::path SimulatorFile(const std::filesystem::path& folder);

class Simulator {
public:
    explicit Simulator(std::filesystem::path file);
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const std::filesystem::path& file() const { return file_; }
    // The ids of the present analyzers of the class, in file order (re-reads a changed file).
    std::vector<uint32_t> PresentIds(const platform::Guid& interfaceClass);
    // The present analyzer of the class with that id, or null.
    std::shared_ptr<Analyzer> Find(const platform::Guid& interfaceClass, uint32_t id);
    // Why the last look at the file found it unusable; empty when it was fine.
    std::wstring LastError() const;

private:
    void RefreshLocked();

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    bool seen_ = false;
    std::filesystem::file_time_type time_{};
    uintmax_t size_ = 0;
    std::vector<AnalyzerConfig> configs_;
    std::map<std::pair<platform::Guid, uint32_t>, std::shared_ptr<Analyzer>> live_;
    std::wstring error_;
};

}  // namespace sim
