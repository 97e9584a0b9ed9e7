// The mark manager list of the mark node: its tool bar (groups, ".mrk" files, marks) and its
// rows, one per mark of the list group.  List events arrive on the user-interface thread.
#include "Orvane/analysis/MarkDevice.h"
#include "Orvane/analysis/NodeOutbox.h"
#include "Orvane/analysis/TableFiles.h"
#include "platform/number.h"

using namespace Orvane3;

namespace {

constexpr const wchar_t* kMarkFileFilter = L"工程文件 (*.mrk)|*.mrk|All files (*.*)|*.*||";
constexpr const wchar_t* kManagerCaption = L"标签管理";

}  // namespace

void COVMarkDevice::OnToolBarCommand(const wchar_t* message, const wchar_t* value) {
    const std::wstring m = message ? message : L"";
    if (m == L"TB_BT_ADD_G")
        AddGroupFromList();
    else if (m == L"TB_BT_DEL_G")
        DeleteListGroup();
    else if (m == L"TB_BT_INPUT")
        ImportMarks();
    else if (m == L"TB_BT_OUTPUT")
        ExportMarks();
    else if (m == L"TB_CB_GROUP")
        OnGroupCombo(value ? value : L"");
    else if (m == L"TB_BT_ADD")
        AddMarkFromList();
    else if (m == L"TB_BT_DEL")
        DeleteSelected();
}

void COVMarkDevice::OnCellChanged(int32_t item, const wchar_t* message, const wchar_t* value) {
    const std::wstring column = message ? message : L"";
    // COL_COLOR edits the mark's BACKCOLOR. A column without an entry here gives null, and the
    // edit is dropped below.
    const wchar_t* property = column == L"COL_NAME"    ? L"NAME"
                              : column == L"COL_COLOR" ? L"BACKCOLOR"
                              : column == L"COL_TIP"   ? L"TIP"
                                                       : nullptr;
    const uint32_t id = static_cast<uint32_t>(item);
    // Declared before the lock guard and so destroyed after it: the lock is released first, and
    // the collected work can go out without it. The other handlers here keep the same order of
    // declarations.
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    MarkItem* m = FindMark(id);
    // An id with zero low bits, such as 0x20000, names group 2 itself and has no row to edit.
    if (!m || !property || !(id & 0xFFFF)) return;
    m->SetProperty(value ? value : L"", property);
    // The row text is built now, under the lock, and copied into the queued call, which then needs
    // no access to the mark.
    const std::wstring row = m->GetListRow();
    out.OnUi([this, row, item] {
        if (list_) list_->UpdateItem(row.c_str(), item, L"");
    });
    // Group 0 holds the trigger marks, which are watched mark by mark; the other groups are
    // watched as a whole.
    if (listGroup_ == 0)
        NotifyTriggerWatchers(id, out);
    else
        NotifyGroupWatchers(listGroup_, out);
    Activate(id, true, out);
    NotifyMarkUpdated(id, out);
}

void COVMarkDevice::OnDeleteItems(const std::vector<int32_t>& items) {
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    DeleteItems(items, out);
}

// Called with the node's lock held, both for the list's own delete event and for the tool bar
// button.
void COVMarkDevice::DeleteItems(const std::vector<int32_t>& items, Outbox& out) {
    // The trigger marks belong to their capturing nodes (the delete button is off there).
    MarkGroup* g = listGroup_ != 0 ? FindGroup(listGroup_) : nullptr;
    if (!g || items.empty()) return;
    for (int32_t item : items) {
        const uint32_t id = static_cast<uint32_t>(item);
        // An id that is not in the list group, or comes a second time, is skipped without a
        // notice.
        if (!g->RemoveMark(id)) continue;
        out.OnUi([this, item] {
            if (list_) list_->DeleteItem(item);
        });
        NotifyMarkDeleted(id, g->id, out);
    }
    // Each removed mark has its own notice above, while the group's watchers are told once for the
    // whole batch.
    NotifyGroupWatchers(g->id, out);
    RefreshList(out);
    // The earliest mark left, or the group's own sheet when none is left.
    Activate(g->Marks().empty() ? g->id << 16 : g->Marks().front()->id, true, out);
}

int COVMarkDevice::OnInvoke(const wchar_t* event, intptr_t, intptr_t) {
    const std::wstring e = event ? event : L"";
    if (e != kInvokeSelectChange && e != kInvokeDoubleClick) return 0;
    std::vector<int32_t> selected;
    // The list is asked before the node's lock is taken, because the list is not called with that
    // lock held.
    if (list_) list_->GetSelectedItems(&selected);
    if (selected.empty()) return 0;
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The selection came from the list itself, so Activate is told not to select the row again. A
    // double click jumps to the mark instead.
    if (e == kInvokeSelectChange)
        Activate(static_cast<uint32_t>(selected.front()), false, out);
    else
        GotoMark(static_cast<uint32_t>(selected.front()), out);
    return 0;
}

void COVMarkDevice::AddGroupFromList() {
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The proposed name uses the next free group id; nextGroupId_ starts at 2, so the first one is
    // GROUP_2. An id of 0 means that no group was added, and the list stays as it is.
    const uint32_t id = AddGroup(L"GROUP_" + platform::FormatUInt(nextGroupId_));
    if (id == 0) return;
    listGroup_ = id;
    FillGroupCombo(out);
    SelectGroup(id, out);
    // The group id moves to the high 16 bits to form the group's item id: group 3 becomes 0x30000.
    Activate(id << 16, true, out);
    // The nodes that offer marks as choices read the groups again.
    NotifyGroupUpdated(id, out);
}

