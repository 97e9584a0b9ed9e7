/*
 * Keeps numbered statistics items over the node's input buses, lists them as rows, edits the
 * selected one through a property sheet and draws its result in a chart. Toolbar, list and sheet
 * callbacks add, remove and change items under the lock, and data messages are handed to the items
 * on the bus concerned. Refresh ties this together: it compares the input links with the last ones
 * seen, refills the list when it is marked dirty, and brings the chart up to date with the
 * selected item. An item's displayState records what the chart last got for it; setting it to 0
 * makes the next refresh draw again.
 */
#include "Orvane/analysis/StatisticsDevice.h"

#include "Orvane/framework/InfoXml.h"
#include "common/MainFrameHost.h"
#include "common/ModuleSupport.h"
#include "common/Resource.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlValue.h"
#include "platform/number.h"

using namespace Orvane3;

namespace {

constexpr uint16_t kListResource = 196;
constexpr uint16_t kInfoResource = 197;

ORVANE_HTML_RESOURCE(kInfoResource, R"(<?xml version="1.0" encoding="GB2312" ?>
<INFO NAME="" CAPTION="STATISTICSVIEW" VERSION="">
	<INBUS NAME="INBUSES" CAPTION="统计的总线" TIP="用于统计的总线" DATATYPE="" CHILDTYPE="" MATCHTYPE=""><OTHERINFO/></INBUS>
	<COMMAND>
		<MODE NAME="DATA" CAPTION="数据消息">
			<MSG NAME="OV_MSG_DATA_UPDATE" ID="110" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_INT64" CAPTION="数据更新" TIP="数据更新到某个采样点"/>
			<MSG NAME="OV_MSG_DATA_END" ID="111" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_INT64" CAPTION="数据结束" TIP="数据采集，生成完毕"/>
			<MSG NAME="OV_MSG_DATA_RESET" ID="112" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="PV_VOID" CAPTION="重置数据" TIP="数据配置信息发生改变"/>
		</MODE>
		<MODE NAME="STATISTICS" CAPTION="统计消息">
			<MSG NAME="OV_MSG_STATISTICS_SHOW_MANAGER" ID="120" MSGTYPE="NACK;NOT_OUT" WPARAM="PV_VOID" LPARAM="PV_VOID" CAPTION="统计显示" TIP="显示统计视图"/>
		</MODE>
	</COMMAND>
</INFO>
)");

// The column names must match those BuildRow fills in, and the MSG texts of the add and delete
// buttons those OnToolBarCommand compares.
ORVANE_HTML_RESOURCE(kListResource, R"(<?xml version="1.0" encoding="GB2312" ?>
<LCINFO NAME="StatisticsListView">
	<STYLE SHOWTOOLBAR="1" LINESTYLE="LINE_HORZ" SELECTTYPE="SELTYPE_MULTI" ITEMHEIGHT="20" LOGOWIDTH="16" LOGOHIGH="16"/>
	<TOOLBAR>
		<SUBTOOLBAR NAME="tbStatistics">
			<TOOLBARCTRL NAME="tbBtAddItem" TYPE="BUTTON" CAPTION="增加" LOGO="-1" WIDTH="40" ENABLE="1" MSG="TB_BT_ADD" TIP="增加统计项"/>
			<TOOLBARCTRL NAME="tbBtDelItem" TYPE="BUTTON" CAPTION="删除" LOGO="-1" WIDTH="40" ENABLE="1" MSG="TB_BT_DEL" TIP="删除统计项"/>
			<TOOLBARCTRL NAME="tbBtSave" TYPE="BUTTON" CAPTION="保存" HIDE="1" LOGO="-1" WIDTH="40" ENABLE="1" MSG="TB_BT_SAVE" TIP="保存统计结果"/>
		</SUBTOOLBAR>
	</TOOLBAR>
	<COLUMNS>
		<COLUMNNODE NAME="INDX" TYPE="TEXT" TITLE="编号" WIDTH="40" ALIGNMANE="CENTER" ENABLE="0" TIP="统计编号"/>
		<COLUMNNODE NAME="BUS" TYPE="TEXT" TITLE="总线" WIDTH="80" ALIGNMENT="CENTER" ENABLE="0" TIP="统计的总线"/>
		<COLUMNNODE NAME="TYPE" TYPE="TEXT" TITLE="统计类型" WIDTH="80" ALIGNMENT="CENTER" ENABLE="0" TIP="统计类型"/>
	</COLUMNS>
</LCINFO>
)");

constexpr const wchar_t* kViewXml =
    L"<VIEW NAME=\"StatisticsView\" GUID=\"{9999A3D4-26EC-4d91-9C55-B19BD112919A}\" "
    L"CAPTION=\"统计管理\" FRAMETYPE=\"PANE_LEFT\"/>";

constexpr const wchar_t* kRunningText = L"正在统计中...";

// The leading space lets several attributes be joined directly behind an element's name or each
// other.
std::wstring Attr(const wchar_t* name, const std::wstring& value) {
    return std::wstring(L" ") + name + L"=\"" + EscapeXmlText(value) + L"\"";
}

}  // namespace

