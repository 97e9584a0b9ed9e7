/*
 * Keeps tables that give bus values a name, two colours and a show flag, and serves them to other
 * nodes, a list pane, a property sheet and the project stream. A table holds its entries by number
 * plus an index by mask and masked value, both under its own shared lock, and value lookups go
 * through the index. The node holds the tables by id under a recursive lock, which is taken before
 * a table's lock. Edits and loads change a table first, then queue pane updates and notices to
 * subscribed nodes in an Outbox.
 */
#include "Orvane/analysis/AliasDevice.h"

#include <algorithm>

#include "Orvane/analysis/NodeOutbox.h"
#include "Orvane/analysis/TableFiles.h"
#include "Orvane/framework/InfoXml.h"
#include "common/BitValue.h"
#include "common/Resource.h"
#include "common/SerializeInfo.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"
#include "platform/number.h"

using namespace Orvane3;

namespace {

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

// Digits are taken from the low end and put in front: 26 gives "a", then "1", so "0x1a". The do
// loop runs once even for 0, which gives "0x0" and not a bare "0x".
std::wstring Hex(uint32_t v) {
    static const wchar_t* digits = L"0123456789abcdef";
    std::wstring text;
    do {
        text.insert(text.begin(), digits[v & 15]);
        v >>= 4;
    } while (v);
    return L"0x" + text;
}

// The mask an alias is filed under.  A value text names a number: digits it leaves out above
// its first one are leading zeros, so "0x1" is 1 on a bus of any width and not every value
// whose low digit is 1; only "?" digits leave bits open.
uint32_t NumberMask(const CMaskedValue& parsed) {
    // With four bits to a digit, "0x1?" has width 8 and written 0xF0; the OR with ~0xFF gives
    // 0xFFFFFFF0, so 0x10 to 0x1F match and 0x110 does not.
    const uint32_t width = parsed.mask.BitCount();
    const uint32_t written = parsed.mask.ToUInt32();
    // Shifting a 32-bit one by 32 or more is undefined, and a text that wide has no bits above it
    // to fill in, so its mask is returned as it is.
    return width >= 32 ? written : written | ~((uint32_t{1} << width) - 1);
}

// The return value is dropped: a caller sees only the text, not whether the attribute was there.
std::wstring Attr(const xmlNode* node, const wchar_t* name) {
    std::wstring text;
    GetAttributeText(node, name, text);
    return text;
}

// The alias sheet is written with the declaration line of the hand-written sheets.
constexpr const wchar_t* kSheetDeclaration = L"<?xml version=\"1.0\" encoding=\"GB2312\" ?>";

}  // namespace

// ---- AliasEntry -------------------------------------------------------------------------

std::wstring AliasEntry::GetInfoElement() const {
    // The same element feeds the property sheet and, through CAliasChart::GetXml, the project
    // stream. AddEntryNode reads the NAME and VALUE of its INFO children back into
    // SetEntryProperty, so the names written here must stay the ones accepted there. NUM is not
    // among them, so a stored number is not taken over on load.
    bool shown = show;
    std::wstring showText;
    FormatTypedValue<XMLVALUE::BOOL>(showText, &shown);
    return L"<ALIAS NAME=\"" + Dec(id) +
           L"\" CAPTION=\"别名信息\" CTYPE=\"category\" VALUE=\"1\">" +
           L"<INFO NAME=\"NUM\" CTYPE=\"EDIT\" CAPTION=\"编号\" VALUE=\"" + Dec(id) +
           L"\" ENABLE=\"0\" TIP=\"别名编号\"/>" +
           L"<INFO NAME=\"DATA\" CTYPE=\"EDIT\" CAPTION=\"数据\" VALUE=\"" + Esc(valueText) +
           L"\" TIP=\"要取别名的数值，在同一个别名表中不允许有相同的数值\"/>" +
           L"<INFO NAME=\"NAME\" CTYPE=\"EDIT\" CAPTION=\"名称\" VALUE=\"" + Esc(name) +
           L"\" TIP=\"别名名称\"/>" +
           L"<INFO NAME=\"BACKCOLOR\" CTYPE=\"COLOR\" CAPTION=\"背景色\" VALUE=\"" +
           Color(backColor) + L"\" HIDE=\"0\" TIP=\"背景颜色\"/>" +
           L"<INFO NAME=\"TEXTCOLOR\" CTYPE=\"COLOR\" CAPTION=\"字体色\" VALUE=\"" +
           Color(textColor) + L"\" HIDE=\"0\" TIP=\"字体颜色\"/>" +
           L"<INFO NAME=\"SHOW\" CTYPE=\"BOOL\" CAPTION=\"显示别名\" VALUE=\"" + showText +
           L"\" TIP=\"是否显示别名\"/></ALIAS>";
}

