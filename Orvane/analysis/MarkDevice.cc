/*
 * Keeps time marks in groups that other nodes add to, move, search and follow by message, that the
 * user edits in a property sheet, and that the project stores. A mark id holds the group id in its
 * high 16 bits and the mark's index in the low 16; a low half of 0 names the group itself. Group 0
 * holds the trigger marks, which nodes log in and move by data root, and it is not stored. Changes
 * run under one recursive lock, while the sends and list updates they cause are gathered in an
 * Outbox.
 */
#include "Orvane/analysis/MarkDevice.h"

#include <algorithm>
#include <limits>

#include "Orvane/analysis/NodeOutbox.h"
#include "Orvane/analysis/TableFiles.h"
#include "Orvane/framework/InfoXml.h"
#include "common/DataManager.h"
#include "common/ModuleSupport.h"
#include "common/Resource.h"
#include "common/SerializeInfo.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"
#include "platform/number.h"

using namespace Orvane3;

namespace {

// Largest value of either 16-bit half of a mark id, so it bounds both the index of a mark and the
// id of a group. One more, 65536, is therefore an id that no added group can have.
constexpr uint32_t kMaxIndex = 0xFFFF;
constexpr const wchar_t* kFlagOptions = L"移动;自停靠;选择;时间范围;";
// Where GET_NEXT and GET_PRO start looking.
constexpr double kFarTime = 1e9;

std::wstring Dec(uint64_t v) {
    return platform::FormatUInt(v);
}

std::wstring Esc(const std::wstring& text) {
    return EscapeXmlText(text);
}

std::wstring Color(COLORREF c) {
    std::wstring text;
    FormatTypedValue<XMLVALUE::COLOR>(text, &c);
    return text;
}

// value and extra go into the element as they are. Free text must come through Esc first, and
// extra must start with a space, because it directly follows the closing quote of VALUE.
std::wstring Info(const wchar_t* name, const wchar_t* ctype, const std::wstring& caption,
                  const std::wstring& value, const std::wstring& extra) {
    return L"<INFO NAME=\"" + std::wstring(name) + L"\" CTYPE=\"" + ctype + L"\" CAPTION=\"" +
           caption + L"\" VALUE=\"" + value + L"\"" + extra + L"/>";
}

std::wstring Hide(bool hidden) {
    return std::wstring(L" HIDE=\"") + (hidden ? L"1" : L"0") + L"\"";
}

std::wstring Attr(const xmlNode* node, const wchar_t* name) {
    std::wstring text;
    GetAttributeText(node, name, text);
    return text;
}

}  // namespace

// ---- MarkItem ---------------------------------------------------------------------------

std::wstring MarkItem::GetInfoElement(bool exact) const {
    // MarkGroup::GetXml passes exact as true for the project text, so the stored BEGIN and END are
    // written by FormatTimeTextExact.
    auto time = [exact](double s) { return exact ? FormatTimeTextExact(s) : FormatTimeText(s); };
    // The MARK element is named by the decimal id. Reading a mark back does not use this number:
    // AddMarkNode looks at the children alone and gives the mark a new id.
    std::wstring x =
        L"<MARK NAME=\"" + Dec(id) + L"\" CAPTION=\"标签信息\" CTYPE=\"category\" VALUE=\"1\">";
    x += Info(L"NAME", L"EDIT", L"名称", Esc(name), L" TIP=\"标签名称，请尽量使用不同的标签命名\"");
    // A hidden item still carries its NAME and VALUE, with HIDE beside them. The stored text is
    // built from this same element, so leaving a hidden item out would lose its value on saving.
    x += Info(
        L"TYPE", L"FLAGS", L"类型", Dec(flags),
        Hide(flags & MARK_TYPE_LOCKED) + L" OPTIONS=\"" + kFlagOptions + L"\" TIP=\"标签属性\"");
    x += Info(L"BEGIN", L"EDIT", (flags & MARK_RANGE) ? L"开始时间" : L"时间", time(begin),
              Hide(!(flags & MARK_MOVABLE)) + L" TIP=\"标签的开始时间\"");
    // END is shown when the mark is both movable and a range. For a movable mark without a range,
    // BEGIN is captioned as a single time and END is hidden; for a mark that is not movable both
    // are hidden.
    x += Info(L"END", L"EDIT", L"结束时间", time(end),
              Hide(!((flags & MARK_MOVABLE) && (flags & MARK_RANGE))) + L" TIP=\"标签结束时间\"");
    x += Info(L"BACKCOLOR", L"COLOR", L"颜色", Color(backColor),
              Hide(false) + L" TIP=\"标签的背景颜色\"");
    x += Info(L"TEXTCOLOR", L"COLOR", L"字体色", Color(textColor),
              Hide(false) + L" TIP=\"标签的字体颜色\"");
    x += Info(L"ICON", L"ICON", L"图标", Dec(iconIndex),
              Hide(!(flags & MARK_ICON)) + L" PATH=\"" + Esc(iconPath) + L"\" TIP=\"标签图标\"");
    x += Info(L"TIP", L"EDIT", L"提示信息", Esc(tip), L" TIP=\"说明该标签的提示信息\"");
    return x + L"</MARK>";
}

std::wstring MarkItem::GetInfoXml() const {
    return WithDeclaration(GetInfoElement());
}

std::wstring MarkItem::GetListRow() const {
    auto field = [](const wchar_t* column, const std::wstring& value) {
        return L"<LISTFIELD COLUMNNAME=\"" + std::wstring(column) + L"\" VALUE=\"" + value +
               L"\"/>";
    };
    // ITEMID is the mark id, the number by which OnTriggerSetPoint updates a row and Activate
    // selects one, so the rows must keep using it.
    return L"<LISTITEM ITEMID=\"" + Dec(id) + L"\">" + field(L"NANE", Esc(name)) +
           field(L"TIME", Esc(FormatTimeText(begin))) + field(L"COLOR", Color(backColor)) +
           field(L"TIP", Esc(tip)) + L"</LISTITEM>";
}

