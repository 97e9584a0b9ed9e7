// The capture run of the logic analyzer module: one project run becomes a sequence of
// captures, each announced to the nodes linked to the output buses.
//
// The run detects the end of a capture itself: it polls the driver's dynamic information on
// its own thread every 100 ms and sleeps on an event between polls, so a stop wakes it at
// once; a capture that does not end within the capture limit of its device item (none unless
// the item sets one) is halted and read out.
#include <chrono>

#include "Devices/Logic/Thessen/LogicDevice.h"
#include "Devices/Logic/Thessen/Templates.h"
#include "common/xml/XmlDom.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/number.h"
#include "platform/prompt.h"
#include "platform/text.h"

using namespace Orvane3;

namespace thessen {
namespace {

// Polls that must see the capture phase 0 (after the first poll) before the capture counts
// as finished, and polls that must see the analyzer absent before it counts as lost.
constexpr int kIdlePollsToFinish = 3;
constexpr int kOfflinePollsToLose = 3;
// The pause between the data-end messages and the next capture.
constexpr DWORD kAfterCaptureMs = 200;

bool TruthValue(const std::wstring& text) {
    return text == L"1" || text == L"TRUE" || text == L"true";
}

}  // namespace

bool CLogicDevice::StopAsked() const {
    return run_.Is(RunStateMachine::kStopAsked) || run_.Phase() == MODULE_STOPPING;
}

bool CLogicDevice::Pause(DWORD ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (run_.Is(RunStateMachine::kStopAsked)) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        wake_.Wait(static_cast<DWORD>(left.count()));
    }
}

void CLogicDevice::SetError(std::wstring text) {
    std::lock_guard<std::mutex> g(dynamicLock_);
    lastError_ = std::move(text);
    failed_ = true;
}

void CLogicDevice::StorePoll(const std::wstring& text) {
    std::lock_guard<std::mutex> g(dynamicLock_);
    dynamicText_ = text;
}

std::wstring CLogicDevice::CachedDynamic() const {
    std::lock_guard<std::mutex> g(dynamicLock_);
    return dynamicText_;
}

CLogicDevice::DynamicReading CLogicDevice::ReadDynamic(const std::wstring& text) {
    DynamicReading r;
    CXMLDOMDocumentHelpPtr doc;
    if (text.empty() || !doc.LoadXmlTextToDocument(text)) return r;
    xmlNode* root = doc.GetDocumentElement();
    std::wstring value;
    int64_t crash = 0;
    if (GetAttributeText(root, L"DEVICE_CRASH", value) && platform::ParseInt64Exact(value, crash))
        r.crashed = crash != 0;
    uint64_t status = 0;
    if (!GetAttributeText(root, L"STATUS", value) || !platform::ParseUInt64Exact(value, status) ||
        status > 0xFFFFFFFFull)
        return r;
    r.parsed = true;
    r.status = static_cast<uint32_t>(status);
    if (xmlNode* progress = doc.SelectSingleNode(L"/DEVICE_DYNAMIC_INFO/PROGRESS")) {
        uint64_t p = 0;
        if (GetAttributeText(progress, L"VALUE", value) && platform::ParseUInt64Exact(value, p) &&
            p <= 0xFFFFFFFFull)
            r.progress = static_cast<uint32_t>(p);
    }
    for (const xmlNode* n : ChildElements(root)) r.indicators += NodeText(n);
    return r;
}

CLogicDevice::DynamicReading CLogicDevice::PollDriver(IThessen* driver) {
    std::wstring text;
    if (!driver || !driver->GetDynamicInfo(&text)) text.clear();
    StorePoll(text);
    DynamicReading r = ReadDynamic(text);
    if (r.parsed && !r.crashed) status_ = r.status;
    return r;
}

void CLogicDevice::FetchTick() {
    if (fetchBusy_.exchange(true)) return;
    // While a capture runs its own thread polls the driver.
    IThessen* d = driver_.get();
    if (d && !run_.Is(RunStateMachine::kFilling)) {
        std::wstring text;
        if (!d->GetDynamicInfo(&text)) text.clear();
        StorePoll(text);
    }
    fetchBusy_ = false;
}