std::wstring AliasEntry::GetInfoXml() const {
    return kSheetDeclaration + GetInfoElement();
}

std::wstring AliasEntry::GetListRow() const {
    // The value goes in unescaped, so free text has to pass through Esc before it gets here.
    auto field = [](const wchar_t* column, const std::wstring& value) {
        return L"<LISTFIELD COLUMNNAME=\"" + std::wstring(column) + L"\" VALUE=\"" + value +
               L"\"/>";
    };
    // ITEMID carries the entry's number, the same one OnPropertyChanged hands to UpdateItem to
    // replace a single row.
    return L"<LISTITEM ITEMID=\"" + Dec(id) + L"\">" + field(L"NUM", Dec(id)) +
           field(L"DATA", Esc(valueText)) + field(L"NAME", Esc(name)) +
           field(L"COLOR", Color(backColor)) + field(L"SHOW", show ? L"True" : L"False") +
           L"</LISTITEM>";
}

// ---- CAliasChart ------------------------------------------------------------------------

void CAliasChart::File(AliasEntry& entry) {
    // Several aliases may share a mask and value; the bucket keeps them in filing order, and
    // FindValueLocked takes its front. The caller holds lock_ exclusively.
    index_[entry.mask][entry.maskedValue].push_back(entry.id);
}

// Finds the bucket through the entry's current mask and maskedValue, so it must run before either
// is changed; afterwards the number would stay behind in the old bucket.
void CAliasChart::Unfile(const AliasEntry& entry) {
    auto byMask = index_.find(entry.mask);
    if (byMask == index_.end()) return;
    auto byValue = byMask->second.find(entry.maskedValue);
    if (byValue == byMask->second.end()) return;
    std::erase(byValue->second, entry.id);
    // Emptied buckets and masks are removed, inner level first, so that lookups do not walk masks
    // that no alias uses any more.
    if (byValue->second.empty()) byMask->second.erase(byValue);
    if (byMask->second.empty()) index_.erase(byMask);
}

uint32_t CAliasChart::AddEntryXml(const std::wstring& xml) {
    CXMLDOMDocumentHelpPtr doc;
    // Empty or unreadable text gives a null root, and an entry is still added with its default
    // properties.
    const xmlNode* root =
        !xml.empty() && doc.LoadXmlTextToDocument(xml) ? doc.GetDocumentElement() : nullptr;
    return AddEntryNode(root);
}

uint32_t CAliasChart::AddEntryNode(const xmlNode* alias) {
    uint32_t id = 0;
    {
        // The number is drawn and the entry stored under one exclusive lock, so two callers cannot
        // get the same number.
        std::unique_lock<std::shared_mutex> g(lock_);
        id = nextNumber_++;
        auto entry = std::make_unique<AliasEntry>();
        entry->id = id;
        // Until a DATA property says otherwise, an alias stands for its own number: entry 26 gets
        // the text "0x1a" and, having no open digits, the mask 0xFFFFFFFF.
        entry->valueText = Hex(id);
        CMaskedValue parsed;
        if (ParseMaskedValue(entry->valueText, parsed)) {
            entry->mask = NumberMask(parsed);
            entry->maskedValue = parsed.value.ToUInt32();
        }
        File(*entry);
        aliases_[id] = std::move(entry);
    }
    // Runs after the block above has released lock_, because SetEntryProperty takes it again and a
    // shared_mutex must not be locked twice by one thread. Results are ignored: a property that is
    // refused leaves the default in place.
    ForEachChildElement(alias, [&](const xmlNode* child) {
        std::wstring name, value;
        if (GetAttributeText(child, L"NAME", name) && GetAttributeText(child, L"VALUE", value))
            SetEntryProperty(id, name, value);
    });
    return id;
}

