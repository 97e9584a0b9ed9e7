// The module library of the project tests (see project_module.h).
#include <map>
#include <memory>
#include <thread>

#include "Orvane/framework/InfoXml.h"
#include "Orvane/project/tests/project_module.h"
#include "common/xml/XmlStream.h"

using namespace Orvane3;

namespace {

// Acts as a device whose buses and messages depend on its kind and records what the project does
// with it. CreateDevice builds a module from its catalogue item, Open gives it the callback, and
// OnMessage then either enters the run loop or notes the message. The loop posts data updates
// through the callback until a stop message or the time limit ends it. Its mutex and condition
// variable live in the state that tests read directly, while g_control is shared by all modules of
// the library.
ProjectModuleControl g_control;

// These must equal the ID attributes in InfoOf, which are written there as text.
constexpr uint32_t kRun = 200, kStop = 201, kUpdate = 202, kRefresh = 203;

// An unknown kind is no error: it gives a description without buses or messages.
std::wstring InfoOf(const std::wstring& kind) {
    std::wstring buses, msgs;
    auto out = [](const wchar_t* n) {
        return std::wstring(L"<OUTBUS NAME=\"") + n + L"\" CAPTION=\"" + n + L" out\" TIP=\"" + n +
               L" tip\" DATATYPE=\"LOGIC\"/>";
    };
    const std::wstring in = L"<INBUS NAME=\"In\" CAPTION=\"In\" TIP=\"input\" DATATYPE=\"LOGIC\"/>";
    if (kind == L"source") {
        buses = out(L"A") + out(L"B");
        // Run keeps its caller for up to ten seconds, so it is marked ASYN; the stop has to get in
        // while the loop is still going.
        msgs =
            L"<MSG NAME=\"OV_MSG_PROJECT_RUN\" ID=\"200\" MSGTYPE=\"ASYN;NO_PARAM\"/>"
            L"<MSG NAME=\"OV_MSG_PROJECT_STOP\" ID=\"201\" MSGTYPE=\"NO_PARAM\"/>"
            L"<MSG NAME=\"OV_MSG_DATA_UPDATE\" ID=\"202\" MSGTYPE=\"NOT_IN\"/>"
            L"<MSG NAME=\"OV_MSG_VIEW_RE_FLESH\" ID=\"203\" "
            L"MSGTYPE=\"NACK;NO_PARAM;COVER;NOT_OUT\" WPARAM=\"V_VOID\" LPARAM=\"V_VOID\"/>";
    } else if (kind == L"filter") {
        buses = in + out(L"Out");
    } else if (kind == L"sink") {
        buses = in;
        msgs = L"<MSG NAME=\"OV_MSG_DATA_UPDATE\" ID=\"202\" MSGTYPE=\"NOT_OUT;ASYN\"/>";
    } else if (kind == L"store") {
        buses = out(L"D");
    }
    return L"<INFO NAME=\"\">" + buses + L"<COMMAND><MODE NAME=\"M\">" + msgs +
           L"</MODE></COMMAND></INFO>";
}

// Atomic, so modules created on different threads still get distinct ids.
std::atomic<uint32_t> g_next_data_id{1000};

class ProjectModule final : public IDevice {
public:
    // `dataId`: the data set of output D, when the item names one (DATAID).
    ProjectModule(std::wstring kind, uint32_t dataId) {
        state_.kind = std::move(kind);
        // Each bus gets an id whatever the kind, so a lookup also succeeds for buses the kind does
        // not announce. The first module takes 1000 to 1003, with D at 1003 unless the item names
        // another.
        for (const wchar_t* bus : {L"A", L"B", L"Out", L"D"}) dataIds_[bus] = g_next_data_id++;
        if (dataId != 0) dataIds_[L"D"] = dataId;
        ++g_control.live;
    }
    ~ProjectModule() override { --g_control.live; }
    ProjectModuleState* State() { return &state_; }

