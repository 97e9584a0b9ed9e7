#include "Orvane/core/FrameProject.h"

#include <fstream>
#include <system_error>

#include "platform/text.h"

namespace Orvane3 {

CStandInProject::CStandInProject(std::chrono::milliseconds stopDelay) : stopDelay_(stopDelay) {}

CStandInProject::~CStandInProject() {
    JoinWorker();
}

void CStandInProject::JoinWorker() {
    if (worker_.joinable()) worker_.join();
}

void CStandInProject::Log(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

std::vector<std::string> CStandInProject::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

bool CStandInProject::Init(IMainFrameHost* host) {
    host_ = host;
    Log("init");
    return true;
}

void CStandInProject::Close() {
    JoinWorker();
    Log("close");
}

void CStandInProject::PostRun() {
    if (runState_ != RUN_READY) return;
    JoinWorker();
    runState_ = RUN_RUNNING;
    Log("run");
}

void CStandInProject::PostStop() {
    if (runState_ != RUN_RUNNING) return;
    runState_ = RUN_STOPPING;
    Log("stop");
    if (stopHangs_) return;
    JoinWorker();
    worker_ = std::thread([this] {
        std::this_thread::sleep_for(stopDelay_);
        runState_ = RUN_READY;
        Log("stopped");
        if (host_ != nullptr) host_->WakePump();
    });
}

bool CStandInProject::Save(const std::filesystem::path& file, std::wstring* error) {
    Log("save " + file.filename().string());
    // An empty zip container: the end-of-central-directory record alone.
    static const char kEmptyZip[22] = {0x50, 0x4B, 0x05, 0x06};
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(kEmptyZip, sizeof kEmptyZip);
    out.close();
    if (!out) {
        if (error != nullptr) *error = L"cannot write " + platform::PathToWide(file);
        return false;
    }
    return true;
}

bool CStandInProject::Load(const std::filesystem::path& file, std::wstring* error) {
    Log("load " + file.filename().string());
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        if (error != nullptr) *error = L"no project file " + platform::PathToWide(file);
        return false;
    }
    return true;
}

}  // namespace Orvane3
