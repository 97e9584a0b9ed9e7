// The logic analyzer module: the object, its construction from the device item, opening,
// the static information, the info and type texts and destruction.
#include "Devices/Logic/Thessen/LogicDevice.h"

#include "Devices/Logic/Thessen/Templates.h"
#include "common/MainFrameHost.h"
#include "common/ModuleSupport.h"
#include "common/Resource.h"
#include "common/pictures/Pictures.h"
#include "common/xml/XmlDom.h"
#include "platform/number.h"

using namespace Orvane3;

namespace thessen {
namespace {

// The default bus assignment: two pods and two buses.
constexpr const wchar_t* kDefaultAssignment =
    L"<VESTREL><PODES><POD NAME=\"PODA\" WIDTH=\"16\" COLOR=\"186;186;186\"/><POD NAME=\"PODB\" "
    L"WIDTH=\"16\" COLOR=\"150;102;51\"/></PODES><BUSES><BUS NAME=\"MyBus0\" VALUE=\"FF FF 00 00\" "
    L"WIDTH=\"16\"/><BUS NAME=\"MyBus1\" VALUE=\"01 00 00 00\" WIDTH=\"1\"/></BUSES></VESTREL>";

// The server client library, the same file the main program's device manager loads.
constexpr const wchar_t* kClientLibrary = L"Devices\\Logic\\Quillan.dll";

// Driver libraries named by device items load only from the analyzer folders.
const std::vector<std::wstring> kDriverFolders{L"Devices/Logic"};

// The static information's attributes that become read-only properties.
constexpr const wchar_t* kStaticProperties[] = {L"HARDWARE_TYPE", L"HARDWARE_VERSION",
                                                L"FIRMWARE_VERSION", L"DRIVER_VERSION",
                                                L"SERIAL_NUMBER"};

}  // namespace

// Returns 0 for every failure: empty text, text that does not load, a missing ID, or a number that
// is not exact. The no-analyzer entry of the device list, whose ID is 0, gives the same result, so
// callers read 0 as "no analyzer bound or held".
uint32_t DeviceInfoId(const std::wstring& deviceInfo) {
    CXMLDOMDocumentHelpPtr doc;
    uint64_t number = 0;
    if (deviceInfo.empty() || !doc.LoadXmlTextToDocument(deviceInfo)) return 0;
    xmlNode* id = doc.SelectSingleNode(L"/DEVICE_INFO/ID");
    // The range test comes before the narrowing cast: 4294967297 would otherwise be cut to 1 and
    // be taken for another analyzer's ID.
    if (!id || !platform::ParseUInt64Exact(GetNodeTextValue(id), number) || number > 0xFFFFFFFFull)
        return 0;
    return static_cast<uint32_t>(number);
}

// Empty when there is no driver, the command is refused, or the answer is not a text. The text in
// the answer has to be given back with FreeThessenText, so it is copied first.
std::wstring DriverError(IThessen* driver) {
    MessageArg out;
    std::wstring text;
    if (driver && driver->Execute(THESSEN_EXEC_LAST_ERROR, nullptr, &out) && out.type == V_BSTR &&
        out.value.text) {
        text = out.value.text;
        FreeThessenText(out.value.text);
    }
    return text;
}

// Gives the rate as the driver wrote it, not reformatted; the number is parsed only to check it.
// An empty result means that no usable rate is known.
std::wstring DriverSampleRate(IThessen* driver) {
    MessageArg out;
    std::wstring params;
    if (driver && driver->Execute(THESSEN_EXEC_PARAMETERS, nullptr, &out) && out.type == V_BSTR &&
        out.value.text) {
        params = out.value.text;
        FreeThessenText(out.value.text);
    }
    CXMLDocument doc(L"DEVICE_PARAM_INFO");
    std::wstring rate;
    double value = 0;
    // Written as !(value > 0) so that a NaN is refused along with zero and negative rates.
    if (params.empty() || !doc.LoadXml(params) || !doc.GetAttribute(0, L"SAMPLEFREQ", rate) ||
        !platform::ParseDoubleExact(rate, value) || !(value > 0))
        return L"";
    return rate;
}

// Construction reports trouble through SetError or by stopping early, so a caller can get an
// object without a driver; Open then returns FALSE. The early returns also leave out the default
// assignment and both timers.
CLogicDevice::CLogicDevice(const wchar_t* itemText) : itemText_(itemText ? itemText : L"") {
    client_.Bind<CreateClientFn>(platform::LoadLibrary(kClientLibrary), kCreateClientExport);

    CXMLDocument item(L"ITEM");
    if (itemText_.empty() || !item.LoadXml(itemText_)) return;
    std::wstring path, type, limit, logo;
    item.GetAttribute(0, L"DEVICEPATH", path);
    item.GetAttribute(0, L"DEVICEINFO", deviceInfo_);
    // The DEVICEINFO attribute wins; the child element is looked for only when the attribute is
    // missing or empty.
    if (deviceInfo_.empty()) {
        // The device manager hands a chosen analyzer's DEVICE_INFO as a child of the item.
        const XmlNodeId child = item.FindByTag(L"DEVICE_INFO");
        // Node 0 is the item element itself, as in the attribute reads above, so it can't be the
        // child that was searched for.
        if (child != 0 && child != kInvalidXmlNodeId) item.GetXml(deviceInfo_, child);
    }
    uint64_t number = 0;
    // A missing, malformed or too large type leaves deviceType_ as it was. ScanTick does nothing
    // while that is 0.
    if (item.GetAttribute(0, L"DEVTYPE", type) && platform::ParseUInt64Exact(type, number) &&
        number <= 0xFFFFFFFFull)
        deviceType_ = static_cast<uint32_t>(number);
    double seconds = 0;
    if (item.GetAttribute(0, L"CAPTURE_LIMIT", limit) &&
        platform::ParseDoubleExact(limit, seconds) && seconds > 0)
        captureLimitSeconds_ = seconds;
    // Taken after both sources of deviceInfo_ have been tried. With 0 here, ScanTick selects the
    // no-analyzer entry until it binds an analyzer itself.
    boundId_ = DeviceInfoId(deviceInfo_);
    if (item.GetAttribute(0, L"DEVICELOGO", logo) && !logo.empty()) logo_ = LoadPictureFile(logo);
    if (path.empty()) return;

    platform::Library library = platform::LoadPluginLibrary(path, kDriverFolders);
    if (library) {
        // With no analyzer chosen the driver is given a null pointer rather than an empty text.
        if (!driver_.Bind<CreateThessenFn>(std::move(library), kCreateThessenExport,
                                           deviceInfo_.empty() ? nullptr : deviceInfo_.c_str())) {
            // Not a driver library: unloaded, and the module has no driver, no assignment and
            // no timers.
            SetError(L"the library " + path + L" made no driver object");
            return;
        }
        // The callback is set before Open, so the driver has it while opening. Either call
        // returning 0 counts as failure, and Open is not tried after a failed SetCallBack.
        if (driver_->SetCallBack(this) == 0 || driver_->Open(0) == 0) {
            // The error text is asked of the driver object, so it must be read before the Reset
            // below.
            SetError(L"the driver did not open: " + DriverError(driver_.get()));
            driver_.Reset();
        } else {
            heldId_ = boundId_;  // the driver locked it when it opened
        }
    } else {
        SetError(L"the driver library cannot be loaded: " + platform::LastLoadError());
    }
    // Also reached when the library did not load or the driver did not open: such a module still
    // has an assignment and timers, unlike the early returns above.
    assignment_.LoadXml(kDefaultAssignment);
    // Created last, because the ticks run on other threads and use the members filled above.
    // ScanTick also waits for opened_, so it stays idle until Open has finished.
    timers_ = std::make_unique<platform::TimerQueue>();
    timers_->CreateTimer([this] { FetchTick(); }, kFetchPeriodMs, kFetchPeriodMs);
    timers_->CreateTimer([this] { ScanTick(); }, kScanPeriodMs, kScanPeriodMs);
}

// Takes things down in order of dependence: the host messages and the buses go while the driver
// still exists, and the bus view is closed last.
CLogicDevice::~CLogicDevice() {
    // The timers first: no callback runs once this returns.
    timers_.reset();
    client_.Reset();
    if (host_) {
        // Takes back the login that Open announced with true.
        Post(THESSEN_MSG_TRIGGER_DEVICE_LOGIN, MessageArg::Bool(false), MessageArg::Void());
        if (raw_) {
            Post(THESSEN_MSG_TRIGGER_MARK_LOGIN, MessageArg::UInt32(raw_.id()),
                 MessageArg::Bool(false));
            Post(THESSEN_MSG_TRIGGER_SET_POINT, MessageArg::UInt32(raw_.id()),
                 MessageArg::Double(1.5e-7));
        }
    }
    if (factory_) {
        // CloseBusesLocked relies on its caller to hold busLock_.
        std::lock_guard<std::mutex> g(busLock_);
        CloseBusesLocked();
    }
    // The driver was given this object as its callback, so it is let go while the members are
    // still alive.
    driver_.Reset();
    if (busView_ && host_) host_->CloseView(busView_);
    busView_ = nullptr;
    // This interface was obtained from the view, so the pointer is worthless once the view is
    // closed.
    vestrel_ = nullptr;
}

// There is no reference count: the object, made with new in CreateDevice, is destroyed at the
// first call, and the pointer must not be used afterwards.
void CLogicDevice::Release() {
    delete this;
}

// Does nothing and returns FALSE until Open has set host_, so it can be called at any stage.
BOOL CLogicDevice::Post(uint32_t id, const MessageArg& first, const MessageArg& second) {
    return host_ ? host_->PostDeviceMessage(id, 0, first, second) : FALSE;
}

// Returns a copy made under infoLock_, so the caller needs no lock to use it.
std::wstring CLogicDevice::NodeName() const {
    std::lock_guard<std::mutex> g(infoLock_);
    return nodeName_;
}

// Needs a driver, a host and an item text. The sheet is prepared first, since ReadStaticInfo
// writes to it; opened_ is set last.
BOOL CLogicDevice::Open(ICallBack* host) {
    if (!driver_ || !host || itemText_.empty()) return FALSE;
    host_ = host;
    factory_ = DataFactoryOf(host);
    if (!factory_) return FALSE;
    {
        // Held only while the sheet is set up. Edits of the module's own properties go to
        // OnOwnProperty, those of the driver's settings to OnDriverProperty.
        std::lock_guard<std::recursive_mutex> g(sheetLock_);
        if (!sheet_.Init(LoadHtmlResource(kPropertyTemplate), host)) return FALSE;
        sheet_.SetDefinitionChangeCallback(
            [this](uint32_t, const std::wstring& path, const std::wstring& value) {
                return OnOwnProperty(path, value);
            });
        sheet_.SetShownChangeCallback(
            [this](uint32_t, const std::wstring& path, const std::wstring& value) {
                return OnDriverProperty(path, value);
            });
    }
    // Comes before OpenBusView, because it puts the driver's pods into assignment_ before the
    // assignment text is handed to the view.
    ReadStaticInfo();
    StatePoll(nullptr);
    OpenBusView();
    std::wstring name;
    // The host writes into the local name, which is read straight after the call. infoLock_ is
    // taken only for the copy, not while the host is running.
    host->PostDeviceMessage(NODE_REQ_GET_NAME, 0, MessageArg::OutText(&name), MessageArg::Void());
    {
        std::lock_guard<std::mutex> g(infoLock_);
        nodeName_ = name;
    }
    SetViewCaption();
    Post(THESSEN_MSG_TRIGGER_DEVICE_LOGIN, MessageArg::Bool(true), MessageArg::Void());
    // From here on ScanTick does its work, so everything it touches in the sheet must be ready.
    opened_ = true;
    return TRUE;
}

// Fills the read-only properties, the pods and the channel count from the driver's static
// information. If the driver gives none, the sheet, the pods and channelCount_ stay as they are,
// but the raw data and outputs are still set up.
void CLogicDevice::ReadStaticInfo() {
    IThessen* d = driver_.get();
    std::wstring text;
    CXMLDOMDocumentHelpPtr doc;
    if (d && d->GetStaticInfo(&text) && !text.empty() && doc.LoadXmlTextToDocument(text)) {
        xmlNode* root = doc.GetDocumentElement();
        for (const wchar_t* name : kStaticProperties) {
            std::wstring value;
            GetAttributeText(root, name, value);
            if (std::wstring(name) == L"HARDWARE_TYPE") {
                std::lock_guard<std::mutex> g(infoLock_);
                hardwareType_ = value;
            }
            // A property the driver leaves empty is hidden rather than shown blank.
            if (value.empty()) {
                SetSheetAttribute(name, L"HIDE", L"1");
            } else {
                SetSheetAttribute(name, L"VALUE", value);
                SetSheetAttribute(name, L"HIDE", L"0");
            }
        }
        // The pods: every element under the second child element and under each of those.
        const std::vector<xmlNode*> parts = ChildElements(root);
        xmlNode* second = parts.size() > 1 ? parts[1] : nullptr;
        std::lock_guard<std::mutex> g(busLock_);
        const XmlNodeId podes = assignment_.FindByTag(L"PODES");
        // Removes the default PODA and PODB so that the driver's pods replace them; the buses of
        // the assignment are kept.
        if (podes != 0 && podes != kInvalidXmlNodeId) assignment_.RemoveChildren(podes);
        int32_t channels = 0;
        auto addPod = [&](xmlNode* e) {
            std::wstring name, begin, end;
            int64_t b = 0, x = 0;
            GetAttributeText(e, L"NAME", name);
            GetAttributeText(e, L"BEGIN_CHANNEL", begin);
            GetAttributeText(e, L"END_CHANNEL", end);
            // Both channel numbers are inclusive: 0 to 15 gives a width of 16. Reversed ranges and
            // ranges wider than 64 channels are skipped.
            if (!platform::ParseInt64Exact(begin, b) || !platform::ParseInt64Exact(end, x) ||
                x < b || x - b >= 64)
                return;
            const int32_t width = static_cast<int32_t>(x - b + 1);
            if (podes != 0 && podes != kInvalidXmlNodeId)
                assignment_.AppendXml(L"<POD NAME=\"" + EscapeXmlText(name) + L"\" WIDTH=\"" +
                                          platform::FormatInt(width) + L"\" COLOR=\"150;102;51\"/>",
                                      podes);
            // Counted even when the assignment has no PODES element, since channelCount_ depends
            // on it.
            channels += width;
        };
        // An element without a valid channel range adds no pod itself, but its children are still
        // tried.
        for (xmlNode* bus : ChildElements(second)) {
            addPod(bus);
            for (xmlNode* pod : ChildElements(bus)) addPod(pod);
        }
        // Five pods of 16 channels add up to 80 and are cut to 64 here.
        channelCount_ = std::min<int32_t>(channels, 64);
    }
    BindRawData();
    RebuildOutputs();
}

// The view is optional: on failure viewMissing_ is set and Open carries on. host_ must already be
// set.
void CLogicDevice::OpenBusView() {
    IView* view = nullptr;
    host_->OpenView(kVestrelViewXml, &view);
    if (!view) {
        // No bus assignment view in this installation: the default (or loaded) assignment
        // stays, and the bus manager command says so.
        viewMissing_ = true;
        return;
    }
    // Stored before the interface is asked for, so the destructor closes the view even if that
    // query gets no answer.
    busView_ = view;
    view->SendToHost(VIEW_REQ_HIDE, 0, 0);
    void* answer = nullptr;
    const wchar_t* name = kVestrelInterfaceName;
    // Both arguments are addresses: the view reads the interface name through the first and writes
    // the pointer through the second.
    view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                  reinterpret_cast<LPARAM>(&answer));
    if (!answer) {
        viewMissing_ = true;
        return;
    }
    vestrel_ = static_cast<IVestrel*>(answer);
    vestrel_->SetCallBack(this);
    vestrel_->SetBusInfo(AssignmentText().c_str());
}

