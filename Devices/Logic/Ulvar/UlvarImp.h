// The bus-split processing module: its node takes the data sets of other nodes as inputs and
// splits each input into the buses the user assigns, one bus assignment view per input.  Every
// assigned bus is an output bus: a chained reader over the input's data set whose processor is
// the library the device item's PROCPATH names (the bus-split processor), configured with the
// bus's channel mask.  The node is transparent: the data messages of an input are passed on
// for the output buses of that input, every other message unchanged.
//
// Without a bus assignment view in the installation, an input keeps the assignment the module
// would have handed the view (one pod of the input's width and the module's bus list).
//
// Threads.  Everything runs on the user-interface thread except IDevice::OnMessage, which comes
// on the thread of the arriving data message; a lock keeps the input and output tables whole
// for it.  No lock is held across a call into the node.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/DataManager.h"
#include "common/IDevice.h"
#include "common/IVestrel.h"
#include "common/IView.h"
#include "common/PropertyAccess.h"

namespace Orvane3 {

class UlvarImp;

// The view callback of one input.
class CBusViewCallBack final : public IModleCallBack {
public:
    CBusViewCallBack(uint32_t input, UlvarImp* module) : input_(input), module_(module) {}
    int Notify(WPARAM, LPARAM) override { return 0; }
    int Query(WPARAM, int*) override { return 0; }
    int OnChanged(int event, const wchar_t* text) override;
    virtual ~CBusViewCallBack() = default;

private:
    uint32_t input_;
    UlvarImp* module_;
};

// The processor settings sheet (its mode is kept and read by nothing else).
class SettingManager {
public:
    virtual ~SettingManager() = default;
    virtual BOOL Init(ICallBack* host);
    virtual BOOL Show();

private:
    CPropertyAccess sheet_;
    uint32_t mode_ = 0;
};

// One bus of an assignment.
struct BusItem {
    std::wstring name;
    std::wstring mask;
    int32_t width = 0;
};

class UlvarImp final : public IDevice {
public:
    struct Input {
        uint32_t id = 0;
        int32_t width = 0;
        std::wstring caption;
        IView* view = nullptr;
        IVestrel* vestrel = nullptr;
        std::wstring assignment;  // what the module last handed the view
    };
    struct Output {
        uint32_t id = 0;
        int32_t width = 0;
        std::wstring name;
        std::wstring mask;
    };

    explicit UlvarImp(const wchar_t* itemText);
    ~UlvarImp() override;
    UlvarImp(const UlvarImp&) = delete;
    UlvarImp& operator=(const UlvarImp&) = delete;

    BOOL Serialize(IOVStorage* storage, const wchar_t* request) override;
    BOOL Open(ICallBack* host) override;
    void Release() override;
    std::wstring GetInfo() override;
    BOOL GetTypeInfo(DeviceTypeInfo* info) override;
    BOOL Command(const wchar_t* command) override;
    BOOL UpdateInput(const wchar_t* buses) override;
    BOOL GetOutBusDataId(const wchar_t* busName, uint32_t* dataId) override;
    std::wstring GetState() override;
    BOOL OnMessage(uint32_t id, int32_t peer, const MessageArg& first,
                   const MessageArg& second) override;

    // The module's own operations, behind the module interface.
    virtual void ApplyAssignment(uint32_t input);
    virtual void NotifyBusesChanged();
    virtual void RemoveInput(uint32_t input);
    virtual void ResetAssignment(uint32_t input);
    virtual void GetOutBusList(std::wstring* text);
    virtual void AddInput(uint32_t input);
    virtual bool ParseAssignment(const std::wstring& text, std::vector<BusItem>* items);
    virtual bool SetMask(uint32_t dataId, const std::wstring& mask);
    virtual void DropChangedInputs(const std::map<uint32_t, Input>& fresh);
    virtual void AddNewInputs(const std::map<uint32_t, Input>& fresh);
    virtual void AddOutputs(uint32_t input, const std::vector<BusItem>& items);
    virtual void UpdateOutputs(uint32_t input, const std::vector<BusItem>& items);
    virtual void RemoveOutputs(uint32_t input, const std::vector<BusItem>& items);

private:
    friend class CBusViewCallBack;

    BOOL Post(uint32_t id, int32_t peer, const MessageArg& first, const MessageArg& second);
    std::wstring AssignmentText(const Input& input, const std::wstring& buses) const;
    // Hands the input's view the assignment (and keeps it for an input without a view).
    void GiveAssignment(uint32_t input, const std::wstring& text);
    void ShowAssignment();
    // The mask sized to the values of the input's data set.
    std::wstring SizedMask(uint32_t input, const std::wstring& mask);

    std::map<uint32_t, std::unique_ptr<CBusViewCallBack>> callbacks_;
    std::map<uint32_t, Input> inputs_;
    std::map<uint32_t, std::map<uint32_t, Output>> outputs_;
    mutable std::mutex lock_;  // inputs_ and outputs_ against OnMessage
    std::wstring info_;
    std::wstring item_;
    std::wstring processorPath_;
    ICallBack* host_ = nullptr;
    SettingManager settings_;
    IDataManagerFactory* factory_ = nullptr;
    std::wstring busList_;
    int32_t outputsChanged_ = 1;
    std::wstring stateTemplate_;
    std::wstring typeTemplate_;
};

}  // namespace Orvane3
