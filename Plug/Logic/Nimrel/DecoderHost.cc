#include "Plug/Logic/Nimrel/DecoderHost.h"

#include "Plug/Logic/Nimrel/DecoderLibrary.h"
#include "Plug/Logic/Nimrel/Templates.h"
#include "Quorril/DataManager.h"
#include "common/Resource.h"
#include "common/SerializeInfo.h"
#include "common/XMLDocument.h"
#include "common/pictures/Pictures.h"
#include "common/plug/PlugText.h"
#include "platform/number.h"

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
    library_ = LoadDecoderLibrary(path, &loadError_);
    if (!library_) return;
    decoder_ = CreateDecoder(library_, info, this, &loadError_);
    if (!decoder_) {
        library_.Free();
        return;
    }
    BuildInfo();
}

CDevice::~CDevice() {
    EndLoadedPass();
    if (decoder_) {
        // A run still in progress ends within one poll of the decoder after the abort.
        if (inRun_) {
            decoder_->Abort();
            std::unique_lock lock(runLock_);
            runEnded_.wait(lock, [&] { return inRun_ == 0; });
        }
        decoder_->Release();
        decoder_ = nullptr;
    }
    library_.Free();
}

void CDevice::Release() {
    delete this;
}

BOOL CDevice::Serialize(IOVStorage* storage, const wchar_t* request) {
    if (!decoder_) return FALSE;
    const BOOL done = decoder_->Serialize(storage, request) ? TRUE : FALSE;
    if (done && IsLoadMode(GetSerializeMode(request ? request : L""))) loaded_ = true;
    return done;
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
    if (!info) return FALSE;
    *info = DeviceTypeInfo{};
    info->type = L"PLUG";
    if (decoder_) decoder_->GetBitmap(&info->picture);
    if (!info->picture) info->picture = LoadPicture("Nimrel", 104);
    info->pictureStrip = LoadPicture("Nimrel", 105);
    info->setupTemplate = LoadHtmlResource(kSetupTemplate);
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
    lastState_ = static_cast<int32_t>(state);
    auto flag = [](bool b) { return std::wstring(b ? L"1" : L"0"); };
    return FillPlaceholders(stateTemplate_, {name, process, L"", tools, flag(run), flag(pause),
                                             flag(stop), flag(resume)});
}

// ---- commands, inputs and the property sheet

void CDevice::RefillSheet() {
    std::wstring properties;
    if (!decoder_ || !decoder_->GetProperties(&properties) || properties.empty()) return;
    sheet_.ResetShown();
    sheet_.AddShownText(properties);
}

BOOL CDevice::Command(const wchar_t* command) {
    if (!decoder_ || !command) return FALSE;
    const std::wstring c = command;
    if (c.empty()) {
        RefillSheet();
        sheet_.Show();
    } else if (c == L"RUN") {
        decoder_->Reset();
        decoder_->Resume();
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

int32_t CDevice::OnPropertyChange(const std::wstring& path, const std::wstring& value) {
    // Settings stay as they are while the decoder decodes or is paused.
    if (!decoder_) return SETUP_NOT_APPLIED;
    EndLoadedPass();
    if (Busy()) return SETUP_NOT_APPLIED;
    std::wstring error;
    const int32_t answer = decoder_->SetSetup(path.c_str(), value.c_str(), &error);
    if (answer != SETUP_APPLIED) RefillSheet();
    if (answer != SETUP_NOT_APPLIED) decoder_->Reset();
    return answer;
}

BOOL CDevice::UpdateInput(const wchar_t* buses) {
    if (!decoder_ || !buses) return FALSE;
    EndLoadedPass();
    if (Busy()) return FALSE;
    CXMLDocument doc(L"BUSES");
    if (!doc.LoadXml(buses)) return FALSE;
    std::wstring name;
    if (!doc.GetAttribute(0, L"NAME", name)) return FALSE;
    uint32_t id = 0;
    const XmlNodeId first = doc.MakeChildId(0, 1);
    doc.GetValue<XMLVALUE::UINT32>(first, L"ID", &id);
    decoder_->SetInput(name.c_str(), id);
    decoder_->Reset();
    inputIds_[name] = id;
    if (loaded_) StartLoadedPass();
    return TRUE;
}

// ---- the decode after a load

void CDevice::StartLoadedPass() {
    if (runActive_) return;  // the project's run decodes the inputs itself
    void* shared = nullptr;
    if (!host_ || !host_->GetSharedObject(L"DATA_FACTORY", &shared) || !shared) return;
    auto* factory = static_cast<IDataManagerFactory*>(shared);
    // Only a capture the file brought back: every input bound and holding data.
    std::map<uint32_t, int64_t> ends;
    for (const auto& [name, id] : inputIds_) {
        DataSetRef data(factory, id);
        int64_t end = 0;
        if (id == 0 || !data || !data->GetEnd(&end) || end <= 0) return;
        ends[id] = end;
    }
    if (ends.empty()) return;
    std::lock_guard lock(passLock_);
    passStop_ = false;
    pass_ = std::thread([this, ends = std::move(ends)]() mutable { LoadedPass(std::move(ends)); });
}

void CDevice::EndLoadedPass() {
    std::lock_guard lock(passLock_);
    if (!pass_.joinable()) return;
    passStop_ = true;
    pass_.join();
    lastState_ = DecoderState();
}

void CDevice::LoadedPass(std::map<uint32_t, int64_t> ends) {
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
        if (passStop_ || s == NIMREL_STOPPED || s == NIMREL_FINISHED || s == NIMREL_ABORTED ||
            s < 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The run clears an abort that comes before it has started: abort until it has ended.
    while (!ran) {
        decoder_->Abort();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.join();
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
    EndLoadedPass();
    runActive_ = 1;
    inRun_ = 1;
    decoder_->Run();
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
    if (runActive_) decoder_->Abort();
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
            decoder_->OnDataUpdate(first.AsUInt32(), 0, second.AsInt64());
            return TRUE;
        case MSG_DATA_END:
            decoder_->OnDataEnd(first.AsUInt32());
            return TRUE;
        case MSG_DATA_RESET:
            decoder_->OnDataReset(first.AsUInt32());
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
