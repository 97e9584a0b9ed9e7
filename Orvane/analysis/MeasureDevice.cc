/*
 * Runs the measure node, whose list has one row per measurement: two time bounds, a bus, a measure
 * type and a job that computes the result. Tool bar commands and sheet edits create and change the
 * items; data messages restart or extend their jobs, and mark messages move or rewrite their
 * bounds. The items live in items_ under the recursive lock_, and changes raise listDirty_ so that
 * the next Refresh rebuilds the rows. Create must have bound the node and opened its view before
 * the rest is used; Close ends the jobs and forgets the view.
 */
#include "Orvane/analysis/MeasureDevice.h"

#include "Orvane/framework/InfoXml.h"
#include "common/MainFrameHost.h"
#include "common/ModuleSupport.h"
#include "common/Resource.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlValue.h"
#include "platform/file_replace.h"
#include "platform/folders.h"
#include "platform/number.h"
#include "platform/prompt.h"
#include "platform/text.h"

using namespace Orvane3;

namespace {

constexpr uint16_t kInfoResource = 193;
constexpr uint16_t kListResource = 194;

// OnMessage dispatches on the NAME texts of this table, so a name changed here must be changed
// there too. OV_MSG_MARK_GET_INFO and OV_MSG_MARK_GET_LIST are the two requests that marks_
// publishes through this node.
ORVANE_HTML_RESOURCE(kInfoResource, R"(<?xml version="1.0" encoding="GB2312" ?>
<INFO NAME="" CAPTION="LESSIVO" VERSION="">
	<INBUS NAME="INBUSES" CAPTION="测量的总线" TIP="用于测量的总线" DATATYPE="" CHILDTYPE="" MATCHTYPE=""><OTHERINFO/></INBUS>
	<COMMAND>
		<MODE NAME="DATA" CAPTION="数据消息">
			<MSG NAME="OV_MSG_DATA_UPDATE" ID="110" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_INT64" CAPTION="数据更新" TIP="数据更新到某个采样点"/>
			<MSG NAME="OV_MSG_DATA_END" ID="111" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_INT64" CAPTION="数据结束" TIP="数据采集，生成完毕"/>
			<MSG NAME="OV_MSG_DATA_RESET" ID="112" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_VOID" CAPTION="重置数据" TIP="数据配置信息发生改变"/>
		</MODE>
		<MODE NAME="MARK" CAPTION="标签消息">
			<MSG NAME="OV_MSG_MARK_GET_INFO" ID="120" MSGTYPE="NOT_IN" WPARAM="V_UINT32" LPARAM="VP_BSTR" CAPTION="获得标签信息" TIP="获得标签信息"/>
			<MSG NAME="OV_MSG_MARK_GET_LIST" ID="121" MSGTYPE="NOT_IN" WPARAM="V_PBSTR" LPARAM="V_VOID" CAPTION="获得标签列表" TIP="获得该设备可以使用的标签列表"/>
			<MSG NAME="OV_MSG_MARK_NOTIFY_DELETE" ID="125" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_UINT32" CAPTION="删除标签" TIP="标签被删除"/>
			<MSG NAME="OV_MSG_MARK_NOTIFY_GROUP_DELETE" ID="126" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_BSTR" CAPTION="删除标签组" TIP="标签组被删除"/>
			<MSG NAME="OV_MSG_MARK_NOTIFY_SET_POINT" ID="127" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_DOUBLE" CAPTION="重定位标签" TIP="标签位置发生修改"/>
			<MSG NAME="OV_MSG_MARK_NOTIFY_UPDATE" ID="128" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_BSTR" CAPTION="标签信息" TIP="标签信息发生改变"/>
			<MSG NAME="OV_MSG_MARK_NOTIFY_GROUP_UPDATE" ID="129" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_BSTR" CAPTION="标签组信息" TIP="标签组信息发生改变"/>
		</MODE>
		<MODE NAME="VIEW" CAPTION="视图消息">
			<MSG NAME="OV_MSG_MEASURE_ADDITEM" ID="140" MSGTYPE="NACK;NOT_OUT" WPARAM="V_DOUBLE" LPARAM="V_DOUBLE" CAPTION="增加测量" TIP="增加测量显示"/>
		</MODE>
		<MODE NAME="MEASURE" CAPTION="测量消息">
			<MSG NAME="OV_MSG_MEASURE_SHOW_MANAGER" ID="150" MSGTYPE="NACK;NOT_OUT" WPARAM="PV_VOID" LPARAM="PV_VOID" CAPTION="测量显示" TIP="显示测量视图"/>
		</MODE>
	</COMMAND>
</INFO>
)");

// The MSG values of the buttons are the strings that OnToolBarCommand compares. The columns are
// all marked ENABLE="0", which matches the empty OnCellChanged: items are edited in the sheet, not
// in the list.
ORVANE_HTML_RESOURCE(kListResource, R"(<?xml version="1.0" encoding="GB2312" ?>
<LCINFO NAME="MeasureListView">
	<STYLE SHOWTOOLBAR="1" LINESTYLE="LINE_HORZ" SELECTTYPE="SELTYPE_MULTI" ITEMHEIGHT="20" LOGOWIDTH="16" LOGOHIGH="16"/>
	<TOOLBAR>
		<SUBTOOLBAR NAME="tbMeasure">
			<TOOLBARCTRL NAME="tbBtAddItem" TYPE="BUTTON" CAPTION="增加" LOGO="-1" WIDTH="40" ENABLE="1" MSG="TB_BT_ADD" TIP="增加测量显示"/>
			<TOOLBARCTRL NAME="tbBtDelItem" TYPE="BUTTON" CAPTION="删除" LOGO="-1" WIDTH="40" ENABLE="1" MSG="TB_BT_DEL" TIP="删除测量显示"/>
			<TOOLBARCTRL NAME="tbBtSave" TYPE="BUTTON" CAPTION="保存" LOGO="-1" WIDTH="40" ENABLE="1" MSG="TB_BT_SAVE" TIP="保存测量结果"/>
		</SUBTOOLBAR>
	</TOOLBAR>
	<COLUMNS>
		<COLUMNNODE NAME="NUM" TYPE="TEXT" TITLE="编号" WIDTH="40" ALIGNMENT="CENTER" ENABLE="0" MSG="COL_NUM" TIP="编号"/>
		<COLUMNNODE NAME="START" TYPE="TEXT" TITLE="开始" WIDTH="80" ALIGNMENT="CENTER" ENABLE="0" MSG="COL_START" TIP="开始位置"/>
		<COLUMNNODE NAME="END" TYPE="TEXT" TITLE="结束" WIDTH="80" ALIGNMENT="CENTER" ENABLE="0" MSG="COL_END" TIP="结束位置"/>
		<COLUMNNODE NAME="RESULT" TYPE="TEXT" TITLE="结果" WIDTH="80" ALIGNMENT="CENTER" ENABLE="0" MSG="COL_RESULT" TIP="测量结果显示"/>
		<COLUMNNODE NAME="BUS" TYPE="TEXT" TITLE="总线" WIDTH="50" ALIGNMENT="CENTER" ENABLE="0" MSG="COL_BUS" TIP="测量总线"/>
		<COLUMNNODE NAME="TYPE" TYPE="TEXT" TITLE="测量类型" WIDTH="80" ALIGNMENT="CENTER" ENABLE="0" MSG="COL_TYPE" TIP="测量类型"/>
	</COLUMNS>
</LCINFO>
)");

constexpr const wchar_t* kViewXml =
    L"<VIEW NAME=\"MeasureView\" GUID=\"{4517fc0e-2862-4150-8193-99a9d2e463e2}\" "
    L"CAPTION=\"测量管理\" FRAMETYPE=\"PANE_LEFT\"/>";

// A CSV field: quoted, with its quotes doubled, when it holds a separator, a quote or a line
// break, so that no text shifts the columns.
std::wstring CsvField(const std::wstring& text) {
    if (text.find_first_of(L",\"\r\n") == std::wstring::npos) return text;
    // A field a,b becomes "a,b", and a field 5" becomes "5""" with its own quote doubled inside
    // the added pair.
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        if (c == L'"') out += L'"';
        out += c;
    }
    return out + L"\"";
}

}  // namespace

