/*
 * Builds the rows of the waveform view from bus texts and keeps the frame's rate and length in
 * step with their data. BuildRows reuses, makes or drops rows by data id; Refresh then reads rates
 * and ends from the readers, Merge carries them up to the root and PublishLength hands them to the
 * frame. New data ends are only stored and flagged, and PeriodicRefresh turns them into a repaint
 * later. Open has to come before SetBuses, since no row can be made without the pointers it
 * stores. The parent map is keyed by raw node pointers, so a node leaves it before it is freed.
 */
#include "Views/Lessivo/RowTree.h"

#include <algorithm>

#include "common/DataSetInfo.h"
#include "common/xml/XmlDom.h"
#include "platform/number.h"

namespace Orvane3::lessivo {

RowTree::RowTree() {
    // The root is mapped to a null parent, which is what ends the climb in TravelUp.
    parents_[&root_] = nullptr;
}

RowTree::~RowTree() {
    Clear();
}

void RowTree::Open(IDataManagerFactory* factory, IWendrick* frame, ImpCallBack* painterCallback,
                   ICallBack* host, const std::wstring& folder) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    factory_ = factory;
    frame_ = frame;
    callback_ = painterCallback;
    host_ = host;
    parents_[&root_] = nullptr;
    // A factory that is already bound is kept, so a second Open only replaces the pointers.
    if (!painters_) painters_.Bind(platform::LoadLibrary(folder + L"/Cindral.dll"), kCreatItemTmpExport);
}

void RowTree::Clear() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    parents_.clear();
    DestroyRow(root_);
    root_.children.clear();
    parents_[&root_] = nullptr;
}

RowNode* RowTree::Find(uint32_t id) {
    // The root has no data set and so answers to id 0. The search covers the root and the
    // top-level rows, not the rows below them.
    if (id == root_.id()) return &root_;
    for (auto& child : root_.children)
        if (child->id() == id) return child.get();
    return nullptr;
}

// ---- building ------------------------------------------------------------------------------

void RowTree::Unmap(RowNode& node) {
    // Goes down first, because DestroyRow frees the child nodes and their addresses could no
    // longer be reached to erase them.
    for (auto& child : node.children) Unmap(*child);
    parents_.erase(&node);
}

void RowTree::RemoveChild(RowNode& parent, RowNode* child) {
    Unmap(*child);
    DestroyRow(*child);
    // Frees the node itself, so `child` dangles from here on. Unmap and DestroyRow both need it
    // alive and must come earlier.
    std::erase_if(parent.children,
                  [&](const std::unique_ptr<RowNode>& c) { return c.get() == child; });
}

void RowTree::DestroyRow(RowNode& node) {
    // Child rows go before their parent, as their frame rows were added under the parent's frame
    // row.
    for (auto& child : node.children) DestroyRow(*child);
    node.children.clear();
    if (node.frameRow && frame_) frame_->RemoveRow(node.frameRow);
    // The painter reads the row's data set until it is destroyed (a bus painter on a worker
    // thread of its own), so it goes before the row gives the data set back.
    if (node.painter) node.painter->Destroy();
    node.data.Close();
    node.frameRow = nullptr;
    node.painter = nullptr;
}

// Acquires the reader, the painter and the frame row in that order, and undoes what it has on
// failure. The local reader outlives the painter on each failing path. The painter is not
// initialised here; BuildRows does that once the node is in the tree.
bool RowTree::BindNew(RowNode& parent, uint32_t id, std::unique_ptr<RowNode>& made) {
    DataSetRef data = factory_ ? DataSetRef(factory_, id) : DataSetRef();
    if (!data) return false;
    IRowItemImp* painter = painters_ ? painters_.get()(data.get(), callback_) : nullptr;
    if (!painter) return false;
    IRowItem* row = frame_ ? frame_->AddRow(parent.frameRow) : nullptr;
    if (!row) {
        painter->Destroy();
        return false;
    }
    if (!row->AddImp(painter)) {
        painter->Destroy();
        frame_->RemoveRow(row);
        return false;
    }
    made = std::make_unique<RowNode>();
    made->data = std::move(data);
    made->painter = painter;
    made->frameRow = row;
    return true;
}

