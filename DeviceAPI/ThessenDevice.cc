/*
 * Serves each front call from a shared pointer to the current implementation, so an Open on
 * another thread can swap the object while a running call finishes on the old one. Open,
 * SetDeviceInfo and SelectDevice hold lockMutex_ throughout and settle the server lock before they
 * connect. Status and static data come back as records, which the info builders turn into XML
 * attributes, handing out text only when every attribute was written. For the register models
 * busy_ links ReadOut to the status poll, which then answers from statusCache_.
 */
#include "DeviceAPI/ThessenDevice.h"

#include <vector>

#include "DeviceAPI/SixteenChannel.h"
#include "common/xml/XmlDom.h"
#include "platform/number.h"
#include "platform/text.h"

namespace Orvane3 {
namespace {

// The text of the first element the path selects; nothing when there is none.
std::optional<std::wstring> ElementText(const std::wstring& xml, const wchar_t* path) {
    CXMLDOMDocumentHelpPtr doc;
    // Text that is not XML gives the same nullopt as a missing element, so callers cannot tell the
    // two apart.
    if (!doc.LoadXmlTextToDocument(xml)) return std::nullopt;
    const xmlNode* n = doc.SelectSingleNode(path);
    if (!n) return std::nullopt;
    return GetNodeTextValue(n);
}

// Parses into 64 bits so that a value above 0xFFFFFFFF is refused, not cut down: 4294967296 would
// otherwise become id 0. `id` is written only on success.
bool ParseId(const std::wstring& text, uint32_t& id) {
    uint64_t v;
    if (!platform::ParseUInt64Exact(text, v) || v > 0xFFFFFFFFull ||
        text.find(L'-') != std::wstring::npos)
        return false;
    id = static_cast<uint32_t>(v);
    return true;
}

// The id a DEVICE_LOCK reply confirms: its ID attribute, or (as the device server writes it)
// the text of its ID child element.
bool ConfirmedId(const std::wstring& reply, uint32_t id) {
    std::wstring text;
    // The child element is consulted only when the attribute cannot be read; an attribute that
    // names another id is a refusal, not a reason to look further.
    if (!GetAttributeByXPath(reply, L"ID", text)) {
        const auto child = ElementText(reply, L"/DEVICE_LOCK/ID");
        if (!child) return false;
        text = *child;
    }
    uint32_t confirmed = 0;
    return ParseId(text, confirmed) && confirmed == id;
}

// False when the attribute could not be added, so chains of && stop at the first failure.
bool Set(xmlNode* e, const wchar_t* name, const std::wstring& value) {
    return AddAttribute(e, name, value) != nullptr;
}

std::wstring Dec(int64_t v) {
    return platform::FormatInt(v);
}

}  // namespace

// Stores its arguments and contacts nothing: the lock and the connection wait for Open. A null
// deviceInfo leaves deviceInfo_ without a value, which Open passes on as null.
COVDevice::COVDevice(const ModelRecord& model, std::filesystem::path driverFolder,
                     FactorySource factory, const wchar_t* deviceInfo,
                     platform::Plugin<IServerClient> client)
    : model_(model),
      folder_(std::move(driverFolder)),
      factory_(std::move(factory)),
      client_(std::move(client)),
      settings_(std::make_shared<SettingManager>(model)) {
    if (deviceInfo) deviceInfo_ = std::wstring(deviceInfo);
}

COVDevice::~COVDevice() {
    {
        std::lock_guard lock(lockMutex_);
        // Has to come before client_.Reset(), because Unlock does nothing without a client and the
        // server would keep the lock.
        if (client_ && lockedId_ != 0) Unlock(lockedId_);
        lockedId_ = 0;
    }
    client_.Reset();
    settings_.reset();
    std::lock_guard lock(implMutex_);
    impl_.reset();
}

void COVDevice::Destroy() {
    delete this;
}

void COVDevice::SetError(std::wstring text) {
    std::lock_guard lock(implMutex_);
    error_ = std::move(text);
}

std::wstring COVDevice::LastError() const {
    std::shared_ptr<COVThessenImp> imp;
    {
        std::lock_guard lock(implMutex_);
        // An error of the front hides the implementation's. The implementation is asked after
        // implMutex_ is released, since it takes a mutex of its own.
        if (!error_.empty() || !impl_) return error_;
        imp = impl_;
    }
    return imp->LastError();
}

std::shared_ptr<COVThessenImp> COVDevice::Implementation() const {
    std::lock_guard lock(implMutex_);
    return impl_;
}

uint32_t COVDevice::LockedId() const {
    std::lock_guard lock(lockMutex_);
    return lockedId_;
}

std::shared_ptr<COVThessenImp> COVDevice::MakeImplementation() const {
    if (model_.sixteenChannel)
        return std::make_shared<CSixteenChannelImp>(model_, folder_, factory_);
    return std::make_shared<COVThessenImp>(model_, folder_, factory_);
}

// Success is judged by the id in the reply, not by LockDevice's return value. lockedId_ is left to
// the callers, which hold lockMutex_ and set it once the lock is confirmed.
bool COVDevice::Lock(uint32_t id) {
    if (!client_) {
        SetError(L"the device server's client library is missing: the analyzer cannot be locked");
        return false;
    }
    std::wstring reply;
    client_->LockDevice(id, reply);
    if (!ConfirmedId(reply, id)) {
        SetError(L"the device server did not lock analyzer " + std::to_wstring(id) +
                 L" (another program may use it)");
        return false;
    }
    return true;
}

void COVDevice::Unlock(uint32_t id) {
    if (!client_ || id == 0) return;
    std::wstring reply;
    client_->UnlockDevice(id, reply);
}

int COVDevice::SetCallBack(IDevCallBack* callback) {
    std::lock_guard lock(lockMutex_);
    callback_ = callback;
    return 1;
}

int COVDevice::Open(int) {
    std::lock_guard lock(lockMutex_);
    SetError({});
    const std::optional<std::wstring> info = deviceInfo_;
    std::optional<std::wstring> idText;
    if (info) idText = ElementText(*info, L"/DEVICE_INFO/ID");
    // An ID of 0, or none, opens without a lock; so does an Open while already connected.
    if (!connected_ && idText && *idText != L"0") {
        uint32_t id;
        if (!ParseId(*idText, id)) {
            SetError(L"the device information's ID \"" + *idText + L"\" is not a number");
            return 0;
        }
        // A retry after a failed Connect finds its id in lockedId_ already and does not lock a
        // second time.
        if (id != lockedId_) {
            if (!Lock(id)) return 0;
            lockedId_ = id;
        }
    }
    auto imp = MakeImplementation();
    // Connects before implMutex_ is taken, so other calls go on with the previous implementation
    // meanwhile. The new object is stored even when Connect fails, which lets LastError pass on
    // its message.
    connected_ = imp->Connect(info ? info->c_str() : nullptr);
    std::lock_guard guard(implMutex_);
    impl_ = std::move(imp);
    return connected_;
}

// Switches in the order lock new, change device, unlock old. Holding 5 and given 7, it locks 7,
// sets lockedId_ to 7, calls ChangeDevice and releases 5; if 7 is refused, it returns 0 with 5
// still locked and in use.
int COVDevice::SetDeviceInfo(const wchar_t* deviceInfo) {
    std::lock_guard lock(lockMutex_);
    SetError({});
    if (deviceInfo)
        deviceInfo_ = std::wstring(deviceInfo);
    else
        deviceInfo_.reset();
    const uint32_t old = lockedId_;
    const auto imp = Implementation();
    std::optional<std::wstring> idText;
    if (deviceInfo_) idText = ElementText(*deviceInfo_, L"/DEVICE_INFO/ID");
    if (!connected_ || !idText || !imp) return 0;  // the next Open uses the text
    if (*idText != L"0") {
        uint32_t id;
        if (!ParseId(*idText, id)) {
            SetError(L"the device information's ID \"" + *idText + L"\" is not a number");
            return 0;
        }
        // The analyzer held already needs no second lock.
        if (id != old && !Lock(id)) return 0;
        lockedId_ = id;
    } else {
        lockedId_ = 0;
    }
    const int result = imp->ChangeDevice(deviceInfo_->c_str());
    // lockedId_ is the new id or 0 by now, so naming the analyzer already held releases nothing.
    if (old != 0 && old != lockedId_) Unlock(old);
    return result;
}

int COVDevice::SelectDevice() {
    std::lock_guard lock(lockMutex_);
    SetError({});
    const auto imp = Implementation();
    // Needs an earlier Open, since the implementation made there is the one that gets connected.
    if (!imp || !client_) return 0;
    std::wstring list;
    if (!client_->Update() || !client_->GetDeviceList(list)) return 0;
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(list)) return 0;
    for (const xmlNode* n : doc.SelectNodes(L"/DEVICE_LIST/DEVICE_ID")) {
        uint32_t id;
        if (!ParseId(GetNodeTextValue(n), id)) continue;
        std::wstring info;
        client_->GetDeviceInfo(id, info);
        const auto type = ElementText(info, L"/DEVICE_INFO/DEVICE_TYPE");
        const auto using_ = ElementText(info, L"/DEVICE_INFO/ISUSING");
        uint32_t code;
        // The tests run left to right, so a missing DEVICE_TYPE or ISUSING rules the analyzer out
        // before it is dereferenced.
        if (!type || !ParseId(*type, code) || code != model_.typeCode || !using_ || *using_ != L"0")
            continue;
        std::wstring reply;
        // A failed call moves on to the next analyzer, while a reply that does not confirm this id
        // ends the search with 0.
        if (!client_->LockDevice(id, reply)) continue;
        if (!ConfirmedId(reply, id)) return 0;
        imp->Connect(info.c_str());
        // The analyzer held before is released: the object holds one lock at a time.
        const uint32_t old = lockedId_;
        lockedId_ = id;
        if (old != 0 && old != id) Unlock(old);
        return 1;
    }
    return 0;
}

