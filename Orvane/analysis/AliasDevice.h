// The alias node (node 3): the project's alias tables.  Each table maps data values, written
// as bit patterns that may leave digits open ("0x1?"), to a name, a background and a text
// colour and a show flag; bus rows of the waveform view show a value by its alias.  A view
// asks for the tables (OV_MSG_ALIAS_GET_LIST), subscribes to one (OV_MSG_ALIAS_SUBSCRIBE),
// calls the IAliasChart it got directly and gives it back with OV_MSG_ALIAS_RALEASE.  The node
// shows the sheet of the active table or alias, drives the alias manager list and keeps its
// tables in the project as the stream "AliasDeviceInfo.xml"; the same stream with one table
// makes an ".als" file.
//
// Threads: as the mark node.  A table guards itself for the views' look-ups, which may run on
// their painting threads while the user edits the table.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Orvane/analysis/ListNode.h"
#include "common/IAliasChart.h"
#include "common/IPallix.h"
#include "common/PropertyAccess.h"

class NodeOutbox;
struct _xmlNode;

// The project node's info has the id 160 in the program's table.
inline constexpr uint16_t kAliasInfoResource = 163;
inline constexpr uint16_t kAliasListConfigResource = 159;
void RegisterAliasTemplates();
inline constexpr const wchar_t* kAliasStreamName = L"AliasDeviceInfo.xml";
inline constexpr const wchar_t* kAliasViewXml =
    L"<VIEW NAME=\"AliasView\" GUID=\"{4517fc0e-2862-4150-8193-99a9d2e463e2}\" "
    L"CAPTION=\"别名表管理\" FRAMETYPE=\"PANE_LEFT\"/>";

enum AliasMessage : uint32_t {
    ALIAS_MSG_VIEW_UPDATE = 110,
    ALIAS_MSG_GET_LIST = 120,
    ALIAS_MSG_SUBSCRIBE = 121,
    ALIAS_MSG_RALEASE = 122,
    ALIAS_MSG_SHOW_MANAGER = 123,
};

struct AliasEntry {
    uint32_t id = 0;
    std::wstring valueText;
    std::wstring name = L"DATA";
    COLORREF backColor = 0xFFFFFF;
    COLORREF textColor = 0x00FFFF;
    bool show = true;
    uint32_t mask = 0;
    uint32_t maskedValue = 0;

    // The alias's sheet (also its stored form inside a table).
    std::wstring GetInfoElement() const;
    std::wstring GetInfoXml() const;
    // The list row: LISTITEM with NUM, DATA, NAME, COLOR and SHOW.
    std::wstring GetListRow() const;
};

class CAliasChart final : public Orvane3::IAliasChart {
public:
    CAliasChart(uint32_t id, std::wstring name) : id_(id), name_(std::move(name)) {}

    // IAliasChart (the views' look-ups).
    BOOL Lookup(uint32_t value, std::wstring* name, COLORREF* backColor, COLORREF* textColor,
                BOOL* show) override;
    BOOL GetName(uint32_t value, std::wstring* name) override;
    BOOL GetColors(uint32_t value, COLORREF* backColor, COLORREF* textColor) override;
    BOOL IsShown(uint32_t value) override;

    // A new alias with the defaults and the properties of the XML; its id.
    uint32_t AddEntryXml(const std::wstring& xml);
    uint32_t AddEntryNode(const _xmlNode* alias);
    BOOL RemoveEntry(uint32_t id);
    // Removes every alias; the numbering goes on.
    void Clear();
    // One property of an alias: NAME, DATA (a masked value; refused, old value kept, when the
    // text is none), BACKCOLOR, TEXTCOLOR, SHOW.
    BOOL SetEntryProperty(uint32_t id, const std::wstring& property, const std::wstring& value);
    BOOL SetProperty(const std::wstring& property, const std::wstring& value);

    const AliasEntry* Find(uint32_t id) const;
    // The alias a value shows: the masks in ascending order, the first alias filed under the
    // value's bits of the mask.
    const AliasEntry* FindValue(uint32_t value) const;
    std::vector<uint32_t> Ids() const;
    uint32_t Id() const { return id_; }
    std::wstring Name() const;
    std::wstring Tip() const;
    void SetTip(const std::wstring& tip);

    std::wstring GetInfoXml() const;
    std::wstring GetXml() const;
    std::wstring GetListData() const;

private:
    void File(AliasEntry& entry);
    void Unfile(const AliasEntry& entry);
    const AliasEntry* FindValueLocked(uint32_t value) const;

    mutable std::shared_mutex lock_;
    std::map<uint32_t, std::map<uint32_t, std::vector<uint32_t>>> index_;
    uint32_t nextNumber_ = 1;
    std::map<uint32_t, std::unique_ptr<AliasEntry>> aliases_;
    uint32_t id_;
    std::wstring name_, tip_;
};

class COVAliasDevice final : public CListNode {
public:
    COVAliasDevice();
    ~COVAliasDevice() override;

    // CBaseDevice.
    BOOL Serialize(Orvane3::IOVStorage* storage, const wchar_t* request) override;
    BOOL Create(const wchar_t* itemText, uint32_t id, ProjectHost* host) override;
    BOOL OnMessage(const Orvane3::MessageRecord& record) override;
    // A node that goes (removed, or its project closed) holds no table any more.
    BOOL DropNode(uint32_t node) override;
    BOOL CallModule(const Orvane3::MessageRecord&) override { return TRUE; }
    BOOL LoadOwnInfo();

    // IPallixCallBack (the alias manager list).
    void OnToolBarCommand(const wchar_t* message, const wchar_t* value) override;
    void OnCellChanged(int32_t item, const wchar_t* message, const wchar_t* value) override;
    void OnDeleteItems(const std::vector<int32_t>& items) override;
    void OnGetMenu(const wchar_t*, std::wstring*) override {}
    int OnInvoke(const wchar_t* event, intptr_t item, intptr_t param) override;

    void AddChartFromList();
    void DeleteListChart();
    void OnChartCombo(const std::wstring& text);
    void AddEntryFromList();
    void DeleteSelected();
    void ImportChart();
    void ExportChart();
    BOOL ExportChartTo(const std::wstring& path, std::wstring* error);
    BOOL ImportChartFrom(const std::wstring& path, std::wstring* error);

    BOOL OnPropertyChanged(const std::wstring& path, const std::wstring& value) override;

    uint32_t ListChart() const;
    uint32_t ActiveEntry() const;
    // The stream text: the list table first, then (project only) every other table.
    std::wstring BuildChartsXml(bool listChartOnly) const;
    // The table of an id (null when none); it lives as long as the node or until deleted.
    CAliasChart* Chart(uint32_t id) const;

private:
    using Outbox = NodeOutbox;

    CAliasChart* FindChart(uint32_t id) const;
    uint32_t FindOrAddChart(const std::wstring& name);
    std::wstring GetChartList() const;
    BOOL LoadChartsXml(const std::wstring& text, bool listChartOnly, Outbox& out);

    void Activate(uint32_t chart, uint32_t entry, Outbox& out);
    void RefreshList(Outbox& out);
    void FillChartCombo(Outbox& out);
    void NotifyChartWatchers(uint32_t chart, Outbox& out);
    void DeleteItems(const std::vector<int32_t>& items, Outbox& out);

    mutable std::recursive_mutex lock_;
    std::map<uint32_t, std::unique_ptr<CAliasChart>> charts_;
    std::map<uint32_t, std::vector<uint32_t>> subscriptions_;
    uint32_t nextChartId_ = 1;
    uint32_t listChart_ = 0;
    uint32_t activeEntry_ = 0;
};