// The value comes first and the property name second; both are wide strings, so the compiler does
// not notice a swap. BEGIN is written here without touching the group's time order: for a mark
// that is already in a group, the start must be changed through MarkGroup::MoveMark.
BOOL MarkItem::SetProperty(const std::wstring& value, const std::wstring& property) {
    std::wstring error;
    if (property == L"NAME") {
        name = value;
    } else if (property == L"BEGIN") {
        begin = ParseTimeText(value, &error);
    } else if (property == L"END") {
        end = ParseTimeText(value, &error);
    } else if (property == L"TEXTCOLOR") {
        ParseTypedValue<XMLVALUE::COLOR>(value, &textColor);
    } else if (property == L"BACKCOLOR") {
        ParseTypedValue<XMLVALUE::COLOR>(value, &backColor);
    } else if (property == L"TYPE") {
        uint32_t v = 0;
        ParseTypedValue<XMLVALUE::UINT32>(value, &v);
        // The icon bit stays; OR, so that a value that carries the icon bit too cannot carry
        // into the type-locked bit.
        flags = (flags & MARK_ICON) | v;
    } else if (property == L"ICON") {
        ParseTypedValue<XMLVALUE::UINT32>(value, &iconIndex);
    } else if (property == L"TIP") {
        // The tip of a trigger mark shows the name of the node that logged it in, and
        // COVMarkDevice writes it straight into the field. An edit is passed over here, but the
        // property counts as known and TRUE is returned.
        if (flags != kTriggerMarkFlags) tip = value;
    } else {
        return FALSE;
    }
    return TRUE;
}

// ---- MarkGroup --------------------------------------------------------------------------

uint32_t MarkGroup::AddMarkXml(const std::wstring& xml) {
    // Empty or unparsable text still adds a mark, with default fields and a generated name;
    // OnTriggerMarkLogin uses this to get a bare mark. doc must live until AddMarkNode returns,
    // since root points into its tree.
    CXMLDOMDocumentHelpPtr doc;
    const xmlNode* root =
        !xml.empty() && doc.LoadXmlTextToDocument(xml) ? doc.GetDocumentElement() : nullptr;
    return AddMarkNode(root);
}

uint32_t MarkGroup::AddMarkNode(const xmlNode* mark) {
    // A 65536th index would run into the group bits and name another group.
    if (nextIndex > kMaxIndex) return 0;
    auto item = std::make_unique<MarkItem>();
    // Index 3 in group 1 gives 65536 + 3 = 65539 and the name M3. The group's own id must be set
    // before its first mark is added, because it becomes part of the mark's id.
    item->id = (id << 16) + nextIndex;
    item->name = L"M" + Dec(nextIndex);
    ++nextIndex;
    // The element name of the child is not looked at, so the INFO children of a stored mark and
    // the ITEM children that the constructor writes are read alike. A property that SetProperty
    // does not know is skipped.
    ForEachChildElement(mark, [&](const xmlNode* child) {
        std::wstring name, value;
        if (GetAttributeText(child, L"NAME", name) && GetAttributeText(child, L"VALUE", value))
            item->SetProperty(value, name);
    });
    MarkItem* raw = item.get();
    // byId_ owns the mark, and order_ holds bare pointers into it. The properties are set before
    // InsertSorted because BEGIN decides the mark's place.
    byId_[raw->id] = std::move(item);
    InsertSorted(raw);
    return raw->id;
}

// Binary search over order_, which is sorted by begin. Returns n when seconds is at or after the
// last mark, otherwise the last mark that begins at or before seconds, or 0 when even the first
// one begins later. With begins 1, 3, 5 the time 4 gives 1, the time 0.5 gives 0 and the time 5
// gives 3.
size_t MarkGroup::Position(double seconds) const {
    const size_t n = order_.size();
    if (n == 0) return 0;
    if (seconds >= order_[n - 1]->begin) return n;
    size_t low = 0, high = n, middle = n / 2;
    // The marks from high on begin after seconds, and order_[low] begins at or before it unless
    // low is still 0. The loop ends when low and high are neighbours, where the midpoint falls
    // back onto low.
    while (middle > low) {
        if (seconds < order_[middle]->begin)
            high = middle;
        else
            low = middle;
        middle = (low + high) / 2;
    }
    return middle;
}

// Position names a neighbour and not the insertion point, so the start is compared once more. With
// begins 1, 3, 5 a new 4 gets position 1, and as 4 >= 3 it goes in at index 2; a new 0.5 gets
// position 0 and goes in before the 1. A mark with an equal start lands behind those already
// there.
void MarkGroup::InsertSorted(MarkItem* mark) {
    const size_t n = order_.size();
    const size_t p = Position(mark->begin);
    if (p == n || n == 0)
        order_.push_back(mark);
    else if (mark->begin >= order_[p]->begin)
        order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(p) + 1, mark);
    else
        order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(p), mark);
}

// Searches by pointer and not by time, so it finds the mark whatever its begin holds. The mark
// stays alive in byId_.
void MarkGroup::TakeOut(MarkItem* mark) {
    auto it = std::find(order_.begin(), order_.end(), mark);
    if (it != order_.end()) order_.erase(it);
}

BOOL MarkGroup::RemoveMark(uint32_t markId) {
    auto it = byId_.find(markId);
    if (it == byId_.end()) return FALSE;
    // The pointer has to leave order_ before the erase destroys the mark, or order_ would keep a
    // dangling entry.
    TakeOut(it->second.get());
    byId_.erase(it);
    return TRUE;
}

// Returns false for an unknown mark and for one that does not move; callers then send no notice. A
// move to the same time still counts as a move.
bool MarkGroup::MoveMark(uint32_t markId, double seconds) {
    MarkItem* mark = Find(markId);
    if (!mark || !mark->Moves()) return false;
    // Out, change, in again: changing begin while the mark stays in order_ would break the sorting
    // that Position searches by.
    TakeOut(mark);
    mark->begin = seconds;
    InsertSorted(mark);
    return true;
}

MarkItem* MarkGroup::Find(uint32_t markId) const {
    auto it = byId_.find(markId);
    return it == byId_.end() ? nullptr : it->second.get();
}

void MarkGroup::Clear() {
    // The bare pointers go before the marks they point to. nextIndex is left alone, so marks added
    // later get new ids and an old id that some node still holds does not name a different mark of
    // this group.
    order_.clear();
    byId_.clear();
}

MarkItem* MarkGroup::NextMark(double seconds) const {
    // Position may name a mark at or before seconds, so the walk goes on to the first one that
    // begins strictly later. With begins 1, 3, 5 and the time 3 it starts at the 3 and returns the
    // 5.
    for (size_t i = Position(seconds); i < order_.size(); ++i)
        if (order_[i]->begin > seconds) return order_[i];
    return nullptr;
}

MarkItem* MarkGroup::PrevMark(double seconds) const {
    if (order_.empty()) return nullptr;
    // Position can be one past the end, hence the clamp. With begins 1, 3, 5 and the time 5 it is
    // 3, the walk starts at index 2, skips the 5 as not strictly earlier and returns the 3. The
    // i-- > 0 form lets the unsigned index reach 0 and stop.
    for (size_t i = std::min(Position(seconds), order_.size() - 1) + 1; i-- > 0;)
        if (order_[i]->begin < seconds) return order_[i];
    return nullptr;
}

