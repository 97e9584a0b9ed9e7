// The stored-data source module: construction, opening, the info, type and state texts,
// commands, the settings sheet, the file hand-over and the settings stream.
#include "Devices/Haldor/StoredDataDevice.h"

#include <cmath>
#include <filesystem>

#include "Devices/Haldor/Templates.h"
#include "common/ModuleSupport.h"
#include "common/Resource.h"
#include "common/SerializeInfo.h"
#include "common/pictures/Pictures.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"
#include "platform/number.h"
#include "platform/text.h"

using namespace Orvane3;

namespace haldor {

// Connects a data file to the host: it takes the file's path, starts loads, and answers with bus,
// type and state texts. The path comes from the item text, the settings sheet, a handed-over file
// or a saved project; filePath_ is bound to the sheet, while loadPath_, guarded by busLock_, is
// what StartLoad reads. Work items leave their results in shared fields, and a state query or view
// refresh passes them to the host through HandOnLoadResults. Open must come before a load, because
// it sets the host and the data factory.
int64_t PlaybackStep(double rate, double speed) {
    // A tenth of the rate, scaled by the speed: 1000000 at speed 2 gives 200000 samples a tick,
    // while a rate of 5 at speed 1 gives 0.5 and is raised to 1.
    const double step = rate / 10.0 * speed;
    // Playback always moves on: at least one sample per tick, also for tiny or unusable rates.
    if (!std::isfinite(step) || step < 1.0) return 1;
    // Just below the largest int64_t (about 9.22e18), beyond which the cast would be undefined.
    if (step >= 9.2e18) return INT64_MAX;
    return static_cast<int64_t>(step);
}

// Splits "C:\a.b\Run.QMR" into "Run" and "qmr"; the lower case lets callers compare kinds
// directly.
bool SplitDataFile(const std::wstring& path, std::wstring* name, std::wstring* extension) {
    const size_t slash = path.find_last_of(L"\\/");
    const size_t begin = slash == std::wstring::npos ? 0 : slash + 1;
    // Only the file's own name has an extension: a dot in a folder's name is none.
    const size_t dot = path.rfind(L'.');
    // Leaves both outputs untouched. FinishLoad ignores the result and relies on its strings
    // staying empty.
    if (dot == std::wstring::npos || dot < begin) return false;
    *name = path.substr(begin, dot - begin);
    *extension = platform::AsciiLower(path.substr(dot + 1));
    return true;
}

std::wstring CreationText(const BusSpec& bus) {
    // Widened before the addition, so that even the largest int32_t cannot overflow: 1 bit gives 1
    // byte, 12 bits give 2.
    const int64_t bytes = (int64_t(bus.bits) + 7) / 8;
    return L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>" +
           platform::FormatInt(bytes) + L"</DATA_WIDTH><TYPE>" +
           (bus.dataType == L"LOGIC" ? L"1" : L"0") + L"</TYPE></WRITE_DATAMANAGER_INFO>";
}

// DATA is the width in bits here, whereas CreationText gives whole bytes. The type texts may come
// from a file and are escaped so that they cannot break the XML.
std::wstring DescriptionText(const BusSpec& bus) {
    return L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?><BUSINFO DATATYPE=\"" +
           EscapeXmlText(bus.dataType) + L"\" CHILDTYPE=\"" + EscapeXmlText(bus.childType) +
           L"\" TIME=\"64\" DATA=\"" + platform::FormatInt(bus.bits) + L"\" FREQUENCY=\"" +
           platform::FormatDoubleFixed(bus.rate, 6) +
           L"\"><OTHERINFO NAME=\"OTHER\"></OTHERINFO><SOURCES NAME=\"SOURCE_INFO\"></SOURCES>"
           L"<OPERATIONINFO NAME=\"OPERATION_INFO\" TYPE=\"\"></OPERATIONINFO><SUPPORT "
           L"NAME=\"OPERATION_SUPPORT\"></SUPPORT><GETRANGER NAME=\"GET_RANGER\"></GETRANGER>"
           L"<GETOTHERINFO NAME=\"GET_OTHER_INFO\"></GETOTHERINFO></BUSINFO>";
}

// An item text that is null, empty or unreadable leaves the path empty; nothing is loaded yet in
// either case.
CStoredDataDevice::CStoredDataDevice(const wchar_t* itemText)
    : picture_(LoadPicture("Haldor", 1004)) {
    CXMLDOMDocumentHelpPtr item;
    if (itemText && *itemText && item.LoadXmlTextToDocument(itemText))
        GetAttributeText(item.GetDocumentElement(), L"DEVICEPATH", filePath_);
    loadPath_ = filePath_;
}

// Closes in a fixed order: refuse new results, wait for the work items, and only then give up the
// buses.
CStoredDataDevice::~CStoredDataDevice() {
    std::vector<HeldBus> buses;
    {
        std::unique_lock<std::mutex> g(busLock_);
        // From here on PublishBuses and FinishLoad leave the module's lists and state alone, so a
        // job that is just ending cannot add buses.
        closing_ = true;
        if (currentJob_) currentJob_->cancel = true;
        stopRequest_ = true;
        busChanged_.notify_all();
        // The work items use this object until they end; they never wait for this thread.
        busChanged_.wait(g, [&] { return activeJobs_ == 0; });
        buses = std::move(buses_);
    }
    wake_.Set();
    UnregisterTriggerMark();
    CloseBuses(buses);
}

// Matches the `new` in CreateDevice; the object must not be used afterwards.
void CStoredDataDevice::Release() {
    delete this;
}

// Without a host the message is dropped and the result is FALSE, so the destructor may call it on
// a module that was never opened.
BOOL CStoredDataDevice::Post(uint32_t id, const MessageArg& first, const MessageArg& second) {
    return host_ ? host_->PostDeviceMessage(id, 0, first, second) : FALSE;
}

BOOL CStoredDataDevice::Open(ICallBack* host) {
    if (!host) return FALSE;
    host_ = host;
    factory_ = DataFactoryOf(host);
    if (!factory_) return FALSE;
    if (!sheet_.Init(LoadHtmlResource(kSettingsTemplate), host)) return FALSE;
    sheet_.SetDefinitionChangeCallback(
        [this](uint32_t id, const std::wstring& path, const std::wstring& value) {
            return OnSetting(id, path, value);
        });
    CXMLDocument& doc = sheet_.Definitions();
    // The sheet keeps pointers to these members, so a change in the sheet arrives in them directly
    // and OnSetting can read them.
    doc.BindValue<XMLVALUE::STRING>(doc.FindByNameAttr(L"FileName"), L"VALUE", &filePath_);
    doc.BindValue<XMLVALUE::INT32>(doc.FindByNameAttr(L"FileType"), L"VALUE", &fileType_);
    doc.BindValue<XMLVALUE::INT32>(doc.FindByNameAttr(L"OpenType"), L"VALUE", &openMode_);
    doc.BindValue<XMLVALUE::DOUBLE>(doc.FindByNameAttr(L"Speed"), L"VALUE", &speed_);
    // XML_EXCHANGE_SAVE carries the members' values into the sheet; XML_EXCHANGE_LOAD, used in
    // HandOver, goes the other way.
    doc.ExchangeBoundValues(0, XML_EXCHANGE_SAVE);
    sheet_.ResetShown();
    if (!BusSnapshot().empty()) RegisterTriggerMark();
    return TRUE;
}

// Copies the list under the lock, so that callers can build texts and post messages without
// holding it.
std::vector<Bus> CStoredDataDevice::BusSnapshot() const {
    std::lock_guard<std::mutex> g(busLock_);
    return std::vector<Bus>(buses_.begin(), buses_.end());
}

std::wstring CStoredDataDevice::GetInfo() {
    CXMLDocument doc(L"INFO");
    if (!doc.LoadXml(LoadHtmlResource(kInfoTemplate))) return L"";
    const XmlNodeId outs = doc.FindByTag(L"OUTBUSES");
    for (const Bus& b : BusSnapshot()) {
        // Bus names come from the data file and may hold characters such as & or <.
        const std::wstring name = EscapeXmlText(b.spec.name);
        doc.AppendXml(L"<OUTBUS NAME=\"" + name + L"\" CAPTION=\"" + name +
                          L"\" TIP=\"原始数据\"  DATATYPE=\"" + EscapeXmlText(b.spec.dataType) +
                          L"\" CHILDTYPE=\"" + EscapeXmlText(b.spec.childType) +
                          L"\" BUSTYPE=\"RENAME;\"/>",
                      outs);
    }
    std::wstring text;
    doc.GetXml(text);
    return text;
}

BOOL CStoredDataDevice::GetTypeInfo(DeviceTypeInfo* info) {
    if (!FillTypeInfo(info, L"LOGIC", typeTemplate_, kTypeTemplate)) return FALSE;
    info->picture = picture_.load();
    info->pictureStrip = LoadPicture("Haldor", 1005);
    return TRUE;
}

// A source takes no input buses, so each offer is refused.
BOOL CStoredDataDevice::UpdateInput(const wchar_t*) {
    return FALSE;
}

BOOL CStoredDataDevice::GetOutBusDataId(const wchar_t* busName, uint32_t* dataId) {
    return FindOutBusId(BusSnapshot(), busName, dataId, [](const Bus& b) {
        return std::pair(std::wstring_view(b.spec.name), b.id);
    });
}

// Null counts as the empty command, which opens the sheet; an unknown command does nothing and
// still gives TRUE.
BOOL CStoredDataDevice::Command(const wchar_t* text) {
    const std::wstring command = text ? text : L"";
    if (command.empty()) {
        ShowSheet();
    } else if (command == L"RUN") {
        // The state is read once and changed only if it is still the same. A load that starts in
        // between therefore keeps its STATE_LOADING.
        int s = state_;
        if (s == STATE_STOPPED && playMode_ == OPEN_PLAYBACK) {
            // Set before the state changes, since the run loop may tick at once. Resuming from
            // STATE_PAUSED leaves the position where it was.
            playPosition_ = 0;
            state_.compare_exchange_strong(s, STATE_RUNNING);
        } else if (s == STATE_PAUSED) {
            state_.compare_exchange_strong(s, STATE_RUNNING);
        }
    } else if (command == L"PAUSE") {
        int s = STATE_RUNNING;
        state_.compare_exchange_strong(s, STATE_PAUSED);
    } else if (command == L"STOP") {
        int s = state_;
        // A load in progress is not touched by STOP; the run loop goes on as well, and only
        // StopRun ends it.
        if (s == STATE_RUNNING || s == STATE_PAUSED)
            state_.compare_exchange_strong(s, STATE_STOPPED);
    } else if (command == L"INIT") {
        StartLoad();
    }
    return TRUE;
}

void CStoredDataDevice::ShowSheet() {
    sheet_.ResetShown();
    sheet_.Show();
}

// Writes to the definitions and to the shown copy, so that the two agree, and skips a document
// without the item. The result is true if either one lacked the attribute or held another value.
bool CStoredDataDevice::SetSheetAttribute(const wchar_t* item, const wchar_t* attribute,
                                          const std::wstring& value) {
    bool changed = false;
    for (CXMLDocument* doc : {&sheet_.Definitions(), &sheet_.ShownDocument()}) {
        const XmlNodeId id = doc->FindByNameAttr(item);
        if (id == 0 || id == kInvalidXmlNodeId) continue;
        std::wstring before;
        if (!doc->GetAttribute(id, attribute, before) || before != value) changed = true;
        doc->SetAttribute(id, attribute, value);
    }
    return changed;
}

// Takes the new value from the bound members, not from its arguments, and finds the setting by the
// item's NAME.
BOOL CStoredDataDevice::OnSetting(uint32_t id, const std::wstring&, const std::wstring&) {
    std::wstring name;
    if (!sheet_.Definitions().GetAttribute(id, L"NAME", name)) return FALSE;
    bool hideChanged = false;
    if (name == L"OpenType") {
        playMode_ = openMode_;
        hideChanged = SetSheetAttribute(L"PlayBack", L"HIDE", openMode_ != 0 ? L"0" : L"1");
    } else if (name == L"Speed") {
        playSpeed_ = speed_;
        RecomputeStep();
    } else if (name == L"FileName") {
        // A ".bin" or ".csv" file asks which kind of data it holds.
        const bool plain = filePath_.find(L"bin", 1) != std::wstring::npos ||
                           filePath_.find(L"csv", 1) != std::wstring::npos;
        hideChanged = SetSheetAttribute(L"FileType", L"HIDE", plain ? L"0" : L"1");
        {
            std::lock_guard<std::mutex> g(busLock_);
            loadPath_ = filePath_;
        }
        // Choosing a file does not load it; it only lets GetState offer INIT, which starts the
        // load.
        reloadAllowed_ = true;
    } else if (name == L"FileType") {
        reloadAllowed_ = true;
    }
    if (hideChanged) {
        // Items came into sight or went out of it: the shown sheet is filled again, and the
        // pane that shows it is asked to show it again.
        sheet_.ResetShown();
        // Shown again only when already in sight, so that a change of settings does not open the
        // sheet by itself.
        if (sheet_.IsShown()) sheet_.Show();
    }
    return TRUE;
}

void CStoredDataDevice::RecomputeStep() {
    // Stands in while there is no bus; FinishLoad computes the step again from the first bus's own
    // rate.
    double rate = 1000000.0;
    {
        std::lock_guard<std::mutex> g(busLock_);
        if (!buses_.empty()) rate = buses_.front().spec.rate;
    }
    playStep_ = PlaybackStep(rate, playSpeed_);
}

BOOL CStoredDataDevice::HandOver(const MessageArg& info) {
    const wchar_t* text = info.value.text;
    if (!text) return FALSE;
    CXMLDOMDocumentHelpPtr doc;
    std::wstring path;
    // Refuses a text that does not parse, has no FILEPATH, or names a path of a single character,
    // before any state changes.
    if (!doc.LoadXmlTextToDocument(text) ||
        !GetAttributeText(doc.GetDocumentElement(), L"FILEPATH", path) || path.size() <= 1)
        return FALSE;
    filePath_ = path;
    {
        std::lock_guard<std::mutex> g(busLock_);
        loadPath_ = path;
    }
    // The result is not looked at: the sheet takes the new path even if the load did not start.
    StartLoad();
    CXMLDocument& defs = sheet_.Definitions();
    const XmlNodeId item = defs.FindByNameAttr(L"FileName");
    if (item != 0 && item != kInvalidXmlNodeId) {
        defs.SetAttribute(item, L"VALUE", path);
        // Brings the new VALUE into the bound filePath_.
        defs.ExchangeBoundValues(item, XML_EXCHANGE_LOAD);
        SetSheetAttribute(L"FileName", L"VALUE", path);
    }
    // Comes after StartLoad, which clears the flag; set earlier, it would be lost.
    reloadAllowed_ = true;
    return TRUE;
}

BOOL CStoredDataDevice::OnMessage(uint32_t id, int32_t, const MessageArg&,
                                  const MessageArg& second) {
    switch (id) {
        case kMsgProjectRun:
            // Does not return until the run ends, unless a run is already active, so the stop
            // message has to arrive on another thread.
            return RunLoop();
        case kMsgProjectStop:
            StopRun();
            return TRUE;
        case kMsgFileHandOver:
            return HandOver(second);
        case kMsgViewRefresh:
            HandOnLoadResults();
            return TRUE;
        default:
            return FALSE;
    }
}

// Posts from a snapshot, so busLock_ is free if the host asks for the buses while handling a
// message.
void CStoredDataDevice::PostToBuses(uint32_t message, int64_t position) {
    for (const Bus& b : BusSnapshot())
        Post(message, MessageArg::UInt32(b.id), MessageArg::Int64(position));
}

// Notes under the lock what is new and marks it as handled, then posts with the lock released.
// Each change is thus reported once, however often the state is queried.
void CStoredDataDevice::HandOnLoadResults() {
    bool reread = false, finished = false, ok = false;
    std::wstring name, kind;
    {
        std::lock_guard<std::mutex> g(busLock_);
        // Differs when buses came after StartLoad stopped waiting, or when a failed load withdrew
        // them.
        reread = busGeneration_ != announcedGeneration_;
        announcedGeneration_ = busGeneration_;
        // If two loads finish between two queries, only the later one is seen here, because it has
        // replaced the results of the earlier.
        if (finishedSerial_ != handledSerial_) {
            handledSerial_ = finishedSerial_;
            finished = true;
            ok = finishedOk_;
            name = finishedName_;
            kind = finishedKind_;
        }
    }
    if (reread) Post(NODE_REQ_RELOAD_OUTBUSES, MessageArg::Void(), MessageArg::Void());
    if (finished) {
        if (kind == L"ovd" || kind == L"qmr") {
            picture_ = LoadPictureFile(L"res\\FileIcon\\" + kind + L".bmp");
            Post(NODE_REQ_REFRESH_SHAPE, MessageArg::Void(), MessageArg::Void());
        }
        // The name is empty for a path that was already named, such as one restored with a
        // project.
        if (ok && !name.empty())
            Post(NODE_REQ_SET_NAME, MessageArg::Text(name.c_str()), MessageArg::Void());
    }
    // A load that made the module ready announces its data once, outside a run.
    if (state_ == STATE_READY && announcementPending_.exchange(false) && !runLoopActive_)
        PostToBuses(kMsgDataUpdate, dataEnd_);
}

std::wstring CStoredDataDevice::GetState() {
    HandOnLoadResults();
    // Read once, so that status, tools and progress in one text describe the same moment.
    const int state = state_;

    // Indexed by the state's value; FillTemplate below gets an empty text for a value outside 0 to
    // 6.
    static const wchar_t* const kStatus[] = {L"IDLE",  L"INIT", L"READY", L"RUN",
                                             L"PAUSE", L"STOP", L""};
    std::wstring tools;
    std::wstring run = L"0", pause = L"0", stop = L"0", init = L"0";
    switch (state) {
        case STATE_RUNNING:
            tools = L"PAUSE;STOP";
            pause = stop = L"1";
            break;
        case STATE_PAUSED:
            tools = L"RUN;STOP";
            run = stop = L"1";
            break;
        case STATE_STOPPED:
            tools = L"RUN";
            run = L"1";
            break;
        default:
            break;
    }
    bool hasPath = false;
    std::wstring error;
    {
        std::lock_guard<std::mutex> g(busLock_);
        hasPath = !loadPath_.empty();
        // The reason of a failed load is shown only while idle; StartLoad clears it for the next
        // attempt.
        if (state == STATE_IDLE) error = lastError_;
    }
    // Adds to whatever the state offers: STATE_STOPPED gives "RUN;INIT". During a load INIT is
    // left out.
    if (reloadAllowed_ && hasPath && state != STATE_LOADING) {
        tools += L";INIT";
        init = L"1";
    }
    std::wstring progress;
    // progress_ is a fraction, shown as a percentage: 0.25 becomes "25.000000".
    if (state == STATE_LOADING || state == STATE_RUNNING || state == STATE_PAUSED)
        progress = L"<PROGRESS  NAME=\"LOAD\" VALUE=\"" +
                   platform::FormatDoubleFixed(progress_.load() * 100.0, 6) + L"\"/>";
    // The values fill the template by position, so their order here has to follow the template's.
    const std::wstring text = FillTemplate(
        LoadHtmlResource(kStateTemplate),
        {state >= 0 && state <= 6 ? kStatus[state] : L"", progress, tools, run, pause, stop, init});
    if (error.empty()) return text;
    // A load that failed says why.
    CXMLDocument doc(L"INFO");
    // If the filled template does not parse, the plain state text is still returned, without the
    // error.
    if (!doc.LoadXml(text)) return text;
    const XmlNodeId medals = doc.FindByTag(L"MEDALS");
    doc.SetAttribute(medals, L"VALUE", L"ERROR;");
    doc.SetAttribute(medals, L"TIP", error);
    std::wstring out;
    doc.GetXml(out);
    return out;
}

// Saves and restores the file's path, not the samples, so restoring a project reads the data file
// again.
BOOL CStoredDataDevice::Serialize(IOVStorage* storage, const wchar_t* request) {
    const int64_t mode = GetSerializeMode(request ? request : L"");
    if (IsSaveMode(mode)) {
        std::wstring path;
        {
            std::lock_guard<std::mutex> g(busLock_);
            path = loadPath_;
        }
        CXMLDOMDocumentHelpPtr doc;
        if (!doc.LoadXmlTextToDocument(L"<HALDORINFO><VERSION>1.0</VERSION><FILE_PATH>" +
                                       EscapeXmlText(path) + L"</FILE_PATH></HALDORINFO>"))
            return FALSE;
        return WriteTextStream(storage, L"Haldor.xml", doc.GetXml()) ? TRUE : FALSE;
    }
    if (!IsLoadMode(mode)) return FALSE;
    std::wstring text;
    CXMLDOMDocumentHelpPtr doc;
    if (!ReadTextStream(storage, L"Haldor.xml", text) || !doc.LoadXmlTextToDocument(text))
        return FALSE;
    xmlNode* node = doc.SelectSingleNode(L"./HALDORINFO/FILE_PATH");
    if (!node) return FALSE;
    const std::wstring path = GetNodeTextValue(node);
    std::error_code ec;
    // A project whose file is gone is refused before the path, the buses or the state change.
    if (path.empty() || !std::filesystem::is_regular_file(platform::WideToPath(path), ec))
        return FALSE;
    filePath_ = path;
    {
        // The project restores the node's name with it.
        std::lock_guard<std::mutex> g(busLock_);
        loadPath_ = path;
        // FinishLoad then finds the path already named and sends no new name, which would replace
        // the one the project restored.
        namedPath_ = path;
    }
    StartLoad();
    CXMLDocument& defs = sheet_.Definitions();
    const XmlNodeId item = defs.FindByNameAttr(L"FileName");
    if (item != 0 && item != kInvalidXmlNodeId) {
        // filePath_ already holds the path, so it is saved into the sheet, unlike in HandOver,
        // where the sheet's value is loaded.
        defs.ExchangeBoundValues(item, XML_EXCHANGE_SAVE);
        SetSheetAttribute(L"FileName", L"VALUE", path);
    }
    return TRUE;
}

void CStoredDataDevice::RegisterTriggerMark() {
    const std::vector<Bus> buses = BusSnapshot();
    if (buses.empty() || !host_) return;
    Post(kMsgTriggerMarkLogin, MessageArg::UInt32(buses.front().id), MessageArg::Bool(true));
    Post(kMsgTriggerSetPoint, MessageArg::UInt32(buses.front().id),
         MessageArg::Double(triggerTime_));
    triggerMarkRegistered_ = true;
    // Remembered so that the mark can be withdrawn under the same id even after the bus list has
    // changed.
    triggerMarkId_ = buses.front().id;
}

// Does nothing without a registered mark, so StartLoad and the destructor can both call it freely.
void CStoredDataDevice::UnregisterTriggerMark() {
    if (!triggerMarkRegistered_) return;
    triggerMarkRegistered_ = false;
    Post(kMsgTriggerMarkLogin, MessageArg::UInt32(triggerMarkId_), MessageArg::Bool(false));
}

}  // namespace haldor
