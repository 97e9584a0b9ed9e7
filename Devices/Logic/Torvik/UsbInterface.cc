/*
 * Maps the device and pipe indexes of the I/O interface onto Eskrel devices, and joins several
 * such interfaces into one index range. An enumeration rebuilds the table of devices by bus path
 * and the ordered snapshot; id lookups and transfers take their index from that snapshot, so
 * GetDeviceCount has to run before them. A transfer copies a shared pointer under the lock and
 * works outside it. The composite keeps the device counts of its parts from the latest enumeration
 * and subtracts them to find the part that an index belongs to.
 */
#include "Devices/Logic/Torvik/UsbInterface.h"

#include "platform/log.h"

namespace torvik {

UsbInterface::UsbInterface(std::unique_ptr<eskrel::IBus> bus) : bus_(std::move(bus)) {}

// Removed explicitly, because a Present that is still shared with a transfer would outlive its map
// entry.
UsbInterface::~UsbInterface() {
    for (auto& [path, present] : byPath_) present->device->Remove();
}

// Touches no device: they are opened by the enumeration. A bus and a GUID that is not null are
// enough.
BOOL UsbInterface::Open(const platform::Guid* deviceInterface) {
    return deviceInterface && !deviceInterface->IsNull() && bus_ ? TRUE : FALSE;
}

// Ends the object's life, so an instance that is closed must come from new.
void UsbInterface::Close() {
    delete this;
}

// Builds the new map and snapshot beside the old ones and swaps them in at the end.
BOOL UsbInterface::GetDeviceCount(uint32_t* count) {
    if (!count || !bus_) return FALSE;
    const std::vector<eskrel::BusDeviceId> listed = bus_->List();
    std::vector<std::shared_ptr<Present>> gone;
    std::lock_guard lock(mutex_);
    std::map<std::string, std::shared_ptr<Present>> now;
    std::vector<std::shared_ptr<Present>> snapshot;
    for (const auto& id : listed) {
        auto known = byPath_.find(id.path);
        // A known path keeps its Present, so its id and slot handles survive the enumeration.
        if (known != byPath_.end()) {
            now[id.path] = known->second;
            snapshot.push_back(known->second);
            continue;
        }
        auto busDevice = bus_->Open(id);
        if (!busDevice) continue;
        auto present = std::make_shared<Present>();
        present->device = std::make_shared<eskrel::Device>(std::move(busDevice));
        if (eskrel::Status s = present->device->Start(); s != eskrel::Status::Success) {
            platform::LogUtf8(
                platform::LogLevel::Warning, "Torvik",
                "USB analyzer " + id.path + " does not start: " + eskrel::StatusName(s));
            continue;  // tried again at the next enumeration
        }
        // The position in `in` or `out` becomes the pipe number. Bit 7 of a USB endpoint address
        // means IN, so slots 0x01, 0x81, 0x02 give out pipes 0 and 1 and in pipe 0. A slot without
        // an endpoint or handle leaves no gap.
        for (size_t slot = 0; slot < eskrel::kPipeSlots; ++slot) {
            const int endpoint = present->device->SlotEndpoint(slot);
            eskrel::Handle handle;
            if (endpoint < 0 || present->device->Create(present->device->SlotName(slot), &handle) !=
                                    eskrel::Status::Success)
                continue;
            (endpoint & 0x80 ? present->in : present->out).push_back(handle);
        }
        // Numbered after the start has succeeded, so a failed start uses up no id.
        present->id = nextId_++;
        now[id.path] = present;
        snapshot.push_back(present);
    }
    // Compares the old paths with the new, so it must come before byPath_ is replaced.
    for (auto& [path, present] : byPath_)
        if (!now.count(path)) gone.push_back(present);
    byPath_ = std::move(now);
    snapshot_ = std::move(snapshot);
    *count = static_cast<uint32_t>(snapshot_.size());
    // Removal waits for the requests in progress, which never take this lock.
    for (auto& present : gone) present->device->Remove();
    return TRUE;
}

BOOL UsbInterface::GetDeviceId(uint32_t index, uint32_t* id) {
    if (!id) return FALSE;
    std::lock_guard lock(mutex_);
    if (index >= snapshot_.size()) return FALSE;
    *id = snapshot_[index]->id;
    return TRUE;
}

// Shares ownership, so a transfer keeps its Present even if an enumeration drops it meanwhile.
std::shared_ptr<UsbInterface::Present> UsbInterface::At(uint32_t index) {
    std::lock_guard lock(mutex_);
    return index < snapshot_.size() ? snapshot_[index] : nullptr;
}

// Clears `done` first, so an early failure reports no bytes. A null buffer is accepted with length
// 0.
BOOL UsbInterface::Move(uint32_t deviceIndex, uint32_t pipe, bool in, void* buffer, uint32_t length,
                        uint32_t* done, uint32_t timeoutMs) {
    if (done) *done = 0;
    auto present = At(deviceIndex);
    if (!present || (!buffer && length)) return FALSE;
    const auto& handles = in ? present->in : present->out;
    if (pipe >= handles.size()) return FALSE;
    const eskrel::Status status =
        in ? present->device->ReadSync(handles[pipe], buffer, length, done, timeoutMs)
           : present->device->WriteSync(handles[pipe], buffer, length, done, timeoutMs);
    return status == eskrel::Status::Success ? TRUE : FALSE;
}

BOOL UsbInterface::Read(uint32_t deviceIndex, uint32_t pipe, void* buffer, uint32_t length,
                        uint32_t* done, uint32_t timeoutMs) {
    return Move(deviceIndex, pipe, true, buffer, length, done, timeoutMs);
}

BOOL UsbInterface::Write(uint32_t deviceIndex, uint32_t pipe, const void* buffer, uint32_t length,
                         uint32_t* done, uint32_t timeoutMs) {
    // A write only reads from the buffer.
    return Move(deviceIndex, pipe, false, const_cast<void*>(buffer), length, done, timeoutMs);
}

CompositeInterface::CompositeInterface(std::vector<Orvane3::IIOInterface*> parts)
    : parts_(std::move(parts)), counts_(parts_.size(), 0) {}

// The |= does not short-circuit: the parts after a successful one are opened too, and one success
// is enough.
BOOL CompositeInterface::Open(const platform::Guid* deviceInterface) {
    BOOL any = FALSE;
    for (auto* part : parts_) any |= part->Open(deviceInterface);
    return any;
}

void CompositeInterface::Close() {
    for (auto* part : parts_) part->Close();
    delete this;
}

// A part that fails to enumerate counts as 0 devices, which keeps the devices of the others
// reachable.
BOOL CompositeInterface::GetDeviceCount(uint32_t* count) {
    if (!count) return FALSE;
    std::lock_guard lock(mutex_);
    uint32_t total = 0;
    for (size_t i = 0; i < parts_.size(); ++i) {
        uint32_t n = 0;
        counts_[i] = parts_[i]->GetDeviceCount(&n) ? n : 0;
        total += counts_[i];
    }
    *count = total;
    return TRUE;
}

// Turns the caller's index into the part's own, in place. With counts {2, 1}, index 2 passes the
// first part and becomes 0 in the second; index 3 passes both and gives null.
Orvane3::IIOInterface* CompositeInterface::Locate(uint32_t& index) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < parts_.size(); ++i) {
        if (index < counts_[i]) return parts_[i];
        index -= counts_[i];
    }
    return nullptr;
}

BOOL CompositeInterface::GetDeviceId(uint32_t index, uint32_t* id) {
    auto* part = Locate(index);
    return part ? part->GetDeviceId(index, id) : FALSE;
}

BOOL CompositeInterface::Read(uint32_t deviceIndex, uint32_t pipe, void* buffer, uint32_t length,
                              uint32_t* done, uint32_t timeoutMs) {
    if (done) *done = 0;
    auto* part = Locate(deviceIndex);
    return part ? part->Read(deviceIndex, pipe, buffer, length, done, timeoutMs) : FALSE;
}

BOOL CompositeInterface::Write(uint32_t deviceIndex, uint32_t pipe, const void* buffer,
                               uint32_t length, uint32_t* done, uint32_t timeoutMs) {
    if (done) *done = 0;
    auto* part = Locate(deviceIndex);
    return part ? part->Write(deviceIndex, pipe, buffer, length, done, timeoutMs) : FALSE;
}

}  // namespace torvik