std::wstring MarkGroup::GetMarkListXml() const {
    std::wstring x = L"<GROUP NAME=\"" + Esc(name) + L"\" ID=\"" + Dec(id) + L"\" >";
    for (const MarkItem* m : order_)
        x += L"<ITEM GROUP=\"" + Esc(name) + L"\" NAME=\"" + Esc(m->name) + L"\" ID=\"" +
             Dec(m->id) + L"\" />";
    return x + L"</GROUP>";
}

std::wstring MarkGroup::GetInfoXml() const {
    std::wstring x =
        L"<MARK NAME=\"" + Dec(id) + L"\" CAPTION=\"标签组信息\" CTYPE=\"category\" VALUE=\"1\">";
    x += Info(L"NAME", L"edit", L"名称", Esc(name),
              L" TIP=\"标签组名称，请尽量使用不同的标签命名\"");
    x += Info(
        L"TYPE", L"flags", L"类型", Dec(type),
        std::wstring(L" OPTIONS=\"") + kFlagOptions + L"\"" + Hide(true) + L" TIP=\"标签组属性\"");
    x += Info(L"ICONPATH", L"edit", L"图标路径", Esc(iconPath), L" TIP=\"标签图标\"" + Hide(true));
    x += Info(L"TIP", L"edit", L"提示信息", Esc(tip), L" TIP=\"说明该标签组的提示信息\"");
    return WithDeclaration(x + L"</MARK>");
}

std::wstring MarkGroup::GetXml() const {
    // The group's id is not written; LoadGroupsXml numbers the groups anew in the order of the
    // text.
    std::wstring x = L"<GROUP NAME=\"" + Esc(name) + L"\" TYPE=\"" + Dec(type) + L"\" ICONPATH=\"" +
                     Esc(iconPath) + L"\" TIP=\"" + Esc(tip) + L"\">";
    for (const MarkItem* m : order_) x += m->GetInfoElement(true);
    return x + L"</GROUP>";
}

std::wstring MarkGroup::GetListData() const {
    std::wstring rows;
    for (const MarkItem* m : order_) rows += m->GetListRow();
    return WithDeclaration(L"<LCDATA>" + rows + L"</LCDATA>");
}

// Appends _1, _2 and so on to the wanted name until it is free: with A and A_1 taken, A becomes
// A_2. The mark with id own is left out of the comparison, so a mark can keep its own name.
std::wstring MarkGroup::MakeUniqueMarkName(const std::wstring& wanted, uint32_t own) const {
    auto taken = [&](const std::wstring& candidate) {
        for (const auto& [markId, m] : byId_)
            if (markId != own && m->name == candidate) return true;
        return false;
    };
    std::wstring candidate = wanted;
    for (uint32_t n = 1; taken(candidate); ++n) candidate = wanted + L"_" + Dec(n);
    return candidate;
}

// Sets the field and nothing else. Whether a new NAME is free has to be settled before, as
// OnPropertyChanged does with MakeUniqueGroupName.
BOOL MarkGroup::SetProperty(const std::wstring& value, const std::wstring& property) {
    if (property == L"NAME")
        name = value;
    else if (property == L"TYPE")
        ParseTypedValue<XMLVALUE::UINT32>(value, &type);
    else if (property == L"ICONPATH")
        iconPath = value;
    else if (property == L"TIP")
        tip = value;
    else
        return FALSE;
    return TRUE;
}

// ---- the node ---------------------------------------------------------------------------

COVMarkDevice::COVMarkDevice() {
    // Group 0 must exist for the whole life of the node, because the trigger code dereferences
    // FindGroup(0) without a check. LoadGroupsXml spares it for that reason.
    MarkGroup& trigger = groups_[0];
    trigger.id = 0;
    trigger.type = kTriggerGroupType;
    trigger.name = L"TRIGGER";
    MarkGroup& base = groups_[1];
    base.id = 1;
    base.name = L"BASE";
    // Gives BASE ten marks, at 100ns, 200ns and so on up to 1000ns. The texts go through
    // ParseTimeText like any other BEGIN value.
    for (int ns = 100; ns <= 1000; ns += 100)
        base.AddMarkXml(L"<MARK><ITEM NAME=\"BEGIN\" VALUE=\"" + Dec(ns) + L"ns\" /></MARK>");
}

COVMarkDevice::~COVMarkDevice() = default;

// Takes no lock: the caller must hold lock_ for as long as it uses the pointer, since a load
// erases groups. The cast lets const methods share this lookup with those that change the group.
MarkGroup* COVMarkDevice::FindGroup(uint32_t id) const {
    auto it = groups_.find(id);
    return it == groups_.end() ? nullptr : const_cast<MarkGroup*>(&it->second);
}

MarkItem* COVMarkDevice::FindMark(uint32_t id) const {
    // The high half picks the group, which is then searched by the full id: 0x20005 is looked up
    // as 0x20005 in group 2. An id with low half 0 names a group, and callers test for that before
    // they come here.
    MarkGroup* g = FindGroup(id >> 16);
    return g ? g->Find(id) : nullptr;
}

uint32_t COVMarkDevice::ListGroup() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return listGroup_;
}

uint32_t COVMarkDevice::ActiveItem() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return activeItem_;
}

// Makes name unique in place by the same _1, _2 suffixes as for marks, and returns true if it did
// not have to change. AddGroup takes the changed name, while OnPropertyChanged refuses the edit
// when the answer is false.
bool COVMarkDevice::MakeUniqueGroupName(std::wstring& name, uint32_t own) const {
    auto taken = [&](const std::wstring& candidate) {
        for (const auto& [id, g] : groups_)
            if (id != own && g.name == candidate) return true;
        return false;
    };
    const std::wstring wanted = name;
    for (uint32_t n = 1; taken(name); ++n) name = wanted + L"_" + Dec(n);
    return name == wanted;
}

uint32_t COVMarkDevice::AddGroup(const std::wstring& wanted) {
    // A group id above 0xFFFF would not fit the high half of its marks' ids.
    if (nextGroupId_ > kMaxIndex) return 0;
    std::wstring name = wanted;
    // No group has the id 65536, so the name is compared with those of all groups, the trigger
    // group included.
    MakeUniqueGroupName(name, kMaxIndex + 1);
    const uint32_t id = nextGroupId_++;
    MarkGroup& g = groups_[id];
    g.id = id;
    g.name = name;
    return id;
}

// Lists the logged-in sources, not the marks of group 0: each item carries the current name of its
// source node as GROUP and the fixed name T, so that marks which all share one name can be told
// apart.
std::wstring COVMarkDevice::GetTriggerListXml() const {
    std::wstring x = L"<GROUP NAME=\"TRIGGER\" ID=\"0\" >";
    for (const auto& [source, markId] : triggerSources_)
        x += L"<ITEM GROUP=\"" + Esc(GetNodeNameText(GetHost(), source)) + L"\" NAME=\"T\" ID=\"" +
             Dec(markId) + L"\" />";
    return x + L"</GROUP>";
}

