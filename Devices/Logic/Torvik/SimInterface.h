// The I/O interface over the simulated analyzers: enumerates the present analyzers of its
// device-interface class and carries pipe traffic to them.  Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Devices/Logic/Simulator/simulator.h"
#include "common/IIOInterface.h"

namespace torvik {

class SimInterface final : public Orvane3::IIOInterface {
public:
    // `simulator` outlives the interface.
    explicit SimInterface(sim::Simulator& simulator) : sim_(simulator) {}

    BOOL Open(const platform::Guid* deviceInterface) override;
    // Frees the object.
    void Close() override;
    BOOL Read(uint32_t deviceIndex, uint32_t pipe, void* buffer, uint32_t length, uint32_t* done,
              uint32_t timeoutMs) override;
    BOOL Write(uint32_t deviceIndex, uint32_t pipe, const void* buffer, uint32_t length,
               uint32_t* done, uint32_t timeoutMs) override;
    // Takes a new snapshot of the present analyzers; the indexes of Read, Write and
    // GetDeviceId refer to the latest snapshot.
    BOOL GetDeviceCount(uint32_t* count) override;
    BOOL GetDeviceId(uint32_t index, uint32_t* id) override;

private:
    std::shared_ptr<sim::Analyzer> At(uint32_t index);

    sim::Simulator& sim_;
    std::mutex mutex_;
    bool open_ = false;
    platform::Guid class_;
    std::vector<uint32_t> ids_;
};

}  // namespace torvik
