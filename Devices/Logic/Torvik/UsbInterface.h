// The I/O interface over analyzers on USB, through the USB access layer Eskrel.  Every
// enumeration (GetDeviceCount) compares the bus's devices with the known ones: an arrival is
// opened and started, a device that left is removed (requests in progress end first).
//
// The I/O library's pipe p of a device is, for writes, the p-th OUT endpoint of the selected
// interface and, for reads, its p-th IN endpoint (pipe 0 carries the protocol library's control
// frames, as on the simulated analyzers).  Thread-safe.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/IIOInterface.h"
#include "driver/Bus.h"
#include "driver/Device.h"

namespace torvik {

// The ids this interface reports: the high bit set, so that they never meet the ids of the
// simulated analyzers' file in one enumeration.
inline constexpr uint32_t kUsbIdBase = 0x80000000u;

class UsbInterface final : public Orvane3::IIOInterface {
public:
    explicit UsbInterface(std::unique_ptr<eskrel::IBus> bus);
    ~UsbInterface() override;

    BOOL Open(const platform::Guid* deviceInterface) override;
    void Close() override;
    BOOL Read(uint32_t deviceIndex, uint32_t pipe, void* buffer, uint32_t length, uint32_t* done,
              uint32_t timeoutMs) override;
    BOOL Write(uint32_t deviceIndex, uint32_t pipe, const void* buffer, uint32_t length,
               uint32_t* done, uint32_t timeoutMs) override;
    BOOL GetDeviceCount(uint32_t* count) override;
    BOOL GetDeviceId(uint32_t index, uint32_t* id) override;

private:
    struct Present {
        uint32_t id = 0;
        std::shared_ptr<eskrel::Device> device;
        std::vector<eskrel::Handle> in, out;  // slot handles by direction, in interface order
    };
    std::shared_ptr<Present> At(uint32_t index);
    BOOL Move(uint32_t deviceIndex, uint32_t pipe, bool in, void* buffer, uint32_t length,
              uint32_t* done, uint32_t timeoutMs);

    std::unique_ptr<eskrel::IBus> bus_;
    std::mutex mutex_;
    uint32_t nextId_ = kUsbIdBase + 1;
    std::map<std::string, std::shared_ptr<Present>> byPath_;
    std::vector<std::shared_ptr<Present>> snapshot_;
};

// Several interfaces as one: the devices of the first, then those of the next.  Owns them.
class CompositeInterface final : public Orvane3::IIOInterface {
public:
    explicit CompositeInterface(std::vector<Orvane3::IIOInterface*> parts);
    BOOL Open(const platform::Guid* deviceInterface) override;
    void Close() override;
    BOOL Read(uint32_t deviceIndex, uint32_t pipe, void* buffer, uint32_t length, uint32_t* done,
              uint32_t timeoutMs) override;
    BOOL Write(uint32_t deviceIndex, uint32_t pipe, const void* buffer, uint32_t length,
               uint32_t* done, uint32_t timeoutMs) override;
    BOOL GetDeviceCount(uint32_t* count) override;
    BOOL GetDeviceId(uint32_t index, uint32_t* id) override;

private:
    // The part and its own index for a device index of the latest enumeration.
    Orvane3::IIOInterface* Locate(uint32_t& index);

    std::vector<Orvane3::IIOInterface*> parts_;
    std::mutex mutex_;
    std::vector<uint32_t> counts_;
};

}  // namespace torvik
