// The mark node (node 1): every named time mark of the project, sorted into mark groups; the
// group "TRIGGER" with one trigger mark per capturing node and the group "BASE" that every
// project has.  Views, the find and measure nodes and the capturing modules reach the marks
// only through the node's messages; the node tells the nodes that watch a group to redraw or
// to jump to a mark and publishes change notices.  It shows the sheet of the active mark or
// group in the property pane, drives the mark manager list and keeps the user groups in the
// project as the stream "MarkDeviceInfo.xml"; the same stream with one group makes a ".mrk"
// file.
//
// Mark ids: the group id in the high 16 bits, the mark's index in the group (from 1, never
// reused while the group lives) in the low 16 bits; an id whose low 16 bits are 0 names the
// group itself.
//
// Threads: messages arrive on the senders' threads, list events and property edits on the
// user-interface thread; every entry point holds the node's lock while it reads or changes the
// marks, and sends, publishes and calls the list and the pane only after letting it go.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Orvane/analysis/ListNode.h"
#include "common/IPallix.h"
#include "common/PropertyAccess.h"

class NodeOutbox;
struct _xmlNode;

inline constexpr uint16_t kMarkInfoResource = 149;
inline constexpr uint16_t kMarkListConfigResource = 154;
// Registers the templates above in the program's table (once).
void RegisterMarkTemplates();
inline constexpr const wchar_t* kMarkStreamName = L"MarkDeviceInfo.xml";
inline constexpr const wchar_t* kMarkViewXml =
    L"<VIEW NAME=\"MarkView\" GUID=\"{4517fc0e-2862-4150-8193-99a9d2e463e2}\" "
    L"CAPTION=\"标签管理\" FRAMETYPE=\"PANE_LEFT\"/>";

// The node's local message ids (its message table, resource 149).
enum MarkMessage : uint32_t {
    MARK_MSG_VIEW_GOTO_POINT = 110,
    MARK_MSG_VIEW_UPDATE = 111,
    MARK_MSG_GET_INFO = 120,
    MARK_MSG_SET_POINT = 121,
    MARK_MSG_ADD = 122,
    MARK_MSG_DELETE = 123,
    MARK_MSG_HIDE = 124,
    MARK_MSG_GET_NEXT = 125,
    MARK_MSG_GET_PRO = 126,
    MARK_MSG_ACTIVE = 127,
    MARK_MSG_DELETE_ALL = 130,
    MARK_MSG_GET_GROUP_LIST = 131,
    MARK_MSG_SUBSCRIBE_GROUP_LIST = 132,
    MARK_MSG_GET_LIST = 133,
    MARK_MSG_SHOW_MANAGER = 134,
    MARK_MSG_GET_GROUP_MARK_LIST = 135,
    MARK_MSG_GET_GROUP_NAME = 136,
    MARK_MSG_GET_FULL_NAME = 137,
    MARK_MSG_GET_ALL_MARK_LIST = 138,
    MARK_MSG_TRIGGER_MARK_LOGIN = 140,
    MARK_MSG_TRIGGER_SET_POINT = 141,
    MARK_MSG_TRIGGER_SUBSCRIBE = 142,
    MARK_MSG_TRIGGER_CLEAR_SUBSCRIBE = 143,
    MARK_MSG_NOTIFY_DELETE = 150,
    MARK_MSG_NOTIFY_GROUP_DELETE = 151,
    MARK_MSG_NOTIFY_SET_POINT = 152,
    MARK_MSG_NOTIFY_UPDATE = 153,
    MARK_MSG_NOTIFY_GROUP_UPDATE = 154,
};

// Flag bits of a mark (and of a group's type).
enum MarkFlag : uint32_t {
    MARK_MOVABLE = 1,
    MARK_SNAPS = 2,
    MARK_SELECTABLE = 4,
    MARK_RANGE = 8,
    MARK_ICON = 0x10000,
    MARK_TYPE_LOCKED = 0x20000,
};
// The flags of a trigger mark, exactly.
inline constexpr uint32_t kTriggerMarkFlags = MARK_TYPE_LOCKED;
// The type of the group "TRIGGER".
inline constexpr uint32_t kTriggerGroupType = 8;

