/*
 * Turns commands, gestures and host calls into edits of the chart, and keeps an undo history of
 * whole chart texts. An edit changes the chart first and then calls Record(), which compares the
 * new text with the last recorded one. Undo, redo, import and a storage read all build a separate
 * chart and bring it in through SwapIn(), which drops each pointer into the old shapes. The bus
 * list is shared state: steps are refreshed from it when they are added, when a chart is swapped
 * in and when a new list arrives.
 */
#include "Views/Braxel/core/ChartController.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "Views/Braxel/core/Layout.h"
#include "common/ZipFile.h"
#include "common/flowchart/ChartDocument.h"
#include "platform/text.h"

namespace flowchart {

namespace {

// How many edits can be undone, and how much chart text they may hold together.
constexpr std::size_t kMaxUndo = 100;
// 16 << 20 is 16,777,216 characters, not bytes, summed over the undo states alone.
constexpr std::size_t kMaxUndoChars = std::size_t{16} << 20;

// The margin the layout leaves around the chart, in window pixels, as it places the chart.
constexpr int32_t kLayoutMargin = 10;

}  // namespace

ChartController::ChartController() : EditorBase(std::make_unique<Chart>()) {
    chart_->Attach(&view_, this);
    // The initial chart is built before the first text is recorded, so it is the state edits are
    // compared with and cannot itself be undone.
    MakeInitialChart(*chart_);
    recorded_ = WriteChartText(*chart_);
}

// --- history -----------------------------------------------------------------------------------

void ChartController::Record() {
    std::wstring now = WriteChartText(*chart_);
    // An edit that leaves the text the same makes no undo step and keeps the redo states.
    if (now == recorded_) return;
    undo_.push_back(std::move(recorded_));
    recorded_ = std::move(now);
    redo_.clear();
    std::size_t chars = 0;
    for (const std::wstring& t : undo_) chars += t.size();
    std::size_t drop = 0;
    // The oldest states go first, until both limits hold: with 101 short states one is dropped. A
    // single state above the character limit is dropped too, which leaves nothing to undo.
    while (drop < undo_.size() && (undo_.size() - drop > kMaxUndo || chars > kMaxUndoChars)) {
        chars -= undo_[drop].size();
        ++drop;
    }
    undo_.erase(undo_.begin(), undo_.begin() + static_cast<std::ptrdiff_t>(drop));
}

void ChartController::Undo() {
    if (undo_.empty()) return;
    // The three members form one line of states, with recorded_ the current one. After edits A, B,
    // C, undo_ is [A, B] and recorded_ is C; one undo makes them [A] and B, with C on redo_.
    redo_.push_back(std::move(recorded_));
    recorded_ = std::move(undo_.back());
    undo_.pop_back();
    Restore(recorded_);
}

void ChartController::Redo() {
    if (redo_.empty()) return;
    undo_.push_back(std::move(recorded_));
    recorded_ = std::move(redo_.back());
    redo_.pop_back();
    Restore(recorded_);
}

void ChartController::Restore(const std::wstring& text) {
    Chart scratch;
    // The text is read into a scratch chart, so one that does not read leaves the editor's chart
    // alone.
    if (!ReadChartText(text, scratch, nullptr)) return;
    // SwapIn() resets the id to -1, so it has to be saved before.
    const int32_t shown = propertyShapeId_;
    SwapIn(scratch);
    // SwapIn() may have refreshed the bus options, so the chart's text can differ from the one
    // restored; without this the next Record() would take that for an edit. Both callers pass
    // recorded_ itself as `text`, so `text` must not be used as the old state after this line.
    recorded_ = WriteChartText(*chart_);
    // The sheet the pane shows stays the step's, also while an undone deletion took the step.
    propertyShapeId_ = shown;
    // The shown step's sheet shows the values it has now.
    CShape* step = chart_->FindBox(shown);
    if (step != nullptr && step->Kind() == ShapeKind::Step && onShowProperties)
        onShowProperties(static_cast<CRoundRect*>(step)->functionXml);
}

void ChartController::ClearHistory() {
    undo_.clear();
    redo_.clear();
    // The chart as it stands becomes the new starting point, so the next Record() compares with it
    // and not with the chart before.
    recorded_ = WriteChartText(*chart_);
}

// --- commands ----------------------------------------------------------------------------------

void ChartController::Command(int id) {
    switch (id) {
        case CMD_SELECT_MODE:
        case CMD_CONNECT_MODE: mode_ = id; break;
        case CMD_PAN_MODE:
            // Panning drops the selection, which also disables the delete command; the two other
            // modes keep it.
            mode_ = id;
            selection_.clear();
            break;
        case CMD_ZOOM_IN:
        case CMD_ZOOM_OUT:
        case CMD_ZOOM_DEFAULT: ZoomCommand(id); break;
        case CMD_DELETE:
            // DeleteSelection() and Relayout() do not record by themselves, so the command does it
            // after them.
            DeleteSelection();
            Record();
            break;
        case CMD_RELAYOUT:
            Relayout();
            Record();
            break;
        case CMD_UNDO: Undo(); break;
        case CMD_REDO: Redo(); break;
        default: break;
    }
}

CommandState ChartController::State(int id) const {
    CommandState s;
    s.known = true;
    switch (id) {
        case CMD_SELECT_MODE:
        case CMD_CONNECT_MODE:
        case CMD_PAN_MODE: s.checked = mode_ == id; break;
        case CMD_ZOOM_IN:
        case CMD_ZOOM_OUT:
        case CMD_ZOOM_DEFAULT: ZoomState(id, s); break;
        case CMD_DELETE: s.enabled = !selection_.empty(); break;
        case CMD_UNDO: s.enabled = !undo_.empty(); break;
        case CMD_REDO: s.enabled = !redo_.empty(); break;
        // These are known commands whose state depends on nothing here, so they keep the defaults
        // of CommandState.
        case CMD_RELAYOUT:
        case CMD_IMPORT:
        case CMD_EXPORT: break;
        default: s.known = false; break;
    }
    return s;
}

void ChartController::Relayout() {
    // The order matters: the layout moves the boxes, the links are then routed to the new places,
    // and the view is fitted last, to the final bounds.
    CShapeAlgorithm(*chart_, view_).Layout();
    SelectAll();
    RerouteAll();
    ShowWholeChart();
}

void ChartController::ShowWholeChart() {
    // Without a window size or a shape there is nothing to fit, and zoom and scroll stay as they
    // are.
    if (clientWidth_ <= 0 || clientHeight_ <= 0 || chart_->Size() == 0) return;
    bool any = false;
    Rect bounds;
    for (const auto& shape : chart_->Shapes()) {
        // The first shape sets the bounds by itself; joining it with the default rectangle could
        // stretch them beyond the chart.
        const Rect r = shape->GetRect();
        bounds = any ? Rect{std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                            std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom)}
                     : r;
        any = true;
    }
    // Evaluated anew after each zoom step, since the window lengths depend on the current zoom.
    // The margin counts on both sides.
    auto fits = [&] {
        return view_.ToWindowLength(bounds.Width()) + 2 * kLayoutMargin <= clientWidth_ &&
               view_.ToWindowLength(bounds.Height()) + 2 * kLayoutMargin <= clientHeight_;
    };
    while (!fits() && view_.zoom > kMinZoomLevel) ZoomTo(view_.zoom - 1, {0, 0});
    // Read after the zooming, because the scroll position is in window pixels. A left edge of 100
    // at scale 0.5 scrolls to 50 - 10 = 40.
    const double s = view_.Scale();
    SetScroll(static_cast<int32_t>(bounds.left * s) - kLayoutMargin,
              static_cast<int32_t>(bounds.top * s) - kLayoutMargin);
}

