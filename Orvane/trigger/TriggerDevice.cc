/*
 * Runs the trigger manager: it holds the tree of available triggers, remembers which one each
 * registered analyzer uses, and sends a trigger to its analyzer once the compiler has accepted it.
 * Create loads the catalogue and makes a builder for each usable item; messages add analyzers,
 * builders offered by nodes and triggers made from data. Clicks and edits work on current_ and end
 * in CheckAndSend, which compiles, stores the choice in the analyzer's entry and sends it. items_
 * owns the builders, while groups_, defaults_, entries_ and current_ hold bare pointers to them,
 * so a removal has to clear all of these. The ID attribute in catalogue_ links a tree element to
 * its builder, and the recursive lock_ lets locked methods call one another.
 */
#include "Orvane/trigger/TriggerDevice.h"

#include <libxml/tree.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include "Orvane/framework/InfoXml.h"
#include "Orvane/framework/ProjectHost.h"
#include "common/DataManager.h"
#include "common/MainFrameHost.h"
#include "common/ModuleSupport.h"
#include "common/Resource.h"
#include "common/xml/XmlDom.h"
#include "platform/file_dialog.h"
#include "platform/loader.h"
#include "platform/log.h"
#include "platform/number.h"
#include "platform/prompt.h"
#include "platform/text.h"

using namespace Orvane3;

namespace {

constexpr uint16_t kInfoResource = 151;
constexpr uint16_t kViewResource = 155;
constexpr uint16_t kMenuResource = 157;

// OnMessage compares the NAMEs of these entries as literals, so a name changed here has to be
// changed there too; otherwise the message is taken and nothing happens.
ORVANE_HTML_RESOURCE(kInfoResource, R"(<?xml version="1.0" encoding="GB2312" ?>
<INFO NAME="OV_TRIGGER" CAPTION="TRIGGER Device" CTYPE="category" VALUE="1"><COMMAND>
<MODE NAME="TRIGGER" CAPTION="触发信息">
<MSG NAME="OV_MSG_TRIGGER_DEVICE_LOGIN" ID="110" MSGTYPE="NOT_OUT" WPARAM="V_BOOL" LPARAM="V_VOID" CAPTION="注册设备" TIP="在初始化时，设备向触发管理器进行注册"/>
<MSG NAME="OV_MSG_TRIGGER_DEVICE_GET_INFO" ID="111" MSGTYPE="NOT_IN" WPARAM="VP_BSTR" LPARAM="V_VOID" CAPTION="获取触发信息" TIP="获得设备的触发信息"/>
<MSG NAME="OV_MSG_TRIGGER_DEVICE_SET_INFO" ID="112" MSGTYPE="NOT_IN" WPARAM="V_BSTR" LPARAM="V_VOID" CAPTION="设置触发" TIP="向指定设备配置触发"/>
<MSG NAME="OV_MSG_TRIGGER_DEVICE_ACTIVE_MANAGER" ID="113" MSGTYPE="NOT_OUT" WPARAM="V_VOID" LPARAM="V_VOID" CAPTION="激活触发管理器" TIP="激活触发管理器，进入触发管理界面"/>
<MSG NAME="OV_MSG_TRIGGER_DEVICE_INFO_CHANGE" ID="114" MSGTYPE="NOT_OUT" WPARAM="V_VOID" LPARAM="V_VOID" CAPTION="触发信息发生改变" TIP="设备触发信息发生改变"/>
<MSG NAME="OV_MSG_TRIGGER_BUILDOR_LOGIN" ID="120" MSGTYPE="NOT_OUT" WPARAM="V_BOOL" LPARAM="V_VOID" CAPTION="注册设备" TIP="在初始化时，设备向触发管理器进行注册"/>
<MSG NAME="OV_MSG_TRIGGER_BUILDOR_GET_INFO" ID="121" MSGTYPE="NOT_IN" WPARAM="VP_BSTR" LPARAM="V_VOID" CAPTION="获得触发信息" TIP="获得设备相应的触发设置信息"/>
<MSG NAME="OV_MSG_TRIGGER_SOURCE" ID="130" MSGTYPE="NACK;NOT_OUT" WPARAM="V_BSTR" LPARAM="V_VOID" CAPTION="获得触发设置信息" TIP="获得设备相应的触发设置信息"/>
<MSG NAME="OV_MSG_TRIGGER_RANGER" ID="131" MSGTYPE="NACK;NOT_OUT" WPARAM="V_UINT32" LPARAM="V_BSTR" CAPTION="区域触发" TIP="将某个数据某个区域设置成触发"/>
<MSG NAME="OV_MSG_TRIGGER_GROUP_CREAT" ID="140" MSGTYPE="NOT_OUT" WPARAM="V_BSTR" LPARAM="V_VOID" CAPTION="新建触发分组" TIP="新建一个触发管理分组"/>
<MSG NAME="OV_MSG_TRIGGER_GROUP_GET_LIST" ID="141" MSGTYPE="NOT_OUT" WPARAM="VP_BSTR" LPARAM="V_VOID" CAPTION="获得分组列表" TIP="获得所有设备的分组列表"/>
<MSG NAME="OV_MSG_TRIGGER_GROUP_LOGIN" ID="142" MSGTYPE="NOT_OUT" WPARAM="V_VOID" LPARAM="V_VOID" CAPTION="设置分组" TIP="将设备设置为某个分组内"/>
<MSG NAME="OV_MSG_TRIGGER_GROUP_SET_MAIN_DEVICE" ID="143" MSGTYPE="NOT_IN" WPARAM="V_BOOL" LPARAM="V_VOID" CAPTION="设置主设备" TIP="设置设备为主触发设备"/>
<MSG NAME="OV_MSG_TRIGGER_GROUP_GET_ITEM_LIST" ID="144" MSGTYPE="NOT_OUT" WPARAM="V_UINT32" LPARAM="VP_BSTR" CAPTION="设置主设备" TIP="设置设备为主触发设备"/>
</MODE>
<MODE NAME="DATA" CAPTION="数据信息">
<MSG NAME="OV_MSG_DATA_GET_LIST" ID="150" MSGTYPE="NOT_IN" WPARAM="VP_BSTR" LPARAM="V_VOID" CAPTION="获得设备的总线信息" TIP="获得相应设备的总线信息"/>
</MODE></COMMAND></INFO>)");

// The MSG words are what OnToolBarCommand compares, and the NAMEs are what the SetToolBarValue
// calls address. The item buttons start disabled and are enabled by UpdateItemButtons, according
// to the item that was clicked.
ORVANE_HTML_RESOURCE(kViewResource, R"(<?xml version="1.0" encoding="GB2312" ?>
<TRIGGER><STYLE SHOWTOOLBAR="1" LOGOWIDTH="16" LOGOHEIGHT="16" LOGOMASK="192;192;192"/><TREECTRL/><TOOLBAR>
<SUBTOOLBAR>
<TOOLBARCTRL NAME="tbBtAdd" TYPE="BUTTON" WIDTH="40" CAPTION="增加" ENABLE="0" MSG="TB_BT_ADD" TIP="增加一个高级触发" LOGO="-1"/>
<TOOLBARCTRL NAME="tbBtDel" TYPE="BUTTON" WIDTH="40" CAPTION="删除" ENABLE="0" MSG="TB_BT_DEL" TIP="删除一个高级触发" LOGO="-1"/>
<TOOLBARCTRL NAME="tbBtInput" TYPE="BUTTON" WIDTH="40" CAPTION="加载" ENABLE="0" MSG="TB_BT_INPUT" TIP="加载一个自定义触发" LOGO="-1"/>
<TOOLBARCTRL NAME="tbBtCustom" TYPE="BUTTON" WIDTH="40" CAPTION="导出" ENABLE="0" MSG="TB_BT_CUSTOM" TIP="导出为自定义触发" LOGO="-1"/>
</SUBTOOLBAR><SUBTOOLBAR>
<TOOLBARCTRL NAME="tbCbDEVICE" TYPE="COMBOBOX" WIDTH="120" CAPTION="设备" ENABLE="1" MSG="TB_CB_DEVICE" TIP="选择需要设置的触发设备" LOGO="-1" EDITABLE="0" OPTION=""/>
<TOOLBARCTRL NAME="tbBtOK" TYPE="BUTTON" WIDTH="40" CAPTION="确认" ENABLE="1" MSG="TB_BT_OK" TIP="确认提交，已经设置的触发" LOGO="-1" VALUE=""/>
</SUBTOOLBAR><SUBTOOLBAR>
<TOOLBARCTRL NAME="tbCbType" TYPE="COMBOBOX" WIDTH="120" CAPTION="类型" ENABLE="0" MSG="TB_CB_TYPE" TIP="选择设备支持的触发类型" LOGO="-1" EDITABLE="0" OPTION=""/>
</SUBTOOLBAR></TOOLBAR></TRIGGER>)");

// GetItemMenu fills the six %s by position, in the order ADD, DELETE, INPUT, OUTPUT, CUSTOM,
// RENAME. An entry moved or added here needs the same change in that list, or the states land on
// the wrong entries.
ORVANE_HTML_RESOURCE(
    kMenuResource,
    R"(<MENU NAME="MENU"  CAPTION="设置"><ITEM NAME="ADD" CAPTION="增加" TIP="增加一个流程图触发" MSG="TB_BT_ADD" STATUS="%s"/><ITEM NAME="DEL" CAPTION="删除" TIP="删除一个触发类型" MSG="TB_BT_DEL" STATUS="%s"/><ITEM NAME="INPUT" CAPTION="加载" TIP="加载外部触发模块" MSG="TB_BT_INPUT" STATUS="%s"/><ITEM NAME="OUTPUT" CAPTION="导出" TIP="导出触发资源模块" MSG="TB_BT_OUTPUT" STATUS="%s"/><ITEM NAME="CUSTOM" CAPTION="自定义" TIP="保存为自定义触发" MSG="TB_BT_CUSTOM" STATUS="%s"/><ITEM NAME="RENAME" CAPTION="重命名" TIP="重命名流程图触发" MSG="TB_BT_RENAME" STATUS="%s"/></MENU>)");

constexpr const wchar_t* kViewXml =
    L"<VIEW NAME=\"Ploven\" GUID=\"{26A954D1-996B-466f-8F4F-C3A2AE609355}\" CAPTION=\"触发管理\" "
    L"FRAMETYPE=\"PANE_LEFT\"/>";

std::wstring Attr(const CXMLDocument& doc, XmlNodeId id, const wchar_t* name) {
    std::wstring v;
    doc.GetAttribute(id, name, v);
    return v;
}

bool Valid(XmlNodeId id) {
    return id != 0 && id != kInvalidXmlNodeId;
}

std::vector<XmlNodeId> Children(const CXMLDocument& doc, XmlNodeId parent) {
    std::vector<XmlNodeId> ids;
    const int64_t n = doc.GetChildCount(parent);
    for (int64_t i = 1; i <= n; ++i) {
        const XmlNodeId id = doc.MakeChildId(parent, i);
        const xmlNode* node = doc.GetNode(id);
        // Nodes that are not elements are left out, so callers can treat each id as a catalogue
        // element.
        if (IsElement(node)) ids.push_back(id);
    }
    return ids;
}

// The child of `parent` whose NAME equals `name` (compared, never put into a query).
XmlNodeId ChildNamed(const CXMLDocument& doc, XmlNodeId parent, const std::wstring& name) {
    for (XmlNodeId id : Children(doc, parent))
        if (Attr(doc, id, L"NAME") == name) return id;
    return 0;
}

// The real path of a custom trigger's definition when it lies inside the user's "Triggers"
// folder, with "..", "." and symbolic links resolved; nothing for any other file (a stored
// path is outside input: a catalogue entry may name any file).  A relative path is taken from
// the user's settings folder.
std::optional<std::filesystem::path> UserTriggerFile(const std::wstring& stored) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The weak form also resolves a folder that does not exist yet, as before the user's first
    // export. The file itself goes through canonical below, which fails when it is missing.
    const fs::path folder = fs::weakly_canonical(
        platform::WideToPath(GetSpecialFolderPath(XML_FOLDER_APPDATA, kUserTriggerFolder)), ec);
    if (ec || stored.empty()) return std::nullopt;
    fs::path path = platform::WideToPath(stored);
    if (path.is_relative())
        path = platform::WideToPath(GetSpecialFolderPath(XML_FOLDER_APPDATA, L"Halvorne\\OV3")) /
               path;
    const fs::path real = fs::canonical(path, ec);
    if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
    auto f = folder.begin();
    auto r = real.begin();
    // The paths are compared part by part, not as text: a sibling folder "Triggers2" begins with
    // the same letters as "Triggers" but differs as a part and is refused.
    for (; f != folder.end(); ++f, ++r)
        if (r == real.end() || *f != *r) return std::nullopt;
    if (r == real.end()) return std::nullopt;
    return real;
}

