// The I/O-interface of the analyzers: a library named in "ServerConfig.xml" whose export
// `CreateInterface` hands out one of these.  It reaches the analyzers of one device-interface
// class, addressed by their position in its enumeration, and moves bytes over their pipes.
//
// The objects are never deleted by their users: the last holder calls Close.
#pragma once

#include <cstdint>

#include "platform/guid.h"
#include "platform/types.h"

namespace Orvane3 {

class IIOInterface {
public:
    virtual ~IIOInterface() = default;
    // Opens the device-interface class; called once, right after creation.
    virtual BOOL Open(const platform::Guid* deviceInterface) = 0;
    // Called by the last holder instead of deleting the object.
    virtual void Close() = 0;
    // Moves `length` bytes from or to a pipe of the device at `deviceIndex`; `done` receives
    // the count moved.  FALSE on an error or when nothing arrived within the time-out.
    virtual BOOL Read(uint32_t deviceIndex, uint32_t pipe, void* buffer, uint32_t length,
                      uint32_t* done, uint32_t timeoutMs) = 0;
    virtual BOOL Write(uint32_t deviceIndex, uint32_t pipe, const void* buffer, uint32_t length,
                       uint32_t* done, uint32_t timeoutMs) = 0;
    // The number of devices present now; TRUE when `count` was written.
    virtual BOOL GetDeviceCount(uint32_t* count) = 0;
    // The id of the device at `index`; one device keeps its id, two devices of one interface
    // never share one.  TRUE when `id` was written.
    virtual BOOL GetDeviceId(uint32_t index, uint32_t* id) = 0;
};

// The export of an I/O-interface library.
using CreateInterfaceFn = IIOInterface* (*)();
inline constexpr const char* kCreateInterfaceExport = "CreateInterface";

// The device-interface class of the analyzers' USB driver.
inline constexpr const wchar_t* kAnalyzerInterfaceGuid = L"CCC0AE75-D46F-4065-9AFF-A03C014C3D61";

}  // namespace Orvane3