// --- selection ---------------------------------------------------------------------------------

void ChartController::DeleteSelection() {
    std::vector<CShape*> doomed;
    for (CShape* s : selection_) {
        // The begin and end shapes survive a delete, even when they are selected.
        if (s->Kind() != ShapeKind::Begin && s->Kind() != ShapeKind::End) doomed.push_back(s);
    }
    // The pointers are let go before the chart removes the shapes they point to.
    selection_.clear();
    dragged_ = nullptr;
    for (CShape* s : doomed) {
        Forget(s);
        chart_->Remove(s);
    }
}

void ChartController::ReplaceChart(Chart& chart) {
    SwapIn(chart);
    // Cleared after the swap, so the recorded text is that of the new chart with its bus options
    // refreshed.
    ClearHistory();
}

void ChartController::SwapIn(Chart& chart) {
    // These members point into the shapes about to leave, so they are reset before the swap, and a
    // gesture under way ends here. Afterwards `chart` holds the old shapes, which go when the
    // caller's object does.
    selection_.clear();
    dragged_ = pressed_ = nullptr;
    newLink_ = nullptr;
    handle_ = -1;
    drag_ = DRAG_IDLE;
    propertyShapeId_ = -1;
    chart_->Swap(chart);
    // The incoming steps carry the choices of the time they were written; a current bus list
    // replaces them.
    if (!buses_.empty()) {
        for (const auto& shape : chart_->Shapes()) {
            if (shape->Kind() != ShapeKind::Step) continue;
            auto& step = static_cast<CRoundRect&>(*shape);
            step.functionXml = RefreshBusOptions(step.functionXml, buses_);
        }
    }
}

