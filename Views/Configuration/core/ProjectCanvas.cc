/*
 * Keeps the boxes and links of a canvas in step with a project that owns the real nodes. Rebuild
 * compares the project's XML with the shapes by id, Refresh pulls state texts, and deleting,
 * adding or rejoining by hand asks the project first and changes the canvas after it agrees. Ids
 * are unsigned in the project and signed in the shapes, where -1 marks a loose link end. Pointer
 * calls build on each other: a move stores position and time for Rest and PanelDueAfterMove, and a
 * press stores a code that Released compares. Positions are saved apart from the project and
 * matched on load through its OLDID attributes.
 */
#include "Views/Configuration/core/ProjectCanvas.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "common/SerializeInfo.h"
#include "common/flowchart/LayoutGraph.h"
#include "common/xml/XmlDom.h"
#include "platform/number.h"
#include "platform/text.h"

namespace flowchart {

namespace {

std::wstring Attr(const xmlNode* node, const wchar_t* name) {
    std::wstring value;
    GetAttributeText(node, name, value);
    return value;
}

// Writes value on success alone, so a caller's preset default survives a missing or malformed
// attribute; Rebuild relies on this for TYPE, FROM and TO. 4294967295 is accepted and 4294967296
// refused, as is text with a minus sign anywhere in it.
bool UIntAttr(const xmlNode* node, const wchar_t* name, uint32_t& value) {
    uint64_t v = 0;
    std::wstring text = Attr(node, name);
    if (!platform::ParseUInt64Exact(text, v) || v > UINT32_MAX || text.find(L'-') != text.npos) {
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

// Signed counterpart of UIntAttr with the same contract: value stays untouched unless the whole
// number fits 32 bits, so -1 is read and 2147483648 is refused.
bool IntAttr(const xmlNode* node, const wchar_t* name, int32_t& value) {
    int64_t v = 0;
    if (!platform::ParseInt64Exact(Attr(node, name), v) || v < INT32_MIN || v > INT32_MAX) {
        return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

std::wstring ElementName(const xmlNode* node) {
    return node && node->name ? platform::Utf8ToWide(reinterpret_cast<const char*>(node->name))
                              : L"";
}

std::wstring EndText(int32_t id) {
    return platform::FormatUInt(static_cast<uint32_t>(id));  // -1 is 4294967295
}

}  // namespace

// Recomputes the path from the boxes the ends name. With both ends joined the path becomes a
// straight pair of connection points and earlier bends are dropped; with one end joined the other
// keeps its last point, and with none the path stays.
void ProjectChart::Route(CLine& line) const {
    const CShape* s = FindBox(line.startId);
    const CShape* e = FindBox(line.endId);
    // The one-ended cases below read front() and back(), which an empty path does not have, so a
    // short path first gets a default segment.
    if (line.path.size() < 2) line.path = {{0, 0}, {100, 0}};
    if (s != nullptr && e != nullptr) {
        Point a, b;
        NearestConnectionPair(*s, *e, a, b);
        line.path = {a, b};
    } else if (s != nullptr) {
        line.path = {NearestConnectionPoint(*s, line.path.back()), line.path.back()};
    } else if (e != nullptr) {
        line.path = {line.path.front(), NearestConnectionPoint(*e, line.path.front())};
    }
    line.GetRect();
}

ProjectCanvas::ProjectCanvas() : EditorBase(std::make_unique<ProjectChart>()) {
    chart_->Attach(&view_, this);
}

ProjectCanvas::~ProjectCanvas() = default;

void ProjectCanvas::SetRunning(bool running) {
    running_ = running;
    // Links cannot be drawn while the project runs, so connect mode falls back to select mode.
    // Stopping does not bring connect mode back.
    if (running && mode_ == CMD_CONNECT_MODE) mode_ = CMD_SELECT_MODE;
}

// --- project answers ---------------------------------------------------------------------------

bool ProjectCanvas::UpdateLink(uint32_t id, const std::wstring& linkText) {
    return project_ != nullptr && project_->UpdateLink(id, linkText.c_str());
}

bool ProjectCanvas::GetDeviceText(uint32_t id, std::wstring& text) {
    // Cleared first so that a caller's old text cannot pass for an answer when there is no
    // project. An empty text counts as failure even if the project reports success.
    text.clear();
    return project_ != nullptr && project_->GetDeviceText(id, &text) && !text.empty();
}

bool ProjectCanvas::GetDeviceName(uint32_t id, Orvane3::DeviceTypeInfo& info) {
    return project_ != nullptr && project_->GetDeviceName(id, &info);
}

bool ProjectCanvas::QueryDevice(uint32_t id, const std::wstring& query, std::wstring& answer) {
    answer.clear();
    if (project_ == nullptr) return false;
    // The call's own result is ignored: a non-empty answer is what counts as success.
    project_->QueryDevice(id, query.c_str(), Orvane3::MessageArg::OutText(&answer));
    return !answer.empty();
}

bool ProjectCanvas::DeviceCommand(uint32_t id, const std::wstring& command) {
    return project_ != nullptr && project_->DeviceCommand(id, command.c_str());
}

// --- shapes ------------------------------------------------------------------------------------

CShape* ProjectCanvas::Find(uint32_t id) const {
    for (const auto& s : chart_->Shapes()) {
        // The cast undoes the one in NewBox and NewLink, so an id above 2147483647, held as a
        // negative number in the shape, is still found.
        if (static_cast<uint32_t>(s->id) == id) return s.get();
    }
    return nullptr;
}

CDeviceShape* ProjectCanvas::NewBox(uint32_t id, uint32_t type) {
    auto box = std::make_unique<CDeviceShape>();
    box->id = static_cast<int32_t>(id);
    box->type = type;
    // The id and the project must both be set before UpdateInfo(), because the box reads its name
    // and description through this pointer. The chart then owns the box and the returned pointer
    // is a plain reference to it.
    box->project = this;
    box->UpdateInfo();
    return static_cast<CDeviceShape*>(chart_->AddLoaded(std::move(box)));
}

// Sets the ends on the canvas without telling the project. That suits links read from the project
// or made with both ends at -1; to join an end by hand use SetLinkEnd, which asks the project.
CLine* ProjectCanvas::NewLink(uint32_t id, int32_t from, int32_t to) {
    auto link = std::make_unique<CLine>();
    link->id = static_cast<int32_t>(id);
    link->type = 1;
    link->flag = 1;
    link->startId = from;
    link->endId = to;
    return static_cast<CLine*>(chart_->AddLoaded(std::move(link)));
}

// Has to run before a shape is destroyed: Activate() writes through active_ to the previously
// active box, and a stale pointer there would reach freed memory.
void ProjectCanvas::Forget(const CShape* shape) {
    EditorBase::Forget(shape);
    if (active_ == shape) active_ = nullptr;
}

// With fromProject set, each shape goes only if the project agrees, and without a project none
// goes. Rebuild passes false because its stale shapes have already left the project.
void ProjectCanvas::RemoveShapes(const std::vector<CShape*>& shapes, bool fromProject) {
    for (CShape* s : shapes) {
        // What the project keeps, the canvas keeps.
        if (fromProject &&
            (project_ == nullptr || !project_->RemoveItem(static_cast<uint32_t>(s->id)))) {
            continue;
        }
        if (s->IsBox()) {
            // The project detaches its links itself; the canvas only shows it.
            for (const auto& other : chart_->Shapes()) {
                if (other->Kind() != ShapeKind::Link) continue;
                auto& line = static_cast<CLine&>(*other);
                if (line.startId == s->id) line.startId = -1;
                if (line.endId == s->id) line.endId = -1;
            }
        } else if (s == newLink_) {
            // The link being drawn is going away, so the drag that pulls its end must stop with
            // it.
            drag_ = DRAG_IDLE;
        }
        // Must come before Forget(), which clears active_; afterwards the comparison would fail
        // and the tools would keep showing a removed box.
        if (s == active_ && onTools) onTools(nullptr);
        Forget(s);
        chart_->Remove(s);
    }
}

void ProjectCanvas::DeleteSelection() {
    if (running_) {
        if (onRefusal) onRefusal(kRefuseDeleteWhileRunning);
        return;
    }
    // A copy, because attached links are appended while selection_ is being walked; appending to
    // the walked vector could invalidate the loop.
    std::vector<CShape*> doomed = selection_;
    // A module goes with its links: they would be left on the canvas joined to nothing.
    for (CShape* s : selection_) {
        if (!s->IsBox()) continue;
        for (const auto& other : chart_->Shapes()) {
            if (other->Kind() != ShapeKind::Link) continue;
            const auto& line = static_cast<const CLine&>(*other);
            // The search keeps each link in the list once. With boxes 1 and 2 and the link between
            // them selected, the link matches both boxes yet must be removed a single time, as a
            // second removal would use a dead pointer.
            if ((line.startId == s->id || line.endId == s->id) &&
                std::find(doomed.begin(), doomed.end(), other.get()) == doomed.end()) {
                doomed.push_back(other.get());
            }
        }
    }
    RemoveShapes(doomed, true);
    selection_.clear();
    dragged_ = nullptr;
}

// Pulls state without touching the set of shapes or their places. A link whose text is empty or
// not a number keeps its previous state; of a larger number the low 32 bits are kept.
void ProjectCanvas::Refresh() {
    for (const auto& shape : chart_->Shapes()) {
        if (shape->Kind() == ShapeKind::Device) {
            auto& box = static_cast<CDeviceShape&>(*shape);
            box.UpdateState();
            if (&box == active_ && onTools) onTools(&box);
        } else if (shape->Kind() == ShapeKind::Link) {
            std::wstring text;
            uint64_t v = 0;
            if (GetDeviceText(static_cast<uint32_t>(shape->id), text) &&
                platform::ParseUInt64Exact(text, v)) {
                static_cast<CLine&>(*shape).state = static_cast<uint32_t>(v);
            }
        }
    }
}

void ProjectCanvas::Rebuild(bool layout) {
    if (project_ == nullptr) return;
    std::wstring text;
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    // A project text that does not load tells nothing about the project: keep every shape.
    if (!project_->GetProjectXml(&text) || !doc.LoadXmlTextToDocument(text)) return;
    // Mark and sweep by id: shapes on the canvas start as false, a project element with the same
    // id turns its entry true, and what is still false at the end is stale. With 1 and 2 on the
    // canvas and 2 and 3 in the project, 2 stays, 3 is created and 1 is removed.
    std::map<uint32_t, bool> seen;
    for (const auto& s : chart_->Shapes()) seen[static_cast<uint32_t>(s->id)] = false;
    int newBoxes = 0;
    xmlNode* root = doc.GetDocumentElement();
    for (xmlNode* e = xmlFirstElementChild(root); e; e = xmlNextElementSibling(e)) {
        uint32_t id = 0;
        uint32_t type = 0;
        if (!UIntAttr(e, L"ID", id)) continue;
        UIntAttr(e, L"TYPE", type);
        // A known shape is merely marked; its type, ends and place are not read again from the
        // XML.
        if (auto it = seen.find(id); it != seen.end()) {
            it->second = true;
            continue;
        }
        std::wstring name = ElementName(e);
        CShape* shape = nullptr;
        if (name == L"DEVICE") {
            shape = NewBox(id, type);
            ++newBoxes;
        } else if (name == L"LINK") {
            // All bits set becomes -1 in the cast below, so a link without a FROM or TO attribute
            // starts with that end loose.
            uint32_t from = 0xFFFFFFFFu;
            uint32_t to = 0xFFFFFFFFu;
            UIntAttr(e, L"FROM", from);
            UIntAttr(e, L"TO", to);
            shape = NewLink(id, static_cast<int32_t>(from), static_cast<int32_t>(to));
            shape->type = type;
        }
        if (shape) {
            // Centred at (-1, -1) before it belongs to the chart's view, as a provisional place.
            const ChartView* owner = shape->owner;
            shape->owner = nullptr;
            shape->MoveCenterTo(-1, -1);
            shape->owner = owner;
            seen[id] = true;
        }
    }
    // Collected first and removed afterwards, since removing shapes changes the list this loop
    // walks.
    std::vector<CShape*> stale;
    for (const auto& s : chart_->Shapes()) {
        if (!seen[static_cast<uint32_t>(s->id)]) stale.push_back(s.get());
    }
    // Shapes whose node or link has left the project leave the canvas; the project is not
    // asked to remove anything.
    selection_.clear();
    RemoveShapes(stale, false);
    // New links alone do not cause a layout, so boxes the user has arranged stay put unless a box
    // was added.
    if (layout && newBoxes > 0) {
        Relayout();
        // A flow laid out anew (the wizard's) shows no selection of the layout's own: a
        // delete must take only what the user picks.
        selection_.clear();
    } else {
        RerouteAll();
    }
}

// Returns the new node's id, or 0 when there is no project, the project is running or it makes
// nothing.
uint32_t ProjectCanvas::AddDevice(uint32_t type, Point window) {
    if (project_ == nullptr) return 0;
    if (running_) {
        if (onRefusal) onRefusal(kRefuseDropWhileRunning);
        return 0;
    }
    uint32_t id = 0;
    if (!project_->AddDevice(type, &id) || id == 0) return 0;
    // The id, not the requested type, decides the kind of shape: from kFirstLinkId up it is a
    // link, created with both ends loose.
    CShape* shape = id >= kFirstLinkId ? static_cast<CShape*>(NewLink(id, -1, -1))
                                       : static_cast<CShape*>(NewBox(id, type));
    Point c = ToChart(window);
    shape->MoveCenterTo(c.x, c.y);
    // Splice() below works on a selection of exactly one box, so the new shape has to be selected
    // before it.
    SelectOnly(shape);
    if (shape->Kind() == ShapeKind::Device) static_cast<CDeviceShape*>(shape)->OnClick();
    Activate(shape);
    Splice();
    return id;
}

// A negative x or y stands for no place given: (-1, 40) in an 800 by 600 window becomes the chart
// point under window point (400, 300). An id already on the canvas is just moved; an unknown one
// gets a new box without asking the project to add it.
bool ProjectCanvas::PlaceDevice(uint32_t id, Point chart) {
    if (chart.x < 0 || chart.y < 0) chart = ToChart({clientWidth_ / 2, clientHeight_ / 2});
    if (CShape* shape = Find(id)) {
        shape->MoveCenterTo(chart.x, chart.y);
        RerouteAll();
        return true;
    }
    CDeviceShape* box = NewBox(id, 0);
    box->MoveCenterTo(chart.x, chart.y);
    SelectOnly(box);
    Splice();
    return true;
}

std::wstring ProjectCanvas::SelectionList() const {
    std::wstring text = L"<LIST>\r\n";
    for (const CShape* s : selection_) {
        text += L"<ITEM ID=\"" + platform::FormatUInt(static_cast<uint32_t>(s->id)) + L"\"/>\r\n";
    }
    return text + L"</LIST>";
}

void ProjectCanvas::Activate(CShape* shape) {
    // Pressing the active shape again must not hide its own panel or repeat the tools callback.
    if (shape == active_) return;
    if (active_ && active_->Kind() == ShapeKind::Device) {
        auto* old = static_cast<CDeviceShape*>(active_);
        old->active = false;
        old->HidePanel();
    }
    active_ = shape;
    if (shape && shape->Kind() == ShapeKind::Device) {
        auto* box = static_cast<CDeviceShape*>(shape);
        box->active = true;
        if (onTools) onTools(box->HasDescription() ? box : nullptr);
    } else if (onTools) {
        onTools(nullptr);
    }
}

// --- links -------------------------------------------------------------------------------------

bool ProjectCanvas::SetLinkEnd(CLine& line, bool start, int32_t boxId, int32_t point) {
    int32_t& id = start ? line.startId : line.endId;
    int32_t& at = start ? line.startPoint : line.endPoint;
    // The same box means the project's view of the link does not change, so only the connection
    // point is stored and the project is not asked.
    if (id == boxId) {
        at = point;
        return true;
    }
    const int32_t from = start ? boxId : line.startId;
    const int32_t to = start ? line.endId : boxId;
    std::wstring text = L"<ITEM TYPE=\"LINK\" VTYPE=\"7\" FROM=\"" + EndText(from) + L"\" TO=\"" +
                        EndText(to) + L"\"></ITEM>";
    if (!UpdateLink(static_cast<uint32_t>(line.id), text)) return false;
    id = boxId;
    at = point;
    return true;
}

// Puts the single selected box into a link it lies across. It acts in connect mode only, and a
// loose end of the link is used up before the link is split in two.
void ProjectCanvas::Splice() {
    if (selection_.size() != 1 || mode_ != CMD_CONNECT_MODE ||
        selection_[0]->Kind() != ShapeKind::Device) {
        return;
    }
    CShape* box = selection_[0];
    CLine* hit = FirstLinkCrossing(*box);
    // A link already joined to this box is left alone; splicing it would join the box to itself.
    if (hit != nullptr && hit->startId != box->id && hit->endId != box->id) {
        if (hit->startId == -1) {
            SetLinkEnd(*hit, true, box->id, -1);
        } else if (hit->endId == -1) {
            SetLinkEnd(*hit, false, box->id, -1);
        } else {
            // The second half of the link: spliced only when the project makes it and takes
            // both its ends; else the link stays as it was.
            uint32_t id = 0;
            if (project_ != nullptr && project_->AddDevice(0, &id) && id >= kFirstLinkId) {
                // For a link from A to B and box X, the new half becomes X to B first and the old
                // link turns into A to X last. The order matters: hit->endId still has to name B
                // when it is copied, and a failure before the last step leaves the old link whole.
                CLine* next = NewLink(id, -1, -1);
                if (SetLinkEnd(*next, true, box->id, -1) &&
                    SetLinkEnd(*next, false, hit->endId, -1)) {
                    SetLinkEnd(*hit, false, box->id, -1);
                } else {
                    RemoveShapes({next}, true);
                }
            }
        }
    }
    RerouteTouched();
}

// --- commands ----------------------------------------------------------------------------------

void ProjectCanvas::Command(int id) {
    switch (id) {
        case CMD_SELECT_MODE: mode_ = id; break;
        case CMD_CONNECT_MODE:
            if (!running_) mode_ = id;
            break;
        case CMD_PAN_MODE:
            mode_ = id;
            // Pan mode starts with nothing selected; the other two modes keep the selection.
            selection_.clear();
            break;
        case CMD_DELETE: DeleteSelection(); break;
        case CMD_RELAYOUT: Relayout(); break;
        default: ZoomCommand(id); break;
    }
}

CommandState ProjectCanvas::State(int id) const {
    CommandState s;
    // Zoom commands are answered by the base, so known is set just for what remains, and the
    // default case takes it back for foreign ids.
    if (ZoomState(id, s)) return s;
    s.known = true;
    switch (id) {
        case CMD_SELECT_MODE:
        case CMD_PAN_MODE: s.checked = mode_ == id; break;
        case CMD_CONNECT_MODE:
            s.enabled = !running_;
            s.checked = !running_ && mode_ == id;
            break;
        case CMD_DELETE: s.enabled = !selection_.empty() && !running_; break;
        case CMD_RELAYOUT: {
            int boxes = 0;
            for (const auto& shape : chart_->Shapes()) boxes += shape->IsBox() ? 1 : 0;
            s.enabled = boxes >= 2;
            break;
        }
        case CMD_UNDO:
        case CMD_REDO: s.enabled = false; break;
        case CMD_IMPORT:
        case CMD_EXPORT: break;
        default: s.known = false; break;
    }
    return s;
}

// Links are rerouted last because their paths follow the boxes' new places. Everything ends up
// selected, which Rebuild undoes after its own layout.
void ProjectCanvas::Relayout() {
    LayoutProject(*chart_, view_);
    SelectAll();
    RerouteAll();
}

// --- mouse -------------------------------------------------------------------------------------

void ProjectCanvas::PointerMoved(Point window, int64_t nowMs) {
    // Recorded before the pan mode check, so Rest() and PanelDueAfterMove() have the current point
    // and time once the mode changes back.
    pointerIn_ = true;
    pointer_ = window;
    pointerMs_ = nowMs;
    if (mode_ == CMD_PAN_MODE) return;
    // The module panel of the box under the pointer.
    const Point p = ToChart(window);
    for (const auto& shape : chart_->Shapes()) {
        if (shape->Kind() != ShapeKind::Device) continue;
        auto& box = static_cast<CDeviceShape&>(*shape);
        // Told to every box, not just the one under the pointer, so that a box the pointer has
        // left learns of it.
        box.Hover(box.rect.Contains(p), mode_ == CMD_SELECT_MODE && drag_ == DRAG_IDLE, nowMs);
    }
}

void ProjectCanvas::PressedAt(CShape* hit, Point window) {
    if (mode_ != CMD_SELECT_MODE) return;
    // Comes before the code is stored, so the box holding the press code is the active one that
    // Released() looks at. A press on empty canvas passes null and deactivates the previous box.
    Activate(hit);
    if (hit && hit->Kind() == ShapeKind::Device) {
        auto* box = static_cast<CDeviceShape*>(hit);
        Point a = view_.ToWindow({box->rect.left, box->rect.top});
        Point b = view_.ToWindow({box->rect.right, box->rect.bottom});
        box->pressCode = box->HitCode({a.x, a.y, b.x, b.y}, window, view_.Scale());
    }
}

// Relies on PressedAt() having stored the code of this press. Codes 2 to 128 are the buttons and
// the rest of the panel's upper area; 0 and 1, outside and title strip, still let the box be
// dragged.
bool ProjectCanvas::PressStartsMove(const CShape& hit) const {
    if (hit.Kind() != ShapeKind::Device) return true;
    // A press on a showing module panel's upper part starts no move.
    const auto& box = static_cast<const CDeviceShape&>(hit);
    return !(box.PanelShown() && box.pressCode >= 2 && box.pressCode <= 128);
}

void ProjectCanvas::ShapePressed(CShape& shape) {
    if (mode_ == CMD_SELECT_MODE && shape.Kind() == ShapeKind::Device) {
        static_cast<CDeviceShape&>(shape).OnClick();
    }
}

void ProjectCanvas::Released(Point window) {
    if (mode_ != CMD_SELECT_MODE || !active_ || active_->Kind() != ShapeKind::Device) return;
    auto* box = static_cast<CDeviceShape*>(active_);
    Point a = view_.ToWindow({box->rect.left, box->rect.top});
    Point b = view_.ToWindow({box->rect.right, box->rect.bottom});
    int code = box->HitCode({a.x, a.y, b.x, b.y}, window, view_.Scale());
    // A button runs only when the release falls on the code that was pressed, so sliding off it
    // before letting go cancels the command.
    if (code == box->pressCode) box->RunButton(code);
}

// The project creates the link before anything is drawn, because the shape needs the project's id.
// A refusal returns null and leaves the canvas unchanged.
CLine* ProjectCanvas::StartLink() {
    if (project_ == nullptr) return nullptr;
    uint32_t id = 0;
    if (!project_->AddDevice(0, &id) || id == 0) return nullptr;
    return NewLink(id, -1, -1);
}

bool ProjectCanvas::KeepsDrawnLink(const CLine& line) const {
    // Both ends must name a box: -1 is a loose end and 0 is no valid id, so a link from 5 to -1 is
    // not kept.
    return line.startId > 0 && line.endId > 0;
}

// Stands in for the moves that do not arrive while the pointer lies still. The time is rebuilt on
// the clock of the last move: a move at 1000 and a rest of 501 give 1501, just past the 500 ms
// delay for a hover begun at 1000.
void ProjectCanvas::Rest(int64_t restedMs) {
    if (!pointerIn_ || drag_ != DRAG_IDLE) return;
    const Point p = ToChart(pointer_);
    for (const auto& shape : chart_->Shapes()) {
        if (shape->Kind() != ShapeKind::Device) continue;
        auto& box = static_cast<CDeviceShape&>(*shape);
        box.Hover(box.rect.Contains(p), mode_ == CMD_SELECT_MODE, pointerMs_ + restedMs);
    }
}

// Gives the wait, counted from the last move and not from now, until the earliest panel is due, or
// -1 for none. A hover begun at 1000 is due at 1501; after a last move at 1200 the result is 301,
// and Rest(301) then reaches exactly 1501.
int64_t ProjectCanvas::PanelDueAfterMove() const {
    if (!pointerIn_ || drag_ != DRAG_IDLE || mode_ != CMD_SELECT_MODE) return -1;
    int64_t due = -1;
    for (const auto& shape : chart_->Shapes()) {
        if (shape->Kind() != ShapeKind::Device) continue;
        const int64_t at = static_cast<const CDeviceShape&>(*shape).PanelDueAt();
        if (at >= 0 && (due < 0 || at < due)) due = at;
    }
    return due < 0 ? -1 : std::max<int64_t>(0, due - pointerMs_);
}

void ProjectCanvas::Leave() {
    // Makes Rest() and PanelDueAfterMove() idle until the next move, so no panel opens for a
    // pointer that has gone.
    pointerIn_ = false;
    for (const auto& shape : chart_->Shapes())
        if (shape->Kind() == ShapeKind::Device)
            static_cast<CDeviceShape&>(*shape).Hover(false, false, pointerMs_);
}

void ProjectCanvas::DoubleClicked(CShape& shape) {
    if (shape.Kind() == ShapeKind::Device) static_cast<CDeviceShape&>(shape).OnDoubleClick();
}

CDeviceShape* ProjectCanvas::MenuBoxAt(Point window) const {
    if (mode_ != CMD_SELECT_MODE) return nullptr;
    CShape* box = Topmost(ToChart(window), false);
    return box && box->Kind() == ShapeKind::Device ? static_cast<CDeviceShape*>(box) : nullptr;
}

// --- positions ---------------------------------------------------------------------------------

std::wstring ProjectCanvas::PositionsText() const {
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    xmlNode* root = CreateRootElement(doc, L"SHAPE_INFO");
    // The mark of this program's files: each item carries its chart point as well.  Readers
    // that know only PX and PY take the window point and pass over the rest.
    AddAttribute(root, L"VERSION", platform::FormatInt(kPositionsVersion));
    // Links are written along with boxes, under unsigned ids, the form in which ApplyPositions()
    // reads them back.
    for (const auto& shape : chart_->Shapes()) {
        Rect r = shape->GetRect();
        xmlNode* item = AppendChildElement(root, L"ITEM");
        AddAttribute(item, L"ID", platform::FormatUInt(static_cast<uint32_t>(shape->id)));
        // The centre of the rect as a window point of the canvas as it is scrolled and
        // zoomed now, the form every file of the layout has.
        const Point centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        const Point window = view_.ToWindow(centre);
        AddAttribute(item, L"PX", platform::FormatInt(window.x));
        AddAttribute(item, L"PY", platform::FormatInt(window.y));
        AddAttribute(item, L"CX", platform::FormatInt(centre.x));
        AddAttribute(item, L"CY", platform::FormatInt(centre.y));
    }
    return doc.GetXml(FALSE);
}

// Saved items carry the ids of the time of saving, so they are translated first: item 5 moves
// shape 12 when the project holds ID 12 with OLDID 5. Items without such a match are passed over.
// Empty or unreadable text moves nothing but still clears the selection and brings the shapes into
// view.
void ProjectCanvas::ApplyPositions(const std::wstring& text) {
    std::map<uint32_t, uint32_t> newByOld;
    std::wstring project;
    Orvane3::CXMLDOMDocumentHelpPtr projectDoc;
    if (project_ != nullptr && project_->GetProjectXml(&project) &&
        projectDoc.LoadXmlTextToDocument(project)) {
        for (xmlNode* e : projectDoc.SelectNodes(L"/PROJECT/LINK|/PROJECT/DEVICE")) {
            uint32_t id = 0;
            uint32_t old = 0;
            if (UIntAttr(e, L"ID", id) && UIntAttr(e, L"OLDID", old)) newByOld[old] = id;
        }
    }
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    if (!text.empty() && doc.LoadXmlTextToDocument(text)) {
        int32_t version = 0;
        const bool marked = IntAttr(doc.GetDocumentElement(), L"VERSION", version) &&
                            version >= kPositionsVersion;
        for (xmlNode* item : doc.SelectNodes(L"/SHAPE_INFO/ITEM")) {
            uint32_t id = 0;
            int32_t x = 0;
            int32_t y = 0;
            // PX and PY are required even where CX and CY will be used; an item lacking either is
            // skipped whole.
            if (!UIntAttr(item, L"ID", id) || !IntAttr(item, L"PX", x) || !IntAttr(item, L"PY", y)) {
                continue;
            }
            auto it = newByOld.find(id);
            if (it == newByOld.end()) continue;
            CShape* shape = Find(it->second);
            if (shape == nullptr) continue;
            // A file of this program gives the chart point itself, whatever the canvas's
            // scroll and zoom then and now; any other file a window point, taken on the canvas
            // as it is scrolled and zoomed now.
            int32_t cx = 0;
            int32_t cy = 0;
            // The window point is the fallback, used unless the file is marked and both chart
            // values parse. It depends on the current scroll, so the view must not move until
            // every item is placed; that is why revealing comes last.
            Point centre = view_.ToChart({x, y});
            if (marked && IntAttr(item, L"CX", cx) && IntAttr(item, L"CY", cy)) centre = {cx, cy};
            shape->MoveCenterTo(centre.x, centre.y);
        }
    }
    // The project as it was saved: nothing selected, and in view whatever the window's size
    // and scroll were then.
    selection_.clear();
    RerouteAll();
    RevealShapes();
}

void ProjectCanvas::RevealShapes() {
    centerPending_ = false;
    // Left set while the window has no size, so that a later RevealIfPending() can finish the
    // work.
    revealPending_ = true;
    RevealIfPending();
}

// Returns true when it actually scrolled. The request is used up once the window has a size, even
// if the chart is empty or already in view.
bool ProjectCanvas::RevealIfPending() {
    if (!revealPending_ || clientWidth_ <= 0 || clientHeight_ <= 0) return false;
    revealPending_ = false;
    if (chart_->Size() == 0) return false;
    Rect all;
    bool first = true;
    for (const auto& shape : chart_->Shapes()) {
        const Rect b = shape->GetRect();
        all = first ? b
                    : Rect{std::min(all.left, b.left), std::min(all.top, b.top),
                           std::max(all.right, b.right), std::max(all.bottom, b.bottom)};
        first = false;
    }
    constexpr int32_t kMargin = 10;
    const Point a = view_.ToWindow({all.left, all.top});
    const Point b = view_.ToWindow({all.right, all.bottom});
    // Along one axis: the scroll change that brings [from, to] inside [0, size].
    auto shift = [](int32_t from, int32_t to, int32_t size) {
        if (to - from + 2 * kMargin > size || from < kMargin) return from - kMargin;
        if (to > size - kMargin) return to - (size - kMargin);
        return 0;
    };
    const int32_t dx = shift(a.x, b.x, clientWidth_);
    const int32_t dy = shift(a.y, b.y, clientHeight_);
    if (dx == 0 && dy == 0) return false;
    SetScroll(view_.scrollX + dx, view_.scrollY + dy);
    return true;
}

void ProjectCanvas::Serialize(Orvane3::IOVStorage* storage, std::wstring_view request) {
    if (storage == nullptr) return;
    int64_t mode = GetSerializeMode(request);
    if (IsSaveMode(mode)) {
        Orvane3::IOVStream* raw = nullptr;
        if (!storage->CreateStream(kPositionStream, &raw) || raw == nullptr) return;
        Orvane3::StreamPtr stream(raw);
        std::string bytes = platform::WideToUtf16le(PositionsText());
        stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    } else if (IsLoadMode(mode)) {
        std::string bytes;
        Orvane3::IOVStream* raw = nullptr;
        if (storage->OpenStream(kPositionStream, &raw) && raw != nullptr) {
            Orvane3::StreamPtr stream(raw);
            uint64_t size = stream->GetSize64();
            // The size is checked before memory is taken for it; a stream above 4194304 bytes is
            // not read and counts as empty.
            if (size <= (4u << 20)) {
                bytes.resize(static_cast<std::size_t>(size));
                if (size != 0 && !stream->Read(bytes.data(), static_cast<uint32_t>(size))) {
                    bytes.clear();
                }
            }
        }
        // Runs even when the stream is absent or unreadable, so loading still clears the selection
        // and reveals the shapes.
        ApplyPositions(platform::Utf16leToWide(bytes));
    }
}

// --- layout ------------------------------------------------------------------------------------

void LayoutProject(Chart& chart, const ChartView& view) {
    LayoutGraph graph(chart);
    auto& nodes = graph.nodes;
    if (nodes.empty()) return;
    auto sharesParent = [&](int n, int c) {
        for (int p : nodes[n].parents) {
            if (std::find(nodes[c].parents.begin(), nodes[c].parents.end(), p) !=
                nodes[c].parents.end()) {
                return true;
            }
        }
        return false;
    };
    // With a widest box of 90 the step is 150, so columns start at 10, 160 and 310.
    const int32_t step = graph.widest + 60;
    // Places node n with its top left corner at x, y and returns the next free row below its
    // subtree. It is a std::function because a plain lambda cannot call itself by name.
    std::function<int32_t(int, int32_t, int32_t)> place = [&](int n, int32_t x, int32_t y) {
        LayoutNode& node = nodes[n];
        // Set before the children are visited, so a loop of links ends here instead of recursing
        // without end, and a box with several parents is placed under the first that reaches it.
        node.placed = true;
        const int32_t w = node.box->rect.Width();
        const int32_t h = node.box->rect.Height();
        Point c = view.ToChart({x + w / 2, y + h / 2});
        node.box->MoveCenterTo(c.x, c.y);
        int32_t v = y;
        int32_t lowest = y;
        bool shared = false;
        for (int child : node.children) {
            if (nodes[child].placed) continue;
            v = place(child, x + step, v);
            if (sharesParent(n, child)) {
                lowest = std::max(lowest, v);
                shared = true;
            }
            if (shared) {
                // A box that shares a parent with its child ends below that child's subtree.
                int32_t again = place(n, x, lowest);
                if (again >= v) v = place(n, x, lowest);
            }
        }
        // A leaf of height 90 at row 10 returns 135, leaving a gap of 35. Two such leaves under
        // one parent stand at 10 and 135, and the parent returns 260.
        return std::max(v, y + h + 35);
    };
    int32_t y = 10;
    for (int r : graph.roots) {
        // Each tree starts at the row the one before it returned, so trees stack downwards.
        if (!nodes[r].placed) y = place(r, 10, y);
    }
}

}  // namespace flowchart
