// The bus-split processing module (UlvarImp.h).
#include "Devices/Logic/Ulvar/UlvarImp.h"

#include "Devices/Logic/Thessen/BusText.h"
#include "Devices/Logic/Ulvar/Templates.h"
#include "common/MainFrameHost.h"
#include "common/Resource.h"
#include "common/SerializeInfo.h"
#include "common/pictures/Pictures.h"
#include "common/procfw/SourceInfo.h"
#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"
#include "platform/number.h"

namespace Orvane3 {
namespace {

constexpr const wchar_t* kDeclaration = L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>";
// The assignment a module starts with, until a stored list or a committed table replaces it. Each
// mask is hexadecimal bytes with as many bits set as WIDTH says: FF FF has 16, 01 00 has one.
constexpr const wchar_t* kDefaultBusList =
    L"<BUSES><BUS NAME=\"MyBus0\" VALUE=\"FF FF\" WIDTH=\"16\"/><BUS NAME=\"MyBus1\" "
    L"VALUE=\"01 00\" WIDTH=\"1\"/></BUSES>";
// Given to an input whose width has changed. The masks equal the defaults but the names differ, so
// outputs under the default names are closed and new ones made, not updated.
constexpr const wchar_t* kResetBusList =
    L"<BUSES><BUS NAME=\"DataBus1\" VALUE=\"FF FF\" WIDTH=\"16\"/><BUS NAME=\"DataBus2\" "
    L"VALUE=\"01 00\" WIDTH=\"1\"/></BUSES>";
// SettingManager::Init looks the setting up by its NAME, so TRIGTYPE must stay the same in both
// places.
constexpr const wchar_t* kSettingsSheet =
    L"<ROOT CTYPE=\"category\" CAPTION=\"处理器设置\" HIDE=\"1\"  VALUE=\"1\"><SETUP "
    L"CTYPE=\"enum\" NAME=\"TRIGTYPE\" OPTIONS=\"处理;直通\" VTYPE=\"ENUM\" VALUE=\"0\" "
    L"ENABLE=\"-1\" CAPTION=\"模式\" TIPS=\"处理器模式\"/></ROOT>";
// Used for saving and for loading; with another name, stored lists would no longer be found.
constexpr const wchar_t* kStreamName = L"DataFilterInfo.xml";

constexpr uint32_t kMsgDataUpdate = 120, kMsgDataEnd = 121, kMsgDataReset = 122;

// The upper bound keeps the cast from wrapping: 4294967296 would otherwise turn into id 0.
bool ParseId(const std::wstring& text, uint32_t& id) {
    uint64_t v = 0;
    if (!platform::ParseUInt64Exact(text, v) || v > 0xFFFFFFFFull) return false;
    id = static_cast<uint32_t>(v);
    return true;
}

// The view's answer to an interface name.
void* QueryInterface(IView* view, const wchar_t* name) {
    void* answer = nullptr;
    if (view)
        view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                      reinterpret_cast<LPARAM>(&answer));
    return answer;
}

}  // namespace

// Runs when the view reports a new table. The callback was made for one input, so just that
// input's outputs are compared with the table.
int CBusViewCallBack::OnChanged(int, const wchar_t*) {
    // Only what this assignment changes counts; an input update keeps the changes it made
    // while it resets the assignments of several inputs.
    module_->outputsChanged_ = 0;
    module_->ApplyAssignment(input_);
    module_->NotifyBusesChanged();
    return 1;
}

// The sheet comes first, because the mode is bound inside the document that the sheet has loaded.
BOOL SettingManager::Init(ICallBack* host) {
    if (!sheet_.Init(kSettingsSheet, host)) return FALSE;
    CXMLDocument& doc = sheet_.Definitions();
    return doc.BindValue<XMLVALUE::UINT32>(doc.FindByNameAttr(L"TRIGTYPE"), L"VALUE", &mode_);
}

BOOL SettingManager::Show() {
    return sheet_.Show();
}