CStatisticsDevice::CStatisticsDevice(AnalysisNodeOptions options) : options_(std::move(options)) {
    // Items are given a pointer to the context, which in turn points to the bus list, so both must
    // outlive every item.
    context_.buses = &buses_;
    context_.catalogue = options_.catalogue ? options_.catalogue : StatisticsCatalogue();
}

CStatisticsDevice::~CStatisticsDevice() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // All workers are asked to stop before the first item is destroyed, so they wind down together
    // instead of one after the other.
    for (auto& [number, item] : items_) item->RequestStop();
    items_.clear();
}

BOOL CStatisticsDevice::Serialize(IOVStorage*, const wchar_t*) {
    return TRUE;
}

BOOL CStatisticsDevice::GetStateText(std::wstring&) {
    return FALSE;
}

BOOL CStatisticsDevice::Create(const wchar_t*, uint32_t id, ProjectHost* host) {
    if (!host || !host->project) return FALSE;
    BindToHost(id, host);
    SetNameOnly(L"Statistics");
    context_.factory = DataFactoryOf(host->project);
    if (!context_.factory) return FALSE;

    OpenListView(host->frame, kViewXml, &view_, &list_);
    SetDeviceViewIcon(view_, 176, host);
    if (view_) {
        SetView(view_);
        void* chart = nullptr;
        if (host->frame->QueryViewInterface(view_, kAubrelInterfaceName, &chart))
            chart_ = static_cast<IAubrel*>(chart);
    }
    if (list_) {
        list_->SetCallBack(this);
        if (!list_->Init(LoadHtmlResource(kListResource).c_str(), nullptr)) return FALSE;
    }
    // With requireView off the node goes on without a list or chart, which is why later code tests
    // both pointers before using them.
    if (options_.requireView && (!list_ || !chart_)) return FALSE;
    buses_.SetOwner(this);
    return LoadOwnInfo();
}

BOOL CStatisticsDevice::LoadOwnInfo() {
    return LoadInfoText(LoadHtmlResource(kInfoResource), INFO_INBUSES | INFO_MESSAGES);
}

BOOL CStatisticsDevice::Open() {
    return OpenWithSheet(sheet_, [this](const std::wstring& path, const std::wstring& value) {
        OnItemPropertyChanged(path, value);
        return TRUE;
    });
}

BOOL CStatisticsDevice::Close(BOOL stop) {
    {
        // The lock ends with this block, so the base class closes the node without it being held.
        std::lock_guard<std::recursive_mutex> g(lock_);
        for (auto& [number, item] : items_) item->RequestStop();
        items_.clear();
    }
    // The list belongs to the node's view, which the frame may have released already.
    list_ = nullptr;
    chart_ = nullptr;
    view_ = nullptr;
    return CBaseDevice::Close(stop);
}

std::vector<int32_t> CStatisticsDevice::ItemNumbers() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The caller gets a copy and reads it without the lock, so an item may be gone by the time its
    // number is used.
    std::vector<int32_t> numbers;
    for (auto& [number, item] : items_) numbers.push_back(number);
    return numbers;
}

// ---- texts -----------------------------------------------------------------------------------

std::wstring CStatisticsDevice::KindsOf(uint32_t dataId) {
    std::wstring type, child;
    // An item without a bus, or with one whose type cannot be told, gets an empty list of kinds.
    if (dataId == 0 || !buses_.GetBusType(dataId, type, child)) return L"";
    return context_.catalogue->Lookup(type, child);
}

std::wstring CStatisticsDevice::BuildRow(CStatisticsItem& item) {
    std::wstring bus;
    if (item.BusId() != 0) buses_.GetBusFullName(item.BusId(), bus);
    auto field = [](const wchar_t* column, const std::wstring& value) {
        return std::wstring(L"\t<LISTFIELD COLUMNNAME=\"") + column + L"\" VALUE=\"" +
               EscapeXmlText(value) + L"\"/>";
    };
    // The number is both the row's ITEMID and its first column; the calls that update, select and
    // delete rows pass this same number.
    const std::wstring number = platform::FormatInt(item.Number());
    return L"<LISTITEM ITEMID=\"" + number + L"\">" + field(L"INDX", number) + field(L"BUS", bus) +
           field(L"TYPE", item.Kind()) + L"\t</LISTITEM>";
}

