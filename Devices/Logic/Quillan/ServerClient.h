// The device server's client: every call is one short connection to 127.0.0.1 that sends one
// command, half-closes and reads the reply to the end (the server answers, or sends nothing
// when it has no reply, and then closes).  Each call is bounded by a time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/IServerClient.h"

namespace quillan {

// The port the server listens on: ORVANE_SERVER_PORT when set, else 65432.
uint16_t ServerPort();

class ServerClient final : public Orvane3::IServerClient {
public:
    // `serverProgram` is started by StartServer.
    ServerClient(uint16_t port, std::filesystem::path serverProgram,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

    BOOL GetDeviceList(std::wstring& text) override;
    BOOL GetDeviceInfo(uint32_t deviceId, std::wstring& text) override;
    BOOL LockDevice(uint32_t deviceId, std::wstring& text) override;
    BOOL UnlockDevice(uint32_t deviceId, std::wstring& text) override;
    BOOL Update() override;
    BOOL StartServer() override;
    BOOL StopServer() override;
    BOOL IsServerRunning() override;

    // Sends the command text and reads what comes back until the server closes.  False when
    // no connection could be made or the exchange failed.
    bool Exchange(std::string_view command, std::string& reply);

private:
    BOOL Request(std::string_view command, const wchar_t* root, std::wstring& text);
    BOOL LockRequest(const char* value, const wchar_t* root, uint32_t id, std::wstring& text);

    const uint16_t port_;
    const std::filesystem::path program_;
    const std::chrono::milliseconds timeout_;
};

}  // namespace quillan
