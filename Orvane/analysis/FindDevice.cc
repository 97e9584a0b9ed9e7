/*
 * Runs searches over the buses linked to the node and shows the results in a list, a property
 * sheet and the views. Each search is a FindGroup in groups_, guarded by lock_. active_ holds the
 * chosen group in its upper 16 bits and the chosen result in the lower 16, 0 meaning the group
 * itself. The tool bar adds, sets up and starts groups; they report through context_, whose dirty
 * flags Refresh later turns into list and view updates. Dialogs and re-reads of the mark list run
 * outside lock_, so locked blocks first copy out what these need.
 */
#include "Orvane/analysis/FindDevice.h"

#include "Orvane/framework/InfoXml.h"
#include "common/FindCondition.h"
#include "common/IView.h"
#include "common/MainFrameHost.h"
#include "common/Resource.h"
#include "common/SourceInfo.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlValue.h"
#include "platform/number.h"
#include "platform/prompt.h"

using namespace Orvane3;

namespace {

constexpr uint16_t kListResource = 185;
constexpr uint16_t kInfoResource = 186;
constexpr uint16_t kInitResource = 188;

// Incoming messages are matched by NAME in OnMessage, but the two that this node publishes by
// number, 111 and 132, are repeated as constants further down, so an id changed here must be
// changed there as well. The XML declaration has to be the very first text of the literal.
ORVANE_HTML_RESOURCE(kInfoResource, R"(<?xml version="1.0" encoding="GB2312" ?>
<INFO NAME="OV_FIND" CAPTION="Find Device" CTYPE="category" VALUE="1">
	<INBUS NAME="INBUSES" CAPTION="输入总线" TIP="查找数据" DATATYPE="LOGIC" CHILDTYPE="" MATCHTYPE="GROUP;TYPE_MATCH" MATCHDATA="LOGIC"><OTHERINFO/></INBUS>
	<COMMAND>
		<MODE NAME="VIEW" CAPTION="视图消息">
			<MSG NAME="OV_MSG_VIEW_GOTO_POINT" ID="110" MSGTYPE="NACK;COVER;NOT_IN" WPARAM="V_DOUBLE" LPARAM="V_VOID" CAPTION="重定" TIP="视图从某个位置显"/>
			<MSG NAME="OV_MSG_VIEW_UPDATE" ID="111" MSGTYPE="NACK;NO_PARAM;COVER;NOT_IN" WPARAM="V_VOID" LPARAM="V_VOID" CAPTION="刷新" TIP="通知视图刷新"/>
		</MODE>
		<MODE NAME="DATA" CAPTION="标签消息">
			<MSG NAME="OV_MSG_DATA_UPDATE" ID="120" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_INT64" CAPTION="数据更新" TIP="数据发生了更新"/>
			<MSG NAME="OV_MSG_DATA_END" ID="121" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_INT64" CAPTION="数据结束" TIP="数据发生了已经结束"/>
			<MSG NAME="OV_MSG_DATA_RESET" ID="122" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_VOID" CAPTION="数据修改" TIP="数据配置信息发生改变"/>
		</MODE>
		<MODE NAME="FIND" CAPTION="查找消息">
			<MSG NAME="OV_MSG_FIND_VIEW_LOGIN" ID="130" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_BSTR" CAPTION="视图注册" TIP="视图注册是否可以使用查找"/>
			<MSG NAME="OV_MSG_FIND_ADD_FINDER" ID="131" MSGTYPE="NACK;NOT_OUT" WPARAM="V_BSTR" LPARAM="V_VOID" CAPTION="增加查找" TIP="动态增加查找项"/>
			<MSG NAME="OV_MSG_FIND_SHOW_FIND" ID="132" MSGTYPE="NACK;NOT_IN" WPARAM="V_UINT32" LPARAM="V_VOID" CAPTION="显示查找" TIP="视图显示某项查找结果"/>
			<MSG NAME="OV_MSG_FIND_SHOW_FINDS" ID="133" MSGTYPE="NACK;NOT_OUT" WPARAM="V_BOOL" LPARAM="V_VOID" CAPTION="显示所有" TIP="视图显示所有查找结果"/>
			<MSG NAME="OV_MSG_FIND_GET_INFO" ID="134" MSGTYPE="NOT_OUT" WPARAM="V_UINT32" LPARAM="VP_BSTR" CAPTION="查找信息" TIP="获得当前想查找信息"/>
			<MSG NAME="OV_MSG_FIND_GET_GROUP_LIST" ID="135" MSGTYPE="NOT_OUT" WPARAM="VP_BSTR" LPARAM="V_VOID" CAPTION="查找列表" TIP="获得所有查找组名称列表"/>
			<MSG NAME="OV_MSG_FIND_GET_RANGER" ID="136" MSGTYPE="NOT_OUT" WPARAM="V_BSTR" LPARAM="VP_BSTR" CAPTION="区域结果" TIP="获得指定查找分组，指定范围内所有查找项"/>
			<MSG NAME="OV_MSG_FIND_ACTIVE" ID="137" MSGTYPE="NOT_OUT" WPARAM="V_UINT32" LPARAM="V_VOID" CAPTION="定位查找" TIP="定位到一个查找结果"/>
		</MODE>
		<MODE NAME="MARK" CAPTION="标签消息">
			<MSG NAME="OV_MSG_MARK_GET_GROUP_LIST" ID="140" MSGTYPE="NOT_IN" WPARAM="VP_BSTR" LPARAM="V_VOID" CAPTION="标签组列表" TIP="获得标签组列表"/>
			<MSG NAME="OV_MSG_MARK_GET_GROUP_MARK_LIST" ID="141" MSGTYPE="NOT_IN" WPARAM="V_UINT32" LPARAM="VP_BSTR" CAPTION="标签列表" TIP="获得标签列表"/>
			<MSG NAME="OV_MSG_MARK_GET_INFO" ID="142" MSGTYPE="NOT_IN" WPARAM="V_UINT32" LPARAM="VP_BSTR" CAPTION="获得标签信息" TIP="获得标签信息"/>
			<MSG NAME="OV_MSG_MARK_GET_LIST" ID="143" MSGTYPE="NOT_IN" WPARAM="V_PBSTR" LPARAM="V_VOID" CAPTION="获得标签列表" TIP="获得该设备可以使用的标签列表"/>
			<MSG NAME="OV_MSG_MARK_GET_GROUP_NAME" ID="144" MSGTYPE="NOT_IN" WPARAM="V_UINT32" LPARAM="VP_BSTR" CAPTION="获得标签组名" TIP="获得标签的组名"/>
			<MSG NAME="OV_MSG_MARK_GET_FULL_NAME" ID="145" MSGTYPE="NOT_IN" WPARAM="V_UINT32" LPARAM="VP_BSTR" CAPTION="获得标签全名" TIP="获得标签的全名"/>
			<MSG NAME="OV_MSG_MARK_NOTIFY_DELETE" ID="146" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_UINT32" CAPTION="删除标签" TIP="标签被删除"/>
			<MSG NAME="OV_MSG_MARK_NOTIFY_GROUP_DELETE" ID="147" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_BSTR" CAPTION="删除标签组" TIP="标签组被删除"/>
			<MSG NAME="OV_MSG_MARK_NOTIFY_SET_POINT" ID="148" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_DOUBLE" CAPTION="重定位标签" TIP="标签位置发生修改"/>
			<MSG NAME="OV_MSG_MARK_NOTIFY_UPDATE" ID="149" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_BSTR" CAPTION="标签信息" TIP="标签信息发生改变"/>
			<MSG NAME="OV_MSG_MARK_NOTIFY_GROUP_UPDATE" ID="150" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_BSTR" CAPTION="标签组信息" TIP="标签组信息发生改变"/>
		</MODE>
	</COMMAND>
</INFO>
)");

// The MSG texts are what OnToolBarCommand compares, and control names such as tbBtAddFind,
// tbBtDelFind and tbCoFindItem are used to enable buttons and fill the combo. The columns ID, TIME
// and COLOR must match the fields GetItemText writes for a row.
ORVANE_HTML_RESOURCE(kListResource, R"(<?xml version="1.0" encoding="GB2312" ?>
<LCINFO NAME="MarkListView">
	<STYLE SHOWTOOLBAR="1" LINESTYLE="LINE_HORZ" SELECTTYPE="SELTYPE_MULTI" ITEMHEIGHT="20" LOGOWIDTH="16" LOGOHIGH="16"/>
	<TOOLBAR>
		<SUBTOOLBAR NAME="tbFind1">
			<TOOLBARCTRL NAME="tbBtAddFind" TYPE="BUTTON" CAPTION="增加" LOGO="-1" WIDTH="40" ENABLE="1" MSG="TB_BT_ADD_FIND" TIP="增加新查找"/>
			<TOOLBARCTRL NAME="tbBtDelFind" TYPE="BUTTON" CAPTION="删除" LOGO="-1" WIDTH="40" ENABLE="1" MSG="TB_BT_DEL_FIND" TIP="删除当前查找"/>
			<TOOLBARCTRL NAME="tbBtInput" TYPE="BUTTON" CAPTION="导出" LOGO="-1" WIDTH="40" ENABLE="1" HIDE="1" MSG="TB_BT_OUTPUT" TIP="导出当前查找"/>
			<TOOLBARCTRL NAME="tbBtOutput" TYPE="BUTTON" CAPTION="导入" LOGO="-1" WIDTH="40" ENABLE="1" HIDE="1" MSG="TB_BT_INPUT" TIP="新建并导入一个查找"/>
		</SUBTOOLBAR>
		<SUBTOOLBAR NAME="tbFind2">
			<TOOLBARCTRL NAME="tbCoFindItem" TYPE="COMBOBOX" CAPTION="历史" LOGO="-1" WIDTH="130" ENABLE="1" MSG="TB_BT_SEL_FIND" TIP=""/>
			<TOOLBARCTRL NAME="tbBtFind" TYPE="BUTTON" CAPTION="查找" LOGO="-1" WIDTH="40" ENABLE="1" MSG="TB_BT_DO_FIND" TIP=""/>
			<TOOLBARCTRL NAME="tbBtFilter" TYPE="BUTTON" CAPTION="筛选" LOGO="-1" WIDTH="40" ENABLE="0" HIDE="1" MSG="TB_BT_DO_FILTER" TIP=""/>
			<TOOLBARCTRL NAME="tbBtSetup" TYPE="BUTTON" CAPTION="设置" LOGO="-1" WIDTH="40" ENABLE="1" MSG="TB_BT_DO_SETUP" TIP=""/>
		</SUBTOOLBAR>
		<SUBTOOLBAR NAME="tbFind3">
			<TOOLBARCTRL NAME="tbBtProgress" TYPE="PROGRESS" CAPTION="进度" LOGO="-1" WIDTH="170" ENABLE="1" HIDE="1" MSG="TB_BT_PROGRESS" TIP=""/>
		</SUBTOOLBAR>
		<SUBTOOLBAR NAME="tbFind4">
			<TOOLBARCTRL NAME="tbBtReStart" TYPE="BUTTON" CAPTION="开始" LOGO="-1" WIDTH="40" ENABLE="1" HIDE="1" MSG="TB_BT_START" TIP=""/>
			<TOOLBARCTRL NAME="tbBtPause" TYPE="BUTTON" CAPTION="暂停" LOGO="-1" WIDTH="40" ENABLE="1" HIDE="1" MSG="TB_BT_PAUSE" TIP=""/>
			<TOOLBARCTRL NAME="tbBtStop" TYPE="BUTTON" CAPTION="结束" LOGO="-1" WIDTH="40" ENABLE="1" HIDE="1" MSG="TB_BT_STOP" TIP=""/>
		</SUBTOOLBAR>
	</TOOLBAR>
	<COLUMNS>
		<COLUMNNODE NAME="ID" TYPE="TEXT" TITLE="编号" WIDTH="40" ALIGNMENT="CENTER" ENABLE="0" MSG="COL_NAME" TIP="查找结果编号"/>
		<COLUMNNODE NAME="TIME" TYPE="TEXT" TITLE="时间" WIDTH="150" ALIGNMENT="CENTER" ENABLE="0" MSG="COL_TIME" TIP="标签结果时间"/>
		<COLUMNNODE NAME="COLOR" TYPE="COLOR" TITLE="标记" WIDTH="40" ALIGNMENT="LEFT" ENABLE="0" MSG="COL_COLOR" TIP="查找结果颜色"/>
	</COLUMNS>
</LCINFO>
)");

// CFindInit::Run fills the three combos by their control names, and CFindInit::OnToolBarCommand
// receives the MSG texts. The two time combos are editable, so a bound can be any typed text and
// not just an offered option; that is why it must be resolved before OK is accepted.
ORVANE_HTML_RESOURCE(kInitResource, R"(<?xml version="1.0" encoding="GB2312" ?>
<LCINFO NAME="MarkListView">
	<TOOLBAR>
		<SUBTOOLBAR NAME="tbInit1">
			<TOOLBARCTRL NAME="tbCoInBus" TYPE="COMBOBOX" CAPTION="查找总线" LOGO="-1" WIDTH="200" ENABLE="1" MSG="TB_BT_SEL_BUS" TIP=""/>
		</SUBTOOLBAR>
		<SUBTOOLBAR NAME="tbInit2">
			<TOOLBARCTRL NAME="tbCoStart" TYPE="COMBOBOX" CAPTION="开始时间" LOGO="-1" WIDTH="200" ENABLE="1" EDITABLE="1" MSG="TB_BT_SEL_START" TIP=""/>
		</SUBTOOLBAR>
		<SUBTOOLBAR NAME="tbInit3">
			<TOOLBARCTRL NAME="tbCoEnd" TYPE="COMBOBOX" CAPTION="结束时间" LOGO="-1" WIDTH="200" ENABLE="1" EDITABLE="1" MSG="TB_BT_SEL_END" TIP=""/>
		</SUBTOOLBAR>
		<SUBTOOLBAR NAME="tbInit4">
			<TOOLBARCTRL NAME="tbSpace" TYPE="SPACE" CAPTION="确定" LOGO="-1" WIDTH="70" ENABLE="1" MSG="TB_BT_OK" TIP=""/>
			<TOOLBARCTRL NAME="tbBtReStart" TYPE="BUTTON" CAPTION="确定" LOGO="-1" WIDTH="60" ENABLE="1" MSG="TB_BT_OK" TIP=""/>
			<TOOLBARCTRL NAME="tbBtPause" TYPE="BUTTON" CAPTION="取消" LOGO="-1" WIDTH="60" ENABLE="1" MSG="TB_BT_CANCEL" TIP=""/>
		</SUBTOOLBAR>
	</TOOLBAR>
</LCINFO>
)");

constexpr const wchar_t* kListViewXml =
    L"<VIEW NAME=\"FindView\" GUID=\"{CF3A1C00-9264-44b4-ACB0-5E71632195B3}\" CAPTION=\"查找管理\" "
    L"FRAMETYPE=\"PANE_LEFT\"/>";
constexpr const wchar_t* kInitViewXml =
    L"<VIEW NAME=\"FindInit\" GUID=\"{b7959028-b915-4725-9f0b-0763bf0b0583}\" "
    L"CAPTION=\"查找初始化\" SHOW=\"0\" FRAMETYPE=\"PANE_LEFT\"/>";

constexpr uint32_t kMsgViewUpdate = 111;    // this node's id of OV_MSG_VIEW_UPDATE
constexpr uint32_t kMsgFindShowFind = 132;  // this node's id of OV_MSG_FIND_SHOW_FIND

// Gives null when the view, the host or its frame is missing, or when the view does not offer the
// interface. The result is an untyped pointer that callers cast, so the name asked for and the
// type cast to must belong together.
void* QueryInterface(const ProjectHost* host, IView* view, const wchar_t* name) {
    void* object = nullptr;
    if (view && host && host->frame && host->frame->QueryViewInterface(view, name, &object))
        return object;
    return nullptr;
}

std::wstring Colour(uint32_t colour) {
    std::wstring text;
    FormatTypedValue<XMLVALUE::COLOR>(text, &colour);
    return text;
}

std::wstring Sources(const FindResult& r) {
    std::wstring text;
    // Each number is followed by a semicolon, the last one too: sources 3 and 7 give "3;7;".
    for (uint32_t s : r.sources) text += platform::FormatUInt(s) + L";";
    return text;
}

std::wstring Attr(const wchar_t* name, const std::wstring& value) {
    // The leading space lets the result be appended straight after an element name or another
    // attribute. The value is escaped here, so callers pass it raw; the name is written as it is.
    return std::wstring(L" ") + name + L"=\"" + EscapeXmlText(value) + L"\"";
}

// Resolves a bound text; a mark's name that the list does not know yet is looked up again in
// the mark node's list as it is now.
bool ResolveBound(CMarkList& marks, const std::wstring& text, double& seconds) {
    if (ResolveFindBound(&marks, text, seconds)) return true;
    marks.QueryMarkList();
    return ResolveFindBound(&marks, text, seconds);
}

// Why a finder refuses a condition document at the sample rate: the reason of the reader it
// shares with the finder.
std::wstring ConditionProblem(const std::wstring& text, double frequency) {
    FindDocument doc;
    std::wstring error;
    // The checks go from the whole document to its single conditions, and the first one that fails
    // supplies the reason. The general sentence at the end covers a refused document whose
    // conditions all convert.
    if (!ReadFindDocument(text, doc, error, true)) return error;
    if (doc.kind == FindKind::Trend) {
        TrendCondition trend;
        ToTrendCondition(doc.trend, trend, error);
        return error;
    }
    for (const FindConditionText& c : doc.conditions) {
        SearchCondition search;
        if (!ToSearchCondition(c, frequency, search, error)) return error;
    }
    return L"查找条件无法使用";
}

std::wstring ConditionRefusal(const std::wstring& reason) {
    return L"查找条件未被采用：" + reason + L"\n请在“设置”中修改查找条件。";
}

// Why a bound text was refused, and which bound the search keeps (none yet: empty).
std::wstring BoundRefusal(bool isBegin, const std::wstring& text, const std::wstring& kept) {
    const wchar_t* keyword = isBegin ? L"START" : L"END";
    std::wstring why = std::wstring(isBegin ? L"查找的开始时间" : L"查找的结束时间") + L"“" +
                       text + L"”无法识别：请选择" + keyword + L"或标签，或输入时间，如1s、20us。";
    if (!kept.empty()) why += L"\n查找仍使用“" + kept + L"”。";
    return why;
}

}  // namespace

