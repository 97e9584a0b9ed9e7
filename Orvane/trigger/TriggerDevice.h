// The trigger node (built-in node 2, "Trigger"): hardware nodes register with it
// (OV_MSG_TRIGGER_DEVICE_LOGIN), it builds the trigger builders of the catalogue beside the
// program ("Trigger/SystemTriggerList.xml", versions per model in
// "Trigger/DeviceTriggerInfo.xml"), shows them in the trigger management view, checks the
// chosen builder's text with the compiler for the selected node's model and sends it in the
// node's trigger information (OV_MSG_TRIGGER_DEVICE_SET_INFO).  Nodes that offer a builder
// register with OV_MSG_TRIGGER_BUILDOR_LOGIN; flow charts are added, imported, exported,
// renamed and deleted from the tool bar.
//
// The per-user copy of the catalogue ("Halvorne/OV3/SystemTriggerList.xml" in the user's
// application data folder, never the program folder) is written when the node closes; it
// keeps the catalogue's own items and the user's custom triggers, whose definitions lie in
// "Halvorne/OV3/Triggers".  The next start reads the custom triggers back from it.
//
// Threads: messages arrive on the sender's thread and take the node's lock (recursive); the
// view callbacks and the compile check run on the user-interface thread and take it too.  No
// lock is held while a message goes to another node.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Orvane/framework/BaseDevice.h"
#include "Orvane/trigger/BraxelBuilder.h"
#include "Orvane/trigger/CompileCheck.h"
#include "Orvane/trigger/TriggerBuilder.h"
#include "common/IPloven.h"
#include "common/PropertyAccess.h"
#include "common/xml/XMLDocument.h"

enum TriggerNodeMessage : uint32_t {
    TRIGGER_MSG_DEVICE_LOGIN = 110,
    TRIGGER_MSG_DEVICE_GET_INFO = 111,
    TRIGGER_MSG_DEVICE_SET_INFO = 112,
    TRIGGER_MSG_DEVICE_ACTIVE_MANAGER = 113,
    TRIGGER_MSG_DEVICE_INFO_CHANGE = 114,
    TRIGGER_MSG_BUILDOR_LOGIN = 120,
    TRIGGER_MSG_BUILDOR_GET_INFO = 121,
    TRIGGER_MSG_SOURCE = 130,
    TRIGGER_MSG_RANGER = 131,
    TRIGGER_MSG_DATA_GET_LIST = 150,
};

inline constexpr const wchar_t* kTriggerCheckFailedText = L"触发设置有误！请检查触发参数。";
inline constexpr const wchar_t* kTriggerCheckFailedCaption = L"触发错误";
// No item (an answer of the tool bar commands).
inline constexpr uint32_t kNoItem = 0xFFFFFFFFu;
inline constexpr const wchar_t* kUserCataloguePath = L"Halvorne\\OV3\\SystemTriggerList.xml";
inline constexpr const wchar_t* kUserTriggerFolder = L"Halvorne\\OV3\\Triggers";

struct TriggerNodeOptions {
    // The compiler program and time-out of the compile check (tests give stand-ins).
    std::wstring compiler = L"Trigger.exe";
    DWORD timeoutMs = Orvane3::kCompileCheckTimeoutMs;
    // Without its view the node cannot be created; false lets it work without one.
    bool requireView = false;
};

class COVTriggerDevice final : public CBaseDevice, public Orvane3::IPlovenCallBack {
public:
    explicit COVTriggerDevice(TriggerNodeOptions options = {});
    ~COVTriggerDevice() override;

    BOOL Create(const wchar_t* itemText, uint32_t id, ProjectHost* host) override;
    BOOL Open() override;
    BOOL Close(BOOL stop) override;
    BOOL GetStateText(std::wstring& text) override;
    BOOL OnMessage(const Orvane3::MessageRecord& record) override;
    // A renamed analyzer is offered under its new name.
    void OnNodeChanged(uint32_t id, const wchar_t* attribute) override;
    BOOL LoadOwnInfo();

    // IPlovenCallBack.
    void OnToolBarCommand(const wchar_t* message, const wchar_t* value) override;
    int OnItemEvent(uint32_t id, const wchar_t* event) override;
    int GetItemMenu(uint32_t id, std::wstring* menu) override;
    int OnItemRenamed(uint32_t id, const wchar_t* label) override;

    struct Entry {
        uint32_t node = 0;
        std::wstring type = L"LOGIC", options, model, displayName;
        double rate = 0;  // the node's sample rate (RATE of TRIGGER); 0: the model's default
        Orvane3::CTriggerBuilder* builder = nullptr;
        std::unique_ptr<CXMLDocument> info = std::make_unique<CXMLDocument>(L"INFO");
    };

    // Catalogue and tree.
    void LoadTriggerCatalogue();
    uint32_t AddTriggerItem(std::unique_ptr<Orvane3::CTriggerBuilder> builder,
                            const std::wstring& kind, const std::wstring& type,
                            const std::wstring& kindText);
    BOOL DeleteTriggerItem(uint32_t id);
    std::wstring BuildTriggerTree(const std::wstring& type, const std::wstring& model);
    // The source-builder library for a data set whose first source has `sourceType`, of the
    // data type and child type asked; empty when none.
    std::wstring FindDataSourceBuilder(const std::wstring& sourceType, const std::wstring& dataType,
                                       const std::wstring& childType) const;
    // A data trigger from a request (OV_MSG_TRIGGER_SOURCE): a root with the data-set ID, its
    // DATATYPE and CHILDTYPE, and what the source builder reads further.  The item's id, or
    // kNoItem when no builder took the data set (it is given back).
    uint32_t OnTriggerSource(const std::wstring& request);
    // A data set's range set for trigger (OV_MSG_TRIGGER_RANGER: the data id and
    // <RANGER BEGIN=".." END=".."/> in the data's own samples): the data trigger of the value
    // where it begins, made current, shown and sent.  The item, or kNoItem.
    uint32_t OnTriggerRange(uint32_t id, const std::wstring& range);
    void ShowDeviceTriggers();