// A missing or unreadable version counts as 0. BuildTriggerTree drops what is newer than the
// analyzer, so an item without a version is not held back from a model without one.
double VersionOf(const CXMLDocument& doc, XmlNodeId id) {
    const std::wstring v = Attr(doc, id, L"TVERISION");
    double d = 0;
    if (!v.empty() && !platform::ParseDoubleExact(v, d)) d = 0;
    return d;
}

}  // namespace

COVTriggerDevice::COVTriggerDevice(TriggerNodeOptions options) : options_(std::move(options)) {}

COVTriggerDevice::~COVTriggerDevice() = default;

// Sets the node up in a fixed order. The host is bound first because the catalogue's flow charts
// take their frame from it, and the catalogue is loaded before the view is filled from it. A
// missing view makes Create fail only when the options require one.
BOOL COVTriggerDevice::Create(const wchar_t*, uint32_t id, ProjectHost* host) {
    if (!host) return FALSE;
    BindToHost(id, host);
    SetNameOnly(L"Trigger");
    sources_.LoadFile(L"Trigger\\DataSourceBuilder.xml", XML_FOLDER_PROGRAM);
    // Without the data manager factory there are no data triggers; everything else works.
    factory_ = DataFactoryOf(host->project);
    LoadTriggerCatalogue();
    versions_.LoadFile(L"Trigger\\DeviceTriggerInfo.xml", XML_FOLDER_PROGRAM);
    if (host->frame) OpenDeviceView(kViewXml, &view_, host);
    if (view_) {
        SetView(view_);
        SetDeviceViewIcon(view_, 177, host);
        void* object = nullptr;
        if (host->frame->QueryViewInterface(view_, kPlovenInterfaceName, &object))
            ploven_ = static_cast<IPloven*>(object);
    }
    if (ploven_) {
        ploven_->SetCallBack(this);
        if (!ploven_->Create(LoadHtmlResource(kViewResource).c_str(), nullptr)) return FALSE;
    } else if (options_.requireView) {
        return FALSE;
    }
    // No analyzer has registered at this point, so the list is empty and the tree shows the
    // fallback type of ShowDeviceTriggers.
    RefreshDeviceCombo();
    ShowDeviceTriggers();
    return LoadOwnInfo();
}

BOOL COVTriggerDevice::LoadOwnInfo() {
    InfoDocument info;
    if (!info.Load(LoadHtmlResource(kInfoResource))) return FALSE;
    ReadMessageTable(info);
    return TRUE;
}

BOOL COVTriggerDevice::Open() {
    if (!sheet_.Init(L"", GetCallBack())) return FALSE;
    // The sheet reports an edit by the path of the property, which SetBuilderProperty looks up in
    // the current builder's document.
    sheet_.SetShownChangeCallback(
        [this](uint32_t, const std::wstring& path, const std::wstring& value) {
            return OnBuilderPropertyChanged(path, value);
        });
    SetOpenFlag();
    return TRUE;
}

// Passes an edit to the current builder and then tries the new trigger silently. The edit counts
// as accepted even when the text does not compile: the analyzer then keeps what it had, and
// lastCheckError_ holds the reason.
BOOL COVTriggerDevice::OnBuilderPropertyChanged(const std::wstring& path,
                                                const std::wstring& value) {
    CTriggerBuilder* b;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        b = current_;
    }
    if (!b) return FALSE;
    if (!b->SetBuilderProperty(path, value)) {
        // A builder's own reason is shown; the sheet shows the builder's values again.
        if (!b->LastError().empty())
            platform::MessageBox(nullptr, b->LastError(), kTriggerCheckFailedCaption, MB_OK);
        ShowBuilderProperties();
        return FALSE;
    }
    CheckAndSend(false);
    return TRUE;
}

BOOL COVTriggerDevice::GetStateText(std::wstring&) {
    return TRUE;
}

// Takes the node down. The bare pointers are cleared and the builders moved out under one lock, so
// a lookup made afterwards finds no builder that is about to be destroyed.
BOOL COVTriggerDevice::Close(BOOL stop) {
    std::map<uint32_t, std::unique_ptr<CTriggerBuilder>> gone;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        entries_.clear();
        currentNode_ = 0;
        current_ = nullptr;
        groups_.clear();
        defaults_.clear();
        gone.swap(items_);
        // Saving needs only catalogue_, which still holds its elements and ids although the
        // builders have left items_.
        SaveUserCatalogue();
    }
    // Flow charts close their views through the frame: no lock meanwhile.
    gone.clear();
    return CBaseDevice::Close(stop);
}