// ---- the initialisation dialog -----------------------------------------------------------------

bool CFindInit::Open() {
    // Create does not look at the result: a node whose dialog could not be opened still runs, but
    // without a layout Run refuses. When the view opens and a later step fails, view_ stays set so
    // that Close can still close it.
    const ProjectHost* host = node_.GetHost();
    view_ = nullptr;
    layout_ = nullptr;
    if (!host || !host->frame) return false;
    OpenDeviceView(kInitViewXml, &view_, host);
    if (!view_) return false;
    SetDeviceViewIcon(view_, 189, host);
    layout_ = static_cast<IOVGorlan*>(QueryInterface(host, view_, kGorlanInterfaceName));
    if (!layout_) return false;
    layout_->SetCallBack(this);
    return layout_->SetConfig(LoadHtmlResource(kInitResource).c_str(), nullptr) != FALSE;
}

void CFindInit::Close() {
    if (view_) CloseDeviceView(view_, node_.GetHost());
    // Run tests both pointers, so after this it returns false instead of using a closed view.
    view_ = nullptr;
    layout_ = nullptr;
}

bool CFindInit::Run(FindGroup& group) {
    if (!layout_ || !view_) return false;
    // The dialog's commands arrive while SendToHost below has not yet returned, and OK writes into
    // the caller's group through this pointer. It is therefore set just for the length of the
    // dialog, and the group must live until Run returns.
    group_ = &group;
    accepted_ = false;
    bus_.clear();
    // The remembered bounds start with the same texts the combos are set to show, so pressing OK
    // without touching them uses what the user sees.
    start_ = L"START";
    end_ = L"END";
    const std::wstring buses = node_.buses_.GetListText();
    // The marks as the mark node has them now: one made since the last read is offered too.
    node_.marks_.QueryMarkList();
    const std::wstring names = node_.marks_.GetNames();
    layout_->SetCtrlValue(L"tbCoInBus", L"OPTION", buses.c_str());
    layout_->SetCtrlValue(L"tbCoStart", L"OPTION", (L"START;" + names).c_str());
    layout_->SetCtrlValue(L"tbCoEnd", L"OPTION", (L"END;" + names).c_str());
    layout_->SetCtrlValue(L"tbCoStart", L"VALUE", L"START");
    layout_->SetCtrlValue(L"tbCoEnd", L"VALUE", L"END");
    // A combo shows its first option: that is the bus the user sees chosen.
    GetListItem(buses, bus_, 0);
    view_->SendToHost(VIEW_REQ_SHOW_DIALOG, 220, 136);  // returns when the dialog is closed
    group_ = nullptr;
    return accepted_;
}