// A null or unreadable item text is no error; PROCPATH is then not read. The path goes later into
// the processor text of each new output bus.
UlvarImp::UlvarImp(const wchar_t* itemText) : item_(itemText ? itemText : L"") {
    CXMLDOMDocumentHelpPtr item;
    if (!item_.empty() && item.LoadXmlTextToDocument(item_))
        GetAttributeText(item.GetDocumentElement(), L"PROCPATH", processorPath_);
    busList_ = kDefaultBusList;
}

UlvarImp::~UlvarImp() {
    if (!factory_) return;
    // The ids are copied first, since RemoveInput erases from inputs_ and would invalidate the
    // iterator of a loop over it.
    std::vector<uint32_t> ids;
    for (const auto& [id, input] : inputs_) ids.push_back(id);
    for (uint32_t id : ids) RemoveInput(id);
}

void UlvarImp::Release() {
    delete this;
}

BOOL UlvarImp::Post(uint32_t id, int32_t peer, const MessageArg& first, const MessageArg& second) {
    return host_ ? host_->PostDeviceMessage(id, peer, first, second) : FALSE;
}

// A host without a data factory does not make the opening fail. The methods that need the factory
// test it for null, and without it no output buses are made.
BOOL UlvarImp::Open(ICallBack* host) {
    if (!host) return FALSE;
    host_ = host;
    void* factory = nullptr;
    if (host->GetSharedObject(L"DATA_FACTORY", &factory))
        factory_ = static_cast<IDataManagerFactory*>(factory);
    settings_.Init(host);
    stateTemplate_ = LoadHtmlResource(ulvar::kStateTemplate);
    return TRUE;
}

std::wstring UlvarImp::GetInfo() {
    // The template first; outputs made before the first call are listed at once.
    if (info_.empty()) info_ = LoadHtmlResource(ulvar::kInfoTemplate);
    if (outputsChanged_) {
        CXMLDocument doc(L"INFO");
        std::wstring list;
        GetOutBusList(&list);
        if (doc.LoadXml(info_)) {
            // The old list goes before the new one is appended, so the text never carries two.
            const XmlNodeId outs = doc.FindByTag(L"OUTBUSES");
            if (outs != 0 && outs != kInvalidXmlNodeId) doc.RemoveNode(outs);
            doc.AppendXml(list, 0);
            doc.GetXml(info_);
        }
    }
    return info_;
}

BOOL UlvarImp::GetTypeInfo(DeviceTypeInfo* info) {
    if (!info) return FALSE;
    *info = DeviceTypeInfo{};
    info->type = L"DataProcessor";
    info->picture = LoadPicture("Ulvar", 7000);
    info->pictureStrip = LoadPicture("Ulvar", 7001);
    if (typeTemplate_.empty()) typeTemplate_ = LoadHtmlResource(ulvar::kTypeTemplate);
    info->setupTemplate = typeTemplate_;
    return TRUE;
}

// One input is enough for INIT with the BUS_MANAGER button enabled. Open must have run, as it
// loads the template.
std::wstring UlvarImp::GetState() {
    bool any = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        any = !inputs_.empty();
    }
    return any ? FillTemplate(stateTemplate_, {L"INIT", L"BUS_MANAGER", L"1"})
               : FillTemplate(stateTemplate_, {L"IDLE", L"", L"0"});
}

// The button and a double click open the assignment of the first input; other texts, null
// included, open the settings sheet.
BOOL UlvarImp::Command(const wchar_t* text) {
    const std::wstring command = text ? text : L"";
    if (command == L"BUS_MANAGER" || command == L"OnLButtonDblClk") {
        {
            std::lock_guard<std::mutex> g(lock_);
            // Without inputs there is nothing to assign, and the command counts as done. An input
            // that lacks its view or interface makes it fail.
            if (inputs_.empty()) return TRUE;
            const Input& in = inputs_.begin()->second;
            if (!in.view || !in.vestrel) return FALSE;
        }
        // Called after the lock is released: ShowAssignment takes lock_ again, and a std::mutex is
        // not recursive.
        ShowAssignment();
        return TRUE;
    }
    settings_.Show();
    return TRUE;
}

