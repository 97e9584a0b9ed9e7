/*
 * Runs a capture on top of the register calls of CThessenBase. Connect binds the libraries, points
 * a protocol and an interface at the analyzer and prepares parser, trigger manager, parameters and
 * data set; Start programs the analyzer, and ReadOut lets the parser move the samples into the
 * data set. GetStatus polls from another thread and also requests the image and does the first
 * set-up. paramMutex_, partsMutex_ and statusMutex_ guard the shared state; Start, ReadOut and
 * GetStatus work on copies, so they hold none of the three during hardware access.
 */
#include "DeviceAPI/ThessenImp.h"

#include <cstring>

#include "common/DeviceInfoBlock.h"
#include "common/SerializeInfo.h"
#include "common/xml/XmlDom.h"
#include "platform/number.h"
#include "platform/text.h"

namespace Orvane3 {
namespace {

// DATA_WIDTH is in bytes: 4 for 32 channels here, 2 for 16 channels below. It has to agree with
// DATAWIDTHOFBYTE in DataInfoText.
constexpr const wchar_t* kWriteInfo32 =
    L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>4</DATA_WIDTH><TYPE>1</TYPE>"
    L"<STOREMODE>1</STOREMODE></WRITE_DATAMANAGER_INFO>";
constexpr const wchar_t* kWriteInfo16 =
    L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>2</DATA_WIDTH><TYPE>1</TYPE>"
    L"<STOREMODE>1</STOREMODE></WRITE_DATAMANAGER_INFO>";

// The number text of an element of a DEVICE_INFO text; false when it is missing or no number.
bool InfoNumber(const CXMLDOMDocumentHelpPtr& doc, const wchar_t* path, int64_t& value) {
    // A missing element leaves `value` as it was, which is how an absent DEVICE_ID stays 0 in
    // Attach.
    const xmlNode* n = doc.SelectSingleNode(path);
    if (!n) return false;
    return platform::ParseInt64Exact(GetNodeTextValue(n), value);
}

}  // namespace

// Gives the sample width twice, in bits and in bytes: 32 and 4 for the register models, 16 and 2
// for the 16-channel model. The frequency is a fixed text per model, not the rate of the current
// parameters.
std::wstring DataInfoText(const ModelRecord& model) {
    const bool s = model.sixteenChannel;
    return std::wstring(xmldom::kDeclarationLine) + L"<DATA_INFO NAME=\"" +
           (s ? L"Bus" : L"MyBus") + L"\" DATATYPE=\"LOGIC\" CHILDTYPE=\"" + (s ? L"16" : L"32") +
           L"\" TIME=\"64\" DATA=\"" + (s ? L"16" : L"32") +
           L"\" INDEXWIDTHOFBYTE=\"8\" DATAWIDTHOFBYTE=\"" + (s ? L"2" : L"4") +
           L"\" FREQUENCY=\"" + (s ? L"100000000" : L"500000000") + L"\" TRIGPOS=\"1\"/>";
}

// Parameters and trigger manager exist from here on, so both can be set before Connect. The parser
// and the data set come with Attach.
COVThessenImp::COVThessenImp(const ModelRecord& model, std::filesystem::path driverFolder,
                             FactorySource factory)
    : CThessenBase(model, std::move(driverFolder)),
      factorySource_(std::move(factory)),
      params_(std::make_shared<CThessenParam>(model)),
      trigger_(std::make_shared<CTriggerManager>(model.sixteenChannel)) {}

COVThessenImp::~COVThessenImp() {
    std::lock_guard lock(partsMutex_);
    // A download still running keeps its protocol: the base holds its own pointers from
    // SetLibraries, and its destructor, which waits for downloads, runs after this one.
    protocols_.clear();
    interfaces_.clear();
    // The writer entries own nothing, so they go before the readers close the data set beneath
    // them.
    writers_.clear();
    readers_.clear();  // closes the data set
    parser_.reset();
    trigger_.reset();
}

// The caller keeps the mutex for as long as the returned lock lives. Until then the same thread
// must not call Snapshot, GetParameters, Serialize or GetStatus, which take it too.
std::unique_lock<std::mutex> COVThessenImp::LockParameters() const {
    return std::unique_lock<std::mutex>(paramMutex_);
}

CThessenParam COVThessenImp::Snapshot() const {
    std::lock_guard lock(paramMutex_);
    return *params_;
}

// Hands out the live record, not a copy: read or change it under LockParameters. A later Connect
// puts a new record in its place, and this pointer then refers to the old one.
std::shared_ptr<CThessenParam> COVThessenImp::GetParameters() {
    std::lock_guard lock(paramMutex_);
    return params_;
}

void COVThessenImp::SetError(std::wstring text) {
    std::lock_guard lock(partsMutex_);
    error_ = std::move(text);
}

std::wstring COVThessenImp::LastError() const {
    std::lock_guard lock(partsMutex_);
    return error_;
}

std::shared_ptr<CTriggerManager> COVThessenImp::TriggerManager() const {
    std::lock_guard lock(partsMutex_);
    return trigger_;
}

std::shared_ptr<CDataParser> COVThessenImp::Parser() const {
    std::lock_guard lock(partsMutex_);
    return parser_;
}

size_t COVThessenImp::DataSetCount() const {
    std::lock_guard lock(partsMutex_);
    return readers_.size();
}

std::shared_ptr<IReadDataManager> COVThessenImp::FirstReader() const {
    std::lock_guard lock(partsMutex_);
    return readers_.empty() ? nullptr : readers_.front();
}

std::shared_ptr<IWriteDataManager> COVThessenImp::FirstWriter() const {
    std::lock_guard lock(partsMutex_);
    return writers_.empty() ? nullptr : writers_.front();
}

void COVThessenImp::GetDataLists(std::vector<std::shared_ptr<IReadDataManager>>& readers,
                                 std::vector<std::shared_ptr<IWriteDataManager>>& writers) const {
    // Both lists are copied under one lock, so reader and writer at the same position belong
    // together.
    std::lock_guard lock(partsMutex_);
    readers = readers_;
    writers = writers_;
}

void COVThessenImp::SetStatusCache(const DeviceStatus& status) {
    std::lock_guard lock(statusMutex_);
    statusCache_ = status;
}

DeviceStatus COVThessenImp::StatusCache() const {
    std::lock_guard lock(statusMutex_);
    return statusCache_;
}

int COVThessenImp::BindLibraries() {
    std::vector<IOInterfacePtr> interfaces;
    std::vector<CommunicationPtr> protocols;
    std::vector<std::wstring> messages;
    // The namespace prefix is needed because the member of the same name hides the free function.
    // Loading runs on local lists, outside the mutex.
    const bool ok = Orvane3::BindLibraries(driverFolder(), interfaces, protocols, &messages);
    std::lock_guard lock(partsMutex_);
    interfaces_ = std::move(interfaces);
    protocols_ = std::move(protocols);
    // Sets error_ directly: SetError would lock partsMutex_ a second time on this thread.
    if (!ok) error_ = messages.empty() ? L"ServerConfig.xml cannot be read" : messages.back();
    return ok ? 1 : 0;
}

std::shared_ptr<CDataParser> COVThessenImp::MakeParser() {
    return std::make_shared<CDataParser>(*this);
}

int COVThessenImp::Connect(const wchar_t* deviceInfo) {
    return Attach(deviceInfo, true);
}

// Unlike Connect, keeps the parser, the trigger text and the parameters, so the user's settings
// carry over to the other analyzer.
int COVThessenImp::ChangeDevice(const wchar_t* deviceInfo) {
    return Attach(deviceInfo, false);
}

int COVThessenImp::Attach(const wchar_t* deviceInfo, bool fresh) {
    SetError({});
    // The libraries are bound once: the positions of every DEVICE_INFO address that set.
    if (!bound_) {
        if (!BindLibraries()) return 0;
        // Set only after success, so a failed binding is tried again by the next call.
        bound_ = true;
    }
    // Without device information all three stay 0: the first interface, the first protocol and
    // device 0.
    int64_t interfaceIndex = 0, protocolIndex = 0, deviceId = 0;
    if (deviceInfo) {
        CXMLDOMDocumentHelpPtr doc;
        if (!doc.LoadXmlTextToDocument(deviceInfo)) {
            SetError(L"the device information is not XML");
            return 0;
        }
        if (!InfoNumber(doc, L"/DEVICE_INFO/INTERFACE_INDEX", interfaceIndex) ||
            !InfoNumber(doc, L"/DEVICE_INFO/COMMUNICATION_INDEX", protocolIndex)) {
            SetError(
                L"the device information has no numeric INTERFACE_INDEX and "
                L"COMMUNICATION_INDEX");
            return 0;
        }
        // DEVICE_ID may be absent, but one that is present has to be a number from 0 to
        // 0xFFFFFFFF. The two indexes above are required.
        if (doc.SelectSingleNode(L"/DEVICE_INFO/DEVICE_ID") &&
            (!InfoNumber(doc, L"/DEVICE_INFO/DEVICE_ID", deviceId) || deviceId < 0 ||
             deviceId > 0xFFFFFFFFll)) {
            SetError(L"the device information's DEVICE_ID is not a 32-bit number");
            return 0;
        }
    }
    CommunicationPtr protocol;
    IOInterfacePtr io;
    {
        std::lock_guard lock(partsMutex_);
        protocol = EntryAt(protocols_, protocolIndex);
        io = EntryAt(interfaces_, interfaceIndex);
    }
    // The protocol gets a bare pointer to the interface; SetLibraries keeps the shared pointers of
    // both, so the interface stays alive.
    protocol->SetInterface(io.get());
    protocol->SetDevice(static_cast<uint32_t>(deviceId));
    SetLibraries(protocol, io);
    // Makes the next successful GetStatus send the thresholds and a reset to the newly addressed
    // analyzer.
    initialised_ = false;
    if (fresh) {
        auto parser = MakeParser();
        auto trigger = std::make_shared<CTriggerManager>(model().sixteenChannel);
        {
            std::lock_guard lock(partsMutex_);
            parser_ = std::move(parser);
            trigger_ = std::move(trigger);
        }
        std::lock_guard lock(paramMutex_);
        params_ = std::make_shared<CThessenParam>(model());
    }
    return CreateDataManagers();
}

int COVThessenImp::CreateDataManagers() {
    {
        std::lock_guard lock(partsMutex_);
        // After a ChangeDevice, the capture already read stays available in the same data set.
        if (!readers_.empty()) return 1;  // the data set of this object already exists
    }
    factory_ = factorySource_ ? factorySource_() : nullptr;
    if (!factory_) {
        SetError(L"the data manager (Quorril) is not loaded");
        return 0;
    }
    // The integer division below gives one data set for either kind of model: 2 / 2 = 1 with 16
    // channels, 3 / 2 = 1 otherwise.
    const int sets = (model().sixteenChannel ? 1 : 2) + 1;
    int made = 0;
    for (int i = 0; i < sets / 2; ++i) {
        IReadDataManager* r = nullptr;
        IWriteDataManager* w = nullptr;
        const wchar_t* info = model().sixteenChannel ? kWriteInfo16 : kWriteInfo32;
        if (!factory_->CreateWriteDataManager(info, &r, &w) || !r || !w) {
            made = 0;
            continue;
        }
        uint32_t id = 0;
        r->GetId(&id);
        // The last holder of the reader closes the data set.
        auto held = std::make_shared<DataSetRef>(DataSetRef::Adopt(factory_, id, r));
        w->Initialize(nullptr);
        DescribeData(w);
        std::lock_guard lock(partsMutex_);
        // The entry points at the reader but shares ownership of `held`, so copies given out by
        // GetDataLists or FirstReader keep the data set open.
        readers_.emplace_back(held, held->get());
        // The empty deleter leaves the writer to its data set; a normal one would delete an object
        // this list does not own.
        writers_.emplace_back(w, [](IWriteDataManager*) {});
        made = 1;
    }
    if (!made) SetError(L"the data manager made no data set");
    return made;
}

void COVThessenImp::DescribeData(IWriteDataManager* writer) {
    writer->SetInfo(DataInfoText(model()).c_str());
}

int COVThessenImp::Start() {
    SetError({});
    // One copy serves every step, so image, memory, clock and thresholds match even if the user
    // edits the parameters meanwhile.
    const CThessenParam p = Snapshot();
    const auto trigger = TriggerManager();
    // The trigger image first: a text that does not compile leaves the analyzer untouched.
    if (!trigger->Prepare(p)) {
        SetError(trigger->LastError());
        return 0;
    }
    // Turns a failed register call into an error that names the part. The || chains below stop at
    // the first failure, so that message is the one kept.
    auto step = [&](BOOL ok, const wchar_t* what) {
        if (!ok) SetError(std::wstring(L"the analyzer did not take ") + what);
        return ok != 0;
    };
    // The base's LoadImage only queues the download, so success here says nothing about the image
    // yet; AwaitImage settles that.
    if (!step(LoadImage(p), L"the FPGA image request")) return 0;
    // The image fixes the channel mode the analyzer captures in: the capture is programmed
    // only once the image of its own parameters is in, or the read-out would parse the
    // memory of another mode.
    if (!AwaitImage(p)) {
        SetError(L"the analyzer did not take the FPGA image " +
                 platform::PathToWide(ImagePath(ChooseImageDigit(p)).filename()));
        return 0;
    }
    if (!step(SetMemory(p), L"the memory block") || !step(SetClock(p, 0xFFFF), L"the clock block"))
        return 0;
    if (!trigger->Write(protocol())) {
        SetError(trigger->LastError());
        return 0;
    }
    // The start comes last, once blocks, trigger and thresholds are in. The read command with
    // length 0 still asks for one unit: 0 / 16 + 1 = 1.
    if (!step(SetThresholds(p.PODAVOLTAGE, p.PODBVOLTAGE), L"the thresholds") ||
        !step(SendReadCommand(0, 0, 0, 0), L"the read command") || !step(Reset(), L"the reset") ||
        !step(StartCapture(p), L"the start"))
        return 0;
    return 1;
}

int COVThessenImp::ReadOut() {
    SetError({});
    const auto parser = Parser();
    std::vector<std::shared_ptr<IReadDataManager>> readers;
    std::vector<std::shared_ptr<IWriteDataManager>> writers;
    GetDataLists(readers, writers);
    if (!parser || readers.empty() || writers.empty()) {
        SetError(L"no raw data set to read the capture into");
        return 0;
    }
    // The parser gets a copy of the parameters as they are at read-out, so edits during parsing do
    // not reach it. No mutex is held, which lets Stop and GetReadProgress through from other
    // threads.
    const BOOL ok = parser->Parse(std::make_shared<CThessenParam>(Snapshot()), readers, writers);
    if (!ok) {
        std::wstring why =
            parser->Error().empty() ? L"the sample memory could not be read out" : parser->Error();
        // The data manager knows why it took no more runs (a temporary file that cannot be
        // made or grow, no memory left); it recorded that on this thread.
        std::wstring reason;
        // The data manager is asked only when it refused data; after other failures its last error
        // would have nothing to do with this read-out.
        if (parser->DataRefused() && factory_ && AsFactoryExt(factory_)->GetLastError(&reason) &&
            !reason.empty())
            why += L": " + reason;
        SetError(std::move(why));
    }
    return ok ? 1 : 0;
}

int COVThessenImp::Stop() {
    const auto parser = Parser();
    return parser ? parser->Abort() : 0;
}

int COVThessenImp::GetReadProgress() {
    const auto parser = Parser();
    return parser ? static_cast<int>(parser->GetProgress()) : 0;
}

int COVThessenImp::Resume() {
    return 0;
}

int COVThessenImp::GetHardwareInfo(DeviceHardwareInfo* info) {
    if (!info) return 0;
    *info = DeviceHardwareInfo{};
    const bool sixteen = model().sixteenChannel;
    info->podCount = sixteen ? 1 : 2;
    // Filled in before the hardware is read, so a caller that gets 0 still has the pods, the name
    // and the trigger limit.
    info->pods[0] = {L"PODA", 8796, 0, 15, 1};
    if (!sixteen) info->pods[1] = {L"PODB", 6697728, 16, 31, 1};
    info->hardwareType = model().name;
    info->maxTriggerStatus = 256;
    info->reserved = 1;
    DeviceInfoBlock block{};
    if (!ReadInfo(block.data())) return 0;
    const uint8_t* b = block.data();
    info->serialNumber = L"0x" + platform::FormatHex(GetInfoValue(b, 20, 4));
    // The 4-byte values are cut to their low 16 bits: 0x00010203 is reported as 0x0203. The driver
    // version is 2 bytes wide and loses nothing.
    info->hardwareVersion = static_cast<uint16_t>(GetInfoValue(b, 4, 4));
    info->firmwareVersion = static_cast<uint16_t>(GetInfoValue(b, 12, 4));
    info->driverVersion = static_cast<uint16_t>(GetInfoValue(b, 28, 2));
    info->otherVersion = static_cast<uint16_t>(GetInfoValue(b, kFpgaVersionOffset, 4));
    return 1;
}

int COVThessenImp::GetTriggerType(uint32_t* type) {
    // The answer is in `type`; the return value is 0 even when it was filled in.
    if (type) *type = 0x7FFF;
    return 0;
}

int COVThessenImp::GetDataId(int32_t index, uint32_t* id) {
    std::shared_ptr<IReadDataManager> reader;
    {
        std::lock_guard lock(partsMutex_);
        // With the single data set made by CreateDataManagers, only index 0 passes. The copied
        // pointer keeps the reader alive once the mutex is released.
        if (index < 0 || static_cast<size_t>(index) >= readers_.size()) return 0;
        reader = readers_[static_cast<size_t>(index)];
    }
    return id && reader->GetId(id) ? 1 : 0;
}

int COVThessenImp::SetTriggerText(const char* text) {
    // Only hands over the text; one that does not compile shows up at the next Start, when Prepare
    // fails. The 0 returned is no sign of failure.
    TriggerManager()->SetText(text);
    return 0;
}

void COVThessenImp::SetStatusChannelMode(DeviceStatus* status) {
    std::lock_guard lock(paramMutex_);
    status->halfChannels = params_->CHANNELTYPE == 1 ? 1 : 0;
}

int COVThessenImp::ReadRunStatus(DeviceStatus* status) {
    uint32_t counters[10] = {};
    uint32_t block[3] = {};
    // The status block is not read when the counters fail. It then stays zero, which gives run
    // state 2 below.
    const bool ok = ReadCounters(counters) && ReadStatus(block);
    if (ok) {
        const CThessenParam p = Snapshot();
        status->triggered = (block[0] & 8u) ? 1 : 0;
        status->hardwareStatus = static_cast<uint16_t>(block[1]);
        status->memoryProgress = MemoryProgress(p, block[2]);
        status->penBegin[0] = counters[8];
        status->penEnd[0] = counters[9];
        for (int i = 0; i < 4; ++i) status->frequency[i] = counters[i];
    }
    // Bit 0 wins over bit 1: a status of 3 gives run state 3, a status of 2 gives 1, and 0 gives
    // 2.
    status->runState = (block[0] & 1u) ? 3 : (block[0] & 2u) ? 1 : 2;
    return ok ? 1 : 0;
}

int COVThessenImp::GetStatus(DeviceStatus* status) {
    if (!status) return 0;
    *status = DeviceStatus{};
    int result = 0;
    if (IsDownloading()) {
        // No hardware access while the FPGA is being configured.
        *status = StatusCache();
    } else {
        // A download that was still on its way when the block was read may be what the
        // block does not show yet: it is not asked for once more.
        const bool pending = IsImagePending();
        DeviceInfoBlock block{};
        // An analyzer that does not answer, or answers with another type code, counts as absent.
        // Clearing initialised_ has it set up again when it comes back.
        if (!ReadInfo(block.data()) ||
            GetInfoValue(block.data(), kDeviceTypeOffset, 4) != model().typeCode) {
            initialised_ = false;
            status->presence = 0;
            status->runState = 2;
        } else {
            if (GetInfoValue(block.data(), kFpgaVersionOffset, 4) == kFpgaUnconfigured) {
                status->presence = 1;
                // Without this LoadImage would take the image for loaded and leave the FPGA
                // unconfigured.
                if (!pending) ForgetLoadedImage();
            } else {
                status->presence = 2;
            }
            const CThessenParam p = Snapshot();
            // Runs at every poll, so a parameter change that needs another image starts its
            // download before the user presses Start. Nothing is queued while the right image is
            // loaded.
            LoadImage(p);
            if (!initialised_) {
                SetThresholds(p.PODAVOLTAGE, p.PODBVOLTAGE);
                Reset();
                initialised_ = true;
            }
            result = ReadRunStatus(status);
            SetStatusCache(*status);
        }
    }
    // Applied on every path, so even a cached status shows the channel mode of the current
    // parameters.
    SetStatusChannelMode(status);
    status->valid = 1;
    return result;
}

BOOL COVThessenImp::Serialize(IOVStorage* storage, const wchar_t* request) {
    if (!storage) return FALSE;
    const int64_t mode = GetSerializeMode(request ? request : L"");
    // Start as null, so a child storage that could not be made or opened is recognised below.
    IOVStorage* modelChild = nullptr;
    IOVStorage* dataChild = nullptr;
    if (IsSaveMode(mode)) {
        storage->CreateStorage(model().name, &modelChild);
        storage->CreateStorage(kSourceDataStorage, &dataChild);
    } else if (IsLoadMode(mode)) {
        storage->OpenStorage(model().name, &modelChild);
        storage->OpenStorage(kSourceDataStorage, &dataChild);
    } else {
        return FALSE;
    }
    StoragePtr model(modelChild), data(dataChild);
    bool ok = model && data;
    if (data) {
        const auto reader = FirstReader();
        // `ok` stands last so that the data is still saved or loaded when the model storage is
        // missing; the result is FALSE all the same.
        ok = reader && reader->Serialize(data.get(), request) && ok;
        data.reset();
    }
    if (model) {
        // Fetched before the lock, because GetParameters takes paramMutex_ itself. The lock then
        // keeps edits out while the record is saved or loaded.
        const auto params = GetParameters();
        std::lock_guard lock(paramMutex_);
        ok = params->Serialize(model.get(), request) && ok;
        model.reset();
    }
    return ok ? TRUE : FALSE;
}

}  // namespace Orvane3
