// The one project of the main program: it owns every node (the built-in nodes 0 to 6 and the
// user nodes from 101) and every link, hands out their ids, binds the captured-data manager,
// answers the nodes' requests, runs the periodic refresh, is what the configuration view
// drives through IOVProjectManager, and saves itself into and loads itself from a project
// file.
//
// Threads: everything runs on the user-interface thread, except what nodes forward from their
// delivery threads: PostToDevice, the requests, QueryDevice, GetSharedObject and SetModified.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Orvane/analysis/MeasureDevice.h"
#include "Orvane/core/ProjectContainer.h"
#include "Orvane/devmgr/DeviceManager.h"
#include "Orvane/devmgr/HardwareManager.h"
#include "Orvane/framework/BaseDevice.h"
#include "Orvane/framework/DeviceLink.h"
#include "Orvane/framework/GraphicAnalyser.h"
#include "Orvane/project/DataManagerBinding.h"
#include "Orvane/project/ProjectWizard.h"
#include "Orvane/version/VersionManager.h"
#include "common/IOVProjectManager.h"
#include "common/MainFrameHost.h"

class COVProjectDevice;
class COVMarkDevice;
class COVAliasDevice;
class COVFindDevice;
class CMeasureDevice;
class CStatisticsDevice;

// The catalogue type of the stored-data source module, which dropped data files become.
inline constexpr uint32_t kStoredDataSourceType = 600001;
// The message that hands a stored-data source its INITINFO text.
inline constexpr uint32_t kInitInfoMessage = 6;
// The argument type code that carries the INITINFO text.
inline constexpr uint32_t kInitInfoArgType = 8;

// Flags of a save-file dialog.
inline constexpr UINT OFN_OVERWRITEPROMPT = 0x00000002u;
inline constexpr UINT OFN_HIDEREADONLY = 0x00000004u;

// What a save-file dialog is asked to show.
struct SaveFileRequest {
    std::wstring defaultExtension;
    std::wstring fileName;
    std::wstring filter;
    std::wstring title;
    UINT flags = 0;
    // When set, the dialog writes there which filter the user chose (1 for the first; 0 when
    // it cannot tell).
    int* chosenFilter = nullptr;
};
// Answers a save-file dialog: false when cancelled, else the chosen path.
using SaveFileDialog = std::function<bool(const SaveFileRequest& request, std::wstring* path)>;

struct ProjectOptions {
    // The catalogue of module types (borrowed); null: the project makes its own device
    // manager over "DevList.xml" and the device server.
    Orvane3::IOVDeviceManager* deviceManager = nullptr;
    // The captured-data manager; default: the library beside the program.
    std::unique_ptr<IDataManagerBinding> dataManager;
    // Without the configuration view node 0, and so the project, cannot be created.
    bool requireProjectView = true;
    // Without their views the measure and statistics nodes, and so the project, cannot be
    // created; false lets them work without one.
    bool requireAnalysisViews = false;
    // The dialog of the data export; without one nothing is exported.
    SaveFileDialog saveFileDialog;
    // The device server client of the hardware list; null: the client library beside the
    // program.
    std::unique_ptr<Orvane3::IServerClient> hardwareClient;
};