void UlvarImp::ShowAssignment() {
    Input in;
    {
        std::lock_guard<std::mutex> g(lock_);
        in = inputs_.begin()->second;
    }
    // A view that cannot show the assignment has told the user why; it is not shown with a
    // table that is not this module's, which a commit would write back.
    if (!in.vestrel->SetBusInfo(AssignmentText(in, busList_).c_str())) return;
    std::wstring name;
    Post(NODE_REQ_GET_NAME, 0, MessageArg::OutText(&name), MessageArg::Void());
    const std::wstring caption = name + L"总线配置";
    in.view->SendToHost(VIEW_REQ_SET_CAPTION, reinterpret_cast<WPARAM>(caption.c_str()), 0);
    // The width grows by 20 for each line of the input: 16 lines give 16 * 20 + 133 = 453. The
    // height is fixed.
    in.view->SendToHost(VIEW_REQ_SHOW_DIALOG, static_cast<WPARAM>(in.width * 20 + 133), 350);
}

// The caption is free text and has to be escaped. The bus list is inserted as XML, so it must not
// bring a declaration, which may stand only at the start of a document.
std::wstring UlvarImp::AssignmentText(const Input& input, const std::wstring& buses) const {
    return std::wstring(kDeclaration) + L"  <VESTREL><PODES><POD NAME=\"" +
           EscapeXmlText(input.caption) + L"\" WIDTH=\"" + platform::FormatInt(input.width) +
           L"\" COLOR=\"150;102;51\"/></PODES>" + buses + L"</VESTREL>";
}

// Takes the complete list of inputs, not a difference: an id missing from the text is removed.
// Null or unreadable text therefore empties the module.
BOOL UlvarImp::UpdateInput(const wchar_t* text) {
    CXMLDOMDocumentHelpPtr doc;
    std::map<uint32_t, Input> fresh;
    if (text && doc.LoadXmlTextToDocument(text)) {
        for (xmlNode* bus = doc.GetDocumentElement()->children; bus; bus = bus->next) {
            if (bus->type != XML_ELEMENT_NODE) continue;
            Input in;
            std::wstring idText;
            // An element without a usable ID is skipped and the rest of the list still counts.
            if (!GetAttributeText(bus, L"ID", idText) || !ParseId(idText, in.id)) continue;
            GetAttributeText(bus, L"CAPTION", in.caption);
            // The manager is opened just to read its description; the successful open is paired
            // with a close under the same id.
            IReadDataManager* reader = nullptr;
            std::wstring description, width;
            if (factory_ && factory_->OpenReadDataManager(in.id, &reader) && reader) {
                reader->GetInfo(&description);
                factory_->CloseDataManager(in.id);
            }
            CXMLDOMDocumentHelpPtr info;
            // Accepts 0 to 64. Texts such as "65" or "8x" leave the width at its initial value.
            int64_t w = 0;
            if (info.LoadXmlTextToDocument(description) &&
                GetAttributeText(info.GetDocumentElement(), L"CHILDTYPE", width) &&
                platform::ParseInt64Exact(width, w) && w >= 0 && w <= 64)
                in.width = static_cast<int32_t>(w);
            // Does not overwrite: of two elements with one ID, the first stays.
            fresh.emplace(in.id, std::move(in));
        }
    }
    // Cleared once, before both steps, so that the flag gathers their changes and one notice
    // covers the whole update.
    outputsChanged_ = 0;
    DropChangedInputs(fresh);
    AddNewInputs(fresh);
    NotifyBusesChanged();
    return TRUE;
}