// Uses the stored node name, so Open calls it only after the host has supplied that name.
void CLogicDevice::SetViewCaption() {
    if (!busView_) return;
    const std::wstring caption = NodeName() + L"总线配置";
    busView_->SendToHost(VIEW_REQ_SET_CAPTION, reinterpret_cast<WPARAM>(caption.c_str()), 0);
}

// Adds one OUTBUS element to the template for each output bus, with the bus width as CHILDTYPE;
// empty if the template does not load.
std::wstring CLogicDevice::GetInfo() {
    CXMLDocument doc(L"INFO");
    if (!doc.LoadXml(LoadHtmlResource(kInfoTemplate))) return L"";
    const XmlNodeId outs = doc.FindByTag(L"OUTBUSES");
    for (const OutputBus& b : OutputSnapshot()) {
        // Bus names go into XML attributes, where a raw quote or ampersand would spoil the
        // element.
        const std::wstring name = EscapeXmlText(b.name);
        doc.AppendXml(L"<OUTBUS NAME=\"" + name + L"\" CAPTION=\"" + name +
                          L"\" TIP=\"原始数据\"  DATATYPE=\"LOGIC\" CHILDTYPE=\"" +
                          platform::FormatInt(b.width) + L"\"/>",
                      outs);
    }
    std::wstring text;
    doc.GetXml(text);
    return text;
}

BOOL CLogicDevice::GetTypeInfo(DeviceTypeInfo* info) {
    if (!FillTypeInfo(info, L"LOGIC", typeTemplate_, kTypeTemplate)) return FALSE;
    // A logo loaded from the item's DEVICELOGO takes precedence over the built-in picture.
    info->picture = logo_ ? logo_ : LoadPicture("Thessen", 5002);
    info->pictureStrip = LoadPicture("Thessen", 5003);
    return TRUE;
}

BOOL CLogicDevice::UpdateInput(const wchar_t*) {
    return FALSE;
}

// Answers 0 to every query; the answer pointer may be null.
int CLogicDevice::Query(WPARAM, int* answer) {
    if (answer) *answer = 0;
    return 0;
}

}  // namespace thessen
