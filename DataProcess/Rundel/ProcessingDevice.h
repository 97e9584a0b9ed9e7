// The processing module: a project node that runs one processor library over its inputs.
// The device item names the library (attribute PROCPATH, a library inside the processor
// folders); the processor describes itself (IBasicDataManager::Query with
// procfw::kDescriptionQuery): its inputs, which the node binds by name to data sets, its one
// output, and optionally a property sheet and a setup view of its own.  The node's output bus
// is a chained reader of the data manager carrying that processor; every binding and every
// setting reconfigures it.  The sheet's values and the setup view's condition are saved with
// the project ("Rundel.xml").
//
// Threads.  Everything runs on the user-interface thread except IDevice::OnMessage for the
// data messages, which come on the delivering thread and are passed on there; the input table
// is only read then.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/DataManager.h"
#include "common/IDevice.h"
#include "common/ISetupView.h"
#include "common/IView.h"
#include "common/PropertyAccess.h"
#include "common/xml/XMLDocument.h"
#include "platform/loader.h"

namespace rundel {

// Options of the module.
enum : uint32_t { OPTION_SHEET = 1, OPTION_VIEW = 2 };

// The stream of the module's settings in its node's storage.
inline constexpr const wchar_t* kSettingsStream = L"Rundel.xml";

class CDevice final : public Orvane3::IDevice,
                      public Orvane3::IPropertyAccess,
                      public Orvane3::ISetupCallBack {
public:
    struct Input {
        int32_t index = 0;
        uint32_t dataId = 0;
        std::wstring name, dataType, childType, matchType, matchData;
    };

    explicit CDevice(const wchar_t* itemText);
    ~CDevice() override;
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // IDevice
    BOOL Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) override;
    BOOL Open(Orvane3::ICallBack* host) override;
    void Release() override;
    std::wstring GetInfo() override;
    BOOL GetTypeInfo(Orvane3::DeviceTypeInfo* info) override;
    BOOL Command(const wchar_t* command) override;
    BOOL UpdateInput(const wchar_t* buses) override;
    BOOL GetOutBusDataId(const wchar_t* busName, uint32_t* dataId) override;
    std::wstring GetState() override;
    BOOL OnMessage(uint32_t id, int32_t peer, const Orvane3::MessageArg& first,
                   const Orvane3::MessageArg& second) override;

    // IPropertyAccess
    BOOL GetProperties(std::wstring* xml) override;
    BOOL SetProperty(const wchar_t* path, const wchar_t* value, std::wstring* error) override;
    void ClearShown() override;

    // ISetupCallBack
    int Reserved1(uint32_t, uint32_t) override { return 0; }
    int Reserved2(uint32_t, uint32_t) override { return 0; }
    int Invoke(uint32_t code, const Orvane3::MessageArg& first,
               const Orvane3::MessageArg& second) override;

    // The texts the module builds.
    std::wstring BusListText() const;

private:
    void ReadDescription(const std::wstring& text);
    void BuildInfo();
    void OpenSetupView();
    void SetViewCaption();
    void Apply();
    BOOL Post(uint32_t id, int32_t peer, const Orvane3::MessageArg& first,
              const Orvane3::MessageArg& second);
    uint32_t OutputId() const;

    std::wstring nodeName_;
    std::wstring processorPath_;
    platform::Library library_;
    std::wstring info_;
    std::wstring typeTemplate_;
    Orvane3::ICallBack* host_ = nullptr;
    Orvane3::IDataManagerFactory* factory_ = nullptr;
    uint32_t options_ = 0;
    std::wstring viewGuid_;
    Orvane3::IView* view_ = nullptr;
    Orvane3::ISetupView* setupView_ = nullptr;
    std::wstring condition_;  // the setup view's condition, as last saved or loaded
    int32_t sheetShown_ = 0;
    CXMLDocument properties_{L"PROPERTY"};
    int32_t inputsChanged_ = 0;
    mutable std::mutex inputsLock_;  // inputs_ against the data messages
    std::vector<Input> inputs_;
    Orvane3::DataSetRef output_;
    std::wstring outputName_, outputType_, outputChildType_;
    std::wstring stateTemplate_;
};

}  // namespace rundel