void CFindInit::OnToolBarCommand(const wchar_t* message, const wchar_t* value) {
    const std::wstring command = message ? message : L"";
    const std::wstring text = value ? value : L"";
    // Choices are just remembered here. The group is written to when OK is pressed, so a cancelled
    // dialog leaves it as it was.
    if (command == L"TB_BT_SEL_BUS") {
        bus_ = text;
    } else if (command == L"TB_BT_SEL_START") {
        start_ = text;
    } else if (command == L"TB_BT_SEL_END") {
        end_ = text;
    } else if (command == L"TB_BT_OK" && group_) {
        // A bound that cannot be read is refused with its reason; the form stays open for it.
        double begin = 0, end = 0;
        // The begin is tried first, and when it fails the || below skips the end. With both
        // unreadable the user is told about the begin, and about the end at the next OK. The last
        // argument of the refusal is empty because a new group has no earlier bound to fall back
        // on.
        const bool beginRead = ResolveBound(node_.marks_, start_, begin);
        if (!beginRead || !ResolveBound(node_.marks_, end_, end)) {
            platform::MessageBox(nullptr, BoundRefusal(!beginRead, beginRead ? end_ : start_, L""),
                                 L"查找", MB_OK | MB_ICONWARNING);
            return;
        }
        uint32_t id = 0;
        accepted_ = false;
        if (!bus_.empty() && node_.buses_.FindBusId(bus_, id)) {
            // The data id is set before the finder is bound, as in the sheet's bus edit. The
            // bounds are taken over only when binding succeeds. Otherwise accepted_ stays false,
            // the dialog closes all the same, and AddGroup drops the group.
            group_->dataId = id;
            if (group_->BindFinder()) {
                group_->beginText = start_;
                group_->endText = end_;
                group_->begin = begin;
                group_->end = end;
                accepted_ = true;
            }
        }
        view_->SendToHost(VIEW_REQ_CLOSE_DIALOG, 0, 0);
    } else if (command == L"TB_BT_CANCEL") {
        accepted_ = false;
        if (view_) view_->SendToHost(VIEW_REQ_CLOSE_DIALOG, 0, 0);
    }
}

