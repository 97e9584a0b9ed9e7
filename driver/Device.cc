/*
 * Drives one USB device through the bus interface: Start configures it and gives each pipe of its
 * first interface a slot, Create opens a slot by name, and reads and writes become bus transfers
 * tracked in inFlight_. Each request holds a count in inProgress_ while it runs, and a submitted
 * transfer holds it until its callback has returned. mutex_ guards the slots, the interface data
 * and the transfer map, and changed_ wakes those waiting on them. Stop cancels the transfers and
 * waits for the map to empty, after which Start may follow; Remove refuses new requests for good
 * and waits for the count to reach zero.
 */
#include "driver/Device.h"

#include <chrono>
#include <cstring>

namespace eskrel {

const char* StatusName(Status status) {
    switch (status) {
        case Status::Success:
            return "STATUS_SUCCESS";
        case Status::Pending:
            return "STATUS_PENDING";
        case Status::InsufficientResources:
            return "STATUS_INSUFFICIENT_RESOURCES";
        case Status::DeletePending:
            return "STATUS_DELETE_PENDING";
        case Status::InvalidHandle:
            return "STATUS_INVALID_HANDLE";
        case Status::InvalidParameter:
            return "STATUS_INVALID_PARAMETER";
        case Status::DeviceDataError:
            return "STATUS_DEVICE_DATA_ERROR";
        case Status::InvalidDeviceState:
            return "STATUS_INVALID_DEVICE_STATE";
        case Status::NoMemory:
            return "STATUS_NO_MEMORY";
        case Status::Cancelled:
            return "STATUS_CANCELLED";
    }
    return "?";
}

namespace {

// The bytes 0x34, 0x12 give 0x1234. Reading byte by byte also works at odd addresses, where
// descriptor fields may lie.
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
    return Le16(p) | (static_cast<uint32_t>(Le16(p + 2)) << 16);
}

constexpr uint8_t kDescriptorDevice = 1;
constexpr uint8_t kDescriptorConfiguration = 2;
constexpr uint8_t kDescriptorInterface = 4;
constexpr uint8_t kDescriptorEndpoint = 5;
constexpr uint32_t kDeviceDescriptorSize = 18;
constexpr uint32_t kControlTimeoutMs = 2000;

}  // namespace

// The block holds the value at byte 0, the length at 4, the 64-bit address at 8 and the index at
// 16, low byte first; bytes 2 and 3 are not read. A block that is too short leaves the request
// untouched.
bool ParseVendorRequest(const uint8_t* block, size_t size, VendorRequest* request) {
    if (!block || size < kVendorRequestSize) return false;
    request->value = Le16(block);
    request->length = Le32(block + 4);
    request->address = Le32(block + 8) | (static_cast<uint64_t>(Le32(block + 12)) << 32);
    request->index = Le16(block + 16);
    return true;
}

