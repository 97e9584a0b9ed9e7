// The search-condition setup view ("Views/Kerrin.so"): the find node shows it as a modal
// dialog each time the user sets up a search.  On the left the list view (Views/Mossel.so)
// whose tool bar chooses the condition kind, holds the data list and the OK, cancel, apply,
// add and delete buttons, and whose rows list the conditions of a custom search; on the right
// the property view (Views/Pessar.so) in which the current condition or the trend is edited.
// The view reads and writes the condition document of common/FindCondition.h and
// corrects each edit with its rules (unreadable values emptied, zero times "0s", bounds put in
// order) before showing it again.  OK and apply take the conditions only when the finder can
// search for them: a value left empty or unreadable is refused with its reason, and the
// dialog stays open with the conditions as the user left them.
//
// Threads: user-interface thread only.
#include <QResizeEvent>
#include <QWidget>
#include <new>

#include "common/FindCondition.h"
#include "common/IPallix.h"
#include "common/IPessar.h"
#include "common/ISetupView.h"
#include "common/IView.h"
#include "common/MainFrameHost.h"
#include "common/Resource.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"
#include "platform/guid.h"
#include "platform/loader.h"
#include "platform/number.h"
#include "platform/prompt.h"

namespace Orvane3 {

namespace {

// Edits the condition document of a search in two plug-in views placed side by side. The outer
// view object creates the frame, which loads both views and registers itself as their callback.
// Commands and selections from the list and edits from the property sheet change the frame's
// conditions, trend and data list, and the sheet and rows are then written anew from them. The
// text handed out changes only when a document is set or when OK or apply accepts the edits. Most
// handlers depend on the current kind and the index of the shown condition.
constexpr uint16_t kListResource = 5000;
// Fixed width of the property view; the list takes whatever remains.
constexpr int kPropertyWidth = 250;

// The order of the four names in the type box's OPTION is part of the program's logic: a name's
// position is cast to FindKind in OnToolBarCommand and turned back into a name in SetCondition.
// The MSG texts are the commands OnToolBarCommand compares with, and tbDataList, tbBtAdd and
// tbBtDelete are enabled by name in RefreshKind.
ORVANE_HTML_RESOURCE(kListResource, R"(<?xml version="1.0" encoding="GB2312" ?>
<LCINFO NAME="MarkListView">
	<STYLE SHOWTOOLBAR="1" LINESTYLE="LINE_HORZ" SELECTTYPE="SELTYPE_MULTI" ITEMHEIGHT="20" LOGOWIDTH="16" LOGOHIGH="16"/>
	<TOOLBAR>
		<SUBTOOLBAR NAME="tbSetup1">
			<TOOLBARCTRL NAME="tbCbFindType" TYPE="COMBOBOX" CAPTION="类型" LOGO="-1" WIDTH="120" ENABLE="1" EDITABLE="0" MSG="TB_CB_TYPE" VALUE="数据查找" OPTION="数据查找;数据队列;数据趋势;自定义" TIP=""/>
			<TOOLBARCTRL NAME="tbBtOK" TYPE="BUTTON" CAPTION="确定" LOGO="-1" WIDTH="40" ENABLE="1" MSG="TB_BT_OK" TIP=""/>
			<TOOLBARCTRL NAME="tbBtCancel" TYPE="BUTTON" CAPTION="忽略" LOGO="-1" WIDTH="40" ENABLE="1" MSG="TB_BT_CANCEL" TIP=""/>
			<TOOLBARCTRL NAME="tbBtUsed" TYPE="BUTTON" CAPTION="应用" LOGO="-1" WIDTH="40" ENABLE="1" MSG="TB_BT_USED" TIP=""/>
		</SUBTOOLBAR>
		<SUBTOOLBAR NAME="tbSetup2">
			<TOOLBARCTRL NAME="tbDataList" TYPE="EDIT" CAPTION="数据队列" LOGO="-1" WIDTH="360" ENABLE="0" MSG="TB_ED_DATA_LIST" TIP="数据队列信息"/>
		</SUBTOOLBAR>
		<SUBTOOLBAR NAME="tbSetup3">
			<TOOLBARCTRL NAME="tbBtAdd" TYPE="BUTTON" CAPTION="增加" LOGO="-1" WIDTH="40" ENABLE="0" MSG="TB_BT_ADD" TIP="增加一个对比条件"/>
			<TOOLBARCTRL NAME="tbBtDelete" TYPE="BUTTON" CAPTION="删除" LOGO="-1" WIDTH="40" ENABLE="0" MSG="TB_BT_DEL" TIP="删除一个对比条件"/>
		</SUBTOOLBAR>
	</TOOLBAR>
	<COLUMNS>
		<COLUMNNODE NAME="ID" TYPE="TEXT" TITLE="编号" WIDTH="40" ALIGNMENT="CENTER" ENABLE="0" MSG="COL_NAME" TIP="条件编号"/>
		<COLUMNNODE NAME="DATA" TYPE="TEXT" TITLE="数据对比" WIDTH="160" ALIGNMENT="CENTER" ENABLE="0" MSG="COL_DATA" TIP="数据对比"/>
		<COLUMNNODE NAME="TIME" TYPE="TEXT" TITLE="时间对比" WIDTH="160" ALIGNMENT="CENTER" ENABLE="0" MSG="COL_TIME" TIP="时间对比"/>
	</COLUMNS>
</LCINFO>
)");

// A sub-view loaded from a library of the program's Views folder.
struct SubView {
    // Holds the code the view runs on, so it has to stay loaded for as long as view is set.
    platform::Library library;
    IView* view = nullptr;
    HWND window = nullptr;