// An input with the same id and width keeps its view, assignment and outputs.
void UlvarImp::DropChangedInputs(const std::map<uint32_t, Input>& fresh) {
    std::vector<uint32_t> gone, changed;
    {
        // Only sorts under the lock. The removals and resets follow outside it, because they take
        // lock_ themselves.
        std::lock_guard<std::mutex> g(lock_);
        for (auto& [id, in] : inputs_) {
            auto f = fresh.find(id);
            if (f == fresh.end()) {
                gone.push_back(id);
            } else if (f->second.width != in.width) {
                in.width = f->second.width;
                changed.push_back(id);
            }
        }
    }
    for (uint32_t id : gone) {
        RemoveInput(id);
        outputsChanged_ = 1;
    }
    for (uint32_t id : changed) ResetAssignment(id);
}

// The entry must be in inputs_ before AddInput runs, which looks it up and gives up when it is
// missing.
void UlvarImp::AddNewInputs(const std::map<uint32_t, Input>& fresh) {
    for (const auto& [id, in] : fresh) {
        {
            std::lock_guard<std::mutex> g(lock_);
            if (inputs_.count(id)) continue;
            inputs_[id] = in;
        }
        AddInput(id);
        outputsChanged_ = 1;
    }
}

// The text is stored before the view gets it, so ApplyAssignment can fall back on it when the view
// is missing or refuses. SetBusInfo runs outside the lock; a view that called back from it would
// otherwise block on lock_.
void UlvarImp::GiveAssignment(uint32_t input, const std::wstring& text) {
    IVestrel* vestrel = nullptr;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = inputs_.find(input);
        if (it == inputs_.end()) return;
        it->second.assignment = text;
        vestrel = it->second.vestrel;
    }
    if (vestrel) vestrel->SetBusInfo(text.c_str());
}

void UlvarImp::AddInput(uint32_t input) {
    IView* view = nullptr;
    if (host_) host_->OpenView(kVestrelViewXml, &view);
    IVestrel* vestrel = nullptr;
    if (view) {
        // Hidden until ShowAssignment asks for the dialog.
        view->SendToHost(VIEW_REQ_HIDE, 0, 0);
        vestrel = static_cast<IVestrel*>(QueryInterface(view, kVestrelInterfaceName));
    }
    Input in;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = inputs_.find(input);
        if (it == inputs_.end()) return;
        it->second.view = view;
        it->second.vestrel = vestrel;
        in = it->second;
    }
    // Comes before the callback is set, so that handing over the first table cannot return as a
    // commit.
    GiveAssignment(input, AssignmentText(in, busList_));
    if (vestrel) {
        auto callback = std::make_unique<CBusViewCallBack>(input, this);
        vestrel->SetCallBack(callback.get());
        // Keeps the callback alive, since the view is given a bare pointer.
        callbacks_[input] = std::move(callback);
    }
    ApplyAssignment(input);
}

// With the default table in use, an input going from 16 lines to 8 loses MyBus0 and MyBus1 and
// gets DataBus1 and DataBus2 once the view accepts the reset table. ParseAssignment also makes the
// reset list the one that later inputs start with.
void UlvarImp::ResetAssignment(uint32_t input) {
    Input in;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = inputs_.find(input);
        if (it == inputs_.end()) return;
        in = it->second;
    }
    if (in.view)
        in.vestrel = static_cast<IVestrel*>(QueryInterface(in.view, kVestrelInterfaceName));
    {
        std::lock_guard<std::mutex> g(lock_);
        inputs_[input].vestrel = in.vestrel;
    }
    GiveAssignment(input, AssignmentText(in, kResetBusList));
    ApplyAssignment(input);
}

// Brings the outputs of an input in line with its table, matching by bus name. With outputs A
// (mask 01) and B (02) and a table of A (03) and C (04), A keeps its data id and gets the new
// mask, C gets a new data id and B is closed.
void UlvarImp::ApplyAssignment(uint32_t input) {
    Input in;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = inputs_.find(input);
        if (it == inputs_.end()) return;
        in = it->second;
    }
    // An input whose view is missing keeps the assignment it would have been given.
    std::wstring text = in.assignment;
    if (in.view) {
        in.vestrel = static_cast<IVestrel*>(QueryInterface(in.view, kVestrelInterfaceName));
        // A view that no longer gives its interface leaves the outputs as they are.
        if (!in.vestrel) return;
        // A view that refused the assignment it was given hands back none: the input keeps
        // that one, never the table the view showed before.
        if (!in.vestrel->GetBusInfo(&text)) text = in.assignment;
    }
    std::vector<BusItem> items;
    // A text without a BUSES element changes no output.
    if (!ParseAssignment(text, &items)) return;
    UpdateOutputs(input, items);
    AddOutputs(input, items);
    RemoveOutputs(input, items);
}