BOOL COVDevice::Serialize(IOVStorage* storage, const wchar_t* request) {
    const auto imp = Implementation();
    return imp ? imp->Serialize(storage, request) : FALSE;
}

int COVDevice::GetSettings(std::wstring* sheet) {
    const auto imp = Implementation();
    if (!imp) return 0;
    // GetParameters locks the parameter mutex itself, so it has to come before LockParameters; the
    // other way round this thread would wait for itself. The lock then lasts until the sheet is
    // built.
    const auto params = imp->GetParameters();
    const auto lock = imp->LockParameters();
    settings_->SetParameters(params);
    return settings_->GetSettings(sheet);
}

int COVDevice::ApplySettings(const wchar_t* path, const wchar_t* value, std::wstring*) {
    const auto imp = Implementation();
    if (!imp) return 0;
    const auto params = imp->GetParameters();
    const auto lock = imp->LockParameters();
    settings_->SetParameters(params);
    // A null path or value goes on as empty text; the parameter lock is still held while the value
    // is applied.
    return settings_->ApplySettings(path ? path : L"", value ? value : L"");
}

BOOL COVDevice::GetStaticInfo(std::wstring* text) {
    const auto imp = Implementation();
    if (!imp || !text) return FALSE;
    DeviceHardwareInfo hw;
    // COVThessenImp fills in the model name and pods before it reads the analyzer, so a failed
    // read costs only the versions and serial number here.
    const bool read = imp->GetHardwareInfo(&hw) != 0;
    uint32_t triggerType = 0;
    imp->GetTriggerType(&triggerType);
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"DEVICE_STATIC_INFO");
    if (!root) return FALSE;
    bool ok = true;
    if (read) {
        ok = Set(root, L"HARDWARE_VERSION", Dec(hw.hardwareVersion)) &&
             Set(root, L"FIRMWARE_VERSION", Dec(hw.firmwareVersion)) &&
             Set(root, L"DRIVER_VERSION", Dec(hw.driverVersion)) &&
             Set(root, L"OTHER_VERSION", Dec(hw.otherVersion)) &&
             Set(root, L"SERIAL_NUMBER", hw.serialNumber);
    }
    ok = ok && Set(root, L"HARDWARE_TYPE", hw.hardwareType);
    xmlNode* trigger = ok ? AppendChildElement(root, L"TRIGGER_INFO") : nullptr;
    ok = trigger && Set(trigger, L"MAX_TRIGGER_STATUS", Dec(hw.maxTriggerStatus)) &&
         Set(trigger, L"TRIGGER_TYPE", Dec(triggerType));
    xmlNode* pods = ok ? AppendChildElement(root, L"POD_INFO") : nullptr;
    ok = ok && pods;
    xmlNode* bus = nullptr;
    // A BUS element is opened at each even index: with two pods, index 0 makes BUS 0 and index 1
    // adds its POD to the same element.
    for (int i = 0; ok && i < hw.podCount && i < 2; ++i) {
        if (i % 2 == 0) {
            bus = AppendChildElement(pods, L"BUS");
            ok = bus && Set(bus, L"INDEX", Dec(i / 2));
        }
        xmlNode* pod = ok ? AppendChildElement(bus, L"POD") : nullptr;
        const DevicePod& p = hw.pods[i];
        ok = pod && Set(pod, L"INDEX", Dec(i)) && Set(pod, L"NAME", p.name) &&
             Set(pod, L"BEGIN_CHANNEL", Dec(p.firstChannel)) &&
             Set(pod, L"END_CHANNEL", Dec(p.lastChannel)) && Set(pod, L"MASK", Dec(p.mask));
    }
    if (!ok) return FALSE;
    *text = doc.GetXml(FALSE);
    return TRUE;
}