struct MarkItem {
    uint32_t id = 0;
    uint32_t flags = MARK_MOVABLE | MARK_SNAPS | MARK_SELECTABLE;
    double begin = 0;
    double end = 0;
    COLORREF textColor = 0;
    COLORREF backColor = 0x00FFFF;
    std::wstring name;
    std::wstring tip;
    std::wstring iconPath;
    uint32_t iconIndex = 0;

    // The mark's sheet: a MARK element of eight INFO properties.  The sheet, the notices and
    // the list show times as FormatTimeText gives them; the stored form (`exact`) keeps each
    // time so that it reads back as the same number.
    std::wstring GetInfoElement(bool exact = false) const;
    std::wstring GetInfoXml() const;
    // The list row: LISTITEM with the cells NANE, TIME, COLOR and TIP.
    std::wstring GetListRow() const;
    // One property by name; FALSE for a name the mark does not know.
    BOOL SetProperty(const std::wstring& value, const std::wstring& name);
    bool Moves() const { return (flags & MARK_MOVABLE) || flags == kTriggerMarkFlags; }
};

class MarkGroup {
public:
    uint32_t id = 0;
    uint32_t type = 0;
    std::wstring iconPath, name, tip;
    uint32_t nextIndex = 1;

    // A new mark with the defaults and the properties of the XML (each child element with
    // NAME and VALUE); its id, or 0 when the group has used up its 65535 indexes.
    uint32_t AddMarkXml(const std::wstring& xml);
    uint32_t AddMarkNode(const _xmlNode* mark);
    BOOL RemoveMark(uint32_t id);
    // Moves a mark that may move; false (nothing changed) otherwise.
    bool MoveMark(uint32_t id, double seconds);
    MarkItem* Find(uint32_t id) const;
    void Clear();
    // The first mark later than the time, the last mark earlier than it; null when none.
    MarkItem* NextMark(double seconds) const;
    MarkItem* PrevMark(double seconds) const;
    // The last mark whose begin is not later than the time (0 when none), n when the time is
    // at or after the last mark.
    size_t Position(double seconds) const;
    const std::vector<MarkItem*>& Marks() const { return order_; }
    const std::map<uint32_t, std::unique_ptr<MarkItem>>& MarksById() const { return byId_; }

    // GROUP with one ITEM (GROUP, NAME, ID) per mark in time order.
    std::wstring GetMarkListXml() const;
    // The group's sheet.
    std::wstring GetInfoXml() const;
    // The stored form: GROUP (NAME, TYPE, ICONPATH, TIP) holding the marks' stored sheets.
    std::wstring GetXml() const;
    // LCDATA with one row per mark in time order.
    std::wstring GetListData() const;
    // The name, or "name_1", "name_2" ... when another mark of the group bears it.
    std::wstring MakeUniqueMarkName(const std::wstring& name, uint32_t own) const;
    BOOL SetProperty(const std::wstring& value, const std::wstring& property);

private:
    void InsertSorted(MarkItem* mark);
    void TakeOut(MarkItem* mark);

    std::vector<MarkItem*> order_;
    std::map<uint32_t, std::unique_ptr<MarkItem>> byId_;
};

class COVMarkDevice final : public CListNode {
public:
    COVMarkDevice();
    ~COVMarkDevice() override;