// On success the parsed list also becomes busList_, which is shown, saved and given to inputs
// added later. On failure neither busList_ nor `items` is touched.
bool UlvarImp::ParseAssignment(const std::wstring& text, std::vector<BusItem>* items) {
    CXMLDocument doc(L"VESTREL");
    if (!doc.LoadXml(text)) return false;
    const XmlNodeId buses = doc.FindByTag(L"BUSES");
    std::wstring list;
    if (buses == 0 || buses == kInvalidXmlNodeId || !doc.GetXml(list, buses)) return false;
    busList_ = WithoutDeclaration(list);
    items->clear();
    const int64_t count = doc.GetChildCount(buses);
    // Child numbers start at 1, so the count itself is included.
    for (int64_t k = 1; k <= count; ++k) {
        const XmlNodeId bus = doc.MakeChildId(buses, k);
        std::wstring tag, width;
        // The empty attribute name asks for the element's tag; children other than BUS are passed
        // over.
        if (!doc.GetAttribute(bus, L"", tag) || tag != L"BUS") continue;
        BusItem item;
        doc.GetAttribute(bus, L"NAME", item.name);
        doc.GetAttribute(bus, L"VALUE", item.mask);
        // A bus with a missing or unusable WIDTH is kept, with the initial width of BusItem.
        int64_t w = 0;
        if (doc.GetAttribute(bus, L"WIDTH", width) && platform::ParseInt64Exact(width, w) &&
            w >= INT32_MIN && w <= INT32_MAX)
            item.width = static_cast<int32_t>(w);
        items->push_back(std::move(item));
    }
    return true;
}

// Fits the mask to the size in bytes of the source's values; a source that cannot be opened counts
// as 0 bytes. The result goes to the processor alone: Output keeps the mask as the table spells
// it, because UpdateOutputs compares it with the table.
std::wstring UlvarImp::SizedMask(uint32_t input, const std::wstring& mask) {
    IReadDataManager* reader = nullptr;
    uint32_t bytes = 0;
    if (factory_ && factory_->OpenReadDataManager(input, &reader) && reader) {
        bytes = procfw::GetSourceValueBytes(reader, factory_, input);
        factory_->CloseDataManager(input);
    }
    return thessen::MaskForWidth(mask, bytes);
}

bool UlvarImp::SetMask(uint32_t dataId, const std::wstring& mask) {
    IReadDataManager* reader = nullptr;
    if (!factory_ || !factory_->OpenReadDataManager(dataId, &reader) || !reader) return false;
    const bool ok = reader->Configure(thessen::NewMaskProcessorText(mask).c_str()) != FALSE;
    factory_->CloseDataManager(dataId);
    return ok;
}

// Masks are compared as texts, so another spelling of the same bits counts as a change.
void UlvarImp::UpdateOutputs(uint32_t input, const std::vector<BusItem>& items) {
    for (const BusItem& item : items) {
        std::vector<uint32_t> ids;
        {
            std::lock_guard<std::mutex> g(lock_);
            for (auto& [id, out] : outputs_[input])
                if (out.name == item.name && out.mask != item.mask) {
                    out.width = item.width;
                    out.mask = item.mask;
                    ids.push_back(id);
                }
        }
        // The ids were collected under the lock; the processors are configured after it is
        // released.
        for (uint32_t id : ids) {
            SetMask(id, SizedMask(input, item.mask));
            outputsChanged_ = 1;
        }
    }
}