// Mark and sweep over the parent's children: bit 0 is cleared on each, set again on those the text
// names, and the rest are removed at the end. Empty or unparsable text returns before the marks
// are touched, so the present rows stay. An id repeated in the text finds the row made for its
// first element, and the last caption and tip win.
BOOL RowTree::BuildRows(RowNode& parent, const std::wstring& text) {
    CXMLDOMDocumentHelpPtr doc;
    if (text.empty() || !doc.LoadXmlTextToDocument(text)) return FALSE;
    for (auto& child : parent.children) child->flags &= ~1u;
    std::set<uint32_t> named;
    for (const xmlNode* e : ChildElements(doc.GetDocumentElement())) {
        std::wstring idText, caption, tip;
        uint64_t id64 = 0;
        if (!GetAttributeText(e, L"ID", idText) || !GetAttributeText(e, L"CAPTION", caption) ||
            !GetAttributeText(e, L"TIP", tip))
            continue;
        platform::ParseUInt64(idText, id64);
        const uint32_t id = static_cast<uint32_t>(id64);
        // Recorded before the deleted check, so that a deleted id still in the text stays in
        // deleted_. If 7 was deleted, a text with 7 shows nothing, a text without 7 forgets the
        // deletion, and the next text with 7 makes the row again.
        named.insert(id);
        if (&parent == &root_ && deleted_.count(id)) continue;  // the user took it away
        RowNode* node = nullptr;
        // A child text may name the row it belongs to. That row is then reloaded and recaptioned
        // instead of becoming its own child.
        if (parent.id() == id && &parent != &root_) {
            node = &parent;
        } else {
            for (auto& child : parent.children)
                if (child->id() == id) {
                    node = child.get();
                    break;
                }
        }
        if (node) {
            if (!node->painter || !node->painter->Reload()) {
                // The data set changed kind: a new painter, without the old child rows.
                for (auto& child : node->children) {
                    Unmap(*child);
                    DestroyRow(*child);
                }
                node->children.clear();
                if (node->painter) node->painter->Destroy();
                node->painter = painters_ ? painters_.get()(node->reader(), callback_) : nullptr;
                if (node->frameRow) {
                    node->frameRow->RemoveAllImps();
                    if (node->painter) node->frameRow->AddImp(node->painter);
                    node->frameRow->SetCaption(caption);
                }
                if (!node->painter || !node->painter->Init(factory_)) {
                    // The parent cannot be removed from its own child list, so it stays even when
                    // its new painter fails.
                    if (node != &parent) RemoveChild(parent, node);
                    continue;
                }
            }
        } else {
            std::unique_ptr<RowNode> made;
            if (!BindNew(parent, id, made)) continue;
            node = made.get();
            parent.children.push_back(std::move(made));
            // The node is entered in the list and the map before Init, so that a SetChildRows call
            // made from inside Init would find the row and its way up to the root.
            parents_[node] = &parent;
            if (!node->painter->Init(factory_)) {
                RemoveChild(parent, node);
                continue;
            }
        }
        node->flags |= 1u;
        node->caption = caption;
        node->tip = tip;
    }
    // Collected first, because RemoveChild erases from the list this loop walks.
    std::vector<RowNode*> gone;
    for (auto& child : parent.children)
        if (!(child->flags & 1u)) gone.push_back(child.get());
    for (RowNode* child : gone) RemoveChild(parent, child);
    // A deleted bus no longer given to the view comes back when it is given again.
    if (&parent == &root_) std::erase_if(deleted_, [&](uint32_t id) { return !named.count(id); });
    return TRUE;
}

bool RowTree::DeleteTopRow(IRowItem* row) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (row == nullptr) return false;
    for (auto& child : root_.children) {
        if (child->frameRow != row) continue;
        // The id comes from the data set, which RemoveChild closes, so it is noted first.
        deleted_.insert(child->id());
        RemoveChild(root_, child.get());
        // A value not above 0 makes EndOf work the length out again from the rows that are left.
        root_.end.store(-1);
        PublishLength();
        if (frame_) frame_->UpdateView();
        return true;
    }
    return false;
}

