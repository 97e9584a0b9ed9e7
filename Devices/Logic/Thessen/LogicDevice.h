// The logic analyzer module: one analyzer behind the module interface.  It loads the hardware
// driver its device item names, keeps the bus assignment of the analyzer's channels with one
// data set per bus (a chained reader over the driver's raw data set with the bus-split
// processor), runs the captures of a project run and answers the project's messages and
// commands.
//
// Threads.  The user-interface thread creates, opens, asks for info, type, state, commands,
// property edits and saving, and destroys.  The run ("OV_MSG_PROJECT_RUN") runs on a delivery
// thread of its own; it polls the driver itself while a capture runs and is woken at once by
// a stop.  Two timer-queue timers run on pool threads from construction to destruction: the
// dynamic-information fetch every 200 ms (skipped while the run polls) and the device scan
// every 500 ms.  The pool threads never call the main frame: what they change for the
// property pane is handed on by the user-interface thread's next call.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Devices/Logic/Thessen/BusText.h"
#include "common/DataManager.h"
#include "common/IDevice.h"
#include "common/IServerClient.h"
#include "common/IThessen.h"
#include "common/IVestrel.h"
#include "common/IView.h"
#include "common/PropertyAccess.h"
#include "platform/event.h"
#include "platform/loader.h"
#include "platform/plugin.h"
#include "platform/timer_queue.h"

namespace thessen {

// The module's run states (its own, not the project's RunState).
enum ModuleState : int {
    MODULE_IDLE = 0,
    MODULE_CAPTURING = 2,
    MODULE_READING = 3,
    MODULE_WAITING = 4,  // capture done, waiting for the next
    MODULE_STOPPING = 5,
};

// The module's run as one state machine: one word holding the phase (ModuleState) and the
// marks of what the run was asked or is doing, changed only through Apply, which every
// transition below goes through.  Safe to use from any thread.
class RunStateMachine {
public:
    enum Mark : uint32_t {
        kStopAsked = 1u << 8,     // the project's stop: the run ends
        kHaltAsked = 1u << 9,     // the panel's stop: the capture is halted and read out
        kFilling = 1u << 10,      // the analyzer fills its memory (from its start to its halt)
        kSkipReadOut = 1u << 11,  // the analyzer was switched: nothing is read out of it
    };

    int Phase() const { return static_cast<int>(word_.load() & kPhaseMask); }
    bool Is(Mark mark) const { return (word_.load() & mark) != 0; }

    // The one setter: replaces the word by change(word), atomically; returns the word it
    // replaced.
    template <class Change>
    uint32_t Apply(Change change) {
        uint32_t word = word_.load();
        while (!word_.compare_exchange_weak(word, change(word))) {
        }
        return word;
    }

