// The measure node (built-in node 4, "Measure"): a list of measurement items, each measuring one
// input bus between two bounds with a measurement plug-in of the "Measure" folder; the list in a
// list view docked on the left, the selected item's settings in the property pane, the results
// saved as a CSV file.  The waveform view adds items for ranges the user drew
// (OV_MSG_MEASURE_ADDITEM); the node restarts the measurements of a bus when its data changes
// and follows the marks its bounds name.  Nothing of it is saved with the project.
//
// Threads: list events, sheet edits, the CSV and the periodic refresh run on the
// user-interface thread; data and mark messages arrive on the sender's thread.  Every path that
// touches the items takes the node's lock (recursive), so an item is never destroyed while a
// message handler uses it; the list and the property pane are called only from the
// user-interface thread.  Results arrive from the items' workers and only mark the list for the
// next refresh.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Orvane/analysis/BusList.h"
#include "Orvane/analysis/MarkList.h"
#include "Orvane/analysis/MeasureItem.h"
#include "Orvane/analysis/NodeSupport.h"
#include "Orvane/analysis/PluginCatalogue.h"
#include "Orvane/framework/BaseDevice.h"
#include "common/IPallix.h"
#include "common/PropertyAccess.h"

class CMeasureDevice final : public CBaseDevice, public Orvane3::IPallixCallBack {
public:
    explicit CMeasureDevice(AnalysisNodeOptions options = {});
    ~CMeasureDevice() override;

    BOOL Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) override;
    BOOL Create(const wchar_t* itemText, uint32_t id, ProjectHost* host) override;
    BOOL Open() override;
    BOOL Close(BOOL stop) override;
    BOOL GetStateText(std::wstring& text) override;
    BOOL OnMessage(const Orvane3::MessageRecord& record) override;
    // The node's message table and input bus from its own resource text.
    BOOL LoadOwnInfo();

    // The project's refresh every 100 ms (user-interface thread): a changed link set rebuilds
    // the bus list, a dirty list is filled again.
    void Refresh();
    // The links into the node changed: the bus list is rebuilt and every item's bus refreshed.
    void OnLinksChanged();

    // IPallixCallBack.
    void OnToolBarCommand(const wchar_t* message, const wchar_t* value) override;
    void OnCellChanged(int32_t item, const wchar_t* message, const wchar_t* value) override;
    void OnDeleteItems(const std::vector<int32_t>& items) override;
    void OnGetMenu(const wchar_t* name, std::wstring* menu) override;
    int OnInvoke(const wchar_t* event, intptr_t item, intptr_t param) override;

    // A property edit of the shown item's sheet (the handler of the property access).
    BOOL OnItemPropertyChanged(const std::wstring& path, const std::wstring& value);
    // Writes the results as CSV to the path; FALSE with the reason when it cannot.
    BOOL SaveResults(const std::wstring& path, std::wstring* error);

    // For the tests: the items' numbers, one item (under the node's lock), the shown number.
    std::vector<uint32_t> ItemNumbers();
    template <class F>
    auto WithItem(uint32_t number, F&& f) {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = items_.find(number);
        return f(it == items_.end() ? nullptr : it->second.get());
    }
    uint32_t ShownNumber() const { return shown_; }
    CPropertyAccess& Sheet() { return sheet_; }
    CBusList& Buses() { return buses_; }

private:
    uint32_t AddItem(std::unique_ptr<MeasureItem> item);
    void DeleteItems(const std::vector<int32_t>& numbers);
    void ShowItem(uint32_t number);
    void RefreshTypeOptions(MeasureItem& item, const std::wstring& oldOptions);
    void RefreshItemBus(MeasureItem& item);
    void ForMarkBounds(uint32_t mark, const std::function<void(MeasureItem&, bool isStart)>& f);
    void DestroyAllItems();

    AnalysisNodeOptions options_;
    MeasureContext context_;
    std::recursive_mutex lock_;
    std::map<uint32_t, std::unique_ptr<MeasureItem>> items_;
    uint32_t lastNumber_ = 0;
    std::atomic<bool> listDirty_{false};
    Orvane3::IPallixManager* list_ = nullptr;
    Orvane3::IView* view_ = nullptr;
    CPropertyAccess sheet_;
    CMarkList marks_;
    CBusList buses_;
    std::atomic<uint32_t> shown_{0};
    uint64_t links_ = 0;
};