void RowTree::Captions(RowNode& node) {
    if (node.frameRow) node.frameRow->SetCaption(node.caption);
    for (auto& child : node.children) Captions(*child);
}

// ---- rates and ends ------------------------------------------------------------------------

void RowTree::Merge(RowNode& node, RowNode& child) {
    node.rate = std::max(node.rate, child.rate);
    if (child.rate > 0) {
        // The child's end is converted to samples at the node's rate: end 500 at rate 100 becomes
        // 1000 under a node at rate 200.
        const int64_t converted =
            static_cast<int64_t>(double(child.end.load()) * node.rate / child.rate);
        if (converted > node.end.load()) node.end.store(converted);
    }
}

// Works from the leaves up: each child is refreshed with its whole subtree before it is merged.
// The root has no reader, so its rate and end change here only through Merge.
void RowTree::Refresh(RowNode& node) {
    if (IBasicDataManager* reader = node.reader()) {
        double rate = 1.0;
        ReadReaderFrequency(reader, rate);
        node.rate = rate;
        int64_t end = 0;
        reader->GetEnd(&end);
        node.end.store(end);
        if (node.painter) node.painter->OnDataUpdate(end);
    }
    for (auto& child : node.children) {
        Refresh(*child);
        Merge(node, *child);
    }
}

// A positive end is taken as known and returned at once; otherwise it is derived from the children
// and stored. With no children a -1 stays -1, which is why callers that publish a length clamp it
// to 0.
int64_t RowTree::EndOf(RowNode& node) {
    int64_t end = node.end.load();
    if (end > 0) return end;
    for (auto& child : node.children) {
        const int64_t e = EndOf(*child);
        if (child->rate > 0)
            end = std::max(end, static_cast<int64_t>(double(e) * node.rate / child->rate));
    }
    node.end.store(end);
    return end;
}

void RowTree::PublishLength() {
    if (!frame_) return;
    frame_->SetFrequency(root_.rate > 0 ? root_.rate : 1.0);
    frame_->SetDataLength(static_cast<uint64_t>(std::max<int64_t>(EndOf(root_), 0)));
}

// Refreshes the row with its subtree, then merges each level into the one above until the root's
// null parent. The node must be in parents_, or the climb stops at once.
void RowTree::TravelUp(RowNode& node) {
    RowNode* current = &node;
    Refresh(*current);
    for (RowNode* parent = parents_[current]; parent; current = parent, parent = parents_[parent])
        Merge(*parent, *current);
    PublishLength();
}

// ---- operations ----------------------------------------------------------------------------

void RowTree::SetFlagsBelow(RowNode& node, uint32_t flags) {
    if (node.frameRow) node.frameRow->SetItemFlags(flags);
    for (auto& child : node.children) SetFlagsBelow(*child, flags);
}

void RowTree::SubscribeTriggers() {
    if (!host_) return;
    host_->PostDeviceMessage(kMsgTriggerClearSubscribe, 0, MessageArg::Void(), MessageArg::Void());
    for (auto& row : root_.children) {
        // The mark node writes the trigger mark's id only when the data has one.
        uint32_t mark = kNoTriggerMark;
        host_->PostDeviceMessage(kMsgTriggerSubscribe, 0, MessageArg::UInt32(row->id()),
                                 MessageArg::OutUInt32(&mark));
        // The mark is read as soon as the call returns, and the rows below share the mark of their
        // top-level row.
        SetFlagsBelow(*row, mark);
    }
}

std::vector<std::wstring> RowTree::RowOrder() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::vector<std::pair<int, std::wstring>> shown;
    for (const auto& row : root_.children) {
        const int place = frame_ && row->frameRow ? frame_->GetRowIndex(row->frameRow) : -1;
        // A row the frame cannot place sorts last, and the stable sort keeps such rows in tree
        // order. Places 2, 0 and -1 give the second caption, the first, then the third.
        shown.emplace_back(place < 0 ? INT32_MAX : place, row->caption);
    }
    std::stable_sort(shown.begin(), shown.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::wstring> captions;
    for (auto& [place, caption] : shown) captions.push_back(std::move(caption));
    return captions;
}

void RowTree::SetRowOrder(std::vector<std::wstring> captions) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Kept after this call, because SetBuses applies it again to rows that arrive later.
    order_ = std::move(captions);
    ArrangeTopRows();
}

