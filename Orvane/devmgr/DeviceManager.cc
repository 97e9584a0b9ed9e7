/*
 * Turns catalogue entries into modules and passes questions about analyzers to the device server's
 * client. Construction reads the catalogue and starts the server on another thread, which uses the
 * client until it returns. CreateDevice looks up an entry and takes one of two paths: a library
 * whose factory gets the entry's XML, or a view opened through the project host and asked for its
 * device interface. Module libraries are cached by path in `libraries_`, and destruction waits for
 * the server start before it lets the client go.
 */
#include "Orvane/devmgr/DeviceManager.h"

#include <libxml/tree.h>

#include "common/xml/XmlDom.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace Orvane3 {
namespace {

const std::vector<std::wstring> kModuleFolders{L"Devices", L"DataProcess", L"Plug", L"Views"};

// The type code of a DEVICE_INFO text, or false.
bool InfoType(const std::wstring& info, uint32_t& type) {
    // `type` is set only when the result is true; the code must pass the same digit and range
    // tests as a device id.
    CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(info)) return false;
    xmlNode* n = doc.SelectSingleNode(L"/DEVICE_INFO/DEVICE_TYPE");
    if (!n) return false;
    return ParseDeviceId(GetNodeTextValue(n), type);
}

}  // namespace

bool ParseDeviceId(const std::wstring& t, uint32_t& id) {
    // Ten digits are enough for any 32-bit value and keep std::stoull within range, so it cannot
    // throw. "4294967295" passes, while "4294967296" fails the test below. `id` is untouched on
    // failure.
    if (t.empty() || t.size() > 10 || t.find_first_not_of(L"0123456789") != std::wstring::npos)
        return false;
    uint64_t v = std::stoull(t);
    if (v > 0xFFFFFFFFull) return false;
    id = static_cast<uint32_t>(v);
    return true;
}

COVDeviceManager::COVDeviceManager() {
    // The catalogue is read at once: a project file opened before anyone listed the
    // catalogue makes its modules from it.
    LoadCatalogue();
    client_.Bind<CreateClientFn>(platform::LoadLibrary(kClientLibrary), kCreateClientExport);
    StartServerInBackground();
}

COVDeviceManager::COVDeviceManager(std::unique_ptr<IServerClient> client) {
    client_.Adopt(client.release());
    LoadCatalogue();
    StartServerInBackground();
}

COVDeviceManager::~COVDeviceManager() {
    // The start may still run: the client goes only after it returned.
    WaitServerStart();
    // The client library stays loaded: other users in this process may hold its objects.
    client_.Pin();
    client_.Reset();
    // This unloads the module libraries, so modules made by them must be gone by now; their code
    // goes with the library.
    libraries_.clear();
}

void COVDeviceManager::StartServerInBackground() {
    if (!client_) return;
    // The task holds a plain pointer and does not own the client, which is why the destructor
    // waits before resetting it.
    IServerClient* client = client_.get();
    serverStart_ = std::async(std::launch::async, [client] { client->StartServer(); });
}

void COVDeviceManager::WaitServerStart() {
    // Without a client no task was started, and waiting on an invalid future is undefined. wait()
    // can be repeated and, unlike get(), does not rethrow what the start threw.
    if (serverStart_.valid()) serverStart_.wait();
}

bool COVDeviceManager::LoadCatalogue() {
    if (!catalogue_.LoadFile(kDeviceCatalogue, XML_FOLDER_PROGRAM)) return false;
    catalogueLoaded_ = true;
    return true;
}

BOOL COVDeviceManager::GetDeviceList(std::wstring& text) {
    if (!LoadCatalogue()) return FALSE;
    std::wstring xml;
    if (!catalogue_.GetXml(xml)) return FALSE;
    // The caller's text is replaced only after both steps have succeeded.
    text = std::move(xml);
    return TRUE;
}

