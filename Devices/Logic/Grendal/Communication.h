// The protocol over an analyzer's control pipe: every register, memory, information and
// image request is one request frame written to pipe 0 and one reply frame read back
// (Devices/Logic/Simulator/control_frame.h).  The analyzer is chosen by the id its interface
// reports; its position in the interface's enumeration is found again whenever it changed.  Calls
// from several threads are serialised.
#pragma once

#include <mutex>
#include <string>

#include "Devices/Logic/Simulator/control_frame.h"
#include "common/DeviceInfoBlock.h"
#include "common/ICommunication.h"

namespace grendal {

class Communication final : public Orvane3::ICommunication {
public:
    // Time-out of each pipe transfer.
    static constexpr uint32_t kTimeoutMs = 2000;

    BOOL SetInterface(Orvane3::IIOInterface* io) override;
    BOOL SetDevice(uint32_t deviceId) override;
    BOOL Read(uint32_t bus, uint32_t address, uint32_t total, uint32_t length, void* buffer,
              uint32_t mode, uint32_t reserved) override;
    BOOL Write(uint32_t bus, uint32_t address, uint32_t total, uint32_t length, const void* buffer,
               uint32_t mode, uint32_t reserved) override;
    BOOL ReadInfo(void* buffer, uint32_t length) override;
    BOOL DownloadImage(const void* image, uint32_t length) override;
    BOOL RunOperation(Orvane3::IOpration* op) override;

private:
    // The selected analyzer's device index; false when the interface no longer has it.
    bool ResolveLocked(uint32_t& index);
    // One request and its reply; `data` receives the reply's bytes (exactly `expect` of them).
    bool TransactLocked(const sim::ControlRequest& request, uint32_t expect, std::string& data);

    std::mutex mutex_;
    Orvane3::IIOInterface* io_ = nullptr;
    bool hasDevice_ = false;
    uint32_t deviceId_ = 0;
    bool hasIndex_ = false;
    uint32_t index_ = 0;
};

}  // namespace grendal