// ---- the node ------------------------------------------------------------------------------------

COVFindDevice::COVFindDevice(AnalysisNodeOptions options) : options_(std::move(options)) {
    // The callbacks capture this node, and every group is given the address of context_, so no
    // group may outlive the node. The destructor ends the groups for that reason.
    context_.busType = [this](uint32_t id, std::wstring& type) {
        std::wstring child;
        return buses_.GetBusType(id, type, child) != FALSE;
    };
    context_.marks = &marks_;
    context_.title = L"Orvane";
    context_.onResultsChanged = [this](uint32_t group) {
        viewDirty_ = true;
        // The views are told about changes in every group, but the list shows only the active one,
        // so a change elsewhere leaves its row count alone. Both lines merely set flags; the work
        // is done at the next Refresh.
        if (group == (active_.load() >> 16)) listDirty_ = true;
    };
    context_.dataEnd = [this](uint32_t id, int64_t& end) { return DataComplete(id, end); };
}

COVFindDevice::~COVFindDevice() {
    EndGroups();
}

void COVFindDevice::EndGroups() {
    FindGroupMap gone;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        // The map is emptied under lock_, and the groups are stopped and destroyed after it is
        // released, because destroying one waits for its worker. A second call finds an empty map,
        // so the destructor may follow Close.
        gone.swap(groups_);
    }
    // Every search is told to stop before the first is waited for; none waits for this thread.
    for (auto& [id, group] : gone) group->Stop();
    gone.clear();
}

BOOL COVFindDevice::Serialize(IOVStorage*, const wchar_t*) {
    return TRUE;
}

BOOL COVFindDevice::Create(const wchar_t*, uint32_t id, ProjectHost* host) {
    if (!host || !host->project) return FALSE;
    BindToHost(id, host);
    // Named for what it is: the name "Mark" would stand beside the mark node's in every list
    // of node names.
    SetNameOnly(L"Find");
    void* factory = nullptr;
    // Without the shared data factory the node cannot be created: SetUpCondition needs it to read
    // a source's sample rate.
    if (!host->project->GetSharedObject(L"DATA_FACTORY", &factory) || !factory) return FALSE;
    factory_ = static_cast<IDataManagerFactory*>(factory);
    if (host->frame) OpenDeviceView(kListViewXml, &listView_, host);
    if (listView_) {
        SetView(listView_);
        SetDeviceViewIcon(listView_, 172, host);
        list_ = static_cast<IVirListCtrl*>(QueryInterface(host, listView_, kVirListCtrlInterface));
    }
    // The list is optional unless the options require the view, so a node can run without a frame.
    // Once a list exists, however, its template must load, or creation fails even where no view
    // was required. Code that uses list_ later therefore tests it first.
    if (list_) {
        list_->SetCallBack(this);
        if (!list_->Init(LoadHtmlResource(kListResource).c_str(), nullptr)) return FALSE;
    } else if (options_.requireView) {
        return FALSE;
    }
    // Both lists get their owner before the node's info is loaded below and before any dialog can
    // ask them for options.
    buses_.SetOwner(this);
    marks_.SetOwner(this);
    init_.Open();
    return LoadOwnInfo();
}

BOOL COVFindDevice::LoadOwnInfo() {
    return LoadInfoText(LoadHtmlResource(kInfoResource), INFO_INBUSES | INFO_MESSAGES);
}

BOOL COVFindDevice::Open() {
    // The sheet is told TRUE whatever became of the edit. Where a bound is refused or a name
    // altered, OnPropertyChanged builds the sheet again to show the stored value.
    return OpenWithSheet(sheet_, [this](const std::wstring& path, const std::wstring& value) {
        OnPropertyChanged(path, value);
        return TRUE;
    });
}

BOOL COVFindDevice::Close(BOOL stop) {
    init_.Close();
    // The groups end before the setup views close, so no search is left when the rest is taken
    // down. The setup views are closed with host_, and the base class is closed last.
    EndGroups();
    for (auto& [guid, view] : setupViews_) CloseDeviceView(view.first, host_);
    setupViews_.clear();
    // The list belongs to the node's view, which the frame may have released already.
    list_ = nullptr;
    listView_ = nullptr;
    return CBaseDevice::Close(stop);
}

void COVFindDevice::OnNodeChanged(uint32_t id, const wchar_t* attribute) {
    CBaseDevice::OnNodeChanged(id, attribute);
    // Option texts have the form "node.bus", so a renamed node makes the listed ones stale; other
    // attributes do not matter here. The bus list keeps its old texts as keys, so a text stored
    // before the renaming still finds its data id.
    if (!attribute || std::wstring_view(attribute) != L"NAME") return;
    buses_.RebuildBusList();
    marks_.QueryMarkList();
}

std::vector<uint32_t> COVFindDevice::GroupIds() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::vector<uint32_t> ids;
    for (auto& [id, group] : groups_) ids.push_back(id);
    return ids;
}

bool COVFindDevice::DataComplete(uint32_t dataId, int64_t& end) {
    // An end is known from the data-end message until an update or a reset of the same data erases
    // it, so TRUE means that neither has arrived since. endsLock_ is separate from lock_, so a
    // group asking through context_ does not compete for the groups' lock. On false the end is
    // left untouched.
    std::lock_guard<std::mutex> g(endsLock_);
    auto it = ends_.find(dataId);
    if (it == ends_.end()) return false;
    end = it->second;
    return true;
}

// ---- refresh and list ------------------------------------------------------------------------

BOOL COVFindDevice::GetStateText(std::wstring&) {
    if (!list_) return TRUE;
    // Only the first input counts, as it does for the bus list: with nothing linked there, a new
    // search would have no bus to offer.
    const bool linked = WithInBuses([](std::vector<std::unique_ptr<InBusRecord>>& ins) {
        return !ins.empty() && !ins.front()->connections.empty();
    });
    bool any = false;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        any = !groups_.empty();
    }
    // Told only when they change: the refresh comes every 100 ms.
    const int states = (linked ? 1 : 0) | (any ? 2 : 0);
    // A linked input without a search gives 1 and with one gives 3. If the last call also saw 3,
    // the two buttons are left alone. The text parameter is not filled; the state goes straight to
    // the tool bar.
    if (states == shownStates_) return TRUE;
    shownStates_ = states;
    list_->SetToolBarValue(L"tbBtAddFind", L"ENABLE", linked ? L"1" : L"0");
    list_->SetToolBarValue(L"tbBtDelFind", L"ENABLE", any ? L"1" : L"0");
    return TRUE;
}