std::array<uint8_t, kVendorRequestSize> PackVendorRequest(const VendorRequest& request) {
    // Starting from zeros gives the bytes that no field covers, such as 2 and 3, a fixed value.
    std::array<uint8_t, kVendorRequestSize> block{};
    auto put = [&](size_t at, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) block[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put(0, request.value, 2);
    put(4, request.length, 4);
    put(8, request.address, 8);
    put(16, request.index, 2);
    return block;
}

// Steps from descriptor to descriptor by their length bytes and collects the endpoints that follow
// the first interface descriptor. The order of the pipes found here becomes the order of the
// slots. The caller's info is written only on success.
bool ParseFirstInterface(const uint8_t* descriptor, size_t size, InterfaceInfo* info) {
    if (!descriptor || size < 9 || descriptor[1] != kDescriptorConfiguration) return false;
    // The walk must stay within both the bytes received and the total length the descriptor
    // states, so the smaller one is the limit.
    const size_t total = std::min<size_t>(size, Le16(descriptor + 2));
    InterfaceInfo result;
    result.configurationValue = descriptor[5];
    bool inFirst = false, seen = false;
    for (size_t at = descriptor[0]; at + 2 <= total;) {
        const uint8_t length = descriptor[at];
        // A length of 0 would keep the walk at the same place forever, and one that passes the end
        // would read outside the buffer.
        if (length < 2 || at + length > total) return false;
        const uint8_t type = descriptor[at + 1];
        if (type == kDescriptorInterface) {
            if (length < 9) return false;
            // Another alternate setting of the same interface has its own interface descriptor, so
            // it ends the walk too.
            if (seen) break;  // the first interface ends at the next one
            seen = inFirst = true;
            result.interfaceNumber = descriptor[at + 2];
        } else if (type == kDescriptorEndpoint && inFirst) {
            if (length < 7) return false;
            PipeInfo pipe;
            pipe.endpointAddress = descriptor[at + 2];
            // The low two bits of bmAttributes are the transfer type, numbered as in PipeType: 2
            // is Bulk.
            pipe.type = static_cast<PipeType>(descriptor[at + 3] & 3);
            // Only the low 11 bits are the packet size; at high speed the bits above them count
            // extra transactions. 0x1400 gives 1024.
            pipe.maxPacketSize = Le16(descriptor + at + 4) & 0x7FF;
            pipe.interval = descriptor[at + 6];
            result.pipes.push_back(pipe);
        }
        at += length;
    }
    if (!seen) return false;
    *info = std::move(result);
    return true;
}

Device::Device(std::unique_ptr<IBusDevice> bus) : bus_(std::move(bus)) {}

// Submitted transfers keep a pointer to this object in their completions, so destruction has to
// wait until Remove has seen them all finish.
Device::~Device() {
    Remove();
}

bool Device::Acquire() {
    // The count goes up before the flag is tested. The other way round, Remove could clear the
    // flag and find a count of zero between the two steps, while this request went on.
    inProgress_.fetch_add(1);
    if (accepting_.load()) return true;
    ReleaseCount();
    return false;
}

// Notifying under mutex_ closes the gap between a waiter's test of the count and its going to
// sleep. The mutex is not recursive, so callers must have released it.
void Device::ReleaseCount() {
    if (inProgress_.fetch_sub(1) == 1) {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
}

Status Device::ReadConfigDescriptor(std::vector<uint8_t>* descriptor) {
    std::vector<uint8_t> buffer(kConfigBufferSize);
    int got = bus_->GetDescriptor(kDescriptorConfiguration, 0, buffer.data(), kConfigBufferSize);
    // Nine bytes are the configuration header itself, and its total length at bytes 2 and 3 is
    // needed next.
    if (got < 9) return Status::DeviceDataError;
    const uint16_t total = Le16(buffer.data() + 2);
    if (total < 9) return Status::DeviceDataError;
    // Most of the work is one read; a second, full-length one is made only when the total does not
    // fit the first buffer. That second read must be complete, while a short first read is cut to
    // what arrived.
    if (total > kConfigBufferSize) {
        buffer.assign(total, 0);
        got = bus_->GetDescriptor(kDescriptorConfiguration, 0, buffer.data(), total);
        if (got < static_cast<int>(total)) return Status::DeviceDataError;
    }
    buffer.resize(std::min<size_t>(total, static_cast<size_t>(got)));
    *descriptor = std::move(buffer);
    return Status::Success;
}

// Clears what an earlier start left, reads and checks the descriptors, configures the device, and
// only then fills the slots. On an error the device stays unconfigured here and transfers are
// refused.
Status Device::Start() {
    if (!Acquire()) return Status::DeletePending;
    // Declared before the lock and so destroyed after it: ReleaseCount takes mutex_ and would
    // deadlock if the lock were still held.
    struct Release {
        Device* d;
        ~Release() { d->ReleaseCount(); }
    } release{this};

    std::unique_lock lock(mutex_);
    const bool was = configured_;
    configured_ = false;
    CancelAllAndWait(lock);
    // Handles opened before this start lose their slots and must be created again.
    for (auto& slot : slots_) slot = Slot{};
    const uint8_t number = interface_.interfaceNumber;
    lock.unlock();
    if (was) bus_->ReleaseInterface(number);  // started again without a stop

    std::vector<uint8_t> device(kDeviceDescriptorSize);
    if (bus_->GetDescriptor(kDescriptorDevice, 0, device.data(), kDeviceDescriptorSize) <
        static_cast<int>(kDeviceDescriptorSize))
        return Status::DeviceDataError;
    std::vector<uint8_t> config;
    if (Status s = ReadConfigDescriptor(&config); s != Status::Success) return s;
    InterfaceInfo info;
    if (!ParseFirstInterface(config.data(), config.size(), &info)) return Status::DeviceDataError;
    // Each pipe needs a slot, so this is checked before the device's state is changed.
    if (info.pipes.size() > kPipeSlots) return Status::InsufficientResources;
    if (!bus_->SetConfiguration(info.configurationValue)) return Status::DeviceDataError;
    if (!bus_->ClaimInterface(info.interfaceNumber)) return Status::DeviceDataError;

    // The new state is put in place under one lock once the bus calls have succeeded, so others
    // see either no configuration or a complete one.
    lock.lock();
    deviceDescriptor_ = std::move(device);
    interface_ = std::move(info);
    for (size_t i = 0; i < interface_.pipes.size(); ++i) {
        slots_[i].pipe = static_cast<int>(i);
        slots_[i].last = static_cast<wchar_t>(L'0' + i);
    }
    configured_ = true;
    return Status::Success;
}

// Takes the lock held and returns with it held, but lets go of it in between. The caller must have
// cleared configured_ first, or new transfers could keep filling the map.
void Device::CancelAllAndWait(std::unique_lock<std::mutex>& lock) {
    std::vector<uint64_t> ids;
    for (auto& [key, flight] : inFlight_) {
        flight.cancelled = true;
        // A bus id of 0 means that Submit has not yet handed one over. The cancelled mark then
        // makes Transfer cancel it as soon as the id is known.
        if (flight.busId) ids.push_back(flight.busId);
    }
    lock.unlock();
    // Completions take mutex_, so the bus is called without it.
    for (uint64_t id : ids) bus_->Cancel(id);
    lock.lock();
    // An empty map means that the completions have arrived, but their callbacks may still be
    // running, because an entry is erased before its callback is called.
    changed_.wait(lock, [&] { return inFlight_.empty(); });
}

Status Device::Stop() {
    std::unique_lock lock(mutex_);
    // Not configured first, so that no transfer is sent after the cancels.
    const bool was = configured_;
    configured_ = false;
    CancelAllAndWait(lock);
    const uint8_t number = interface_.interfaceNumber;
    lock.unlock();
    if (was) {
        bus_->ReleaseInterface(number);
        bus_->SetConfiguration(-1);  // the result is not looked at
    }
    return Status::Success;
}

// Must not be called from the callback of a submitted transfer: that transfer's count is dropped
// only after the callback returns, and this would wait for it forever.
void Device::Remove() {
    // The exchange lets exactly one caller do the removal and at the same time makes Acquire
    // refuse new requests.
    if (!accepting_.exchange(false)) {
        // A second removal only waits for the first.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return removed_; });
        return;
    }
    std::unique_lock lock(mutex_);
    std::vector<uint64_t> ids;
    for (auto& [key, flight] : inFlight_) {
        flight.cancelled = true;
        if (flight.busId) ids.push_back(flight.busId);
    }
    lock.unlock();
    for (uint64_t id : ids) bus_->Cancel(id);
    ReleaseCount();  // the device's own count
    lock.lock();
    // Waits for the count and not for the map, so that running callbacks and device controls have
    // ended too before the state is cleared.
    changed_.wait(lock, [&] { return inProgress_.load() == 0; });
    const bool was = configured_;
    configured_ = false;
    for (auto& slot : slots_) slot = Slot{};
    lock.unlock();
    if (was) bus_->ReleaseInterface(interface_.interfaceNumber);
    lock.lock();
    deviceDescriptor_.clear();
    // Set last, so that a second caller of Remove returns only after the whole teardown.
    removed_ = true;
    changed_.notify_all();
}

std::wstring Device::SlotName(size_t slot) const {
    std::lock_guard lock(mutex_);
    return std::wstring(L"\\PIPE0") + (slot < kPipeSlots ? slots_[slot].last : L'X');
}

bool Device::SlotHasPipe(size_t slot) const {
    std::lock_guard lock(mutex_);
    return slot < kPipeSlots && slots_[slot].pipe >= 0;
}

// A slot's pipe number is an index into interface_.pipes, so both are read under the same lock.
int Device::SlotEndpoint(size_t slot) const {
    std::lock_guard lock(mutex_);
    if (slot >= kPipeSlots || slots_[slot].pipe < 0) return -1;
    return interface_.pipes[slots_[slot].pipe].endpointAddress;
}

size_t Device::InFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_.size();
}

// An empty name gives the handle of the device itself; otherwise the handle is the slot's index. A
// slot can be open only once at a time.
Status Device::Create(std::wstring_view name, Handle* handle) {
    if (!handle) return Status::InvalidParameter;
    if (!Acquire()) return Status::DeletePending;
    Status result = Status::InsufficientResources;
    if (name.empty()) {
        *handle = kDeviceHandle;
        result = Status::Success;
    } else if (name.size() <= 7) {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < kPipeSlots; ++i) {
            Slot& slot = slots_[i];
            const std::wstring full = std::wstring(L"\\PIPE0") + slot.last;
            // The name has to be a prefix of the slot's seven-character name: "\PIPE01" fits slot
            // 1 alone, while "\PIPE0" takes the first free slot that has a pipe.
            if (slot.pipe < 0 || slot.open || full.compare(0, name.size(), name) != 0) continue;
            slot.open = true;
            *handle = static_cast<Handle>(i);
            result = Status::Success;
            break;
        }
    }
    ReleaseCount();
    return result;
}