void CLogicDevice::StatePoll(DynamicReading* out) {
    IThessen* d = driver_.get();
    if (!d) return;
    DynamicReading r = ReadDynamic(CachedDynamic());
    if (out) *out = r;
    if (!r.parsed && !r.crashed) return;
    if (r.crashed) {
        // A lost analyzer is replaced by the first other one the device scan offers (the
        // lost one stays listed while it is bound, and the entry for no analyzer is no
        // replacement); during a capture the run handles the loss itself.
        if (run_.Is(RunStateMachine::kFilling)) return;
        uint32_t lost = 0;
        {
            std::lock_guard<std::mutex> g(infoLock_);
            lost = boundId_;
        }
        std::wstring first;
        {
            std::lock_guard<std::mutex> g(listLock_);
            for (const std::wstring& entry : deviceList_) {
                const uint32_t id = DeviceInfoId(entry);
                if (id != 0 && id != lost) {
                    first = entry;
                    break;
                }
            }
        }
        if (first.empty()) return;
        if (SwitchDriver(first)) {
            // The text read from the lost analyzer is not the new one's: the next poll waits
            // for a fetch from the new analyzer instead of replacing it again.
            StorePoll(L"");
            {
                std::lock_guard<std::mutex> g(infoLock_);
                deviceInfo_ = first;
                boundId_ = DeviceInfoId(first);
            }
            if (!sheet_.NotShown()) Post(NODE_REQ_REFRESH_PROPERTIES, {}, {});
        }
        return;
    }
    if (!run_.Is(RunStateMachine::kFilling)) {
        status_ = r.status;
        if (r.status & THESSEN_STATUS_READING) readProgress_ = r.progress;
    }
}

void CLogicDevice::ResetOutputs() {
    std::vector<uint32_t> ids;
    for (const OutputBus& b : OutputSnapshot()) ids.push_back(b.dataId);
    ResetBuses(ids);
}

void CLogicDevice::ResetBuses(const std::vector<uint32_t>& dataIds) {
    for (uint32_t id : dataIds) {
        if (DataSetRef r{factory_, id}) r->Reset();
        Post(THESSEN_MSG_DATA_RESET, MessageArg::UInt32(id), MessageArg::Void());
    }
}

void CLogicDevice::AnnounceRebuilt(const std::vector<uint32_t>& dataIds) {
    // A capture announces every bus itself when its read-out is done.
    const int state = run_.Phase();
    if (dataIds.empty() || run_.Is(RunStateMachine::kFilling) || state == MODULE_CAPTURING ||
        state == MODULE_READING)
        return;
    ResetBuses(dataIds);
    const int64_t end = RawEnd();
    if (end <= 0) return;
    for (uint32_t id : dataIds)
        Post(THESSEN_MSG_DATA_UPDATE, MessageArg::UInt32(id), MessageArg::Int64(end));
    for (uint32_t id : dataIds)
        Post(THESSEN_MSG_DATA_END, MessageArg::UInt32(id), MessageArg::Int64(end));
}

int64_t CLogicDevice::RawEnd() {
    uint32_t rawId = 0;
    {
        std::lock_guard<std::mutex> g(busLock_);
        if (!raw_) return 0;
        rawId = raw_.id();
    }
    int64_t end = 0;
    if (DataSetRef r{factory_, rawId}; r && !r->GetEnd(&end)) end = 0;
    return end;
}

void CLogicDevice::AnnounceData() {
    const std::vector<OutputBus> buses = OutputSnapshot();
    if (buses.empty()) return;
    const int64_t end = RawEnd();
    for (const OutputBus& b : buses)
        Post(THESSEN_MSG_DATA_UPDATE, MessageArg::UInt32(b.dataId), MessageArg::Int64(end));
    for (const OutputBus& b : buses)
        Post(THESSEN_MSG_DATA_END, MessageArg::UInt32(b.dataId), MessageArg::Int64(end));
}

void CLogicDevice::PostTriggerPoint(IThessen*) {
    // Sent from the description the read-out has just written, so it always belongs to this
    // capture.
    uint32_t rawId = 0;
    {
        std::lock_guard<std::mutex> g(busLock_);
        if (!raw_) return;
        rawId = raw_.id();
    }
    std::wstring info;
    if (DataSetRef r{factory_, rawId}) {
        r->GetInfo(&info);
    } else {
        return;
    }
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(info)) return;
    std::wstring trig, freq;
    int64_t position = 0;
    double frequency = 0;
    xmlNode* root = doc.GetDocumentElement();
    if (!GetAttributeText(root, L"TRIGPOS", trig) || !GetAttributeText(root, L"FREQUENCY", freq) ||
        !platform::ParseInt64Exact(trig, position) || position < 0 ||
        !platform::ParseDoubleExact(freq, frequency) || !(frequency > 0))
        return;
    Post(THESSEN_MSG_TRIGGER_SET_POINT, MessageArg::UInt32(rawId),
         MessageArg::Double(static_cast<double>(position) / frequency));
}

