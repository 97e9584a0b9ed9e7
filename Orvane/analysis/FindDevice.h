// The find node (built-in node 5, "Find"): find groups, each searching one input bus between
// two bounds with a condition edited in the finder's setup view; the results of the active
// group in a virtual list docked on the left (rows are made only when the list shows them),
// the active group or result in the property pane.  The waveform view asks the node for its
// groups, for the results inside a time range and for one result's sheet, and is told when the
// user double-clicks a result.  Nothing of it is saved with the project.
//
// Threads: list events, tool-bar commands, dialogs, sheet edits and the periodic refresh run on
// the user-interface thread; queries and mark notices arrive on the sender's thread.  Every
// path that touches the groups takes the node's lock (recursive); no dialog, list or property
// pane call is made while it is held.  Search workers only mark the list for the next refresh.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "Orvane/analysis/BusList.h"
#include "Orvane/analysis/FindGroup.h"
#include "Orvane/analysis/MarkList.h"
#include "Orvane/analysis/NodeSupport.h"
#include "Orvane/framework/BaseDevice.h"
#include "common/DataManager.h"
#include "common/IOVGorlan.h"
#include "common/ISetupView.h"
#include "common/IVirListCtrl.h"
#include "common/PropertyAccess.h"

class COVFindDevice;

// The initialisation dialog of a new group: its bus and its two bounds, asked in the layout
// view as a small modal form.
class CFindInit final : public Orvane3::IOVGorlanCallBack {
public:
    explicit CFindInit(COVFindDevice& node) : node_(node) {}
    // Opens the hidden form view and gives it its layout; false without a view or a form.
    bool Open();
    bool HasLayout() const { return layout_ != nullptr; }
    // Runs the dialog for a new group; true when the user accepted a bus the node knows.
    bool Run(FindGroup& group);
    void Close();

    void OnToolBarCommand(const wchar_t* message, const wchar_t* value) override;
    int Reserved(WPARAM, LPARAM, LPARAM) override { return 1; }

    Orvane3::IView* View() const { return view_; }

private:
    COVFindDevice& node_;
    Orvane3::IView* view_ = nullptr;
    Orvane3::IOVGorlan* layout_ = nullptr;
    FindGroup* group_ = nullptr;
    bool accepted_ = false;
    std::wstring bus_, start_, end_;
};

class COVFindDevice final : public CBaseDevice,
                            public Orvane3::IVirListCallBack,
                            public Orvane3::ISetupCallBack {
public:
    explicit COVFindDevice(AnalysisNodeOptions options = {});
    ~COVFindDevice() override;

    BOOL Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) override;
    BOOL Create(const wchar_t* itemText, uint32_t id, ProjectHost* host) override;
    BOOL Open() override;
    BOOL Close(BOOL stop) override;
    BOOL GetStateText(std::wstring& text) override;
    BOOL OnMessage(const Orvane3::MessageRecord& record) override;
    BOOL CallModule(const Orvane3::MessageRecord&) override { return TRUE; }
    // A node was renamed: the bus texts and the mark names are read again.
    void OnNodeChanged(uint32_t id, const wchar_t* attribute) override;
    BOOL LoadOwnInfo();

    // The project's refresh every 100 ms (user-interface thread): the tool bar's enable
    // states, a changed link set rebuilds the bus list, a dirty list gets its new row count.
    void Refresh();
    void RefreshCount();

    // IVirListCallBack.
    void OnToolBarCommand(const wchar_t* message, const wchar_t* value) override;
    void OnCellChanged(int64_t, const wchar_t*, const wchar_t*) override {}
    void OnDeleteItems(const std::vector<int64_t>&) override {}
    void OnGetMenu(const wchar_t*, std::wstring*) override {}
    void GetItemText(int64_t row, std::wstring* text) override;
    int OnCacheHint(int64_t, int64_t) override { return 1; }
    int OnInvoke(const wchar_t* event, intptr_t item, intptr_t param) override;

    // ISetupCallBack: nothing is asked of the node.
    int Reserved1(uint32_t, uint32_t) override { return TRUE; }
    int Reserved2(uint32_t, uint32_t) override { return TRUE; }
    int Invoke(uint32_t, const Orvane3::MessageArg&, const Orvane3::MessageArg&) override {
        return TRUE;
    }

    // Makes an id active: its sheet in the property pane, a group's results in the list.
    void Activate(uint32_t findId);
    // The sheet of a result id whose group exists (empty otherwise).
    std::wstring BuildSheet(uint32_t findId);
    // A property edit of the shown sheet.
    BOOL OnPropertyChanged(const std::wstring& path, const std::wstring& value);

    // For the tests.
    template <class F>
    auto WithGroup(uint32_t id, F&& f) {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = groups_.find(id);
        return f(it == groups_.end() ? nullptr : it->second.get());
    }
    std::vector<uint32_t> GroupIds();
    uint32_t ActiveId() const { return active_.load(); }
    CPropertyAccess& Sheet() { return sheet_; }
    CBusList& Buses() { return buses_; }
    CMarkList& Marks() { return marks_; }
    CFindInit& Init() { return init_; }
    Orvane3::IVirListCtrl* List() const { return list_; }

private:
    friend class CFindInit;
    void AddGroup();
    void DeleteActiveGroup();
    // Stops every search, then destroys the groups (each waits for its worker).
    void EndGroups();
    void SetUpCondition();
    void RefreshHistory();
    void ForMarkBounds(uint32_t mark, const std::function<void(FindGroup&, bool isBegin)>& f);
    bool DataComplete(uint32_t dataId, int64_t& end);

    AnalysisNodeOptions options_;
    std::recursive_mutex lock_;
    FindContext context_;
    FindGroupMap groups_;
    uint32_t nextGroup_ = 0;
    std::atomic<uint32_t> active_{0};
    std::atomic<bool> listDirty_{false};
    std::atomic<bool> viewDirty_{false};  // the views must read the results again
    Orvane3::IDataManagerFactory* factory_ = nullptr;
    Orvane3::IView* listView_ = nullptr;
    Orvane3::IVirListCtrl* list_ = nullptr;
    CPropertyAccess sheet_;
    CMarkList marks_;
    CBusList buses_;
    CFindInit init_{*this};
    // The setup views by their GUID text, each opened once.
    std::map<std::wstring, std::pair<Orvane3::IView*, Orvane3::ISetupView*>> setupViews_;
    uint64_t links_ = 0;
    int shownStates_ = -1;  // the tool bar's enable states as last set
    // The data sets whose capture ended, and where (cleared by a new update or a reset).
    std::mutex endsLock_;
    std::map<uint32_t, int64_t> ends_;
};
