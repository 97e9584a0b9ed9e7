// A bus back end for tests: a scripted device with its descriptors and endpoints that records
// what the layer asks of it.  Transfers stay pending until the test completes them; a
// cancelled transfer completes at once unless the test holds cancels.
#pragma once

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "driver/Bus.h"

namespace eskrel::test {

// A configuration descriptor with one interface and the given endpoints
// (address, attributes, max packet size), padded with a vendor descriptor to `padTo` bytes.
inline std::vector<uint8_t> ConfigDescriptor(
    const std::vector<std::tuple<uint8_t, uint8_t, uint16_t>>& endpoints, size_t padTo = 0) {
    // The two total-length bytes start as 0 and are filled in at the end, once the size is known.
    std::vector<uint8_t> d = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    d.insert(d.end(), {9, 4, 0, 0, static_cast<uint8_t>(endpoints.size()), 0xFF, 0, 0, 0});
    for (auto [address, attributes, size] : endpoints)
        d.insert(d.end(), {7, 5, address, attributes, static_cast<uint8_t>(size & 0xFF),
                           static_cast<uint8_t>(size >> 8), 1});
    // Each filler is a well-formed descriptor of at most 255 bytes, the most its length byte can
    // express, so a parser can step over it. Three endpoints take 9 + 9 + 21 = 39 bytes; with
    // `padTo` 265 one filler of 226 bytes follows.
    while (d.size() < padTo) {
        const size_t n = std::min<size_t>(255, padTo - d.size());
        // A single remaining byte cannot hold a length and a type, so 39 bytes with `padTo` 40
        // stay 39.
        if (n < 2) break;
        d.push_back(static_cast<uint8_t>(n));
        d.push_back(0xFF);
        d.insert(d.end(), n - 2, 0);
    }
    // Little-endian: a size of 265 is stored as 9 and 1.
    d[2] = static_cast<uint8_t>(d.size() & 0xFF);
    d[3] = static_cast<uint8_t>(d.size() >> 8);
    return d;
}

// Shared by the test and the fake device, so a test can script answers beforehand and inspect the
// records even after the device is destroyed. The mutex guards the fields while other threads use
// the device.
struct FakeState {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint8_t> device = {18,   1,    0, 2, 0xFF, 0, 0, 64, 0x09,
                                   0x12, 0x01, 0, 0, 1,    1, 2, 3,  1};
    std::vector<uint8_t> config = ConfigDescriptor({{0x01, 2, 512}, {0x81, 2, 512}, {0x82, 3, 64}});
    bool failClaim = false;
    // When set, Cancel only marks the transfer and the test has to call Complete, which lets it
    // observe code that is waiting for a cancelled transfer.
    bool holdCancels = false;
    std::vector<uint32_t> configReads;  // lengths asked for
    std::vector<int> configurations;
    int claimed = -1;
    int releases = 0;
    struct Pending {
        BusTransfer transfer;
        BusCompletion done;
        bool cancelled = false;
    };
    std::map<uint64_t, Pending> pending;
    // Ids start at 1 because Complete takes 0 to mean the oldest transfer. They only grow, so the
    // first map entry is the oldest.
    uint64_t next = 1;
    std::vector<BusTransfer> submitted;
    std::vector<uint8_t> resets, clears;
    bool connected = true, enabled = true;
    int portResets = 0;
    struct ControlCall {
        uint8_t type, request;
        uint16_t value, index;
        std::vector<uint8_t> data;
    };
    std::vector<ControlCall> controls;
    std::vector<uint8_t> controlReply;  // what a device-to-host request answers

    // Completes the oldest pending transfer (or `id`), filling an IN buffer with `fill`.
    void Complete(Status status, uint32_t moved, uint64_t id = 0) {
        BusCompletion done;
        {
            std::lock_guard lock(mutex);
            auto it = id ? pending.find(id) : pending.begin();
            // An unknown id or an empty table is ignored. Removing the entry under the lock means
            // a completion runs once even if two threads try to end the same transfer.
            if (it == pending.end()) return;
            done = std::move(it->second.done);
            pending.erase(it);
        }
        // Called without the mutex, so the completion may submit again. No data is written to the
        // transfer's buffer here; a test that needs IN data puts it there first.
        done(status, moved);
    }
    // The condition runs with the mutex held, so it must read the fields directly and not call
    // methods that lock. Submit and Cancel wake it, Complete does not, and there is no timeout.
    void WaitFor(const std::function<bool()>& condition) {
        std::unique_lock lock(mutex);
        changed.wait(lock, condition);
    }
};

class FakeBusDevice final : public IBusDevice {
public:
    explicit FakeBusDevice(std::shared_ptr<FakeState> state) : s_(std::move(state)) {}