BOOL COVDevice::BuildDynamicInfo(const DeviceStatus& s, bool busy, bool crashed,
                                 const std::shared_ptr<COVThessenImp>& imp, std::wstring* text) {
    // Packs presence into the lowest bits and the run state from bit 4 up. Presence 2 gives 3 and
    // run state 1 gives 1 << 4, together 0x13 before the flags are added; a run state of 2 adds
    // nothing.
    uint32_t word = 0;
    word |= s.presence == 1 ? 1u : s.presence == 2 ? 3u : 0u;
    word |= (s.runState == 1 ? 1u : s.runState == 3 ? 2u : s.runState == 4 ? 3u : 0u) << 4;
    if (s.triggered) word |= THESSEN_STATUS_TRIGGERED;
    if (busy) word |= THESSEN_STATUS_READING;
    if (s.valid) word |= THESSEN_STATUS_VALID;
    CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"DEVICE_DYNAMIC_INFO");
    bool ok = root && Set(root, L"STATUS", platform::FormatUInt(word));
    if (ok && crashed) ok = Set(root, L"DEVICE_CRASH", L"1");
    auto progress = [&](const wchar_t* name, int64_t value) {
        xmlNode* e = AppendChildElement(root, L"PROGRESS");
        return e && Set(e, L"NAME", name) && Set(e, L"VALUE", Dec(value));
    };
    if (ok && s.runState == 1) ok = progress(L"MEM", s.memoryProgress);
    // Read progress is asked from the implementation now, because the cached status used during a
    // read-out would stand still.
    if (ok && busy) ok = progress(L"READ", imp->GetReadProgress());
    const wchar_t* names[] = {L"PODA", L"PODB", L"CLKA", L"CLKB"};
    for (int i = 0; ok && i < 4; ++i) {
        xmlNode* e = AppendChildElement(root, L"FREQUENCY");
        ok = e && Set(e, L"INDEX", Dec(i)) && Set(e, L"NAME", names[i]) &&
             Set(e, L"VALUE", platform::FormatUInt(s.frequency[i]));
    }
    // All eight pens are written, though COVThessenImp::ReadRunStatus fills only pen 0; the others
    // keep what DeviceStatus holds.
    for (int i = 0; ok && i < 8; ++i) {
        xmlNode* e = AppendChildElement(root, L"LOGIC_PEN");
        ok = e && Set(e, L"INDEX", Dec(i)) &&
             Set(e, L"BEGIN", platform::FormatUInt(s.penBegin[i])) &&
             Set(e, L"END", platform::FormatUInt(s.penEnd[i]));
    }
    if (!ok) return FALSE;
    *text = doc.GetXml(FALSE);
    return TRUE;
}