void COVFindDevice::Refresh() {
    // Comparing the signature keeps the bus list from being rebuilt at every refresh; it is
    // rebuilt just when the links differ from those seen last.
    const uint64_t links = InputLinkSignature(*this);
    if (links != links_) {
        links_ = links;
        buses_.RebuildBusList();
    }
    // The flag is cleared before the count is read. A result that arrives during the work sets it
    // again and is picked up at the next refresh; clearing it afterwards would lose that result.
    if (listDirty_.exchange(false)) RefreshCount();
    // The views keep the results they read until they are told: a new search, a deleted group
    // or an edited result would otherwise stay drawn as it was.
    if (viewDirty_.exchange(false))
        PublishById(kMsgViewUpdate, MessageArg::Void(), MessageArg::Void(), 0);
}

void COVFindDevice::RefreshCount() {
    // Stays 0 when the active group is gone, which empties the list. The count is taken under
    // lock_ and handed to the list after the lock is released.
    int64_t count = 0;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = groups_.find(active_.load() >> 16);
        if (it != groups_.end()) count = static_cast<int64_t>(it->second->ResultCount());
    }
    if (list_) list_->SetRowCount(count);
}

void COVFindDevice::GetItemText(int64_t row, std::wstring* text) {
    if (!text) return;
    FindResult r;
    // Rows count from 0 and results from 1: row 0 of group 2 is result 1, with the item id
    // 0x20001. A missing group leaves the text as it was, while a row without a result clears it.
    // The result is copied, so the row can be put together without holding lock_.
    const uint32_t group = active_.load() >> 16;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = groups_.find(group);
        if (it == groups_.end()) return;
        if (row < 0 || !it->second->GetResult(static_cast<uint32_t>(row + 1), r)) {
            text->clear();
            return;
        }
    }
    const uint32_t number = static_cast<uint32_t>(row + 1);
    *text = L"<LISTITEM ITEMID=\"" + platform::FormatUInt(MakeFindResultId(group, number)) +
            L"\"><LISTFIELD COLUMNNAME=\"ID\" VALUE=\"" + platform::FormatUInt(number) +
            L"\"/><LISTFIELD COLUMNNAME=\"TIME\"" +
            Attr(L"VALUE", FormatTimeText(r.begin) + L" ~ " + FormatTimeText(r.end)) +
            L"/><LISTFIELD COLUMNNAME=\"COLOR\"" + Attr(L"VALUE", Colour(r.colour)) +
            L"/><LISTFIELD COLUMNNAME=\"TIP\"" + Attr(L"VALUE", r.tip) + L"/></LISTITEM>";
}

int COVFindDevice::OnInvoke(const wchar_t* event, intptr_t, intptr_t) {
    if (!event || !list_) return 0;
    const std::wstring_view name = event;
    if (name != L"INVOKE_MSG_SELECT_CHANGE" && name != L"INVOKE_MSG_LDBLCLICK") return 0;
    std::vector<int64_t> selected;
    list_->GetSelectedRows(&selected);
    if (selected.empty()) return 0;
    // The list's selected values are taken as result ids, the ITEMID that GetItemText wrote, not
    // as row indexes. Selecting a row shows its sheet in this node, while a double click also asks
    // the views to show the result.
    const uint32_t id = static_cast<uint32_t>(selected.front());
    if (name == L"INVOKE_MSG_SELECT_CHANGE")
        Activate(id);
    else
        PublishById(kMsgFindShowFind, MessageArg::UInt32(id), MessageArg::Void(), 0);
    return 0;
}

void COVFindDevice::OnToolBarCommand(const wchar_t* message, const wchar_t* value) {
    const std::wstring command = message ? message : L"";
    const std::wstring text = value ? value : L"";
    // Runs a step on the active group under lock_, and does nothing when there is none. The step
    // must not open a message box; a refusal is copied out of it and shown once the lock is free.
    auto withActive = [this](const std::function<void(FindGroup&)>& f) {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = groups_.find(active_.load() >> 16);
        if (it != groups_.end()) f(*it->second);
    };
    if (command == L"TB_BT_ADD_FIND") {
        AddGroup();
    } else if (command == L"TB_BT_DEL_FIND") {
        DeleteActiveGroup();
    } else if (command == L"TB_BT_SEL_FIND") {
        // AddGroup keeps group ids within 16 bits, so this value cannot be a real id and marks a
        // name that was not found.
        uint32_t found = UINT32_MAX;
        {
            std::lock_guard<std::recursive_mutex> g(lock_);
            for (auto& [id, group] : groups_)
                if (group->name == text) {
                    found = id;
                    break;
                }
        }
        if (found != UINT32_MAX) Activate(MakeFindResultId(found, 0));
    } else if (command == L"TB_BT_DO_FIND" || command == L"TB_BT_START") {
        // A condition the finder refused is not replaced by the one before it in silence.
        std::wstring refused;
        withActive([&refused](FindGroup& group) {
            // A stored refusal stops only an idle group from starting. In any other state the
            // command goes to the group even if a refused condition is waiting.
            if (group.GetState() == FindGroup::kIdle && !group.refusedCondition.empty())
                refused = group.refusedReason;
            else
                group.Start();
        });
        if (!refused.empty()) {
            platform::MessageBox(nullptr, ConditionRefusal(refused), L"查找",
                                 MB_OK | MB_ICONWARNING);
            return;
        }
        viewDirty_ = true;
        RefreshCount();
    } else if (command == L"TB_BT_PAUSE") {
        withActive([](FindGroup& group) { group.Pause(); });
    } else if (command == L"TB_BT_STOP") {
        withActive([](FindGroup& group) { group.Stop(); });
    } else if (command == L"TB_BT_DO_SETUP") {
        SetUpCondition();
    }
}

void COVFindDevice::AddGroup() {
    if (!init_.HasLayout()) return;
    uint32_t id = 0;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        // Only the low 16 bits of a group id enter the result ids: the next id that no group
        // holds among them, so that two groups never share their results' ids.
        id = nextGroup_;
        // With nextGroup_ at 0x10000 and groups 0 and 1 in use, the id moves past 0x10000 and
        // 0x10001 and stops at 0x10002, which is stored as 2. The 0x10000 tries reach every 16-bit
        // value once, so if the last test still finds the id taken, none is free and no group is
        // added.
        for (uint32_t tries = 0; tries < 0x10000 && groups_.count(id & 0xFFFF); ++tries) ++id;
        if (groups_.count(id & 0xFFFF)) return;
        id &= 0xFFFF;
    }
    // The group stays outside groups_ while the dialog is open, so no other method sees it half
    // filled in, and lock_ is not held meanwhile. If the dialog is cancelled, the group is
    // destroyed here and nextGroup_ does not move.
    auto group = std::make_unique<FindGroup>(id, &context_);
    if (!init_.Run(*group)) return;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        groups_[id] = std::move(group);
        nextGroup_ = id + 1;
    }
    // Activation comes first because SetUpCondition works on the active group. The combo is filled
    // last, when the group is in the map and active.
    Activate(MakeFindResultId(id, 0));
    SetUpCondition();
    RefreshHistory();
}

