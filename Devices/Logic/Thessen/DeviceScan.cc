// The logic analyzer module's analyzer selection: the device scan through the device server
// client, switching the driver to another analyzer, and the property sheet that joins the
// module's own properties and the driver's settings.
#include "Devices/Logic/Thessen/LogicDevice.h"
#include "common/xml/XmlDom.h"
#include "platform/log.h"
#include "platform/number.h"

using namespace Orvane3;

namespace thessen {
namespace {

// The device list's entry for no analyzer.
constexpr const wchar_t* kNoAnalyzer =
    L"<DEVICE_INFO><ID>0</ID><ISUSING>0</ISUSING><COMMUNICATION_INDEX>0</COMMUNICATION_INDEX>"
    L"<INTERFACE_INDEX>0</INTERFACE_INDEX><ID>0</ID></DEVICE_INFO>";

}  // namespace

// ---- the property sheet --------------------------------------------------------------------

BOOL CPropertyAccessEx::Show() {
    notShown_ = false;
    // Not under the sheet's lock: the host answers on the window's thread, which may be
    // waiting for that lock (a stop sets the sheet while a capture thread shows it).
    return CPropertyAccess::Show();
}

void CPropertyAccessEx::ClearShown() {
    notShown_ = true;
    std::lock_guard<std::recursive_mutex> g(lock_);
    CPropertyAccess::ClearShown();
}

BOOL CPropertyAccessEx::GetProperties(std::wstring* xml) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return CPropertyAccess::GetProperties(xml);
}

BOOL CPropertyAccessEx::SetProperty(const wchar_t* path, const wchar_t* value,
                                    std::wstring* error) {
    BOOL result = FALSE;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        refreshAfterEdit = false;
        refusal.clear();
        result = CPropertyAccess::SetProperty(path, value, error);
        if (!result && error && error->empty()) *error = refusal;
    }
    // A handler that refilled the sheet asks the pane to load it again.
    if (refreshAfterEdit.exchange(false)) CPropertyAccess::Show();
    return result;
}

void CLogicDevice::SetSheetAttribute(const wchar_t* property, const wchar_t* attribute,
                                     const std::wstring& value) {
    std::lock_guard<std::recursive_mutex> g(sheetLock_);
    for (CXMLDocument* doc : {&sheet_.Definitions(), &sheet_.ShownDocument()}) {
        const XmlNodeId id = doc->FindByNameAttr(property);
        if (id != 0 && id != kInvalidXmlNodeId) doc->SetAttribute(id, attribute, value);
    }
}

void CLogicDevice::SetHardwareIdEnabled(bool enabled) {
    SetSheetAttribute(L"HARDWARE_ID", L"ENABLE", enabled ? L"1" : L"0");
    sheetChanged_ = true;
}

void CLogicDevice::ShowSheet() {
    if (!host_) return;
    sheet_.Show();
}

void CLogicDevice::RebuildSheet(bool show) {
    sheetChanged_ = false;
    std::wstring settings;
    IThessen* d = driver_.get();
    if (d && !d->GetSettings(&settings)) settings.clear();
    {
        std::lock_guard<std::recursive_mutex> g(sheetLock_);
        sheet_.ResetShown();
        if (!settings.empty()) sheet_.AddShownText(settings);
    }
    if (show) ShowSheet();
}

void CLogicDevice::HandSheetChanges() {
    // The pool threads only mark the sheet; the pane is told from the user-interface thread.
    if (sheetChanged_ && !sheet_.NotShown() && host_) {
        sheetChanged_ = false;
        Post(NODE_REQ_REFRESH_PROPERTIES, MessageArg::Void(), MessageArg::Void());
    }
}

BOOL CLogicDevice::OnDriverProperty(const std::wstring& path, const std::wstring& value) {
    IThessen* d = driver_.get();
    if (!d) return FALSE;
    std::wstring reply;
    const int answer = d->ApplySettings(path.c_str(), value.c_str(), &reply);
    if (answer == 1) return TRUE;
    std::wstring settings;
    if (d->GetSettings(&settings) && !settings.empty()) {
        std::lock_guard<std::recursive_mutex> g(sheetLock_);
        sheet_.ResetShown();
        sheet_.AddShownText(settings);
        sheet_.refreshAfterEdit = true;
    }
    return answer != 0 ? TRUE : FALSE;
}

// ---- switching and the scan ------------------------------------------------------------------

int CLogicDevice::SwitchDriver(const std::wstring& deviceInfo) {
    std::lock_guard<std::mutex> g(switchLock_);
    IThessen* d = driver_.get();
    if (!d) return 0;
    run_.SetMark(RunStateMachine::kSkipReadOut, true);
    d->Halt(0);
    MessageArg in = MessageArg::Text(deviceInfo.c_str()), out;
    const int switched = d->Execute(THESSEN_EXEC_DEVICE_INFO, &in, &out);
    // A refused switch may still have moved the driver's lock: nothing is taken again then.
    heldId_ = switched ? DeviceInfoId(deviceInfo) : 0;
    return switched;
}

