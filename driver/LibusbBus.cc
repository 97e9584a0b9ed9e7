/*
 * Drives USB devices through libusb: it lists and opens them by id and bus path, then turns each
 * transfer request into an asynchronous libusb transfer. A thread started with the bus handles
 * libusb's events, and a finished transfer comes back through a static callback that maps the
 * status, counts the bytes and calls the requester's completion. Submission, cancellation and
 * completion share a mutex-guarded set of live transfers, which decides whether a transfer may
 * still be touched. A device must outlive its transfers, and the bus must outlive its devices,
 * because its destructor tears down the libusb context.
 */
#include "driver/LibusbBus.h"

#include <libusb.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/log.h"

namespace eskrel {
namespace {

Status FromTransferStatus(libusb_transfer_status status) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED:
            return Status::Success;
        case LIBUSB_TRANSFER_CANCELLED:
            return Status::Cancelled;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return Status::DeletePending;
        // Stalls, timeouts, overflows and general errors all end here, so callers cannot tell them
        // apart.
        default:
            return Status::DeviceDataError;
    }
}

// Builds the key by which Open finds a listed device again. Bus 1 with ports 2 and 3 gives
// "1-2.3". Without port numbers, as for a root hub or on an error, the device address is used
// instead: bus 1, address 5 gives "1:5".
std::string PathOf(libusb_device* device) {
    uint8_t ports[8];
    const int n = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string path = std::to_string(libusb_get_bus_number(device));
    for (int i = 0; i < n; ++i) path += (i ? "." : "-") + std::to_string(ports[i]);
    if (n <= 0) path += ":" + std::to_string(libusb_get_device_address(device));
    return path;
}

class LibusbDevice final : public IBusDevice {
public:
    explicit LibusbDevice(libusb_device_handle* handle) : handle_(handle) {
        // With this set, libusb detaches a kernel driver when the interface is claimed and
        // reattaches it on release.
        libusb_set_auto_detach_kernel_driver(handle_, 1);
    }
    // Completed locks this object's mutex, so transfers still in flight have to end before the
    // destructor runs.
    ~LibusbDevice() override { libusb_close(handle_); }

    int GetDescriptor(uint8_t type, uint8_t index, uint8_t* buffer, uint32_t length) override {
        const int got = libusb_get_descriptor(handle_, type, index, buffer,
                                              static_cast<int>(std::min<uint32_t>(length, 0xFFFF)));
        return got < 0 ? -1 : got;
    }
    bool SetConfiguration(int value) override {
        // Selecting the active configuration again would make the device go through a light reset,
        // so it is compared first. The start value -2 cannot equal a value that passed the check
        // for zero or more.
        int active = -2;
        if (value >= 0 && libusb_get_configuration(handle_, &active) == 0 && active == value)
            return true;  // already selected by the kernel
        return libusb_set_configuration(handle_, value) == 0;
    }
    bool ClaimInterface(uint8_t number) override {
        return libusb_claim_interface(handle_, number) == 0;
    }
    void ReleaseInterface(uint8_t number) override { libusb_release_interface(handle_, number); }

    bool Submit(const BusTransfer& t, BusCompletion done, uint64_t* id) override {
        // CurrentFrame gives no frame number here either, so a transfer with a chosen start frame
        // is refused before anything is allocated.
        if (t.type == PipeType::Isochronous && !t.asap) return false;  // libusb starts asap only
        const int packets = static_cast<int>(t.packets.size());
        libusb_transfer* transfer = libusb_alloc_transfer(packets);
        if (!transfer) return false;
        // The context owns the completion until Completed deletes it, or until the failure path
        // below does. After a false return the completion is never called.
        auto* context = new Context{this, std::move(done)};
        // The direction bit comes from the request, not from the endpoint given: 0x02 with `in`
        // set becomes 0x82, and 0x81 without it becomes 0x01.
        const uint8_t endpoint = static_cast<uint8_t>((t.endpoint & 0x7F) | (t.in ? 0x80 : 0));
        const int length = static_cast<int>(t.length);
        switch (t.type) {
            case PipeType::Isochronous:
                // The final 0 in this and the other fill calls means no timeout, so an idle
                // transfer stays pending until it is cancelled or the device goes away.
                libusb_fill_iso_transfer(transfer, handle_, endpoint, t.buffer, length, packets,
                                         &LibusbDevice::Completed, context, 0);
                for (int i = 0; i < packets; ++i)
                    transfer->iso_packet_desc[i].length = t.packets[i].length;
                break;
            case PipeType::Interrupt:
                libusb_fill_interrupt_transfer(transfer, handle_, endpoint, t.buffer, length,
                                               &LibusbDevice::Completed, context, 0);
                break;
            default:
                libusb_fill_bulk_transfer(transfer, handle_, endpoint, t.buffer, length,
                                          &LibusbDevice::Completed, context, 0);
                if (!t.in && t.length == 0) transfer->flags |= LIBUSB_TRANSFER_ADD_ZERO_PACKET;
                break;
        }
        if (!t.in || t.shortOk) transfer->flags &= ~LIBUSB_TRANSFER_SHORT_NOT_OK;
        // Held across submission and insertion. A transfer may finish before this method returns,
        // and Completed must then wait to erase it until it is in the set and `id` is written;
        // otherwise a freed pointer would stay in the set.
        std::lock_guard lock(mutex_);
        if (libusb_submit_transfer(transfer) != 0) {
            delete context;
            libusb_free_transfer(transfer);
            return false;
        }
        live_.insert(transfer);
        *id = reinterpret_cast<uintptr_t>(transfer);
        return true;
    }
    void Cancel(uint64_t id) override {
        std::lock_guard lock(mutex_);
        auto* transfer = reinterpret_cast<libusb_transfer*>(static_cast<uintptr_t>(id));
        // The id is the transfer's address and is only compared until the set confirms it, since
        // Completed may have freed it. Cancelling is asynchronous: the Cancelled status arrives
        // later through Completed.
        if (live_.count(transfer)) libusb_cancel_transfer(transfer);
    }
    int Control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                uint16_t length, uint32_t timeoutMs) override {
        const int got =
            libusb_control_transfer(handle_, type, request, value, index, data, length, timeoutMs);
        return got < 0 ? -1 : got;
    }
    bool ResetPipe(uint8_t endpoint) override { return libusb_clear_halt(handle_, endpoint) == 0; }
    bool ClearHalt(uint8_t endpoint) override { return libusb_clear_halt(handle_, endpoint) == 0; }
    // usbfs tells no port state; an opened device is connected and enabled.
    bool PortStatus(bool*, bool*) override { return false; }
    // libusb also reports an error when the device has to be enumerated again after the reset, so
    // false does not prove that no reset took place.
    bool ResetPort() override { return libusb_reset_device(handle_) == 0; }
    bool CurrentFrame(uint32_t*) override { return false; }