void RowTree::ArrangeTopRows() {
    if (!frame_ || order_.empty()) return;
    // Rows named by the order first, in its order; the others after them as the frame has
    // them now.
    struct Place {
        size_t named;
        int shown;
        IRowItem* row;
    };
    std::vector<Place> places;
    for (const auto& row : root_.children) {
        if (!row->frameRow) continue;
        const auto it = std::find(order_.begin(), order_.end(), row->caption);
        // A caption missing from the order gets order_.size(), which is greater than each real
        // index, so its row sorts behind the named ones. With order B, A and rows A, B, C shown,
        // the keys 1, 0, 2 give B, A, C.
        places.push_back({size_t(it - order_.begin()), frame_->GetRowIndex(row->frameRow),
                          row->frameRow});
    }
    std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
        return a.named != b.named ? a.named < b.named : a.shown < b.shown;
    });
    // Fills the places from the top and asks for the index anew each time, since an earlier move
    // may have shifted the rows below it.
    for (size_t i = 0; i < places.size(); ++i)
        if (frame_->GetRowIndex(places[i].row) != int(i)) frame_->MoveRow(places[i].row, int(i));
}

void RowTree::SetBuses(const std::wstring& text) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    BuildRows(root_, text);
    // Matches on the captions BuildRows has just stored, so it has to follow it.
    ArrangeTopRows();
    Captions(root_);
    Refresh(root_);
    PublishLength();
    if (frame_) {
        frame_->Invalidate();
        frame_->UpdateView();
    }
    SubscribeTriggers();
}

BOOL RowTree::SetChildRows(uint32_t id, const std::wstring& text) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    RowNode* row = Find(id);
    if (!row) return FALSE;
    // The result is not passed on: the caller gets TRUE whenever the row exists, even if the text
    // could not be read.
    BuildRows(*row, text);
    Captions(*row);
    TravelUp(*row);
    return TRUE;
}

void RowTree::SetRowDataEnd(uint32_t id, int64_t position) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    RowNode* row = Find(id);
    if (!row) return;
    // The lambda takes itself as a parameter so that it can recurse. The whole subtree gets the
    // same end, while the root's end and the frame are left to PeriodicRefresh.
    auto set = [&](auto& self, RowNode& node) -> void {
        node.end.store(position);
        if (node.painter) node.painter->OnDataUpdate(position);
        for (auto& child : node.children) self(self, *child);
    };
    set(set, *row);
    redraw_.store(true);
}

void RowTree::ResetRow(uint32_t id) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    RowNode* row = Find(id);
    if (!row) return;
    auto reload = [&](auto& self, RowNode& node) -> void {
        if (node.painter) node.painter->Reload();
        // Walks by index and reads the size each time, so a child list that grows during a Reload
        // leaves no stale iterator.
        for (size_t i = 0; i < node.children.size(); ++i) self(self, *node.children[i]);
    };
    reload(reload, *row);
    Captions(*row);
    TravelUp(*row);
    redraw_.store(true);
}

void RowTree::GoToTime(double seconds) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const double target = root_.rate * seconds;
    const int64_t end = EndOf(root_);
    // The target is a sample at the root's rate, held to the end: 2.5 seconds at rate 1000 is
    // 2500, or 2000 when the data ends there.
    if (frame_) frame_->ScrollTo(target > double(end) ? end : static_cast<int64_t>(target));
    redraw_.store(false);
}

void RowTree::PeriodicRefresh() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Drops the stored end so that EndOf sums up the top-level rows again; otherwise growth
    // reported to a row would not reach the root.
    root_.end.store(-1);
    const int64_t length = std::max<int64_t>(EndOf(root_), 0);
    if (length == lastLength_ && !redraw_.load()) return;
    if (frame_) {
        frame_->SetDataLength(static_cast<uint64_t>(length));
        frame_->UpdateView();
    }
    lastLength_ = length;
    // SetRowDataEnd raises the flag under the same lock, so an update from the data thread cannot
    // fall between the repaint and this reset.
    redraw_.store(false);
}

}  // namespace Orvane3::lessivo
