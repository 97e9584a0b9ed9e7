// The device server's table of analyzers.  It loads the I/O-interface and protocol libraries
// named in "ServerConfig.xml", asks every interface for its devices, identifies each through
// the protocol libraries by its 64-byte information block and keeps one record per device
// under a 32-bit key that stays the same from one rescan to the next.  Lock and unlock give
// one client at a time the use of a device; a lock has no owner (whoever holds the key may
// unlock it) and records are never removed while the server runs.
//
// A device is identified by its full (interface, protocol, id) triple.  Its key is
//   id XOR (((protocol & 0xFFFF) << 16) | (interface & 0xFFFF))
// unless another triple already holds that key: then the next free key above it (wrapping) is
// taken, so two devices never share a key.
//
// Used by one thread only (the network thread); it takes no lock.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/DeviceInfoBlock.h"
#include "common/ICommunication.h"
#include "common/IIOInterface.h"
#include "common/xml/XmlDom.h"
#include "platform/types.h"

namespace Orvane3 {

struct DeviceRecord {
    BOOL valid = FALSE;  // the last rescan found the device
    BOOL inUse = FALSE;  // a client holds the lock
    int32_t interfaceIndex = 0;
    int32_t deviceIndex = 0;  // position in the interface's enumeration when first seen
    uint32_t deviceId = 0;
    int32_t protocolIndex = 0;
    DeviceInfoBlock info{};
};

// The key a triple gets when no other triple holds it.
uint32_t DeviceKey(uint32_t deviceId, int32_t protocolIndex, int32_t interfaceIndex);

class COVDeviceManager {
public:
    COVDeviceManager();
    virtual ~COVDeviceManager();
    COVDeviceManager(const COVDeviceManager&) = delete;
    COVDeviceManager& operator=(const COVDeviceManager&) = delete;

    // Reads "ServerConfig.xml" from the program's folder and loads the libraries it names,
    // only from that folder.  FALSE when the file holds an entry without PATH or GUID (the
    // entries before it are kept).  A missing file leaves both lists empty.
    BOOL Init();
    BOOL Init(const std::filesystem::path& configFile);

    // Appends an interface or protocol object to the lists, as Init does for each entry.
    // The interface is closed, the protocol handed to `release`, when the last reference goes.
    void AddInterface(IIOInterface* io);
    void AddProtocol(ICommunication* protocol, ReleaseCommunicationFn release);

    BOOL Update();
    BOOL Lock(uint32_t key);
    BOOL Unlock(uint32_t key);
    // The DEVICE_LIST and DEVICE_INFO texts (no declaration).
    BOOL GetList(std::wstring& text) const;
    BOOL GetInfo(uint32_t key, std::wstring& text) const;

    const std::map<uint32_t, DeviceRecord>& records() const { return records_; }
    size_t InterfaceCount() const { return interfaces_.size(); }
    size_t ProtocolCount() const { return protocols_.size(); }
    // Why Init skipped or stopped at an entry (one line each).
    const std::vector<std::wstring>& InitMessages() const { return messages_; }

private:
    using Triple = std::tuple<int32_t, int32_t, uint32_t>;  // interface, protocol, id
    bool ReadBlock(int32_t protocol, int32_t interface, uint32_t id, DeviceInfoBlock& block);
    uint32_t FreeKey(uint32_t preferred) const;

    std::vector<std::shared_ptr<IIOInterface>> interfaces_;
    std::vector<std::shared_ptr<ICommunication>> protocols_;
    std::map<uint32_t, DeviceRecord> records_;
    std::map<Triple, uint32_t> keys_;
    CXMLDOMDocumentHelpPtr types_;
    std::vector<std::wstring> messages_;
};

}  // namespace Orvane3
