/*
 * Shows the versions of the program's modules in a list view, with one combo box for the group and
 * a second for its sub-group. Init opens the view and Attach connects the list, but the files are
 * read only when the view first becomes active. Build then walks the XML catalogue into a tree of
 * groups, each holding its rows as ready-made list XML. A combo box choice only moves the
 * one-based indexes group_ and subGroup_, and ShowRows sends the matching rows to the list without
 * reading the files again.
 */
#include "Orvane/version/VersionManager.h"

#include <libxml/tree.h>

#include <algorithm>
#include <atomic>

#include "Orvane/framework/ProjectHost.h"
#include "Orvane/version/ModuleVersion.h"
#include "common/IView.h"
#include "common/MainFrameHost.h"
#include "common/Resource.h"
#include "common/pictures/Pictures.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace Orvane3 {

namespace fs = std::filesystem;

namespace {

// The catalogue of modules: groups (at most two deep) of files, and folders whose libraries
// are listed (AUTO "1"; ONLAYCHILD "1": only those in sub-folders).
ORVANE_HTML_RESOURCE(kVersionCatalogueResource, R"(<?xml version="1.0"  encoding="GB2312" ?>
<MODULEELIST>
 <GROUP CAPTION="系统模块">
  <ITEM CAPTION="Orvane" PATH="Orvane"/>
  <ITEM CAPTION="Tessaly" PATH="Devices/Logic/Tessaly"/>
  <ITEM CAPTION="Trigger" PATH="Trigger/Trigger"/>
  <ITEM CAPTION="Quorril.so" PATH="Quorril.so"/>
  <ITEM CAPTION="Storage.so" PATH="Storage.so"/>
  <ITEM CAPTION="Quillan.so" PATH="Devices/Logic/Quillan.so"/>
  <ITEM CAPTION="Grendal.so" PATH="Devices/Logic/Grendal.so"/>
  <ITEM CAPTION="Torvik.so" PATH="Devices/Logic/Torvik.so"/>
 </GROUP>
 <GROUP CAPTION="视图模块" PATH="Views" AUTO="1">
  <ITEM CAPTION="Pallix.so" PATH="Pallix.so"/>
 </GROUP>
 <GROUP CAPTION="设备组件">
  <ITEM CAPTION="Nimrel.so" PATH="Plug/Logic/Nimrel.so"/>
  <ITEM CAPTION="Haldor.so" PATH="Devices/Haldor.so"/>
  <ITEM CAPTION="Thessen.so" PATH="Devices/Logic/Thessen.so"/>
  <ITEM CAPTION="Ulvar.so" PATH="Devices/Logic/Ulvar.so"/>
  <ITEM CAPTION="Rundel.so" PATH="DataProcess/Rundel.so"/>
 </GROUP>
 <GROUP CAPTION="硬件交互">
  <GROUP CAPTION="LOGIC" PATH="Devices/Logic" AUTO="1" ONLAYCHILD="1"/>
 </GROUP>
 <GROUP CAPTION="分析插件">
  <GROUP CAPTION="LOGIC" PATH="Plug/Logic/Plug" AUTO="1" ONLAYCHILD="0"/>
 </GROUP>
 <GROUP CAPTION="特殊触发">
  <GROUP CAPTION="LOGIC" PATH="Trigger/Logic" AUTO="1" ONLAYCHILD="0"/>
 </GROUP>
 <GROUP CAPTION="处理器">
  <GROUP CAPTION="通用">
   <ITEM CAPTION="Bexlan.so" PATH="DataProcess/Bexlan.so"/>
  </GROUP>
  <GROUP CAPTION="数据转换"/>
  <GROUP CAPTION="LOGIC" PATH="DataProcess/Logic" AUTO="1" ONLAYCHILD="0"/>
 </GROUP>
 <GROUP CAPTION="查找模块" PATH="Find" AUTO="1" ONLAYCHILD="0"/>
 <GROUP CAPTION="测量模块" PATH="Measure" AUTO="1" ONLAYCHILD="0"/>
 <GROUP CAPTION="统计模块" PATH="Statistics" AUTO="1" ONLAYCHILD="0"/>
</MODULEELIST>
)");

// The list: the group and type choices above three columns (the first column's name is the
// list's own, NANE).
ORVANE_HTML_RESOURCE(kVersionListConfigResource, R"(<?xml version="1.0"  encoding="GB2312" ?>
<LCINFO>
 <TOOLBAR>
  <SUBTOOLBAR NAME="tbVersion">
   <TOOLBARCTRL NAME="tbCbDEVICE" TYPE="COMBOBOX" CAPTION="功能类别" WIDTH="120" ENABLE="1" MSG="TB_CB_DEVICE" TIP="功能类别"/>
   <TOOLBARCTRL NAME="tbCbType" TYPE="COMBOBOX" CAPTION="适用类型" WIDTH="100" ENABLE="0" MSG="TB_CB_TYPE" TIP="适用类型"/>
  </SUBTOOLBAR>
 </TOOLBAR>
 <COLUMNS>
  <COLUMNNODE NAME="NANE" TYPE="TEXT" TITLE="名称" WIDTH="60" ALIGNMENT="0" ENABLE="0"/>
  <COLUMNNODE NAME="VERSION" TYPE="TEXT" TITLE="版本" WIDTH="80" ALIGNMENT="0" ENABLE="0"/>
  <COLUMNNODE NAME="DESCRIPTION" TYPE="TEXT" TITLE="说明" WIDTH="200" ALIGNMENT="0" ENABLE="0"/>
 </COLUMNS>
 <STYLE SHOWTOOLBAR="1"/>
</LCINFO>
)");

constexpr const wchar_t* kOpenViewXml =
    L"<VIEW NAME=\"MarkView\" GUID=\"{4517fc0e-2862-4150-8193-99a9d2e463e2}\" "
    L"CAPTION=\"版本管理\" FRAMETYPE=\"PANE_LEFT\"/>";

// Row ids count across every list of the process, from 1.
std::atomic<int32_t> g_next_row{1};

std::wstring Attribute(const xmlNode* node, std::wstring_view name) {
    std::wstring text;
    GetAttributeText(node, name, text);
    return text;
}

// Only the value is escaped, so the column must be a plain name that needs no escaping.
std::wstring Field(const wchar_t* column, const std::wstring& value) {
    return std::wstring(L"<LISTFIELD COLUMNNAME=\"") + column + L"\" VALUE=\"" +
           EscapeXmlText(value) + L"\"/>";
}

// Builds the option text of a combo box: the sub-groups of "处理器" give "通用;数据转换;LOGIC". A name
// containing ';' would blur the borders between options.
std::wstring Joined(const std::vector<CVersionManager::Group>& groups) {
    std::wstring text;
    for (const CVersionManager::Group& g : groups) {
        if (!text.empty()) text += L";";
        text += g.name;
    }
    return text;
}

// The length test comes first because size() - 3 would wrap for shorter names. "A.SO" matches,
// while "a.so.1" does not.
bool EndsWithSo(const std::wstring& name) {
    return name.size() >= 3 && platform::AsciiLower(name.substr(name.size() - 3)) == L".so";
}

}  // namespace

