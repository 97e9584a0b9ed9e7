// The decoder host module (library "Nimrel"): one protocol decoder behind the project-device
// interface, so that a decoder becomes a node of the project ("PLUG").  The module loads the
// decoder library its device item names, makes the decoder, hands it the module's callback and
// translates between the node (messages, commands, state text, property sheet, info text,
// saving) and the decoder.
//
// Threads.  The project's run message arrives on a delivery thread of its own; the decoder
// decodes on it until it is aborted.  The stop message aborts the decoder and answers at once:
// the user-interface thread never waits for the run to end.  Only Release waits for it, after
// the abort, so that the decoder is not destroyed under a running decode.
//
// Outside a project run no decoder runs: what the decoder has to decode then (the capture a
// project file brought back, the data of a rebuilt bus, the inputs after a change of a setting
// or of an input) it decodes in one pass of its own, after which it is idle again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "Plug/Logic/Nimrel/DecoderLibrary.h"
#include "common/IDevice.h"
#include "common/PropertyAccess.h"
#include "common/plug/INimrel.h"

namespace nimrel {

// Local ids of the module's messages.
enum Message : uint32_t {
    MSG_PROJECT_RUN = 100,
    MSG_PROJECT_PAUSE = 101,
    MSG_PROJECT_STOP = 102,
    MSG_DATA_UPDATE = 110,
    MSG_DATA_END = 111,
    MSG_DATA_RESET = 112,
    MSG_DECODE_RANGER = 120,
    MSG_TRIGGER_BUILDOR_LOGIN = 130,
    MSG_TRIGGER_BUILDOR_GET_INFO = 131,
    MSG_GRID_GET_SETUP = 140,
    MSG_GRID_FINDSTART = 141,
    MSG_GRID_MERGE = 142,
};

// The module's property sheet: an edit the module refuses hands the pane the reason.
class CDecoderSheet final : public CPropertyAccess {
public:
    BOOL SetProperty(const wchar_t* path, const wchar_t* value, std::wstring* error) override {
        refusal.clear();
        const BOOL taken = CPropertyAccess::SetProperty(path, value, error);
        if (!taken && error && error->empty()) *error = refusal;
        return taken;
    }
    // Set by the change handler inside SetProperty.
    std::wstring refusal;
};

class CDevice final : public Orvane3::IDevice, public Orvane3::IPlugCallBack {
public:
    explicit CDevice(const wchar_t* itemText);
    ~CDevice() override;
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // IDevice
    BOOL Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) override;
    BOOL Open(Orvane3::ICallBack* callback) override;
    void Release() override;
    std::wstring GetInfo() override;
    BOOL GetTypeInfo(Orvane3::DeviceTypeInfo* info) override;
    BOOL Command(const wchar_t* command) override;
    BOOL UpdateInput(const wchar_t* buses) override;
    BOOL GetOutBusDataId(const wchar_t* busName, uint32_t* dataId) override;
    std::wstring GetState() override;
    BOOL OnMessage(uint32_t id, int32_t peer, const Orvane3::MessageArg& first,
                   const Orvane3::MessageArg& second) override;

    // IPlugCallBack
    bool Notify(uint32_t, uint32_t) override { return false; }
    bool PostPlugMessage(uint32_t id, const Orvane3::MessageArg* first,
                         const Orvane3::MessageArg* second) override;

    bool HasDecoder() const { return static_cast<bool>(decoder_); }
    // Why no decoder could be made (empty when there is one).
    const std::wstring& LoadError() const { return loadError_; }

private:
    void BuildInfo();
    void RefillSheet();
    int32_t OnPropertyChange(const std::wstring& path, const std::wstring& value);
    // The decoder decodes in the project's run: its settings and inputs stay as they are.
    bool Busy();
    int32_t DecoderState();
    BOOL RunDecoder();
    BOOL StopDecoder();
    // Why the decoder cannot decode for want of inputs (empty when every input has a bus).
    std::wstring MissingInputs();
    // After a change of a setting or an input: the project's run decodes the inputs again, or
    // outside a run a pass of its own does.
    void DecodeAgain();
    // The pass outside a run (see above) over the inputs' data as it is now, unless (not
    // `again`) a pass was started for that data already; it ends the pass before.
    void StartPass(bool again);
    void EndPass();
    void EndPassLocked();                         // with passLock_ held
    void Pass(std::map<uint32_t, int64_t> ends);  // data id -> end
    // Data messages of the inputs outside a run end the pass first and decode the inputs in a
    // pass after (`changed`: their data changed, so also when a pass decoded it before; `ended`:
    // an end, which resumes the decoder when every input has ended).
    void BeforeDataMessage();
    void AfterDataMessage(bool changed, bool ended);

    std::wstring item_;
    DecoderPlugin decoder_;
    std::wstring loadError_;
    Orvane3::ICallBack* host_ = nullptr;
    CDecoderSheet sheet_;
    std::atomic<uint32_t> sequence_{1};
    std::atomic<int32_t> runActive_{0};
    std::atomic<int32_t> inRun_{0};
    std::mutex runLock_;
    std::condition_variable runEnded_;
    bool stopAsked_ = false;    // under runLock_: the project's stop came during this run
    bool runReturned_ = false;  // under runLock_: the decoder's run has returned
    std::mutex inputsLock_;     // inputIds_ (the property pane, the passes)
    std::map<std::wstring, uint32_t> inputIds_;  // the bound inputs, by name
    std::map<std::wstring, uint32_t> offered_;   // the buses the node handed over, by name
    std::mutex statusLock_;  // the decoder's status text is asked from two threads
    std::mutex passLock_;    // guards pass_
    std::thread pass_;
    std::map<uint32_t, int64_t> passEnds_;  // the inputs' ends of the last pass started
    std::atomic<bool> passStop_{false};
    std::atomic<bool> passDone_{false};  // the last pass decoded all of its data
    std::wstring stateTemplate_;
    std::wstring setupTemplate_;
    std::mutex infoLock_;
    std::wstring info_;
};

}  // namespace nimrel