CMeasureDevice::CMeasureDevice(AnalysisNodeOptions options) : options_(std::move(options)) {
    // The items receive a pointer to this context, and through it to the node's bus and mark
    // lists, so the context must outlive them.
    context_.buses = &buses_;
    context_.marks = &marks_;
    context_.catalogue = options_.catalogue ? options_.catalogue : MeasureCatalogue();
    // The callback only raises a flag: it takes no lock and does not touch the list, which the
    // next Refresh updates.
    context_.onMeasureChanged = [this] { listDirty_ = true; };
}

CMeasureDevice::~CMeasureDevice() {
    // The items are ended here, while the context and lists they point to still exist.
    DestroyAllItems();
}

BOOL CMeasureDevice::Serialize(IOVStorage*, const wchar_t*) {
    // The node stores nothing with the project, so loading and saving both succeed without
    // touching the storage.
    return TRUE;
}

BOOL CMeasureDevice::GetStateText(std::wstring&) {
    return FALSE;
}

BOOL CMeasureDevice::Create(const wchar_t*, uint32_t id, ProjectHost* host) {
    // Without a project there is no data factory to measure with, so creation fails before
    // anything is bound.
    if (!host || !host->project) return FALSE;
    BindToHost(id, host);
    SetNameOnly(L"Measure");
    context_.factory = DataFactoryOf(host->project);
    if (!context_.factory) return FALSE;

    OpenListView(host->frame, kViewXml, &view_, &list_);
    if (view_) SetView(view_);
    SetDeviceViewIcon(view_, 174, host);
    // The node can run without a list unless options_.requireView is set, which is why the later
    // uses of list_ test it for null.
    if (list_) {
        list_->SetCallBack(this);
        if (!list_->Init(LoadHtmlResource(kListResource).c_str(), nullptr)) return FALSE;
    } else if (options_.requireView) {
        return FALSE;
    }
    buses_.SetOwner(this);
    marks_.SetOwner(this);
    return LoadOwnInfo();
}