std::wstring CStatisticsDevice::BuildSheet(CStatisticsItem& item) {
    const std::wstring kinds = KindsOf(item.BusId());
    const std::wstring kind = item.Kind();
    // Nameless plug-ins are not registered, so an item that has no kind yet finds no chart kinds
    // here and is offered none.
    const std::wstring charts = context_.catalogue->Extra(kind);
    const std::wstring style = item.DisplayStyle();
    // The item keeps its kind and style as texts, and their positions are worked out anew for each
    // sheet. With kinds "A;B;C" and kind "B" the value is 1; -1 stands for nothing chosen.
    const int32_t kindIndex = kind.empty() ? -1 : FindListItem(kinds, kind);
    const int32_t styleIndex = style.empty() ? -1 : FindListItem(charts, style);
    return L"<?xml version=\"1.0\" encoding=\"GB2312\" ?>\t<STATISTICS NAME=\"StatisticsItem\" "
           L"CAPTION=\"统计项信息\" CTYPE=\"category\" VALUE=\"1\">\t<INFO NAME=\"NUM\" "
           L"CAPTION=\"编号\" CTYPE=\"EDIT\"" +
           Attr(L"VALUE", platform::FormatInt(item.Number())) +
           L" ENABLE=\"0\" TIP=\"统计项编号\"/>\t<INFO NAME=\"Bus\" CAPTION=\"总线\" "
           L"CTYPE=\"ENUM\"" +
           Attr(L"OPTIONS", buses_.GetListText()) +
           Attr(L"VALUE", platform::FormatInt(item.busIndex)) +
           L" TIP=\"选择需要统计的总线\"/>\t<INFO NAME=\"Type\" CAPTION=\"统计类型\" "
           L"CTYPE=\"ENUM\"" +
           Attr(L"OPTIONS", kinds) + Attr(L"VALUE", platform::FormatInt(kindIndex)) +
           L" TIP=\"选择统计项目\"/>\t<INFO NAME=\"ShowType\" CAPTION=\"显示方式\" CTYPE=\"ENUM\"" +
           Attr(L"OPTIONS", charts) + Attr(L"VALUE", platform::FormatInt(styleIndex)) +
           L" TIP=\"选择统计结果的显示方式\"/>\t</STATISTICS>";
}

// ---- list and selection ----------------------------------------------------------------------

void CStatisticsDevice::SelectItem(int32_t number) {
    std::wstring text;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = items_.find(number);
        if (it != items_.end()) {
            // ShowItemResult stores 1, 2 or 3, so 0 matches none of its cases and the newly
            // selected item is drawn at the next refresh.
            it->second->displayState = 0;
            text = BuildSheet(*it->second);
        }
    }
    // The text was built under the lock, but the property pane is filled after its release. An
    // unknown number leaves the text empty and so clears the pane.
    sheet_.ResetShown();
    if (!text.empty()) sheet_.AddShownText(text);
    sheet_.Show();
    // 0 stands for no selection; OnItemPropertyChanged turns edits away while it is set.
    selected_ = text.empty() ? 0 : number;
}

void CStatisticsDevice::DeleteItems(const std::vector<int32_t>& numbers) {
    std::vector<std::unique_ptr<CStatisticsItem>> gone;
    int32_t first = 0;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        for (int32_t n : numbers) {
            auto it = items_.find(n);
            if (it == items_.end()) continue;
            it->second->RequestStop();
            // Moving the items out of the map puts off their destruction, which waits for the
            // workers, until the lock is released. A number given twice is not found the second
            // time and is skipped.
            gone.push_back(std::move(it->second));
            items_.erase(it);
        }
        // The front item of those left is selected next. With none left the value stays 0, and
        // SelectItem shows an empty sheet.
        if (!items_.empty()) first = items_.begin()->first;
    }
    gone.clear();  // every worker was asked first; each is waited for here
    if (list_) {
        for (int32_t n : numbers) list_->DeleteItem(n);
        list_->Invoke(L"INVOKE_SELECT_ITEM", first, 0);
    }
    SelectItem(first);
}