    // Returns the requested interface, or null when the library, its export or the view is not
    // there or the view does not know the name. The view and window may be set even if the result
    // is null, so Release is due in each case. The object returned belongs to the view and is not
    // deleted separately.
    void* Load(const wchar_t* path, QWidget* parent, const wchar_t* interfaceName) {
        library = platform::LoadLibrary(path);
        auto create = library.GetExportAs<CreateViewFunc>(kCreateViewExport);
        view = create ? create() : nullptr;
        if (!view) return nullptr;
        window = view->Create(parent);
        void* object = nullptr;
        const wchar_t* name = interfaceName;
        // The return code is ignored; whether object was filled is the answer.
        view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                      reinterpret_cast<LPARAM>(&object));
        return object;
    }
    // The view is released before its library is let go, since its code is in there. Cleared
    // pointers make a second call skip the view.
    void Release() {
        if (view) view->Release();
        view = nullptr;
        window = nullptr;
        library = platform::Library();
    }
};

// Writes the data comparison for the list row. Codes 1 to 6 use the lower value alone, 7 is a
// range and 8 its outside: code 7 with "1" and "5" gives "1<=DATA <= 5". Code 0 and unknown codes
// give NONE.
std::wstring DataText(const FindConditionText& c) {
    const std::wstring& a = c.dataMin;
    switch (c.dataType) {
        case 1: return L"DATA = " + a;
        case 2: return L"DATA != " + a;
        case 3: return L"DATA > " + a;
        case 4: return L"DATA < " + a;
        case 5: return L"DATA >= " + a;
        case 6: return L"DATA <= " + a;
        case 7: return a + L"<=DATA <= " + c.dataMax;
        case 8: return L"DATA <= " + a + L"|| DATA >= " + c.dataMax;
        default: return L"NONE";
    }
}

// The time codes are numbered differently from the data codes: 1 means "at least" here but "equal"
// in DataText, and the range is 3 with its outside at 4.
std::wstring TimeText(const FindConditionText& c) {
    const std::wstring& a = c.timeMin;
    switch (c.timeType) {
        case 1: return L"TIME >= " + a;
        case 2: return L"TIME <= " + a;
        case 3: return a + L"<=TIME <= " + c.timeMax;
        case 4: return L"TIME <= " + a + L"|| TIME >= " + c.timeMax;
        default: return L"NONE";
    }
}

// The value must be escaped because the comparison texts contain "<", which would break the
// attribute; the column names are constants of this code and go in as they are.
std::wstring Field(const wchar_t* column, const std::wstring& value) {
    return std::wstring(L"<LISTFIELD COLUMNNAME=\"") + column + L"\" VALUE=\"" +
           EscapeXmlText(value) + L"\"/>";
}

// The item id is the condition's zero-based index, so ids the list hands back can be used directly
// on conditions_. Rows must therefore be renumbered whenever a condition is removed.
std::wstring RowText(const FindConditionText& c, size_t i) {
    const std::wstring id = platform::FormatUInt(i);
    return L"<LISTITEM ITEMID=\"" + id + L"\">" + Field(L"ID", id) + Field(L"DATA", DataText(c)) +
           Field(L"TIME", TimeText(c)) + L"</LISTITEM>";
}

// Starts a condition as an "equal" comparison, data code 1, rather than with NONE.
FindConditionText NewCondition() {
    FindConditionText c;
    c.dataType = 1;
    return c;
}

class CSetupView;

// The window: the list on the left, the properties on the right.
class CSetupFrame final : public QWidget, public IPallixCallBack, public IPropertyCallBack {
public:
    CSetupFrame(QWidget* parent, CSetupView* owner);
    ~CSetupFrame() override;

