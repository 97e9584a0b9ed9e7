// The processing module (ProcessingDevice.h).
#include "DataProcess/Rundel/ProcessingDevice.h"

#include "DataProcess/Rundel/Templates.h"
#include "common/MainFrameHost.h"
#include "common/ModuleSupport.h"
#include "common/Resource.h"
#include "common/SerializeInfo.h"
#include "common/pictures/Pictures.h"
#include "common/procfw/DataProcessor.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"
#include "platform/number.h"
#include "platform/plugin.h"

using namespace Orvane3;

namespace rundel {
namespace {

// Runs one processor library as a project node. Construction loads the library and turns its
// description into the input table, the output's names, the property sheet and the setup view's
// id. Open then makes the output reader that carries the processor. From there on links, property
// values, view requests and loaded settings change members first and end in Apply, which sends
// sources and configuration to the output; without an output it does nothing. The input table is
// shared with the thread that delivers data messages, so inputsLock_ guards it, and no method
// holds that lock while calling another that takes it.
constexpr uint32_t kMsgDataUpdate = 120, kMsgDataEnd = 121, kMsgDataReset = 122;

std::wstring Attr(const xmlNode* n, const wchar_t* name) {
    std::wstring v;
    GetAttributeText(n, name, v);
    return v;
}

}  // namespace

// Reports no failure: each early return leaves a usable but empty node, with no inputs, no options
// and an empty info text. Open, GetState and Command still work on such a node.
CDevice::CDevice(const wchar_t* itemText) {
    const std::wstring text = itemText ? itemText : L"";
    // The device item names the library; a bare text is taken as the path itself.
    CXMLDOMDocumentHelpPtr item;
    if (item.LoadXmlTextToDocument(text))
        GetAttributeText(item.GetDocumentElement(), L"PROCPATH", processorPath_);
    else
        processorPath_ = text;
    if (processorPath_.empty()) return;
    platform::Plugin<IDataProcessor> processor;
    if (!processor.BindReleasedBy<CreateDataProcessorFunc, ReleaseDataProcessorFunc>(
            platform::LoadPluginLibrary(processorPath_,
                                        std::vector<std::wstring>(std::begin(kProcessorFolders),
                                                                  std::end(kProcessorFolders))),
            kCreateDataProcessorExport, kReleaseDataProcessorExport))
        return;
    std::wstring description;
    processor->Query(procfw::kDescriptionQuery, &description);
    // The processor was needed for its description only; the library stays while the node lives.
    library_ = processor.TakeLibrary();
    ReadDescription(description);
}

// Takes the root's children by position, not by name: the first holds the inputs, the second the
// output, the third the sheet and view. A shorter description leaves the later members at their
// defaults.
void CDevice::ReadDescription(const std::wstring& text) {
    CXMLDOMDocumentHelpPtr doc;
    if (text.empty() || !doc.LoadXmlTextToDocument(text)) return;
    const std::vector<xmlNode*> parts = ChildElements(doc.GetDocumentElement());
    {
        // The block ends before BuildInfo is called below, because BuildInfo takes the same mutex
        // and std::mutex can't be locked twice by one thread.
        std::lock_guard<std::mutex> g(inputsLock_);
        inputs_.clear();
        for (xmlNode* e : parts.size() > 0 ? ChildElements(parts[0]) : std::vector<xmlNode*>{}) {
            Input in;
            int64_t index = 0;
            platform::ParseInt64Exact(Attr(e, L"INDEX"), index);
            in.index = static_cast<int32_t>(index);
            in.name = Attr(e, L"NAME");
            in.dataType = Attr(e, L"DATATYPE");
            in.childType = Attr(e, L"CHILDTYPE");
            in.matchType = Attr(e, L"MATCHTYPE");
            in.matchData = Attr(e, L"MATCHDATA");
            inputs_.push_back(std::move(in));
            // Leaves the first Invoke with code 0 something to announce, even when the view itself
            // has added no input.
            inputsChanged_ = 1;
        }
    }
    if (parts.size() > 1) {
        outputName_ = Attr(parts[1], L"NAME");
        outputType_ = Attr(parts[1], L"DATATYPE");
        outputChildType_ = Attr(parts[1], L"CHILDTYPE");
    }
    if (parts.size() > 2) {
        const std::wstring type = Attr(parts[2], L"TYPE");
        const std::vector<xmlNode*> sheet = ChildElements(parts[2]);
        // TYPE is searched for each word, so one text can ask for both a sheet and a view.
        // OPTION_SHEET is set only after the sheet's text has loaded, so the methods that test it
        // can rely on properties_ being filled.
        if (type.find(L"PROPERTY") != std::wstring::npos && !sheet.empty() &&
            properties_.LoadXml(NodeText(sheet[0])))
            options_ |= OPTION_SHEET;
        // Only the id is kept here. OPTION_VIEW follows in OpenSetupView, once the view has handed
        // out its interface.
        if (type.find(L"VIEW") != std::wstring::npos) viewGuid_ = Attr(parts[2], L"VIEW");
    }
    BuildInfo();
}

// Closes the output in the body, before any member is destroyed, so library_ is still held at that
// moment. The sheet is withdrawn only while sheetShown_ is set; after ClearShown the host's sheet
// is left alone.
CDevice::~CDevice() {
    if (sheetShown_ && host_) host_->ShowProperties(nullptr, nullptr);
    if (view_ && host_) host_->CloseView(view_);
    output_.Close();
}

// There is no reference count: one call ends the object, which must have come from new, as
// CreateDevice makes it.
void CDevice::Release() {
    delete this;
}

BOOL CDevice::Post(uint32_t id, int32_t peer, const MessageArg& first, const MessageArg& second) {
    return host_ ? host_->PostDeviceMessage(id, peer, first, second) : FALSE;
}

uint32_t CDevice::OutputId() const {
    return output_ ? output_.id() : 0;
}

// Starts from a fresh template each time, so a rebuild doesn't list inputs twice. When the
// template doesn't load, info_ keeps its former text.
void CDevice::BuildInfo() {
    CXMLDocument doc(L"INFO");
    if (!doc.LoadXml(LoadHtmlResource(kInfoTemplate))) return;
    {
        std::lock_guard<std::mutex> g(inputsLock_);
        for (const Input& in : inputs_) {
            // The element is put together as text, so every value is escaped first; a quote or an
            // ampersand in a name would otherwise break the markup.
            const std::wstring name = EscapeXmlText(in.name);
            doc.AppendXml(L"<INBUS NAME=\"" + name + L"\" CAPTION=\"" + name +
                              L"\" TIP=\"输入数据源\"  DATATYPE=\"" + EscapeXmlText(in.dataType) +
                              L"\" CHILDTYPE=\"" + EscapeXmlText(in.childType) +
                              L"\" MATCHTYPE=\"" + EscapeXmlText(in.matchType) +
                              L"\" MATCHDATA=\"" + EscapeXmlText(in.matchData) + L"\"/>",
                          0);
        }
    }
    const XmlNodeId out = doc.MakeChildId(0, 2);
    doc.SetAttribute(out, L"CAPTION", outputName_);
    doc.SetAttribute(out, L"DATATYPE", outputType_);
    doc.SetAttribute(out, L"CHILDTYPE", outputChildType_);
    doc.GetXml(info_);
}

// Takes inputsLock_ itself, so the caller must not hold it. The lock lasts until the text is
// complete, which makes the list one consistent picture of the table.
std::wstring CDevice::BusListText() const {
    std::wstring text = L"<BUSES>\r\n";
    std::lock_guard<std::mutex> g(inputsLock_);
    for (const Input& in : inputs_)
        text += L"<BUS INDEX=\"" + platform::FormatInt(in.index) + L"\" NAME=\"" +
                EscapeXmlText(in.name) + L"\" DATATYPE=\"" + EscapeXmlText(in.dataType) +
                L"\" CHILDTYPE=\"" + EscapeXmlText(in.childType) + L"\"  MATCHTYPE=\"" +
                EscapeXmlText(in.matchType) + L"\" MATCHDATA=\"" + EscapeXmlText(in.matchData) +
                L"\"/>\r\n";
    return text + L"</BUSES>";
}

// Keeps the host first, since opening the view and posting need it. A missing factory or output is
// no failure: the result is still TRUE, and OutputId stays 0.
BOOL CDevice::Open(ICallBack* host) {
    if (!host) return FALSE;
    host_ = host;
    factory_ = DataFactoryOf(host);
    stateTemplate_ = LoadHtmlResource(kStateTemplate);
    // An empty chained reader: a creation text without sources would make a proxy, which
    // carries no processor.
    IReadDataManager* output = nullptr;
    if (factory_ && AsFactoryExt(factory_)->NewReadDataManager(&output) && output) {
        uint32_t id = 0;
        output->GetId(&id);
        output_ = DataSetRef::Adopt(factory_, id, output);
        // The path is given only here. The texts that Apply sends later hold INFO alone, so this
        // call has to come before the first Apply.
        output_->Configure((L"<PROCESSORINFO><PATH>" + EscapeXmlText(processorPath_) +
                            L"</PATH><INFO></INFO></PROCESSORINFO>")
                               .c_str());
    }
    // The setup view needs the node, so it opens here rather than with the description.
    if (!viewGuid_.empty()) OpenSetupView();
    Apply();
    return TRUE;
}

// A view that opens but gives no ISetupView stays in view_, hidden and closed by the destructor,
// while OPTION_VIEW stays unset and Command never toggles it.
void CDevice::OpenSetupView() {
    IView* view = nullptr;
    host_->OpenView((L"<VIEW NAME=\"SetupView\" GUID=\"" + EscapeXmlText(viewGuid_) +
                     L"\" CAPTION=\"配置\" FRAMETYPE=\"CHILD_FRAME\" SHOW=\"0\"/>")
                        .c_str(),
                    &view);
    if (!view) return;
    view_ = view;
    view->SendToHost(VIEW_REQ_HIDE, 0, 0);
    void* answer = nullptr;
    const wchar_t* name = kSetupViewInterfaceName;
    // The name goes in and the answer comes back through addresses of locals, so the view has to
    // answer during the call. A null answer means it doesn't offer the interface.
    view->OnEvent(VIEW_EVENT_QUERY_INTERFACE, reinterpret_cast<WPARAM>(&name),
                  reinterpret_cast<LPARAM>(&answer));
    if (!answer) return;
    // The cast from void* adjusts nothing: the view must have stored an ISetupView pointer, not
    // the address of another of its bases.
    setupView_ = static_cast<ISetupView*>(answer);
    setupView_->SetCallBack(this);
    setupView_->SetBusList(BusListText().c_str());
    // Settings loaded before Open are handed over here. An empty condition is not sent, so the
    // view keeps the one it starts with.
    if (!condition_.empty()) setupView_->SetCondition(condition_.c_str());
    std::wstring name2;
    Post(NODE_REQ_GET_NAME, 0, MessageArg::OutText(&name2), MessageArg::Void());
    nodeName_ = name2;
    SetViewCaption();
    options_ |= OPTION_VIEW;
}

// The host gets a pointer into a local text, good only for the length of the call. A node named
// "Proc" gives "Proc配置".
void CDevice::SetViewCaption() {
    if (!view_) return;
    const std::wstring caption = nodeName_ + L"配置";
    view_->SendToHost(VIEW_REQ_SET_CAPTION, reinterpret_cast<WPARAM>(caption.c_str()), 0);
}

// Sends the complete state each time instead of the single change, so callers only update members
// and call it. Sources go first, then the configuration.
void CDevice::Apply() {
    if (!output_) return;
    std::vector<Input> inputs;
    {
        // Copying lets the lock go before the output and the view are called; BusListText below
        // needs the same mutex.
        std::lock_guard<std::mutex> g(inputsLock_);
        inputs = inputs_;
    }
    // An input without a link (id 0) is bound to no data set: the output lets go of what an
    // earlier link gave it instead of going on with the unlinked data.
    for (const Input& in : inputs) output_->SetSource(static_cast<uint32_t>(in.index), in.dataId);
    std::wstring sheet, view;
    if (options_ & OPTION_SHEET) {
        properties_.GetXml(sheet);
        // An XML declaration may stand only at the very start of a document, so it is removed
        // before the sheet is placed inside another element.
        sheet = WithoutDeclaration(sheet);
    }
    if ((options_ & OPTION_VIEW) && setupView_) {
        // The list goes out before the condition is asked for, so the view answers knowing the
        // current inputs.
        setupView_->SetBusList(BusListText().c_str());
        std::wstring condition;
        CXMLDOMDocumentHelpPtr check;
        // Only a condition that is XML can stand inside the configuration.
        if (setupView_->GetCondition(&condition) && check.LoadXmlTextToDocument(condition))
            view = WithoutDeclaration(condition);
    }
    output_->Configure((L"<PROCESSORINFO><INFO><PROPERTY>" + sheet + L"</PROPERTY><VIEWINFO>" +
                        view + L"</VIEWINFO></INFO></PROCESSORINFO>")
                           .c_str());
}

std::wstring CDevice::GetInfo() {
    return info_;
}

BOOL CDevice::GetTypeInfo(DeviceTypeInfo* info) {
    if (!FillTypeInfo(info, L"DataProcessor", typeTemplate_, kTypeTemplate)) return FALSE;
    info->picture = LoadPicture("Rundel", 2003);
    info->pictureStrip = LoadPicture("Rundel", 2005);
    return TRUE;
}

// With a setup view, the two named commands toggle it and other commands fall through to the
// sheet. Without one, even DEV_SETUP shows the sheet. A node with neither still answers TRUE.
BOOL CDevice::Command(const wchar_t* text) {
    const std::wstring command = text ? text : L"";
    if ((options_ & OPTION_VIEW) && (command == L"DEV_SETUP" || command == L"OnLButtonDblClk")) {
        if (!output_) return TRUE;
        if (!view_) return FALSE;
        // Starts at 0, so a host that writes no answer counts the view as hidden and the command
        // shows it.
        int visible = 0;
        view_->SendToHost(VIEW_REQ_IS_VISIBLE, reinterpret_cast<WPARAM>(&visible), 0);
        view_->SendToHost(visible ? VIEW_REQ_HIDE : VIEW_REQ_SHOW, 0, 0);
        return TRUE;
    }
    if ((options_ & OPTION_SHEET) && host_) {
        // Set before the call, so that a ClearShown arriving during it has the last word.
        sheetShown_ = 1;
        host_->ShowProperties(this, nullptr);
    }
    return TRUE;
}

// Expects the input's name on the root and the data set's id on its first child. The id stays 0
// when there is no child or no usable number, and that unlinks the input.
BOOL CDevice::UpdateInput(const wchar_t* text) {
    CXMLDOMDocumentHelpPtr doc;
    std::wstring name;
    uint32_t id = 0;
    if (text && doc.LoadXmlTextToDocument(text)) {
        GetAttributeText(doc.GetDocumentElement(), L"NAME", name);
        const std::vector<xmlNode*> buses = ChildElements(doc.GetDocumentElement());
        uint64_t v = 0;
        // The limit keeps the cast from cutting a number into another data set's id: 4294967297
        // would become 1, but is treated as no link.
        if (!buses.empty() && platform::ParseUInt64Exact(Attr(buses[0], L"ID"), v) &&
            v <= 0xFFFFFFFFull)
            id = static_cast<uint32_t>(v);
    }
    {
        std::lock_guard<std::mutex> g(inputsLock_);
        for (Input& in : inputs_)
            if (in.name == name) {
                // The first input of that name gets the id; a later one with the same name keeps
                // its own.
                in.dataId = id;
                break;
            }
    }
    Apply();
    return TRUE;
}

// The bus name is ignored, as there is one output. Without an output the result is FALSE and
// dataId is left untouched.
BOOL CDevice::GetOutBusDataId(const wchar_t*, uint32_t* dataId) {
    const uint32_t id = OutputId();
    if (dataId && id) *dataId = id;
    return id != 0 ? TRUE : FALSE;
}

// A node is INIT when no input lacks a link, so one without inputs is INIT too; with A linked and
// B not, it is IDLE. The last value is 1 only when a view exists as well.
std::wstring CDevice::GetState() {
    bool bound = true;
    {
        std::lock_guard<std::mutex> g(inputsLock_);
        for (const Input& in : inputs_) bound = bound && in.dataId != 0;
    }
    // The template is loaded on the spot for a call that comes before Open has kept it.
    return FillTemplate(stateTemplate_.empty() ? LoadHtmlResource(kStateTemplate) : stateTemplate_,
                        {bound ? L"INIT" : L"IDLE", L"DEV_SETUP", bound && view_ ? L"1" : L"0"});
}

BOOL CDevice::OnMessage(uint32_t id, int32_t peer, const MessageArg& first,
                        const MessageArg& second) {
    if (!host_) return TRUE;
    // Stands before the NODE_REQ_LIMIT test, which would swallow the message if its id lies below
    // the limit.
    if (id == kNodeNameChangedMessage) {
        if (first.type == V_BSTR && first.value.text) nodeName_ = first.value.text;
        SetViewCaption();
        return TRUE;
    }
    // Ids below the message ids are the node's own requests, not messages to pass on.
    if (id < NODE_REQ_LIMIT) return TRUE;
    if (id == kMsgDataUpdate || id == kMsgDataEnd || id == kMsgDataReset) {
        // The data of a bound input is the output's data now: it goes on with the output's id.
        bool fromInput = false;
        {
            std::lock_guard<std::mutex> g(inputsLock_);
            for (const Input& in : inputs_) fromInput = fromInput || in.dataId == first.value.u32;
        }
        const uint32_t out = OutputId();
        if (!fromInput || out == 0) return TRUE;
        // Only the id is replaced, in a copy; peer and second pass through. If input 7 feeds
        // output 9, an update for 7 is posted as an update for 9.
        MessageArg a = first;
        a.value.u32 = out;
        Post(id, peer, a, second);
        return TRUE;
    }
    Post(id, peer, first, second);
    return TRUE;
}

BOOL CDevice::GetProperties(std::wstring* xml) {
    std::wstring text;
    if (!xml || !properties_.GetXml(text) || properties_.GetChildCount(0) == 0) return FALSE;
    *xml = std::move(text);
    return TRUE;
}

BOOL CDevice::SetProperty(const wchar_t* path, const wchar_t* value, std::wstring* error) {
    const XmlNodeId id = properties_.FindByPath(path ? path : L"");
    // Id 0 is the root in this class's other calls and holds no property, so it is refused like an
    // invalid id.
    if (id == 0 || id == kInvalidXmlNodeId ||
        !properties_.SetAttribute(id, L"VALUE", value ? value : L"")) {
        if (error) *error = L"no such property: " + std::wstring(path ? path : L"");
        return FALSE;
    }
    Apply();
    return TRUE;
}

void CDevice::ClearShown() {
    sheetShown_ = 0;
}

// Codes 2 and 3 only change the table or mark it; the node hears of it with the next code 0. The
// result is 1 for a known code, even if its text was unusable, and 0 for others.
int CDevice::Invoke(uint32_t code, const MessageArg&, const MessageArg& second) {
    switch (code) {
        case 0:
            if (inputsChanged_) {
                // The info text has to be new before the request goes out, because the node reads
                // its inputs from it.
                BuildInfo();
                // What changed are the node's inputs: it reads its input buses again.
                Post(NODE_REQ_RELOAD_INBUSES, 0, MessageArg::Void(), MessageArg::Void());
                inputsChanged_ = 0;
            }
            Apply();
            return 1;
        case 2: {
            CXMLDOMDocumentHelpPtr doc;
            if (!second.value.text || !doc.LoadXmlTextToDocument(second.value.text)) return 1;
            xmlNode* e = doc.GetDocumentElement();
            Input in;
            // An input added by the view carries index -1, and the bus list shows it as
            // INDEX="-1".
            in.index = -1;
            in.name = Attr(e, L"NAME");
            in.dataType = Attr(e, L"DATATYPE");
            in.childType = Attr(e, L"CHILDTYPE");
            in.matchType = Attr(e, L"MATCHTYPE");
            in.matchData = Attr(e, L"MATCHDATA");
            {
                std::lock_guard<std::mutex> g(inputsLock_);
                inputs_.push_back(std::move(in));
            }
            inputsChanged_ = 1;
            return 1;
        }
        case 3:
            inputsChanged_ = 1;
            return 1;
        default:
            return 0;
    }
}

BOOL CDevice::Serialize(IOVStorage* storage, const wchar_t* request) {
    const int64_t mode = GetSerializeMode(request ? request : L"");
    if (IsSaveMode(mode)) {
        // Starting from condition_ means that a node without its setup view saves the loaded
        // condition again instead of losing it.
        std::wstring sheet, condition = condition_;
        if (options_ & OPTION_SHEET) {
            properties_.GetXml(sheet);
            sheet = WithoutDeclaration(sheet);
        }
        CXMLDOMDocumentHelpPtr check;
        if (setupView_ && setupView_->GetCondition(&condition) &&
            !check.LoadXmlTextToDocument(condition))
            condition.clear();
        CXMLDOMDocumentHelpPtr doc;
        // Parsing the assembled text first means that a sheet which breaks the markup ends in
        // FALSE with no stream written.
        if (!doc.LoadXmlTextToDocument(L"<RUNDELINFO><VERSION>1.0</VERSION><PROPERTY>" + sheet +
                                       L"</PROPERTY><VIEWINFO>" + WithoutDeclaration(condition) +
                                       L"</VIEWINFO></RUNDELINFO>"))
            return FALSE;
        return WriteTextStream(storage, kSettingsStream, doc.GetXml()) ? TRUE : FALSE;
    }
    if (!IsLoadMode(mode)) return FALSE;
    std::wstring text;
    CXMLDOMDocumentHelpPtr doc;
    if (!ReadTextStream(storage, kSettingsStream, text) || !doc.LoadXmlTextToDocument(text) ||
        !doc.SelectSingleNode(L"/RUNDELINFO"))
        return FALSE;
    // The saved values go into the sheet the processor described, item by item: the sheet
    // stays the processor's own.
    if (xmlNode* saved = doc.SelectSingleNode(L"/RUNDELINFO/PROPERTY/*")) {
        CXMLDocument values(L"PROPERTY");
        if (values.LoadXml(NodeText(saved))) {
            std::vector<XmlNodeId> ids;
            values.GetElementIds(L"*", ids);
            for (XmlNodeId v : ids) {
                std::wstring value;
                if (!values.GetAttribute(v, L"VALUE", value)) continue;
                // Items are matched by path. A saved item that the sheet lacks is skipped, and a
                // sheet item with no saved value keeps the one it has.
                const XmlNodeId mine = properties_.FindByPath(values.GetPath(v));
                if (mine != 0 && mine != kInvalidXmlNodeId)
                    properties_.SetAttribute(mine, L"VALUE", value);
            }
        }
    }
    if (xmlNode* condition = doc.SelectSingleNode(L"/RUNDELINFO/VIEWINFO/*")) {
        // Kept even when no view is open yet, since OpenSetupView passes it on later.
        condition_ = NodeText(condition);
        if (setupView_) setupView_->SetCondition(condition_.c_str());
    }
    // Runs once, after sheet and condition are both in place. Before Open it returns at once, and
    // Open's own Apply sends the loaded values.
    Apply();
    return TRUE;
}

}  // namespace rundel