    // CBaseDevice.
    BOOL Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) override;
    BOOL Create(const wchar_t* itemText, uint32_t id, ProjectHost* host) override;
    BOOL OnMessage(const Orvane3::MessageRecord& record) override;
    BOOL CallModule(const Orvane3::MessageRecord&) override { return TRUE; }
    void OnNodeChanged(uint32_t id, const wchar_t* attribute) override;
    // A node that goes (removed, or its project closed) is forgotten: its group and trigger
    // subscriptions, and the trigger mark it registered, as its logout would take it.
    BOOL DropNode(uint32_t node) override;
    // The node's message table from its own resource.
    BOOL LoadOwnInfo();

    // IPallixCallBack (the mark manager list).
    void OnToolBarCommand(const wchar_t* message, const wchar_t* value) override;
    void OnCellChanged(int32_t item, const wchar_t* message, const wchar_t* value) override;
    void OnDeleteItems(const std::vector<int32_t>& items) override;
    void OnGetMenu(const wchar_t*, std::wstring*) override {}
    int OnInvoke(const wchar_t* event, intptr_t item, intptr_t param) override;

    // What the list's buttons do (also reached through OnToolBarCommand).
    void AddGroupFromList();
    void DeleteListGroup();
    void OnGroupCombo(const std::wstring& text);
    void AddMarkFromList();
    void DeleteSelected();
    void ExportMarks();
    void ImportMarks();
    // The ".mrk" file of the list group, and reading one into it; FALSE with *error.
    BOOL ExportMarksTo(const std::wstring& path, std::wstring* error);
    BOOL ImportMarksFrom(const std::wstring& path, std::wstring* error);

    // A property edit of the sheet shown (path of the edited item, new value).
    BOOL OnPropertyChanged(const std::wstring& path, const std::wstring& value) override;

    // Read access for tests and the other analysis nodes.
    uint32_t ListGroup() const;
    uint32_t ActiveItem() const;
    // The stream text: every group above 0, or only the list group.
    std::wstring BuildGroupsXml(bool listGroupOnly) const;

private:
    using Outbox = NodeOutbox;

    MarkGroup* FindGroup(uint32_t id) const;
    MarkItem* FindMark(uint32_t id) const;
    uint32_t AddGroup(const std::wstring& name);
    bool MakeUniqueGroupName(std::wstring& name, uint32_t own) const;
    std::wstring GetTriggerListXml() const;
    std::wstring GetGroupListXml() const;
    std::wstring GetAllMarkListXml() const;
    uint32_t RootDataId(uint32_t dataId) const;

    // Message handlers (node lock held).
    void HandleMessage(const Orvane3::MessageRecord& r, Outbox& out);
    uint32_t GetNextMark(double seconds, const std::vector<uint32_t>& groups,
                         const std::vector<uint32_t>* triggers) const;
    uint32_t GetPrevMark(double seconds, const std::vector<uint32_t>& groups,
                         const std::vector<uint32_t>* triggers) const;
    void OnSubscribeGroups(uint32_t sender, const wchar_t* text);
    void OnTriggerMarkLogin(uint32_t sender, const std::wstring& name, uint32_t root, bool reg,
                            Outbox& out);
    void OnTriggerSetPoint(uint32_t root, double seconds, Outbox& out);

    // Work collected under the lock.
    void Activate(uint32_t id, bool select, Outbox& out);
    void SelectGroup(uint32_t id, Outbox& out);
    void RefreshList(Outbox& out);
    void FillGroupCombo(Outbox& out);
    void ShowSheet(const std::wstring& sheet, Outbox& out);
    void NotifyGroupWatchers(uint32_t group, Outbox& out);
    void NotifyTriggerWatchers(uint32_t mark, Outbox& out);
    void GotoMark(uint32_t id, Outbox& out);
    void NotifyMarkMoved(uint32_t id, double seconds, Outbox& out);
    void NotifyMarkUpdated(uint32_t id, Outbox& out);
    void NotifyMarkDeleted(uint32_t id, uint32_t group, Outbox& out);
    void NotifyGroupUpdated(uint32_t group, Outbox& out);
    void SendToWatcher(uint32_t node, uint32_t message, const Orvane3::MessageArg& first,
                       Outbox& out);
    void Publish(uint32_t message, uint32_t value, const std::wstring& text, Outbox& out);
    void DeleteItems(const std::vector<int32_t>& items, Outbox& out);
    BOOL LoadGroupsXml(const std::wstring& text, bool listGroupOnly, Outbox& out);

    mutable std::recursive_mutex lock_;
    std::map<uint32_t, MarkGroup> groups_;
    std::map<uint32_t, std::vector<uint32_t>> groupSubscriptions_;
    std::map<uint32_t, std::vector<uint32_t>> triggerSubscriptions_;
    std::map<uint32_t, uint32_t> triggerSources_;
    std::map<uint32_t, uint32_t> triggerByData_;
    uint32_t listGroup_ = 1;
    uint32_t activeItem_ = 0;
    uint32_t nextGroupId_ = 2;

    void* factory_ = nullptr;
};