namespace {

bool IsKeptKind(const std::wstring& kind) {
    return kind == L"BaseTrigger" || kind == L"DllTrigger" || kind == L"CustomTrigger";
}

}  // namespace

// Writes the user's copy of the catalogue. The cuts are made in a second document, so the tree in
// use stays whole. Of the saved items, MergeUserCatalogue reads back the custom triggers and takes
// the rest from the program's own catalogue.
void COVTriggerDevice::SaveUserCatalogue() {
    // Run-time items (device builders, data triggers, flow charts) live only while the program
    // runs; the copy keeps the catalogue's items and the user's custom triggers.
    std::wstring text;
    catalogue_.GetXml(text);
    CXMLDocument copy(L"LIST");
    if (!copy.LoadXml(text)) return;
    for (XmlNodeId tree : Children(copy, 0))
        for (XmlNodeId items : Children(copy, tree)) {
            const std::wstring kind = Attr(copy, items, L"NAME");
            if (!IsKeptKind(kind)) {
                copy.RemoveChildren(items);
            } else if (kind == L"CustomTrigger") {
                // A custom trigger whose definition is gone is not carried on.
                std::vector<XmlNodeId> dead;
                for (XmlNodeId item : Children(copy, items))
                    if (Attr(copy, item, L"ID").empty()) dead.push_back(item);
                // Ids are made from child positions, so removal runs from the last to the first;
                // going forward would shift the elements still to be removed.
                for (auto d = dead.rbegin(); d != dead.rend(); ++d) copy.RemoveNode(*d);
            }
        }
    copy.SaveFile(XML_FOLDER_APPDATA, kUserCataloguePath);
}

void COVTriggerDevice::MergeUserCatalogue() {
    // The program's catalogue gives the types and their own items; the user's copy adds the
    // custom triggers made in earlier runs.
    CXMLDocument user(L"LIST");
    if (!user.LoadFile(kUserCataloguePath, XML_FOLDER_APPDATA)) return;
    for (XmlNodeId tree : Children(user, 0)) {
        const XmlNodeId own = ChildNamed(catalogue_, 0, Attr(user, tree, L"NAME"));
        // Saved types are matched by NAME. A tree the program's catalogue does not have is passed
        // over, since there is nowhere to hang its triggers.
        if (!Valid(own)) continue;
        const XmlNodeId items = ChildNamed(user, tree, L"CustomTrigger");
        const XmlNodeId target = ChildNamed(catalogue_, own, L"CustomTrigger");
        if (!Valid(items) || !Valid(target)) continue;
        for (XmlNodeId item : Children(user, items)) {
            // An ID is valid for one run. A stale one could equal the number of another item now,
            // and it would make an item that fails to load look loaded.
            user.RemoveAttribute(item, L"ID");
            std::wstring xml;
            if (user.GetXml(xml, item)) catalogue_.AppendXml(WithoutDeclaration(xml), target);
        }
    }
}

// ---- catalogue -------------------------------------------------------------------------

void COVTriggerDevice::LoadTriggerCatalogue() {
    // The user's triggers are merged in before the loop, so program items and custom triggers get
    // their builders and ids the same way.
    catalogue_.LoadFile(L"Trigger\\SystemTriggerList.xml", XML_FOLDER_PROGRAM);
    MergeUserCatalogue();
    for (XmlNodeId tree : Children(catalogue_, 0)) {
        const std::wstring type = Attr(catalogue_, tree, L"NAME");
        for (XmlNodeId items : Children(catalogue_, tree)) {
            const std::wstring kind = Attr(catalogue_, items, L"NAME");
            // Creates the group even when it has no items. OnTriggerSource and OnBuilderLogin test
            // for this entry to learn whether the catalogue offers such a group for a type.
            groups_[kind][type];
            for (XmlNodeId item : Children(catalogue_, items)) {
                const std::wstring path = Attr(catalogue_, item, L"PATH");
                std::unique_ptr<CTriggerBuilder> b;
                // The kind decides the builder class. An unknown kind makes none and the item
                // stays without an ID, so BuildTriggerTree leaves it out of the view.
                if (kind == L"BaseTrigger")
                    b = std::make_unique<CTriggerSourceTL>(
                        platform::PathToWide(platform::ResolveProgramFile(path)));
                else if (kind == L"DllTrigger")
                    b = std::make_unique<CDLLTriggerBuilder>(path);
                else if (kind == L"CustomTrigger") {
                    const auto file = UserTriggerFile(path);
                    if (!file) {
                        platform::Log(
                            platform::LogLevel::Warning, L"Orvane",
                            L"the custom trigger \"" + Attr(catalogue_, item, L"CAPTION") +
                                L"\" is not loaded: its file is not in the user's trigger "
                                L"folder: " +
                                path);
                        continue;
                    }
                    b = std::make_unique<CTriggerSourceTL>(platform::PathToWide(*file));
                }
                else if (kind == L"AdvanceTrigger")
                    b = std::make_unique<CBraxel>(path, GetHost() ? GetHost()->frame : nullptr,
                                                  GetCallBack());
                if (!b) continue;
                b->caption = Attr(catalogue_, item, L"CAPTION");
                if (!b->Init()) continue;
                // The catalogue's caption, not the definition's, names the item.
                b->caption = Attr(catalogue_, item, L"CAPTION");
                b->image = Attr(catalogue_, item, L"IMG");
                b->tip = Attr(catalogue_, item, L"TIP");
                b->menu = Attr(catalogue_, item, L"MENU");
                CTriggerBuilder* raw = b.get();
                // The empty last argument says that the tree element already exists, so nothing is
                // appended while the loop walks the tree; the new number goes into that element
                // instead.
                const uint32_t id = AddTriggerItem(std::move(b), kind, type, L"");
                catalogue_.SetAttribute(item, L"ID", platform::FormatUInt(id));
                // Only a BaseTrigger item can be a type's default. When several are marked
                // DEFAULT, the last one loaded counts.
                if (kind == L"BaseTrigger" &&
                    Attr(catalogue_, item, L"TYPE").find(L"DEFAULT") != std::wstring::npos)
                    defaults_[type] = raw;
            }
        }
    }
}

// Takes ownership of a builder, numbers it and lists it in its group. A non-empty kindText also
// adds a tree element to the ITEMS of that name below the type. Without such an ITEMS element the
// builder exists but does not show in the tree.
uint32_t COVTriggerDevice::AddTriggerItem(std::unique_ptr<CTriggerBuilder> builder,
                                          const std::wstring& kind, const std::wstring& type,
                                          const std::wstring& kindText) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const uint32_t id = itemCounter_++;
    builder->itemId = id;
    // The bare pointer is taken here, before the builder is moved into items_ below.
    groups_[kind][type].push_back(builder.get());
    if (!kindText.empty()) {
        const XmlNodeId tree = ChildNamed(catalogue_, 0, type);
        const XmlNodeId items = Valid(tree) ? ChildNamed(catalogue_, tree, kindText) : 0;
        if (Valid(items))
            catalogue_.AppendXml(L"<ITEM ID=\"" + platform::FormatUInt(id) + L"\"  CAPTION=\"" +
                                     EscapeXmlText(builder->caption) + L"\" IMG=\"" +
                                     EscapeXmlText(builder->image) + L"\" TIP=\"" +
                                     EscapeXmlText(builder->tip) + L"\" MENU=\"" +
                                     EscapeXmlText(builder->menu) + L"\"/>",
                                 items);
    }
    items_[id] = std::move(builder);
    return id;
}

XmlNodeId COVTriggerDevice::FindItemElement(uint32_t id) const {
    // Items and the groups that hold them (a group's MENU offers adding and loading).
    const std::wstring text = platform::FormatUInt(id);
    for (const wchar_t* tag : {L"ITEM", L"ITEMS"}) {
        std::vector<XmlNodeId> ids;
        catalogue_.GetElementIds(tag, ids);
        for (XmlNodeId i : ids)
            if (Attr(catalogue_, i, L"ID") == text) return i;
    }
    return 0;
}

