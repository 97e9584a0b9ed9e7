#include "Plug/Logic/Nimrel/DecoderHost.h"

#include "Plug/Logic/Nimrel/DecoderLibrary.h"
#include "Plug/Logic/Nimrel/Templates.h"
#include "common/DataManager.h"
#include "common/ModuleSupport.h"
#include "common/Resource.h"
#include "common/SerializeInfo.h"
#include "common/pictures/Pictures.h"
#include "common/plug/PlugText.h"
#include "common/xml/XMLDocument.h"
#include "platform/number.h"
#include "platform/prompt.h"

namespace nimrel {

using namespace Orvane3;

CDevice::CDevice(const wchar_t* itemText) : item_(itemText ? itemText : L"") {
    CXMLDocument item(L"ITEM");
    if (!item.LoadXml(item_)) {
        loadError_ = L"the device item is no XML text";
        return;
    }
    std::wstring path, info;
    item.GetAttribute(0, L"DEVICEPATH", path);
    item.GetAttribute(0, L"DEVICEINFO", info);
    if (path.empty()) {
        loadError_ = L"the device item names no decoder (DEVICEPATH)";
        return;
    }
    // The library is loaded only from the decoder folder: the item comes from a project file.
    if (!BindDecoder(decoder_, path, info, this, &loadError_)) return;
    BuildInfo();
}

CDevice::~CDevice() {
    EndPass();
    if (decoder_) {
        // A run still in progress ends within one poll of the decoder after the abort.
        if (inRun_) {
            StopDecoder();
            std::unique_lock lock(runLock_);
            runEnded_.wait(lock, [&] { return inRun_ == 0; });
        }
        decoder_.Reset();
    }
}

void CDevice::Release() {
    delete this;
}

BOOL CDevice::Serialize(IOVStorage* storage, const wchar_t* request) {
    if (!decoder_) return FALSE;
    return decoder_->Serialize(storage, request) ? TRUE : FALSE;
}

BOOL CDevice::Open(ICallBack* callback) {
    if (!callback) return FALSE;
    host_ = callback;
    if (decoder_) {
        sheet_.Init(LoadHtmlResource(kPropertySheet), callback);
        sheet_.SetShownChangeCallback(
            [this](uint32_t, const std::wstring& path, const std::wstring& value) {
                return OnPropertyChange(path, value) != SETUP_NOT_APPLIED ? TRUE : FALSE;
            });
    }
    stateTemplate_ = LoadHtmlResource(kStateTemplate);
    return TRUE;
}

// ---- info text

void CDevice::BuildInfo() {
    std::wstring setup;
    if (!decoder_ || !decoder_->GetSetup(&setup)) return;
    CXMLDocument doc(L"PLUG");
    if (!doc.LoadXml(setup)) return;
    const XmlNodeId pluginInfo = doc.MakeChildId(0, 3);
    std::wstring type;
    doc.GetAttribute(pluginInfo, L"TYPE", type);
    doc.RemoveNode(pluginInfo);
    doc.AppendXml(LoadHtmlResource(kMessageTable), 0);
    for (const wchar_t* group : {L"RANGER", L"GRID", L"HARD", L"TRIGGER"}) {
        if (type.find(group) != std::wstring::npos) continue;
        const XmlNodeId mode = doc.FindByPath(std::wstring(L"//MODE[@NAME = \"") + group + L"\"]");
        if (mode && mode != kInvalidXmlNodeId) doc.RemoveNode(mode);
    }
    std::wstring text;
    if (!doc.GetXml(text)) return;
    std::lock_guard lock(infoLock_);
    info_ = std::move(text);
}

std::wstring CDevice::GetInfo() {
    BuildInfo();
    std::lock_guard lock(infoLock_);
    return info_;
}

BOOL CDevice::GetTypeInfo(DeviceTypeInfo* info) {
    if (!FillTypeInfo(info, L"PLUG", setupTemplate_, kSetupTemplate)) return FALSE;
    if (decoder_) decoder_->GetBitmap(&info->picture);
    if (!info->picture) info->picture = LoadPicture("Nimrel", 104);
    info->pictureStrip = LoadPicture("Nimrel", 105);
    return TRUE;
}

BOOL CDevice::GetOutBusDataId(const wchar_t* busName, uint32_t* dataId) {
    if (!decoder_) return FALSE;
    return decoder_->GetOutput(busName, dataId) ? TRUE : FALSE;
}

// ---- state

int32_t CDevice::DecoderState() {
    std::wstring status;
    if (!decoder_) return -1;
    {
        std::lock_guard lock(statusLock_);
        if (!decoder_->GetStatus(&status)) return -1;
    }
    CXMLDocument doc(L"INFO");
    uint32_t state = 0;
    if (!doc.LoadXml(status) ||
        !doc.GetValue<XMLVALUE::UINT32>(doc.MakeChildId(0, 1), L"VALUE", &state))
        return -1;
    return static_cast<int32_t>(state);
}

std::wstring CDevice::GetState() {
    std::wstring status;
    if (!decoder_) return {};
    {
        std::lock_guard lock(statusLock_);
        if (!decoder_->GetStatus(&status)) return {};
    }
    CXMLDocument doc(L"INFO");
    if (!doc.LoadXml(status)) return {};
    uint32_t state = 0;
    std::wstring progress;
    doc.GetValue<XMLVALUE::UINT32>(doc.MakeChildId(0, 1), L"VALUE", &state);
    doc.GetAttribute(doc.MakeChildId(0, 2), L"VALUE", progress);
    std::wstring name, process, tools;
    bool run = false, pause = false, stop = false, resume = false;
    switch (state) {
        case NIMREL_IDLE:
            name = L"INIT";
            if (runActive_) {
                tools = L"RUN";
                run = true;
            }
            break;
        case NIMREL_RUNNING:
        case NIMREL_PAUSED:
            name = state == NIMREL_RUNNING ? L"RUN" : L"PAUSE";
            process = L"<PROCESS NAME=\"DECODE\" VALUE=\"" + EscapeXmlText(progress) + L"\"/>";
            tools = state == NIMREL_RUNNING ? L"PAUSE;STOP;" : L"CONTINUE;STOP;";
            pause = state == NIMREL_RUNNING;
            resume = state == NIMREL_PAUSED;
            stop = true;
            break;
        case NIMREL_STOPPED:
            name = L"STOP";
            tools = L"RUN;";
            run = true;
            break;
        case NIMREL_FINISHED:
            name = L"FINISH";
            break;
        default:
            break;
    }
    auto flag = [](bool b) { return std::wstring(b ? L"1" : L"0"); };
    return FillPlaceholders(stateTemplate_, {name, process, L"", tools, flag(run), flag(pause),
                                             flag(stop), flag(resume)});
}

// ---- commands, inputs and the property sheet

namespace {

// The name of the category the sheet shows while inputs have no bus.
constexpr const wchar_t* kInputCheck = L"INPUT_CHECK";

std::wstring Joined(const std::vector<std::wstring>& parts) {
    std::wstring text;
    for (const std::wstring& p : parts) text += (text.empty() ? L"" : L"、") + p;
    return text;
}

}  // namespace

std::wstring CDevice::MissingInputs() {
    std::wstring setup;
    if (!decoder_ || !decoder_->GetSetup(&setup)) return {};
    CXMLDocument doc(L"PLUG");
    if (!doc.LoadXml(setup)) return {};
    std::vector<XmlNodeId> ids;
    doc.GetElementIds(L"INBUS", ids);
    std::vector<std::wstring> all, missing;
    std::wstring width = L"1";
    std::lock_guard lock(inputsLock_);
    for (XmlNodeId id : ids) {
        std::wstring name, caption, childType;
        doc.GetAttribute(id, L"NAME", name);
        doc.GetAttribute(id, L"CAPTION", caption);
        if (doc.GetAttribute(id, L"CHILDTYPE", childType) && !childType.empty()) width = childType;
        all.push_back(caption.empty() ? name : caption);
        auto bound = inputIds_.find(name);
        if (bound == inputIds_.end() || bound->second == 0) missing.push_back(all.back());
    }
    if (missing.empty()) return {};
    return L"请为 " + Joined(all) + L" 各选择一条 " + width + L" 位的总线；尚未选择：" +
           Joined(missing) + L"。";
}

void CDevice::RefillSheet() {
    std::wstring properties;
    if (!decoder_ || !decoder_->GetProperties(&properties) || properties.empty()) return;
    sheet_.ResetShown();
    sheet_.AddShownText(properties);
    // Inputs without a bus say so where the inputs are chosen: the decoder decodes nothing then.
    const std::wstring missing = MissingInputs();
    if (!missing.empty())
        sheet_.AddShownText(std::wstring(L"<SETUPS NAME=\"") + kInputCheck +
                            L"\" CAPTION=\"输入总线\" CTYPE=\"Category\" VALUE=\"1\">"
                            L"<SETUP NAME=\"MISSING\" CAPTION=\"缺少输入\" CTYPE=\"EDIT\" "
                            L"ENABLE=\"0\" VALUE=\"" +
                            EscapeXmlText(missing) + L"\" TIP=\"" + EscapeXmlText(missing) +
                            L"\"/></SETUPS>");
}

BOOL CDevice::Command(const wchar_t* command) {
    if (!decoder_ || !command) return FALSE;
    const std::wstring c = command;
    if (c.empty()) {
        RefillSheet();
        sheet_.Show();
    } else if (c == L"RUN") {
        EndPass();
        decoder_->Reset();
        // Outside the project's run no decoder runs: the inputs are decoded in a pass.
        if (runActive_)
            decoder_->Resume();
        else
            StartPass(true);
    } else if (c == L"PAUSE") {
        decoder_->Pause();
    } else if (c == L"STOP") {
        decoder_->Stop();
    } else if (c == L"CONTINUE") {
        decoder_->Resume();
    } else {
        return FALSE;
    }
    return TRUE;
}

bool CDevice::Busy() {
    if (!runActive_) return false;
    const int32_t s = DecoderState();
    return s == NIMREL_RUNNING || s == NIMREL_PAUSED;
}

int32_t CDevice::OnPropertyChange(const std::wstring& path, const std::wstring& value) {
    if (!decoder_) return SETUP_NOT_APPLIED;
    // The line about missing inputs is the module's own.
    if (path.find(kInputCheck) != std::wstring::npos) return SETUP_APPLIED;
    EndPass();
    // Settings stay as they are while the decoder decodes or is paused in the project's run.
    if (Busy()) {
        sheet_.refusal =
            L"解码进行中，不能修改解码设置。请先停止解码（模块菜单“停止”），或停止工程。";
        return SETUP_NOT_APPLIED;
    }
    std::wstring error;
    const int32_t answer = decoder_->SetSetup(path.c_str(), value.c_str(), &error);
    if (answer == SETUP_NOT_APPLIED)
        sheet_.refusal = error.empty() ? QuotedValue(value) + L"不是这项设置可用的值。" : error;
    if (answer != SETUP_APPLIED) RefillSheet();
    if (answer == SETUP_NOT_APPLIED) return answer;
    decoder_->Reset();
    // A setting changed (not a category opened or closed): what was decoded is decoded anew.
    if (path.find(L"/SETUP[") != std::wstring::npos) DecodeAgain();
    return answer;
}

BOOL CDevice::UpdateInput(const wchar_t* buses) {
    if (!decoder_ || !buses) return FALSE;
    EndPass();
    CXMLDocument doc(L"BUSES");
    if (!doc.LoadXml(buses)) return FALSE;
    std::wstring name;
    if (!doc.GetAttribute(0, L"NAME", name)) return FALSE;
    uint32_t id = 0;
    const XmlNodeId first = doc.MakeChildId(0, 1);
    doc.GetValue<XMLVALUE::UINT32>(first, L"ID", &id);
    std::wstring caption;
    doc.GetAttribute(first, L"CAPTION", caption);
    bool same = false;
    {
        // The node hands every input over again whenever a node changes: only a change counts.
        std::lock_guard lock(inputsLock_);
        auto handed = offered_.find(name);
        same = handed != offered_.end() && handed->second == id;
    }
    if (same) {
        // A capture a project file brought back may have come in since.
        StartPass(false);
        return TRUE;
    }
    if (Busy()) {
        platform::MessageBox(nullptr,
                             L"解码进行中，不能更换数据源。请先停止解码（模块菜单“停止”），"
                             L"或停止工程。",
                             L"错误", MB_ICONERROR | MB_OK);
        return FALSE;
    }
    const bool taken = decoder_->SetInput(name.c_str(), id) != FALSE;
    decoder_->Reset();
    {
        std::lock_guard lock(inputsLock_);
        inputIds_[name] = taken ? id : 0;
        offered_[name] = id;
    }
    if (!taken)
        platform::MessageBox(
            nullptr,
            L"数据源 " + QuotedValue(caption) + L" 的采样率与解码器的其他输入不同，不能用作输入。",
            L"错误", MB_ICONERROR | MB_OK);
    // The row shows what the new input decodes to.
    DecodeAgain();
    if (sheet_.IsShown()) {
        RefillSheet();
        sheet_.Show();
    }
    return taken ? TRUE : FALSE;
}

// ---- decoding again, and the pass outside a run

void CDevice::DecodeAgain() {
    if (!runActive_) {
        StartPass(true);
        return;
    }
    // In the run: the inputs' data again, as a capture's read-out tells it; their end resumes
    // the decoder.
    IDataManagerFactory* factory = DataFactoryOf(host_);
    if (!factory) return;
    std::map<uint32_t, int64_t> ends;
    {
        std::lock_guard lock(inputsLock_);
        for (const auto& [name, id] : inputIds_) {
            DataSetRef data(factory, id);
            int64_t end = 0;
            if (id == 0 || !data || !data->GetEnd(&end) || end <= 0) return;
            ends[id] = end;
        }
    }
    for (const auto& [id, end] : ends) decoder_->OnDataUpdate(id, 0, end);
    for (const auto& [id, end] : ends) decoder_->OnDataEnd(id);
}

void CDevice::StartPass(bool again) {
    std::lock_guard passLock(passLock_);
    if (runActive_) return;  // the project's run decodes the inputs itself
    IDataManagerFactory* factory = DataFactoryOf(host_);
    if (!factory) return;
    // Only inputs that are all bound and hold data.
    std::map<uint32_t, int64_t> ends;
    {
        std::lock_guard lock(inputsLock_);
        for (const auto& [name, id] : inputIds_) {
            DataSetRef data(factory, id);
            int64_t end = 0;
            if (id == 0 || !data || !data->GetEnd(&end) || end <= 0) return;
            ends[id] = end;
        }
    }
    if (ends.empty() || (!again && ends == passEnds_)) return;
    EndPassLocked();
    passEnds_ = ends;
    passStop_ = false;
    passDone_ = false;
    pass_ = std::thread([this, ends = std::move(ends)]() mutable { Pass(std::move(ends)); });
}

void CDevice::EndPass() {
    std::lock_guard lock(passLock_);
    EndPassLocked();
}

void CDevice::EndPassLocked() {
    if (!pass_.joinable()) return;
    passStop_ = true;
    pass_.join();
    // A pass cut short has not decoded its data: the next chance decodes it.
    if (!passDone_) passEnds_.clear();
}

void CDevice::Pass(std::map<uint32_t, int64_t> ends) {
    // As a capture's run does it: the inputs' ends, their end, the run until the decoder has
    // decoded them all, then the abort of the project's stop.
    for (const auto& [id, end] : ends) decoder_->OnDataUpdate(id, 0, end);
    for (const auto& [id, end] : ends) decoder_->OnDataEnd(id);
    std::atomic<bool> ran{false};
    std::thread run([this, &ran] {
        decoder_->Run();
        ran = true;
    });
    for (;;) {
        const int32_t s = DecoderState();
        if (s == NIMREL_STOPPED || s == NIMREL_FINISHED) passDone_ = true;
        if (passStop_ || passDone_ || s == NIMREL_ABORTED || s < 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The run clears an abort that comes before it has started: abort until it has ended.
    while (!ran) {
        decoder_->Abort();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.join();
    // An abort just as the run returned leaves the decoder aborted: it is idle.
    if (DecoderState() == NIMREL_ABORTED) decoder_->Reset();
}

void CDevice::BeforeDataMessage() {
    if (!runActive_) EndPass();
}

void CDevice::AfterDataMessage(bool changed, bool ended) {
    if (runActive_) return;
    // Outside a run the inputs' data is decoded in a pass: again when it changed, and when a
    // pass for it was cut short.  The end of every input resumed the decoder; when no pass
    // decodes now (an input without a bus, or nothing new), it is idle.
    StartPass(changed);
    if (!ended) return;
    bool passing = false;
    {
        std::lock_guard lock(passLock_);
        passing = pass_.joinable();
    }
    if (!passing && DecoderState() == NIMREL_RUNNING) decoder_->Reset();
}

// ---- messages

bool CDevice::PostPlugMessage(uint32_t id, const MessageArg* first, const MessageArg* second) {
    ICallBack* host = host_;
    if (!host) return false;
    const int32_t sequence = static_cast<int32_t>(sequence_++);
    return host->PostDeviceMessage(id, sequence, first ? *first : MessageArg::Void(),
                                   second ? *second : MessageArg::Void()) != FALSE;
}

BOOL CDevice::RunDecoder() {
    {
        std::lock_guard lock(runLock_);
        runActive_ = 1;
        inRun_ = 1;
        stopAsked_ = false;
        runReturned_ = false;
    }
    EndPass();
    // The decoder's run clears an abort that comes before it has begun: a stop is repeated
    // until the run has returned.
    std::thread guard([this] {
        std::unique_lock lock(runLock_);
        runEnded_.wait(lock, [this] { return stopAsked_ || runReturned_; });
        while (!runReturned_) {
            lock.unlock();
            decoder_->Abort();
            lock.lock();
            runEnded_.wait_for(lock, std::chrono::milliseconds(5), [this] { return runReturned_; });
        }
    });
    decoder_->Run();
    {
        std::lock_guard lock(runLock_);
        runReturned_ = true;
    }
    runEnded_.notify_all();
    guard.join();
    // A stop repeated just as the run returned leaves the decoder aborted: it is idle.
    if (DecoderState() == NIMREL_ABORTED) decoder_->Reset();
    // Under the lock: a release waiting for the run may destroy the module as soon as it can
    // take the lock after this.
    std::lock_guard lock(runLock_);
    inRun_ = 0;
    runActive_ = 0;
    runEnded_.notify_all();
    return TRUE;
}

BOOL CDevice::StopDecoder() {
    // The run thread leaves the decoder within one poll; nobody waits for it here.
    if (!runActive_) return TRUE;
    // The run's guard aborts the decoder until its run has returned.
    {
        std::lock_guard lock(runLock_);
        stopAsked_ = true;
    }
    runEnded_.notify_all();
    return TRUE;
}

BOOL CDevice::OnMessage(uint32_t id, int32_t, const MessageArg& first, const MessageArg& second) {
    if (!decoder_) return FALSE;
    switch (id) {
        case MSG_PROJECT_RUN:
            return RunDecoder();
        case MSG_PROJECT_PAUSE:
            decoder_->Pause();
            return TRUE;
        case MSG_PROJECT_STOP:
            return StopDecoder();
        case MSG_DATA_UPDATE:
            BeforeDataMessage();
            decoder_->OnDataUpdate(first.AsUInt32(), 0, second.AsInt64());
            AfterDataMessage(false, false);
            return TRUE;
        case MSG_DATA_END:
            BeforeDataMessage();
            decoder_->OnDataEnd(first.AsUInt32());
            AfterDataMessage(false, true);
            return TRUE;
        case MSG_DATA_RESET:
            BeforeDataMessage();
            decoder_->OnDataReset(first.AsUInt32());
            AfterDataMessage(true, false);
            return TRUE;
        case MSG_DECODE_RANGER:
            decoder_->OnDataUpdate(0, first.AsInt64(), second.AsInt64());
            return TRUE;
        case MSG_TRIGGER_BUILDOR_GET_INFO: {
            if (first.type != VP_BSTR || !first.value.ptr) return FALSE;
            std::wstring settings;
            decoder_->GetInfo(&settings);
            *first.AsPointer<std::wstring>() = std::move(settings);
            return TRUE;
        }
        case MSG_GRID_GET_SETUP: {
            int64_t position = first.AsInt64();
            return decoder_->CheckInputs(&position, second.AsInt64() != 0) ? TRUE : FALSE;
        }
        case MSG_GRID_FINDSTART:
            return decoder_->AttachData(first.type == V_BSTR ? first.AsText() : L"",
                                        static_cast<uint32_t>(second.AsInt64()))
                       ? TRUE
                       : FALSE;
        case MSG_GRID_MERGE:
            decoder_->OnDataUpdate(0, first.AsInt64(), second.AsInt64());
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace nimrel
