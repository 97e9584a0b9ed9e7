// The bus seam of the USB access layer Eskrel: what the layer asks of the USB stack below it.
// The kernel's USB core and usbfs enumerate, configure, power and remove the devices; the back
// ends here reach them from user space (libusb, LibusbBus.h) or stand in for them in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace eskrel {

// The results of the layer's requests.
enum class Status {
    Success,
    Pending,
    InsufficientResources,
    DeletePending,
    InvalidHandle,
    InvalidParameter,
    DeviceDataError,
    InvalidDeviceState,
    NoMemory,
    Cancelled,  // a transfer cancelled by a stop, a removal or a time-out
};
const char* StatusName(Status status);

// USB endpoint transfer types, as in bmAttributes.
enum class PipeType : uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

// One packet of an isochronous transfer.
struct IsoPacket {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// A bulk, interrupt or isochronous transfer handed to the bus.
struct BusTransfer {
    PipeType type = PipeType::Bulk;
    uint8_t endpoint = 0;  // with the direction bit (0x80 = device to host)
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    bool in = false;
    bool shortOk = true;
    std::vector<IsoPacket> packets;  // isochronous only
    bool asap = true;                // isochronous: start as soon as possible
    uint32_t startFrame = 0;         // isochronous, when not asap
};

// Called once for every submitted transfer, from the bus's own context.
using BusCompletion = std::function<void(Status status, uint32_t transferred)>;

// One opened device on the bus.
class IBusDevice {
public:
    virtual ~IBusDevice() = default;
    // GET_DESCRIPTOR from the device; the count of bytes read, or -1.
    virtual int GetDescriptor(uint8_t type, uint8_t index, uint8_t* buffer, uint32_t length) = 0;
    // SET_CONFIGURATION; -1 deconfigures.
    virtual bool SetConfiguration(int value) = 0;
    virtual bool ClaimInterface(uint8_t number) = 0;
    virtual void ReleaseInterface(uint8_t number) = 0;
    // Submits a transfer; on true `done` is called exactly once later and `*id` names the
    // transfer for Cancel.  On false `done` is never called.
    virtual bool Submit(const BusTransfer& transfer, BusCompletion done, uint64_t* id) = 0;
    // Asks the bus to cancel a submitted transfer; its completion still arrives (Cancelled).
    virtual void Cancel(uint64_t id) = 0;
    // A control transfer on endpoint 0; the count of data bytes moved, or -1.
    virtual int Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                        uint8_t* data, uint16_t length, uint32_t timeoutMs) = 0;
    // Resets the host side of a pipe and clears the endpoint's halt.
    virtual bool ResetPipe(uint8_t endpoint) = 0;
    // CLEAR_FEATURE(ENDPOINT_HALT) to the endpoint.
    virtual bool ClearHalt(uint8_t endpoint) = 0;
    // The port's state; false when the bus cannot tell.
    virtual bool PortStatus(bool* connected, bool* enabled) = 0;
    virtual bool ResetPort() = 0;
    // The bus's current frame number; false when the bus cannot tell.
    virtual bool CurrentFrame(uint32_t* frame) = 0;
};

// A device the bus reports.
struct BusDeviceId {
    std::string path;  // stable while the device stays plugged in (bus and port numbers)
    uint16_t vendor = 0;
    uint16_t product = 0;
};

class IBus {
public:
    virtual ~IBus() = default;
    // The devices present now.
    virtual std::vector<BusDeviceId> List() = 0;
    // Opens one of them; nullptr when it is gone or cannot be opened.
    virtual std::unique_ptr<IBusDevice> Open(const BusDeviceId& id) = 0;
};

}  // namespace eskrel