CVersionManager::CVersionManager() : catalogue_(LoadHtmlResource(kVersionCatalogueResource)) {}

// The host may be gone already: the project closes the view (Close) while the frame lives.
CVersionManager::~CVersionManager() = default;

BOOL CVersionManager::Init(IMainFrameHost* host) {
    if (host == nullptr) return FALSE;
    host_ = host;
    IView* view = nullptr;
    IPallixManager* list = nullptr;
    OpenListView(host_, kOpenViewXml, &view, &list);
    if (view == nullptr) return FALSE;
    // Stored before the list is checked, since Close below needs it to close a view that came
    // without a list.
    view_ = view;
    if (HBITMAP icon = LoadPicture("Orvane", 184)) {
        ViewRequest request{VIEW_REQ_SET_ICON, reinterpret_cast<uintptr_t>(icon), 0};
        host_->RequestView(view_, &request);
    }
    if (list == nullptr) {
        Close();
        return FALSE;
    }
    return Attach(list);
}

BOOL CVersionManager::Attach(IPallixManager* list) {
    if (list == nullptr) return FALSE;
    list_ = list;
    // The callback is set before Init, so an event the list raises during its set-up can already
    // reach this object.
    list_->SetCallBack(this);
    return list_->Init(LoadHtmlResource(kVersionListConfigResource).c_str(), nullptr);
}

