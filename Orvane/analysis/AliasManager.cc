// The alias manager list of the alias node: its tool bar (tables, ".als" files, aliases) and
// one row per alias of the list table.  List events arrive on the user-interface thread.
#include "Orvane/analysis/AliasDevice.h"
#include "Orvane/analysis/NodeOutbox.h"
#include "Orvane/analysis/TableFiles.h"
#include "platform/number.h"

using namespace Orvane3;

namespace {

// Captions and patterns alternate between single bars and a double bar ends the list, so a new
// file type needs both of its parts before that end.
constexpr const wchar_t* kAliasFileFilter = L"别名表文件 (*.als)|*.als|All files (*.*)|*.*||";
constexpr const wchar_t* kManagerCaption = L"别名表管理";

}  // namespace

// The message texts are the MSG attributes of the list template's tool bar, so a message renamed
// there must be renamed here too. Of all the commands only the table combo uses the value, and
// that value is a table's name, not its id. An unknown message does nothing.
void COVAliasDevice::OnToolBarCommand(const wchar_t* message, const wchar_t* value) {
    const std::wstring m = message ? message : L"";
    if (m == L"TB_BT_ADD_G")
        AddChartFromList();
    else if (m == L"TB_BT_DEL_G")
        DeleteListChart();
    else if (m == L"TB_BT_INPUT")
        ImportChart();
    else if (m == L"TB_BT_OUTPUT")
        ExportChart();
    else if (m == L"TB_CB_CHART")
        OnChartCombo(value ? value : L"");
    else if (m == L"TB_BT_ADD")
        AddEntryFromList();
    else if (m == L"TB_BT_DEL")
        DeleteSelected();
}

void COVAliasDevice::OnCellChanged(int32_t item, const wchar_t* message, const wchar_t* value) {
    const std::wstring column = message ? message : L"";
    // These two columns are the ones the list template enables for editing. An event from another
    // column leaves the property null: the row still becomes the active entry, but no alias
    // changes.
    const wchar_t* property = column == L"COL_NAME"    ? L"NAME"
                              : column == L"COL_COLOR" ? L"BACKCOLOR"
                                                       : nullptr;
    // The outbox is declared before the guard on purpose: locals are destroyed in reverse order,
    // so lock_ is already released when the outbox goes. The other methods here keep the same
    // order.
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    activeEntry_ = static_cast<uint32_t>(item);
    CAliasChart* c = FindChart(listChart_);
    const AliasEntry* e = c ? c->Find(activeEntry_) : nullptr;
    if (!e || !property) return;
    c->SetEntryProperty(e->id, property, value ? value : L"");
    // The row is built from the alias after the change, not from the typed value, so the list
    // shows what the table really holds, even when the table kept its old value.
    const std::wstring row = e->GetListRow();
    out.OnUi([this, row, item] {
        if (list_) list_->UpdateItem(row.c_str(), item, L"");
    });
    NotifyChartWatchers(listChart_, out);
}

void COVAliasDevice::OnDeleteItems(const std::vector<int32_t>& items) {
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    DeleteItems(items, out);
}

// Expects lock_ to be held by the caller. Watchers are told once after the loop, not per alias.
void COVAliasDevice::DeleteItems(const std::vector<int32_t>& items, Outbox& out) {
    CAliasChart* c = FindChart(listChart_);
    if (!c || items.empty()) return;
    for (int32_t item : items) {
        c->RemoveEntry(static_cast<uint32_t>(item));
        out.OnUi([this, item] {
            if (list_) list_->DeleteItem(item);
        });
    }
    NotifyChartWatchers(listChart_, out);
    const std::vector<uint32_t> left = c->Ids();
    // An alias that is left becomes the active one, and 0 stands for none. Deleting 1 and 3 out of
    // 1, 2 and 3 selects 2; deleting all three activates the table with entry 0.
    const uint32_t next = left.empty() ? 0 : left.front();
    if (next)
        out.OnUi([this, next] {
            if (list_) list_->Invoke(kInvokeSelectItem, static_cast<int32_t>(next), 0);
        });
    Activate(listChart_, next, out);
}

int COVAliasDevice::OnInvoke(const wchar_t* event, intptr_t, intptr_t) {
    std::vector<int32_t> selected;
    // The selection is read before lock_ is taken. Of several selected rows the first one becomes
    // active.
    if (list_) list_->GetSelectedItems(&selected);
    if (!event || std::wstring_view(event) != kInvokeSelectChange || selected.empty()) return 0;
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    Activate(listChart_, static_cast<uint32_t>(selected.front()), out);
    return 0;
}

