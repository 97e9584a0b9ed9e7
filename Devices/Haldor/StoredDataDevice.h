// The stored-data source module: a project node that plays a stored capture back into the
// project.  The user names a data file (a node's data export ".ovd", an analyzer capture
// ".qmr" or a file of CAN frames ".frame"); the module loads it into data sets of the data
// manager, one per bus, and announces them to the linked nodes with the data messages, at once
// or paced in real time ("回放") at an adjustable speed.
//
// Threads.  The user-interface thread creates, opens, asks for info, type and state, runs
// commands, setting changes, the file hand-over (message 6), saving and the project stop
// (message 101), and destroys.  The project run (message 100) runs the run loop on a delivery
// thread of its own.  A load reads the file on a thread-pool work item; the thread that starts
// it waits, for a bounded time only, until the buses exist.  The loader never calls into the
// node: what it finishes is handed on by the user-interface thread at the project's periodic
// refresh ("OV_MSG_VIEW_RE_FLESH") or the next state query (the node reads the new output
// buses, takes the file's name).  Loads run one at a time: a
// newer load cancels an older one, whose work item ends at its next block of runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Devices/Haldor/ExportFile.h"
#include "Devices/Haldor/StoredFiles.h"
#include "common/DataManager.h"
#include "common/IDevice.h"
#include "common/PropertyAccess.h"
#include "platform/event.h"

namespace haldor {

// Module states.
enum ModuleState : int {
    STATE_IDLE = 0,
    STATE_LOADING = 1,
    STATE_READY = 2,
    STATE_RUNNING = 3,
    STATE_PAUSED = 4,
    STATE_STOPPED = 5,
    STATE_STOPPING = 6,
};

// Open modes of the settings sheet.
enum OpenMode : int32_t { OPEN_AT_ONCE = 0, OPEN_PLAYBACK = 1 };

// Message ids of the module's table and the requests it sends its node.
inline constexpr uint32_t kMsgProjectRun = 100;
inline constexpr uint32_t kMsgProjectStop = 101;
inline constexpr uint32_t kMsgViewRefresh = 102;  // the project's periodic refresh
inline constexpr uint32_t kMsgDataUpdate = 120;
inline constexpr uint32_t kMsgDataEnd = 121;
inline constexpr uint32_t kMsgDataReset = 122;
inline constexpr uint32_t kMsgTriggerMarkLogin = 130;
inline constexpr uint32_t kMsgTriggerSetPoint = 131;
inline constexpr uint32_t kMsgFileHandOver = 6;

// The run loop's tick, and the longest the starter of a load and a project stop wait.
inline constexpr DWORD kTickMs = 100;
inline constexpr DWORD kBusWaitMs = 5000;
inline constexpr DWORD kStopWaitMs = 2000;

// Samples that one 100 ms tick of playback covers: (rate / 10) x speed, at least 1.
int64_t PlaybackStep(double rate, double speed);

// The node name and the kind of a data file path: the text between the last folder separator
// and the last ".", and the text after the last "." lower-cased; false when there is no ".".
bool SplitDataFile(const std::wstring& path, std::wstring* name, std::wstring* extension);

// The texts handed to the data manager for a bus.
std::wstring CreationText(const BusSpec& bus);
std::wstring DescriptionText(const BusSpec& bus);
inline constexpr const wchar_t* kWriterSettings =
    L"<WRITE_DATAMANAGER_INFO><DEFAULTVALUE>0</DEFAULTVALUE><SIZE>4096</SIZE>"
    L"<STOREMODE>1</STOREMODE></WRITE_DATAMANAGER_INFO>";

// One output bus.
struct Bus {
    BusSpec spec;
    uint32_t id = 0;
    Orvane3::IReadDataManager* reader = nullptr;
};

// An output bus with the reference of its data set that its holder closes; copied into a Bus
// for a snapshot.
struct HeldBus : Bus {
    HeldBus(BusSpec spec, Orvane3::DataSetRef held)
        : Bus{std::move(spec), held.id(), held.get()}, data(std::move(held)) {}
    Orvane3::DataSetRef data;
};

class CStoredDataDevice final : public Orvane3::IDevice {
public:
    explicit CStoredDataDevice(const wchar_t* itemText);
    ~CStoredDataDevice() override;
    CStoredDataDevice(const CStoredDataDevice&) = delete;
    CStoredDataDevice& operator=(const CStoredDataDevice&) = delete;