std::wstring COVMarkDevice::GetGroupListXml() const {
    std::wstring x = L"<LIST VERSION=\"1.0\">";
    for (const auto& [id, g] : groups_)
        if (id != 0)
            x += L"<ITEM ID=\"" + Dec(id) + L"\" NAME=\"" + Esc(g.name) + L"\" TYPE=\"0\"/>";
    return x + L"</LIST>";
}

std::wstring COVMarkDevice::GetAllMarkListXml() const {
    std::wstring x = L"<LIST VERSION=\"1.0\">";
    for (const auto& [id, g] : groups_) x += id == 0 ? GetTriggerListXml() : g.GetMarkListXml();
    return WithDeclaration(x + L"</LIST>");
}

// Follows a data set back to the one it was derived from, so that trigger messages about different
// derivations of the same data meet at one key. If 30 names 20 as its source and 20 names 10, the
// answer is 10 for all three. Without a factory, or at the first step that cannot be read or
// confirmed, the id reached so far is returned.
uint32_t COVMarkDevice::RootDataId(uint32_t dataId) const {
    auto* factory = static_cast<IDataManagerFactory*>(factory_);
    if (!factory) return dataId;
    const DependentLinks links = factory->GetDependentLinks();
    uint32_t current = dataId;
    // The step limit ends the walk even if the sources should form a ring.
    for (size_t steps = 0; steps < 1024; ++steps) {
        std::wstring info;
        {
            // The reader lives for this block alone, so it is gone before the text is parsed and
            // the next data set is opened.
            const DataSetRef reader(factory, current);
            if (!reader) break;
            reader->GetInfo(&info);
        }
        CXMLDOMDocumentHelpPtr doc;
        if (!doc.LoadXmlTextToDocument(info)) break;
        // The source's id is an element in a creation text and an attribute in a bus
        // description (<SOURCES><SOURCE ... ID="1"/></SOURCES>, as every module writes it).
        std::wstring text;
        if (xmlNode* id = doc.SelectSingleNode(L"//SOURCE/ID")) {
            text = GetNodeTextValue(id);
        } else if (xmlNode* element = doc.SelectSingleNode(L"//SOURCE[@ID]")) {
            GetAttributeText(element, L"ID", text);
        }
        uint32_t source = 0;
        if (!ParseUInt32Text(text, source) || source == current) break;
        auto deps = links.find(source);
        // A source named in the text is followed when the factory's links list the current data
        // set under it as well; otherwise the walk stops here.
        if (deps == links.end() || !deps->second.count(current)) break;
        current = source;
    }
    return current;
}

// ---- life -------------------------------------------------------------------------------

BOOL COVMarkDevice::Create(const wchar_t*, uint32_t id, ProjectHost* host) {
    if (!host || !host->project) return FALSE;
    RegisterMarkTemplates();
    BindToHost(id, host);
    SetNameOnly(L"Mark");
    factory_ = DataFactoryOf(host->project);

    // The manager pane: without a list view (a program without its view plug-ins, the tests)
    // the node works without it.
    OpenListPane(host, kMarkViewXml, 173, kMarkListConfigResource);
    {
        // The Outbox is declared before the guard, so it is destroyed after the lock has been
        // released; swapping the two lines would destroy it with the lock held. The same order is
        // kept wherever both are used.
        Outbox out(GetHost());
        std::lock_guard<std::recursive_mutex> g(lock_);
        FillGroupCombo(out);
        SelectGroup(listGroup_, out);
    }
    return LoadOwnInfo();
}

BOOL COVMarkDevice::LoadOwnInfo() {
    return LoadInfoText(LoadHtmlResource(kMarkInfoResource), INFO_MESSAGES);
}

void COVMarkDevice::OnNodeChanged(uint32_t id, const wchar_t* attribute) {
    CBaseDevice::OnNodeChanged(id, attribute);
    if (!attribute || std::wstring_view(attribute) != L"NAME") return;
    // The name is fetched before the lock is taken. A node that has logged in a trigger mark has
    // its new name copied into the mark's tip, and the list is rebuilt if it shows the trigger
    // group.
    const std::wstring name = GetNodeNameText(GetHost(), id);
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto source = triggerSources_.find(id);
    if (source == triggerSources_.end()) return;
    if (MarkItem* m = FindMark(source->second)) m->tip = name;
    if (listGroup_ == 0) RefreshList(out);
}

// ---- messages ---------------------------------------------------------------------------

BOOL COVMarkDevice::OnMessage(const MessageRecord& r) {
    // What a trigger message needs of the project and the data manager is asked before the
    // lock is taken.
    std::wstring sourceName;
    uint32_t root = 0;
    if (r.id == MARK_MSG_TRIGGER_MARK_LOGIN || r.id == MARK_MSG_TRIGGER_SET_POINT ||
        r.id == MARK_MSG_TRIGGER_SUBSCRIBE) {
        // For these three messages the first argument is a data id. It is turned into its root
        // here because triggerByData_ is keyed by root.
        root = RootDataId(r.first.AsUInt32());
        if (r.id == MARK_MSG_TRIGGER_MARK_LOGIN) sourceName = GetNodeNameText(GetHost(), r.sender);
    }
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    switch (r.id) {
        case MARK_MSG_TRIGGER_MARK_LOGIN:
            OnTriggerMarkLogin(r.sender, sourceName, root, r.second.AsBool(), out);
            break;
        case MARK_MSG_TRIGGER_SET_POINT:
            OnTriggerSetPoint(root, r.second.AsDouble(), out);
            break;
        case MARK_MSG_TRIGGER_SUBSCRIBE: {
            auto it = triggerByData_.find(root);
            // Without a trigger mark for this data, the sender's answer variable is left as it was
            // and nothing is subscribed. Otherwise the mark id is answered and noted once, however
            // often the sender asks.
            if (it == triggerByData_.end()) break;
            if (auto* answer = r.second.AsPointer<uint32_t>()) *answer = it->second;
            std::vector<uint32_t>& subs = triggerSubscriptions_[r.sender];
            if (std::find(subs.begin(), subs.end(), it->second) == subs.end())
                subs.push_back(it->second);
            break;
        }
        default:
            HandleMessage(r, out);
    }
    return TRUE;
}