    void SetCondition(const wchar_t* text);
    // Gives the last text set or accepted, not edits still in progress.
    const std::wstring& Condition() const { return condition_; }

    // IPallixCallBack.
    void OnToolBarCommand(const wchar_t* message, const wchar_t* value) override;
    void OnCellChanged(int32_t, const wchar_t*, const wchar_t*) override {}
    void OnDeleteItems(const std::vector<int32_t>& items) override { Delete(items); }
    void OnGetMenu(const wchar_t*, std::wstring*) override {}
    // A changed selection brings the first selected condition to the sheet. Passing false keeps
    // ShowCondition from selecting the row again and so from causing another change event.
    int OnInvoke(const wchar_t* event, intptr_t, intptr_t) override {
        if (event && std::wstring_view(event) == kInvokeSelectChange && manager_) {
            std::vector<int32_t> selected;
            manager_->GetSelectedItems(&selected);
            if (!selected.empty()) ShowCondition(static_cast<size_t>(selected.front()), false);
        }
        return 0;
    }

    // IPropertyCallBack: the correction rules; the corrected sheet goes back as the answer.
    int OnPropertyChanged(const wchar_t* path, const wchar_t* value, std::wstring* out) override;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const int w = width(), h = height();
        // At a width of 700 the list gets 450 and the properties start at 450. Below 250 the list
        // shrinks to zero instead of getting a negative width.
        if (list_.window) list_.window->setGeometry(0, 0, std::max(0, w - kPropertyWidth), h);
        if (properties_.window)
            properties_.window->setGeometry(std::max(0, w - kPropertyWidth), 0, kPropertyWidth, h);
    }

private:
    int EditTrend(const std::wstring& path, const std::wstring& value, std::wstring* out);
    int EditCondition(const std::wstring& path, const std::wstring& value, std::wstring* out);
    void RefreshKind();
    void RebuildList();
    void ShowCondition(size_t i, bool select);
    void Delete(const std::vector<int32_t>& items);
    void AcceptList(const std::wstring& text);
    void BuildDocument();
    // Why the finder could not search for what the view holds (empty when it can): a value or
    // time a condition uses is empty or cannot be read, or a data list holds no value.
    std::wstring Problem() const;
    // true when it can; otherwise the user is told why and nothing is taken.
    bool Searchable();
    void ShowSheet(const std::wstring& text) {
        if (sheet_) sheet_->SetData(text.c_str());
    }

    CSetupView* owner_;
    SubView list_;
    // Points into the view held by list_ and dies with it. It stays null when that view could not
    // be loaded, so its uses are guarded.
    IPallixManager* manager_ = nullptr;
    // The type names as read from the list's configuration, used to turn a name into a kind and
    // back.
    std::wstring kindOptions_;
    SubView properties_;
    IPessar* sheet_ = nullptr;
    // The result of the dialog. SetCondition and BuildDocument are its only writers, which is why
    // cancel needs no undo for it.
    std::wstring condition_;
    FindKind kind_ = FindKind::Data;
    // Shared by the data, data list and custom kinds; a plain data search uses just the first
    // element. It starts with one element, and ShowCondition adds one if it finds none.
    std::vector<FindConditionText> conditions_{NewCondition()};
    // The condition on the property sheet, to which EditCondition applies an edit; ShowCondition
    // sets it.
    size_t current_ = 0;
    std::wstring dataList_;
    FindTrendText trend_;
};