BOOL CMeasureDevice::LoadOwnInfo() {
    return LoadInfoText(LoadHtmlResource(kInfoResource), INFO_INBUSES | INFO_MESSAGES);
}

BOOL CMeasureDevice::Open() {
    // The sheet is told TRUE whatever the handler returns; for a bound that was refused, the
    // handler itself informs the user.
    return OpenWithSheet(sheet_, [this](const std::wstring& path, const std::wstring& value) {
        OnItemPropertyChanged(path, value);
        return TRUE;
    });
}

BOOL CMeasureDevice::Close(BOOL stop) {
    // The jobs end before the base class closes the node, so no worker is left running on a closed
    // node.
    DestroyAllItems();
    // The list belongs to the node's view, which the frame may have released already.
    list_ = nullptr;
    view_ = nullptr;
    return CBaseDevice::Close(stop);
}

void CMeasureDevice::DestroyAllItems() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Every worker is asked first, then each is waited for.
    for (auto& [number, item] : items_) item->job->RequestStop();
    // Destroying an item waits for its worker, here with lock_ held. Whatever a worker calls in
    // the node must therefore not wait for lock_, or both would hang.
    items_.clear();
}

std::vector<uint32_t> CMeasureDevice::ItemNumbers() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::vector<uint32_t> numbers;
    for (auto& [number, item] : items_) numbers.push_back(number);
    return numbers;
}

// ---- list and refresh ------------------------------------------------------------------------

void CMeasureDevice::Refresh() {
    // The signature is compared with the last one seen, so the buses are looked up again only
    // after the node's input links have changed.
    const uint64_t links = InputLinkSignature(*this);
    if (links != links_) {
        links_ = links;
        OnLinksChanged();
    }
    // The flag is cleared before the rows are built: a change that arrives meanwhile raises it
    // again and is picked up by the next Refresh.
    if (!listDirty_.exchange(false) || !list_) return;
    std::vector<std::wstring> rows;
    {
        // The row texts are collected under the lock, and the list is filled after it is released.
        std::lock_guard<std::recursive_mutex> g(lock_);
        for (auto& [number, item] : items_) rows.push_back(item->BuildRow());
    }
    list_->DeleteAllItems();
    for (const std::wstring& row : rows) list_->AddItems(row.c_str());
}

void CMeasureDevice::OnLinksChanged() {
    // The bus list comes first, because RefreshItemBus looks up each item's bus in it.
    buses_.RebuildBusList();
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (auto& [number, item] : items_) RefreshItemBus(*item);
    listDirty_ = true;
}