BOOL CAliasChart::SetEntryProperty(uint32_t id, const std::wstring& property,
                                   const std::wstring& value) {
    std::unique_lock<std::shared_mutex> g(lock_);
    auto it = aliases_.find(id);
    if (it == aliases_.end()) return FALSE;
    AliasEntry& e = *it->second;
    if (property == L"NAME") {
        e.name = value;
    } else if (property == L"DATA") {
        CMaskedValue parsed;
        // A text that is no pattern leaves the alias as it was, value text and filing.
        if (!ParseMaskedValue(value, parsed)) return FALSE;
        // The order matters: the entry leaves the index under its old key, gets the new mask and
        // value, and is filed again. It joins the end of its new bucket, behind aliases already
        // filed for the same value.
        Unfile(e);
        e.valueText = value;
        e.mask = NumberMask(parsed);
        e.maskedValue = parsed.value.ToUInt32();
        File(e);
    } else if (property == L"BACKCOLOR") {
        ParseTypedValue<XMLVALUE::COLOR>(value, &e.backColor);
    } else if (property == L"TEXTCOLOR") {
        ParseTypedValue<XMLVALUE::COLOR>(value, &e.textColor);
    } else if (property == L"SHOW") {
        ParseTypedValue<XMLVALUE::BOOL>(value, &e.show);
    } else {
        // Unknown names end here, among them the NUM that GetInfoElement writes.
        return FALSE;
    }
    return TRUE;
}

BOOL CAliasChart::RemoveEntry(uint32_t id) {
    std::unique_lock<std::shared_mutex> g(lock_);
    auto it = aliases_.find(id);
    if (it == aliases_.end()) return FALSE;
    // Index first, then the entry: Unfile reads the key from the entry, which the erase below
    // destroys.
    Unfile(*it->second);
    aliases_.erase(it);
    return TRUE;
}

void CAliasChart::Clear() {
    std::unique_lock<std::shared_mutex> g(lock_);
    // Both maps are emptied together, since the index refers to entries by number. nextNumber_ is
    // left alone, so entries added later do not reuse the numbers of the cleared ones.
    index_.clear();
    aliases_.clear();
}

BOOL CAliasChart::SetProperty(const std::wstring& property, const std::wstring& value) {
    std::unique_lock<std::shared_mutex> g(lock_);
    if (property == L"NAME")
        name_ = value;
    else if (property == L"TIP")
        tip_ = value;
    else
        return FALSE;
    return TRUE;
}

// The lock covers only the search. The table keeps ownership, and the pointer is good only until
// RemoveEntry or Clear drops the entry.
const AliasEntry* CAliasChart::Find(uint32_t id) const {
    std::shared_lock<std::shared_mutex> g(lock_);
    auto it = aliases_.find(id);
    return it == aliases_.end() ? nullptr : it->second.get();
}

const AliasEntry* CAliasChart::FindValueLocked(uint32_t value) const {
    // Each mask in use costs one search: the value is cut down to the mask's bits and looked up.
    // With mask 0xFFFFFFF0, 0x15 becomes 0x10 and finds an alias filed for "0x1?". The first mask
    // in the index's order with a match wins, and within its bucket the alias filed earliest. The
    // caller holds lock_, shared or exclusive.
    for (const auto& [mask, values] : index_) {
        auto it = values.find(value & mask);
        if (it != values.end() && !it->second.empty()) {
            auto alias = aliases_.find(it->second.front());
            if (alias != aliases_.end()) return alias->second.get();
        }
    }
    return nullptr;
}