// Runs with lock_ held by OnMessage. Answers are written through pointers that the message
// arguments carry; a null pointer is skipped.
void COVMarkDevice::HandleMessage(const MessageRecord& r, Outbox& out) {
    auto answerText = [](const MessageArg& arg, std::wstring text) {
        if (auto* answer = arg.AsPointer<std::wstring>()) *answer = std::move(text);
    };
    switch (r.id) {
        case MARK_MSG_GET_INFO: {
            // A group id, with low half 0, or an unknown mark is answered with an empty text.
            const MarkItem* m =
                (r.first.AsUInt32() & 0xFFFF) ? FindMark(r.first.AsUInt32()) : nullptr;
            answerText(r.second, m ? m->GetInfoXml() : std::wstring());
            break;
        }
        case MARK_MSG_SET_POINT: {
            const uint32_t id = r.first.AsUInt32();
            // Ids below 0x10000 belong to the trigger group, whose marks are moved by
            // MARK_MSG_TRIGGER_SET_POINT instead.
            MarkGroup* g = id >= 0x10000 ? FindGroup(id >> 16) : nullptr;
            // A mark that does not move was not moved: nobody is told it was.
            if (!g || !g->MoveMark(id, r.second.AsDouble())) break;
            if (g->id == listGroup_) RefreshList(out);
            NotifyGroupWatchers(g->id, out);
            NotifyMarkMoved(id, g->Find(id)->begin, out);
            break;
        }
        case MARK_MSG_ADD: {
            const uint32_t gid = r.second.AsUInt32();
            // Nothing can be added to group 0 by this message; its marks come from the nodes that
            // log in. A null text is taken as an empty one and adds a mark with default fields.
            MarkGroup* g = gid != 0 ? FindGroup(gid) : nullptr;
            const wchar_t* xml = r.first.AsText();
            const uint32_t id = g ? g->AddMarkXml(xml ? xml : L"") : 0;
            if (id == 0) break;
            Activate(id, true, out);
            if (gid == listGroup_) RefreshList(out);
            NotifyGroupWatchers(gid, out);
            NotifyGroupUpdated(gid, out);
            break;
        }
        case MARK_MSG_DELETE: {
            const uint32_t id = r.first.AsUInt32();
            MarkGroup* g = id >= 0x10000 && (id & 0xFFFF) ? FindGroup(id >> 16) : nullptr;
            if (!g || !g->RemoveMark(id)) break;
            // The sheet is emptied because it may still show the mark that has just been removed.
            ShowSheet(std::wstring(), out);
            if (g->id == listGroup_) RefreshList(out);
            NotifyGroupWatchers(g->id, out);
            NotifyMarkDeleted(id, g->id, out);
            break;
        }
        case MARK_MSG_HIDE:
            if (FindGroup(r.first.AsUInt32() >> 16))
                NotifyGroupWatchers(r.first.AsUInt32() >> 16, out);
            break;
        case MARK_MSG_GET_NEXT:
        case MARK_MSG_GET_PRO: {
            auto subs = groupSubscriptions_.find(r.sender);
            // The sender must have subscribed to groups before, if only with an empty list;
            // otherwise its answer variable stays untouched.
            if (subs == groupSubscriptions_.end()) break;
            auto trig = triggerSubscriptions_.find(r.sender);
            const std::vector<uint32_t>* triggers =
                trig == triggerSubscriptions_.end() ? nullptr : &trig->second;
            const uint32_t found = r.id == MARK_MSG_GET_NEXT
                                       ? GetNextMark(r.first.AsDouble(), subs->second, triggers)
                                       : GetPrevMark(r.first.AsDouble(), subs->second, triggers);
            if (auto* answer = r.second.AsPointer<uint32_t>()) *answer = found;
            break;
        }
        case MARK_MSG_ACTIVE:
            Activate(r.first.AsUInt32(), true, out);
            break;
        case MARK_MSG_DELETE_ALL: {
            const uint32_t gid = r.first.AsUInt32();
            MarkGroup* g = FindGroup(gid);
            if (!g) break;
            // The notices are queued while the marks still exist, since Clear drops the ids they
            // need.
            for (const auto& [id, m] : g->MarksById()) NotifyMarkDeleted(id, gid, out);
            g->Clear();
            NotifyGroupWatchers(gid, out);
            if (gid == listGroup_) RefreshList(out);
            break;
        }
        case MARK_MSG_GET_GROUP_LIST:
            answerText(r.first, GetGroupListXml());
            break;
        case MARK_MSG_SUBSCRIBE_GROUP_LIST:
            OnSubscribeGroups(r.sender, r.first.AsText());
            break;
        case MARK_MSG_GET_LIST: {
            if (r.sender <= 99) {  // the built-in nodes get every group
                answerText(r.first, GetAllMarkListXml());
                break;
            }
            auto subs = groupSubscriptions_.find(r.sender);
            if (subs == groupSubscriptions_.end()) break;
            std::wstring x = L"<LIST VERSION=\"1.0\">";
            for (uint32_t gid : subs->second) {
                if (gid == 0)
                    x += GetTriggerListXml();
                else if (const MarkGroup* g = FindGroup(gid))
                    x += g->GetMarkListXml();
            }
            answerText(r.first, WithDeclaration(x + L"</LIST>"));
            break;
        }
        case MARK_MSG_SHOW_MANAGER: {
            const uint32_t gid = r.first.AsUInt32();
            if (FindGroup(gid) && gid != listGroup_) {
                // Set before Activate, which therefore finds the group already listed and does not
                // select it a second time. gid << 16 is the id of the group itself, 131072 for
                // group 2, so the sheet shows the group's properties.
                listGroup_ = gid;
                FillGroupCombo(out);
                SelectGroup(gid, out);
                Activate(gid << 16, true, out);
            }
            out.OnUi([this] {
                if (GetView() && GetHost()->frame) {
                    ViewRequest show{VIEW_REQ_SHOW, 0, 0};
                    GetHost()->frame->RequestView(GetView(), &show);
                }
            });
            break;
        }
        case MARK_MSG_GET_GROUP_MARK_LIST: {
            const uint32_t gid = r.first.AsUInt32();
            if (gid == 0)
                answerText(r.second, WithDeclaration(GetTriggerListXml()));
            else if (const MarkGroup* g = FindGroup(gid))
                answerText(r.second, WithDeclaration(g->GetMarkListXml()));
            break;
        }
        case MARK_MSG_GET_GROUP_NAME:
        case MARK_MSG_GET_FULL_NAME: {
            // Declared by the table and asked by the find node, so that it can follow a
            // renamed bound; answered like the names of the mark list.
            const uint32_t id = r.first.AsUInt32();
            const MarkGroup* g = FindGroup(id >> 16);
            const MarkItem* m = (id & 0xFFFF) ? FindMark(id) : nullptr;
            if (!g || ((id & 0xFFFF) && !m)) break;
            std::wstring group = g->name;
            // For a trigger mark, the name of its source node stands in for TRIGGER, as in the
            // trigger list.
            if (g->id == 0 && m) {
                for (const auto& [source, markId] : triggerSources_)
                    if (markId == id) group = GetNodeNameText(GetHost(), source);
            }
            // A full name needs a mark, for example BASE.M3. Asked for a group id,
            // MARK_MSG_GET_FULL_NAME leaves the answer unwritten.
            if (r.id == MARK_MSG_GET_GROUP_NAME)
                answerText(r.second, group);
            else if (m)
                answerText(r.second, group + L"." + m->name);
            break;
        }
        case MARK_MSG_GET_ALL_MARK_LIST:
            answerText(r.first, GetAllMarkListXml());
            break;
        case MARK_MSG_TRIGGER_CLEAR_SUBSCRIBE:
            triggerSubscriptions_.erase(r.sender);
            break;
        default:
            break;
    }
}

