// The hardware driver interface: every driver library ("Devices/Logic/<model>/<model>.so",
// the 16-channel analyzer's "Devices/Logic/Nustek/Mervok.so") exports `CreateThessen`, which
// makes one of these from a DEVICE_INFO text of the device server (or null for none).  The
// logic-analyzer module drives its analyzer only through these operations, in slot order, and
// ends the object with IThessen::Destroy.
//
// Texts: inputs are borrowed for the duration of the call.  Text results come back in the
// caller's std::wstring, which is left as it was when the operation fails.  The one text that
// travels in a typed record (IThessen::Execute, type 2 and type 4: a V_BSTR record) is a new
// text the caller frees with FreeThessenText.
//
// Threads: the module calls Start, Halt and ReadOut on its capture thread, GetDynamicInfo
// from its 200 ms timer thread and the settings from its user-interface thread, at the same
// time; the driver serialises what needs it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/MessageArg.h"
#include "common/SerializeEnableObject.h"
#include "platform/types.h"

namespace Orvane3 {

// What the module hands a driver with IThessen::SetCallBack.  The drivers keep it and do not
// call it.
class IDevCallBack {
public:
    virtual int OnDriverNotify(WPARAM wparam, LPARAM lparam) = 0;
    virtual int OnDriverQuery(uint32_t code, WPARAM wparam, LPARAM lparam) = 0;

protected:
    ~IDevCallBack() = default;
};

// IThessen::Execute types.
enum ThessenExecute : uint32_t {
    THESSEN_EXEC_TRIGGER_TEXT = 1,  // in: V_BSTR trigger text, compiled at each start
    THESSEN_EXEC_PARAMETERS = 2,    // out: V_BSTR DEVICE_PARAM_INFO text
    THESSEN_EXEC_DEVICE_INFO = 3,   // in: V_BSTR DEVICE_INFO text of another analyzer
    THESSEN_EXEC_LAST_ERROR = 4,    // out: V_BSTR why the last failing operation failed
};

// The STATUS word of DEVICE_DYNAMIC_INFO.
enum ThessenStatusBits : uint32_t {
    THESSEN_STATUS_PRESENCE_MASK = 0x3,  // 1: answers unconfigured, 3: answers normally
    THESSEN_STATUS_RUN_MASK = 0x30,      // 0 idle, 1 filling the memory, 2 reset, 3 reserved
    THESSEN_STATUS_RUN_SHIFT = 4,
    THESSEN_STATUS_TRIGGERED = 0x100,
    THESSEN_STATUS_READING = 0x200,  // a read-out runs
    THESSEN_STATUS_VALID = 0x400,
};

class IThessen : public SerializeEnableObject {
public:
    // SerializeEnableObject::Serialize: saves or loads the parameters ("DeviceParam.xml") and
    // the raw data set in child storages of the node's storage.  Needs Open.