class CSetupView final : public IView, public ISetupView {
public:
    void SetEventPublisher(IEventPublisher*) override {}
    // The interface goes out through lparam while the result stays kEventNotHandled, so the caller
    // checks the pointer.
    int OnEvent(int code, WPARAM wparam, LPARAM lparam) override {
        if (code == VIEW_EVENT_QUERY_INTERFACE && wparam != 0 && lparam != 0) {
            const wchar_t* name = *reinterpret_cast<const wchar_t**>(wparam);
            if (name && std::wstring_view(name) == kSetupViewInterfaceName)
                *reinterpret_cast<void**>(lparam) = static_cast<ISetupView*>(this);
        }
        return kEventNotHandled;
    }
    void Release() override {
        // Must happen while this object is alive, as the frame's destructor calls FrameGone on it.
        delete frame_;  // tells the view it is gone
        delete this;
    }
    BOOL GetInfo(ViewInfo* info) override {
        if (!info) return FALSE;
        *info = ViewInfo{};
        platform::ParseGuid(kFindSetupViewGuid, info->guid);
        info->name = L"配置";
        return TRUE;
    }
    HWND Create(HWND parent) override {
        // A second call returns the existing frame and ignores the new parent.
        if (!frame_) {
            frame_ = new CSetupFrame(parent, this);
            frame_->show();
        }
        return frame_;
    }
    HWND GetHwnd() override { return frame_; }

    BOOL SetCallBack(ISetupCallBack* callback) override {
        if (!callback) return FALSE;
        callback_ = callback;  // kept; the view asks nothing of its owner
        return TRUE;
    }
    BOOL SetBusList(const wchar_t*) override { return TRUE; }
    // TRUE does not tell whether the text was taken: without a frame it is dropped, and the frame
    // ignores one it cannot read.
    BOOL SetCondition(const wchar_t* condition) override {
        if (frame_) frame_->SetCondition(condition);
        return TRUE;
    }
    BOOL GetCondition(std::wstring* condition) override {
        if (condition) *condition = frame_ ? frame_->Condition() : L"";
        return TRUE;
    }
    int Invoke(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
               uint32_t) override {
        return 0;
    }

    // The frame may also be deleted by its Qt parent; clearing the pointer keeps Release from
    // deleting it again.
    void FrameGone(CSetupFrame* frame) {
        if (frame_ == frame) frame_ = nullptr;
    }

private:
    ~CSetupView() = default;
    CSetupFrame* frame_ = nullptr;
    ISetupCallBack* callback_ = nullptr;
};

// The sub-views' windows are children of this widget. Releasing them here, before the QWidget base
// destructor deletes remaining children, ends them while their libraries are still loaded.
CSetupFrame::~CSetupFrame() {
    list_.Release();
    properties_.Release();
    owner_->FrameGone(this);
}

CSetupFrame::CSetupFrame(QWidget* parent, CSetupView* owner) : QWidget(parent), owner_(owner) {
    setObjectName(QStringLiteral("KerrinView"));
    manager_ = static_cast<IPallixManager*>(
        list_.Load(L"Views//Mossel.dll", this, kPallixManagerInterface));
    if (manager_) {
        manager_->SetCallBack(this);
        const std::wstring config = LoadHtmlResource(kListResource);
        // Init has to precede RefreshKind below, which sets values on the tool bar this
        // configuration creates.
        manager_->Init(config.c_str(), nullptr);
        CXMLDOMDocumentHelpPtr doc;
        // The names come from the same text the tool bar was built from, so index and name agree
        // without a second list in the code.
        if (doc.LoadXmlTextToDocument(config)) {
            for (xmlNode* ctrl : doc.SelectNodes(L"//TOOLBARCTRL[@NAME=\"tbCbFindType\"]"))
                GetAttributeText(ctrl, L"OPTION", kindOptions_);
        }
    }
    sheet_ = static_cast<IPessar*>(properties_.Load(L"Views//Pessar.dll", this, kPessarInterfaceName));
    if (sheet_) sheet_->SetCallBack(this);
    RefreshKind();
}