// Only frees the slot for another Create; transfers already sent on it run on to their completion.
void Device::Close(Handle handle) {
    if (handle < 0 || handle >= static_cast<Handle>(kPipeSlots)) return;
    std::lock_guard lock(mutex_);
    slots_[handle].open = false;
}

// Pending means that the callback has been or will be called once; with any other result it is
// never called. TransferSync relies on this to know whether to wait.
Status Device::Transfer(Handle handle, uint8_t* buffer, uint32_t length, uint64_t offset, bool in,
                        Completion done, uint64_t* keyOut) {
    if (!Acquire()) return Status::DeletePending;
    std::unique_lock lock(mutex_);
    auto fail = [&](Status s) {
        if (lock.owns_lock()) lock.unlock();  // the last count wakes the removal under the lock
        ReleaseCount();
        return s;
    };
    if (!configured_ || handle < 0 || handle >= static_cast<Handle>(kPipeSlots) ||
        slots_[handle].pipe < 0 || !slots_[handle].open)
        return fail(Status::InvalidHandle);
    // A copy, because the lock is released for the bus calls and Start may replace interface_
    // meanwhile.
    const PipeInfo pipe = interface_.pipes[slots_[handle].pipe];
    lock.unlock();
    if (pipe.type == PipeType::Control) return fail(Status::InvalidParameter);
    if (!buffer && length) return fail(Status::InvalidParameter);

    BusTransfer transfer;
    transfer.type = pipe.type;
    transfer.endpoint = pipe.endpointAddress;
    transfer.buffer = buffer;
    transfer.length = length;
    transfer.in = in;
    if (pipe.type == PipeType::Isochronous) {
        // A packet size of 0 would divide by zero in the packet count.
        if (pipe.maxPacketSize == 0 || length == 0) return fail(Status::InvalidParameter);
        bus_->ResetPipe(pipe.endpointAddress);
        // Rounds up so that the last packet may be short: 1000 bytes at 300 per packet give 4
        // packets at 0, 300, 600 and 900, the last one 100 long.
        const uint32_t count = (length + pipe.maxPacketSize - 1) / pipe.maxPacketSize;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = i * pipe.maxPacketSize;
            transfer.packets.push_back({at, std::min<uint32_t>(pipe.maxPacketSize, length - at)});
        }
        // A nonzero upper half of the offset asks for a start frame, and the lower half is added
        // to the current frame: 0x10000000A starts 10 frames from now.
        if (offset >> 32) {
            uint32_t frame = 0;
            if (!bus_->CurrentFrame(&frame)) return fail(Status::DeviceDataError);
            transfer.asap = false;
            transfer.startFrame = frame + static_cast<uint32_t>(offset);
        }
    } else if (in && length == 0) {
        // A read of nothing answers at once.
        ReleaseCount();
        // The callback runs on the caller's own thread before this returns, and no key is handed
        // out.
        done(Status::Success, 0);
        return Status::Pending;
    }

    lock.lock();
    // The test and the new map entry share one hold of the lock, so a stop either finds the entry
    // and cancels it or is noticed here.
    if (!configured_) return fail(Status::InvalidHandle);  // stopped meanwhile
    // The transfer gets its own key because the bus id is known only after Submit, and the
    // completion may arrive before that.
    const uint64_t key = nextFlight_++;
    inFlight_[key] = Flight{};
    if (keyOut) *keyOut = key;
    lock.unlock();
    uint64_t busId = 0;
    // The order matters: the entry goes first, which lets a waiting stop continue, then the
    // callback runs, and the count is dropped last so that a removal cannot finish while the
    // callback is still using the device.
    auto completion = [this, key, done = std::move(done)](Status status, uint32_t moved) {
        {
            std::lock_guard guard(mutex_);
            inFlight_.erase(key);
            changed_.notify_all();
        }
        done(status, moved);
        ReleaseCount();
    };
    // On failure the bus never calls the completion, so the map entry and the count are given back
    // here.
    if (!bus_->Submit(transfer, std::move(completion), &busId)) {
        lock.lock();
        inFlight_.erase(key);
        changed_.notify_all();
        lock.unlock();
        return fail(Status::InsufficientResources);
    }
    lock.lock();
    // The transfer may have completed already and erased its entry; writing the id through the key
    // again would bring the entry back and block a stop forever.
    auto it = inFlight_.find(key);
    if (it != inFlight_.end()) {
        it->second.busId = busId;
        if (it->second.cancelled) {  // a stop or removal came while it was being sent
            lock.unlock();
            bus_->Cancel(busId);
        }
    }
    return Status::Pending;
}