void COVFindDevice::DeleteActiveGroup() {
    std::unique_ptr<FindGroup> gone;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = groups_.find(active_.load() >> 16);
        if (it == groups_.end()) return;
        // Ownership moves out of the map under lock_, so the group can no longer be found while
        // its destruction, which waits, runs without the lock. The sheet is emptied in between,
        // before the group is gone.
        gone = std::move(it->second);
        groups_.erase(it);
        active_ = 0;
    }
    sheet_.ResetShown();
    sheet_.Show();
    gone.reset();  // waits for its worker
    viewDirty_ = true;
    RefreshCount();
    RefreshHistory();
}

// Asks the active finder which view edits its condition, opens that view as a dialog and repeats
// it until the condition is accepted, comes back unchanged, or the group is gone or busy. lock_ is
// free while the dialog is open. For that reason the finder is compared again afterwards: an
// answer meant for one finder must not reach another that became active meanwhile.
void COVFindDevice::SetUpCondition() {
    IFinderCondition* finder = nullptr;
    std::wstring name, refused;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = groups_.find(active_.load() >> 16);
        if (it == groups_.end()) return;
        // The setup view edits what the worker reads: not while a search runs.
        if (it->second->GetState() != FindGroup::kIdle) return;
        finder = it->second->Finder();
        name = it->second->name;
        refused = it->second->refusedCondition;
    }
    if (!finder) return;
    std::wstring item;
    finder->GetSetupView(&item);
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(item)) return;
    xmlNode* root = doc.GetDocumentElement();
    std::wstring type, guid, text;
    int32_t width = 0, height = 0;
    GetAttributeText(root, L"TYPE", type);
    if (GetAttributeText(root, L"WIDTH", text)) ParseTypedValue<XMLVALUE::INT32>(text, &width);
    if (GetAttributeText(root, L"HEIGHT", text)) ParseTypedValue<XMLVALUE::INT32>(text, &height);
    // The finder describes its view as XML whose root has the TYPE "VIEW" and a VIEWID. Anything
    // else ends here without a message. WIDTH and HEIGHT may be absent; both sizes start at 0.
    if (type != L"VIEW" || !GetAttributeText(root, L"VIEWID", guid)) return;
    // A setup view is opened once per guid, hidden at once and kept for later dialogs until the
    // node closes. Finders that name the same guid share it, so the caption and the condition are
    // set again at each use.
    auto known = setupViews_.find(guid);
    if (known == setupViews_.end()) {
        IView* view = nullptr;
        const std::wstring xml = L"<VIEW NAME=\"FindView\" GUID=\"" + EscapeXmlText(guid) +
                                 L"\" CAPTION=\"设置\" FRAMETYPE=\"PANE_LEFT\"/>";
        OpenDeviceView(xml.c_str(), &view, host_);
        if (!view) return;
        SetDeviceViewIcon(view, 189, host_);
        ViewRequest hide{VIEW_REQ_HIDE, 0, 0};
        host_->frame->RequestView(view, &hide);
        auto* setup = static_cast<ISetupView*>(QueryInterface(host_, view, kSetupViewInterfaceName));
        // A view without the setup interface is closed and not remembered, so the next attempt
        // opens it anew.
        if (!setup) {
            CloseDeviceView(view, host_);
            return;
        }
        setup->SetCallBack(this);
        known = setupViews_.emplace(guid, std::make_pair(view, setup)).first;
    }
    IView* view = known->second.first;
    ISetupView* setup = known->second.second;
    const std::wstring caption = name + L"查找设置";
    // The request carries the address of the text, not a copy, so the caption has to stay alive
    // until RequestView returns.
    ViewRequest captionRequest{VIEW_REQ_SET_CAPTION, reinterpret_cast<uintptr_t>(caption.c_str()),
                               0};
    host_->frame->RequestView(view, &captionRequest);
    // A condition the finder refused is shown again as the user left it, not the one before.
    std::wstring shown = refused;
    if (shown.empty()) finder->GetCondition(&shown);
    for (;;) {
        setup->SetCondition(shown.c_str());
        view->SendToHost(VIEW_REQ_SHOW_DIALOG, static_cast<WPARAM>(width),
                         static_cast<LPARAM>(height));
        std::wstring answer;
        setup->GetCondition(&answer);
        std::wstring reason;
        {
            // The group may have gone or started while the dialog was open.
            std::lock_guard<std::recursive_mutex> g(lock_);
            auto it = groups_.find(active_.load() >> 16);
            if (it == groups_.end() || it->second->Finder() != finder ||
                it->second->GetState() != FindGroup::kIdle)
                return;
            // Given back as it was shown (cancelled, or nothing changed): nothing to take.
            if (answer == shown) return;
            FindGroup& group = *it->second;
            // Success removes both parts of the refusal. While refusedCondition is set, the find
            // button shows the reason instead of starting an idle group.
            if (finder->SetCondition(answer.c_str())) {
                group.refusedCondition.clear();
                group.refusedReason.clear();
                return;
            }
            double frequency = 0;
            // Written as a negated comparison so that a rate that is not a number is caught along
            // with zero and negative ones. The fallback of 1 still lets the conditions be
            // converted, so that a reason can be found.
            if (!ReadSourceFrequency(factory_, group.dataId, frequency) || !(frequency > 0))
                frequency = 1;
            reason = ConditionProblem(answer, frequency);
            // The refused text is kept in the group, not in the finder, which is why the next
            // setup can show it again and the find button can give its reason.
            group.refusedCondition = answer;
            group.refusedReason = reason;
        }
        // The user is told why, and edits the condition as they left it.
        platform::MessageBox(nullptr, ConditionRefusal(reason), L"查找", MB_OK | MB_ICONWARNING);
        // The next round compares the answer with this text. Closing the dialog without a further
        // edit therefore ends the loop, and the group still remembers its refusal.
        shown = answer;
    }
}

void COVFindDevice::RefreshHistory() {
    std::wstring names, active;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        for (auto& [id, group] : groups_) {
            if (!names.empty()) names += L";";
            names += group->name;
        }
        auto it = groups_.find(active_.load() >> 16);
        if (it != groups_.end()) active = it->second->name;
    }
    if (!list_) return;
    // The options are set before the value, so the active name is already among them when it is
    // chosen. Without an active group the value is left alone.
    list_->SetToolBarValue(L"tbCoFindItem", L"OPTION", names.c_str());
    if (!active.empty()) list_->SetToolBarValue(L"tbCoFindItem", L"VALUE", active.c_str());
}

void COVFindDevice::Activate(uint32_t findId) {
    // An empty sheet text doubles as the test for a group that does not exist: active_ and the
    // shown sheet then stay as they are. The text is built before anything changes and without
    // lock_ held, because BuildSheet may have to read the mark list.
    const std::wstring text = BuildSheet(findId);
    if (text.empty()) {
        RefreshCount();
        return;
    }
    active_ = findId;
    sheet_.ResetShown();
    sheet_.AddShownText(text);
    sheet_.Show();
    // Only an id that names a group itself can bring another row count with it here. For 0x30005
    // the list stays as it is, and for 0x30000 it is counted again.
    if ((findId & 0xFFFF) == 0) RefreshCount();
}

// ---- sheets ------------------------------------------------------------------------------------