// Null or unreadable text changes nothing. A trend document leaves the conditions as they were,
// and the other kinds leave the trend, so each keeps its earlier content when the user switches
// kinds.
void CSetupFrame::SetCondition(const wchar_t* text) {
    if (!text) return;
    FindDocument doc;
    std::wstring error;
    // Names inside the trend element are matched as the setup view writes them, by containment.
    if (!ReadFindDocument(text, doc, error, false)) return;
    kind_ = doc.kind;
    if (kind_ == FindKind::Trend) {
        trend_ = doc.trend;
    } else {
        // Each condition's values are corrected as an edit would correct them.
        conditions_.clear();
        for (FindConditionText c : doc.conditions) {
            CheckConditionData(c);
            CheckConditionTime(c);
            conditions_.push_back(std::move(c));
        }
        // At least one condition is needed for the sheet to show.
        if (conditions_.empty()) conditions_.push_back(NewCondition());
    }
    dataList_ = doc.dataList;
    // The text is kept exactly as given, even if values were corrected above; corrections enter it
    // when OK or apply rebuilds the document.
    condition_ = text;
    RefreshKind();
    if (manager_) {
        std::wstring option;
        GetListItem(kindOptions_, option, static_cast<int>(kind_));
        // The type box is set from the kind here because the change came from the caller and not
        // from the box.
        manager_->SetToolBarValue(L"tbCbFindType", L"VALUE", option.c_str());
        if (kind_ == FindKind::DataList)
            manager_->SetToolBarValue(L"tbDataList", L"VALUE", dataList_.c_str());
    }
}

void CSetupFrame::OnToolBarCommand(const wchar_t* message, const wchar_t* value) {
    const std::wstring command = message ? message : L"";
    const std::wstring text = value ? value : L"";
    if (command == L"TB_CB_TYPE") {
        const int index = FindListItem(kindOptions_, text);
        // A name that is not found, or a position beyond the four kinds, falls back to kind 0;
        // "自定义" is at position 3.
        kind_ = static_cast<FindKind>(index < 0 || index > 3 ? 0 : index);
        RefreshKind();
    } else if (command == L"TB_BT_OK") {
        // Refusal returns before the close request, so the dialog stays open. On success the
        // document is built first, and GetCondition already gives the new text when the dialog
        // closes.
        if (!Searchable()) return;
        BuildDocument();
        owner_->SendToHost(VIEW_REQ_CLOSE_DIALOG, 0, 0);
    } else if (command == L"TB_BT_CANCEL") {
        // No document is built, so the owner still gets the text last set or applied.
        owner_->SendToHost(VIEW_REQ_CLOSE_DIALOG, 0, 0);
    } else if (command == L"TB_BT_USED") {
        if (!Searchable()) return;
        BuildDocument();
    } else if (command == L"TB_ED_DATA_LIST") {
        AcceptList(text);
    } else if (command == L"TB_BT_ADD") {
        conditions_.push_back(NewCondition());
        // The new row must be in the list before ShowCondition can select it.
        RebuildList();
        ShowCondition(conditions_.size() - 1, true);
    } else if (command == L"TB_BT_DEL") {
        std::vector<int32_t> selected;
        // Without a list the selection stays empty and Delete does nothing.
        if (manager_) manager_->GetSelectedItems(&selected);
        Delete(selected);
    }
}

// Routes an edit by kind. Result 1 means the value stands as typed; other results tell the
// property view to load the sheet written to out.
int CSetupFrame::OnPropertyChanged(const wchar_t* path, const wchar_t* value, std::wstring* out) {
    const std::wstring p = path ? path : L"";
    const std::wstring v = value ? value : L"";
    const int result =
        kind_ == FindKind::Trend ? EditTrend(p, v, out) : EditCondition(p, v, out);
    // A corrected or re-laid sheet is the answer: the property view shows it at once.
    return result == 1 ? PROPERTY_TAKEN : PROPERTY_NEW_SHEET;
}