// Removes an item with its builder and everything that points to it. The refusals come before the
// first removal, so a FALSE leaves the item in use. A node whose builder goes falls back to its
// type's default, but nothing is sent to it here.
BOOL COVTriggerDevice::DeleteTriggerItem(uint32_t id) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto it = items_.find(id);
    const XmlNodeId item = FindItemElement(id);
    std::wstring tag;
    // An empty attribute name asks for the element's tag. FindItemElement also finds ITEMS groups,
    // which must not be deleted as items.
    if (it == items_.end() || !Valid(item) || !catalogue_.GetAttribute(item, L"", tag) ||
        tag != L"ITEM")
        return FALSE;
    xmlNode* node = catalogue_.GetNode(item);
    if (!node || !node->parent || !node->parent->parent) return FALSE;
    std::wstring kind, type;
    {
        // The item's ITEMS and TREECTRL ancestors.
        CXMLDocument& c = catalogue_;
        // The two ancestors supply the kind and type that are the keys into groups_. They have to
        // be read before the element is removed from the tree.
        std::vector<XmlNodeId> trees = Children(c, 0);
        for (XmlNodeId tree : trees)
            for (XmlNodeId items : Children(c, tree))
                for (XmlNodeId i : Children(c, items))
                    if (i == item) {
                        kind = Attr(c, items, L"NAME");
                        type = Attr(c, tree, L"NAME");
                    }
    }
    // Items of the kinds BaseTrigger and DllTrigger belong to the program's catalogue and cannot
    // be deleted.
    if (kind != L"CustomTrigger" && kind != L"DeviceTrigger" && kind != L"DataTrigger" &&
        kind != L"AdvanceTrigger")
        return FALSE;
    auto& list = groups_[kind][type];
    auto at = std::find(list.begin(), list.end(), it->second.get());
    if (at == list.end()) return FALSE;
    list.erase(at);
    catalogue_.RemoveNode(item);
    CTriggerBuilder* gone = it->second.get();
    // Every node that holds the builder takes the type's default instead.
    for (auto& [nodeId, entry] : entries_)
        if (entry.builder == gone) entry.builder = DefaultBuilder(entry.type);
    // current_ and the defaults are bare pointers too; left as they are, they would point to freed
    // memory after the erase below.
    if (current_ == gone) current_ = nullptr;
    for (auto& [t, b] : defaults_)
        if (b == gone) b = nullptr;
    // A custom trigger's definition in the user's folder goes with it.
    if (kind == L"CustomTrigger")
        if (auto* tl = dynamic_cast<CTriggerSourceTL*>(gone)) {
            // Only a file that really lies in the folder, whatever the stored text says.
            if (const auto file = UserTriggerFile(tl->Path())) {
                std::error_code ec;
                std::filesystem::remove(*file, ec);
            }
        }
    // The erase destroys the builder, so it comes last: the pointer taken above is in use until
    // here.
    items_.erase(it);
    return TRUE;
}

// Gives the view's tree for one type, cut down to what the model supports. An unknown model has
// version 0. With device version 2, an item of version 2 stays and one of 2.5 goes; a group that
// is too new goes with all its items.
std::wstring COVTriggerDevice::BuildTriggerTree(const std::wstring& type,
                                                const std::wstring& model) {
    double version = 0;
    std::vector<XmlNodeId> devices;
    versions_.GetElementIds(L"DEVICE", devices);
    for (XmlNodeId d : devices)
        if (Attr(versions_, d, L"NAME") == model) {
            version = VersionOf(versions_, d);
            break;
        }
    const XmlNodeId tree = ChildNamed(catalogue_, 0, type);
    if (!Valid(tree)) return L"";
    std::wstring text;
    catalogue_.GetXml(text, tree);
    // The cuts are made in a scratch copy, because catalogue_ has to keep the items for other
    // models.
    CXMLDocument scratch(L"TREECTRL");
    if (!scratch.LoadXml(text)) return L"";
    std::vector<XmlNodeId> kids = Children(scratch, 0);
    // Groups and their items are both walked backwards, so a removal does not shift the position
    // ids still to be visited.
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) {
        if (VersionOf(scratch, *k) > version) {
            scratch.RemoveNode(*k);
            continue;
        }
        std::vector<XmlNodeId> items = Children(scratch, *k);
        // An item whose builder could not be made has no id and nothing behind it.
        for (auto i = items.rbegin(); i != items.rend(); ++i)
            if (VersionOf(scratch, *i) > version || Attr(scratch, *i, L"ID").empty())
                scratch.RemoveNode(*i);
    }
    scratch.GetXml(text);
    return text;
}

// Can be null: a type may have no default item. The methods that take the result have to allow for
// that.
CTriggerBuilder* COVTriggerDevice::DefaultBuilder(const std::wstring& type) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto it = defaults_.find(type);
    return it == defaults_.end() ? nullptr : it->second;
}

CTriggerBuilder* COVTriggerDevice::Builder(uint32_t item) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto it = items_.find(item);
    return it == items_.end() ? nullptr : it->second.get();
}

std::vector<uint32_t> COVTriggerDevice::ItemIds(const std::wstring& kind,
                                                const std::wstring& type) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::vector<uint32_t> ids;
    for (CTriggerBuilder* b : groups_[kind][type]) ids.push_back(b->itemId);
    return ids;
}

// The pointer reaches into entries_ and outlives the lock taken here, so it must not be kept past
// a logout of the node or a Close.
const COVTriggerDevice::Entry* COVTriggerDevice::FindEntry(uint32_t node) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto it = entries_.find(node);
    return it == entries_.end() ? nullptr : &it->second;
}

const COVTriggerDevice::Entry* COVTriggerDevice::CurrentEntry() const {
    return currentNode_ ? FindEntry(currentNode_) : nullptr;
}

// ---- view ------------------------------------------------------------------------------

void COVTriggerDevice::RefreshDeviceCombo() {
    std::wstring options, currentName;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        std::map<std::wstring, int> taken;
        for (auto& [id, entry] : entries_) {
            const std::wstring name = GetNodeNameText(GetHost(), id);
            if (name.empty()) continue;
            std::wstring display = name;
            // Makes equal names distinct: three analyzers called "A" are listed as "A", "A_1" and
            // "A_2". Distinct names are needed because OnToolBarCommand finds the chosen node by
            // its displayed name alone.
            for (int counter = 1; taken.count(display); ++counter)
                display = name + L"_" + platform::FormatInt(counter);
            taken[display] = 1;
            entry.displayName = display;
            options += display + L";";
            if (id == currentNode_) currentName = display;
        }
    }
    if (!ploven_) return;
    if (!options.empty() && currentNode_) {
        // Drops the last semicolon, which would otherwise stand for an empty choice at the end of
        // the list.
        options.pop_back();
        ploven_->SetToolBarValue(L"tbCbDEVICE", L"OPTION", options.c_str());
        ploven_->SetToolBarValue(L"tbCbDEVICE", L"VALUE", currentName.c_str());
        ploven_->SetToolBarValue(L"tbBtOK", L"ENABLE", L"1");
    } else {
        ploven_->SetToolBarValue(L"tbCbDEVICE", L"OPTION", L"");
        ploven_->SetToolBarValue(L"tbCbDEVICE", L"VALUE", L"");
        ploven_->SetToolBarValue(L"tbBtOK", L"ENABLE", L"0");
    }
}

// Shows the current analyzer's trigger tree with its chosen trigger in bold. The values are
// collected under the lock and the view is filled after it. Without a current analyzer the
// fallback type and model above are used.
void COVTriggerDevice::ShowDeviceTriggers() {
    std::wstring type = L"LOGIC", options = L"LOGIC", model = L"Mervok";
    CTriggerBuilder* bold = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = entries_.find(currentNode_);
        if (it != entries_.end()) {
            Entry& e = it->second;
            type = e.type;
            options = e.options.empty() ? e.type : e.options;
            model = e.model;
            // An entry without a builder, new or just switched to another type, takes the type's
            // default here. This sets only the choice in the entry; sending is left to
            // CheckAndSend.
            if (!e.builder) e.builder = DefaultBuilder(type);
            bold = e.builder;
        } else {
            bold = DefaultBuilder(type);
        }
    }
    if (!ploven_) return;
    ploven_->SetToolBarValue(L"tbCbType", L"OPTION", options.c_str());
    ploven_->SetToolBarValue(L"tbCbType", L"VALUE", type.c_str());
    // With one type there is nothing to choose, so the box is hidden: options "LOGIC" and type
    // "LOGIC" are equal, while a list with a semicolon differs and shows it.
    ploven_->SetToolBarValue(L"tbCbType", L"HIDE", type == options ? L"1" : L"0");
    // The buttons depend on the clicked item; they stay off until the next item event calls
    // UpdateItemButtons.
    for (const wchar_t* b : {L"tbBtAdd", L"tbBtDel", L"tbBtInput", L"tbBtCustom"})
        ploven_->SetToolBarValue(b, L"ENABLE", L"0");
    const std::wstring text = BuildTriggerTree(type, model);
    if (!text.empty()) {
        ploven_->SetItems(text.c_str());
        // The new tree has to be in place first, since the bold mark goes to an item in it.
        if (bold) ploven_->SetItemBold(bold->itemId, TRUE);
    }
}