    BOOL Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) override;
    BOOL Open(Orvane3::ICallBack* host) override;
    void Release() override;
    std::wstring GetInfo() override;
    BOOL GetTypeInfo(Orvane3::DeviceTypeInfo* info) override;
    BOOL Command(const wchar_t* command) override;
    BOOL UpdateInput(const wchar_t* buses) override;
    BOOL GetOutBusDataId(const wchar_t* busName, uint32_t* dataId) override;
    std::wstring GetState() override;
    BOOL OnMessage(uint32_t id, int32_t peer, const Orvane3::MessageArg& first,
                   const Orvane3::MessageArg& second) override;

private:
    // One load of one file.
    struct LoadJob {
        uint64_t serial = 0;
        std::wstring path;
        std::atomic<bool> cancel{false};
        std::vector<Orvane3::DataSetRef> held;  // the work item's own references of its data sets
        int64_t firstEnd = 0;        // data end of the first bus once read
        Orvane3::IReadDataManager* first = nullptr;
    };
    class DataSetSink;

    // ---- settings, commands, state (StoredDataDevice.cc)
    BOOL OnSetting(uint32_t id, const std::wstring& path, const std::wstring& value);
    void ShowSheet();
    // Sets an attribute of an item in both documents; true when that changed its value.
    bool SetSheetAttribute(const wchar_t* item, const wchar_t* attribute, const std::wstring& v);
    BOOL HandOver(const Orvane3::MessageArg& info);
    void HandOnLoadResults();
    BOOL Post(uint32_t id, const Orvane3::MessageArg& first, const Orvane3::MessageArg& second);
    std::vector<Bus> BusSnapshot() const;
    void PostToBuses(uint32_t message, int64_t position);
    void RecomputeStep();

    // ---- the run loop and the stop (Playback.cc)
    BOOL RunLoop();
    void StopRun();
    void PlaybackTick();

    // ---- loading (Loading.cc)
    // Starts a load of the file path; false (and the message box) when it cannot be opened.
    bool StartLoad();
    void RunLoad(const std::shared_ptr<LoadJob>& job);
    ReadOutcome ReadFile(LoadJob& job);
    bool IsCurrent(const LoadJob& job) const;
    // Makes the buses the module's output buses when the job is still the current one; the
    // data sets are closed otherwise.
    void PublishBuses(LoadJob& job, std::vector<HeldBus> buses);
    void FinishLoad(LoadJob& job, const ReadOutcome& outcome);
    void CloseBuses(std::vector<HeldBus>& buses);
    void RegisterTriggerMark();
    void UnregisterTriggerMark();

    // Host and data.
    Orvane3::ICallBack* host_ = nullptr;
    Orvane3::IDataManagerFactory* factory_ = nullptr;
    std::wstring typeTemplate_;
    // The module's picture, replaced by the picture of the file kind after a load.
    std::atomic<HBITMAP> picture_;

    // Settings (user-interface thread; the run loop reads the copies below).
    CPropertyAccess sheet_;
    std::wstring filePath_;  // bound to the sheet
    int32_t fileType_ = 0;
    int32_t openMode_ = OPEN_AT_ONCE;
    double speed_ = 1.0;
    std::atomic<int32_t> playMode_{OPEN_AT_ONCE};
    std::atomic<double> playSpeed_{1.0};
    std::atomic<bool> reloadAllowed_{true};

    // State.
    std::atomic<int> state_{STATE_IDLE};
    std::atomic<double> progress_{0};
    std::atomic<bool> announcementPending_{false};
    std::atomic<int64_t> dataEnd_{0};
    std::atomic<int64_t> playPosition_{0};
    std::atomic<int64_t> playStep_{100000};
    bool triggerMarkRegistered_ = false;
    uint32_t triggerMarkId_ = 0;
    double triggerTime_ = 1e-7;

    // Run loop.
    std::atomic<bool> stopRequest_{false};
    std::atomic<bool> runLoopActive_{false};
    platform::Event runLoopFinished_{false};
    platform::Event wake_{false};

    // Buses and loads.  busLock_ guards buses_, the generation counters and the load results;
    // it is never held across a call into the node or the data manager.
    mutable std::mutex busLock_;
    std::condition_variable busChanged_;
    std::vector<HeldBus> buses_;
    uint64_t busGeneration_ = 0;        // bumped whenever buses_ changes
    uint64_t announcedGeneration_ = 0;  // what the node was last told to read
    std::wstring loadPath_;             // the file path as the loads and the saving read it
    uint64_t loadSerial_ = 0;           // the current load
    uint64_t publishedSerial_ = 0;      // the last load whose buses exist
    uint64_t finishedSerial_ = 0;       // the last load that ended
    uint64_t handledSerial_ = 0;        // the last ended load whose results were handed on
    bool finishedOk_ = false;
    std::wstring finishedName_;  // the name the node takes; empty: it keeps its own
    // The file whose name the node took or was restored with: loading it again (INIT, the
    // project's restore) keeps the name the node has, which the user may have given it.
    std::wstring namedPath_;
    std::wstring finishedKind_;
    std::wstring lastError_;
    std::shared_ptr<LoadJob> currentJob_;
    std::mutex loadRunLock_;  // held by the work item that reads: one load at a time
    int activeJobs_ = 0;
    bool closing_ = false;
};

}  // namespace haldor