void CLogicDevice::RetakeLock(uint32_t id, bool free, bool lost) {
    std::wstring notice;
    {
        std::lock_guard<std::mutex> g(switchLock_);
        if (id == 0 || heldId_ != id) return;  // switched meanwhile
        std::wstring reply;
        if (!free) {
            // Still marked in use: the lock outlived the outage, or another program has it
            // now; which of the two the server does not say.
            notice = L"the device server was lost for a while; it shows the analyzer in use";
        } else if (client_->LockDevice(id, reply)) {
            notice = lost ? L"the device server was lost; the analyzer's lock was taken again"
                          : L"the device server had let the analyzer go (it was restarted or "
                            L"the lock was freed); the lock was taken again";
        } else {
            notice = L"the device server was lost and another program took the analyzer";
        }
    }
    platform::Log(platform::LogLevel::Warning, L"Thessen",
                  L"analyzer " + platform::FormatUInt(id) + L": " + notice);
    SetError(std::move(notice));
}

void CLogicDevice::ScanTick() {
    if (scanBusy_.exchange(true)) return;
    if (deviceType_ != 0 && client_ && opened_) {
        std::vector<std::wstring> list;
        std::wstring options;
        int64_t accepted = -1;
        bool found = false;
        uint32_t bound = 0;
        std::wstring itemInfo;
        {
            std::lock_guard<std::mutex> g(infoLock_);
            bound = boundId_;
            itemInfo = deviceInfo_;
        }
        uint32_t index = hardwareIndex_;
        std::wstring answer;
        CXMLDOMDocumentHelpPtr doc;
        const uint32_t held = heldId_;
        bool heldListed = false, heldFree = false;
        const bool answered = client_->GetDeviceList(answer) && doc.LoadXmlTextToDocument(answer);
        if (!answered && held != 0) serverLost_ = true;
        if (answered) {
            for (const xmlNode* n : doc.SelectNodes(L"/DEVICE_LIST/DEVICE_ID")) {
                uint64_t id = 0;
                if (!platform::ParseUInt64Exact(GetNodeTextValue(n), id) || id > 0xFFFFFFFFull)
                    continue;
                std::wstring info;
                if (!client_->GetDeviceInfo(static_cast<uint32_t>(id), info)) continue;
                CXMLDOMDocumentHelpPtr infoDoc;
                if (!infoDoc.LoadXmlTextToDocument(info)) continue;
                const bool acceptable =
                    id == bound ||
                    (infoDoc.SelectSingleNode(L"/DEVICE_INFO[DEVICE_TYPE=" +
                                              platform::FormatUInt(deviceType_) + L"]") &&
                     infoDoc.SelectSingleNode(L"/DEVICE_INFO[ISUSING='0']"));
                if (acceptable) {
                    list.push_back(info);
                    options += platform::FormatUInt(id) + L";";
                    bool empty = false;
                    {
                        std::lock_guard<std::mutex> g(infoLock_);
                        empty = deviceInfo_.empty();
                    }
                    if (empty && !run_.Is(RunStateMachine::kFilling) && SwitchDriver(info)) {
                        run_.SetMark(RunStateMachine::kSkipReadOut, false);
                        std::lock_guard<std::mutex> g(infoLock_);
                        deviceInfo_ = info;
                        boundId_ = static_cast<uint32_t>(id);
                        bound = boundId_;
                        itemInfo = info;
                    }
                    ++accepted;
                }
                if (id == bound && bound != 0) {
                    index = static_cast<uint32_t>(accepted < 0 ? 0 : accepted);
                    found = true;
                }
                if (id == held && held != 0) {
                    heldListed = true;
                    heldFree = infoDoc.SelectSingleNode(L"/DEVICE_INFO[ISUSING='0']") != nullptr;
                }
            }
        }
        // The server forgets its locks when it is stopped: a lock the driver holds is taken
        // again as soon as the server lists the analyzer, before another program takes it.
        if (heldListed && (heldFree || serverLost_))
            RetakeLock(held, heldFree, serverLost_.exchange(false));
        if (bound == 0) {
            index = static_cast<uint32_t>(list.size());
        } else if (!found) {
            // The bound analyzer stays selectable while the server does not list it.
            options += platform::FormatUInt(bound) + L";";
            index = static_cast<uint32_t>(list.size());
            list.push_back(itemInfo);
        }
        options += L"0";
        list.push_back(kNoAnalyzer);
        {
            std::lock_guard<std::mutex> g(listLock_);
            deviceList_ = std::move(list);
        }
        hardwareIndex_ = index;
        {
            std::lock_guard<std::recursive_mutex> g(sheetLock_);
            if (options != lastOptions_) {
                SetSheetAttribute(L"HARDWARE_ID", L"OPTIONS", options);
                lastOptions_ = options;
                sheetChanged_ = true;
            }
            SetSheetAttribute(L"HARDWARE_ID", L"VALUE", platform::FormatUInt(index));
            SetSheetAttribute(L"HARDWARE_ID", L"HIDE", L"0");
        }
    }
    scanBusy_ = false;
}

}  // namespace thessen