// Asks the node and returns what it wrote. The text stays empty when the node writes nothing, and
// SetBusList then keeps the former bus list.
std::wstring COVTriggerDevice::GetDeviceBusList(uint32_t node) {
    std::wstring list;
    SendToNode(node, TRIGGER_MSG_DATA_GET_LIST, MessageArg::OutText(&list), MessageArg::Void());
    return list;
}

void COVTriggerDevice::ShowBuilderProperties() {
    uint32_t node;
    CTriggerBuilder* b;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        node = currentNode_;
        b = current_;
    }
    if (!node || !b) return;
    // The bus list goes in before the properties are read, so the sheet shows the options and
    // choices that fit the node's present buses.
    b->SetBusList(GetDeviceBusList(node));
    const std::wstring text = b->GetPropertyXml();
    if (text.empty()) return;
    sheet_.ResetShown();
    sheet_.AddShownText(text);
    sheet_.Show();
}

// Turns toolbar and menu words into actions; an unknown word does nothing. Only the confirm button
// asks for a message when the check fails, because the user expects an answer there.
void COVTriggerDevice::OnToolBarCommand(const wchar_t* message, const wchar_t* value) {
    const std::wstring m = message ? message : L"";
    const std::wstring v = value ? value : L"";
    if (m == L"TB_BT_OK") {
        CheckAndSend(true);
    } else if (m == L"TB_CB_DEVICE") {
        {
            std::lock_guard<std::recursive_mutex> g(lock_);
            for (auto& [id, e] : entries_)
                if (e.displayName == v) currentNode_ = id;
        }
        ShowDeviceTriggers();
    } else if (m == L"TB_CB_TYPE") {
        {
            std::lock_guard<std::recursive_mutex> g(lock_);
            auto it = entries_.find(currentNode_);
            if (it != entries_.end()) {
                it->second.type = v;
                // A builder belongs to one type. The old choice is dropped, and ShowDeviceTriggers
                // puts in the default of the new type.
                it->second.builder = nullptr;
            }
        }
        ShowDeviceTriggers();
    } else if (m == L"INVOKE_NOTIFY_ACTIVE_VIEW") {
        ShowBuilderProperties();
    } else if (m == L"TB_BT_ADD") {
        AddBraxelTrigger();
    } else if (m == L"TB_BT_DEL") {
        DeleteBraxelTrigger();
    } else if (m == L"TB_BT_INPUT") {
        ImportBraxelTrigger();
    } else if (m == L"TB_BT_RENAME") {
        RenameBraxelTrigger();
    } else if (m == L"TB_BT_CUSTOM" || m == L"TB_BT_OUTPUT") {
        ExportCurrentTrigger();
    }
}

void COVTriggerDevice::Refuse(const std::wstring& why) {
    lastActionError_ = why;
    platform::MessageBox(nullptr, why, kTriggerCheckFailedCaption, MB_OK);
}

// The fallback type is the one ShowDeviceTriggers uses, so a trigger added without an analyzer
// lands in the tree that is shown.
std::wstring COVTriggerDevice::CurrentType() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto it = entries_.find(currentNode_);
    return it != entries_.end() ? it->second.type : L"LOGIC";
}

void COVTriggerDevice::SetCurrentBuilder(uint32_t item) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // An unknown item number makes current_ null. Builder takes the same lock again, which the
    // recursive mutex allows.
    current_ = Builder(item);
}

void COVTriggerDevice::GiveBusList(CTriggerBuilder& builder) {
    uint32_t node;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        node = currentNode_;
    }
    if (node) builder.SetBusList(GetDeviceBusList(node));
}

// Prepares a chart that belongs to no group yet; the caller owns it until AddTriggerItem. The
// number in the caption is the count of charts of the type, so with two present the new one ends
// in "_2".
std::unique_ptr<CBraxel> COVTriggerDevice::NewBraxel(const std::wstring& type) {
    auto b = std::make_unique<CBraxel>(L"", GetHost() ? GetHost()->frame : nullptr, GetCallBack());
    size_t before;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        before = groups_[L"AdvanceTrigger"][type].size();
    }
    b->caption = L"流程图触发_" + platform::FormatUInt(before);
    b->tip = L"流程图触发";
    // These words are rules, not labels: the toolbar, the context menu and the tests for deleting
    // and renaming search the item's MENU for them.
    b->menu = L"RENAME;CUSTOM;DELETE";
    return b;
}

uint32_t COVTriggerDevice::AddBraxelTrigger() {
    lastActionError_.clear();
    const std::wstring type = CurrentType();
    std::unique_ptr<CBraxel> b = NewBraxel(type);
    // A chart the user made stays in the tree even when its view could not be opened.
    if (!b->Init()) lastActionError_ = L"流程图触发视图无法打开";
    GiveBusList(*b);
    // The chart is still needed after its ownership has moved to items_, so the pointer is kept.
    // The view is opened after the chart is registered and has become the current one.
    CBraxel* raw = b.get();
    const uint32_t id = AddTriggerItem(std::move(b), L"AdvanceTrigger", type, L"AdvanceTrigger");
    SetCurrentBuilder(id);
    raw->ShowBraxelView();
    ShowDeviceTriggers();
    return id;
}

// Adds a chart from a file, asking for the file when none is given. Cancelling the dialog returns
// kNoItem without a message. The chart is registered only after the file has been read, so each
// earlier return simply destroys it.
uint32_t COVTriggerDevice::ImportBraxelTrigger(const std::wstring& given) {
    lastActionError_.clear();
    std::wstring path = given;
    if (path.empty()) {
        FileDialogRequest request;
        request.kind = FileDialogRequest::Open;
        request.defaultExt = kBraxelFileExtension;
        request.filter = std::wstring(kBraxelFileFilter) + L"||";
        request.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_FILEMUSTEXIST;
        const std::optional<std::wstring> chosen = ShowFileDialog(request);
        if (!chosen || chosen->empty()) return kNoItem;
        path = *chosen;
    }
    const std::wstring type = CurrentType();
    std::unique_ptr<CBraxel> b = NewBraxel(type);
    std::wstring error;
    // Here a view that cannot be opened ends the import, unlike in AddBraxelTrigger, where the new
    // chart is kept.
    if (!b->Init()) {
        Refuse(L"流程图触发视图无法打开");
        return kNoItem;
    }
    if (!b->OpenTrigFile(path, &error)) {
        // Nothing was added and nothing changed: the file is refused as a whole.
        Refuse(error);
        return kNoItem;
    }
    GiveBusList(*b);
    CBraxel* raw = b.get();
    const uint32_t id = AddTriggerItem(std::move(b), L"AdvanceTrigger", type, L"AdvanceTrigger");
    SetCurrentBuilder(id);
    raw->ShowBraxelView();
    ShowDeviceTriggers();
    return id;
}

bool COVTriggerDevice::DeleteBraxelTrigger() {
    lastActionError_.clear();
    uint32_t id;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        // Flow charts, and the items whose menu offers deleting (custom and device triggers).
        if (!current_) return false;
        const XmlNodeId item = FindItemElement(current_->itemId);
        // A flow chart passes whatever its MENU says; another item needs the word DELETE.
        // DeleteTriggerItem then tests the item's kind as well.
        if (!dynamic_cast<CBraxel*>(current_) &&
            (!Valid(item) ||
             Attr(catalogue_, item, L"MENU").find(L"DELETE") == std::wstring::npos))
            return false;
        id = current_->itemId;
    }
    if (!DeleteTriggerItem(id)) return false;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        current_ = nullptr;
    }
    ShowDeviceTriggers();
    return true;
}

bool COVTriggerDevice::RenameBraxelTrigger() {
    uint32_t id;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (!current_) return false;
        id = current_->itemId;
    }
    if (!ploven_) return false;
    // This only opens the label for editing. The new name comes back through OnItemRenamed, and
    // RenameItem decides whether it is taken.
    ploven_->EditItemLabel(id);
    return true;
}

// Searches from the trees downwards for the element's own id and returns the NAME of the tree that
// holds it, or an empty text when the item is not in the catalogue.
std::wstring COVTriggerDevice::TypeOfItem(uint32_t id) {
    const XmlNodeId item = FindItemElement(id);
    for (XmlNodeId tree : Children(catalogue_, 0))
        for (XmlNodeId items : Children(catalogue_, tree))
            for (XmlNodeId i : Children(catalogue_, items))
                if (i == item) return Attr(catalogue_, tree, L"NAME");
    return L"";
}