void CMeasureDevice::RefreshItemBus(MeasureItem& item) {
    std::wstring name;
    // The data id identifies the bus, while busIndex is only its position in the list text. If an
    // earlier bus is unlinked, an item at index 2 moves to index 1 and keeps its dataId.
    if (item.dataId != 0 && buses_.GetBusFullName(item.dataId, name)) {
        item.busIndex = FindListItem(buses_.GetListText(), name);
        item.job->SetRestart();
        return;
    }
    // Read before the bus is dropped: typeIndex refers to these old options, and
    // RefreshTypeOptions needs them to turn it back into a name.
    const std::wstring oldOptions = item.TypeOptions();
    item.SetResult(L"");
    // The bus is gone, so the item returns to having none: index -1, data id 0 and no result.
    item.busIndex = -1;
    item.dataId = 0;
    item.job->SetDataId(0);
    item.job->SetLive(true);
    item.job->SetRestart();
    RefreshTypeOptions(item, oldOptions);
}

// Carries the chosen type over to the new options by its name. A type at index 3 of the old
// options that stands at index 1 of the new ones gets 1; its job already has that name and needs
// no change.
void CMeasureDevice::RefreshTypeOptions(MeasureItem& item, const std::wstring& oldOptions) {
    if (item.typeIndex == -1) return;
    std::wstring name;
    GetListItem(oldOptions, name, item.typeIndex);
    const int position = name.empty() ? -1 : FindListItem(item.TypeOptions(), name);
    if (position >= 0) {
        item.typeIndex = position;
    } else {
        // The type is not offered any more, so the choice is cleared in the item and in its job
        // together.
        item.typeIndex = -1;
        item.job->SetTypeName(L"");
    }
}

uint32_t CMeasureDevice::AddItem(std::unique_ptr<MeasureItem> item) {
    // Number and row text are read before the item is moved into the map, after which the
    // parameter is empty.
    const uint32_t number = item->Number();
    const std::wstring row = item->BuildRow();
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        items_[number] = std::move(item);
    }
    // The row is added directly, so a full rebuild through listDirty_ is not needed for it.
    if (list_) list_->AddItems(row.c_str());
    return number;
}

void CMeasureDevice::ShowItem(uint32_t number) {
    // The marks are read again before the sheet is built, so the sheet works with current names.
    // The request goes out without lock_ held.
    marks_.QueryMarkList();
    std::wstring text;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = items_.find(number);
        // A number without an item, such as the 0 passed when no items are left, leads to an empty
        // sheet.
        if (it != items_.end()) text = it->second->BuildSheet();
    }
    sheet_.ResetShown();
    if (!text.empty()) sheet_.AddShownText(text);
    sheet_.Show();
    // Sheet edits carry no item number; OnItemPropertyChanged applies them to the item remembered
    // here and refuses them when it is 0.
    shown_ = number;
}

void CMeasureDevice::DeleteItems(const std::vector<int32_t>& numbers) {
    // The items are moved out of the map under the lock and destroyed after it, so waiting for
    // their workers does not block the node.
    std::vector<std::unique_ptr<MeasureItem>> gone;
    uint32_t first = 0;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        for (int32_t n : numbers) {
            auto it = items_.find(static_cast<uint32_t>(n));
            // Unknown numbers are skipped, and so is a repeated one, since its first occurrence
            // has already been erased.
            if (it == items_.end()) continue;
            it->second->job->RequestStop();
            gone.push_back(std::move(it->second));
            items_.erase(it);
        }
        // The lowest number left is shown next; with no items left it stays 0.
        if (!items_.empty()) first = items_.begin()->first;
    }
    gone.clear();  // each waits for its worker, which was asked to end above
    for (int32_t n : numbers)
        if (list_) list_->DeleteItem(n);
    if (list_) list_->Invoke(L"INVOKE_SELECT_ITEM", static_cast<int32_t>(first), 0);
    ShowItem(first);
}

