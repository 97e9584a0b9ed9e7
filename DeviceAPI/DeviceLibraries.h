// The I/O-interface and protocol libraries a driver binds from "ServerConfig.xml", and the
// null objects that stand at position 0 of both lists.  The INTERFACE_INDEX and
// COMMUNICATION_INDEX of a DEVICE_INFO text are 1-based positions in these lists (the device
// server reads the same file in the same order), so 0 selects the null objects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/hardware/ServerConfig.h"

namespace Orvane3 {

// The folder, below the program folder, from which a driver takes its libraries.
inline constexpr const wchar_t* kDriverLibraryFolder = L"Devices/Logic";

// Every operation does nothing and returns FALSE.
class VirtualIOInterface final : public IIOInterface {
public:
    BOOL Open(const platform::Guid*) override { return FALSE; }
    void Close() override {}
    BOOL Read(uint32_t, uint32_t, void*, uint32_t, uint32_t*, uint32_t) override { return FALSE; }
    BOOL Write(uint32_t, uint32_t, const void*, uint32_t, uint32_t*, uint32_t) override {
        return FALSE;
    }
    BOOL GetDeviceCount(uint32_t*) override { return FALSE; }
    BOOL GetDeviceId(uint32_t, uint32_t*) override { return FALSE; }
};

class VirtualCommunication final : public ICommunication {
public:
    BOOL SetInterface(IIOInterface*) override { return FALSE; }
    BOOL SetDevice(uint32_t) override { return FALSE; }
    BOOL Read(uint32_t, uint32_t, uint32_t, uint32_t, void*, uint32_t, uint32_t) override {
        return FALSE;
    }
    BOOL Write(uint32_t, uint32_t, uint32_t, uint32_t, const void*, uint32_t, uint32_t) override {
        return FALSE;
    }
    BOOL ReadInfo(void*, uint32_t) override { return FALSE; }
    BOOL DownloadImage(const void*, uint32_t) override { return FALSE; }
    BOOL RunOperation(IOpration*) override { return FALSE; }
};

// Appends a fresh null object to both lists, then one object per usable entry of
// "<driver folder>/../ServerConfig.xml" (ReadServerConfig), each library loaded only when it
// lies inside the program's "Devices/Logic" folder.  A missing or malformed file leaves only
// the null objects.  False when an entry lacks its PATH (or an interface its GUID).
bool BindLibraries(const std::filesystem::path& driverFolder,
                   std::vector<IOInterfacePtr>& interfaces,
                   std::vector<CommunicationPtr>& protocols,
                   std::vector<std::wstring>* messages = nullptr);

// The entry at a position of a list, or the list's first entry (the null object) for a
// position outside it.
template <class Ptr>
const Ptr& EntryAt(const std::vector<Ptr>& list, int64_t position) {
    if (position < 0 || static_cast<uint64_t>(position) >= list.size()) return list.front();
    return list[static_cast<size_t>(position)];
}

}  // namespace Orvane3