private:
    struct Context {
        LibusbDevice* device;
        BusCompletion done;
    };
    static void LIBUSB_CALL Completed(libusb_transfer* transfer) {
        auto* context = static_cast<Context*>(transfer->user_data);
        uint32_t moved = 0;
        if (transfer->type == LIBUSB_TRANSFER_TYPE_ISOCHRONOUS) {
            // For isochronous transfers libusb reports the byte counts per packet, so they are
            // summed: packets of 100, 0 and 50 bytes give 150.
            for (int i = 0; i < transfer->num_iso_packets; ++i)
                moved += transfer->iso_packet_desc[i].actual_length;
        } else {
            moved = static_cast<uint32_t>(transfer->actual_length);
        }
        const Status status = FromTransferStatus(transfer->status);
        {
            // Erasing comes before freeing, so Cancel cannot find a transfer that is already gone.
            std::lock_guard lock(context->device->mutex_);
            context->device->live_.erase(transfer);
        }
        libusb_free_transfer(transfer);
        // Runs without the mutex, so the completion may submit or cancel on the same device. The
        // status and count were copied out before the transfer was freed, and the context goes
        // last because it holds the completion.
        context->done(status, moved);
        delete context;
    }

    libusb_device_handle* handle_;
    std::mutex mutex_;
    std::set<libusb_transfer*> live_;
};

class LibusbBus final : public IBus {
public:
    LibusbBus(libusb_context* context, UsbIds ids) : context_(context), ids_(std::move(ids)) {
        // Started in the constructor body, when the context and the stop flag it reads are already
        // initialised.
        events_ = std::thread([this] {
            while (!stop_.load()) {
                // Waits at most 200 ms, so the stop flag is checked regularly even when no event
                // arrives.
                timeval tv{0, 200000};
                libusb_handle_events_timeout_completed(context_, &tv, nullptr);
            }
        });
    }
    ~LibusbBus() override {
        stop_ = true;
        // Wakes the thread from its wait. It has to be joined before libusb_exit, because it still
        // uses the context.
        libusb_interrupt_event_handler(context_);
        events_.join();
        libusb_exit(context_);
    }

    std::vector<BusDeviceId> List() override {
        std::vector<BusDeviceId> found;
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(context_, &list);
        // On an error the count is negative and the loop is skipped, giving an empty result.
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor d;
            if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
            for (auto [vendor, product] : ids_)
                if (d.idVendor == vendor && d.idProduct == product) {
                    found.push_back({PathOf(list[i]), vendor, product});
                    // Keeps a device from being listed twice when its id pair occurs twice in the
                    // list.
                    break;
                }
        }
        if (list) libusb_free_device_list(list, 1);
        return found;
    }

    std::unique_ptr<IBusDevice> Open(const BusDeviceId& id) override {
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(context_, &list);
        std::unique_ptr<IBusDevice> opened;
        for (ssize_t i = 0; i < n && !opened; ++i) {
            if (PathOf(list[i]) != id.path) continue;
            libusb_device_handle* handle = nullptr;
            const int rc = libusb_open(list[i], &handle);
            if (rc == 0)
                opened = std::make_unique<LibusbDevice>(handle);
            else
                platform::LogUtf8(
                    platform::LogLevel::Warning, "Eskrel",
                    "cannot open USB device " + id.path + ": " + libusb_error_name(rc));
        }
        // Drops the list's references; an opened handle holds its own reference to its device.
        if (list) libusb_free_device_list(list, 1);
        return opened;
    }

private:
    libusb_context* context_;
    UsbIds ids_;
    std::atomic<bool> stop_{false};
    std::thread events_;
};

}  // namespace

std::unique_ptr<IBus> CreateLibusbBus(UsbIds ids) {
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) return nullptr;
    // The bus takes over the context and calls libusb_exit on it when destroyed.
    return std::make_unique<LibusbBus>(context, std::move(ids));
}

}  // namespace eskrel
