/*
 * Carries out device calls as request and reply frames on the control pipe. A public method checks
 * its arguments, takes the mutex and hands a ControlRequest to TransactLocked, which finds the
 * device's position through ResolveLocked, writes the frame and checks the answer. Both
 * SetInterface and SetDevice must have been called first, or these calls fail. The methods ending
 * in Locked expect mutex_ to be held already. RunOperation uses only the lookup and then lets the
 * operation work on the interface itself.
 */
#include "Devices/Logic/Grendal/Communication.h"

#include <cstring>

namespace grendal {

using sim::ControlRequest;

// The pointer is kept but not owned, so the interface must outlive its use here. A null pointer
// makes later requests fail in ResolveLocked. The cached position belonged to the old interface
// and is dropped.
BOOL Communication::SetInterface(Orvane3::IIOInterface* io) {
    std::lock_guard lock(mutex_);
    io_ = io;
    hasIndex_ = false;
    return TRUE;
}

BOOL Communication::SetDevice(uint32_t deviceId) {
    std::lock_guard lock(mutex_);
    deviceId_ = deviceId;
    hasDevice_ = true;
    hasIndex_ = false;
    return TRUE;
}

// The cached position is confirmed against the id on each call, because positions shift as devices
// come and go. If the device moves from position 1 to 0, position 1 no longer reports its id and
// the scan finds it at 0. A position whose id can't be read is skipped.
bool Communication::ResolveLocked(uint32_t& index) {
    if (!io_ || !hasDevice_) return false;
    uint32_t id = 0;
    if (hasIndex_ && io_->GetDeviceId(index_, &id) && id == deviceId_) {
        index = index_;
        return true;
    }
    hasIndex_ = false;
    uint32_t count = 0;
    if (!io_->GetDeviceCount(&count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (io_->GetDeviceId(i, &id) && id == deviceId_) {
            index_ = index = i;
            hasIndex_ = true;
            return true;
        }
    }
    return false;
}

bool Communication::TransactLocked(const ControlRequest& request, uint32_t expect,
                                   std::string& data) {
    uint32_t index;
    if (!ResolveLocked(index)) return false;
    std::string frame = sim::EncodeRequest(request);
    uint32_t done = 0;
    if (!io_->Write(index, sim::kControlPipe, frame.data(), static_cast<uint32_t>(frame.size()),
                    &done, kTimeoutMs) ||
        done != frame.size())
        return false;
    // The buffer has room for the header and exactly the expected payload. The check for a full
    // header comes before GetU32 looks at its fields.
    std::string reply(sim::kReplyHeaderSize + expect, '\0');
    done = 0;
    if (!io_->Read(index, sim::kControlPipe, reply.data(), static_cast<uint32_t>(reply.size()),
                   &done, kTimeoutMs) ||
        done < sim::kReplyHeaderSize)
        return false;
    // Magic, status 1, announced length and received byte count must all agree; otherwise `data`
    // stays untouched. A write expects 0 bytes, so its good reply is the bare header.
    if (sim::GetU32(reply.data()) != sim::kReplyMagic || sim::GetU32(reply.data() + 4) != 1 ||
        sim::GetU32(reply.data() + 8) != expect || done != sim::kReplyHeaderSize + expect)
        return false;
    data = reply.substr(sim::kReplyHeaderSize);
    return true;
}

BOOL Communication::Read(uint32_t bus, uint32_t address, uint32_t total, uint32_t length,
                         void* buffer, uint32_t mode, uint32_t) {
    if (!buffer && length) return FALSE;
    std::lock_guard lock(mutex_);
    std::string data;
    if (!TransactLocked({sim::kOpRead, bus, address, total, length, mode, {}}, length, data))
        return FALSE;
    // Copied only after the whole reply was accepted, so a failed read leaves the caller's buffer
    // as it was.
    std::memcpy(buffer, data.data(), length);
    return TRUE;
}

BOOL Communication::Write(uint32_t bus, uint32_t address, uint32_t total, uint32_t length,
                          const void* buffer, uint32_t mode, uint32_t) {
    if (!buffer && length) return FALSE;
    std::lock_guard lock(mutex_);
    std::string data;
    std::string_view payload(static_cast<const char*>(buffer), length);
    return TransactLocked({sim::kOpWrite, bus, address, total, length, mode, payload}, 0, data)
               ? TRUE
               : FALSE;
}

BOOL Communication::ReadInfo(void* buffer, uint32_t length) {
    if (!buffer || length != Orvane3::kDeviceInfoBlockSize) return FALSE;
    std::lock_guard lock(mutex_);
    std::string data;
    if (!TransactLocked({sim::kOpReadInfo, 0, 0, length, length, 0, {}}, length, data))
        return FALSE;
    std::memcpy(buffer, data.data(), length);
    return TRUE;
}

BOOL Communication::DownloadImage(const void* image, uint32_t length) {
    if (!image || length == 0) return FALSE;
    std::lock_guard lock(mutex_);
    std::string data;
    std::string_view payload(static_cast<const char*>(image), length);
    return TransactLocked({sim::kOpDownloadImage, 0, 0, length, length, 0, payload}, 0, data)
               ? TRUE
               : FALSE;
}

BOOL Communication::RunOperation(Orvane3::IOpration* op) {
    if (!op) return FALSE;
    uint32_t index;
    Orvane3::IIOInterface* io;
    {
        // The lock covers only the lookup and the copy of the pointer. Execute runs without it, so
        // a long operation doesn't hold up other calls, and one that calls back into this object
        // doesn't deadlock on the non-recursive mutex.
        std::lock_guard lock(mutex_);
        if (!ResolveLocked(index)) return FALSE;
        io = io_;
    }
    return op->Execute(index, io);
}

}  // namespace grendal