class COVProject final : public Orvane3::IOVProjectManager,
                         public Orvane3::SerializeEnableObject,
                         public IDeviceProject,
                         public INodeDirectory {
public:
    explicit COVProject(ProjectOptions options = {});
    ~COVProject() override;
    COVProject(const COVProject&) = delete;
    COVProject& operator=(const COVProject&) = delete;

    // ---- IOVProjectManager --------------------------------------------------------------
    BOOL GetProjectXml(std::wstring* xml) override;
    BOOL AddDevice(uint32_t type, uint32_t* id) override;
    BOOL SerializeDevice(Orvane3::IOVStorage* storage, const wchar_t* request,
                         uint32_t id) override;
    BOOL SerializeConnections(Orvane3::IOVStorage* storage, const wchar_t* request, uint32_t from,
                              uint32_t to) override;
    BOOL UpdateLink(uint32_t id, const wchar_t* linkText) override;
    BOOL RemoveItem(uint32_t id) override;
    int CanConnect(uint32_t from, uint32_t to) override;
    BOOL GetDeviceText(uint32_t id, std::wstring* text) override;
    BOOL GetDeviceName(uint32_t id, Orvane3::DeviceTypeInfo* info) override;
    // Also the nodes' query: FALSE for links and ids not in the node table.
    BOOL QueryDevice(uint32_t id, const wchar_t* key, const Orvane3::MessageArg& arg) override;
    BOOL DeviceCommand(uint32_t id, const wchar_t* command) override;
    BOOL Reserved(WPARAM, LPARAM) override { return FALSE; }

    // ---- the project file ---------------------------------------------------------------
    // MODE 1 to 5 saves, 129 to 133 loads (only into a project without user nodes); TRUE
    // only when everything was written, or when the project was loaded (Messages() then
    // names every part that was left out).
    BOOL Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) override;
    // Saves into a new zip container written beside the file and renamed over it only once
    // complete: a failed save leaves the old file as it was.
    bool SaveToFile(const std::filesystem::path& file, std::wstring* error);
    // Loads a project file into a project without user nodes.  True when it was loaded;
    // parts that were left out are named in *error and in Messages().
    bool LoadFromFile(const std::filesystem::path& file, std::wstring* error) {
        return LoadProjectFile(file, error) == Orvane3::ContainerLoad::Loaded;
    }
    // The same, telling a file that is no container from one the project refused.
    Orvane3::ContainerLoad LoadProjectFile(const std::filesystem::path& file, std::wstring* error);
    // What the last save or load could not do.
    const std::vector<std::wstring>& Messages() const { return messages_; }

    // The data export of the nodes selected on the canvas, and its enabling test.
    BOOL ExportDeviceData();
    BOOL OnUpdateExport();
    // A dropped or opened data file becomes a stored-data source node.
    BOOL ImportDataFile(const std::wstring& extension, const std::wstring& path,
                        const std::wstring& fileName, Orvane3::ProjectViewPoint point);

    // ---- IDeviceProject -----------------------------------------------------------------
    BOOL PostToDevice(uint32_t target, const Orvane3::MessageRecord& record) override;
    BOOL HandleRequest(uint32_t type, uint32_t value) override;
    void OnNodePropertyChanged(uint32_t id, const wchar_t* key) override;
    BOOL GetSharedObject(const wchar_t* name, void** object) override;
    void SetModified() override { modified_ = true; }
    BOOL HasDataFactory() override;
    BOOL SaveBusData(uint32_t dataId, Orvane3::IOVStorage* storage, const wchar_t* request,
                     std::wstring* description) override;

    // ---- INodeDirectory -----------------------------------------------------------------
    CBaseDevice* FindDevice(uint32_t id) override;

    // ---- life and the main frame --------------------------------------------------------
    // Binds the data manager and creates the built-in nodes; FALSE (InitError says why)
    // stops the program.
    BOOL Init(Orvane3::IMainFrameHost* frame);
    const std::wstring& InitError() const { return initError_; }
    // Stops a running project and closes every node and link.
    void Close();
    // Removes every user node and link.
    void Reset();
    // The periodic refresh (null), or a reload of the configuration view ("RELOAD",
    // "RELOAD_NOLAOUT").
    void RefreshState(const wchar_t* text);
    // Node 0's run state; run and stop are accepted only in states 1 and 2.
    int GetRunState();
    BOOL Run();
    BOOL Stop();

    // ---- nodes and links ----------------------------------------------------------------
    uint32_t AddUserDevice(uint32_t type);
    uint32_t CreateLink(uint32_t from, uint32_t to);
    // The name, or the name with "_1", "_2" ... when another node (not `skip`) bears it.
    std::wstring MakeUniqueName(const std::wstring& name, uint32_t skip = kUnsetEnd);
    std::wstring GetDeviceListText();
    BOOL GetLinkText(uint32_t id, std::wstring* text);
    // Selectors 0 to 6: the built-in nodes' views; 200 the module version list, 203 the
    // hardware list.
    Orvane3::IView* GetBuiltinView(int selector);
    size_t GetPendingCount();
    // The number of analyzers the device server lists, as the hardware list last saw it.
    int GetOnlineDeviceCount() { return hardware_->GetDeviceCount(); }

    bool IsModified() const { return modified_; }
    bool HasUserNodes();
    size_t NodeCount();
    std::vector<uint32_t> NodeIds();
    uint32_t NextUserId() const { return nextUserId_; }
    void SetNextUserIdForTest(uint32_t id) { nextUserId_ = id; }
    uint32_t NodeType(uint32_t id);
    CLinkTable& Links() { return links_; }
    ProjectHost* GetProjectHost() { return &host_; }
    // The new-project wizard.
    CProjectWizard& Wizard() { return wizard_; }
    COVProjectDevice* ProjectDevice() { return projectDevice_; }
    COVFindDevice* FindNode() { return findDevice_; }

