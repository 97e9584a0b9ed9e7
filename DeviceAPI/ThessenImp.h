// The device implementation of a register-model driver: it binds the I/O-interface and
// protocol libraries, selects the analyzer a DEVICE_INFO text names, owns the capture
// parameters, the trigger manager, the sample-memory parser and the raw data set, runs the
// steps of a capture start in their fixed order, fills the status and hardware records the
// front turns into XML, and saves and loads its parameters and data inside a project.
//
// A capture start, in this order (the first step that fails ends it, nothing is undone):
//   the trigger image is built (compiled by "Trigger", or an SPI or queue block) before
//   anything reaches the analyzer; then the FPGA image request (queued, not awaited), the
//   memory block, the clock block, the trigger image, the two thresholds, the read command
//   {0, 1, 0, 0}, the reset bit and the start bit.
//
// Threads: Start, Halt and ReadOut come from the module's capture thread, GetStatus from its
// 200 ms timer, the settings and Serialize from its user-interface thread.  The parameter
// record is guarded by a lock (LockParameters); the capture steps work on a copy taken when
// they begin.  The status cache and the parts made by Connect are guarded as well.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceAPI/DataParser.h"
#include "DeviceAPI/ThessenBase.h"
#include "DeviceAPI/ThessenParam.h"
#include "DeviceAPI/TriggerManager.h"
#include "common/DataManager.h"
#include "common/IThessen.h"
#include "common/SerializeEnableObject.h"

namespace Orvane3 {

inline constexpr const wchar_t* kSourceDataStorage = L"SourceDataManager";

// Where a driver finds the process's data manager factory (null when the data manager is not
// loaded).
using FactorySource = std::function<IDataManagerFactory*()>;

class COVThessenImp : public CThessenBase, public SerializeEnableObject {
public:
    COVThessenImp(const ModelRecord& model, std::filesystem::path driverFolder,
                  FactorySource factory);
    ~COVThessenImp() override;

    // Binds the libraries (once per object), selects the analyzer of the text (INTERFACE_INDEX,
    // COMMUNICATION_INDEX required, DEVICE_ID optional; no text: the null objects), makes new
    // parameters, trigger manager and parser, and the raw data set.  0 when the text is no
    // DEVICE_INFO, the configuration file cannot be read or there is no data manager.
    virtual int Connect(const wchar_t* deviceInfo);
    // As Connect, keeping parameters, trigger manager, parser and data set.
    virtual int ChangeDevice(const wchar_t* deviceInfo);
    // The capture start; 1 when every step succeeded.
    virtual int Start();
    virtual int ReadOut();
    virtual int Stop();
    virtual int GetReadProgress();
    virtual int Resume();
    virtual int GetHardwareInfo(DeviceHardwareInfo* info);
    virtual int GetStatus(DeviceStatus* status);
    virtual int GetTriggerType(uint32_t* type);
    virtual int GetDataId(int32_t index, uint32_t* id);
    virtual int SetTriggerText(const char* text);
    virtual void SetStatusChannelMode(DeviceStatus* status);
    virtual int ReadRunStatus(DeviceStatus* status);
    // The live record; read or change it only under LockParameters.
    virtual std::shared_ptr<CThessenParam> GetParameters();

    // Saves (MODE 1 to 5) or loads (129 to 133) the raw data set ("SourceDataManager") and the
    // parameters (a child storage named by the model).  TRUE when both parts succeeded.
    BOOL Serialize(IOVStorage* storage, const wchar_t* request) override;

    // The lock of the parameter record.
    std::unique_lock<std::mutex> LockParameters() const;
    // A copy of the record taken under the lock.
    CThessenParam Snapshot() const;
    // Why the last failing Connect, Start or ReadOut failed.
    std::wstring LastError() const;

    // Parts, for the front and tests.
    std::shared_ptr<CTriggerManager> TriggerManager() const;
    std::shared_ptr<CDataParser> Parser() const;
    size_t DataSetCount() const;

protected:
    virtual int BindLibraries();
    virtual int CreateDataManagers();
    virtual void DescribeData(IWriteDataManager* writer);
    virtual std::shared_ptr<CDataParser> MakeParser();

    // Connect and ChangeDevice; `fresh` makes new parameters, trigger manager and parser.
    int Attach(const wchar_t* deviceInfo, bool fresh);
    void SetError(std::wstring text);
    void SetStatusCache(const DeviceStatus& status);
    DeviceStatus StatusCache() const;
    // The first data set's managers (null when there is none).
    std::shared_ptr<IReadDataManager> FirstReader() const;
    std::shared_ptr<IWriteDataManager> FirstWriter() const;
    void GetDataLists(std::vector<std::shared_ptr<IReadDataManager>>& readers,
                      std::vector<std::shared_ptr<IWriteDataManager>>& writers) const;

    std::atomic<bool> initialised_{false};

private:
    FactorySource factorySource_;
    IDataManagerFactory* factory_ = nullptr;
    bool bound_ = false;

    // Lock order: paramMutex_, partsMutex_ and statusMutex_ are each taken alone.
    mutable std::mutex paramMutex_;
    std::shared_ptr<CThessenParam> params_;

    mutable std::mutex partsMutex_;  // the parts, the lists and the error text
    std::shared_ptr<CTriggerManager> trigger_;
    std::shared_ptr<CDataParser> parser_;
    std::vector<std::shared_ptr<IReadDataManager>> readers_;
    std::vector<std::shared_ptr<IWriteDataManager>> writers_;
    std::vector<IOInterfacePtr> interfaces_;
    std::vector<CommunicationPtr> protocols_;
    std::wstring error_;

    mutable std::mutex statusMutex_;
    DeviceStatus statusCache_;
};

// The raw data set's description: DATA_INFO with the declaration line, for 32 or 16 channels.
std::wstring DataInfoText(const ModelRecord& model);

}  // namespace Orvane3