    // Keeps the callback; 1.
    virtual int SetCallBack(IDevCallBack* callback) = 0;
    // The settings sheet (property XML).  Needs Open.
    virtual int GetSettings(std::wstring* sheet) = 0;
    // One edited item of the sheet: 1 applied, 2 the sheet must be fetched again, 0 the value
    // did not convert and nothing changed.  `reply` is not written.  Needs Open.
    virtual int ApplySettings(const wchar_t* path, const wchar_t* value, std::wstring* reply) = 0;
    // DEVICE_STATIC_INFO: model, versions, trigger limits and pods.  Needs Open.
    virtual BOOL GetStaticInfo(std::wstring* text) = 0;
    // DEVICE_DYNAMIC_INFO: STATUS word, progress, frequency counters and logic pens.
    virtual BOOL GetDynamicInfo(std::wstring* text) = 0;
    // The id of the raw data set of that index (0).  Needs Open.
    virtual int GetDataId(uint32_t index, uint32_t* id) = 0;
    // Locks the analyzer of the DEVICE_INFO text through the device server and connects to
    // it; nonzero when connected.
    virtual int Open(int reserved) = 0;
    // Parameters, FPGA image, clock, memory and the compiled trigger to the analyzer, then the
    // capture begins.  0 when a step failed (THESSEN_EXEC_LAST_ERROR says which).
    virtual int Start(int reserved) = 0;
    virtual int Halt(int reserved) = 0;
    // Reads the sample memory into the raw data set; returns when done.
    virtual int ReadOut(int reserved) = 0;
    // Aborts a running read-out; 0 when none runs.
    virtual int Stop(int reserved) = 0;
    virtual int Resume(int reserved) = 0;
    // Device memory: two 16 KB pages, offsets from 0x4000 on in the second.  `length` is not
    // changed.
    virtual int WriteMemory(uint32_t offset, const void* data, uint32_t* length) = 0;
    virtual int ReadMemory(uint32_t offset, void* buffer, uint32_t* length) = 0;
    // ThessenExecute requests; both records are typed message arguments.
    virtual int Execute(uint32_t type, MessageArg* in, MessageArg* out) = 0;
    // Deletes the object (unlocking its analyzer).
    virtual void Destroy() = 0;
    // Picks and locks a free analyzer of the driver's model; nonzero when one was taken.
    virtual int SelectDevice() = 0;
    // Switches to the analyzer of another DEVICE_INFO text.
    virtual int SetDeviceInfo(const wchar_t* deviceInfo) = 0;
};

// The export of every driver library.
using CreateThessenFn = IThessen* (*)(const wchar_t* deviceInfo);
inline constexpr const char* kCreateThessenExport = "CreateThessen";

// A text handed out in a typed record: terminated, allocated with the C allocator; the
// receiver frees it with FreeThessenText.
inline wchar_t* AllocThessenText(std::wstring_view text) {
    auto* p = static_cast<wchar_t*>(std::malloc((text.size() + 1) * sizeof(wchar_t)));
    if (!p) return nullptr;
    if (!text.empty()) std::memcpy(p, text.data(), text.size() * sizeof(wchar_t));
    p[text.size()] = L'\0';
    return p;
}
inline void FreeThessenText(const wchar_t* text) {
    std::free(const_cast<wchar_t*>(text));
}

// The status record a device implementation fills for the front (zeroed before each fill).
struct DeviceStatus {
    uint8_t presence = 0;   // 0 no analyzer of the model; 1 unconfigured FPGA; 2 ready
    uint8_t runState = 0;   // 1 acquiring, 2 idle, 3 reset, 4 reserved
    uint8_t triggered = 0;  // the trigger condition has been met
    uint16_t hardwareStatus = 0;
    uint8_t memoryProgress = 0;  // percent of the post-trigger memory filled
    uint8_t valid = 0;
    uint8_t readOutState = 0;  // 16-channel model: 2 reading out, 1 other busy work
    uint32_t penBegin[8] = {};
    uint32_t penEnd[8] = {};
    uint32_t frequency[4] = {};  // PODA, PODB, CLKA, CLKB
    uint8_t halfChannels = 0;
};

struct DevicePod {
    std::wstring name;
    int32_t value = 0;
    int32_t firstChannel = 0;
    int32_t lastChannel = 0;
    uint32_t mask = 0;
};

// The hardware information a device implementation fills for DEVICE_STATIC_INFO.
struct DeviceHardwareInfo {
    uint16_t hardwareVersion = 0;
    uint16_t firmwareVersion = 0;
    uint16_t driverVersion = 0;
    uint16_t otherVersion = 0;
    std::wstring serialNumber;  // "0x%X"
    std::wstring hardwareType;  // the model name
    int32_t podCount = 0;
    DevicePod pods[2];
    int32_t maxTriggerStatus = 0;
    int32_t reserved = 0;
};

}  // namespace Orvane3