void CMeasureDevice::OnToolBarCommand(const wchar_t* message, const wchar_t*) {
    const std::wstring command = message ? message : L"";
    if (command == L"TB_BT_ADD") {
        marks_.QueryMarkList();
        // Numbers count upwards and are not handed back by a deletion, so a number kept elsewhere
        // does not come to mean another item.
        const uint32_t number = ++lastNumber_;
        // The item and its row must exist before the list is told to select it and the sheet looks
        // it up.
        AddItem(std::make_unique<MeasureItem>(number, &context_));
        if (list_) list_->Invoke(L"INVOKE_SELECT_ITEM", static_cast<int32_t>(number), 0);
        ShowItem(number);
    } else if (command == L"TB_BT_DEL") {
        // With nothing selected no item is removed, but DeleteItems still selects and shows the
        // first one.
        std::vector<int32_t> selected;
        if (list_) list_->GetSelectedItems(&selected);
        OnDeleteItems(selected);
    } else if (command == L"TB_BT_SAVE") {
        std::wstring path;
        // No way to ask for a path, a refused question and an empty path all end the command
        // without a message.
        if (!options_.askSavePath ||
            !options_.askSavePath(L"csv", L"CSV文件(*.csv)|*.csv||", &path) || path.empty())
            return;
        std::wstring error;
        if (!SaveResults(path, &error)) platform::MessageBox(nullptr, error, L"测量", MB_OK);
    }
}

void CMeasureDevice::OnCellChanged(int32_t, const wchar_t*, const wchar_t*) {}

void CMeasureDevice::OnDeleteItems(const std::vector<int32_t>& items) {
    DeleteItems(items);
}

void CMeasureDevice::OnGetMenu(const wchar_t*, std::wstring*) {}

int CMeasureDevice::OnInvoke(const wchar_t* event, intptr_t, intptr_t) {
    if (event && std::wstring_view(event) == L"INVOKE_MSG_SELECT_CHANGE" && list_) {
        std::vector<int32_t> selected;
        list_->GetSelectedItems(&selected);
        // With several rows selected, the sheet shows the first one reported.
        if (!selected.empty()) ShowItem(static_cast<uint32_t>(selected.front()));
    }
    return 1;
}

// ---- sheet edits -----------------------------------------------------------------------------

BOOL CMeasureDevice::OnItemPropertyChanged(const std::wstring& path, const std::wstring& value) {
    const uint32_t number = shown_;
    std::wstring name;
    if (number == 0 || !sheet_.GetItemName(path, name)) return FALSE;
    // A unique_lock rather than a guard, because the lock has to be let go around the mark request
    // and the message box.
    std::unique_lock<std::recursive_mutex> g(lock_);
    auto it = items_.find(number);
    if (it == items_.end()) return FALSE;
    MeasureItem& item = *it->second;
    bool rebuild = true;
    if (name == L"Start" || name == L"End") {
        const bool isStart = name == L"Start";
        std::wstring text = value;
        double seconds = 0;
        // A mark's time is asked of the mark node without the node's lock held.
        g.unlock();
        const BOOL ok = item.ResolveMeasureBound(text, seconds);
        g.lock();
        // The item may have been deleted while the lock was free, and the reference would then
        // dangle, so the number is looked up again before the item is touched.
        if (items_.find(number) == items_.end()) return FALSE;
        if (ok) {
            // The old result belongs to the old range and is cleared before the new bound is set.
            item.SetResult(L"");
            (isStart ? item.startText : item.endText) = text;
            (isStart ? item.start : item.end) = seconds;
            item.job->SetRange(item.start, item.end);
        } else {
            // The bound keeps its value; the user is told what was not taken.
            g.unlock();
            // The box stays open until the user answers, so the lock is free meanwhile and
            // messages can still reach the items.
            platform::MessageBox(nullptr,
                                 std::wstring(isStart ? L"开始" : L"结束") +
                                     L"时间设置格式出错：“" + value +
                                     L"”既不是标签名，也不是时间（如 1s、20us）",
                                 L"测量", MB_OK);
            // Taken again because the common end below unlocks it, and unlocking a unique_lock
            // that holds nothing throws. The item is not used after this point; ShowItem looks the
            // number up itself and so copes with an item deleted while the box was open.
            g.lock();
        }
    } else if (name == L"Bus") {
        item.SetResult(L"");
        // Kept from before the change of bus, so that the chosen type can be found by name among
        // the new bus's options.
        const std::wstring oldOptions = item.TypeOptions();
        item.busIndex = ReadSheetIndex(value);
        std::wstring text;
        GetListItem(buses_.GetListText(), text, item.busIndex);
        uint32_t id = 0;
        if (buses_.FindBusId(text, id)) item.dataId = id;
        // The texts START and END stand for the limits of the data, so they are resolved again
        // after dataId is set. Bounds given as times or marks do not depend on the bus and stay.
        bool moved = false;
        if (item.startText == L"START")
            moved |= item.ResolveMeasureBound(item.startText, item.start) != FALSE;
        if (item.endText == L"END")
            moved |= item.ResolveMeasureBound(item.endText, item.end) != FALSE;
        item.job->SetDataId(item.dataId);
        item.job->SetLive(true);
        // The job gets its data id and, if it moved, its range before the restart, so the new
        // measurement runs on the new values.
        if (moved) item.job->SetRange(item.start, item.end);
        item.job->SetRestart();
        RefreshTypeOptions(item, oldOptions);
    } else if (name == L"MeasureType") {
        item.SetResult(L"");
        item.typeIndex = ReadSheetIndex(value);
        std::wstring type;
        GetListItem(item.TypeOptions(), type, item.typeIndex);
        item.job->SetTypeName(type);
        // A new type leaves the other entries of the sheet as they are, so it is not built again;
        // the other edits rebuild it, and a refused bound thereby shows its kept value again.
        rebuild = false;
    } else {
        return TRUE;
    }
    listDirty_ = true;
    g.unlock();
    if (rebuild) ShowItem(number);
    return TRUE;
}