    BOOL Serialize(IOVStorage* storage, const wchar_t* request) override {
        const std::wstring r = request ? request : L"";
        if (r.find(L"MODE=\"133\"") != std::wstring::npos) {
            std::wstring text;
            std::lock_guard<std::mutex> g(state_.m);
            // Counts attempts, so a load that then finds no stream is included.
            ++state_.loads;
            if (!ReadTextStream(storage, L"Settings.xml", text)) return FALSE;
            auto root = ParseRootElement(text);
            // Text that does not parse loads as an empty value and still succeeds.
            state_.loadedSetting = root ? root->Get(L"VALUE") : L"";
            state_.setting = state_.loadedSetting;
            return TRUE;
        }
        // Checked after the load branch, so the switch fails saves only. A null request also
        // counts as a save.
        if (g_control.failSave) return FALSE;
        std::lock_guard<std::mutex> g(state_.m);
        // The setting is free text from the SET command; unescaped, a quote in it would end the
        // attribute early.
        return WriteTextStream(storage, L"Settings.xml",
                               L"<SETTINGS VALUE=\"" + EscapeXml(state_.setting) + L"\"/>");
    }
    BOOL Open(ICallBack* callback) override {
        // Run posts through this pointer without a check, so Open has to come before the run
        // message.
        callback_ = callback;
        return TRUE;
    }
    // The pointer from State dies with the module and must not be used after this.
    void Release() override { delete this; }
    std::wstring GetInfo() override { return InfoOf(state_.kind); }
    BOOL GetTypeInfo(DeviceTypeInfo* info) override {
        info->type = L"LOGIC";
        std::lock_guard<std::mutex> g(state_.m);
        info->setupTemplate = state_.description;
        return TRUE;
    }
    BOOL Command(const wchar_t* command) override {
        const std::wstring c = command ? command : L"";
        std::lock_guard<std::mutex> g(state_.m);
        // The offsets are the prefix lengths with the blank: "SET abc" stores "abc". Other
        // commands change nothing but still return TRUE.
        if (c.rfind(L"SET ", 0) == 0) state_.setting = c.substr(4);
        if (c.rfind(L"STATE ", 0) == 0) state_.stateText = c.substr(6);
        if (c.rfind(L"DESCRIPTION ", 0) == 0) state_.description = c.substr(12);
        return TRUE;
    }
    BOOL UpdateInput(const wchar_t* buses) override {
        std::lock_guard<std::mutex> g(state_.m);
        state_.inputs.push_back(buses ? buses : L"");
        return TRUE;
    }
    BOOL GetOutBusDataId(const wchar_t* bus, uint32_t* dataId) override {
        // The map is filled in the constructor and gains no keys later, so lookups take no lock. A
        // null or unknown name leaves dataId untouched.
        auto it = dataIds_.find(bus ? bus : L"");
        if (it == dataIds_.end()) return FALSE;
        *dataId = it->second;
        return TRUE;
    }
    std::wstring GetState() override {
        std::lock_guard<std::mutex> g(state_.m);
        return state_.stateText;
    }
    BOOL OnMessage(uint32_t id, int32_t, const MessageArg&, const MessageArg& second) override {
        // Dispatched before the lock is taken: Run locks the same non-recursive mutex itself and
        // would deadlock.
        if (id == kRun) return Run();
        std::lock_guard<std::mutex> g(state_.m);
        if (id == kStop) state_.stopRequested = true;
        if (id == kUpdate) ++state_.updatesReceived;
        if (id == kRefresh) ++state_.refreshes;
        if (id == 6 && second.AsText()) state_.initInfo.push_back(second.AsText());
        state_.changed.notify_all();
        return TRUE;
    }

private:
    // The capture loop: data updates on output A until the stop, at most ten seconds.
    BOOL Run() {
        {
            std::lock_guard<std::mutex> g(state_.m);
            ++state_.runs;
            // Clears the stop of an earlier run, which would otherwise end the new loop at its
            // first wait.
            state_.stopRequested = false;
            state_.changed.notify_all();
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int64_t position = 1; std::chrono::steady_clock::now() < end; ++position) {
            {
                std::unique_lock<std::mutex> g(state_.m);
                // The wait gives up the mutex, letting OnMessage set the flag, and returns false
                // after 2 ms without a stop, which also paces the updates.
                if (state_.changed.wait_for(g, std::chrono::milliseconds(2),
                                            [this] { return state_.stopRequested; }))
                    break;
                ++state_.updatesSent;
            }
            // Posted with the lock released, so a callback that leads back into OnMessage cannot
            // deadlock.
            callback_->PostDeviceMessage(kUpdate, 0, MessageArg::UInt32(dataIds_[L"A"]),
                                         MessageArg::Int64(position));
        }
        std::lock_guard<std::mutex> g(state_.m);
        ++state_.runsEnded;
        state_.changed.notify_all();
        return TRUE;
    }

    ProjectModuleState state_;
    ICallBack* callback_ = nullptr;
    std::map<std::wstring, uint32_t> dataIds_;
};

}  // namespace

// Returns null when the item has no readable root or KIND, or when DATAID is not a number. The
// module is freed through Release.
extern "C" __attribute__((visibility("default"))) IDevice* CreateDevice(const wchar_t* item) {
    auto root = ParseRootElement(item ? item : L"");
    if (!root || !root->Has(L"KIND")) return nullptr;
    uint32_t dataId = 0;
    if (root->Has(L"DATAID") && !ParseUInt32Text(root->Get(L"DATAID"), dataId)) return nullptr;
    return new ProjectModule(root->Get(L"KIND"), dataId);
}

extern "C" __attribute__((visibility("default"))) ProjectModuleState* OvProjectModuleState(
    IDevice* module) {
    // The cast is unchecked, so only modules made by this library's CreateDevice may be passed.
    return module ? static_cast<ProjectModule*>(module)->State() : nullptr;
}

extern "C" __attribute__((visibility("default"))) ProjectModuleControl* OvProjectModuleControl() {
    return &g_control;
}