const AliasEntry* CAliasChart::FindValue(uint32_t value) const {
    std::shared_lock<std::shared_mutex> g(lock_);
    return FindValueLocked(value);
}

// Copies the fields out while the shared lock is held, so the caller keeps no pointer into the
// table. Each output may be null, and none is written when no alias matches.
BOOL CAliasChart::Lookup(uint32_t value, std::wstring* name, COLORREF* backColor,
                         COLORREF* textColor, BOOL* show) {
    std::shared_lock<std::shared_mutex> g(lock_);
    const AliasEntry* e = FindValueLocked(value);
    if (!e) return FALSE;
    if (name) *name = e->name;
    if (backColor) *backColor = e->backColor;
    if (textColor) *textColor = e->textColor;
    if (show) *show = e->show ? TRUE : FALSE;
    return TRUE;
}

BOOL CAliasChart::GetName(uint32_t value, std::wstring* name) {
    return Lookup(value, name, nullptr, nullptr, nullptr);
}

BOOL CAliasChart::GetColors(uint32_t value, COLORREF* backColor, COLORREF* textColor) {
    return Lookup(value, nullptr, backColor, textColor, nullptr);
}

// A value without an alias counts as not shown.
BOOL CAliasChart::IsShown(uint32_t value) {
    BOOL show = FALSE;
    return Lookup(value, nullptr, nullptr, nullptr, &show) ? show : FALSE;
}

std::vector<uint32_t> CAliasChart::Ids() const {
    std::shared_lock<std::shared_mutex> g(lock_);
    std::vector<uint32_t> ids;
    for (const auto& [id, e] : aliases_) ids.push_back(id);
    return ids;
}

std::wstring CAliasChart::Name() const {
    std::shared_lock<std::shared_mutex> g(lock_);
    return name_;
}

std::wstring CAliasChart::Tip() const {
    std::shared_lock<std::shared_mutex> g(lock_);
    return tip_;
}

void CAliasChart::SetTip(const std::wstring& tip) {
    std::unique_lock<std::shared_mutex> g(lock_);
    tip_ = tip;
}

std::wstring CAliasChart::GetInfoXml() const {
    std::shared_lock<std::shared_mutex> g(lock_);
    return WithDeclaration(L"<MARK NAME=\"" + Dec(id_) +
                           L"\" CAPTION=\"别名表信息\" CTYPE=\"category\" VALUE=\"1\">"
                           L"<INFO NAME=\"NAME\" CTYPE=\"edit\" CAPTION=\"名称\" VALUE=\"" +
                           Esc(name_) +
                           L"\" TIP=\"别名表名称，请尽量使用不同的命名\"/>"
                           L"<INFO NAME=\"TIP\" CTYPE=\"edit\" CAPTION=\"提示信息\" VALUE=\"" +
                           Esc(tip_) + L"\" TIP=\"说明该别名表的提示信息\"/></MARK>");
}

std::wstring CAliasChart::GetXml() const {
    std::shared_lock<std::shared_mutex> g(lock_);
    // Only the table's name and tip are written, not its id; LoadChartsXml finds the table again
    // by name.
    std::wstring x = L"<CHART NAME=\"" + Esc(name_) + L"\" TIP=\"" + Esc(tip_) + L"\">";
    for (const auto& [id, e] : aliases_) x += e->GetInfoElement();
    return x + L"</CHART>";
}

std::wstring CAliasChart::GetListData() const {
    std::shared_lock<std::shared_mutex> g(lock_);
    std::wstring rows;
    for (const auto& [id, e] : aliases_) rows += e->GetListRow();
    return WithDeclaration(L"<LCDATA>" + rows + L"</LCDATA>");
}

// ---- the node ---------------------------------------------------------------------------