// ---- messages --------------------------------------------------------------------------------

void CMeasureDevice::ForMarkBounds(uint32_t mark,
                                   const std::function<void(MeasureItem&, bool isStart)>& f) {
    // The function runs with lock_ held and must neither delete items nor wait for another thread
    // that needs the lock.
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (auto& [number, item] : items_) {
        uint32_t id = 0;
        // Bounds store a mark's full name, not its id, so the id is looked up in the last mark
        // list read. A bound that is a plain time finds no entry, and an item with both bounds on
        // the mark gets two calls.
        if (marks_.FindMarkByFullName(item->startText, id) && id == mark) f(*item, true);
        if (marks_.FindMarkByFullName(item->endText, id) && id == mark) f(*item, false);
    }
}

BOOL CMeasureDevice::OnMessage(const MessageRecord& record) {
    const std::wstring name = MessageName(record.id);
    if (name == kMsgDataUpdate || name == kMsgDataEnd) {
        const uint32_t id = record.first.AsUInt32();
        const int64_t position = record.second.AsInt64();
        std::lock_guard<std::recursive_mutex> g(lock_);
        for (auto& [number, item] : items_) {
            if (item->dataId != id) continue;
            item->SetResult(L"");
            // Position 0 counts as a new capture only for an item that already has a measurement;
            // the others take the branch for growing data.
            if (position == 0 && item->job->HasMeasure()) {
                // A new capture: measured again from its start once it has data.
                item->job->StopMeasure();
                item->job->SetLive(false);
                item->job->RestartOnData();
            } else {
                // A bound at the data end follows the data; what was measured stays measured.
                item->job->SetLive(true);
                // The end is resolved before DataGrew, which is given the bounds as they stand
                // after the data has grown.
                item->ResolveEndAgain();
                item->job->DataGrew(item->start, item->end);
            }
        }
    } else if (name == kMsgDataReset) {
        const uint32_t id = record.first.AsUInt32();
        std::lock_guard<std::recursive_mutex> g(lock_);
        for (auto& [number, item] : items_) {
            if (item->dataId != id) continue;
            item->SetResult(L"");
            // A reset invalidates what was measured so far, so the job starts over with its bounds
            // unchanged.
            item->job->SetRestart();
        }
    } else if (name == L"OV_MSG_MARK_NOTIFY_DELETE" || name == L"OV_MSG_MARK_NOTIFY_GROUP_DELETE") {
        std::vector<uint32_t> marks;
        if (name == L"OV_MSG_MARK_NOTIFY_DELETE") {
            marks.push_back(record.first.AsUInt32());
        } else if (const wchar_t* text = record.second.AsText()) {
            // The marks of a deleted group are looked up in the list as it was, as a single
            // deleted mark is: their bounds become times.
            CXMLDOMDocumentHelpPtr dom;
            if (dom.LoadXmlTextToDocument(text)) {
                // The notice carries a GROUP element with one ITEM per mark, so the children of
                // the root are the marks. An entry without a readable ID is passed over.
                for (xmlNode* child : dom.SelectNodes(L"/*/*")) {
                    std::wstring idText;
                    uint32_t markId = 0;
                    if (GetAttributeText(child, L"ID", idText) &&
                        ParseTypedValue<XMLVALUE::UINT32>(idText, &markId))
                        marks.push_back(markId);
                }
            }
        }
        for (uint32_t mark : marks) {
            // A bound on the deleted mark keeps its time and loses the name: one that stood at 2
            // seconds now holds the text FormatTimeText gives for 2. The range is the same, so the
            // job is not restarted.
            ForMarkBounds(mark, [](MeasureItem& item, bool isStart) {
                if (isStart)
                    item.startText = FormatTimeText(item.start);
                else
                    item.endText = FormatTimeText(item.end);
            });
        }
        listDirty_ = true;
        // Read again only after the loop. Any sooner, the deleted names would be missing from the
        // list, and the bounds that use them would not be found.
        marks_.QueryMarkList();
    } else if (name == L"OV_MSG_MARK_NOTIFY_SET_POINT") {
        // Here the list is refreshed first, since the mark still exists and its current name has
        // to lead to its id.
        marks_.QueryMarkList();
        // The new time comes with the notice, so the mark's property text is not requested.
        const double seconds = record.second.AsDouble();
        ForMarkBounds(record.first.AsUInt32(), [seconds](MeasureItem& item, bool isStart) {
            (isStart ? item.start : item.end) = seconds;
            item.SetResult(L"");
            // The job takes both bounds at once, so the unmoved one is passed along with the
            // other.
            item.job->SetRange(item.start, item.end);
        });
    } else if (name == L"OV_MSG_MARK_NOTIFY_UPDATE" || name == L"OV_MSG_MARK_NOTIFY_GROUP_UPDATE") {
        marks_.QueryMarkList();
        listDirty_ = true;
    } else if (name == L"OV_MSG_MEASURE_ADDITEM") {
        uint32_t number = 0;
        {
            std::lock_guard<std::recursive_mutex> g(lock_);
            // Messages may arrive on other threads, so the item goes into the map without touching
            // the list; the raised flag lets Refresh add its row.
            number = ++lastNumber_;
            items_[number] = std::make_unique<MeasureItem>(
                number, &context_, record.first.AsDouble(), record.second.AsDouble());
        }
        listDirty_ = true;
        // The call carries the number, not the item, so an item deleted before it runs simply
        // gives an empty sheet.
        RunOnUiThread(host_, [this, number] { ShowItem(number); });
    } else if (name == L"OV_MSG_MEASURE_SHOW_MANAGER") {
        // Close sets view_ to null, after which the request is ignored.
        if (view_ && host_ && host_->frame) {
            ViewRequest show{VIEW_REQ_SHOW, 0, 0};
            host_->frame->RequestView(view_, &show);
        }
    }
    return TRUE;
}

// ---- the results file ------------------------------------------------------------------------

BOOL CMeasureDevice::SaveResults(const std::wstring& path, std::wstring* error) {
    std::wstring text = L"开始时间,结束时间,总线,测量类型,测量结果\r\n";
    {
        // The lock covers building the text but not the file write, so a slow disk does not hold
        // up the jobs or messages.
        std::lock_guard<std::recursive_mutex> g(lock_);
        for (auto& [number, item] : items_) {
            // Each field goes through CsvField, since mark names and other texts may contain
            // commas or quotes. The order of the fields must match the five headings above.
            text += CsvField(item->startText) + L"," + CsvField(item->endText) + L"," +
                    CsvField(item->BusName()) + L"," + CsvField(item->TypeName()) + L"," +
                    CsvField(item->Result()) + L"\r\n";
        }
    }
    std::wstring reason;
    // The file is written in code page 936, so readers must open it as such and not as UTF-8.
    if (!platform::ReplaceFileContents(platform::WideToPath(path), platform::WideToCp936(text),
                                       &reason)) {
        if (error) *error = reason;
        return FALSE;
    }
    return TRUE;
}
