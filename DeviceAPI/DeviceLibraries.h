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

#include "platform/Grendal/ICommunication.h"
#include "platform/Torvik/IIOInterface.h"

namespace Orvane3 {

inline constexpr const wchar_t* kServerConfigFile = L"ServerConfig.xml";
// The folder, below the program folder, from which a driver takes its libraries.
inline constexpr const wchar_t* kDriverLibraryFolder = L"Devices/Logic";

// An interface is closed, a protocol object handed back to its library, when its last holder
// lets go.
using IOInterfacePtr = std::shared_ptr<IIOInterface>;
using CommunicationPtr = std::shared_ptr<ICommunication>;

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

// The driver's folder: the folder of the library that holds `address` (a function of the
// driver), empty when it cannot be found.
std::filesystem::path DriverFolderOf(const void* address);

// Appends a fresh null object to both lists, then one object per usable entry of
// "<driver folder>/../ServerConfig.xml": each PATH is taken relative to the folder of that
// file and loaded only when it lies inside the program's "Devices/Logic" folder.  An entry
// whose library does not load or lacks an export is skipped and takes no position.  A missing
// or malformed file leaves only the null objects.  False when an entry lacks its PATH (or an
// interface its GUID): the reading stops there, what was appended stays.  `messages` (when
// given) receives a line per skipped entry.  The libraries stay loaded until the process
// ends.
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