Status Device::Read(Handle handle, void* buffer, uint32_t length, uint64_t offset,
                    Completion done) {
    return Transfer(handle, static_cast<uint8_t*>(buffer), length, offset, true, std::move(done),
                    nullptr);
}

Status Device::Write(Handle handle, const void* buffer, uint32_t length, uint64_t offset,
                     Completion done) {
    // The bus only reads from a write's buffer.
    return Transfer(handle, static_cast<uint8_t*>(const_cast<void*>(buffer)), length, offset, false,
                    std::move(done), nullptr);
}

// Sends the transfer and sleeps until its callback fills the shared Wait. After a time-out it
// cancels, but still waits for the completion before it returns.
Status Device::TransferSync(Handle handle, uint8_t* buffer, uint32_t length, bool in,
                            uint32_t* moved, uint32_t timeoutMs) {
    if (moved) *moved = 0;
    struct Wait {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        Status status = Status::Pending;
        uint32_t moved = 0;
    };
    // Shared with the callback, which may still be inside notify_all when this function has
    // returned.
    auto wait = std::make_shared<Wait>();
    uint64_t key = 0;
    Status s = Transfer(
        handle, buffer, length, 0, in,
        [wait](Status status, uint32_t n) {
            std::lock_guard lock(wait->m);
            wait->done = true;
            wait->status = status;
            wait->moved = n;
            wait->cv.notify_all();
        },
        &key);
    if (s != Status::Pending) return s;
    std::unique_lock lock(wait->m);
    if (!wait->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return wait->done; })) {
        // The callback needs this mutex, so it must be free while the transfer is being cancelled.
        lock.unlock();
        uint64_t busId = 0;
        {
            std::lock_guard guard(mutex_);
            auto it = inFlight_.find(key);
            // No entry means that the completion is already on its way and there is nothing left
            // to cancel.
            if (it != inFlight_.end()) {
                it->second.cancelled = true;
                busId = it->second.busId;
            }
        }
        if (busId) bus_->Cancel(busId);
        lock.lock();
        // This wait has no limit: the bus may use the caller's buffer until the completion
        // arrives. A transfer that finishes just as the time runs out reports its own result.
        wait->cv.wait(lock, [&] { return wait->done; });
    }
    if (moved) *moved = wait->moved;
    return wait->status;
}

