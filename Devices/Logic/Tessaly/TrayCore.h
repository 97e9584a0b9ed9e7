// What the tray program does besides drawing: its texts, the single-instance lock, finding
// and starting the main program, and the ticker that keeps the device table fresh and tells
// arrivals and removals apart.  Free of Qt, so the program also runs without a tray.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Devices/Logic/Tessaly/Loopback.h"
#include "Devices/Logic/Tessaly/MainProgram.h"
#include "platform/event.h"

namespace tessaly {

// The program's texts.
inline constexpr const wchar_t* kTitleText = L"设备管理服务";
inline constexpr const wchar_t* kOpenHint = L"点击这里打开应用程序...";
inline constexpr const wchar_t* kActivateHint = L"点击这里激活应用程序...";
inline constexpr const wchar_t* kArrivalText = L"发现设备连接！";
inline constexpr const wchar_t* kStartedText = L"设备服务已经启动。";
inline constexpr const wchar_t* kRemovalText = L"设备连接断开！";
inline constexpr const wchar_t* kActivateItem = L"激活主程序";
inline constexpr const wchar_t* kStartItem = L"启动主程序";
inline constexpr const wchar_t* kExitItem = L"退出";
inline constexpr const wchar_t* kMenuTitle = L"任务";

enum class Notice { Started, Arrival, Removal };
// The notice's text for the state of the main program.
std::wstring NoticeText(Notice notice, bool mainProgramRunning);
std::wstring MenuItemText(bool mainProgramRunning);

// One running instance per port and user: holds a lock file while alive.  The file lives in
// the user's runtime folder ($XDG_RUNTIME_DIR), else in "locks" of the settings folder (made
// 0700), and stays there between runs: removing it could let two instances lock two files.
class InstanceLock {
public:
    explicit InstanceLock(uint16_t port);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    bool acquired() const { return fd_ >= 0; }
    // Not acquired because another instance holds the lock.
    bool busy() const { return busy_; }
    // Why the lock could not be had otherwise.
    const std::wstring& error() const { return error_; }
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    int fd_ = -1;
    bool busy_ = false;
    std::wstring error_;
};

// Every second, until `stopped` is set: connects to the server when not connected, sends
// UPDATE followed by LIST, and compares the listed devices with the last list.  A failed
// connection, write or read closes the socket, so the next tick connects again.
class UpdateTicker {
public:
    struct Callbacks {
        std::function<void()> arrival;
        std::function<void()> removal;
        std::function<void()> stopped;  // the server ended
    };
    UpdateTicker(uint16_t port, platform::Event& stopped, Callbacks callbacks, int periodMs = 1000);
    ~UpdateTicker();  // ends the thread (waits for it)
    UpdateTicker(const UpdateTicker&) = delete;
    UpdateTicker& operator=(const UpdateTicker&) = delete;

private:
    void Run();
    void Tick();
    void Disconnect();

    const uint16_t port_;
    platform::Event& stopped_;
    Callbacks callbacks_;
    const int periodMs_;
    platform::Event quit_{true};
    int socket_ = -1;
    bool haveList_ = false;
    std::set<uint32_t> devices_;
    std::thread thread_;
};

// Sends STOP and waits up to `waits` times `waitMs` for `stopped`, reconnecting and sending
// again after each wait.  False when the server never stopped.
bool RequestStop(uint16_t port, platform::Event& stopped, int waits = 11, int waitMs = 500);

}  // namespace tessaly