void COVAliasDevice::AddChartFromList() {
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The name carries the id the table is about to get: with nextChartId_ at 4 it is "CHART_4".
    const std::wstring name = L"CHART_" + platform::FormatUInt(nextChartId_);
    for (const auto& [id, chart] : charts_)
        if (chart->Name() == name) return;
    const uint32_t id = nextChartId_;
    charts_[id] = std::make_unique<CAliasChart>(id, name);
    Activate(id, 0, out);
    FillChartCombo(out);
    RefreshList(out);
    ++nextChartId_;
}

void COVAliasDevice::DeleteListChart() {
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    const uint32_t id = listChart_;
    // "BaseChart" stays, and so does a table a view holds.
    if (id == 0 || !FindChart(id) || subscriptions_.count(id)) return;
    // The map owns the table, so this destroys it. Views call their table directly, which is why a
    // subscribed one was turned away above.
    charts_.erase(id);
    Activate(0, 0, out);
    FillChartCombo(out);
    RefreshList(out);
}

void COVAliasDevice::OnChartCombo(const std::wstring& text) {
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Starting at 0 means that a text matching no table name counts as choosing table 0.
    uint32_t id = 0;
    for (const auto& [chartId, chart] : charts_)
        if (chart->Name() == text) {
            id = chartId;
            break;
        }
    if (id == listChart_ || !FindChart(id)) return;
    Activate(id, 0, out);
    RefreshList(out);
}

void COVAliasDevice::AddEntryFromList() {
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    CAliasChart* c = FindChart(listChart_);
    if (!c) return;
    const uint32_t id = c->AddEntryXml(L"");
    // Find needs no null test here: the alias was added one line earlier and lock_ has been held
    // since.
    const std::wstring rows = L"<LCDATA>" + c->Find(id)->GetListRow() + L"</LCDATA>";
    out.OnUi([this, rows, id] {
        if (!list_) return;
        // The row has to be in the list before it can be selected.
        list_->AddItems(rows.c_str());
        list_->Invoke(kInvokeSelectItem, static_cast<int32_t>(id), 0);
    });
    Activate(listChart_, id, out);
    NotifyChartWatchers(listChart_, out);
}

void COVAliasDevice::DeleteSelected() {
    std::vector<int32_t> selected;
    if (list_) list_->GetSelectedItems(&selected);
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    DeleteItems(selected, out);
}

BOOL COVAliasDevice::ExportChartTo(const std::wstring& path, std::wstring* error) {
    // The import asks for the same stream name, so both sides must use this constant.
    return WriteTableFile(path, kAliasStreamName, BuildChartsXml(true), error);
}

BOOL COVAliasDevice::ImportChartFrom(const std::wstring& path, std::wstring* error) {
    std::wstring text;
    if (!ReadTableFile(path, kAliasStreamName, &text, error)) return FALSE;
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The file replaces the list table: the other tables keep their aliases.
    size_t others = 0;
    for (const auto& [id, chart] : charts_)
        if (id != listChart_) others += chart->Ids().size();
    // Without the comparison the unsigned subtraction would wrap. If the limit were 1000, 300
    // aliases in the other tables would leave room for 700, and 1200 would leave 0 instead of a
    // huge number.
    const size_t room = others < kMaxTableEntries ? kMaxTableEntries - others : 0;
    // Counting comes before loading, so a file with too many aliases is refused while the list
    // table is still whole. The error pointer must not be null, as its text is extended below.
    if (!CheckTableCounts(text, L"CHART", L"ALIAS", error, room)) {
        *error = L"\"" + path + L"\": " + *error + L"; the aliases are unchanged";
        return FALSE;
    }
    if (!LoadChartsXml(text, true, out)) {
        *error = L"\"" + path + L"\" holds no readable alias table; the aliases are unchanged";
        return FALSE;
    }
    return TRUE;
}

void COVAliasDevice::ExportChart() {
    const std::optional<std::wstring> path = AskTableFile(true, L"als", kAliasFileFilter);
    std::wstring error;
    // An empty path means that no file was chosen; nothing is written and nothing is reported.
    if (path && !ExportChartTo(*path, &error)) ReportTableFileError(kManagerCaption, error);
}

void COVAliasDevice::ImportChart() {
    const std::optional<std::wstring> path = AskTableFile(false, L"als", kAliasFileFilter);
    std::wstring error;
    if (path && !ImportChartFrom(*path, &error)) ReportTableFileError(kManagerCaption, error);
}
