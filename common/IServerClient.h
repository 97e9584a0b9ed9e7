// The client of the device server: "Devices/Logic/Quillan.so" (the main program) or
// "Quillan.so" (beside a hardware driver) exports `CreateClient`, which returns one of these;
// the caller owns it and deletes it.  Texts are the server's replies: DEVICE_LIST,
// DEVICE_INFO, DEVICE_LOCK and DEVICE_UNLOCK documents.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace Orvane3 {

class IServerClient {
public:
    virtual ~IServerClient() = default;
    // TRUE with the DEVICE_LIST text; FALSE when the server cannot be reached.
    virtual BOOL GetDeviceList(std::wstring& text) = 0;
    // TRUE with the DEVICE_INFO text; FALSE when the server cannot be reached or does not
    // know a present device of that id.
    virtual BOOL GetDeviceInfo(uint32_t deviceId, std::wstring& text) = 0;
    // TRUE only when the server granted the lock (its DEVICE_LOCK reply names the id); `text`
    // receives the reply in every case it came.
    virtual BOOL LockDevice(uint32_t deviceId, std::wstring& text) = 0;
    virtual BOOL UnlockDevice(uint32_t deviceId, std::wstring& text) = 0;
    // Asks the server to look for devices again; FALSE when it cannot be reached.
    virtual BOOL Update() = 0;
    // Starts the server program unless one answers already; TRUE once it answers.
    virtual BOOL StartServer() = 0;
    // Stops the server; TRUE once it no longer answers.
    virtual BOOL StopServer() = 0;
    virtual BOOL IsServerRunning() = 0;
};

using CreateClientFn = IServerClient* (*)();
inline constexpr const char* kCreateClientExport = "CreateClient";

}  // namespace Orvane3