// Takes the nearest later mark of each subscribed group, keeps the earliest of them and then
// compares the subscribed trigger marks. Returns 0 when nothing is found. A group mark has to
// begin before 1e9 seconds to be taken.
uint32_t COVMarkDevice::GetNextMark(double seconds, const std::vector<uint32_t>& groups,
                                    const std::vector<uint32_t>* triggers) const {
    double best = kFarTime;
    uint32_t result = 0;
    for (uint32_t gid : groups) {
        const MarkGroup* g = FindGroup(gid);
        const MarkItem* c = g ? g->NextMark(seconds) : nullptr;
        if (c && c->begin < best) {
            best = c->begin;
            result = c->id;
        }
    }
    for (uint32_t id : triggers ? *triggers : std::vector<uint32_t>()) {
        const MarkItem* m = FindGroup(0)->Find(id);
        // The <= lets a trigger mark win over a group mark at the same time: asked from 1 with
        // both at 3, the trigger's id is the answer.
        if (m && m->begin > seconds && m->begin <= best) {
            best = m->begin;
            result = m->id;
        }
    }
    return result;
}

uint32_t COVMarkDevice::GetPrevMark(double seconds, const std::vector<uint32_t>& groups,
                                    const std::vector<uint32_t>* triggers) const {
    // The mirror of GetNextMark, with the latest earlier start winning. As the search begins at 0,
    // a group mark counts from just above 0 s, and a trigger mark, through >=, from 0 s on.
    double best = 0;
    uint32_t result = 0;
    for (uint32_t gid : groups) {
        const MarkGroup* g = FindGroup(gid);
        const MarkItem* c = g ? g->PrevMark(seconds) : nullptr;
        if (c && c->begin > best) {
            best = c->begin;
            result = c->id;
        }
    }
    for (uint32_t id : triggers ? *triggers : std::vector<uint32_t>()) {
        const MarkItem* m = FindGroup(0)->Find(id);
        if (m && m->begin < seconds && m->begin >= best) {
            best = m->begin;
            result = m->id;
        }
    }
    return result;
}

void COVMarkDevice::OnSubscribeGroups(uint32_t sender, const wchar_t* text) {
    CXMLDOMDocumentHelpPtr doc;
    if (!text || !doc.LoadXmlTextToDocument(text)) return;
    std::vector<uint32_t> ids;
    ForEachChildElement(doc.GetDocumentElement(), [&](const xmlNode* child) {
        uint32_t id = 0;
        ParseTypedValue<XMLVALUE::UINT32>(Attr(child, L"ID"), &id);
        ids.push_back(id);
    });
    // Replaces the sender's earlier subscription as a whole. Text that is missing or does not
    // parse has returned above and leaves the old one in force.
    groupSubscriptions_[sender] = std::move(ids);
}

void COVMarkDevice::OnTriggerMarkLogin(uint32_t sender, const std::wstring& name, uint32_t root,
                                       bool reg, Outbox& out) {
    MarkGroup& trigger = *FindGroup(0);
    auto known = triggerSources_.find(sender);
    if (reg && known == triggerSources_.end()) {
        const uint32_t id = trigger.AddMarkXml(L"");
        if (id == 0) return;
        MarkItem* m = trigger.Find(id);
        // The fields are written directly and not through SetProperty, which refuses a tip once
        // the flags are those of a trigger mark. As a COLORREF, 255 is pure red.
        m->flags = kTriggerMarkFlags;
        m->backColor = 255;
        m->name = L"T";
        m->tip = name;
        triggerSources_[sender] = id;
        triggerByData_[root] = id;
    } else if (reg) {
        if (MarkItem* m = trigger.Find(known->second)) {
            m->name = L"T";
            m->tip = name;
        }
        // A second login from the same node keeps its mark and adds another data root for it, so
        // one mark can be reached by several roots.
        triggerByData_[root] = known->second;
    } else if (known != triggerSources_.end()) {
        // The sender's own mark goes, with every data root that still names it: the sender's
        // data may have changed since it registered.
        const uint32_t id = known->second;
        trigger.RemoveMark(id);
        triggerSources_.erase(known);
        std::erase_if(triggerByData_, [id](const auto& entry) { return entry.second == id; });
        NotifyTriggerWatchers(id, out);
    } else {
        return;
    }
    if (listGroup_ == 0) RefreshList(out);
    NotifyGroupUpdated(0, out);
}

BOOL COVMarkDevice::DropNode(uint32_t node) {
    {
        Outbox out(GetHost());
        std::lock_guard<std::recursive_mutex> g(lock_);
        // The node's subscriptions go first, so that removing its trigger mark queues no update to
        // the node that is leaving. When a node logs off, the name and root arguments are not
        // read, hence the empty name and the 0.
        groupSubscriptions_.erase(node);
        triggerSubscriptions_.erase(node);
        if (triggerSources_.count(node)) OnTriggerMarkLogin(node, L"", 0, false, out);
    }
    // Called outside the block above, so the base class runs without this node's lock.
    return CBaseDevice::DropNode(node);
}

void COVMarkDevice::OnTriggerSetPoint(uint32_t root, double seconds, Outbox& out) {
    auto it = triggerByData_.find(root);
    if (it == triggerByData_.end()) return;
    const uint32_t id = it->second;
    MarkGroup& trigger = *FindGroup(0);
    if (!trigger.MoveMark(id, seconds)) return;
    NotifyTriggerWatchers(id, out);
    NotifyMarkUpdated(id, out);
    if (listGroup_ == 0) {
        // A moving trigger updates its one row instead of rebuilding the list. The row text is
        // made under the lock and copied into the call, which then needs nothing from the group.
        const std::wstring row = trigger.Find(id)->GetListRow();
        out.OnUi([this, row, id] {
            if (list_) list_->UpdateItem(row.c_str(), static_cast<int32_t>(id), L"");
        });
    }
}

// ---- what is sent, shown and listed -----------------------------------------------------