COVAliasDevice::COVAliasDevice() {
    // Table 0 exists from the start with three default aliases, made by passing empty text to
    // AddEntryXml.
    auto base = std::make_unique<CAliasChart>(0, L"BaseChart");
    for (int i = 0; i < 3; ++i) base->AddEntryXml(L"");
    charts_[0] = std::move(base);
}

COVAliasDevice::~COVAliasDevice() = default;

// Takes no lock itself: callers hold lock_. The table stays owned by charts_.
CAliasChart* COVAliasDevice::FindChart(uint32_t id) const {
    auto it = charts_.find(id);
    return it == charts_.end() ? nullptr : it->second.get();
}

CAliasChart* COVAliasDevice::Chart(uint32_t id) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return FindChart(id);
}

uint32_t COVAliasDevice::ListChart() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return listChart_;
}

uint32_t COVAliasDevice::ActiveEntry() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return activeEntry_;
}

// The name is what identifies a table across a save and a load; the id is only handed out here. An
// unknown name creates an empty table. The caller holds lock_.
uint32_t COVAliasDevice::FindOrAddChart(const std::wstring& name) {
    for (const auto& [id, chart] : charts_)
        if (chart->Name() == name) return id;
    const uint32_t id = nextChartId_++;
    charts_[id] = std::make_unique<CAliasChart>(id, name);
    return id;
}

std::wstring COVAliasDevice::GetChartList() const {
    std::wstring x = L"<LIST VERSION=\"1.0\">";
    for (const auto& [id, chart] : charts_)
        x += L"<ITEM ID=\"" + Dec(id) + L"\" NAME=\"" + Esc(chart->Name()) + L"\" />";
    return x + L"</LIST>";
}

BOOL COVAliasDevice::Create(const wchar_t*, uint32_t id, ProjectHost* host) {
    if (!host || !host->project) return FALSE;
    RegisterAliasTemplates();
    BindToHost(id, host);
    SetNameOnly(L"Alias");
    OpenListPane(host, kAliasViewXml, 170, kAliasListConfigResource);
    {
        // The outbox is declared before the guard, so it is destroyed after lock_ has been
        // released; the other methods here that use both keep the same order. The block ends both
        // before LoadOwnInfo runs.
        Outbox out(GetHost());
        std::lock_guard<std::recursive_mutex> g(lock_);
        FillChartCombo(out);
        RefreshList(out);
    }
    return LoadOwnInfo();
}

BOOL COVAliasDevice::LoadOwnInfo() {
    return LoadInfoText(LoadHtmlResource(kAliasInfoResource), INFO_MESSAGES);
}

BOOL COVAliasDevice::OnMessage(const MessageRecord& r) {
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    switch (r.id) {
        case ALIAS_MSG_GET_LIST:
            if (auto* answer = r.first.AsPointer<std::wstring>()) *answer = GetChartList();
            break;
        case ALIAS_MSG_SUBSCRIBE: {
            // A node is listed once per subscription, so one that subscribes twice is told of each
            // change twice and has to release twice.
            subscriptions_[r.first.AsUInt32()].push_back(r.sender);
            // A table that does not exist is handed out as none.
            if (auto* answer = r.second.AsPointer<IAliasChart*>())
                *answer = FindChart(r.first.AsUInt32());
            break;
        }
        case ALIAS_MSG_RALEASE: {
            auto it = subscriptions_.find(r.first.AsUInt32());
            if (it == subscriptions_.end()) break;
            // Takes out a single entry of the sender, the counterpart of one subscribe; DropNode
            // removes them all.
            auto at = std::find(it->second.begin(), it->second.end(), r.sender);
            if (at != it->second.end()) it->second.erase(at);
            if (it->second.empty()) subscriptions_.erase(it);
            break;
        }
        case ALIAS_MSG_SHOW_MANAGER: {
            const uint32_t id = r.first.AsUInt32();
            // An unknown table, or the one already listed, leaves the pane's contents alone; the
            // view is still asked to show itself below.
            if (FindChart(id) && id != listChart_) {
                listChart_ = id;
                FillChartCombo(out);
                RefreshList(out);
            }
            // View and frame are looked up when the queued step runs, not when the message
            // arrives, as either may be absent.
            out.OnUi([this] {
                if (GetView() && GetHost()->frame) {
                    ViewRequest show{VIEW_REQ_SHOW, 0, 0};
                    GetHost()->frame->RequestView(GetView(), &show);
                }
            });
            break;
        }
        default:
            break;
    }
    return TRUE;
}