Status Device::ReadSync(Handle handle, void* buffer, uint32_t length, uint32_t* done,
                        uint32_t timeoutMs) {
    return TransferSync(handle, static_cast<uint8_t*>(buffer), length, true, done, timeoutMs);
}

Status Device::WriteSync(Handle handle, const void* buffer, uint32_t length, uint32_t* done,
                         uint32_t timeoutMs) {
    return TransferSync(handle, static_cast<uint8_t*>(const_cast<void*>(buffer)), length, false,
                        done, timeoutMs);
}

// Takes the request block from the start of the input, gets the request number and direction from
// the code, and makes a control transfer on endpoint 0. Data to be sent follows the block in the
// input.
Status Device::VendorRequestCode(uint32_t code, const uint8_t* input, uint32_t inputLength,
                                 uint8_t* output, uint32_t outputLength, uint32_t* information) {
    if (!input || inputLength == 0) return Status::NoMemory;
    VendorRequest request;
    // The length field of a USB control transfer has 16 bits.
    if (!ParseVendorRequest(input, inputLength, &request) || request.length > 0xFFFF)
        return Status::InvalidParameter;
    uint8_t number = 0;
    bool in = false;
    switch (code) {
        case IOCTL_VENDOR_IN_0C:
            number = 0x0C, in = true;
            break;
        case IOCTL_VENDOR_OUT_0C:
            number = 0x0C;
            break;
        case IOCTL_VENDOR_IN_01:
            number = 0x01, in = true;
            break;
        case IOCTL_VENDOR_OUT_02:
            number = 0x02;
            break;
        case IOCTL_VENDOR_IN_00:
            number = 0x00, in = true;
            break;
        default:
            number = 0x00;
            break;  // IOCTL_VENDOR_OUT_00
    }
    const auto length = static_cast<uint16_t>(request.length);
    if (in) {
        // The bus may fill the whole length asked for, so the output must have room for all of it.
        if (length && (!output || outputLength < length)) return Status::InvalidParameter;
        // 0xC0 is a vendor request to the device with data coming in; 0x40 further down is the
        // same with data going out.
        const int got = bus_->Control(0xC0, number, request.value, request.index, output, length,
                                      kControlTimeoutMs);
        if (got < 0) return Status::DeviceDataError;
        *information = static_cast<uint32_t>(got);
        return Status::Success;
    }
    // The subtraction cannot wrap, because ParseVendorRequest has refused any input shorter than
    // the block.
    if (inputLength - kVendorRequestSize < length) return Status::InvalidParameter;
    // Control takes a writable buffer, so the caller's constant input is copied.
    std::vector<uint8_t> data(input + kVendorRequestSize, input + kVendorRequestSize + length);
    const int got = bus_->Control(0x40, number, request.value, request.index, data.data(), length,
                                  kControlTimeoutMs);
    if (got < 0) return Status::DeviceDataError;
    *information = request.length;
    return Status::Success;
}