BOOL COVDevice::GetDynamicInfo(std::wstring* text) {
    const auto imp = Implementation();
    if (!imp || !text) return FALSE;
    DeviceStatus status;
    if (model_.sixteenChannel) {
        // This model's implementation keeps the hardware quiet while it is busy.
        const int result = imp->GetStatus(&status);
        return BuildDynamicInfo(status, status.readOutState == 2, result == 0, imp, text);
    }
    // Read once, so that the choice between hardware and cache and the flag passed to
    // BuildDynamicInfo agree even if a read-out starts in between.
    const bool busy = busy_.load() != 0;
    if (!busy) {
        // The hardware is polled without implMutex_; the mutex covers just the copy into the
        // cache.
        imp->GetStatus(&status);
        std::lock_guard lock(implMutex_);
        statusCache_ = status;
    } else {
        std::lock_guard lock(implMutex_);
        status = statusCache_;
    }
    return BuildDynamicInfo(status, busy, false, imp, text);
}

int COVDevice::GetDataId(uint32_t index, uint32_t* id) {
    const auto imp = Implementation();
    // A larger index would turn negative in the cast to int32_t.
    if (!imp || index > 0x7FFFFFFFu) return 0;
    return imp->GetDataId(static_cast<int32_t>(index), id);
}

int COVDevice::Start(int) {
    // Clears the front's own error, which would otherwise hide the message Start leaves in the
    // implementation.
    SetError({});
    const auto imp = Implementation();
    return imp ? imp->Start() : 0;
}

