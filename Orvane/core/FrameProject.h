// The project as the main frame uses it: initialise and close, the periodic refresh, run and
// stop, the counts of the status bar, saving and loading.  The project object implements it
// (node 0 reports the run state); CStandInProject serves until it does.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Orvane/core/FrameRules.h"
#include "common/MainFrameHost.h"

namespace Orvane3 {

class IView;

class IFrameProject {
public:
    virtual ~IFrameProject() = default;

    // Builds the built-in nodes; false fails the frame's window creation.
    virtual bool Init(IMainFrameHost* host) = 0;
    // Closes every node (the frame has stopped a running project before).
    virtual void Close() = 0;
    // The 100 ms refresh on the user-interface thread.
    virtual void RefreshState() = 0;
    // Node 0's run state (RunState).  A change is announced with IMainFrameHost::WakePump.
    virtual int GetRunState() = 0;
    // Message 120 (run) and 122 (stop) to node 0.
    virtual void PostRun() = 0;
    virtual void PostStop() = 0;
    // All nodes, the seven built-in ones included.
    virtual size_t GetNodeCount() = 0;
    virtual int GetOnlineDeviceCount() = 0;
    virtual bool IsModified() = 0;
    virtual bool HasUserNodes() = 0;
    virtual bool HasExportData() = 0;
    // Saves into a new project file (the file is replaced); false on failure.
    virtual bool Save(const std::filesystem::path& file, std::wstring* error) = 0;
    // Loads a project file into the project; false (with a reason) when it cannot.
    virtual bool Load(const std::filesystem::path& file, std::wstring* error) = 0;
    // The built-in view for a selector (0 to 7, 200 to 203), or null.
    virtual IView* GetBuiltinView(int selector) = 0;
};

// A project of the seven built-in nodes without modules that can be run and stopped: the
// run ends on a worker thread a moment after the stop message, as a capture loop does.
class CStandInProject final : public IFrameProject {
public:
    explicit CStandInProject(std::chrono::milliseconds stopDelay = std::chrono::milliseconds(50));
    ~CStandInProject() override;

    bool Init(IMainFrameHost* host) override;
    void Close() override;
    void RefreshState() override {}
    int GetRunState() override { return runState_.load(); }
    void PostRun() override;
    void PostStop() override;
    size_t GetNodeCount() override { return 7 + userNodes_; }
    int GetOnlineDeviceCount() override { return 0; }
    bool IsModified() override { return modified_; }
    bool HasUserNodes() override { return userNodes_ > 0; }
    bool HasExportData() override { return false; }
    bool Save(const std::filesystem::path& file, std::wstring* error) override;
    bool Load(const std::filesystem::path& file, std::wstring* error) override;
    IView* GetBuiltinView(int) override { return nullptr; }

    // What happened, in order ("init", "run", "stop", "stopped", "save <file>", "close"):
    // tests read it to check the order of closing.
    std::vector<std::string> Events() const;
    // A stop that never ends (a hung analyzer), for tests of the stop limit.
    void SetStopHangs(bool hangs) { stopHangs_ = hangs; }
    // A project with user nodes and unsaved changes, for tests of the save question.
    void SetUserNodes(size_t count, bool modified) {
        userNodes_ = count;
        modified_ = modified;
    }

private:
    void Log(std::string event);
    void JoinWorker();

    IMainFrameHost* host_ = nullptr;
    std::atomic<int> runState_{RUN_READY};
    std::chrono::milliseconds stopDelay_;
    bool stopHangs_ = false;
    size_t userNodes_ = 0;
    bool modified_ = false;
    std::thread worker_;
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

}  // namespace Orvane3