Status Device::DeviceControl(Handle handle, uint32_t code, const void* input, uint32_t inputLength,
                             void* output, uint32_t outputLength, uint32_t* information) {
    uint32_t ignored = 0;
    if (!information) information = &ignored;
    *information = 0;
    // After a removal this answers DeviceDataError, where Create and the transfers answer
    // DeletePending.
    if (!Acquire()) return Status::DeviceDataError;
    struct Release {
        Device* d;
        ~Release() { d->ReleaseCount(); }
    } release{this};
    auto* out = static_cast<uint8_t*>(output);
    switch (code) {
        // Read anew from the device at each call, so it works without a start; the device
        // descriptor below comes from the copy that Start kept.
        case IOCTL_GET_CONFIG_DESCRIPTOR: {
            std::vector<uint8_t> config;
            if (ReadConfigDescriptor(&config) != Status::Success) return Status::DeviceDataError;
            if (!out || outputLength < config.size()) return Status::InvalidParameter;
            std::memcpy(out, config.data(), config.size());
            *information = static_cast<uint32_t>(config.size());
            return Status::Success;
        }
        case IOCTL_GET_DEVICE_DESCRIPTOR: {
            std::lock_guard lock(mutex_);
            if (deviceDescriptor_.empty()) return Status::DeviceDataError;
            // The first byte is the length the descriptor gives itself; the bytes really held
            // limit it.
            const size_t size = std::min<size_t>(deviceDescriptor_[0], deviceDescriptor_.size());
            if (!out || outputLength < size) return Status::InvalidParameter;
            std::memcpy(out, deviceDescriptor_.data(), size);
            *information = static_cast<uint32_t>(size);
            return Status::Success;
        }
        case IOCTL_RESET_PORT: {
            bool connected = false, enabled = false;
            // Only a port that is connected but not enabled is reset. In the other cases, and when
            // the state is unknown, nothing is done and the answer is still Success.
            if (bus_->PortStatus(&connected, &enabled) && connected && !enabled) bus_->ResetPort();
            return Status::Success;
        }
        case IOCTL_RESET_PIPE: {
            std::unique_lock lock(mutex_);
            // The slot needs a pipe but does not have to be open.
            if (!configured_ || handle < 0 || handle >= static_cast<Handle>(kPipeSlots) ||
                slots_[handle].pipe < 0)
                return Status::InvalidParameter;
            const PipeInfo pipe = interface_.pipes[slots_[handle].pipe];
            lock.unlock();
            // The halt is cleared separately for isochronous pipes only, and only after the reset
            // worked; the caller gets Success either way.
            if (bus_->ResetPipe(pipe.endpointAddress) && pipe.type == PipeType::Isochronous)
                bus_->ClearHalt(pipe.endpointAddress);
            return Status::Success;
        }
        case IOCTL_VENDOR_IN_0C:
        case IOCTL_VENDOR_OUT_0C:
        case IOCTL_VENDOR_IN_01:
        case IOCTL_VENDOR_OUT_02:
        case IOCTL_VENDOR_IN_00:
        case IOCTL_VENDOR_OUT_00:
            return VendorRequestCode(code, static_cast<const uint8_t*>(input), inputLength, out,
                                     outputLength, information);
        case IOCTL_NOP:
            return Status::Success;
        default:
            return Status::InvalidParameter;
    }
}

}  // namespace eskrel