void UlvarImp::AddOutputs(uint32_t input, const std::vector<BusItem>& items) {
    if (!factory_) return;
    for (const BusItem& item : items) {
        {
            std::lock_guard<std::mutex> g(lock_);
            bool exists = false;
            // Covers duplicates within the table as well: by the second bus of a name, the first
            // has been recorded.
            for (const auto& [id, out] : outputs_[input]) exists = exists || out.name == item.name;
            if (exists) continue;
        }
        // The source stays open while a reader is chained to it and configured, and is closed
        // below whether or not that works.
        IReadDataManager* source = nullptr;
        if (!factory_->OpenReadDataManager(input, &source)) continue;
        IReadDataManager* reader = nullptr;
        uint32_t id = 0;
        if (factory_->CreateReadDataManager(thessen::ChainedReaderText(input).c_str(), &reader,
                                            0) &&
            reader && reader->GetId(&id) && id != 0) {
            const std::wstring text =
                thessen::NewBusProcessorText(SizedMask(input, item.mask), processorPath_);
            if (reader->Configure(text.c_str())) {
                // Recorded after the processor has accepted its mask. The new reader is left open
                // on purpose here: it belongs to the output until RemoveOutputs or RemoveInput
                // closes its id.
                std::lock_guard<std::mutex> g(lock_);
                outputs_[input][id] = Output{id, item.width, item.name, item.mask};
                outputsChanged_ = 1;
            } else {
                // A bus whose processor refuses its mask gets no output bus.
                factory_->CloseDataManager(id);
            }
        }
        factory_->CloseDataManager(input);
    }
}

void UlvarImp::RemoveOutputs(uint32_t input, const std::vector<BusItem>& items) {
    std::vector<uint32_t> gone;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto& outs = outputs_[input];
        // The iterator moves on by itself for kept outputs, while erase returns the next position
        // for dropped ones.
        for (auto it = outs.begin(); it != outs.end();) {
            bool kept = false;
            for (const BusItem& item : items) kept = kept || item.name == it->second.name;
            if (kept) {
                ++it;
                continue;
            }
            gone.push_back(it->first);
            it = outs.erase(it);
        }
    }
    for (uint32_t id : gone) {
        if (factory_) factory_->CloseDataManager(id);
        outputsChanged_ = 1;
    }
}

// Takes the input and its outputs out of the maps under the lock, so that other threads no longer
// find them, and does the closing afterwards. An unknown id does nothing.
void UlvarImp::RemoveInput(uint32_t input) {
    std::map<uint32_t, Output> outs;
    Input in;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = inputs_.find(input);
        if (it == inputs_.end()) return;
        in = it->second;
        // Moved out before the entry is erased, because the ids are still needed for closing the
        // managers.
        outs = std::move(outputs_[input]);
        outputs_.erase(input);
        inputs_.erase(it);
    }
    if (factory_)
        for (const auto& [id, out] : outs) factory_->CloseDataManager(id);
    callbacks_.erase(input);
    if (in.view && host_) host_->CloseView(in.view);
}

// Joins the outputs of the various inputs into one list. The names come from an editable table and
// are escaped; CHILDTYPE carries the width.
void UlvarImp::GetOutBusList(std::wstring* text) {
    std::wstring out = L"<OUTBUSES NAME=\"OUT\" CAPTION=\"输出总线\" TIP=\"数据处理输出总线\">";
    {
        std::lock_guard<std::mutex> g(lock_);
        for (const auto& [input, outs] : outputs_)
            for (const auto& [id, o] : outs) {
                const std::wstring name = EscapeXmlText(o.name);
                out += L"<OUTBUS NAME=\"" + name + L"\" CAPTION=\"" + name +
                       L"\" TIP=\"处理数据\"  DATATYPE=\"LOGIC\" CHILDTYPE=\"" +
                       platform::FormatInt(o.width) + L"\" />";
            }
    }
    *text = out + L"</OUTBUSES>";
}

// Leaves the flag set, because GetInfo needs it to put the new list into the info text when the
// host asks again.
void UlvarImp::NotifyBusesChanged() {
    if (outputsChanged_) Post(NODE_REQ_RELOAD_OUTBUSES, 0, MessageArg::Void(), MessageArg::Void());
}

