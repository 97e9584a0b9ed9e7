// In-process stand-ins for the I/O-interface and protocol libraries: an interface reports a
// scripted list of device ids, a protocol identifies the devices it is told to serve.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "Devices/Logic/Tessaly/DeviceRegistry.h"

namespace tessaly_test {

inline Orvane3::DeviceInfoBlock Block(uint32_t type, uint32_t serial = 0) {
    Orvane3::DeviceInfoBlock b{};
    Orvane3::SetInfoValue(b.data(), 8, 4, type);
    Orvane3::SetInfoValue(b.data(), 20, 4, serial);
    return b;
}

struct FakeInterface : Orvane3::IIOInterface {
    std::vector<uint32_t> ids;
    bool countFails = false;
    std::set<uint32_t> idFails;  // indexes whose id cannot be read
    bool* closed = nullptr;

    BOOL Open(const platform::Guid*) override { return TRUE; }
    void Close() override {
        if (closed) *closed = true;
        delete this;
    }
    BOOL Read(uint32_t, uint32_t, void*, uint32_t, uint32_t*, uint32_t) override { return FALSE; }
    BOOL Write(uint32_t, uint32_t, const void*, uint32_t, uint32_t*, uint32_t) override {
        return FALSE;
    }
    BOOL GetDeviceCount(uint32_t* count) override {
        if (countFails) return FALSE;
        *count = static_cast<uint32_t>(ids.size());
        return TRUE;
    }
    BOOL GetDeviceId(uint32_t index, uint32_t* id) override {
        if (index >= ids.size() || idFails.count(index)) return FALSE;
        *id = ids[index];
        return TRUE;
    }
};

struct FakeProtocol : Orvane3::ICommunication {
    // The blocks this protocol reads, by interface and device id.
    std::map<std::pair<Orvane3::IIOInterface*, uint32_t>, Orvane3::DeviceInfoBlock> serves;
    Orvane3::IIOInterface* io = nullptr;
    uint32_t id = 0;
    int reads = 0;

    BOOL SetInterface(Orvane3::IIOInterface* i) override {
        io = i;
        return TRUE;
    }
    BOOL SetDevice(uint32_t d) override {
        id = d;
        return TRUE;
    }
    BOOL Read(uint32_t, uint32_t, uint32_t, uint32_t, void*, uint32_t, uint32_t) override {
        return FALSE;
    }
    BOOL Write(uint32_t, uint32_t, uint32_t, uint32_t, const void*, uint32_t, uint32_t) override {
        return FALSE;
    }
    BOOL ReadInfo(void* buffer, uint32_t length) override {
        ++reads;
        auto it = serves.find({io, id});
        if (it == serves.end() || length != 64) return FALSE;
        std::memcpy(buffer, it->second.data(), 64);
        return TRUE;
    }
    BOOL DownloadImage(const void*, uint32_t) override { return FALSE; }
    BOOL RunOperation(Orvane3::IOpration*) override { return FALSE; }
};

inline void ReleaseFake(Orvane3::ICommunication* c) {
    delete static_cast<FakeProtocol*>(c);
}

// A registry over fake interfaces and protocols that the test keeps pointers to.
struct FakeWorld {
    std::shared_ptr<Orvane3::COVDeviceManager> registry =
        std::make_shared<Orvane3::COVDeviceManager>();
    std::vector<FakeInterface*> interfaces;
    std::vector<FakeProtocol*> protocols;

    FakeWorld(int interfaceCount, int protocolCount) {
        for (int i = 0; i < interfaceCount; ++i) {
            interfaces.push_back(new FakeInterface);
            registry->AddInterface(interfaces.back());
        }
        for (int j = 0; j < protocolCount; ++j) {
            protocols.push_back(new FakeProtocol);
            registry->AddProtocol(protocols.back(), ReleaseFake);
        }
    }
    // Interface a reports the device; protocol j identifies it with the block.
    void Plug(int a, uint32_t id, int j, Orvane3::DeviceInfoBlock block) {
        interfaces[a]->ids.push_back(id);
        protocols[j]->serves[{interfaces[a], id}] = block;
    }
    void Unplug(int a, uint32_t id) {
        auto& ids = interfaces[a]->ids;
        ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    }
};

}  // namespace tessaly_test