void COVMarkDevice::SendToWatcher(uint32_t node, uint32_t message, const MessageArg& first,
                                  Outbox& out) {
    out.Later(
        [this, node, message, first] { SendToNode(node, message, first, MessageArg::Void()); });
}

void COVMarkDevice::NotifyGroupWatchers(uint32_t group, Outbox& out) {
    for (const auto& [node, groups] : groupSubscriptions_)
        if (std::find(groups.begin(), groups.end(), group) != groups.end())
            SendToWatcher(node, MARK_MSG_VIEW_UPDATE, MessageArg::Void(), out);
}

void COVMarkDevice::NotifyTriggerWatchers(uint32_t mark, Outbox& out) {
    for (const auto& [node, marks] : triggerSubscriptions_)
        if (std::find(marks.begin(), marks.end(), mark) != marks.end())
            SendToWatcher(node, MARK_MSG_VIEW_UPDATE, MessageArg::Void(), out);
}

void COVMarkDevice::GotoMark(uint32_t id, Outbox& out) {
    const MarkItem* m = FindMark(id);
    if (!m || !(id & 0xFFFF)) return;
    const MessageArg at = MessageArg::Double(m->begin);
    // Marks of ordinary groups are followed by group, trigger marks by their own id, so the high
    // half of the id decides which subscriptions are searched.
    if (id >> 16) {
        for (const auto& [node, groups] : groupSubscriptions_)
            if (std::find(groups.begin(), groups.end(), id >> 16) != groups.end())
                SendToWatcher(node, MARK_MSG_VIEW_GOTO_POINT, at, out);
    } else {
        for (const auto& [node, marks] : triggerSubscriptions_)
            if (std::find(marks.begin(), marks.end(), id) != marks.end())
                SendToWatcher(node, MARK_MSG_VIEW_GOTO_POINT, at, out);
    }
}

void COVMarkDevice::Publish(uint32_t message, uint32_t value, const std::wstring& text,
                            Outbox& out) {
    // The text is captured as a string of its own and the message argument is built inside the
    // call, so the c_str() pointer is valid while PublishById uses it.
    out.Later([this, message, value, text] {
        PublishById(message, MessageArg::UInt32(value), MessageArg::Text(text.c_str()), 0);
    });
}

void COVMarkDevice::NotifyMarkMoved(uint32_t id, double seconds, Outbox& out) {
    out.Later([this, id, seconds] {
        PublishById(MARK_MSG_NOTIFY_SET_POINT, MessageArg::UInt32(id), MessageArg::Double(seconds),
                    0);
    });
}

void COVMarkDevice::NotifyMarkUpdated(uint32_t id, Outbox& out) {
    if (const MarkItem* m = FindMark(id)) Publish(MARK_MSG_NOTIFY_UPDATE, id, m->GetInfoXml(), out);
}

void COVMarkDevice::NotifyMarkDeleted(uint32_t id, uint32_t group, Outbox& out) {
    out.Later([this, id, group] {
        PublishById(MARK_MSG_NOTIFY_DELETE, MessageArg::UInt32(id), MessageArg::UInt32(group), 0);
    });
}

void COVMarkDevice::NotifyGroupUpdated(uint32_t group, Outbox& out) {
    if (const MarkGroup* g = FindGroup(group))
        Publish(MARK_MSG_NOTIFY_GROUP_UPDATE, group, g->GetInfoXml(), out);
}

void COVMarkDevice::ShowSheet(const std::wstring& sheet, Outbox& out) {
    ShowSheetLater(sheet_, sheet, out);
}

void COVMarkDevice::Activate(uint32_t id, bool select, Outbox& out) {
    const uint32_t gid = id >> 16;
    const MarkGroup* g = FindGroup(gid);
    const MarkItem* m = (id & 0xFFFF) ? FindMark(id) : nullptr;
    // An id that names neither a mark nor a group shows an empty sheet.
    ShowSheet(m ? m->GetInfoXml() : (g && !(id & 0xFFFF)) ? g->GetInfoXml() : std::wstring(), out);
    // Kept even when the id names nothing; OnPropertyChanged looks the item up again and refuses
    // an edit if it is not there.
    activeItem_ = id;
    // The group is listed before the row is selected below, because the row is not in the list
    // while another group is shown.
    if (g && gid != listGroup_) SelectGroup(gid, out);
    if (select && m)
        out.OnUi([this, id] {
            if (list_) list_->Invoke(kInvokeSelectItem, static_cast<int32_t>(id), 0);
        });
}

void COVMarkDevice::SelectGroup(uint32_t id, Outbox& out) {
    const MarkGroup* g = FindGroup(id);
    if (!g) return;
    listGroup_ = id;
    const std::wstring name = g->name;
    // Trigger marks come and go with the nodes that own them, so the add and delete buttons are
    // off for group 0. The pointer may be captured as it is, since it points to a string literal.
    const wchar_t* enable = id == 0 ? L"0" : L"1";
    out.OnUi([this, name, enable] {
        if (!list_) return;
        list_->SetToolBarValue(L"tbCbGroup", L"VALUE", name.c_str());
        list_->SetToolBarValue(L"tbBtAdd", L"ENABLE", enable);
        list_->SetToolBarValue(L"tbBtDelete", L"ENABLE", enable);
    });
    RefreshList(out);
}

void COVMarkDevice::RefreshList(Outbox& out) {
    const MarkGroup* g = FindGroup(listGroup_);
    if (!g) return;
    // The rows are built here under the lock, and the call gets a copy. list_ is tested inside the
    // call because the node may have forgotten its list by the time it runs.
    const std::wstring rows = g->GetListData();
    out.OnUi([this, rows] {
        if (!list_) return;
        list_->DeleteAllItems();
        list_->AddItems(rows.c_str());
    });
}

void COVMarkDevice::FillGroupCombo(Outbox& out) {
    std::wstring names;
    // Joins the group names with ";" into the combo's options, such as TRIGGER;BASE. The options
    // are set before the value, which has to be one of them.
    for (const auto& [id, g] : groups_) names += (names.empty() ? L"" : L";") + g.name;
    const MarkGroup* g = FindGroup(listGroup_);
    const std::wstring current = g ? g->name : std::wstring();
    out.OnUi([this, names, current] {
        if (!list_) return;
        if (!names.empty()) list_->SetToolBarValue(L"tbCbGroup", L"OPTION", names.c_str());
        list_->SetToolBarValue(L"tbCbGroup", L"VALUE", current.c_str());
    });
}

// ---- the property pane ------------------------------------------------------------------