// Properties are recognised by a key contained in the path. Changing the type or the absolute flag
// gives 2, which sends back a newly written sheet; the two bounds are stored as typed and examined
// later by Problem.
int CSetupFrame::EditTrend(const std::wstring& path, const std::wstring& value,
                           std::wstring* out) {
    int result = 1;
    if (path.find(L"USE_TYPE") != std::wstring::npos) {
        uint64_t code = 0;
        platform::ParseUInt64(value, code);
        trend_.useType = static_cast<uint32_t>(code);
        result = 2;
    } else if (path.find(L"USE_ABS") != std::wstring::npos) {
        trend_.useAbs = value == L"1";
        result = 2;
    } else if (path.find(L"DATA_MIN") != std::wstring::npos) {
        trend_.dataMin = value;
    } else if (path.find(L"DATA_MAX") != std::wstring::npos) {
        trend_.dataMax = value;
    }
    if (result != 1 && out) *out = FindTrendElement(trend_);
    return result;
}

int CSetupFrame::EditCondition(const std::wstring& path, const std::wstring& value,
                               std::wstring* out) {
    // Guards the reference below in case the shown index no longer has a condition.
    if (current_ >= conditions_.size()) return 0;
    FindConditionText& c = conditions_[current_];
    // The keys are matched anywhere in the path, so the condition's index in it does not matter;
    // current_ decides which condition is edited.
    auto has = [&](const wchar_t* key) { return path.find(key) != std::wstring::npos; };
    uint64_t code = 0;
    int result = 1;
    if (has(L"DATA_TYPE")) {
        platform::ParseUInt64(value, code);
        c.dataType = static_cast<uint32_t>(code);
        result = 2;
    } else if (has(L"TIME_TYPE")) {
        platform::ParseUInt64(value, code);
        c.timeType = static_cast<uint32_t>(code);
        result = 2;
    } else if (has(L"DATA_MIN") || has(L"DATA_MAX")) {
        (has(L"DATA_MIN") ? c.dataMin : c.dataMax) = value;
        // The check may alter the stored values, and its result tells whether they still match
        // what the user typed; anything but 1 sends the corrected sheet back.
        result = CheckConditionData(c);
    } else if (has(L"TIME_MIN") || has(L"TIME_MAX")) {
        (has(L"TIME_MIN") ? c.timeMin : c.timeMax) = value;
        result = CheckConditionTime(c);
    }
    // Written after the correction so that the sheet shows the values really held. A data search
    // has no index and passes -1, the same rule as in ShowCondition.
    if (result != 1 && out)
        *out = FindConditionElement(c, kind_ == FindKind::Data ? -1 : static_cast<int>(current_));
    // The list has rows in the custom kind only, and the edited one is rewritten in place so that
    // its comparison texts follow the sheet.
    if (kind_ == FindKind::Custom && manager_) {
        const std::wstring row = RowText(c, current_);
        manager_->UpdateItem(row.c_str(), static_cast<int32_t>(current_), L"");
    }
    return result;
}

// Brings tool bar, list and sheet in line with kind_; whoever changes kind_ has to call it. The
// data list box is enabled for its own kind, add and delete for the custom kind. A data list gets
// an empty sheet because its values are typed in the tool bar.
void CSetupFrame::RefreshKind() {
    if (manager_) {
        manager_->SetToolBarValue(L"tbDataList", L"ENABLE",
                                  kind_ == FindKind::DataList ? L"1" : L"0");
        const wchar_t* custom = kind_ == FindKind::Custom ? L"1" : L"0";
        manager_->SetToolBarValue(L"tbBtAdd", L"ENABLE", custom);
        manager_->SetToolBarValue(L"tbBtDelete", L"ENABLE", custom);
    }
    RebuildList();
    if (kind_ == FindKind::DataList)
        ShowSheet(L"");
    else if (kind_ == FindKind::Trend)
        ShowSheet(FindTrendElement(trend_));
    else
        ShowCondition(0, false);
}

void CSetupFrame::RebuildList() {
    if (!manager_) return;
    // Emptied before the kind is checked, so leaving the custom kind also removes its rows.
    manager_->DeleteAllItems();
    if (kind_ != FindKind::Custom) return;
    std::wstring rows = L"<LCDATA>";
    for (size_t i = 0; i < conditions_.size(); ++i) rows += RowText(conditions_[i], i);
    rows += L"</LCDATA>";
    manager_->AddItems(rows.c_str());
}

