// The project's catalogue of module types ("DevList.xml" beside the program) and its door to
// the device server: it makes the module (or the view that is a module) of a catalogue entry,
// optionally handing it the information of a chosen analyzer, and lists the analyzers of one
// device type that the server sees.  Modules reach it as "DEVICE_MANAGER".
#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <string>

#include "Orvane/framework/ProjectHost.h"
#include "common/IDevice.h"
#include "common/IOVDeviceManager.h"
#include "common/IServerClient.h"
#include "common/IView.h"
#include "common/xml/XMLDocument.h"
#include "platform/plugin.h"

namespace Orvane3 {

// A device id as the server writes it: unsigned decimal, 32 bits.
bool ParseDeviceId(const std::wstring& text, uint32_t& id);

inline constexpr const wchar_t* kClientLibrary = L"Devices\\Logic\\Quillan.dll";
inline constexpr const wchar_t* kDeviceCatalogue = L"DevList.xml";

class COVDeviceManager : public IOVDeviceManager {
public:
    // Loads the client library and starts the server once in the background.  A test may
    // hand in a client instead (owned from then on; null: no client).
    COVDeviceManager();
    explicit COVDeviceManager(std::unique_ptr<IServerClient> client);
    virtual ~COVDeviceManager();
    COVDeviceManager(const COVDeviceManager&) = delete;
    COVDeviceManager& operator=(const COVDeviceManager&) = delete;

    void SetProjectHost(const ProjectHost* host) { host_ = host; }

    BOOL GetDeviceList(std::wstring& text) override;
    BOOL Refresh(uint32_t deviceType, std::wstring& text) override;
    BOOL CreateDevice(uint32_t typeId, uint32_t hardwareId, std::wstring& name, IDevice** device,
                      IView** view) override;

    bool HasClient() const { return static_cast<bool>(client_); }
    // Waits until the background server start has returned.
    void WaitServerStart();

private:
    // Reads "DevList.xml" beside the program into the catalogue; false when it cannot.
    bool LoadCatalogue();
    void StartServerInBackground();

    const ProjectHost* host_ = nullptr;
    // The module libraries by catalogue path, each kept loaded while the manager lives.
    std::map<std::wstring, platform::PluginFactory<CreateDeviceFunc>> libraries_;
    CXMLDocument catalogue_{L"DEVLIST"};
    bool catalogueLoaded_ = false;
    platform::Plugin<IServerClient> client_;
    std::future<void> serverStart_;
};

}  // namespace Orvane3
