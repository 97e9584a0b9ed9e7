// The interface of every protocol decoder library ("Plug/Logic/Plug/<NAME>.so"): the decoder
// object made by the library's `CreateNimrel` export, and the callback through which it reports
// to the decoder host module.
//
// Threads.  `INimrel::Run` holds the host's run thread until `INimrel::Abort`; OnDataUpdate,
// OnDataEnd, OnDataReset, Pause, Resume, Stop, Abort and GetStatus may come on other threads
// while it runs.  Settings (SetSetup, SetInput, Serialize) change only while the decoder is
// neither running (11) nor paused (12); the host enforces that.
#pragma once

#include <cstdint>
#include <string>

#include "common/DataManager.h"
#include "common/MessageArg.h"
#include "common/SerializeEnableObject.h"
#include "platform/types.h"

namespace Orvane3 {

// Decoder states as GetStatus reports them.
enum NimrelState : int32_t {
    NIMREL_IDLE = 10,
    NIMREL_RUNNING = 11,
    NIMREL_PAUSED = 12,
    NIMREL_STOPPED = 13,
    NIMREL_ABORTED = 14,
    NIMREL_FINISHED = 15,
};

// Messages a decoder posts through IPlugCallBack::PostPlugMessage.
enum PlugMessage : uint32_t {
    PLUG_MSG_INBUSES_CHANGED = 9,  // the node rereads its input buses (SPI's chip select)
    PLUG_MSG_DATA_UPDATE = 110,    // (V_UINT32 output id, V_INT64 position)
    PLUG_MSG_DATA_END = 111,       // (V_VOID, V_VOID): a run-loop pass ended
    PLUG_MSG_DATA_RESET = 112,     // (V_UINT32 output id, V_VOID)
};

// SetSetup answers.
enum SetupResult : int32_t {
    SETUP_NOT_APPLIED = 0,
    SETUP_APPLIED = 1,
    SETUP_APPLIED_REFRESH = 2,  // applied; the property sheet must be shown anew
};

// What a decoder reports to its host.  Borrowed by the decoder; no virtual destructor.
class IPlugCallBack {
public:
    // Never called by a decoder.
    virtual bool Notify(uint32_t first, uint32_t second) = 0;
    // A data message of the decoder's output (110 to 112) or a request to the node (< 100).
    virtual bool PostPlugMessage(uint32_t id, const MessageArg* wparam,
                                 const MessageArg* lparam) = 0;

protected:
    ~IPlugCallBack() = default;
};

// One decoder.  Texts returned by value; names and values passed in are borrowed.
class INimrel : public SerializeEnableObject {
public:
    // SerializeEnableObject::Serialize: MODE 1 to 5 writes "Nimrel.xml", 129 to 133 reads it.
    virtual BOOL SetCallBack(IPlugCallBack* callback) = 0;
    // Registers inputs and the output; FALSE when the output cannot be made.
    virtual BOOL Open() = 0;
    // Closes the decoder's data sets and destroys the object.
    virtual void Release() = 0;
    // The settings document (SETUPS); FALSE when it is empty.
    virtual BOOL GetInfo(std::wstring* text) = 0;
    virtual BOOL Reset() = 0;
    // The description (PLUG: input and output buses, output categories, PLUGINFO).
    virtual BOOL GetSetup(std::wstring* text) = 0;
    // INFO NAME="DECODE" with the state, the progress and the error flag.
    virtual BOOL GetStatus(std::wstring* text) = 0;
    virtual BOOL GetBitmap(HBITMAP* bitmap) = 0;
    virtual BOOL GetProperties(std::wstring* text) = 0;
    // A property path of the settings document and its new value: a SetupResult.  `error` is
    // never written.
    virtual int32_t SetSetup(const wchar_t* path, const wchar_t* value, std::wstring* error) = 0;
    virtual BOOL SetInput(const wchar_t* name, uint32_t dataId) = 0;
    virtual BOOL GetOutput(const wchar_t* name, uint32_t* dataId) = 0;
    // Decodes on the calling thread until Abort; TRUE.
    virtual BOOL Run() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Stop() = 0;
    virtual void Abort() = 0;
    virtual BOOL CheckInputs(int64_t* position, BOOL flag) = 0;
    virtual int32_t OnDataUpdate(uint32_t sourceId, int64_t begin, int64_t end) = 0;
    virtual void OnDataEnd(uint32_t sourceId) = 0;
    virtual void OnDataReset(uint32_t sourceId) = 0;
    virtual BOOL AttachData(const wchar_t* name, uint32_t dataId) = 0;
    virtual BOOL Reserved(uint32_t, uint32_t, uint32_t) = 0;
    virtual BOOL BeginDecode() = 0;
    virtual BOOL DecodeTo(int64_t* position) = 0;
    virtual BOOL OnAttachData(const std::wstring& name, IBasicDataManager* other) = 0;
    virtual BOOL OnSetupChanged(std::wstring& name, std::wstring& value) = 0;
    virtual void ExchangeSetup(BOOL load) = 0;
    virtual BOOL BuildSourceInfo() = 0;

protected:
    ~INimrel() override = default;
};

// The export of every decoder library, looked up by the name "CreateNimrel": a new decoder, or
// null when it cannot be made (no data manager).  Extra arguments are ignored.
using CreateNimrelFunc = INimrel* (*)(const wchar_t* deviceInfo);
inline constexpr const char* kCreateNimrelExport = "CreateNimrel";

// The stream a decoder keeps its settings in, in its node's container.
inline constexpr const wchar_t* kNimrelStream = L"Nimrel.xml";

}  // namespace Orvane3