// Clearing list_ before the view closes makes OnInvoke, OnToolBarCommand and ShowRows return early
// should closing trigger them. A second call does nothing, as view_ is null by then.
void CVersionManager::Close() {
    // The list goes with its view.
    list_ = nullptr;
    if (view_ != nullptr && host_ != nullptr) host_->CloseView(view_);
    view_ = nullptr;
}

// Filling waits for the first activation, so opening the view costs no file reads. built_ keeps
// later activations from scanning again and from resetting the user's choice.
int CVersionManager::OnInvoke(const wchar_t* event, intptr_t, intptr_t) {
    if (event == nullptr || std::wstring_view(event) != L"INVOKE_NOTIFY_ACTIVE_VIEW" || built_ ||
        list_ == nullptr) {
        return 0;
    }
    Build();
    list_->SetToolBarValue(L"tbCbDEVICE", L"OPTION", Joined(groups_).c_str());
    if (!groups_.empty()) list_->SetToolBarValue(L"tbCbDEVICE", L"VALUE", groups_[0].name.c_str());
    // The first catalogue group holds files only, so there is no type to choose yet.
    list_->SetToolBarValue(L"tbCbType", L"ENABLE", L"0");
    ShowRows();
    built_ = true;
    return 0;
}

void CVersionManager::OnToolBarCommand(const wchar_t* message, const wchar_t* value) {
    if (list_ == nullptr || message == nullptr) return;
    // A null value counts as empty text, which matches no caption in the catalogue.
    const std::wstring_view chosen = value != nullptr ? value : L"";
    const std::wstring_view msg = message;
    if (msg == L"TB_CB_DEVICE") {
        // The box reports a caption, not a position, so the first group of that name is taken. An
        // unknown name leaves the current group in place.
        for (size_t i = 0; i < groups_.size(); ++i) {
            if (groups_[i].name == chosen) {
                group_ = i + 1;
                break;
            }
        }
        // The two arms yield one temporary vector, a copy of the sub-groups, which the const
        // reference keeps alive to the end of the block.
        const std::vector<Group>& subs =
            group_ <= groups_.size() ? groups_[group_ - 1].groups : std::vector<Group>();
        // A single sub-group leaves nothing to choose: "硬件交互" has only "LOGIC", so the type box
        // goes off and ShowRows shows that one directly.
        if (subs.size() > 1) {
            list_->SetToolBarValue(L"tbCbType", L"OPTION", Joined(subs).c_str());
            subGroup_ = 1;
            list_->SetToolBarValue(L"tbCbType", L"VALUE", subs[0].name.c_str());
            list_->SetToolBarValue(L"tbCbType", L"ENABLE", L"1");
        } else {
            list_->SetToolBarValue(L"tbCbType", L"ENABLE", L"0");
        }
    } else if (msg == L"TB_CB_TYPE" && group_ <= groups_.size()) {
        const std::vector<Group>& subs = groups_[group_ - 1].groups;
        for (size_t i = 0; i < subs.size(); ++i) {
            if (subs[i].name == chosen) {
                subGroup_ = i + 1;
                break;
            }
        }
    }
    ShowRows();
}

void CVersionManager::ShowRows() {
    if (list_ == nullptr || group_ == 0 || group_ > groups_.size()) return;
    const Group& group = groups_[group_ - 1];
    const size_t n = group.groups.size();
    // The index may come from a larger group. After the third type of "处理器", switching to "硬件交互"
    // leaves 3 against one sub-group, and it falls back to 1.
    if (n < subGroup_) subGroup_ = 1;
    // Once a group has sub-groups, its own rows are not shown, so a catalogue group should hold
    // either files or sub-groups, not both.
    const Group& shown = n > 0 ? group.groups[subGroup_ - 1] : group;
    // The rows are already XML with their values escaped in Field; escaping them again would turn
    // the markup into text.
    const std::wstring text =
        L"<LCDATA NAME=\"" + EscapeXmlText(shown.name) + L"\">" + shown.rows + L"</LCDATA>";
    list_->DeleteAllItems();
    list_->AddItems(text.c_str());
}