void CStatisticsDevice::OnToolBarCommand(const wchar_t* message, const wchar_t*) {
    const std::wstring command = message ? message : L"";
    if (command == L"TB_BT_ADD") {
        // The counter is not wound back when items are deleted, so a new item does not take over
        // the number of a deleted one.
        const int32_t number = ++counter_;
        auto item = std::make_unique<CStatisticsItem>(number, &context_);
        // The row is built first because the item is moved into the map below and the local
        // pointer is empty from then on.
        const std::wstring row = BuildRow(*item);
        {
            std::lock_guard<std::recursive_mutex> g(lock_);
            items_[number] = std::move(item);
        }
        if (list_) {
            list_->AddItems(row.c_str());
            list_->Invoke(L"INVOKE_SELECT_ITEM", number, 0);
        }
        SelectItem(number);
    } else if (command == L"TB_BT_DEL") {
        std::vector<int32_t> selected;
        if (list_) list_->GetSelectedItems(&selected);
        DeleteItems(selected);
    }
}

void CStatisticsDevice::OnCellChanged(int32_t, const wchar_t*, const wchar_t*) {}

void CStatisticsDevice::OnDeleteItems(const std::vector<int32_t>& items) {
    DeleteItems(items);
}

void CStatisticsDevice::OnGetMenu(const wchar_t*, std::wstring*) {}

int CStatisticsDevice::OnInvoke(const wchar_t* event, intptr_t, intptr_t) {
    if (event && std::wstring_view(event) == L"INVOKE_MSG_SELECT_CHANGE" && list_) {
        std::vector<int32_t> selected;
        list_->GetSelectedItems(&selected);
        // With several rows selected the sheet shows the first of them; an empty selection leaves
        // the sheet as it is.
        if (!selected.empty()) SelectItem(selected.front());
    }
    return 1;
}

BOOL CStatisticsDevice::OnItemPropertyChanged(const std::wstring& path, const std::wstring& value) {
    const int32_t number = selected_;
    std::wstring name;
    if (number == 0 || !sheet_.GetItemName(path, name)) return FALSE;
    std::wstring row;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        // The item may have been deleted since the selected number was read, so it is looked up
        // again under the lock.
        auto it = items_.find(number);
        if (it == items_.end()) return FALSE;
        CStatisticsItem& item = *it->second;
        const int32_t index = ReadSheetIndex(value);
        if (name == L"Bus") {
            // The sheet sends a position, which is turned into a bus name and then into a data id.
            // With "A;B" the value "1" means B. The id starts at 0, which counts as no bus
            // elsewhere.
            item.busIndex = index;
            std::wstring text;
            GetListItem(buses_.GetListText(), text, index);
            uint32_t id = 0;
            buses_.FindBusId(text, id);
            item.SetBus(id);
        } else if (name == L"Type") {
            std::wstring kind;
            GetListItem(KindsOf(item.BusId()), kind, index);
            // The position refers to the list BuildSheet offers for the same bus. If it yields no
            // name, the item keeps the kind it had.
            if (!kind.empty()) {
                std::wstring style;
                // Each kind has its own chart kinds, so the old style may not exist for the new
                // one; the first in its list is taken instead.
                GetListItem(context_.catalogue->Extra(kind), style, 0);
                item.SetKind(kind, style);
                if (!style.empty()) item.displayState = 0;
            }
        } else if (name == L"ShowType") {
            if (!item.Kind().empty()) {
                std::wstring style;
                GetListItem(context_.catalogue->Extra(item.Kind()), style, index);
                if (!style.empty()) {
                    item.SetDisplayStyle(style);
                    item.displayState = 0;
                }
            }
        } else {
            // Other fields change nothing in the item, so neither the sheet nor the row needs
            // rebuilding.
            return TRUE;
        }
        row = BuildRow(item);
    }
    // The choices of "Type" and "ShowType" follow the bus and the kind.
    if (name != L"ShowType") SelectItem(number);
    // If the list cannot update this one row, the dirty flag makes the next refresh fill the whole
    // list again.
    if (list_ && !list_->UpdateItem(row.c_str(), number, L"")) listDirty_ = true;
    return TRUE;
}

// ---- links, messages and refresh -------------------------------------------------------------

void CStatisticsDevice::ChooseItemBus(CStatisticsItem& item) {
    // An item that has no bus is left without one; the fallback to the first bus below is for
    // items that lost theirs.
    if (item.BusId() == 0) return;
    std::wstring name;
    const bool named = buses_.GetBusFullName(item.BusId(), name);
    const std::wstring list = buses_.GetListText();
    const int index = named ? FindListItem(list, name) : -1;
    // The bus is still there and only its position may have changed: when "A;B;C" loses A, C moves
    // from 2 to 1. SetBus is not called, so the item's bus stays untouched.
    if (index >= 0) {
        item.busIndex = index;
        return;
    }
    // The bus is no longer in the list, so the item moves to the first one offered.
    item.busIndex = 0;
    std::wstring first;
    GetListItem(list, first, 0);
    uint32_t id = 0;
    buses_.FindBusId(first, id);
    item.SetBus(id);
}

