/*
 * Lets a USB stack written against eskrel::IBus talk to simulated analyzers. The bus lists them
 * under paths such as "sim-7", and Open turns such a path back into an id and wraps the analyzer
 * in a device. The device answers descriptor requests from two byte arrays built in its
 * constructor and completes each transfer inside Submit by calling the analyzer's pipe functions.
 */
#include "Devices/Logic/Torvik/SimulatedUsbBus.h"

#include <cstring>
#include <string>

namespace torvik {
namespace {

constexpr uint8_t kPipes = 3;

platform::Guid SimulatedClass() {
    platform::Guid guid;
    platform::ParseGuid(kSimulatedUsbClass, guid);
    return guid;
}

class SimulatedUsbDevice final : public eskrel::IBusDevice {
public:
    SimulatedUsbDevice(sim::Simulator& simulator, uint32_t id,
                       std::shared_ptr<sim::Analyzer> analyzer, uint16_t vendor, uint16_t product)
        : sim_(simulator), id_(id), analyzer_(std::move(analyzer)) {
        // Vendor and product are stored low byte first: 0x1234 becomes 0x34, 0x12.
        device_ = {18,
                   1,
                   0,
                   2,
                   0xFF,
                   0,
                   0,
                   64,
                   static_cast<uint8_t>(vendor),
                   static_cast<uint8_t>(vendor >> 8),
                   static_cast<uint8_t>(product),
                   static_cast<uint8_t>(product >> 8),
                   0,
                   1,
                   0,
                   0,
                   0,
                   1};
        config_ = {9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2 * kPipes, 0xFF, 0, 0, 0};
        // Adds an OUT and an IN endpoint for each pipe: p = 1 gives addresses 0x01 and 0x81.
        // Submit relies on this numbering.
        for (uint8_t p = 1; p <= kPipes; ++p)
            for (uint8_t dir : {0x00, 0x80})
                config_.insert(config_.end(),
                               {7, 5, static_cast<uint8_t>(dir | p), 2, 0x00, 0x02, 0});
        // The total length is known only now: 18 + 6 * 7 = 60 bytes, which fits in the low byte,
        // so the high byte at index 3 stays 0.
        config_[2] = static_cast<uint8_t>(config_.size());
    }

    int GetDescriptor(uint8_t type, uint8_t, uint8_t* buffer, uint32_t length) override {
        const auto& d = type == 1 ? device_ : config_;
        // The line above picks config_ for any type but 1, so this check must come before the
        // copy.
        if (type != 1 && type != 2) return -1;
        // A short buffer receives the first bytes only, and the result is the number copied.
        const size_t n = std::min<size_t>(length, d.size());
        std::memcpy(buffer, d.data(), n);
        return static_cast<int>(n);
    }
    bool SetConfiguration(int) override { return true; }
    bool ClaimInterface(uint8_t) override { return true; }
    void ReleaseInterface(uint8_t) override {}
    // Calls done before returning, on the caller's thread, so a caller must not hold a lock that
    // its callback takes. The id is written first. Failures travel in the status; the return value
    // is true on every path.
    bool Submit(const eskrel::BusTransfer& t, eskrel::BusCompletion done, uint64_t* id) override {
        *id = ++next_;
        // Endpoints count from 1 and pipes from 0: 0x82 & 0x7F is 2, which is pipe 1.
        const uint32_t pipe = (t.endpoint & 0x7F) - 1u;
        uint32_t moved = 0;
        bool ok = false;
        // Comparing pointers also treats a different analyzer under the same id as unplugged.
        // analyzer_ keeps the old object alive, so its address cannot be reused.
        if (sim_.Find(SimulatedClass(), id_) != analyzer_) {
            done(eskrel::Status::DeletePending, 0);  // unplugged
            return true;
        }
        ok = t.in ? analyzer_->ReadPipe(pipe, t.buffer, t.length, &moved)
                  : analyzer_->WritePipe(pipe, t.buffer, t.length, &moved);
        done(ok ? eskrel::Status::Success : eskrel::Status::DeviceDataError, moved);
        return true;
    }
    void Cancel(uint64_t) override {}  // every transfer has completed within Submit
    int Control(uint8_t, uint8_t, uint16_t, uint16_t, uint8_t*, uint16_t, uint32_t) override {
        return -1;
    }
    bool ResetPipe(uint8_t) override { return true; }
    bool ClearHalt(uint8_t) override { return true; }
    bool PortStatus(bool*, bool*) override { return false; }
    bool ResetPort() override { return false; }
    bool CurrentFrame(uint32_t*) override { return false; }

private:
    sim::Simulator& sim_;
    uint32_t id_;
    std::shared_ptr<sim::Analyzer> analyzer_;
    std::vector<uint8_t> device_, config_;
    uint64_t next_ = 0;
};

class SimulatedUsbBus final : public eskrel::IBus {
public:
    SimulatedUsbBus(sim::Simulator& simulator, uint16_t vendor, uint16_t product)
        : sim_(simulator), vendor_(vendor), product_(product) {}

    std::vector<eskrel::BusDeviceId> List() override {
        std::vector<eskrel::BusDeviceId> found;
        for (uint32_t id : sim_.PresentIds(SimulatedClass()))
            found.push_back({"sim-" + std::to_string(id), vendor_, product_});
        return found;
    }
    std::unique_ptr<eskrel::IBusDevice> Open(const eskrel::BusDeviceId& device) override {
        uint32_t id = 0;
        try {
            // Skips "sim-". A path that is too short or has no number there makes substr or stoul
            // throw, which becomes a null result.
            id = static_cast<uint32_t>(std::stoul(device.path.substr(4)));
        } catch (...) {
            return nullptr;
        }
        auto analyzer = sim_.Find(SimulatedClass(), id);
        if (!analyzer) return nullptr;
        return std::make_unique<SimulatedUsbDevice>(sim_, id, std::move(analyzer), vendor_,
                                                    product_);
    }

private:
    sim::Simulator& sim_;
    uint16_t vendor_, product_;
};

}  // namespace

std::unique_ptr<eskrel::IBus> CreateSimulatedUsbBus(sim::Simulator& simulator, uint16_t vendor,
                                                    uint16_t product) {
    return std::make_unique<SimulatedUsbBus>(simulator, vendor, product);
}

}  // namespace torvik
