// The tree of rows of the waveform view: one row per data set the node receives and, under a
// bus or decoded row, the child rows its painter asks for.  Each row binds a reader opened by
// id from the data manager, a painter made by the row painter library and a row of the frame.
//
// Threads.  Everything runs on the user-interface thread except SetRowDataEnd, which comes on
// the thread that delivers the data messages.  One (re-entrant) lock guards the tree, so that a
// data update never meets a row being rebuilt or destroyed; painters never wait for the
// user-interface thread while it is held.  The redraw-pending flag is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Views/Wendrick/IWendrick.h"
#include "common/DataManager.h"
#include "common/IDevice.h"
#include "platform/plugin.h"

namespace Orvane3::lessivo {

struct RowNode {
    DataSetRef data;  // the row's count of its data set; none for the root
    std::wstring caption, tip;
    IRowItemImp* painter = nullptr;
    IRowItem* frameRow = nullptr;
    double rate = 1.0;
    std::atomic<int64_t> end{0};
    uint32_t flags = 1;  // bit 0: named by the latest BUSES text
    std::vector<std::unique_ptr<RowNode>> children;

    // The data set's id (0: none) and its reader.
    uint32_t id() const { return data ? data.id() : 0; }
    IBasicDataManager* reader() const { return data.get(); }
};

// The messages the tree sends for the trigger marks.
enum : uint32_t {
    kMsgTriggerSubscribe = 122,
    kMsgTriggerClearSubscribe = 123,
};

// What a row's item flags start as when its data has no trigger mark (no mark id: 255 and
// above draw no mark line).
inline constexpr uint32_t kNoTriggerMark = 0x10000;

class RowTree {
public:
    RowTree();
    ~RowTree();
    RowTree(const RowTree&) = delete;
    RowTree& operator=(const RowTree&) = delete;

    // Keeps the pointers and loads the painter library from `folder` (its export may be
    // missing: no row can then be made).
    void Open(IDataManagerFactory* factory, IWendrick* frame, ImpCallBack* painterCallback,
              ICallBack* host, const std::wstring& folder);

    // WM_VIEW_SET_BUSES: the top-level rows from the text, then the frame's rate and length,
    // a repaint and the trigger subscriptions.
    void SetBuses(const std::wstring& text);
    // ImpCallBack::SetChildRows.
    BOOL SetChildRows(uint32_t id, const std::wstring& text);
    // Data update and data end (any thread).
    void SetRowDataEnd(uint32_t id, int64_t position);
    void ResetRow(uint32_t id);
    void GoToTime(double seconds);
    void PeriodicRefresh();
    void RequestRedraw() { redraw_.store(true); }
    bool RedrawPending() const { return redraw_.load(); }
    // Destroys every row.
    void Clear();
    // The user took a top-level row out of the view: it is destroyed and stays away while the
    // node's input buses name its data set (a bus given to the view anew brings it back).
    bool DeleteTopRow(IRowItem* row);
    // The captions of the top-level rows in the order the frame shows them (the user may have
    // dragged them), and the order a project file brought: the rows it names take those
    // places whenever they come, rows it does not name follow in the order they came.
    std::vector<std::wstring> RowOrder();
    void SetRowOrder(std::vector<std::wstring> captions);
    // The frame went (with its rows): the tree no longer calls it.
    void ForgetFrame() {
        std::lock_guard<std::recursive_mutex> g(lock_);
        frame_ = nullptr;
    }

    // For tests and the view.
    RowNode& Root() { return root_; }
    size_t NodeCount() const { return parents_.size(); }
    bool HasPainterFactory() const { return static_cast<bool>(painters_); }

private:
    RowNode* Find(uint32_t id);
    BOOL BuildRows(RowNode& parent, const std::wstring& text);
    bool BindNew(RowNode& parent, uint32_t id, std::unique_ptr<RowNode>& made);
    void Captions(RowNode& node);
    void Refresh(RowNode& node);
    void Merge(RowNode& node, RowNode& child);
    int64_t EndOf(RowNode& node);
    void TravelUp(RowNode& node);
    void PublishLength();
    void DestroyRow(RowNode& node);
    void Unmap(RowNode& node);
    void RemoveChild(RowNode& parent, RowNode* child);
    void SubscribeTriggers();
    void SetFlagsBelow(RowNode& node, uint32_t flags);
    void ArrangeTopRows();

    std::recursive_mutex lock_;
    IDataManagerFactory* factory_ = nullptr;
    IWendrick* frame_ = nullptr;
    ImpCallBack* callback_ = nullptr;
    ICallBack* host_ = nullptr;
    platform::PluginFactory<CreatItemTmpFn> painters_;  // one painter per row
    int64_t lastLength_ = 0;
    std::atomic<bool> redraw_{false};
    RowNode root_;
    std::map<RowNode*, RowNode*> parents_;
    std::vector<std::wstring> order_;
    std::set<uint32_t> deleted_;  // data ids of top-level rows the user deleted
};

}  // namespace Orvane3::lessivo
