/*
 * Carries pipe reads and writes to simulated analyzers chosen by index. Open stores the class,
 * GetDeviceCount then fills ids_ for it, and At turns an index into an analyzer for Read and
 * Write. Until GetDeviceCount has run, ids_ is empty and every index is refused.
 */
#include "Devices/Logic/Torvik/SimInterface.h"

namespace torvik {

BOOL SimInterface::Open(const platform::Guid* deviceInterface) {
    std::lock_guard lock(mutex_);
    if (!deviceInterface || deviceInterface->IsNull()) return FALSE;
    class_ = *deviceInterface;
    open_ = true;
    return TRUE;
}

void SimInterface::Close() {
    // The object must come from new, and the caller may not touch it afterwards.
    delete this;
}

std::shared_ptr<sim::Analyzer> SimInterface::At(uint32_t index) {
    std::lock_guard lock(mutex_);
    if (!open_ || index >= ids_.size()) return nullptr;
    // The returned shared_ptr keeps the analyzer alive after mutex_ is released, so transfers run
    // outside the lock.
    return sim_.Find(class_, ids_[index]);
}

BOOL SimInterface::Read(uint32_t deviceIndex, uint32_t pipe, void* buffer, uint32_t length,
                        uint32_t* done, uint32_t) {
    // Zeroed first, so the early failure return reports no bytes moved.
    if (done) *done = 0;
    auto analyzer = At(deviceIndex);
    if (!analyzer || (!buffer && length)) return FALSE;
    return analyzer->ReadPipe(pipe, buffer, length, done) ? TRUE : FALSE;
}

BOOL SimInterface::Write(uint32_t deviceIndex, uint32_t pipe, const void* buffer, uint32_t length,
                         uint32_t* done, uint32_t) {
    if (done) *done = 0;
    auto analyzer = At(deviceIndex);
    if (!analyzer || (!buffer && length)) return FALSE;
    return analyzer->WritePipe(pipe, buffer, length, done) ? TRUE : FALSE;
}

BOOL SimInterface::GetDeviceCount(uint32_t* count) {
    if (!count) return FALSE;
    std::lock_guard lock(mutex_);
    if (!open_) return FALSE;
    ids_ = sim_.PresentIds(class_);
    *count = static_cast<uint32_t>(ids_.size());
    return TRUE;
}

BOOL SimInterface::GetDeviceId(uint32_t index, uint32_t* id) {
    if (!id) return FALSE;
    std::lock_guard lock(mutex_);
    if (!open_ || index >= ids_.size()) return FALSE;
    *id = ids_[index];
    return TRUE;
}

}  // namespace torvik