private:
    using NodePtr = std::shared_ptr<CBaseDevice>;

    NodePtr Node(uint32_t id);
    // Takes a user node out of the table, closes it and destroys it once no delivery holds it.
    void DestroyUserNode(uint32_t id, BOOL stop);
    // Waits, serving the main frame, until the caller holds the only reference.
    void WaitUntilAlone(const NodePtr& node);
    template <class T>
    T* MakeBuiltin(uint32_t id, std::unique_ptr<T> node);
    // What the measure and statistics nodes take from the project's options.
    AnalysisNodeOptions AnalysisOptions();
    void AdvanceUserId();

    // Project file parts.
    BOOL SaveProject(Orvane3::IOVStorage* storage, const wchar_t* request);
    BOOL LoadProject(Orvane3::IOVStorage* storage, const wchar_t* request);
    std::vector<uint32_t> SaveOrder();
    // The input selection of the link's receiving node, with the sources of the sending node
    // that its group inputs leave out.
    bool WriteConnections(Orvane3::IOVStorage* storage, uint32_t from, uint32_t to);
    bool ReadConnections(Orvane3::IOVStorage* storage, uint32_t from, uint32_t to);
    std::vector<uint32_t> GetSelectedDevices();
    std::vector<uint32_t> GetExportableDevices();
    void Note(std::wstring message);

    ProjectOptions options_;
    ProjectHost host_;
    CProjectWizard wizard_{*this};
    // Lock order: projectLock_ before nodesLock_; nothing is taken while nodesLock_ is held.
    std::recursive_mutex projectLock_;

    std::mutex nodesLock_;
    std::map<uint32_t, NodePtr> nodes_;
    std::map<uint32_t, uint32_t> types_;
    std::atomic<int> retiring_{0};

    CLinkTable links_{this};
    uint32_t nextUserId_ = kFirstUserNodeId;
    // Set by every change, cleared by a reset and by a save that no change came during.
    struct ChangeFlag {
        std::atomic<bool> set{false};
        std::atomic<uint64_t> changes{0};
        ChangeFlag& operator=(bool value) {
            if (value) ++changes;
            set = value;
            return *this;
        }
        operator bool() const { return set; }
    };
    ChangeFlag modified_;
    std::map<uint32_t, uint32_t> oldByNew_;
    std::map<int64_t, uint32_t> newByOld_;
    GraphicAnalyser analyser_;

    std::unique_ptr<Orvane3::COVDeviceManager> ownDeviceManager_;
    Orvane3::CVersionManager versions_;
    std::unique_ptr<Orvane3::CHardwareManager> hardware_;
    std::unique_ptr<IDataManagerBinding> data_;
    void* factory_ = nullptr;
    std::wstring initError_;
    std::vector<std::wstring> messages_;

    COVProjectDevice* projectDevice_ = nullptr;
    COVMarkDevice* markDevice_ = nullptr;
    COVAliasDevice* aliasDevice_ = nullptr;
    CMeasureDevice* measureDevice_ = nullptr;
    COVFindDevice* findDevice_ = nullptr;
    CStatisticsDevice* statisticsDevice_ = nullptr;
    std::array<CBaseDevice*, 7> builtins_{};
};