void COVMarkDevice::DeleteListGroup() {
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    const uint32_t id = listGroup_;
    MarkGroup* group = FindGroup(id);
    // Groups 0 and 1 cannot be deleted here; they are the trigger group and the one the list falls
    // back to.
    if (id <= 1 || !group) return;
    // A group that some node still subscribes to is kept, so no subscription is left pointing at a
    // missing group.
    for (const auto& [node, groups] : groupSubscriptions_)
        if (std::find(groups.begin(), groups.end(), id) != groups.end()) return;
    // Taken before Clear, because the delete notice at the end carries this list and receivers use
    // it to learn which mark ids are gone.
    const std::wstring marks = group->GetMarkListXml();
    group->Clear();
    NotifyGroupWatchers(id, out);
    // This destroys the MarkGroup, so the pointer must not be used from here on. The list then
    // returns to group 1.
    groups_.erase(id);
    listGroup_ = 1;
    Activate(1 << 16, true, out);
    FillGroupCombo(out);
    RefreshList(out);
    Publish(MARK_MSG_NOTIFY_GROUP_DELETE, id, marks, out);
}

void COVMarkDevice::OnGroupCombo(const std::wstring& text) {
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (const auto& [id, group] : groups_) {
        if (group.name != text) continue;
        // Choosing the group already shown changes neither the active item nor the list.
        if (id != listGroup_) {
            listGroup_ = id;
            Activate(id << 16, true, out);
            SelectGroup(id, out);
        }
        return;
    }
}

void COVMarkDevice::AddMarkFromList() {
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    MarkGroup* group = listGroup_ != 0 ? FindGroup(listGroup_) : nullptr;
    // A new mark starts at 1000 s. The id is 0 when there is no group to add to, when the trigger
    // group is shown, or when the group has used up its indexes.
    const uint32_t id =
        group ? group->AddMarkXml(L"<MARK><ITEM NAME=\"BEGIN\" VALUE=\"1000s\" /></MARK>") : 0;
    if (id == 0) return;
    // One row is appended; the rows already in the list stay as they are.
    const std::wstring rows = L"<LCDATA>" + group->Find(id)->GetListRow() + L"</LCDATA>";
    out.OnUi([this, rows] {
        if (list_) list_->AddItems(rows.c_str());
    });
    Activate(id, true, out);
    // The views of the group show the new mark at once, and the nodes that offer marks as
    // choices offer it too.
    NotifyGroupWatchers(group->id, out);
    NotifyGroupUpdated(group->id, out);
}

void COVMarkDevice::DeleteSelected() {
    std::vector<int32_t> selected;
    if (list_) list_->GetSelectedItems(&selected);
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    DeleteItems(selected, out);
}

BOOL COVMarkDevice::ExportMarksTo(const std::wstring& path, std::wstring* error) {
    // The true limits the text to the list group, so the file holds one group in the project's
    // stream format.
    return WriteTableFile(path, kMarkStreamName, BuildGroupsXml(true), error);
}

BOOL COVMarkDevice::ImportMarksFrom(const std::wstring& path, std::wstring* error) {
    std::wstring text;
    // The file is read before the lock is taken, so a slow disk does not hold up the node's
    // messages.
    if (!ReadTableFile(path, kMarkStreamName, &text, error)) return FALSE;
    Outbox out(GetHost());
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (listGroup_ == 0) {
        // The trigger marks belong to their capturing nodes.
        *error = L"Marks cannot be read into the group \"TRIGGER\"";
        return FALSE;
    }
    // The file replaces the list group's marks: the other groups keep theirs (the trigger marks
    // are not kept with the project).
    size_t others = 0;
    // The limit counts the marks of the whole project. If the other groups hold 100 marks, the
    // file may bring kMaxTableEntries - 100; the list group's present marks do not count, since
    // they are replaced.
    for (const auto& [id, group] : groups_)
        if (id != listGroup_ && id != 0) others += group.Marks().size();
    // The sizes are unsigned, so the test keeps the difference from wrapping round when the other
    // groups already fill the table.
    const size_t room = others < kMaxTableEntries ? kMaxTableEntries - others : 0;
    // The counts are checked before anything is loaded, so a file that is too large is refused
    // with the marks still in place.
    if (!CheckTableCounts(text, L"GROUP", L"MARK", error, room)) {
        *error = L"\"" + path + L"\": " + *error + L"; the marks are unchanged";
        return FALSE;
    }
    if (!LoadGroupsXml(text, true, out)) {
        *error = L"\"" + path + L"\" holds no readable mark group; the marks are unchanged";
        return FALSE;
    }
    return TRUE;
}

void COVMarkDevice::ExportMarks() {
    const std::optional<std::wstring> path = AskTableFile(true, L"mrk", kMarkFileFilter);
    std::wstring error;
    // No path means no file was chosen, and the command ends without a message.
    if (path && !ExportMarksTo(*path, &error)) ReportTableFileError(kManagerCaption, error);
}

void COVMarkDevice::ImportMarks() {
    const std::optional<std::wstring> path = AskTableFile(false, L"mrk", kMarkFileFilter);
    std::wstring error;
    if (path && !ImportMarksFrom(*path, &error)) ReportTableFileError(kManagerCaption, error);
}