void CStatisticsDevice::OnLinksChanged() {
    // The bus list has to be rebuilt first, since ChooseItemBus looks up names and positions in
    // it.
    buses_.RebuildBusList();
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (auto& [number, item] : items_) ChooseItemBus(*item);
    // Bus names in the rows may be out of date now; Refresh, which calls this, fills the list
    // again right afterwards.
    listDirty_ = true;
    auto it = items_.find(selected_);
    if (it != items_.end())
        it->second->displayState = 0;
    else
        SetChart(L"");
}

BOOL CStatisticsDevice::OnMessage(const MessageRecord& record) {
    const std::wstring name = MessageName(record.id);
    if (name == kMsgDataUpdate || name == kMsgDataEnd || name == kMsgDataReset) {
        const uint32_t id = record.first.AsUInt32();
        std::lock_guard<std::recursive_mutex> g(lock_);
        for (auto& [number, item] : items_) {
            // Several items may work on one bus, so the loop goes on after a match.
            if (item->BusId() != id) continue;
            // The second parameter is read as a number for updates and ends only; for a reset the
            // command text above declares it as a pointer.
            if (name == kMsgDataReset)
                item->SetBusChanged();
            else
                item->DataUpdated(record.second.AsInt64());
        }
    } else if (name == L"OV_MSG_STATISTICS_SHOW_MANAGER") {
        if (view_ && host_ && host_->frame) {
            ViewRequest show{VIEW_REQ_SHOW, 0, 0};
            host_->frame->RequestView(view_, &show);
        }
    }
    return TRUE;
}

void CStatisticsDevice::SetChart(const std::wstring& data, const std::wstring& style) {
    if (!chart_) return;
    chart_->SetData(data.c_str());
    // An empty style leaves the chart's style alone, as when only the running text or an empty
    // chart is sent.
    if (!style.empty()) chart_->SetStyle(style.c_str());
}

void CStatisticsDevice::ShowItemResult(CStatisticsItem& item) {
    // Refresh comes here again and again, so each case first compares displayState (1 idle, 2
    // running, 3 result) and sends to the chart only on a change.
    switch (item.RunState()) {
        case STATISTICS_FINISHED: {
            // A run that finished again since the last refresh is shown again.
            const std::wstring style = item.DisplayStyle();
            // The serial is read before the result. If another run ends in between, the older
            // serial is remembered and the next refresh draws again. A rerun from serial 5 to 6
            // between two refreshes is noticed this way too, although displayState is still 3.
            const uint64_t serial = item.ResultSerial();
            // Without a style nothing is drawn and displayState is not advanced, so the result is
            // still due once a style is chosen.
            if ((item.displayState != 3 || item.shownSerial != serial) && !style.empty()) {
                item.displayState = 3;
                item.shownSerial = serial;
                SetChart(item.Result(), style);
            }
            break;
        }
        case STATISTICS_RUNNING:
            if (item.displayState != 2) {
                item.displayState = 2;
                SetChart(kRunningText);
            }
            break;
        case STATISTICS_IDLE:
            if (item.displayState != 1) {
                item.displayState = 1;
                SetChart(L"");
            }
            break;
        default:
            break;
    }
}

void CStatisticsDevice::Refresh() {
    // No event reports a changed link here; comparing signatures finds it, and storing the new one
    // keeps OnLinksChanged from running again until the next change.
    const uint64_t links = InputLinkSignature(*this);
    if (links != links_) {
        links_ = links;
        OnLinksChanged();
    }
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Reading and clearing the flag in one step means that a request made while the rows are being
    // filled is kept for the next refresh.
    if (listDirty_.exchange(false) && list_) {
        list_->DeleteAllItems();
        for (auto& [number, item] : items_) list_->AddItems(BuildRow(*item).c_str());
    }
    auto it = items_.find(selected_);
    if (it != items_.end()) {
        ShowItemResult(*it->second);
        // Remembers that an item had the chart, so that once the selection is gone the chart is
        // cleared one time and not at every refresh.
        chartShown_ = true;
    } else if (chartShown_) {
        SetChart(L"");
        chartShown_ = false;
    }
}