void ChartController::InsertIntoLink() {
    if (selection_.size() != 1 || selection_[0]->Kind() != ShapeKind::Step) return;
    CShape* box = selection_[0];
    CLine* hit = FirstLinkCrossing(*box);
    // A link already attached to the box is left alone, otherwise it could end up joining the box
    // to itself.
    if (hit != nullptr && hit->startId != box->id && hit->endId != box->id) {
        // A link with a free end (-1) takes the box at that end, and no second link is needed.
        if (hit->startId == -1) {
            hit->startId = box->id;
            hit->startPoint = -1;
        } else if (hit->endId == -1) {
            hit->endId = box->id;
            hit->endPoint = -1;
        } else {
            // A link with both ends attached is split: with box 9 dropped on 3 -> 7, the old link
            // becomes 3 -> 9 and keeps its flag, and a new 9 -> 7 starts as the true branch (flag
            // 1). The old endId has to be copied before it is overwritten.
            auto link = std::make_unique<CLine>();
            link->startId = box->id;
            link->endId = hit->endId;
            link->flag = 1;
            hit->endId = box->id;
            hit->endPoint = -1;
            chart_->Route(*hit);
            chart_->Route(static_cast<CLine&>(*chart_->Add(std::move(link))));
        }
        chart_->Route(*hit);
    }
    RerouteTouched();
}

// --- mouse -------------------------------------------------------------------------------------

CLine* ChartController::StartLink() {
    // The chart owns the new link; the caller gets a plain pointer to it.
    return static_cast<CLine*>(chart_->Add(std::make_unique<CLine>()));
}

void ChartController::DoubleClicked(CShape& shape) {
    if (shape.Kind() != ShapeKind::Link) return;
    auto& line = static_cast<CLine&>(shape);
    // Swaps the branch the link stands for: the generator reads 0 as false and any other value as
    // true.
    line.flag = line.flag == 1 ? 0 : 1;
    Record();
}

// --- content -----------------------------------------------------------------------------------

