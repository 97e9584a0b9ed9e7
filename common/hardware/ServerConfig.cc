/*
 * Turns the entries of an XML configuration file into live interface and protocol objects made by
 * plug-in libraries. For each entry the path is resolved, the library loaded and checked for its
 * exports, the factory called, the library pinned and the object wrapped in a shared pointer with
 * its own deleter. Pinning comes before the wrapping because the deleters run library code,
 * possibly long after the local library handle has gone. Problems are reported as text lines
 * through Note, and most of them cost just the entry concerned.
 */
#include "common/hardware/ServerConfig.h"

#include <dlfcn.h>
#include <libxml/tree.h>

#include "common/xml/XMLDocument.h"
#include "common/xml/XmlDom.h"
#include "platform/loader.h"
#include "platform/text.h"

namespace Orvane3 {
namespace {

// A bound library is pinned: it stays loaded until the process ends, also when the handle
// goes and when the library that bound it (a driver) is unloaded.
void KeepLoaded(platform::Library library) {
    // RTLD_NOLOAD loads nothing; it finds a library that is already loaded, and RTLD_NODELETE then
    // marks that one as permanent. The call therefore has to come while the library is still
    // loaded.
    dlopen(library.path().c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// The type is tested because a libxml2 child list also holds text nodes, such as the white space
// between elements, and comments.
bool IsElement(const xmlNode* n, const char* name) {
    return n && n->type == XML_ELEMENT_NODE &&
           std::string_view(reinterpret_cast<const char*>(n->name)) == name;
}

// Returns the first match. A null parent gives null, so calls can be nested without a test for a
// section that is absent.
const xmlNode* Child(const xmlNode* parent, const char* name) {
    if (!parent) return nullptr;
    for (const xmlNode* n = parent->children; n; n = n->next)
        if (IsElement(n, name)) return n;
    return nullptr;
}

// Keeps document order, on which the positions of the entries rest. A null parent gives an empty
// list, so an absent section means no passes through the caller's loop.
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

// A PATH of the file, relative to the file's folder.
std::wstring EntryPath(const std::filesystem::path& folder, const xmlNode* pathNode) {
    std::wstring path = GetNodeTextValue(pathNode);
    // A backslash is an ordinary file name character to std::filesystem on POSIX systems, so it
    // has to be replaced before the path is split into parts.
    for (auto& c : path)
        if (c == L'\\') c = L'/';
    std::filesystem::path p = platform::WideToPath(path);
    // An absolute PATH is kept. With the folder /opt/app, "..\io\Torvik.dll" becomes
    // /opt/io/Torvik.dll; the ".." is resolved on the text alone, without following symbolic
    // links.
    if (p.is_relative()) p = folder / p;
    return platform::PathToWide(p.lexically_normal());
}

// The library of an entry with all the exports it needs; not loaded (and a line in
// `messages`) when it cannot be loaded or lacks one of them.
platform::Library LoadEntry(const wchar_t* kind, const std::wstring& path,
                            const std::vector<std::wstring>& folders,
                            std::initializer_list<const char*> exports,
                            std::vector<std::wstring>* messages) {
    platform::Library lib = platform::LoadPluginLibrary(path, folders);
    if (!lib) {
        // The inner parentheses make a std::wstring first; without them two character pointers
        // would be added, which does not compile.
        Note(messages, kind + (L" " + path) + L" skipped: " + platform::LastLoadError());
        return lib;
    }
    // All exports are looked up before any is called, so callers can use GetExportAs on the result
    // without testing for null.
    for (const char* name : exports) {
        if (!lib.GetExport(name)) {
            Note(messages, kind + (L" " + path) + L" skipped: " + platform::LastLoadError());
            lib.Free();
            break;
        }
    }
    return lib;
}

}  // namespace

bool ReadServerConfig(const std::filesystem::path& file,
                      const std::vector<std::wstring>& libraryFolders,
                      std::vector<IOInterfacePtr>& interfaces,
                      std::vector<CommunicationPtr>& protocols,
                      std::vector<std::wstring>* messages) {
    std::error_code ec;
    // The overload with an error code does not throw; a file whose state cannot be determined
    // counts as missing.
    if (file.empty() || !std::filesystem::exists(file, ec)) {
        Note(messages, L"no " + platform::PathToWide(file));
        return true;
    }
    CXMLDocument doc(L"DEVICE_SERVER");
    if (!doc.LoadFile(platform::PathToWide(file))) {
        Note(messages, platform::PathToWide(file) + L": " + doc.LastError());
        return true;
    }
    // The nodes belong to doc and are valid as long as it lives, which is until this function
    // returns.
    const xmlNode* root = xmlDocGetRootElement(doc.GetDocument());
    if (!IsElement(root, "DEVICE_SERVER")) {
        Note(messages, platform::PathToWide(file) + L": the root element is not DEVICE_SERVER");
        return true;
    }
    const std::filesystem::path folder = file.parent_path();

    for (const xmlNode* entry : Children(Child(root, "INTERFACE_INFO"), "INTERFACE")) {
        const xmlNode* pathNode = Child(entry, "PATH");
        const xmlNode* guidNode = Child(entry, "GUID");
        if (!pathNode || !guidNode) {
            Note(messages, L"an INTERFACE entry without PATH or GUID ends the file");
            // This also leaves out the protocol section, which is read after the interfaces.
            return false;
        }
        const std::wstring path = EntryPath(folder, pathNode);
        platform::Guid guid;
        // Resets the GUID to null whatever a failed parse left in it.
        if (!platform::ParseGuid(GetNodeTextValue(guidNode), guid)) guid = platform::Guid{};
        platform::Library lib =
            LoadEntry(L"interface", path, libraryFolders, {kCreateInterfaceExport}, messages);
        // A skipped entry leaves no gap: if the second of three fails and the list began empty,
        // the third gets position 1.
        if (!lib) continue;
        IIOInterface* io = lib.GetExportAs<CreateInterfaceFn>(kCreateInterfaceExport)();
        // Comes before the null test, so the library stays loaded even when its factory gave
        // nothing.
        KeepLoaded(std::move(lib));
        if (!io) {
            Note(messages, L"interface " + path + L" skipped: CreateInterface gave nothing");
            continue;
        }
        interfaces.emplace_back(io, [](IIOInterface* p) { p->Close(); });
        // The object is already in the list and is not taken out again, so its position does not
        // depend on how Open goes.
        io->Open(&guid);
    }
    for (const xmlNode* entry : Children(Child(root, "PROTOCOL_INFO"), "PROTOCOL")) {
        const xmlNode* pathNode = Child(entry, "PATH");
        if (!pathNode) {
            Note(messages, L"a PROTOCOL entry without PATH ends the file");
            return false;
        }
        const std::wstring path = EntryPath(folder, pathNode);
        platform::Library lib =
            LoadEntry(L"protocol", path, libraryFolders,
                      {kCreateCommunicationExport, kReleaseCommunicationExport}, messages);
        if (!lib) continue;
        // Fetched while lib still holds the library, since lib is moved away below. The deleter
        // keeps this pointer, which stays valid because the library is pinned.
        auto release = lib.GetExportAs<ReleaseCommunicationFn>(kReleaseCommunicationExport);
        ICommunication* protocol =
            lib.GetExportAs<CreateCommunicationFn>(kCreateCommunicationExport)();
        KeepLoaded(std::move(lib));
        if (!protocol) {
            Note(messages, L"protocol " + path + L" skipped: CreateCommunication gave nothing");
            continue;
        }
        protocols.emplace_back(protocol, [release](ICommunication* p) { release(p); });
    }
    return true;
}

}  // namespace Orvane3
