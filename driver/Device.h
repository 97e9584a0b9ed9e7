// Eskrel's device object: one analyzer on the bus with its life cycle (added, started,
// stopped, removing, removed), its 14 pipe slots, its transfers and its control codes.
// Thread-safe: requests may come from several threads while a stop or removal runs.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "driver/Bus.h"

namespace eskrel {

inline constexpr size_t kPipeSlots = 14;
inline constexpr uint32_t kConfigBufferSize = 265;
inline constexpr uint32_t kMaxTransferSize = 0xFFFF;
inline constexpr size_t kVendorRequestSize = 24;

// Control codes.
inline constexpr uint32_t IOCTL_GET_CONFIG_DESCRIPTOR = 0x00220000;
inline constexpr uint32_t IOCTL_RESET_PORT = 0x00220004;
inline constexpr uint32_t IOCTL_RESET_PIPE = 0x00220008;
inline constexpr uint32_t IOCTL_GET_DEVICE_DESCRIPTOR = 0x00220010;
inline constexpr uint32_t IOCTL_VENDOR_IN_0C = 0x8000200C;
inline constexpr uint32_t IOCTL_VENDOR_OUT_0C = 0x80002010;
inline constexpr uint32_t IOCTL_VENDOR_IN_01 = 0x80002014;
inline constexpr uint32_t IOCTL_VENDOR_OUT_02 = 0x80002018;
inline constexpr uint32_t IOCTL_NOP = 0x8000201C;
inline constexpr uint32_t IOCTL_VENDOR_IN_00 = 0x80002020;
inline constexpr uint32_t IOCTL_VENDOR_OUT_00 = 0x80002024;

// The 24-byte input block of the vendor codes, little-endian.  The data of a host-to-device
// request follows the block in the same input buffer.
struct VendorRequest {
    uint16_t value = 0;
    uint32_t length = 0;
    uint64_t address = 0;  // carried, never dereferenced
    uint16_t index = 0;
};
bool ParseVendorRequest(const uint8_t* block, size_t size, VendorRequest* request);
std::array<uint8_t, kVendorRequestSize> PackVendorRequest(const VendorRequest& request);

// A pipe of the selected interface.
struct PipeInfo {
    uint16_t maxPacketSize = 0;
    uint8_t endpointAddress = 0;
    uint8_t interval = 0;
    PipeType type = PipeType::Bulk;
    uint32_t maxTransferSize = kMaxTransferSize;
};

// The first interface of a configuration descriptor; false when the descriptor is malformed.
struct InterfaceInfo {
    uint8_t configurationValue = 0;
    uint8_t interfaceNumber = 0;
    std::vector<PipeInfo> pipes;
};
bool ParseFirstInterface(const uint8_t* descriptor, size_t size, InterfaceInfo* info);

// A handle on the device (kDeviceHandle) or on a pipe slot (0 to 13).
using Handle = int;
inline constexpr Handle kDeviceHandle = -1;

// Called once when a transfer ends, with the bytes moved.
using Completion = std::function<void(Status status, uint32_t transferred)>;

class Device {
public:
    explicit Device(std::unique_ptr<IBusDevice> bus);
    // Removes the device when that has not happened yet.
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Reads the descriptors, selects the first configuration, claims its first interface and
    // builds the pipe slots.  A failed start leaves the device without pipes.
    Status Start();
    // Cancels every transfer in flight, waits for their completions and deconfigures.
    Status Stop();
    // New requests fail from now on; every transfer in flight is cancelled; returns when every
    // request in progress has ended, after releasing the interface.
    void Remove();

    // Opens the device (empty name) or the first free slot whose name begins with `name`.
    Status Create(std::wstring_view name, Handle* handle);
    void Close(Handle handle);

    // Starts a read or write; on Pending `done` is called once later, otherwise never.
    // `offset` chooses an isochronous transfer's start frame (high 32 bits 0: as soon as
    // possible; otherwise the current frame plus the low 32 bits).
    Status Read(Handle handle, void* buffer, uint32_t length, uint64_t offset, Completion done);
    Status Write(Handle handle, const void* buffer, uint32_t length, uint64_t offset,
                 Completion done);
    // A read or write that waits for its completion; cancelled when `timeoutMs` passes.
    Status ReadSync(Handle handle, void* buffer, uint32_t length, uint32_t* done,
                    uint32_t timeoutMs);
    Status WriteSync(Handle handle, const void* buffer, uint32_t length, uint32_t* done,
                     uint32_t timeoutMs);

    // A control code; `*information` receives the count of output bytes (or, for host-to-device
    // vendor requests, the block's length).
    Status DeviceControl(Handle handle, uint32_t code, const void* input, uint32_t inputLength,
                         void* output, uint32_t outputLength, uint32_t* information);

    // The name of a slot ("\PIPE00" ... "\PIPE0=", or "\PIPE0X" without a pipe).
    std::wstring SlotName(size_t slot) const;
    bool SlotHasPipe(size_t slot) const;
    // The endpoint address of a slot's pipe, or -1 without one.
    int SlotEndpoint(size_t slot) const;
    size_t InFlight() const;

private:
    struct Slot {
        bool open = false;
        int pipe = -1;  // index into interface_.pipes, or -1
        wchar_t last = L'X';
    };
    struct Flight {
        uint64_t busId = 0;
        bool cancelled = false;
    };

    bool Acquire();
    void ReleaseCount();
    Status Transfer(Handle handle, uint8_t* buffer, uint32_t length, uint64_t offset, bool in,
                    Completion done, uint64_t* key);
    Status TransferSync(Handle handle, uint8_t* buffer, uint32_t length, bool in, uint32_t* done,
                        uint32_t timeoutMs);
    // Reads the configuration descriptor: 265 bytes first, then wTotalLength when larger.
    Status ReadConfigDescriptor(std::vector<uint8_t>* descriptor);
    void CancelAllAndWait(std::unique_lock<std::mutex>& lock);
    Status VendorRequestCode(uint32_t code, const uint8_t* input, uint32_t inputLength,
                             uint8_t* output, uint32_t outputLength, uint32_t* information);

    std::unique_ptr<IBusDevice> bus_;
    // Requests in progress: the device's own count plus one per request; 0 wakes the removal.
    std::atomic<int> inProgress_{1};
    std::atomic<bool> accepting_{true};
    bool removed_ = false;

    mutable std::mutex mutex_;  // slots, interface, descriptor, in-flight table
    std::condition_variable changed_;
    bool configured_ = false;
    std::vector<uint8_t> deviceDescriptor_;
    InterfaceInfo interface_;
    std::array<Slot, kPipeSlots> slots_{};
    uint64_t nextFlight_ = 1;
    std::map<uint64_t, Flight> inFlight_;
};

}  // namespace eskrel
