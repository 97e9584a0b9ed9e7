/*
 * Runs a dialog page with three choices (a device, a plug-in and a view) and turns them into
 * linked nodes of the project. Prepare loads the form and fills the choice lists, Show displays
 * it, and the page's messages arrive in OnToolBarCommand, which records the chosen option texts.
 * On the finish message, Finish looks those texts up in the lists, adds the nodes and links them.
 * Because the dialog is modal, the flags that Finish reads and sets must be in place before Show
 * is called.
 */
#include "Orvane/project/ProjectWizard.h"

#include "Orvane/framework/InfoXml.h"
#include "Orvane/project/OVProject.h"
#include "common/MainFrameHost.h"
#include "platform/number.h"

namespace {

// The choices' controls: the first control of the first three rows of the form's tool bar.
constexpr XmlNodeId kChoiceNodes[3] = {0x10101, 0x10201, 0x10301};
constexpr uint32_t kDataSourceType = 600001;
constexpr uint32_t kBusSplitType = 500001;
constexpr uint32_t kWaveformViewType = 300001;

// Empty entries inside the list are kept, so that option k and value k stay paired: "a;;b;" gives
// "a", "" and "b". The closing separator adds no entry.
std::vector<std::wstring> Tokens(const std::wstring& list) {
    std::vector<std::wstring> tokens;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(L';', start);
        if (end == std::wstring::npos) end = list.size();
        tokens.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return tokens;
}

// Appends one option and its value to the lists.
void Offer(CProjectWizard::Choice& c, const std::wstring& option, const std::wstring& value) {
    // The two lists differ in form: options have no closing separator, values do. Offering "[X]"
    // with value 7 to "A;B" and "1;2;" gives "A;B;[X]" and "1;2;7;". Values that lack the closing
    // separator get it first, or two numbers would run together.
    c.options += (c.options.empty() ? L"" : L";") + option;
    if (!c.values.empty() && c.values.back() != L';') c.values += L";";
    c.values += value + L";";
}

}  // namespace

bool CProjectWizard::Open() {
    // The view is created once and reused by later calls.
    if (form_ != nullptr) return true;
    ProjectHost* host = project_.GetProjectHost();
    if (host == nullptr || host->frame == nullptr) return false;
    Orvane3::IView* view = nullptr;
    OpenDeviceView(kWizardViewXml, &view, host);
    if (view == nullptr) return false;
    SetDeviceViewIcon(view, 190, host);
    void* answer = nullptr;
    // The layout view answers -1 even when it hands its interface out.
    if (!host->frame->QueryViewInterface(view, Orvane3::kGorlanInterfaceName, &answer) ||
        answer == nullptr) {
        // The event carries the address of a name pointer, not the name itself, hence the local
        // variable. Success is judged by answer, not by the event's result.
        const wchar_t* name = Orvane3::kGorlanInterfaceName;
        view->OnEvent(Orvane3::VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                      reinterpret_cast<LPARAM>(&answer));
    }
    if (answer == nullptr) return false;
    // Both members are set only after the interface is in hand, so a form_ that is not null means
    // view_ is set too.
    view_ = view;
    form_ = static_cast<Orvane3::IOVGorlan*>(answer);
    form_->SetCallBack(this);
    return true;
}

bool CProjectWizard::Prepare(bool offerNodes) {
    // Starts from empty choices, so nodes offered or picked in an earlier run do not carry over.
    choices_ = {};
    const bool loaded = !formText_.empty() ? doc_.LoadXml(formText_) != FALSE
                                           : doc_.LoadFile(kWizardFile, XML_FOLDER_PROGRAM) != FALSE;
    if (!loaded) {
        // The choices are still empty here, so Finish would find no device number and make
        // nothing.
        doc_.LoadXml(L"<INFO/>");
        return false;
    }
    for (int n = 0; n < 3; ++n) {
        Choice& c = choices_[n];
        doc_.GetAttribute(kChoiceNodes[n], L"OPTION", c.options);
        doc_.GetAttribute(kChoiceNodes[n], L"OPVALUE", c.values);
        const std::vector<std::wstring> options = Tokens(c.options);
        // The first option counts as chosen until the page reports another, so finishing without
        // touching a list uses it.
        c.chosen = options.empty() ? L"" : options.front();
    }
    if (!offerNodes) return true;

    // The nodes the project holds may be chosen instead of new ones.
    InfoDocument nodes;
    if (nodes.Load(project_.GetDeviceListText())) {
        for (const XmlElement& e : nodes.Elements(L"ITEM")) {
            uint32_t id = 0;
            uint32_t type = 0;
            if (!ParseUInt32Text(e.Get(L"ID"), id) || !ParseUInt32Text(e.Get(L"TYPE"), type)) {
                continue;
            }
            // The brackets do more than decorate: Finish takes a "]" in the chosen text as the
            // sign that the value is the id of an existing node, not a type to create.
            const std::wstring option = L"[" + e.Get(L"NAME") + L"]";
            if (type <= 199999 || type == kBusSplitType) Offer(choices_[0], option, std::to_wstring(id));
            if (type == kWaveformViewType) Offer(choices_[2], option, std::to_wstring(id));
        }
    }
    // The plug-in: an entry of value 0 means none; offered so, the page shows no choice.
    Choice& plug = choices_[1];
    const std::vector<std::wstring> values = Tokens(plug.values);
    const std::vector<std::wstring> options = Tokens(plug.options);
    // Index 0 stands both for no such entry and for one in first place, which is already the
    // default choice. With values "5;6;0;" none becomes 2, the control is disabled and the third
    // option is chosen.
    std::size_t none = 0;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (values[k] == L"0") {
            none = k;
            break;
        }
    }
    doc_.SetAttribute(kChoiceNodes[1], L"ENABLE", none > 0 ? L"0" : L"1");
    if (none > 0 && none < options.size()) plug.chosen = options[none];
    // Only the first and third lists can have grown above, so the plug-in's lists are not written
    // back.
    for (int n : {0, 2}) {
        doc_.SetAttribute(kChoiceNodes[n], L"OPTION", choices_[n].options);
        doc_.SetAttribute(kChoiceNodes[n], L"OPVALUE", choices_[n].values);
        doc_.SetAttribute(kChoiceNodes[n], L"VALUE", choices_[n].chosen);
    }
    return true;
}

