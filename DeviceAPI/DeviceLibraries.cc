#include "DeviceAPI/DeviceLibraries.h"

#include <dlfcn.h>

#include <mutex>

#include "common/XMLDocument.h"
#include "common/XmlDom.h"
#include "platform/loader.h"
#include "platform/text.h"

namespace Orvane3 {
namespace {

// The libraries bound by any driver of the process; never unloaded.
void KeepLoaded(platform::Library library) {
    static std::mutex mutex;
    static auto* kept = new std::vector<platform::Library>();
    std::lock_guard lock(mutex);
    kept->push_back(std::move(library));
}

bool IsElement(const xmlNode* n, const char* name) {
    return n && n->type == XML_ELEMENT_NODE &&
           std::string_view(reinterpret_cast<const char*>(n->name)) == name;
}

const xmlNode* Child(const xmlNode* parent, const char* name) {
    if (!parent) return nullptr;
    for (const xmlNode* n = parent->children; n; n = n->next)
        if (IsElement(n, name)) return n;
    return nullptr;
}

std::vector<const xmlNode*> Children(const xmlNode* parent, const char* name) {
    std::vector<const xmlNode*> out;
    if (!parent) return out;
    for (const xmlNode* n = parent->children; n; n = n->next)
        if (IsElement(n, name)) out.push_back(n);
    return out;
}

void Note(std::vector<std::wstring>* messages, std::wstring text) {
    if (messages) messages->push_back(std::move(text));
}

// A PATH of the file: "\" as a separator, relative to the file's folder.
std::wstring EntryPath(const std::filesystem::path& folder, const xmlNode* pathNode) {
    std::wstring path = GetNodeTextValue(pathNode);
    for (auto& c : path)
        if (c == L'\\') c = L'/';
    std::filesystem::path p = platform::WideToPath(path);
    if (p.is_relative()) p = folder / p;
    return platform::PathToWide(p.lexically_normal());
}

}  // namespace

std::filesystem::path DriverFolderOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    auto file = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::filesystem::path() : file.parent_path();
}

bool BindLibraries(const std::filesystem::path& driverFolder,
                   std::vector<IOInterfacePtr>& interfaces,
                   std::vector<CommunicationPtr>& protocols, std::vector<std::wstring>* messages) {
    interfaces.push_back(std::make_shared<VirtualIOInterface>());
    protocols.push_back(std::make_shared<VirtualCommunication>());

    const std::filesystem::path folder = (driverFolder / "..").lexically_normal();
    const std::filesystem::path file = folder / kServerConfigFile;
    std::error_code ec;
    if (driverFolder.empty() || !std::filesystem::exists(file, ec)) {
        Note(messages, L"no " + platform::PathToWide(file));
        return true;
    }
    CXMLDocument doc(L"DEVICE_SERVER");
    if (!doc.LoadFile(platform::PathToWide(file))) {
        Note(messages, platform::PathToWide(file) + L": " + doc.LastError());
        return true;
    }
    const xmlNode* root = xmlDocGetRootElement(doc.GetDocument());
    if (!IsElement(root, "DEVICE_SERVER")) return true;

    const std::vector<std::wstring> folders{kDriverLibraryFolder};
    for (const xmlNode* entry : Children(Child(root, "INTERFACE_INFO"), "INTERFACE")) {
        const xmlNode* pathNode = Child(entry, "PATH");
        const xmlNode* guidNode = Child(entry, "GUID");
        if (!pathNode || !guidNode) {
            Note(messages, L"an INTERFACE entry without PATH or GUID ends the file");
            return false;
        }
        const std::wstring path = EntryPath(folder, pathNode);
        platform::Guid guid;
        if (!platform::ParseGuid(GetNodeTextValue(guidNode), guid)) guid = platform::Guid{};
        platform::Library lib = platform::LoadPluginLibrary(path, folders);
        if (!lib) {
            Note(messages, L"interface " + path + L" skipped: " + platform::LastLoadError());
            continue;
        }
        auto create = lib.GetExportAs<CreateInterfaceFn>(kCreateInterfaceExport);
        if (!create) {
            Note(messages, L"interface " + path + L" skipped: no " + L"CreateInterface export");
            continue;
        }
        IIOInterface* io = create();
        KeepLoaded(std::move(lib));
        if (!io) continue;
        interfaces.emplace_back(io, [](IIOInterface* p) { p->Close(); });
        io->Open(&guid);
    }
    for (const xmlNode* entry : Children(Child(root, "PROTOCOL_INFO"), "PROTOCOL")) {
        const xmlNode* pathNode = Child(entry, "PATH");
        if (!pathNode) {
            Note(messages, L"a PROTOCOL entry without PATH ends the file");
            return false;
        }
        const std::wstring path = EntryPath(folder, pathNode);
        platform::Library lib = platform::LoadPluginLibrary(path, folders);
        if (!lib) {
            Note(messages, L"protocol " + path + L" skipped: " + platform::LastLoadError());
            continue;
        }
        auto create = lib.GetExportAs<CreateCommunicationFn>(kCreateCommunicationExport);
        auto release = lib.GetExportAs<ReleaseCommunicationFn>(kReleaseCommunicationExport);
        if (!create || !release) {
            Note(messages, L"protocol " + path + L" skipped: no protocol exports");
            continue;
        }
        ICommunication* protocol = create();
        KeepLoaded(std::move(lib));
        if (protocol)
            protocols.emplace_back(protocol, [release](ICommunication* p) { release(p); });
    }
    return true;
}

}  // namespace Orvane3