std::wstring COVFindDevice::BuildSheet(uint32_t findId) {
    // For 0x30005 this is 5 and the group is 3; for 0x30000 it is 0, which asks for the group's
    // own sheet. A number beyond the group's results also falls back to the group's sheet, so an
    // outdated result id still shows something.
    const uint32_t number = findId & 0xFFFF;
    bool groupSheet = false;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = groups_.find(findId >> 16);
        if (it == groups_.end()) return L"";
        // The group's sheet offers the marks as begin and end: read as the mark node has them
        // now (the lock is not held while it is asked).
        groupSheet = number == 0 || number > it->second->ResultCount();
    }
    if (groupSheet) marks_.QueryMarkList();
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The group is looked up a second time because lock_ was free during the mark query, and the
    // group may have been deleted meanwhile.
    auto it = groups_.find(findId >> 16);
    if (it == groups_.end()) return L"";
    FindGroup& group = *it->second;
    std::wstring text = L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n";
    FindResult r;
    if (number != 0 && group.GetResult(number, r)) {
        text += L"<FIND NAME=\"" + platform::FormatUInt(number) + L"\" CAPTION=\"查找 " +
                platform::FormatUInt(number) + L" 信息\" CTYPE=\"category\" VALUE=\"1\">";
        text += L"<INFO NAME=\"ID\" CTYPE=\"EDIT\" CAPTION=\"名称\"" + Attr(L"VALUE", Sources(r)) +
                L" HIDE=\"1\" ENABLE=\"0\" TIP=\"查找名称，请避免使用重复名称。\"/>";
        text += L"<INFO NAME=\"TYPE\" CTYPE=\"FLAGS\" CAPTION=\"类型\" VALUE=\"0\" HIDE=\"1\" "
                L"OPTIONS=\"移动;自停靠;选择;时间范围;\" TIP=\"标签属性\"/>";
        text += L"<INFO NAME=\"BEGIN\" CTYPE=\"EDIT\" CAPTION=\"开始\"" +
                Attr(L"VALUE", FormatTimeText(r.begin)) + L" ENABLE=\"0\" TIP=\"查找的开始时间\"/>";
        text += L"<INFO NAME=\"END\" CTYPE=\"EDIT\" CAPTION=\"结束\"" +
                Attr(L"VALUE", FormatTimeText(r.end)) + L" ENABLE=\"0\" TIP=\"查找的结束时间\"/>";
        text += L"<INFO NAME=\"COLOR\" CTYPE=\"COLOR\" CAPTION=\"背景色\"" +
                Attr(L"VALUE", Colour(r.colour)) + L" HIDE=\"0\" TIP=\"查找的提示颜色\"/>";
        text += L"<INFO NAME=\"TIP\" CTYPE=\"EDIT\" CAPTION=\"提示信息\"" + Attr(L"VALUE", r.tip) +
                L" TIP=\"请说明该查找结果的意义\"/>";
        return text + L"</FIND>";
    }
    // This fills in the group itself and not just the sheet, so a group without bound texts has
    // the two keywords stored from its first sheet on.
    if (group.beginText.empty()) group.beginText = L"START";
    if (group.endText.empty()) group.endText = L"END";
    std::wstring bus;
    // The name stays empty when the bus is no longer linked or declared. The field is disabled, so
    // the sheet only reports it.
    buses_.GetBusFullName(group.dataId, bus);
    const std::wstring names = marks_.GetNames();
    text += L"<FINDER NAME=\"" + platform::FormatUInt(group.Id()) + L"\"" +
            Attr(L"CAPTION", L"查找" + group.name + L"信息") + L" CTYPE=\"category\" VALUE=\"1\">";
    text += L"<INFO NAME=\"NAME\" CTYPE=\"edit\" CAPTION=\"名称\"" + Attr(L"VALUE", group.name) +
            L" TIP=\"查找组名称，请避免名称重复\"/>";
    text += L"<INFO NAME=\"BUS\" CTYPE=\"edit\" CAPTION=\"总线\"" + Attr(L"VALUE", bus) +
            L" ENABLE=\"0\" TIP=\"查找的数据源\"/>";
    text += L"<INFO NAME=\"BEGIN\" CTYPE=\"combox\" CAPTION=\"开始\"" +
            Attr(L"VALUE", group.beginText) + Attr(L"OPTIONS", L"START;" + names) +
            L" TIP=\"查找的开始时间\"/>";
    text += L"<INFO NAME=\"END\" CTYPE=\"combox\" CAPTION=\"结束\"" + Attr(L"VALUE", group.endText) +
            Attr(L"OPTIONS", L"END;" + names) + L" TIP=\"查找的结束时间\"/>";
    text += L"<INFO NAME=\"TIP\" CTYPE=\"edit\" CAPTION=\"说明\"" + Attr(L"VALUE", group.tip) +
            L" TIP=\"说明该查找的提示信息\"/>";
    return text + L"</FINDER>";
}

BOOL COVFindDevice::OnPropertyChanged(const std::wstring& path, const std::wstring& value) {
    std::wstring name;
    if (!sheet_.GetItemName(path, name)) return TRUE;
    // The edit goes to whatever active_ names at this moment. It is read once, so the whole method
    // works on the same id even if another thread activates something else.
    const uint32_t id = active_.load();
    const uint32_t number = id & 0xFFFF;
    bool history = false;
    // A bound edit: resolved before the lock is taken (a mark's time is asked of the mark
    // node), stored only when it can be read.
    bool boundEdit = false;
    std::wstring kept;
    double resolved = 0;
    const bool readable = (name == L"BEGIN" || name == L"END") && number == 0 &&
                          ResolveBound(marks_, value, resolved);
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = groups_.find(id >> 16);
        if (it == groups_.end()) return TRUE;
        FindGroup& group = *it->second;
        // Results are numbered from 1, so the count itself is still a valid number. On a result's
        // sheet just the colour and the tip can be stored; other fields pass without effect.
        if (number != 0 && number <= group.ResultCount()) {
            if (name == L"COLOR") {
                uint32_t colour = 0;
                if (ParseTypedValue<XMLVALUE::COLOR>(value, &colour))
                    group.SetResultColour(number, colour);
            } else if (name == L"TIP") {
                group.SetResultTip(number, value);
            }
            listDirty_ = true;
            viewDirty_ = true;
            return TRUE;
        }
        if (name == L"NAME") {
            // Another group's name gets "_0", "_1" ... until no other group has it.
            std::wstring candidate = value;
            // If other groups are called "A" and "A_0", a request for "A" tries "A", then "A_0",
            // and settles on "A_1". The group itself is left out of the comparison, so entering
            // its own name again changes nothing.
            for (int counter = 0;; ++counter) {
                bool taken = false;
                for (auto& [other, g2] : groups_)
                    if (other != group.Id() && g2->name == candidate) taken = true;
                if (!taken) break;
                candidate = value + L"_" + std::to_wstring(counter);
            }
            group.name = candidate;
            history = true;
        } else if (name == L"TIP") {
            group.tip = value;
        } else if (name == L"BEGIN" || name == L"END") {
            const bool isBegin = name == L"BEGIN";
            if (readable) {
                (isBegin ? group.beginText : group.endText) = value;
                (isBegin ? group.begin : group.end) = resolved;
            }
            boundEdit = true;
            // Read after the possible write: for a refused edit this is still the old text, which
            // the message names as the bound the search goes on using.
            kept = isBegin ? group.beginText : group.endText;
        } else if (name == L"BUS") {
            uint32_t dataId = 0;
            if (buses_.FindBusId(value, dataId)) {
                group.dataId = dataId;
                group.BindFinder();
            }
        }
    }
    if (boundEdit) {
        if (!readable)
            platform::MessageBox(nullptr, BoundRefusal(name == L"BEGIN", value, kept), L"查找",
                                 MB_OK | MB_ICONWARNING);
        Activate(id);  // the sheet shows the bound in use
        return TRUE;
    }
    if (history) {
        RefreshHistory();
        Activate(id);  // the sheet shows the name it was given
    }
    return TRUE;
}