BOOL COVDeviceManager::Refresh(uint32_t deviceType, std::wstring& text) {
    if (!client_ || !client_->Update()) return FALSE;
    std::wstring list;
    if (!client_->GetDeviceList(list)) return FALSE;
    CXMLDOMDocumentHelpPtr listDoc;
    listDoc.LoadXmlTextToDocument(list);
    CXMLDOMDocumentHelpPtr infos;
    xmlNode* root = CreateRootElement(infos, L"DEVICE_INFOS");
    for (xmlNode* n : listDoc.SelectNodes(L"/DEVICE_LIST/DEVICE_ID")) {
        uint32_t id, type;
        if (!ParseDeviceId(GetNodeTextValue(n), id)) continue;
        std::wstring info;
        if (!client_->GetDeviceInfo(id, info)) continue;
        // `type` has no initial value; it is compared only after InfoType has filled it. Devices
        // with a malformed id, without information or of another type are left out.
        if (InfoType(info, type) && type == deviceType) AppendXmlElements(root, info);
    }
    text = infos.GetXml();
    return FALSE;
}

BOOL COVDeviceManager::CreateDevice(uint32_t typeId, uint32_t hardwareId, std::wstring& name,
                                    IDevice** device, IView** view) {
    if (!catalogueLoaded_) return FALSE;
    // The entry's NAME holds the type number, so type 12 looks for an ITEM with NAME "12" at any
    // depth.
    XmlNodeId item = catalogue_.FindByPath(L"//ITEM[@NAME=\"" + std::to_wstring(typeId) + L"\"]");
    if (item == 0 || item == kInvalidXmlNodeId) return FALSE;
    std::wstring type, caption;
    catalogue_.GetAttribute(item, L"TYPE", type);
    catalogue_.GetAttribute(item, L"CAPTION", caption);
    // The name is given out before the module exists, so a caller may see it set even when the
    // call then fails.
    name = caption;
    if (type != L"VIEW") {
        std::wstring path;
        if (!catalogue_.GetAttribute(item, L"PATH", path)) return FALSE;
        auto it = libraries_.find(path);
        if (it == libraries_.end()) {
            // A path from a data file: only libraries inside the module folders load.
            platform::Library lib = platform::LoadPluginLibrary(path, kModuleFolders);
            // A library that does not load is not cached and is tried again next time. One that
            // loads without the export is cached with an empty factory, and later calls fail at
            // the `create` test.
            if (!lib) return FALSE;
            it = libraries_.emplace(path, platform::PluginFactory<CreateDeviceFunc>()).first;
            it->second.Bind(std::move(lib), kCreateDeviceExport);
        }
        // Hardware id 0 means that no analyzer was chosen. The information goes below the entry
        // before its XML is taken, so the module receives both in one text.
        if (hardwareId != 0 && client_) {
            std::wstring info;
            if (client_->GetDeviceInfo(hardwareId, info)) catalogue_.AppendXml(info, item);
        }
        CreateDeviceFunc create = it->second.get();
        if (!create || !device) return FALSE;
        std::wstring itemText;
        catalogue_.GetXml(itemText, item);
        *device = create(itemText.c_str());
        return *device != nullptr ? TRUE : FALSE;
    }
    std::wstring guid;
    catalogue_.GetAttribute(item, L"GUID", guid);
    // Caption and GUID are escaped because a quote or ampersand in them would break the request.
    // SHOW="0" asks for the view hidden.
    std::wstring request = L"<ITEM CAPTION=\"" + EscapeXmlText(caption) + L"\" GUID=\"" +
                           EscapeXmlText(guid) + L"\" FRAMETYPE=\"\" SHOW=\"0\"/>";
    IView* opened = nullptr;
    OpenDeviceView(request.c_str(), &opened, host_);
    if (view) *view = opened;
    if (!opened) return FALSE;
    void* module = nullptr;
    if (!host_ || !host_->frame ||
        !host_->frame->QueryViewInterface(opened, kDeviceInterfaceName, &module) || !module) {
        // A view without the device interface is no module: it is closed again, and the caller's
        // pointer is cleared so that it does not keep a closed view.
        CloseDeviceView(opened, host_);
        if (view) *view = nullptr;
        return FALSE;
    }
    // The cast from void* adjusts nothing, so the view must have stored exactly an IDevice
    // pointer.
    if (device) *device = static_cast<IDevice*>(module);
    return TRUE;
}

}  // namespace Orvane3