void CVersionManager::Build() {
    groups_.clear();
    // A base folder that is already set is kept; the program's folder is only the default.
    if (base_.empty()) base_ = platform::ProgramDir();
    CXMLDocument doc(L"LIST");
    // A catalogue that does not parse leaves groups_ empty, and ShowRows then returns without
    // touching the list.
    if (!doc.LoadXml(catalogue_)) return;
    // Stands in as parent of the top-level groups. Only its groups are kept, so an ITEM placed
    // outside every GROUP would be read but not shown.
    Group root;
    for (const xmlNode* n = doc.GetNode(0)->children; n; n = n->next) AddElement(n, root);
    groups_ = std::move(root.groups);
}

// The element must point to an xmlNode, as it is cast back without a check. Recursion follows the
// nesting of GROUP elements, and anything that is neither ITEM nor GROUP is skipped with its
// children.
void CVersionManager::AddElement(const void* element, Group& parent) {
    const auto* node = static_cast<const xmlNode*>(element);
    if (IsElement(node, "ITEM")) {
        // An ITEM path starts at base_, not at the PATH of its group: "Pallix.so" inside the
        // "Views" group means base_/Pallix.so.
        AddRow(base_ / platform::WideToPath(Attribute(node, L"PATH")), Attribute(node, L"CAPTION"),
               parent);
        return;
    }
    if (!IsElement(node, "GROUP")) return;
    Group group;
    group.name = Attribute(node, L"CAPTION");
    // Scanned files come before the items listed inside the same group, because the children are
    // handled afterwards.
    if (Attribute(node, L"AUTO") == L"1") {
        Scan(base_ / platform::WideToPath(Attribute(node, L"PATH")), group,
             Attribute(node, L"ONLAYCHILD") == L"1");
    }
    for (const xmlNode* child = node->children; child; child = child->next) {
        AddElement(child, group);
    }
    // Added even when empty, so "数据转换" stays a choice in the type box without any files. The group
    // is moved in only once complete.
    parent.groups.push_back(std::move(group));
}

// Adds the libraries of a folder and everything below it to one flat group. The flag holds back
// only the files lying directly in the first folder: for "Devices/Logic" a library there is left
// out, while one in a sub-folder is taken.
void CVersionManager::Scan(const fs::path& folder, Group& group, bool subFoldersOnly) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // A missing folder sets the error code and yields no entries; an error midway ends the loop
    // but keeps those already collected.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(*it);
    }
    // A stable order, whatever the file system gives.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return a.path().filename() < b.path().filename();
              });
    for (const fs::directory_entry& entry : entries) {
        // Folders are entered whole; a link to a folder is not followed (no loops).
        if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
            // Passes false so that the libraries inside the sub-folder are taken. Their rows land
            // at the folder's place in the name order.
            Scan(entry.path(), group, false);
            continue;
        }
        const std::wstring name = platform::PathToWide(entry.path().filename());
        // A link to a library is listed like the library itself. A link to a folder that happens
        // to end in ".so" gets no row, since Load accepts only regular files.
        if (!subFoldersOnly && EndsWithSo(name)) AddRow(entry.path(), name, group);
    }
}

void CVersionManager::AddRow(const fs::path& file, const std::wstring& caption, Group& group) {
    CModuleVersion version;
    // A file that is missing or has no version note gets no row and uses up no id, so the
    // catalogue may name modules that are not installed.
    if (!version.Load(file)) return;
    const int32_t id = g_next_row++;
    // Rows are appended as text in call order, which is the order the list receives. A string
    // absent from the note becomes an empty cell.
    group.rows += L"<LISTITEM ITEMID=\"" + std::to_wstring(id) + L"\">" + Field(L"NANE", caption) +
                  Field(L"VERSION", version.GetString(L"FileVersion")) +
                  Field(L"DESCRIPTION", version.GetString(L"FileDescription")) + L"</LISTITEM>";
}

}  // namespace Orvane3