BOOL COVAliasDevice::DropNode(uint32_t node) {
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        // A node that goes away may watch several tables and be listed more than once in each, so
        // all lists are swept. The lock is released before the base class is called.
        for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
            std::erase(it->second, node);
            it = it->second.empty() ? subscriptions_.erase(it) : std::next(it);
        }
    }
    return CBaseDevice::DropNode(node);
}

void COVAliasDevice::NotifyChartWatchers(uint32_t chart, Outbox& out) {
    auto it = subscriptions_.find(chart);
    if (it == subscriptions_.end()) return;
    // Each notice captures the node's number by value, so later changes to subscriptions_ do not
    // affect it. It is queued rather than sent on the spot, where the caller holds lock_.
    for (uint32_t node : it->second)
        out.Later([this, node] {
            SendToNode(node, ALIAS_MSG_VIEW_UPDATE, MessageArg::Void(), MessageArg::Void());
        });
}

void COVAliasDevice::Activate(uint32_t chart, uint32_t entry, Outbox& out) {
    const CAliasChart* c = FindChart(chart);
    if (!c) return;
    // Entry 0 means the table itself. A number that finds no alias also falls back to the table's
    // sheet, and OnPropertyChanged makes the same choice, so an edit lands on what the sheet
    // shows.
    const AliasEntry* e = entry ? c->Find(entry) : nullptr;
    ShowSheetLater(sheet_, e ? e->GetInfoXml() : c->GetInfoXml(), out);
    listChart_ = chart;
    activeEntry_ = entry;
}

void COVAliasDevice::RefreshList(Outbox& out) {
    const CAliasChart* c = FindChart(listChart_);
    // The rows are built here, under the caller's lock_, and captured by value, so the UI step
    // does not touch the tables. If the list table does not exist, the rows are empty and the pane
    // is only cleared.
    const std::wstring rows = c ? c->GetListData() : std::wstring();
    out.OnUi([this, rows] {
        if (!list_) return;
        list_->DeleteAllItems();
        if (!rows.empty()) list_->AddItems(rows.c_str());
    });
}

void COVAliasDevice::FillChartCombo(Outbox& out) {
    std::wstring names;
    // Names are joined with ";", for example "BaseChart;Bus", which is why OnPropertyChanged
    // refuses a name containing one.
    for (const auto& [id, chart] : charts_) names += (names.empty() ? L"" : L";") + chart->Name();
    const CAliasChart* c = FindChart(listChart_);
    const std::wstring current = c ? c->Name() : std::wstring();
    out.OnUi([this, names, current] {
        if (!list_) return;
        list_->SetToolBarValue(L"tbCbChart", L"OPTION", names.c_str());
        list_->SetToolBarValue(L"tbCbChart", L"VALUE", current.c_str());
    });
}