std::wstring CProjectWizard::FormText() const {
    std::wstring text;
    doc_.GetXml(text);
    return text;
}

bool CProjectWizard::Show() {
    if (!Open()) return false;
    const std::wstring text = FormText();
    form_->SetConfig(text.c_str(), nullptr);
    Orvane3::ViewRequest show{Orvane3::VIEW_REQ_SHOW_DIALOG, 220, 136};
    project_.GetProjectHost()->frame->RequestView(view_, &show);
    return true;
}

// Keeps view_ and form_, so the next Show uses the same view. Does nothing when the page was never
// opened.
void CProjectWizard::Close() {
    ProjectHost* host = project_.GetProjectHost();
    if (view_ == nullptr || host == nullptr || host->frame == nullptr) return;
    Orvane3::ViewRequest close{Orvane3::VIEW_REQ_CLOSE_DIALOG, 0, 0};
    host->frame->RequestView(view_, &close);
}

// True only when the page was finished with a device chosen; a cancelled page, or one that could
// not be opened, leaves finished_ false.
bool CProjectWizard::NewProjectFromWizard() {
    Prepare(false);
    fresh_ = true;
    finished_ = false;
    // The page is a modal dialog: it has been finished or cancelled when Show returns.
    Show();
    fresh_ = false;
    return finished_;
}

void CProjectWizard::BuildProjectFromWizard() {
    Prepare(true);
    // Nodes of the current project may be among the choices, so Finish must not reset it here.
    fresh_ = false;
    finished_ = false;
    Show();
}

void CProjectWizard::OnToolBarCommand(const wchar_t* message, const wchar_t* value) {
    const std::wstring m = message ? message : L"";
    const std::wstring v = value ? value : L"";
    if (m == L"OV_WIZARD_FINISH") {
        Finish();
        Close();
    } else if (m == L"OV_WIZARD_CANCEL") {
        Close();
    } else if (m == L"TB_BT_SEL_DEVICE") {
        // The page sends the option's text, not its value; Finish does the lookup.
        choices_[0].chosen = v;
    } else if (m == L"TB_BT_SEL_PLUG") {
        choices_[1].chosen = v;
    } else if (m == L"TB_BT_SEL_VIEW") {
        choices_[2].chosen = v;
    }
}

void CProjectWizard::Finish() {
    // 0 means nothing to make for that row; it also stays when the chosen text is not in the list
    // or has no value beside it.
    uint32_t numbers[3] = {0, 0, 0};
    for (int n = 0; n < 3; ++n) {
        const std::vector<std::wstring> options = Tokens(choices_[n].options);
        const std::vector<std::wstring> values = Tokens(choices_[n].values);
        for (std::size_t k = 0; k < options.size(); ++k) {
            if (options[k] != choices_[n].chosen) continue;
            if (k < values.size()) ParseUInt32Text(values[k], numbers[n]);
            break;
        }
    }
    // Without a device nothing is made.
    if (numbers[0] == 0) return;
    finished_ = true;
    if (fresh_) project_.Reset();
    uint32_t ids[3] = {0, 0, 0};
    for (int n = 0; n < 3; ++n) {
        if (numbers[n] == 0) continue;
        if (choices_[n].chosen.find(L']') != std::wstring::npos) {
            ids[n] = numbers[n];  // a node the project holds
        } else if (n == 0 && numbers[n] == kDataSourceType) {
            // A data source feeds a bus split of its own, which the rest is linked to.
            const uint32_t source = project_.AddUserDevice(kDataSourceType);
            const uint32_t split = project_.AddUserDevice(kBusSplitType);
            if (source > 100 && split > 100) project_.CreateLink(source, split);
            // The split takes the device's place, so the links below start from it and not from
            // the source.
            ids[n] = split;
        } else {
            ids[n] = project_.AddUserDevice(numbers[n]);
        }
    }
    const uint32_t a = ids[0], b = ids[1], c = ids[2];
    // Links are made only between ids above 100; a skipped row keeps id 0 and drops out.
    if (a > 100 && b > 100) project_.CreateLink(a, b);
    if (b > 100 && c > 100) project_.CreateLink(b, c);
    // The device goes straight to the view only when no plug-in stands between them: ids 101, 0,
    // 103 give the single link 101 to 103, while 101, 102, 103 give 101 to 102 and 102 to 103.
    if (a > 100 && c > 100 && b <= 100) project_.CreateLink(a, c);
    project_.RefreshState(L"RELOAD");
}