// Captions have to be distinct within one type, not across types. The item `except` may keep its
// own caption, and elements without an ID do not count because the view does not show them.
bool COVTriggerDevice::CaptionTaken(const std::wstring& type, const std::wstring& caption,
                                    uint32_t except) {
    const XmlNodeId tree = ChildNamed(catalogue_, 0, type);
    if (!Valid(tree)) return false;
    const std::wstring self = platform::FormatUInt(except);
    for (XmlNodeId items : Children(catalogue_, tree))
        for (XmlNodeId i : Children(catalogue_, items))
            if (Attr(catalogue_, i, L"CAPTION") == caption && Attr(catalogue_, i, L"ID") != self &&
                !Attr(catalogue_, i, L"ID").empty())
                return true;
    return false;
}

bool COVTriggerDevice::RenameItem(uint32_t id, const std::wstring& label) {
    lastActionError_.clear();
    std::lock_guard<std::recursive_mutex> g(lock_);
    CTriggerBuilder* b = Builder(id);
    const XmlNodeId item = FindItemElement(id);
    if (!b || !Valid(item)) return false;
    // Flow charts and the user's custom triggers can be renamed; the catalogue's own cannot.
    if (!dynamic_cast<CBraxel*>(b) &&
        Attr(catalogue_, item, L"MENU").find(L"RENAME") == std::wstring::npos) {
        lastActionError_ = L"该触发不能重命名";
        return false;
    }
    if (label.empty()) {
        Refuse(L"触发名称不能为空");
        return false;
    }
    if (CaptionTaken(TypeOfItem(id), label, id)) {
        Refuse(L"已经有名为 " + label + L" 的触发");
        return false;
    }
    // The name is kept in the builder, in the tree element and, for a chart, in the chart itself,
    // so all of them change together. For a custom trigger the tree's CAPTION is the one that is
    // saved, and it names the item in the next run too.
    b->caption = label;
    catalogue_.SetAttribute(item, L"CAPTION", label);
    if (auto* chart = dynamic_cast<CBraxel*>(b)) chart->SetCaption(label);
    return true;
}

// Exports the current builder: a flow chart to a file of the user's choice, a definition trigger
// to a new custom trigger in the tree. The result is the chart's own number or the number of the
// new item, and kNoItem when nothing was saved or the user cancelled.
uint32_t COVTriggerDevice::ExportCurrentTrigger(const std::wstring& given) {
    lastActionError_.clear();
    CTriggerBuilder* b;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        b = current_;
    }
    if (!b) return kNoItem;
    if (auto* chart = dynamic_cast<CBraxel*>(b)) {
        std::wstring path = given;
        if (path.empty()) {
            FileDialogRequest request;
            request.kind = FileDialogRequest::Save;
            request.defaultExt = kBraxelFileExtension;
            request.filter = std::wstring(kBraxelFileFilter) + L"||";
            request.flags = OFN_OVERWRITEPROMPT;
            const std::optional<std::wstring> chosen = ShowFileDialog(request);
            if (!chosen || chosen->empty()) return kNoItem;
            path = *chosen;
        }
        std::wstring error;
        if (!chart->ExportTo(path, &error)) {
            Refuse(L"保存流程图触发文件失败: " + error);
            return kNoItem;
        }
        return chart->itemId;
    }
    auto* tl = dynamic_cast<CTriggerSourceTL*>(b);
    if (!tl) {
        Refuse(L"该触发不能导出为自定义触发");
        return kNoItem;
    }
    // A definition trigger with its current values becomes a custom trigger of the user's.
    std::wstring text;
    tl->Export(text);
    if (text.empty()) {
        Refuse(L"无法读取触发定义 " + tl->Path());
        return kNoItem;
    }
    // The copy goes to the tree its original stands in. The current analyzer's type serves only
    // when the original is not in the catalogue.
    const std::wstring type = TypeOfItem(b->itemId).empty() ? CurrentType() : TypeOfItem(b->itemId);
    const std::filesystem::path folder =
        platform::WideToPath(GetSpecialFolderPath(XML_FOLDER_APPDATA, kUserTriggerFolder));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::path file;
    // Takes the first free number: with Custom_0.xml and Custom_1.xml present the new file is
    // Custom_2.xml, so an earlier custom trigger is not overwritten.
    for (unsigned n = 0;; ++n) {
        file = folder / ("Custom_" + std::to_string(n) + ".xml");
        if (!std::filesystem::exists(file, ec)) break;
    }
    CXMLDocument def(L"TRIGGER");
    std::wstring caption = b->caption + L"_自定义";
    // The first copy of "X" is "X_自定义", the next one "X_自定义_1". kNoItem stands for no exception,
    // as the copy has no number yet.
    for (unsigned n = 1; CaptionTaken(type, caption, kNoItem); ++n)
        caption = b->caption + L"_自定义_" + platform::FormatUInt(n);
    if (!def.LoadXml(text) || !def.SetAttribute(0, L"CAPTION", caption) ||
        !def.SaveFile(XML_FOLDER_NONE, platform::PathToWide(file))) {
        Refuse(L"无法保存自定义触发 " + platform::PathToWide(file));
        return kNoItem;
    }
    // The custom trigger gets a builder of its own on the saved file, so later edits of the copy
    // and of the original stay apart.
    auto custom = std::make_unique<CTriggerSourceTL>(platform::PathToWide(file));
    if (!custom->Init()) {
        Refuse(L"无法读取自定义触发 " + platform::PathToWide(file));
        return kNoItem;
    }
    custom->caption = caption;
    custom->image = b->image;
    custom->tip = b->tip;
    custom->menu = L"RENAME;DELETE";
    const uint32_t id =
        AddTriggerItem(std::move(custom), L"CustomTrigger", type, L"CustomTrigger");
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        const XmlNodeId item = FindItemElement(id);
        // AddTriggerItem writes no PATH. It is added here because the saved catalogue needs it:
        // without it the next run could not find the definition.
        if (Valid(item)) catalogue_.SetAttribute(item, L"PATH", platform::PathToWide(file));
    }
    ShowDeviceTriggers();
    return id;
}

void COVTriggerDevice::UpdateItemButtons(uint32_t id) {
    if (!ploven_) return;
    // The id may be that of a group, whose MENU offers adding and loading although no builder
    // stands behind it.
    const XmlNodeId item = FindItemElement(id);
    if (!Valid(item)) return;
    const std::wstring menu = Attr(catalogue_, item, L"MENU");
    auto has = [&](const wchar_t* w) { return menu.find(w) != std::wstring::npos ? L"1" : L"0"; };
    ploven_->SetToolBarValue(L"tbBtDel", L"ENABLE", has(L"DELETE"));
    ploven_->SetToolBarValue(L"tbBtCustom", L"ENABLE", has(L"CUSTOM"));
    ploven_->SetToolBarValue(L"tbBtAdd", L"ENABLE", has(L"ADD"));
    ploven_->SetToolBarValue(L"tbBtInput", L"ENABLE", has(L"INPUT"));
}

// Makes the item current and reacts to the event. For a group Builder gives null: no properties
// are shown and CheckAndSend returns at once, but the buttons are still set.
int COVTriggerDevice::OnItemEvent(uint32_t id, const wchar_t* event) {
    CTriggerBuilder* b;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        current_ = Builder(id);
        b = current_;
    }
    const std::wstring e = event ? event : L"";
    if (e == kPlovenItemClick && b) ShowBuilderProperties();
    if (e == kPlovenItemDoubleClick)
        if (auto* chart = dynamic_cast<CBraxel*>(b)) chart->ShowBraxelView();
    // The selection is tried silently after any event, so picking a trigger that compiles is
    // enough to send it to the analyzer.
    CheckAndSend(false);
    UpdateItemButtons(id);
    return 1;
}

// Fills the menu states by position. The words "RENAME;CUSTOM;DELETE" enable the delete, custom
// and rename entries and hide the other three. An item without words leaves `menu` untouched.
int COVTriggerDevice::GetItemMenu(uint32_t id, std::wstring* menu) {
    const XmlNodeId item = FindItemElement(id);
    const std::wstring words = Valid(item) ? Attr(catalogue_, item, L"MENU") : L"";
    if (words.empty() || !menu) return 1;
    std::wstring text = LoadHtmlResource(kMenuResource);
    for (const wchar_t* w : {L"ADD", L"DELETE", L"INPUT", L"OUTPUT", L"CUSTOM", L"RENAME"}) {
        const size_t at = text.find(L"%s");
        if (at == std::wstring::npos) break;
        // The inserted words contain no "%s", so the next search finds the next open place.
        text.replace(at, 2, words.find(w) != std::wstring::npos ? L"ENABLE" : L"HIDE");
    }
    *menu = text;
    return 1;
}

int COVTriggerDevice::OnItemRenamed(uint32_t id, const wchar_t* label) {
    return RenameItem(id, label ? label : L"") ? 1 : 0;
}

// ---- messages --------------------------------------------------------------------------

