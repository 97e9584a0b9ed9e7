// The consumer module of the logic analyzer tests (see probe.h).
#include "Devices/Logic/Thessen/tests/probe.h"
#include "common/IDevice.h"

using namespace Orvane3;

namespace {

// One record serves every Probe this library creates and outlives them, so a test can still read
// it after Release. Its mutex guards both vectors.
ProbeLog g_log;

// These values must equal the ID attributes in kInfo: the text announces the numbers and OnMessage
// switches on them.
constexpr uint32_t kUpdate = 200, kEnd = 201, kReset = 202, kTrigger = 203;

constexpr const wchar_t* kInfo =
    L"<INFO NAME=\"Probe\" CAPTION=\"Probe\" VERSION=\"1\">"
    L"<INBUS NAME=\"In\" CAPTION=\"In\" TIP=\"input\" DATATYPE=\"LOGIC\" MATCHTYPE=\"GROUP\"/>"
    L"<COMMAND><MODE NAME=\"DATA\" CAPTION=\"data\">"
    L"<MSG NAME=\"OV_MSG_DATA_UPDATE\" ID=\"200\" MSGTYPE=\"NACK;NOT_OUT\" WPARAM=\"V_UINT32\" "
    L"LPARAM=\"V_INT64\"/>"
    L"<MSG NAME=\"OV_MSG_DATA_END\" ID=\"201\" MSGTYPE=\"NACK;NOT_OUT\" WPARAM=\"V_UINT32\" "
    L"LPARAM=\"V_INT64\"/>"
    L"<MSG NAME=\"OV_MSG_DATA_RESET\" ID=\"202\" MSGTYPE=\"NACK;NOT_OUT\" WPARAM=\"V_UINT32\" "
    L"LPARAM=\"V_VOID\"/>"
    L"<MSG NAME=\"OV_MSG_TRIGGER_SET_POINT\" ID=\"203\" MSGTYPE=\"NACK;NOT_OUT\" "
    L"WPARAM=\"V_UINT32\" "
    L"LPARAM=\"V_DOUBLE\"/>"
    L"</MODE></COMMAND></INFO>";

// Accepts whatever it is asked to open or run and keeps no state of its own; UpdateInput and
// OnMessage append to g_log and wake its waiters. Release deletes the object, so it must come from
// new, as in CreateDevice.
class Probe final : public IDevice {
public:
    BOOL Serialize(IOVStorage*, const wchar_t*) override { return TRUE; }
    BOOL Open(ICallBack*) override { return TRUE; }
    void Release() override { delete this; }
    std::wstring GetInfo() override { return kInfo; }
    BOOL GetTypeInfo(DeviceTypeInfo* info) override {
        *info = DeviceTypeInfo{};
        info->type = L"LOGIC";
        return TRUE;
    }
    BOOL Command(const wchar_t*) override { return TRUE; }
    BOOL UpdateInput(const wchar_t* buses) override {
        std::lock_guard<std::mutex> g(g_log.m);
        // A null bus list is recorded as an empty string, since a std::wstring cannot be built
        // from a null pointer.
        g_log.inputs.push_back(buses ? buses : L"");
        g_log.changed.notify_all();
        return TRUE;
    }
    BOOL GetOutBusDataId(const wchar_t*, uint32_t*) override { return FALSE; }
    std::wstring GetState() override { return L""; }
    BOOL OnMessage(uint32_t id, int32_t, const MessageArg& first,
                   const MessageArg& second) override {
        // The event is filled in before the lock is taken, so the mutex is held only for the
        // append and the wake-up.
        ProbeEvent e;
        e.dataId = first.AsUInt32();
        switch (id) {
            case kUpdate:
                e.name = L"UPDATE";
                e.position = second.AsInt64();
                break;
            case kEnd:
                e.name = L"END";
                e.position = second.AsInt64();
                break;
            case kReset:
                e.name = L"RESET";
                break;
            case kTrigger:
                e.name = L"TRIGGER";
                e.seconds = second.AsDouble();
                break;
            default:
                // An id outside the four is reported as unhandled and leaves no event, so waiters
                // see only the announced messages.
                return FALSE;
        }
        std::lock_guard<std::mutex> g(g_log.m);
        g_log.events.push_back(e);
        g_log.changed.notify_all();
        return TRUE;
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IDevice* CreateDevice(const wchar_t*) {
    return new Probe;
}

// The caller gets a pointer to the library's own static record and must not free it.
extern "C" __attribute__((visibility("default"))) ProbeLog* ThessenProbeLog() {
    return &g_log;
}