void CLogicDevice::StopRoutine() {
    repeat_ = 0;
    SetSheetAttribute(L"CYCLE_START", L"VALUE", L"0");
    ShowSheet();
    if (IThessen* d = driver_.get()) {
        run_.SetMark(RunStateMachine::kHaltAsked, true);
        wake_.Set();
        d->Halt(0);
    }
}

void CLogicDevice::ReportUnreadCapture() {
    repeat_ = 0;
    SetSheetAttribute(L"CYCLE_START", L"VALUE", L"0");
    ShowSheet();
    std::wstring why;
    {
        std::lock_guard<std::mutex> g(dynamicLock_);
        why = lastError_;
    }
    const std::wstring name = NodeName();
    platform::Log(platform::LogLevel::Warning, L"Thessen",
                  (name.empty() ? std::wstring() : name + L": ") + why);
    platform::MessageBox(nullptr,
                         L"采集的数据未能全部读出，只保留了开头的 " +
                             platform::FormatInt(RawEnd()) + L" 个采样点。\n" + why,
                         name.empty() ? std::wstring(L"错误") : name, MB_OK | MB_ICONERROR);
}

CLogicDevice::CaptureEnd CLogicDevice::WaitForCaptureEnd(IThessen* d) {
    // A capture waits for its trigger as long as it takes; only a limit the device item sets
    // halts it.  The limit is kept on the program's clock.
    const bool limited = captureLimitSeconds_ > 0;
    const platform::WallTime limit =
        limited ? platform::Now() + std::chrono::duration_cast<platform::WallTime::duration>(
                                        std::chrono::duration<double>(captureLimitSeconds_))
                : platform::WallTime::max();
    int polls = 0, idle = 0, offline = 0;
    for (;;) {
        if (StopAsked()) return CaptureEnd::kStopped;
        if (run_.Is(RunStateMachine::kHaltAsked)) return CaptureEnd::kHalted;
        const DynamicReading r = PollDriver(d);
        if (r.crashed) {
            // The analyzer is gone: its last status no longer says anything about it.
            status_ &= ~kStatusOnline;
            SetError(L"the analyzer was lost during the capture");
            return CaptureEnd::kLost;
        }
        if (r.parsed) {
            ++polls;
            if (!(r.status & kStatusOnline)) {
                if (++offline >= kOfflinePollsToLose) {
                    SetError(L"the analyzer went offline during the capture");
                    return CaptureEnd::kLost;
                }
            } else {
                offline = 0;
            }
            const uint32_t phase = CapturePhase(r.status);
            if (phase == 1) captureProgress_ = r.progress;
            if (phase == 0 && polls > 1 && ++idle >= kIdlePollsToFinish) return CaptureEnd::kDone;
        }
        if (limited && platform::Now() >= limit) {
            SetError(L"the capture did not end within " +
                     platform::FormatDoubleShortest(captureLimitSeconds_) +
                     L" s; it was halted and read out");
            return CaptureEnd::kHalted;
        }
        wake_.Wait(kPollPeriodMs);
    }
}

CLogicDevice::CaptureEnd CLogicDevice::Capture(IThessen* d) {
    SetHardwareIdEnabled(false);
    run_.SetMark(RunStateMachine::kHaltAsked, false);
    failed_ = false;
    wake_.Reset();
    run_.EnterPhase(MODULE_CAPTURING);
    captureProgress_ = 0;
    run_.SetMark(RunStateMachine::kFilling, true);
    if (!d->Start(0)) {
        run_.SetMark(RunStateMachine::kFilling, false);
        SetError(L"the capture did not start: " + DriverError(d));
        SetHardwareIdEnabled(true);
        return CaptureEnd::kFailed;
    }
    CaptureEnd end = WaitForCaptureEnd(d);
    d->Halt(0);
    run_.SetMark(RunStateMachine::kFilling, false);
    if (end == CaptureEnd::kStopped || StopAsked()) {
        SetHardwareIdEnabled(true);
        return CaptureEnd::kStopped;
    }
    if (end == CaptureEnd::kLost) {
        // Nothing is read from a lost analyzer: the data of the last read-out stays.
        run_.SetMark(RunStateMachine::kSkipReadOut, false);
        SetHardwareIdEnabled(true);
        return end;
    }
    run_.EnterPhase(MODULE_READING);
    status_ |= THESSEN_STATUS_READING;
    if (!run_.Is(RunStateMachine::kSkipReadOut)) {
        for (const OutputBus& b : OutputSnapshot())
            Post(THESSEN_MSG_DATA_UPDATE, MessageArg::UInt32(b.dataId), MessageArg::Int64(0));
        if (d->ReadOut(0)) {
            PostTriggerPoint(d);
        } else {
            SetError(L"the read-out failed: " + DriverError(d));
            end = CaptureEnd::kUnread;
        }
    }
    status_ &= ~THESSEN_STATUS_READING;
    run_.SetMark(RunStateMachine::kSkipReadOut, false);
    SetHardwareIdEnabled(true);
    return end;
}