// Names may repeat across inputs: if two inputs both have a MyBus0, the one visited later is
// returned. Without a match `dataId` stays untouched.
BOOL UlvarImp::GetOutBusDataId(const wchar_t* busName, uint32_t* dataId) {
    if (!busName || !dataId) return FALSE;
    BOOL found = FALSE;
    std::lock_guard<std::mutex> g(lock_);
    for (const auto& [input, outs] : outputs_)
        for (const auto& [id, o] : outs)
            if (o.name == busName) {
                *dataId = id;  // the last one wins
                found = TRUE;
            }
    return found;
}

// Returns FALSE on every path, even after posting. An update for input 5 with outputs 21 and 22 is
// posted twice, with 21 and with 22 in place of 5 and the second argument unchanged; for an input
// without outputs nothing is posted.
BOOL UlvarImp::OnMessage(uint32_t id, int32_t peer, const MessageArg& first,
                         const MessageArg& second) {
    if (!host_) return FALSE;
    // Ids below the message ids are the node's own requests, not messages to pass on.
    if (id < NODE_REQ_LIMIT) return FALSE;
    if (id == kMsgDataUpdate || id == kMsgDataEnd || id == kMsgDataReset) {
        // The data of an input goes to the output buses made from that input only.
        std::vector<uint32_t> targets;
        {
            std::lock_guard<std::mutex> g(lock_);
            // Uses find, since the index operator would add an empty entry for an unknown id.
            auto it = outputs_.find(first.value.u32);
            if (it != outputs_.end())
                for (const auto& [out, o] : it->second) targets.push_back(out);
        }
        // Posted from a copy of the ids, after the lock is released, so a host that calls back
        // does not block.
        for (uint32_t out : targets) {
            MessageArg a = first;
            a.value.u32 = out;
            Post(id, peer, a, second);
        }
        return FALSE;
    }
    Post(id, peer, first, second);
    return FALSE;
}

// The list is stored as escaped text inside FILTER_INFO and not as child elements, so loading
// parses twice: the outer document, then the list.
BOOL UlvarImp::Serialize(IOVStorage* storage, const wchar_t* request) {
    const int64_t mode = GetSerializeMode(request ? request : L"");
    if (IsSaveMode(mode)) {
        // An empty list, as after a load that found no stream, writes nothing and still succeeds.
        if (busList_.empty()) return TRUE;
        CXMLDOMDocumentHelpPtr doc;
        if (doc.LoadXmlTextToDocument(L"<DATAFILTERDEVINFO><VERSION>1.0</VERSION><FILTER_INFO>" +
                                      EscapeXmlText(busList_) +
                                      L"</FILTER_INFO></DATAFILTERDEVINFO>"))
            WriteTextStream(storage, kStreamName, doc.GetXml());
        return TRUE;
    }
    if (!IsLoadMode(mode)) return FALSE;
    std::wstring text;
    // A missing stream clears the list, unlike the failures further down.
    if (!ReadTextStream(storage, kStreamName, text)) {
        busList_.clear();
        return FALSE;
    }
    CXMLDOMDocumentHelpPtr doc, list;
    xmlNode* filter = doc.LoadXmlTextToDocument(text)
                          ? doc.SelectSingleNode(L"./DATAFILTERDEVINFO/FILTER_INFO")
                          : nullptr;
    // A stream that cannot be read, or whose list is no BUSES element, leaves the list as it
    // was.
    if (!filter) return FALSE;
    // The node's text comes back unescaped and is XML again; the second parse checks that its root
    // is BUSES.
    const std::wstring buses = GetNodeTextValue(filter);
    if (!list.LoadXmlTextToDocument(buses) || !list.SelectSingleNode(L"/BUSES")) return FALSE;
    // Inputs that already exist are not touched; those added later get this list in AddInput.
    busList_ = buses;
    return TRUE;
}

}  // namespace Orvane3
