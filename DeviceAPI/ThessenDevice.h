// The front of a driver library: the IThessen object that CreateThessen hands out.  It holds
// the device's claim on the device server (it locks the analyzer through the server's client
// library and unlocks it when it is destroyed or switched to another analyzer), the device
// implementation (replaced by every Open) and the settings sheet, turns the implementation's
// records into DEVICE_STATIC_INFO and DEVICE_DYNAMIC_INFO and forwards the capture
// operations.  One class serves the register models and the 16-channel model; the model
// record says which.
//
// Threads: the capture thread (Start, Halt, ReadOut), the 200 ms timer (GetDynamicInfo) and
// the user-interface thread (settings) call the object at the same time.  While a read-out
// runs, the register models' status poll is answered from the last status read before it.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "DeviceAPI/SettingManager.h"
#include "DeviceAPI/ThessenImp.h"
#include "common/IServerClient.h"
#include "common/IThessen.h"
#include "common/hardware/ModelRecord.h"
#include "platform/plugin.h"

namespace Orvane3 {

// The server's client library, looked for in the folder above the driver's own (the
// installed "Devices/Logic").
inline constexpr const wchar_t* kServerClientLibrary = L"Quillan.so";

class COVDevice final : public IThessen {
public:
    // `client` may hold nothing (no device server); the library that made it is unloaded
    // after the client is gone.
    COVDevice(const ModelRecord& model, std::filesystem::path driverFolder, FactorySource factory,
              const wchar_t* deviceInfo, platform::Plugin<IServerClient> client);
    ~COVDevice() override;

    BOOL Serialize(IOVStorage* storage, const wchar_t* request) override;
    int SetCallBack(IDevCallBack* callback) override;
    int GetSettings(std::wstring* sheet) override;
    int ApplySettings(const wchar_t* path, const wchar_t* value, std::wstring* reply) override;
    BOOL GetStaticInfo(std::wstring* text) override;
    BOOL GetDynamicInfo(std::wstring* text) override;
    int GetDataId(uint32_t index, uint32_t* id) override;
    int Open(int reserved) override;
    int Start(int reserved) override;
    int Halt(int reserved) override;
    int ReadOut(int reserved) override;
    int Stop(int reserved) override;
    int Resume(int reserved) override;
    int WriteMemory(uint32_t offset, const void* data, uint32_t* length) override;
    int ReadMemory(uint32_t offset, void* buffer, uint32_t* length) override;
    int Execute(uint32_t type, MessageArg* in, MessageArg* out) override;
    void Destroy() override;
    int SelectDevice() override;
    int SetDeviceInfo(const wchar_t* deviceInfo) override;

    // For tests.
    uint32_t LockedId() const;
    std::shared_ptr<COVThessenImp> Implementation() const;
    std::wstring LastError() const;

private:
    void SetError(std::wstring text);
    std::shared_ptr<COVThessenImp> MakeImplementation() const;
    // Locks the id through the server; true when the server confirmed it.
    bool Lock(uint32_t id);
    void Unlock(uint32_t id);
    BOOL BuildDynamicInfo(const DeviceStatus& status, bool busy, bool crashed,
                          const std::shared_ptr<COVThessenImp>& imp, std::wstring* text);

    const ModelRecord& model_;
    const std::filesystem::path folder_;
    const FactorySource factory_;
    platform::Plugin<IServerClient> client_;
    std::shared_ptr<SettingManager> settings_;

    // Lock order: lockMutex_ before implMutex_; nothing is taken while implMutex_ is held.
    mutable std::mutex lockMutex_;  // device-info text, lock and connection; one switch at a time
    std::optional<std::wstring> deviceInfo_;
    uint32_t lockedId_ = 0;
    int connected_ = 0;
    IDevCallBack* callback_ = nullptr;

    mutable std::mutex implMutex_;  // the implementation pointer, the status cache, the error
    std::shared_ptr<COVThessenImp> impl_;
    DeviceStatus statusCache_;
    std::wstring error_;
    std::atomic<int> busy_{0};
};

// Makes the front of a driver library: loads the server's client library from the folder
// above the driver's.  Null only when memory runs out.
IThessen* CreateDriver(const ModelRecord& model, const std::filesystem::path& driverFolder,
                       FactorySource factory, const wchar_t* deviceInfo);

}  // namespace Orvane3