BOOL CLogicDevice::Run() {
    run_.SetMark(RunStateMachine::kStopAsked, false);
    ResetOutputs();
    if (!driver_) return FALSE;
    for (;;) {
        IThessen* d = driver_.get();
        if (!d) {
            run_.EndRun();
            return FALSE;
        }
        PollDriver(d);
        bool unread = false;
        if (status_ & kStatusOnline) {
            const CaptureEnd end = Capture(d);
            if (end == CaptureEnd::kStopped) {
                run_.EndRun();
                return TRUE;
            }
            unread = end == CaptureEnd::kUnread;
        }
        if (StopAsked()) {
            run_.EndRun();
            return TRUE;
        }
        // The capture is over however it ended: the state says so at once, and a "RUN" command
        // during the pause below starts the next capture after it.
        run_.EnterPhase(MODULE_WAITING);
        ResetOutputs();
        AnnounceData();
        if (unread) ReportUnreadCapture();
        if (!Pause(kAfterCaptureMs)) {
            run_.EndRun();
            return TRUE;
        }
        // Waits for the analyzer and then for repeat mode or a "RUN" command.
        for (;;) {
            if (run_.Is(RunStateMachine::kStopAsked)) {
                run_.EndRun();
                return TRUE;
            }
            if (run_.Phase() == MODULE_STOPPING) break;
            d = driver_.get();
            if (!d) {
                run_.EndRun();
                return FALSE;
            }
            PollDriver(d);
            if ((status_ & kStatusOnline) && (repeat_ || run_.Phase() != MODULE_WAITING)) break;
            wake_.Wait(kPollPeriodMs);
        }
        if (StopAsked()) {
            run_.EndRun();
            return TRUE;
        }
    }
}

BOOL CLogicDevice::OnOwnProperty(const std::wstring& path, const std::wstring& value) {
    if (path.find(L"CYCLE_START") != std::wstring::npos) {
        repeat_ = TruthValue(value) ? 1 : 0;
        wake_.Set();
        return TRUE;
    }
    if (path.find(L"OUT_TRIGGER") != std::wstring::npos) {
        externalTrigger_ = TruthValue(value) ? 1 : 0;
        return TRUE;
    }
    if (path.find(L"HARDWARE_ID") == std::wstring::npos) return TRUE;
    uint64_t index = 0;
    std::wstring entry;
    {
        std::lock_guard<std::mutex> g(listLock_);
        if (!platform::ParseUInt64Exact(value, index) || index >= deviceList_.size()) {
            sheet_.refusal = L"no analyzer is offered at " + value;
            return FALSE;
        }
        entry = deviceList_[index];
    }
    // Refused: the pane shows the previous choice again.
    if (run_.Is(RunStateMachine::kFilling) || run_.Phase() == MODULE_CAPTURING ||
        run_.Phase() == MODULE_READING) {
        sheet_.refusal = L"the analyzer cannot be changed during a capture";
        sheet_.refreshAfterEdit = true;
        return FALSE;
    }
    if (!SwitchDriver(entry)) {
        IThessen* d = driver_.get();
        sheet_.refusal = L"the analyzer could not be bound: " + DriverError(d);
        sheet_.refreshAfterEdit = true;
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> g(infoLock_);
        deviceInfo_ = entry;
        boundId_ = DeviceInfoId(entry);
    }
    hardwareIndex_ = static_cast<uint32_t>(index);
    return TRUE;
}

}  // namespace thessen