    int GetDescriptor(uint8_t type, uint8_t, uint8_t* buffer, uint32_t length) override {
        std::lock_guard lock(s_->mutex);
        const std::vector<uint8_t>* d = type == 1 ? &s_->device : type == 2 ? &s_->config : nullptr;
        if (!d || d->empty()) return -1;
        // Records the requested length, not the returned one, so a test can check a short first
        // read followed by a full one.
        if (type == 2) s_->configReads.push_back(length);
        // Cuts the answer to the descriptor's size: asking for 265 bytes of a 39-byte descriptor
        // returns 39.
        const size_t n = std::min<size_t>(length, d->size());
        std::memcpy(buffer, d->data(), n);
        return static_cast<int>(n);
    }
    bool SetConfiguration(int value) override {
        std::lock_guard lock(s_->mutex);
        s_->configurations.push_back(value);
        return true;
    }
    bool ClaimInterface(uint8_t number) override {
        std::lock_guard lock(s_->mutex);
        if (s_->failClaim) return false;
        s_->claimed = number;
        return true;
    }
    void ReleaseInterface(uint8_t) override {
        std::lock_guard lock(s_->mutex);
        s_->claimed = -1;
        // Counts each call, even with nothing claimed, so a test can detect a double release.
        ++s_->releases;
    }
    bool Submit(const BusTransfer& transfer, BusCompletion done, uint64_t* id) override {
        std::lock_guard lock(s_->mutex);
        *id = s_->next++;
        s_->pending[*id] = {transfer, std::move(done), false};
        s_->submitted.push_back(transfer);
        // Wakes a test in WaitFor that waits for this transfer to appear before completing it.
        s_->changed.notify_all();
        return true;
    }
    void Cancel(uint64_t id) override {
        {
            std::lock_guard lock(s_->mutex);
            auto it = s_->pending.find(id);
            if (it == s_->pending.end()) return;
            it->second.cancelled = true;
            s_->changed.notify_all();
            if (s_->holdCancels) return;
        }
        // Outside the locked block because Complete takes the same non-recursive mutex. The
        // completion runs on the cancelling thread before Cancel returns, so the caller must not
        // hold a lock the completion needs.
        s_->Complete(Status::Cancelled, 0, id);
    }
    int Control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                uint16_t length, uint32_t) override {
        std::lock_guard lock(s_->mutex);
        std::vector<uint8_t> out;
        int n = length;
        if (type & 0x80) {
            // The reply is cut to the requested length: 2 scripted bytes for a request of 4 return
            // 2, and an empty reply returns 0.
            n = static_cast<int>(std::min<size_t>(length, s_->controlReply.size()));
            std::memcpy(data, s_->controlReply.data(), n);
        } else {
            out.assign(data, data + length);
        }
        // For device-to-host requests the recorded data stays empty; for the other direction it is
        // a copy of what was sent.
        s_->controls.push_back({type, request, value, index, out});
        return n;
    }
    bool ResetPipe(uint8_t endpoint) override {
        std::lock_guard lock(s_->mutex);
        // Kept apart from `clears`, so a test can tell which of the two operations was requested.
        s_->resets.push_back(endpoint);
        return true;
    }
    bool ClearHalt(uint8_t endpoint) override {
        std::lock_guard lock(s_->mutex);
        s_->clears.push_back(endpoint);
        return true;
    }
    bool PortStatus(bool* connected, bool* enabled) override {
        std::lock_guard lock(s_->mutex);
        *connected = s_->connected;
        *enabled = s_->enabled;
        return true;
    }
    bool ResetPort() override {
        std::lock_guard lock(s_->mutex);
        ++s_->portResets;
        return true;
    }
    // The frame never advances, so a start frame computed from it is predictable: 50 frames ahead
    // is 1050.
    bool CurrentFrame(uint32_t* frame) override {
        *frame = 1000;
        return true;
    }

private:
    std::shared_ptr<FakeState> s_;
};

}  // namespace eskrel::test