// ---- messages ----------------------------------------------------------------------------------

void COVFindDevice::ForMarkBounds(uint32_t mark,
                                  const std::function<void(FindGroup&, bool isBegin)>& f) {
    // Calls f for each bound whose text names the mark, so a group that uses it for both bounds is
    // visited twice. Names are matched against the mark list as last read, so for a deleted mark
    // this has to run before QueryMarkList drops its name. f runs with lock_ held.
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (auto& [id, group] : groups_) {
        uint32_t found = 0;
        if (marks_.FindMarkByFullName(group->beginText, found) && found == mark) f(*group, true);
        if (marks_.FindMarkByFullName(group->endText, found) && found == mark) f(*group, false);
    }
}

BOOL COVFindDevice::OnMessage(const MessageRecord& record) {
    const std::wstring name = MessageName(record.id);
    if (name == L"OV_MSG_FIND_GET_INFO") {
        std::wstring* out = record.second.AsPointer<std::wstring>();
        // The answer is written through the caller's pointer before OnMessage returns. An id
        // without a group gives an empty sheet, and the caller's text is then left unchanged.
        const std::wstring text = BuildSheet(record.first.AsUInt32());
        if (out && !text.empty()) *out = text;
    } else if (name == L"OV_MSG_FIND_GET_GROUP_LIST") {
        if (std::wstring* out = record.first.AsPointer<std::wstring>()) {
            std::lock_guard<std::recursive_mutex> g(lock_);
            *out = FindGroupListText(groups_);
        }
    } else if (name == L"OV_MSG_FIND_GET_RANGER") {
        std::wstring* out = record.second.AsPointer<std::wstring>();
        const wchar_t* request = record.first.AsText();
        if (out && request) {
            std::lock_guard<std::recursive_mutex> g(lock_);
            FindRangeText(groups_, request, *out);
        }
    } else if (name == L"OV_MSG_FIND_ACTIVE") {
        const uint32_t id = record.first.AsUInt32();
        // Activation changes the sheet and the list, so it is passed to the user-interface thread.
        // The id is captured by value and does not depend on the record still being there.
        RunOnUiThread(host_, [this, id] { Activate(id); });
    } else if (name == kMsgDataEnd) {
        std::lock_guard<std::mutex> g(endsLock_);
        ends_[record.first.AsUInt32()] = record.second.AsInt64();
    } else if (name == kMsgDataUpdate || name == kMsgDataReset) {
        std::lock_guard<std::mutex> g(endsLock_);
        // After an update or a reset the noted end no longer holds, so DataComplete answers false
        // again until the next end arrives.
        ends_.erase(record.first.AsUInt32());
    } else if (name == L"OV_MSG_MARK_NOTIFY_DELETE" || name == L"OV_MSG_MARK_NOTIFY_GROUP_DELETE") {
        // A bound that named a deleted mark keeps its time as its text; the marks of a deleted
        // group are looked up in the list as it was, as a single deleted mark is, so that no
        // bound is left naming a mark that no longer exists.
        std::vector<uint32_t> gone;
        if (name == L"OV_MSG_MARK_NOTIFY_DELETE") {
            gone.push_back(record.first.AsUInt32());
        } else if (const wchar_t* text = record.second.AsText()) {
            CXMLDOMDocumentHelpPtr dom;
            // The group comes as XML with its marks as children of the root element. A child
            // without a readable ID is skipped, and the others are still handled.
            if (dom.LoadXmlTextToDocument(text))
                for (xmlNode* child : dom.SelectNodes(L"/*/*")) {
                    std::wstring idText;
                    uint32_t mark = 0;
                    if (GetAttributeText(child, L"ID", idText) &&
                        ParseTypedValue<XMLVALUE::UINT32>(idText, &mark))
                        gone.push_back(mark);
                }
        }
        // Just the texts change here. The seconds in begin and end stay as they were, so the
        // search covers the same range as before the mark was deleted.
        for (uint32_t mark : gone)
            ForMarkBounds(mark, [](FindGroup& group, bool isBegin) {
                if (isBegin)
                    group.beginText = FormatTimeText(group.begin);
                else
                    group.endText = FormatTimeText(group.end);
            });
        marks_.QueryMarkList();
    } else if (name == L"OV_MSG_MARK_NOTIFY_SET_POINT") {
        // The opposite case of a deletion: the text keeps the mark's name, and the seconds are
        // worked out anew from its new position. ResolveBound is not used, because it may read the
        // whole mark list again and lock_ is held here.
        ForMarkBounds(record.first.AsUInt32(), [this](FindGroup& group, bool isBegin) {
            if (isBegin)
                ResolveFindBound(&marks_, group.beginText, group.begin);
            else
                ResolveFindBound(&marks_, group.endText, group.end);
        });
    } else if (name == L"OV_MSG_MARK_NOTIFY_UPDATE" || name == L"OV_MSG_MARK_NOTIFY_GROUP_UPDATE") {
        // The bounds that named a mark follow its new full name: the mark ids behind the
        // texts are taken before the list is read again, the names after.
        std::map<const FindGroup*, std::pair<int64_t, int64_t>> named;  // -1: no mark
        {
            std::lock_guard<std::recursive_mutex> g(lock_);
            for (auto& [id, group] : groups_) {
                uint32_t mark = 0;
                auto& p = named[group.get()];
                p.first = marks_.FindMarkByFullName(group->beginText, mark) ? mark : -1;
                p.second = marks_.FindMarkByFullName(group->endText, mark) ? mark : -1;
            }
        }
        // Placed between two locked blocks, so the mark node is asked without lock_. The look-ups
        // above needed the old names, and those below need the new ones.
        marks_.QueryMarkList();
        std::map<uint32_t, std::wstring> names;
        std::wstring list = marks_.GetNames(), item;
        // Takes the items of the list one by one until an empty one marks its end, and stores each
        // new full name under its mark id.
        for (int i = 0;; ++i) {
            GetListItem(list, item, i);
            if (item.empty()) break;
            uint32_t mark = 0;
            if (marks_.FindMarkByFullName(item, mark)) names[mark] = item;
        }
        std::lock_guard<std::recursive_mutex> g(lock_);
        for (auto& [id, group] : groups_) {
            auto it = named.find(group.get());
            // A group added while lock_ was free has no entry from the first pass, so its bounds
            // are left alone.
            if (it == named.end()) continue;
            auto follow = [&](int64_t mark, std::wstring& text, double bound) {
                if (mark < 0) return;
                auto n = names.find(static_cast<uint32_t>(mark));
                text = n != names.end() ? n->second : FormatTimeText(bound);
            };
            follow(it->second.first, group->beginText, group->begin);
            follow(it->second.second, group->endText, group->end);
        }
    }
    return TRUE;
}