BOOL COVTriggerDevice::OnMessage(const MessageRecord& record) {
    const std::wstring name = MessageName(record.id);
    if (name == L"OV_MSG_TRIGGER_DEVICE_LOGIN") {
        OnDeviceLogin(record.sender, record.first.AsBool());
    } else if (name == L"OV_MSG_TRIGGER_BUILDOR_LOGIN") {
        OnBuilderLogin(record.sender, record.first.AsBool());
    } else if (name == L"OV_MSG_TRIGGER_SOURCE") {
        if (record.first.type == V_BSTR && record.first.AsText())
            OnTriggerSource(record.first.AsText());
    } else if (name == L"OV_MSG_TRIGGER_RANGER") {
        if (record.second.type == V_BSTR && record.second.AsText())
            OnTriggerRange(record.first.AsUInt32(), record.second.AsText());
    } else if (name == L"OV_MSG_TRIGGER_DEVICE_ACTIVE_MANAGER") {
        {
            std::lock_guard<std::recursive_mutex> g(lock_);
            // Only a registered analyzer can bring itself to the front; currentNode_ has to be a
            // key of entries_ or 0.
            if (!entries_.count(record.sender)) return TRUE;
            currentNode_ = record.sender;
        }
        ShowManagerPane();
        RefreshDeviceCombo();
        ShowDeviceTriggers();
    } else if (name == L"OV_MSG_TRIGGER_DEVICE_INFO_CHANGE") {
        bool shown = false;
        {
            std::lock_guard<std::recursive_mutex> g(lock_);
            auto it = entries_.find(record.sender);
            if (it == entries_.end()) return TRUE;
            RefreshDeviceEntry(it->second);
            shown = record.sender == currentNode_;
        }
        if (shown) ShowDeviceTriggers();
    }
    return TRUE;
}

void COVTriggerDevice::ShowManagerPane() {
    ProjectHost* host = GetHost();
    if (!view_ || !host || !host->frame) return;
    int shown = 0;
    ViewRequest visible{VIEW_REQ_IS_VISIBLE, reinterpret_cast<uintptr_t>(&shown), 0};
    // Asks for the pane's state first; the answer is written to `shown` through the request. A
    // pane that is visible already gets no show request.
    host->frame->RequestView(view_, &visible);
    if (shown) return;
    ViewRequest show{VIEW_REQ_SHOW, 0, 0};
    host->frame->RequestView(view_, &show);
}

void COVTriggerDevice::OnNodeChanged(uint32_t id, const wchar_t* attribute) {
    CBaseDevice::OnNodeChanged(id, attribute);
    if (!attribute || std::wstring(attribute) != L"NAME") return;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (!entries_.count(id)) return;
    }
    // The device list shows the analyzer under its new name.
    RefreshDeviceCombo();
}

// Adds or removes an analyzer. A second login of a known node and a logout of an unknown one leave
// the entries alone. When the current analyzer leaves, another registered one takes its place, so
// currentNode_ is 0 only while none is registered.
void COVTriggerDevice::OnDeviceLogin(uint32_t node, bool registered) {
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = entries_.find(node);
        if (registered && it == entries_.end()) {
            Entry& e = entries_[node];
            e.node = node;
            RefreshDeviceEntry(e);
        } else if (!registered && it != entries_.end()) {
            if (currentNode_ == node) currentNode_ = 0;
            entries_.erase(it);
        }
        if (!currentNode_ && !entries_.empty()) currentNode_ = entries_.begin()->first;
    }
    RefreshDeviceCombo();
    ShowDeviceTriggers();
}

// Finds the library for a kind of data. An entry without CHILDTYPE fits any child type, and the
// first fitting entry wins, so a special entry has to stand before a general one in the list.
std::wstring COVTriggerDevice::FindDataSourceBuilder(const std::wstring& sourceType,
                                                     const std::wstring& dataType,
                                                     const std::wstring& childType) const {
    const XmlNodeId source = ChildNamed(sources_, 0, sourceType);
    if (!Valid(source)) return L"";
    for (XmlNodeId entry : Children(sources_, source)) {
        const std::wstring child = Attr(sources_, entry, L"CHILDTYPE");
        if (Attr(sources_, entry, L"DATATYPE") == dataType && (child.empty() || child == childType))
            return Attr(sources_, entry, L"PATH");
    }
    return L"";
}

// Follows the SOURCE links and returns the DATATYPE at their end: if data set 7 names 3 and 3
// names no source, the type is that of 3. An unreadable step on the way gives an empty text.
std::wstring COVTriggerDevice::FindSourceDataType(uint32_t id) {
    // From the data set to the one it was made from, until one has no SOURCE; a chain that
    // loops back ends without a type.
    std::vector<uint32_t> seen;
    for (;;) {
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) return L"";
        seen.push_back(id);
        std::wstring info;
        BOOL got = FALSE;
        {
            const DataSetRef reader(factory_, id);
            if (!reader) return L"";
            got = reader->GetInfo(&info);
        }
        CXMLDocument doc(L"INFO");
        if (!got || !doc.LoadXml(info)) return L"";
        const XmlNodeId source = doc.GetChildByName(L"SOURCE");
        uint64_t next = 0;
        if (!Valid(source)) return Attr(doc, 0, L"DATATYPE");
        // Data set numbers have 32 bits. A larger number is refused, since the cast below would
        // cut it to that of another data set: 4294967297 would become 1.
        if (!platform::ParseUInt64Exact(Attr(doc, source, L"ID"), next) || next > 0xFFFFFFFFull)
            return L"";
        id = static_cast<uint32_t>(next);
    }
}

// Makes a data trigger from a request and returns its item number, or kNoItem when a step fails.
// The type at the origin of the data selects the tree, and together with the request's DATATYPE
// and CHILDTYPE it selects the library.
uint32_t COVTriggerDevice::OnTriggerSource(const std::wstring& request) {
    CXMLDocument doc(L"REQUEST");
    uint64_t number = 0;
    if (!factory_ || !doc.LoadXml(request) ||
        !platform::ParseUInt64Exact(Attr(doc, 0, L"ID"), number) || number > 0xFFFFFFFFull)
        return kNoItem;
    const uint32_t id = static_cast<uint32_t>(number);
    DataSetRef data(factory_, id);
    if (!data) return kNoItem;
    const std::wstring sourceType = FindSourceDataType(id);
    const std::wstring path =
        sourceType.empty() ? L""
                           : FindDataSourceBuilder(sourceType, Attr(doc, 0, L"DATATYPE"),
                                                   Attr(doc, 0, L"CHILDTYPE"));
    if (path.empty()) return kNoItem;
    // From here the builder holds the data set and gives it back when it goes.
    auto b = std::make_unique<CTriggerSourceData>(std::move(data), request, path);
    b->caption = L"数据触发";
    b->tip = L"数据触发";
    b->menu = L"DELETE";
    if (!b->Init()) return kNoItem;
    uint32_t item;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        // The type needs a DataTrigger group from the catalogue. Without this test the builder
        // would be registered with no element in the tree to select it by.
        if (!groups_[L"DataTrigger"].count(sourceType)) return kNoItem;
        item = AddTriggerItem(std::move(b), L"DataTrigger", sourceType, L"DataTrigger");
    }
    ShowDeviceTriggers();
    return item;
}

uint32_t COVTriggerDevice::OnTriggerRange(uint32_t id, const std::wstring& range) {
    // A range a view chose ("设置为触发"): a data trigger on the value the data has where the
    // range begins, made the current trigger and sent to the analyzer as a click on it would.
    CXMLDocument asked(L"RANGER");
    int64_t begin = 0, end = 0;
    if (!factory_ || !asked.LoadXml(range) ||
        !platform::ParseInt64Exact(Attr(asked, 0, L"BEGIN"), begin) ||
        !platform::ParseInt64Exact(Attr(asked, 0, L"END"), end))
        return kNoItem;
    // The range may have been drawn backwards: BEGIN 900 and END 400 become 400 to 900.
    if (end < begin) std::swap(begin, end);
    std::wstring info;
    {
        const DataSetRef data(factory_, id);
        if (!data) return kNoItem;
        data->GetInfo(&info);
    }
    CXMLDocument described(L"INFO");
    if (!described.LoadXml(info)) return kNoItem;
    // POSITION is held at 0 or above while BEGIN keeps its sign: a range from -50 to 200 gives
    // POSITION 0, BEGIN -50 and END 200.
    const std::wstring request =
        L"<REQUEST ID=\"" + platform::FormatUInt(id) + L"\" DATATYPE=\"" +
        EscapeXmlText(Attr(described, 0, L"DATATYPE")) + L"\" CHILDTYPE=\"" +
        EscapeXmlText(Attr(described, 0, L"CHILDTYPE")) + L"\" POSITION=\"" +
        platform::FormatInt(std::max<int64_t>(begin, 0)) + L"\" BEGIN=\"" +
        platform::FormatInt(begin) + L"\" END=\"" + platform::FormatInt(end) + L"\"/>";
    const uint32_t item = OnTriggerSource(request);
    if (item == kNoItem) return kNoItem;
    ShowManagerPane();
    // The new trigger has to be current before the next two calls, since both work on current_.
    // The bus list that ShowBuilderProperties fetches thus reaches the builder before the check.
    SetCurrentBuilder(item);
    ShowBuilderProperties();
    CheckAndSend(true);
    return item;
}

