// The project as the main frame uses it: initialise and close, the periodic refresh, run and
// stop, the counts of the status bar, reset, the wizard, data files, saving and loading.  The
// program hands the frame the project object behind it (COVFrameProject); CStandInProject is
// a small scripted project for the frame's own tests.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Orvane/core/FrameRules.h"
#include "Orvane/core/ProjectContainer.h"
#include "Orvane/version/VersionManager.h"
#include "common/MainFrameHost.h"
#include "common/SerializeEnableObject.h"

namespace Orvane3 {

class IView;

class IFrameProject : public SerializeEnableObject {
public:
    // Builds the built-in nodes; false fails the frame's window creation.
    virtual bool Init(IMainFrameHost* host) = 0;
    // Why the last Init failed (empty when it did not say).
    virtual std::wstring InitError() { return {}; }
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
    // Command 200: saves the data of the nodes selected on the canvas into data files.
    virtual void ExportDeviceData() = 0;
    // The id the next user node gets (101 in a project that never had one).
    virtual uint32_t GetNextUserNodeId() = 0;
    // Removes every user node and link: the project is empty for loading afterwards.
    virtual void Reset() = 0;
    // The project wizard: a new project in place of the present one once the user finishes
    // (true then; cancelled, the project stays as it was), or new modules into the present one.
    virtual bool NewProjectFromWizard() = 0;
    virtual void BuildProjectFromWizard() = 0;
    // A data file for a stored-data source node (extensions the project does not know are
    // ignored); the point is in screen coordinates, (-1, -1) converted when none was given.
    virtual void ImportDataFile(const std::wstring& extension, const std::wstring& path,
                                const std::wstring& name, int x, int y) = 0;
    // SerializeEnableObject::Serialize with the project file requests: the whole project
    // into the container (MODE 5), or out of it into an empty project (MODE 133); FALSE when
    // it could not.
    // The project file on disk, the frame's and the tests' one path (ProjectContainer.h):
    // saves the whole project over `file`, which a failed save leaves as it was (false when
    // it could not, with the reason in *error when there is one); loads `file` into a
    // project without user nodes.
    virtual bool SaveToFile(const std::filesystem::path& file, std::wstring* error) = 0;
    virtual ContainerLoad LoadFromFile(const std::filesystem::path& file, std::wstring* error) = 0;
    // What the last successful load left out (modules of unknown types, links that would
    // close a cycle ...), one text each; empty when the whole file came in.
    virtual std::vector<std::wstring> LoadNotes() = 0;
    // The built-in view for a selector (0 to 7, 200 to 203), or null.
    virtual IView* GetBuiltinView(int selector) = 0;
};

// The first id of a user node: a project whose next id is still this one is empty for loading.
constexpr uint32_t kFirstUserNodeId = 101;

// A project of the seven built-in nodes and named user nodes without modules, that can be run
// and stopped (the run ends on a worker thread a moment after the stop message, as a capture
// loop does) and saved to and loaded from a project container: the child container
// "ProjectDevice" with the stream "Relation.XML" listing the user nodes.
class CStandInProject final : public IFrameProject {
public:
    explicit CStandInProject(std::chrono::milliseconds stopDelay = std::chrono::milliseconds(50));
    ~CStandInProject() override;

    BOOL Serialize(IOVStorage* storage, const wchar_t* request) override;
    bool SaveToFile(const std::filesystem::path& file, std::wstring* error) override;
    ContainerLoad LoadFromFile(const std::filesystem::path& file, std::wstring* error) override;
    bool Init(IMainFrameHost* host) override;
    void Close() override;
    void RefreshState() override {}
    int GetRunState() override { return runState_.load(); }
    void PostRun() override;
    void PostStop() override;
    size_t GetNodeCount() override { return 7 + nodes_.size(); }
    int GetOnlineDeviceCount() override { return 0; }
    bool IsModified() override { return modified_; }
    bool HasUserNodes() override { return !nodes_.empty(); }
    bool HasExportData() override { return exportData_; }
    void ExportDeviceData() override { Log("export"); }
    uint32_t GetNextUserNodeId() override { return nextId_; }
    void Reset() override;
    bool NewProjectFromWizard() override {
        Log("wizard new");
        return false;
    }
    void BuildProjectFromWizard() override { Log("wizard build"); }
    void ImportDataFile(const std::wstring& extension, const std::wstring& path,
                        const std::wstring& name, int x, int y) override;
    std::vector<std::wstring> LoadNotes() override { return loadNotes_; }
    // Selector 200: the module version list.
    IView* GetBuiltinView(int selector) override;

    // What happened, in order ("init", "run", "stop", "stopped", "save", "load", "reset",
    // "import <ext> <name> <x> <y>", "export", "close"): tests read it to check the order of
    // things.
    std::vector<std::string> Events() const;
    // A stop that never ends (a hung analyzer), for tests of the stop limit.
    void SetStopHangs(bool hangs) { stopHangs_ = hangs; }
    // A project with that many user nodes ("node101" ...) and the modified flag.
    void SetUserNodes(size_t count, bool modified);
    void AddUserNode(const std::wstring& name);
    std::vector<std::wstring> UserNodes() const;
    // The next Serialize fails after writing part of the container (save) or reading part of
    // it (load), as a module that cannot save or load itself does.
    void SetSerializeFails(bool fails) { serializeFails_ = fails; }
    // Loads leave out the user nodes of that name, each with a note, as a project leaves out
    // a module whose type it does not know.
    void SetLeftOutOnLoad(const std::wstring& name) { leftOut_ = name; }
    // Whether the project reports exportable data.
    void SetExportData(bool exportable) { exportData_ = exportable; }

private:
    struct Node {
        uint32_t id;
        std::wstring name;
    };
    void Log(std::string event);
    void JoinWorker();
    BOOL Save(IOVStorage* storage);
    BOOL Load(IOVStorage* storage);

    IMainFrameHost* host_ = nullptr;
    CVersionManager versions_;
    std::atomic<int> runState_{RUN_READY};
    std::chrono::milliseconds stopDelay_;
    bool stopHangs_ = false;
    bool serializeFails_ = false;
    bool exportData_ = false;
    std::wstring leftOut_;
    std::vector<std::wstring> loadNotes_;
    std::vector<Node> nodes_;
    uint32_t nextId_ = kFirstUserNodeId;
    bool modified_ = false;
    std::thread worker_;
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

}  // namespace Orvane3