BOOL COVAliasDevice::OnPropertyChanged(const std::wstring& path, const std::wstring& value) {
    std::wstring property;
    if (!sheet_.GetItemName(path, property)) return FALSE;
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    CAliasChart* c = FindChart(listChart_);
    if (!c) return FALSE;
    // With an alias active, the edit goes to that alias; otherwise it goes on below to the table's
    // own NAME and TIP.
    if (const AliasEntry* e = activeEntry_ ? c->Find(activeEntry_) : nullptr) {
        const BOOL accepted = c->SetEntryProperty(e->id, property, value);
        // Read after the attempt and sent to the list even when the edit was refused, so the row
        // shows what the table really holds. Watchers are told only of an accepted edit.
        const std::wstring row = e->GetListRow();
        const int32_t item = static_cast<int32_t>(e->id);
        out.OnUi([this, row, item] {
            if (list_) list_->UpdateItem(row.c_str(), item, L"");
        });
        if (accepted) NotifyChartWatchers(listChart_, out);
        return accepted;
    }
    if (property == L"NAME") {
        // A name another table (or this one) bears, or one that would split the combo's
        // choices, is refused.
        if (value.find(L';') != std::wstring::npos) return FALSE;
        for (const auto& [id, chart] : charts_)
            if (chart->Name() == value) return FALSE;
        c->SetProperty(property, value);
        // The combo lists tables by name, so a rename has to refill it; a new tip does not.
        FillChartCombo(out);
        NotifyChartWatchers(listChart_, out);
        return TRUE;
    }
    if (property != L"TIP") return FALSE;
    c->SetProperty(property, value);
    NotifyChartWatchers(listChart_, out);
    return TRUE;
}

// ---- the project stream -----------------------------------------------------------------

std::wstring COVAliasDevice::BuildChartsXml(bool listChartOnly) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::wstring x = L"<CHARTS NAME=\"ALIAS\">";
    // The list table goes first because LoadChartsXml makes the first stored table the list table
    // again.
    if (const CAliasChart* list = FindChart(listChart_)) x += list->GetXml();
    // The other tables follow the list table, so that a project keeps them all; a reader that
    // takes only the first table still finds the list table there.
    if (!listChartOnly)
        for (const auto& [id, chart] : charts_)
            if (id != listChart_) x += chart->GetXml();
    return WithDeclaration(x + L"</CHARTS>");
}

BOOL COVAliasDevice::LoadChartsXml(const std::wstring& text, bool listChartOnly, Outbox& out) {
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(text)) return FALSE;
    // These pointers lead into doc's tree, so doc has to live until the last table has been read.
    std::vector<const xmlNode*> stored;
    ForEachChildElement(doc.GetDocumentElement(), [&](const xmlNode* c) {
        if (!listChartOnly || stored.empty()) stored.push_back(c);
    });
    // Text that does not parse or holds no table is turned down before anything is changed, so the
    // present tables survive a failed load.
    if (stored.empty()) return FALSE;
    uint32_t first = 0;
    for (const xmlNode* s : stored) {
        // A stored table replaces the contents of the one bearing its name. If two stored tables
        // share a name, both resolve to the same id and the later one's aliases remain.
        const uint32_t id = FindOrAddChart(Attr(s, L"NAME"));
        if (s == stored.front()) first = id;
        CAliasChart* c = FindChart(id);
        c->SetTip(Attr(s, L"TIP"));
        // The table is emptied and refilled in place rather than replaced, so the pointer a
        // subscriber got from ALIAS_MSG_SUBSCRIBE still leads to it.
        c->Clear();
        ForEachChildElement(s, [&](const xmlNode* alias) { c->AddEntryNode(alias); });
        NotifyChartWatchers(id, out);
    }
    // Comes before the two refreshes because it sets listChart_, which both read. Entry 0 also
    // drops the active alias, whose number went with the cleared contents.
    Activate(first, 0, out);
    FillChartCombo(out);
    RefreshList(out);
    return TRUE;
}

BOOL COVAliasDevice::Serialize(IOVStorage* storage, const wchar_t* request) {
    // A null request is treated as empty text. A mode that is neither save nor load is refused
    // below.
    const int64_t mode = GetSerializeMode(request ? request : L"");
    if (!storage) return FALSE;
    if (IsSaveMode(mode)) return WriteTextStream(storage, kAliasStreamName, BuildChartsXml(false));
    if (!IsLoadMode(mode)) return FALSE;
    std::wstring text;
    // The stream is read and its table counts are checked before lock_ is taken, so a stream
    // refused here leaves the tables untouched.
    if (!ReadTextStream(storage, kAliasStreamName, text) ||
        !CheckTableCounts(text, L"CHART", L"ALIAS", nullptr))
        return FALSE;
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    return LoadChartsXml(text, false, out);
}