bool ChartController::AddShapeAt(uint32_t functionId, Point window) {
    std::wstring xml;
    std::wstring caption;
    // Looked up before anything is added, so an unknown id leaves the chart untouched.
    if (functionId != 0 && !catalogue_.Function(functionId, xml, caption)) return false;
    Point c = ToChart(window);
    CShape* shape = nullptr;
    if (functionId == 0) {
        shape = chart_->Add(std::make_unique<CLine>());
    } else {
        auto step = std::make_unique<CRoundRect>();
        step->title = caption;
        step->functionXml = RefreshBusOptions(xml, buses_);
        shape = chart_->Add(std::move(step));
    }
    shape->MoveCenterTo(c.x, c.y);
    SelectOnly(shape);
    if (functionId != 0) ShowProperties(shape);
    InsertIntoLink();
    // InsertIntoLink() returns early for a new link, so the rerouting is asked for here as well.
    // Recording comes last, which makes adding a step and splicing it in a single undo step.
    RerouteTouched();
    Record();
    return true;
}

bool ChartController::SetBusList(std::wstring_view info) {
    if (!ParseBusList(info, buses_)) return false;
    for (const auto& shape : chart_->Shapes()) {
        if (shape->Kind() != ShapeKind::Step) continue;
        auto& step = static_cast<CRoundRect&>(*shape);
        step.functionXml = RefreshBusOptions(step.functionXml, buses_);
    }
    // New choices are no edit of the user's: the state to undo from keeps them (an undone
    // state takes them on when it is put back).
    recorded_ = WriteChartText(*chart_);
    return true;
}

void ChartController::ShowProperties(CShape* shape) {
    // An id is kept, not a pointer, so it still finds the step after an undo has replaced all
    // shapes. Other shapes are remembered too, but the listener gets an empty text for them.
    propertyShapeId_ = shape->id;
    if (onShowProperties) {
        onShowProperties(shape->Kind() == ShapeKind::Step
                             ? static_cast<CRoundRect*>(shape)->functionXml
                             : std::wstring());
    }
}

bool ChartController::SetStepProperty(std::wstring_view name, std::wstring_view value) {
    // The shown step may have been deleted meanwhile, and the shown shape need not be a step; both
    // are refused before the cast.
    CShape* shape = chart_->FindBox(propertyShapeId_);
    if (shape == nullptr || shape->Kind() != ShapeKind::Step) return false;
    if (!SetFunctionValue(static_cast<CRoundRect*>(shape)->functionXml, name, value)) return false;
    Record();
    return true;
}

bool ChartController::Serialize(Orvane3::IOVStorage* storage, std::wstring_view request,
                                std::wstring* error) {
    switch (DirectionOf(request)) {
        case SerializeDirection::Write: return SaveChart(*chart_, storage);
        case SerializeDirection::Read: {
            Chart scratch;
            if (!LoadChart(storage, scratch, error)) return false;
            ReplaceChart(scratch);
            return true;
        }
        // A request that is neither a read nor a write does nothing and counts as a success.
        default: return true;
    }
}

bool ChartController::ImportFile(const std::wstring& path, std::wstring* error) {
    Orvane3::StoragePtr storage(Orvane3::OpenZipStorage(path.c_str()));
    if (!storage) {
        if (error) *error = L"无法打开流程图触发文件 " + path;
        return false;
    }
    Chart scratch;
    if (!LoadChart(storage.get(), scratch, error)) return false;
    ReplaceChart(scratch);
    return true;
}

bool ChartController::ExportFile(const std::wstring& path, std::wstring* error) {
    // A failed export leaves the old file as it was.
    std::wstring reason;
    if (WriteZipFileSafely(
            platform::WideToPath(path),
            [&](Orvane3::IOVStorage* storage) { return SaveChart(*chart_, storage); }, &reason)) {
        return true;
    }
    // The reason is added in brackets only when the writer gave one.
    if (error) *error = L"保存流程图触发文件失败: " + path + (reason.empty() ? L"" : L" (" + reason + L")");
    return false;
}

}  // namespace flowchart