    // The phase, unless a project stop holds it at MODULE_STOPPING.
    void EnterPhase(int phase) {
        Apply([phase](uint32_t w) {
            return (w & kPhaseMask) == MODULE_STOPPING ? w : (w & ~kPhaseMask) | Bits(phase);
        });
    }
    // The run is over: idle, whatever held it.
    void EndRun() {
        Apply([](uint32_t w) { return (w & ~kPhaseMask) | Bits(MODULE_IDLE); });
    }
    // The project's stop: the phase is MODULE_STOPPING until the run is over.
    void AskStop() {
        Apply([](uint32_t w) { return (w & ~kPhaseMask) | Bits(MODULE_STOPPING) | kStopAsked; });
    }
    // A "RUN" command while the run waits: the next capture starts.  False in any other phase.
    bool ResumeFromWaiting() {
        const uint32_t before = Apply([](uint32_t w) {
            return (w & kPhaseMask) == MODULE_WAITING ? (w & ~kPhaseMask) | Bits(MODULE_CAPTURING)
                                                      : w;
        });
        return (before & kPhaseMask) == MODULE_WAITING;
    }
    void SetMark(Mark mark, bool on) {
        Apply([mark, on](uint32_t w) { return on ? (w | mark) : (w & ~uint32_t{mark}); });
    }

private:
    static constexpr uint32_t kPhaseMask = 0xFF;
    static constexpr uint32_t Bits(int phase) { return static_cast<uint32_t>(phase) & kPhaseMask; }
    std::atomic<uint32_t> word_{MODULE_IDLE};
};

// The status word bits the module reads (the driver's STATUS word, IThessen.h).
inline constexpr uint32_t kStatusOnline = 0x1;
inline uint32_t CapturePhase(uint32_t status) {
    return (status >> 4) & 0xF;
}

// Periods of the module's polls, in milliseconds.
inline constexpr DWORD kFetchPeriodMs = 200;
inline constexpr DWORD kScanPeriodMs = 500;
inline constexpr DWORD kPollPeriodMs = 100;

// The ID of a DEVICE_INFO text; 0 when it has none that is a 32-bit number.
uint32_t DeviceInfoId(const std::wstring& deviceInfo);
// Why the driver's last operation failed (its last-error text).
std::wstring DriverError(Orvane3::IThessen* driver);
// The sample rate (Hz, SAMPLEFREQ of the driver's parameters) as text; empty without one.
std::wstring DriverSampleRate(Orvane3::IThessen* driver);

// The property sheet with the flag of whether the property pane does not show it.
class CPropertyAccessEx final : public CPropertyAccess {
public:
    explicit CPropertyAccessEx(std::recursive_mutex& lock) : lock_(lock) {}
    BOOL Show() override;
    void ClearShown() override;
    // The pane reads and edits the documents under the module's sheet lock.
    BOOL GetProperties(std::wstring* xml) override;
    BOOL SetProperty(const wchar_t* path, const wchar_t* value, std::wstring* error) override;
    bool NotShown() const { return notShown_; }
    // Set by the change handlers when the pane must reload the sheet after the edit.
    std::atomic<bool> refreshAfterEdit{false};
    // Why a change handler refused the edit, handed to the pane as the edit's error; set by
    // the handlers inside SetProperty, under the sheet lock.
    std::wstring refusal;

private:
    std::recursive_mutex& lock_;
    std::atomic<bool> notShown_{true};
};

// One output bus.
struct OutputBus {
    std::wstring name;
    std::wstring mask;  // VALUE as written in the assignment
    uint32_t dataId = 0;
    int32_t width = 0;
    bool seen = false;
};

// An output bus of the module's own list, with the count of its data set that the list
// holds; copied into an OutputBus for a snapshot.
struct HeldOutputBus : OutputBus {
    HeldOutputBus(OutputBus bus, Orvane3::DataSetRef held)
        : OutputBus(std::move(bus)), data(std::move(held)) {}
    Orvane3::DataSetRef data;
};

class CLogicDevice final : public Orvane3::IDevice,
                           public Orvane3::IDevCallBack,
                           public Orvane3::IModleCallBack {
public:
    explicit CLogicDevice(const wchar_t* itemText);
    ~CLogicDevice() override;
    CLogicDevice(const CLogicDevice&) = delete;
    CLogicDevice& operator=(const CLogicDevice&) = delete;

    // IDevice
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

    // IDevCallBack: the drivers do not call it.
    int OnDriverNotify(WPARAM, LPARAM) override { return 0; }
    int OnDriverQuery(uint32_t, WPARAM, LPARAM) override { return 0; }

    // IModleCallBack
    int Notify(WPARAM, LPARAM) override { return 0; }
    int Query(WPARAM, int* answer) override;
    int OnChanged(int event, const wchar_t* text) override;

private:
    // ---- construction, open, static information (LogicDevice.cc)
    void ReadStaticInfo();
    void OpenBusView();
    void SetViewCaption();
    BOOL Post(uint32_t id, const Orvane3::MessageArg& first, const Orvane3::MessageArg& second);
    std::wstring NodeName() const;

    // ---- the capture run (CaptureRun.cc)
    // kUnread: the capture ended but its read-out failed; what it read stays.
    enum class CaptureEnd { kDone, kHalted, kStopped, kLost, kFailed, kUnread };
    BOOL Run();
    CaptureEnd Capture(Orvane3::IThessen* driver);
    CaptureEnd WaitForCaptureEnd(Orvane3::IThessen* driver);
    // Tells the user that the last read-out failed and how much of the capture it kept;
    // repeat mode ends, since the next capture would fail alike.
    void ReportUnreadCapture();
    void StopRoutine();
    // Waits up to `ms` for a stop or a command; false when the run must end (stop flag).
    bool Pause(DWORD ms);
    bool StopAsked() const;
    void ResetOutputs();
    // Resets the data sets of these buses and posts "OV_MSG_DATA_RESET" for each.
    void ResetBuses(const std::vector<uint32_t>& dataIds);
    void AnnounceData();
    void PostTriggerPoint(Orvane3::IThessen* driver);
    void FetchTick();
    // Parses a dynamic-information text into the status word and progress; the copy of the
    // indicator elements and whether the analyzer was lost come back to the caller.
    struct DynamicReading {
        bool parsed = false;
        bool crashed = false;
        uint32_t status = 0;
        uint32_t progress = 0;    // VALUE of the first PROGRESS element
        std::wstring indicators;  // the root's child elements, for the state text
    };
    DynamicReading ReadDynamic(const std::wstring& text);
    void StorePoll(const std::wstring& text);
    // Fetches the dynamic information on the calling thread, keeps it for the state text and
    // takes its status word (unless the analyzer is lost).
    DynamicReading PollDriver(Orvane3::IThessen* driver);
    // The data end of the raw data set (0 without one).
    int64_t RawEnd();
    std::wstring CachedDynamic() const;
    void StatePoll(DynamicReading* reading);
    void SetError(std::wstring text);

    // ---- messages, commands, state (Messages.cc)
    std::wstring BusListText();
    std::wstring TriggerInfoText();
    // Hands the TL program of a trigger text to the driver. True when it has it, or when the
    // text holds no program; false (and the reason in the state) for an unreadable text or
    // when no analyzer is bound.
    bool SetTriggerProgram(const wchar_t* text);
    void ShowBusManager();

    // ---- device scan, switching and the property sheet (DeviceScan.cc)
    void ScanTick();
    int SwitchDriver(const std::wstring& deviceInfo);
    // The scan found the server showing the held analyzer free (`free`), after it had not
    // answered (`lost`), or both: the lock is taken again and the user told.
    void RetakeLock(uint32_t id, bool free, bool lost);
    void ShowSheet();
    void RebuildSheet(bool show);
    BOOL OnOwnProperty(const std::wstring& path, const std::wstring& value);
    BOOL OnDriverProperty(const std::wstring& path, const std::wstring& value);
    // Sets an attribute of a property of the module's own sheet in both documents.
    void SetSheetAttribute(const wchar_t* property, const wchar_t* attribute,
                           const std::wstring& value);
    void SetHardwareIdEnabled(bool enabled);
    void HandSheetChanges();

    // ---- output buses and saving (OutputBuses.cc)
    void BindRawData();
    // Closes the output buses' and the raw data's counts (busLock_ held, factory_ set).
    void CloseBusesLocked();
    // The raw data set's id; 0xFFFFFFFF while none is bound.
    uint32_t RawIdLocked() const;
    // Returns the data ids of the buses whose data changed: new buses and new masks.
    std::vector<uint32_t> RebuildOutputs();
    // Tells the consumers of these rebuilt buses what they hold now (outside a capture).
    void AnnounceRebuilt(const std::vector<uint32_t>& dataIds);
    std::vector<OutputBus> OutputSnapshot() const;
    bool LoadAssignment(const std::wstring& text);
    std::wstring AssignmentText() const;

    // Item and binding.
    std::wstring itemText_;
    uint32_t deviceType_ = 0;
    // The longest a capture may wait before it is halted and read out: the device item's
    // CAPTURE_LIMIT (seconds); 0, no limit, without one.
    double captureLimitSeconds_ = 0;
    // Lock order (a lock is taken only while holding locks before it): switchLock_ before
    // busLock_; sheetLock_ (held while the sheet calls OnOwnProperty) before listLock_ and
    // infoLock_; triggerInfoLock_ before infoLock_.  Nothing is taken while infoLock_,
    // listLock_, busLock_ or dynamicLock_ is held.
    mutable std::mutex infoLock_;  // device information, bound id, node name, hardware type
    std::wstring deviceInfo_;
    uint32_t boundId_ = 0;
    std::wstring nodeName_;
    std::wstring hardwareType_;
    std::atomic<uint32_t> hardwareIndex_{0};

    // Driver.
    // Bound while the module is made and released when it goes; in between every thread only
    // reads it.
    platform::Plugin<Orvane3::IThessen> driver_;
    std::mutex switchLock_;
    // The analyzer the driver holds locked on the device server (0: none, or not known after
    // a switch that failed half way); written under switchLock_.  A server that was stopped
    // or restarted forgets the lock: the scan takes it again (RetakeLock).
    std::atomic<uint32_t> heldId_{0};
    // The device server did not answer a scan while the driver held a lock.
    std::atomic<bool> serverLost_{false};

    // Server client.
    platform::Plugin<Orvane3::IServerClient> client_;

    // Host, data and views.
    Orvane3::ICallBack* host_ = nullptr;
    Orvane3::IDataManagerFactory* factory_ = nullptr;
    Orvane3::IView* busView_ = nullptr;
    Orvane3::IVestrel* vestrel_ = nullptr;
    bool viewMissing_ = false;
    // Set at the end of a successful Open: the device scan binds analyzers only from then on,
    // when host and data manager factory are in place.
    std::atomic<bool> opened_{false};

    // Run.
    RunStateMachine run_;
    std::atomic<int32_t> repeat_{0};
    std::atomic<int32_t> externalTrigger_{0};
    std::atomic<uint32_t> status_{0};
    std::atomic<uint32_t> captureProgress_{0};
    std::atomic<uint32_t> readProgress_{0};
    std::atomic<bool> failed_{false};  // the last capture ended with an error
    platform::Event wake_{false};      // auto-reset: stop, commands and property changes
    mutable std::mutex dynamicLock_;   // lock 3
    std::wstring dynamicText_;
    std::wstring lastError_;
    std::atomic<bool> fetchBusy_{false};
    std::atomic<bool> scanBusy_{false};

    // Property sheet (lock 2) and device list (lock 1).
    std::recursive_mutex sheetLock_;
    CPropertyAccessEx sheet_{sheetLock_};
    std::wstring lastOptions_;
    std::atomic<bool> sheetChanged_{false};
    mutable std::mutex listLock_;
    std::vector<std::wstring> deviceList_;

    // Bus assignment and output buses.
    mutable std::mutex busLock_;
    CXMLDocument assignment_{L"VESTREL"};
    std::vector<HeldOutputBus> buses_;
    Orvane3::DataSetRef raw_;  // the driver's raw data set, held while it is bound
    uint32_t rawBytes_ = 4;
    std::atomic<int32_t> channelCount_{0};

    // Cached texts.
    std::wstring typeTemplate_;
    HBITMAP logo_ = nullptr;  // the item's DEVICELOGO file, in place of the module's own picture
    std::mutex triggerInfoLock_;
    std::wstring triggerInfo_;

    // Last: the timers go first on destruction.
    std::unique_ptr<platform::TimerQueue> timers_;
};

}  // namespace thessen