BOOL COVMarkDevice::OnPropertyChanged(const std::wstring& path, const std::wstring& value) {
    // Applies an edit to the item that Activate showed last. Returns FALSE when the path, the item
    // or the property is unknown, or the value is refused.
    std::wstring property;
    if (!sheet_.GetItemName(path, property)) return FALSE;
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    const uint32_t id = activeItem_;
    MarkGroup* group = FindGroup(id >> 16);
    if (!group) return FALSE;
    // A ";" would split the name in every ";"-separated list of names (combo, mark choices).
    if (property == L"NAME" && value.find(L';') != std::wstring::npos) return FALSE;
    if (id & 0xFFFF) {
        MarkItem* m = group->Find(id);
        if (!m) return FALSE;
        // A start time goes through MoveMark to keep the group sorted and is announced as a move.
        // The other properties do not affect the order and are set in place; m stays valid either
        // way, because the mark object itself is not replaced.
        if (property == L"BEGIN") {
            std::wstring error;
            const double seconds = ParseTimeText(value, &error);
            if (!group->MoveMark(id, seconds)) return FALSE;
            NotifyMarkMoved(id, m->begin, out);
        } else {
            std::wstring v = value;
            // A mark name that is taken gets a suffix and the edit succeeds, whereas a taken group
            // name is refused further down.
            if (property == L"NAME") v = group->MakeUniqueMarkName(value, id);
            if (!m->SetProperty(v, property)) return FALSE;
            NotifyMarkUpdated(id, out);
        }
        if (group->id > 0)
            NotifyGroupWatchers(group->id, out);
        else
            NotifyTriggerWatchers(id, out);
        if (group->id == listGroup_) RefreshList(out);
        return TRUE;
    }
    if (property == L"NAME") {
        std::wstring name = value;
        const bool unique = MakeUniqueGroupName(name, group->id);
        if (unique) {
            group->SetProperty(value, property);
            NotifyGroupUpdated(group->id, out);
            NotifyGroupWatchers(group->id, out);
        }
        // Done in both cases, so after a refused name the combo is again set to the names the
        // groups really have.
        FillGroupCombo(out);
        return unique ? TRUE : FALSE;
    }
    if (!group->SetProperty(value, property)) return FALSE;
    NotifyGroupUpdated(group->id, out);
    NotifyGroupWatchers(group->id, out);
    return TRUE;
}

// ---- the project stream -----------------------------------------------------------------

std::wstring COVMarkDevice::BuildGroupsXml(bool listGroupOnly) const {
    // Takes the lock itself, so Serialize can save without holding it. The trigger group is
    // skipped: its marks belong to nodes that are logged in. With listGroupOnly and the trigger
    // group listed, the result is an empty GROUPS element.
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::wstring x = L"<GROUPS NAME=\"MARK\">";
    for (const auto& [id, group] : groups_)
        if (id != 0 && (!listGroupOnly || id == listGroup_)) x += group.GetXml();
    return WithDeclaration(x + L"</GROUPS>");
}

BOOL COVMarkDevice::LoadGroupsXml(const std::wstring& text, bool listGroupOnly, Outbox& out) {
    CXMLDOMDocumentHelpPtr doc;
    // Parsed before anything is changed, so text that does not parse leaves all groups as they
    // were.
    if (!doc.LoadXmlTextToDocument(text)) return FALSE;
    const xmlNode* root = doc.GetDocumentElement();
    if (listGroupOnly) {
        // The marks of the first stored group are read into the group now listed, which keeps its
        // own name, tip and icon path; further groups in the text are ignored.
        const xmlNode* first = nullptr;
        ForEachChildElement(root, [&](const xmlNode* c) {
            if (!first) first = c;
        });
        MarkGroup* g = FindGroup(listGroup_);
        if (!first || !g) return FALSE;
        // The marks read replace the group's: the bounds that named the old ones keep their
        // times, and the nodes that offer marks as choices read the group again.
        for (const auto& [id, m] : g->MarksById()) NotifyMarkDeleted(id, g->id, out);
        g->Clear();
        ForEachChildElement(first, [&](const xmlNode* mark) { g->AddMarkNode(mark); });
        FillGroupCombo(out);
        RefreshList(out);
        NotifyGroupWatchers(g->id, out);
        NotifyGroupUpdated(g->id, out);
        return TRUE;
    }
    // Replaces everything but the trigger group. Numbering restarts at 1, and as skipped entries
    // use no number, the second group taken from the text becomes group 2.
    std::erase_if(groups_, [](const auto& entry) { return entry.first != 0; });
    nextGroupId_ = 1;
    ForEachChildElement(root, [&](const xmlNode* stored) {
        uint32_t type = 0;
        ParseTypedValue<XMLVALUE::UINT32>(Attr(stored, L"TYPE"), &type);
        const std::wstring name = Attr(stored, L"NAME");
        // Only a stored trigger group is left out; user groups may carry "TRIGGER" in their
        // names.
        if (type == kTriggerGroupType || name == L"TRIGGER") return;
        // AddGroup may suffix a name that is already taken, so the name given in the text is not
        // set again below. When the ids run out it returns 0 and the group is left out.
        const uint32_t id = AddGroup(name);
        if (id == 0) return;
        MarkGroup& g = groups_[id];
        g.tip = Attr(stored, L"TIP");
        g.iconPath = Attr(stored, L"ICONPATH");
        g.type = type;
        ForEachChildElement(stored, [&](const xmlNode* mark) { g.AddMarkNode(mark); });
    });
    if (!FindGroup(1)) {
        // Every project has "BASE".
        MarkGroup& base = groups_[1];
        base.id = 1;
        base.name = L"BASE";
        // Group 1 is missing when no group was taken from the text, and nextGroupId_ is then still
        // 1. It must move to 2, or the next AddGroup would hand out BASE's id again.
        nextGroupId_ = std::max<uint32_t>(nextGroupId_, 2);
    }
    // Set before FillGroupCombo, which looks up the current name through listGroup_; the group
    // listed until now may just have been erased.
    listGroup_ = 1;
    FillGroupCombo(out);
    SelectGroup(1, out);
    return TRUE;
}

BOOL COVMarkDevice::Serialize(IOVStorage* storage, const wchar_t* request) {
    const int64_t mode = GetSerializeMode(request ? request : L"");
    if (!storage) return FALSE;
    if (IsSaveMode(mode)) return WriteTextStream(storage, kMarkStreamName, BuildGroupsXml(false));
    if (!IsLoadMode(mode)) return FALSE;
    std::wstring text;
    // Text that cannot be read or does not pass the count check is turned away here, before the
    // lock is taken or a group is touched.
    if (!ReadTextStream(storage, kMarkStreamName, text) ||
        !CheckTableCounts(text, L"GROUP", L"MARK", nullptr))
        return FALSE;
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    // A stream that does not parse leaves the marks as they are, and the project says so.
    return LoadGroupsXml(text, false, out);
}