    // Checks the builder and, when it passes, makes it the current node's trigger and sends it.
    // With `showMessage` a failure is shown to the user.  The compiler runs on a thread of its
    // own while the window goes on serving (IMainFrameHost::PumpUntil); no lock is held
    // meanwhile.
    bool CheckAndSend(bool showMessage);
    bool SendTriggerToDevice(Entry& entry);
    Orvane3::CompileCheckResult CompileCheck(Orvane3::CTriggerBuilder& builder,
                                             const std::wstring& model, double rate = 0);

    // The tool bar's trigger commands.  Each answers whether it did what it was asked;
    // LastActionError() says why not (the user is shown it too).
    // A new flow chart in the current type ("流程图触发_<n>"), made current and shown.
    uint32_t AddBraxelTrigger();
    // A flow chart read from a ".trig" file (a dialog asks when `path` is empty).
    uint32_t ImportBraxelTrigger(const std::wstring& path = L"");
    bool DeleteBraxelTrigger();
    bool RenameBraxelTrigger();
    // The current trigger kept: a flow chart to a ".trig" file (a dialog asks when `path` is
    // empty), a definition-file trigger as a custom trigger with its current values.
    uint32_t ExportCurrentTrigger(const std::wstring& path = L"");
    // An item's new caption; refused when empty or when another item of its type has it.
    bool RenameItem(uint32_t id, const std::wstring& label);
    const std::wstring& LastActionError() const { return lastActionError_; }
    void SetCurrentBuilder(uint32_t item);

    // For the tests.
    Orvane3::CTriggerBuilder* Builder(uint32_t item);
    Orvane3::CTriggerBuilder* DefaultBuilder(const std::wstring& type);
    Orvane3::CTriggerBuilder* CurrentBuilder() const { return current_; }
    const Entry* FindEntry(uint32_t node) const;
    const Entry* CurrentEntry() const;
    std::vector<uint32_t> ItemIds(const std::wstring& kind, const std::wstring& type);
    const std::wstring& LastCheckError() const { return lastCheckError_; }
    CXMLDocument& Catalogue() { return catalogue_; }
    CPropertyAccess& Sheet() { return sheet_; }
    // An edit in the property pane of the current builder's sheet: a value the builder takes is
    // checked and sent at once.
    BOOL OnBuilderPropertyChanged(const std::wstring& path, const std::wstring& value);

private:
    void OnDeviceLogin(uint32_t node, bool registered);
    // The trigger management pane comes forward when it is hidden ("设置触发" of an analyzer).
    void ShowManagerPane();
    // The current node's bus list to a builder (a new or read flow chart offers its buses).
    void GiveBusList(Orvane3::CTriggerBuilder& builder);
    void OnBuilderLogin(uint32_t node, bool registered);
    std::wstring GetBuilderInfo(uint32_t node);
    void UpdateItemButtons(uint32_t id);
    void MergeUserCatalogue();
    void SaveUserCatalogue();
    std::unique_ptr<Orvane3::CBraxel> NewBraxel(const std::wstring& type);
    std::wstring CurrentType();
    std::wstring TypeOfItem(uint32_t id);
    bool CaptionTaken(const std::wstring& type, const std::wstring& caption, uint32_t except);
    void Refuse(const std::wstring& why);
    void RefreshDeviceEntry(Entry& entry);
    void RefreshDeviceCombo();
    void ShowBuilderProperties();
    std::wstring GetDeviceBusList(uint32_t node);
    XmlNodeId FindItemElement(uint32_t id) const;
    std::wstring FindSourceDataType(uint32_t id);
    Orvane3::IDataManagerFactory* factory_ = nullptr;

    TriggerNodeOptions options_;
    mutable std::recursive_mutex lock_;
    std::map<uint32_t, Entry> entries_;
    uint32_t currentNode_ = 0;  // 0: none
    Orvane3::CTriggerBuilder* current_ = nullptr;
    // kind -> type -> builders in order of addition.
    std::map<std::wstring, std::map<std::wstring, std::vector<Orvane3::CTriggerBuilder*>>> groups_;
    std::map<std::wstring, Orvane3::CTriggerBuilder*> defaults_;
    std::map<uint32_t, std::unique_ptr<Orvane3::CTriggerBuilder>> items_;
    uint32_t itemCounter_ = 0;
    CXMLDocument catalogue_{L"LIST"};
    CXMLDocument versions_{L"INFO"};
    CXMLDocument sources_{L"LIST"};
    Orvane3::IView* view_ = nullptr;
    Orvane3::IPloven* ploven_ = nullptr;
    std::wstring lastCheckError_;
    std::wstring lastActionError_;
    std::atomic<bool> checking_{false};
    CPropertyAccess sheet_;
};