int COVDevice::Halt(int) {
    const auto imp = Implementation();
    return imp ? imp->Halt() : 0;
}

int COVDevice::ReadOut(int) {
    SetError({});
    const auto imp = Implementation();
    if (!imp) return 0;
    if (model_.sixteenChannel) return imp->ReadOut();
    // Set before the read-out begins, so polls that start from here on keep off the hardware.
    busy_ = 1;
    const int result = imp->ReadOut();
    busy_ = 0;
    return result;
}

int COVDevice::Stop(int) {
    const auto imp = Implementation();
    if (!imp) return 0;
    if (model_.sixteenChannel) return imp->Stop();
    if (!busy_) return 0;
    const int result = imp->Stop();
    busy_ = 0;
    return result;
}

int COVDevice::Resume(int) {
    const auto imp = Implementation();
    return imp ? imp->Resume() : 0;
}

// `length` is input only: the count written is not reported back. A span that crosses the end of
// its 16 KB page is refused as a whole.
int COVDevice::WriteMemory(uint32_t offset, const void* data, uint32_t* length) {
    const auto imp = Implementation();
    if (!imp || !length) return 0;
    return imp->WriteDeviceMemory(offset, data, *length);
}

int COVDevice::ReadMemory(uint32_t offset, void* buffer, uint32_t* length) {
    const auto imp = Implementation();
    if (!imp || !length) return 0;
    return imp->ReadDeviceMemory(offset, buffer, *length);
}

int COVDevice::Execute(uint32_t type, MessageArg* in, MessageArg* out) {
    // The device-info and last-error requests are answered before the implementation is fetched,
    // so they also work ahead of the first Open.
    const bool textIn = in && in->type == V_BSTR && in->value.text;
    if (type == THESSEN_EXEC_DEVICE_INFO) {
        // Only a text names an analyzer.
        return textIn ? SetDeviceInfo(in->value.text) : 0;
    }
    if (type == THESSEN_EXEC_LAST_ERROR) {
        wchar_t* copy = out ? AllocThessenText(LastError()) : nullptr;
        if (!copy) return 0;
        *out = MessageArg::Text(copy);
        return 1;
    }
    const auto imp = Implementation();
    if (!imp) return 0;
    switch (type) {
        case THESSEN_EXEC_TRIGGER_TEXT: {
            if (!textIn) return 0;
            // The trigger manager takes narrow text, so the wide argument is converted to code
            // page 936 first.
            const std::string narrow = platform::WideToCp936(in->value.text);
            return imp->SetTriggerText(narrow.c_str());
        }
        case THESSEN_EXEC_PARAMETERS: {
            if (!out) return 0;
            std::wstring text;
            {
                // The inner block ends the parameter lock before the text is copied for the
                // caller.
                const auto params = imp->GetParameters();
                const auto lock = imp->LockParameters();
                text = params->ToXml();
            }
            wchar_t* copy = AllocThessenText(text);
            if (!copy) return 0;
            *out = MessageArg::Text(copy);
            return 1;
        }
        default:
            return 0;
    }
}

IThessen* CreateDriver(const ModelRecord& model, const std::filesystem::path& driverFolder,
                       FactorySource factory, const wchar_t* deviceInfo) {
    try {
        // Without the client the front works on, and says so when it is to lock an analyzer.
        platform::Plugin<IServerClient> client;
        // An empty folder leaves the client unset, and Lock then fails for a nonzero id. The
        // folder must not end in a separator: parent_path of "Logic/A" is "Logic", but that of
        // "Logic/A/" is "Logic/A".
        if (!driverFolder.empty()) {
            client.Bind<CreateClientFn>(platform::LoadLibrary(platform::PathToWide(
                                            driverFolder.parent_path() / kServerClientLibrary)),
                                        kCreateClientExport);
        }
        return new COVDevice(model, driverFolder, std::move(factory), deviceInfo,
                             std::move(client));
    } catch (...) {
        // Turns any exception into a null result, so none leaves the driver library.
        return nullptr;
    }
}

}  // namespace Orvane3