// Puts condition i on the sheet and makes it the target of edits; an index out of range falls back
// to 0. With select true the row is selected as well. Should the list answer that with a change
// event, OnInvoke calls back with false, so it ends after one round, and setting current_ last
// leaves it at i.
void CSetupFrame::ShowCondition(size_t i, bool select) {
    if (conditions_.empty()) conditions_.push_back(NewCondition());
    if (i >= conditions_.size()) i = 0;
    const bool indexed = kind_ != FindKind::Data;
    if (indexed && select && manager_)
        manager_->Invoke(kInvokeSelectItem, static_cast<int32_t>(i), 0);
    ShowSheet(FindConditionElement(conditions_[i], indexed ? static_cast<int>(i) : -1));
    current_ = i;
}

// Removes the first of the given items, even if several are selected. The last remaining condition
// cannot be deleted, and an id outside the list is ignored.
void CSetupFrame::Delete(const std::vector<int32_t>& items) {
    if (conditions_.size() < 2 || items.empty()) return;
    const int32_t first = items.front();
    if (first < 0 || static_cast<size_t>(first) >= conditions_.size()) return;
    conditions_.erase(conditions_.begin() + first);
    // Later conditions have moved down: after deleting 1 out of 0, 1 and 2, the former 2 is now 1.
    // The rows are rebuilt to carry the new indexes before the first one is selected.
    RebuildList();
    ShowCondition(0, true);
}

void CSetupFrame::AcceptList(const std::wstring& text) {
    std::wstring cleaned;
    const int answer = AcceptDataList(text, conditions_, cleaned);
    // An answer of 0 means the text was refused, and the previous list stays in force.
    if (answer == 0) return;
    dataList_ = cleaned;
    // Answer 2 means the accepted text differs from what was typed, so the box is set to the
    // cleaned form.
    if (answer == 2 && manager_) manager_->SetToolBarValue(L"tbDataList", L"VALUE", cleaned.c_str());
}

// Tries the conversion to search conditions and discards the converted values, keeping just the
// error text. The first condition that fails ends the check.
std::wstring CSetupFrame::Problem() const {
    std::wstring error;
    if (kind_ == FindKind::Trend) {
        TrendCondition trend;
        return ToTrendCondition(trend_, trend, error) ? L"" : error;
    }
    if (conditions_.empty()) return L"数据队列中没有可以查找的数据";
    // What the document holds: one condition for a data search, every one for the others.
    const size_t n = kind_ == FindKind::Data ? 1 : conditions_.size();
    for (size_t i = 0; i < n; ++i) {
        SearchCondition search;
        // The sample rate is the finder's: a time is checked as a number of seconds here.
        if (ToSearchCondition(conditions_[i], 1.0, search, error)) continue;
        // The number is the zero-based one of the ID column: the second condition is reported as
        // 条件1. A data search has a single condition and needs no number.
        return kind_ == FindKind::Data ? error : L"条件" + platform::FormatUInt(i) + L"：" + error;
    }
    return L"";
}

// Both OK and apply pass through here before BuildDocument, so a document is not written from
// conditions that failed the check.
bool CSetupFrame::Searchable() {
    const std::wstring problem = Problem();
    if (problem.empty()) return true;
    // The condition stays as the user left it, in the view and in what the view hands out.
    platform::MessageBox(this, L"查找条件有误：" + problem + L"\n请修改后再确定。", L"查找设置",
                         MB_OK | MB_ICONWARNING);
    return false;
}

// Hands over the content of each kind together with the kind itself and replaces the text
// Condition returns. The caller is expected to have passed Searchable first.
void CSetupFrame::BuildDocument() {
    FindDocument doc;
    doc.kind = kind_;
    doc.dataList = dataList_;
    doc.conditions = conditions_;
    doc.trend = trend_;
    condition_ = WriteFindDocument(doc);
}

}  // namespace

}  // namespace Orvane3

extern "C" __attribute__((visibility("default"))) Orvane3::IView* CreateView() {
    // Gives null when memory runs out instead of throwing across the C interface; the object is
    // ended by Release, as its destructor is private.
    return new (std::nothrow) Orvane3::CSetupView();
}