std::wstring COVTriggerDevice::GetBuilderInfo(uint32_t node) {
    std::wstring text;
    SendToNode(node, TRIGGER_MSG_BUILDOR_GET_INFO, MessageArg::OutText(&text), MessageArg::Void());
    return text;
}

void COVTriggerDevice::OnBuilderLogin(uint32_t node, bool registered) {
    // Detached builders carry node 0, so a login from 0 would be taken for one of them.
    if (node == 0) return;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        for (auto& [id, b] : items_) {
            auto* device = dynamic_cast<CDeviceTriggerBuilder*>(b.get());
            if (!device || device->Node() != node) continue;
            // A node known already only refreshes; one that leaves leaves its builder behind,
            // detached, with its library's own values.
            if (!registered) device->Detach();
            return;
        }
    }
    if (!registered) return;
    // The node is asked for its information without the lock held.
    auto b = std::make_unique<CDeviceTriggerBuilder>(
        node, [this](uint32_t n) { return GetBuilderInfo(n); });
    // The result is not tested here: a failed Init leaves the type empty, and the test below then
    // drops the builder.
    b->Init();
    const std::wstring type = b->Type();
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (type.empty() || !groups_[L"DeviceTrigger"].count(type)) return;
        b->caption = GetNodeNameText(GetHost(), node);
        if (b->caption.empty()) b->caption = L"设备触发";
        b->tip = L"设备触发";
        b->menu = L"DELETE";
        AddTriggerItem(std::move(b), L"DeviceTrigger", type, L"DeviceTrigger");
    }
    ShowDeviceTriggers();
}

// Reads what the analyzer says about itself. An answer that does not parse or has no TRIGGER
// leaves type, options, model and rate as they were. The whole document is kept in the entry
// because SendTriggerToDevice sends it back with the text added.
void COVTriggerDevice::RefreshDeviceEntry(Entry& entry) {
    std::wstring text;
    SendToNode(entry.node, TRIGGER_MSG_DEVICE_GET_INFO, MessageArg::OutText(&text),
               MessageArg::Void());
    if (!entry.info->LoadXml(text)) return;
    const XmlNodeId trigger = entry.info->GetChildByName(L"TRIGGER");
    if (!Valid(trigger)) return;
    entry.type = Attr(*entry.info, trigger, L"VALUE");
    entry.options = Attr(*entry.info, trigger, L"OPTIONS");
    entry.model = Attr(*entry.info, trigger, L"DEVICE");
    // A rate of 0 means not given; CompileCheck then uses the default of the model.
    entry.rate = 0;
    double rate = 0;
    if (platform::ParseDoubleExact(Attr(*entry.info, trigger, L"RATE"), rate) && rate > 0)
        entry.rate = rate;
}

// ---- check and send --------------------------------------------------------------------

CompileCheckResult COVTriggerDevice::CompileCheck(CTriggerBuilder& builder,
                                                  const std::wstring& model, double rate) {
    TriggerCompileRequest target = CompileTargetOf(model);
    if (rate > 0) target.rate = rate;
    target.program = options_.compiler;
    target.timeout_ms = options_.timeoutMs;
    // The compiler runs on a thread of its own; the window goes on serving meanwhile.
    IMainFrameHost* frame = GetHost() ? GetHost()->frame : nullptr;
    return Orvane3::CompileCheck(builder, target, [frame](const TriggerCompileRequest& request) {
        std::atomic<bool> done{false};
        TriggerCompileResult r;
        // The worker writes its result first, then the flag, then wakes the pump. Woken before the
        // flag was set, the pump could find nothing done and go on waiting.
        std::thread worker([&] {
            r = CompileTriggerText(request);
            done = true;
            if (frame) frame->WakePump();
        });
        if (frame) frame->PumpUntil([&] { return done.load(); });
        // The worker uses the request and the result by reference, so it has to end before either
        // goes away. Without a frame this join is the whole wait.
        worker.join();
        return r;
    });
}

// Compiles the current trigger for the current analyzer and sends it when it passes. The result is
// true only when the analyzer took the message. A failed check leaves the entry's builder as it
// was.
bool COVTriggerDevice::CheckAndSend(bool showMessage) {
    // One check at a time: a click while the compiler runs waits for the next one.
    if (checking_.exchange(true)) return false;
    // Clears the flag on each way out, early returns included; a flag left set would block all
    // later checks.
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{checking_};
    CTriggerBuilder* builder;
    uint32_t node;
    std::wstring model;
    double rate = 0;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = entries_.find(currentNode_);
        // Both an analyzer and a selected builder are needed. The node number is copied, and the
        // entry is looked up again after each stretch without the lock, because it may have been
        // erased meanwhile.
        if (it == entries_.end() || !current_) return false;
        builder = current_;
        node = currentNode_;
        model = it->second.model;
    }
    // The node's rate as it stands now (the user may have changed it since it registered).
    {
        std::wstring text;
        SendToNode(node, TRIGGER_MSG_DEVICE_GET_INFO, MessageArg::OutText(&text),
                   MessageArg::Void());
        CXMLDocument info(L"INFO");
        const XmlNodeId trigger = info.LoadXml(text) ? info.GetChildByName(L"TRIGGER") : 0;
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = entries_.find(node);
        if (it != entries_.end()) {
            // A node that names no rate is checked at its model's default.
            double now = 0;
            // Without a TRIGGER element in the answer the last known rate stays; with one, a
            // missing, unreadable or non-positive RATE becomes 0.
            if (Valid(trigger))
                it->second.rate =
                    platform::ParseDoubleExact(Attr(info, trigger, L"RATE"), now) && now > 0 ? now
                                                                                             : 0;
            rate = it->second.rate;
        }
    }
    // A flow chart writes the channel masks of its buses into its text: the node's buses as
    // they are now.
    if (dynamic_cast<CBraxel*>(builder)) builder->SetBusList(GetDeviceBusList(node));
    // No lock while the compiler runs: messages and view events go on meanwhile.
    const CompileCheckResult r = CompileCheck(*builder, model, rate);
    // The compiler's own message is kept here even for a silent check, while the message box shows
    // the reason in the user's words.
    lastCheckError_ = r.error;
    if (!r.ok) {
        if (showMessage)
            platform::MessageBox(nullptr, std::wstring(kTriggerCheckFailedText) + L"\n" + r.reason,
                                 kTriggerCheckFailedCaption, MB_OK);
        return false;
    }
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto it = entries_.find(node);
    bool known = false;
    // The pointer is only compared with those in items_, not followed, as the builder may be gone
    // by now.
    for (auto& [id, b] : items_) known = known || b.get() == builder;
    // The node left or the builder was deleted while the compiler ran.
    if (it == entries_.end() || !known) return false;
    // The bold mark moves from the former trigger to the new one, and only after the check has
    // passed.
    if (ploven_ && it->second.builder) ploven_->SetItemBold(it->second.builder->itemId, FALSE);
    it->second.builder = builder;
    if (ploven_) ploven_->SetItemBold(builder->itemId, TRUE);
    return SendTriggerToDevice(it->second);
}

// Writes the trigger text into the analyzer's own information and sends the whole document back to
// it. The text is made anew by CheckText, so it carries the same step name and actions as the one
// that was compiled.
bool COVTriggerDevice::SendTriggerToDevice(Entry& entry) {
    if (!entry.builder) return false;
    const std::wstring text = CheckText(*entry.builder);
    if (text.empty()) return false;
    // The TL element stays in the entry's document after the send, so a later send replaces its
    // VALUE and adds no second element.
    XmlNodeId tl = entry.info->GetChildByName(L"TL");
    // Without a TL element the text would never reach the node while the send succeeds.
    if (!Valid(tl)) tl = entry.info->AppendXml(L"<TL VALUE=\"\"/>", 0);
    if (!Valid(tl) || !entry.info->SetAttribute(tl, L"VALUE", text)) return false;
    std::wstring xml, ignored;
    entry.info->GetXml(xml);
    const uint32_t node = entry.node;
    return SendToNode(node, TRIGGER_MSG_DEVICE_SET_INFO, MessageArg::Text(xml.c_str()),
                      MessageArg::OutText(&ignored)) != FALSE;
}
