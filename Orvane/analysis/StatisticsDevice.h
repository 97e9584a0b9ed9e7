// The statistics node (built-in node 6, "Statistics"): a list of statistics items, each running
// a statistics plug-in of the "Statistics" folder over one input bus as its data grows; the
// list and the chart of the selected item's result in one view, the item's settings in the
// property pane.  Nothing of it is saved with the project.
//
// Threads: list events, sheet edits, link changes and the periodic refresh run on the
// user-interface thread; data messages arrive on the sender's thread.  Both take the node's
// lock (recursive) around the items; the items' workers are reached only through the items'
// own flags.  The list and the chart are called from the user-interface thread only.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Orvane/analysis/BusList.h"
#include "Orvane/analysis/NodeSupport.h"
#include "Orvane/analysis/StatisticsItem.h"
#include "Orvane/framework/BaseDevice.h"
#include "common/IAubrel.h"
#include "common/IPallix.h"
#include "common/PropertyAccess.h"

class CStatisticsDevice final : public CBaseDevice, public Orvane3::IPallixCallBack {
public:
    explicit CStatisticsDevice(AnalysisNodeOptions options = {});
    ~CStatisticsDevice() override;

    BOOL Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) override;
    BOOL Create(const wchar_t* itemText, uint32_t id, ProjectHost* host) override;
    BOOL Open() override;
    BOOL Close(BOOL stop) override;
    BOOL GetStateText(std::wstring& text) override;
    BOOL OnMessage(const Orvane3::MessageRecord& record) override;
    // The node's message table and input bus from its own resource text.
    BOOL LoadOwnInfo();

    // The project's refresh every 100 ms (user-interface thread): link changes, the list, and
    // the chart of the selected item.
    void Refresh();
    void OnLinksChanged();

    // IPallixCallBack.
    void OnToolBarCommand(const wchar_t* message, const wchar_t* value) override;
    void OnCellChanged(int32_t item, const wchar_t* message, const wchar_t* value) override;
    void OnDeleteItems(const std::vector<int32_t>& items) override;
    void OnGetMenu(const wchar_t* name, std::wstring* menu) override;
    int OnInvoke(const wchar_t* event, intptr_t item, intptr_t param) override;

    // A property edit of the selected item's sheet.
    BOOL OnItemPropertyChanged(const std::wstring& path, const std::wstring& value);

    // For the tests.
    std::vector<int32_t> ItemNumbers();
    template <class F>
    auto WithItem(int32_t number, F&& f) {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = items_.find(number);
        return f(it == items_.end() ? nullptr : it->second.get());
    }
    int32_t Selected() const { return selected_; }
    CPropertyAccess& Sheet() { return sheet_; }

private:
    std::wstring BuildRow(CStatisticsItem& item);
    std::wstring BuildSheet(CStatisticsItem& item);
    std::wstring KindsOf(uint32_t dataId);
    void SelectItem(int32_t number);
    void DeleteItems(const std::vector<int32_t>& numbers);
    void ChooseItemBus(CStatisticsItem& item);
    void ShowItemResult(CStatisticsItem& item);
    void SetChart(const std::wstring& data, const std::wstring& style = L"");

    AnalysisNodeOptions options_;
    StatisticsContext context_;
    std::recursive_mutex lock_;
    std::map<int32_t, std::unique_ptr<CStatisticsItem>> items_;
    int32_t counter_ = 0;
    std::atomic<int32_t> selected_{0};
    std::atomic<bool> listDirty_{false};
    bool chartShown_ = false;
    Orvane3::IView* view_ = nullptr;
    Orvane3::IPallixManager* list_ = nullptr;
    Orvane3::IAubrel* chart_ = nullptr;
    CPropertyAccess sheet_;
    CBusList buses_;
    uint64_t links_ = 0;
};
