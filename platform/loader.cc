/*
 * Maps library names to files, loads them with dlopen and looks up their exports. Both ways of
 * loading resolve and check the name first and end in the same dlopen step; the plug-in way also
 * compares canonical paths with the permitted folders. A loaded handle belongs to one Library
 * object, which closes it. Failures are reported through an empty result plus a text kept per
 * thread, which a later success clears.
 */
#include "platform/loader.h"

#include <dlfcn.h>

#include <system_error>
#include <utility>

#include "platform/folders.h"
#include "platform/text.h"

namespace platform {
namespace {

// One text per thread, so a failure on one thread cannot overwrite the reason another is about to
// read.
thread_local std::wstring t_last_error;

void SetError(std::wstring text) {
    t_last_error = std::move(text);
}

std::wstring QuotedPath(const std::filesystem::path& path) {
    return L"\"" + PathToWide(path) + L"\"";
}

std::wstring Quoted(std::wstring_view text) {
    return L"\"" + std::wstring(text) + L"\"";
}

bool HasNul(std::wstring_view text) {
    return text.find(L'\0') != std::wstring_view::npos;
}

// True when `file` lies below `folder`; both are canonical.
bool IsInside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    // Compares whole path components, not characters: "/app/Views2/a.so" is not inside
    // "/app/Views", although the text begins alike.
    auto f = file.begin();
    for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
        if (d->empty()) continue;  // a trailing separator of the folder
        if (f == file.end() || *f != *d) return false;
    }
    // Something must remain after the folder's components, so the folder itself does not count as
    // inside.
    return f != file.end();
}

std::wstring JoinFolders(const std::vector<std::wstring>& folders) {
    std::wstring list;
    for (const auto& f : folders) {
        if (!list.empty()) list += L", ";
        list += f;
    }
    return list;
}

}  // namespace

// Friend of Library, so that this code can fill in the private handle and path without a public
// constructor taking a raw handle.
struct LoaderAccess {
    static Library Load(const std::filesystem::path& file) {
        Library lib;
        // Discards an older dl error, so that the text read after a failure belongs to this call.
        dlerror();
        // RTLD_NOW makes unresolved functions fail the load here rather than at their first call;
        // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded
        // later.
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            SetError(L"cannot load library " + QuotedPath(file) + L": " +
                     (why ? Utf8ToWide(why) : std::wstring(L"unknown error")));
            return lib;
        }
        lib.handle_ = handle;
        lib.path_ = file;
        SetError({});
        return lib;
    }
};

// With a program folder of "/app", "Views\..\Mossel.dll" becomes "/app/Mossel.dll". The folding
// works on the text alone, so the file need not exist.
std::filesystem::path ResolveProgramFile(std::wstring_view path) {
    if (path.empty()) return {};
    std::wstring text(path);
    for (auto& ch : text)
        if (ch == L'\\') ch = L'/';
    std::filesystem::path p = WideToPath(text);
    if (p.is_relative()) p = ProgramDir() / p;
    return p.lexically_normal();
}

std::filesystem::path ResolveLibraryPath(std::wstring_view path) {
    std::filesystem::path p = ResolveProgramFile(path);
    // Other extensions, and names without one, pass unchanged.
    if (EqualsNoCase(PathToWide(p.extension()), L".dll")) p.replace_extension(".so");
    return p;
}

// Taking the handle out of the source leaves it null, so only one of the two objects calls
// dlclose.
Library::Library(Library&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

Library& Library::operator=(Library&& other) noexcept {
    // Without this test a self-move would close the library and lose the handle.
    if (this != &other) {
        Free();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

// Can be const although it reports errors, because the error text lives outside the object. A null
// address counts as a missing export.
void* Library::GetExport(const char* name) const {
    if (!handle_) {
        SetError(L"no library is loaded");
        return nullptr;
    }
    if (!name || !*name) {
        SetError(L"an export needs a name");
        return nullptr;
    }
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address) {
        SetError(L"library " + QuotedPath(path_) + L" has no export " + Quoted(Utf8ToWide(name)));
        return nullptr;
    }
    SetError({});
    return address;
}

bool Library::Pin() const {
    if (!handle_) return false;
    // A second reference that is never closed, taken with RTLD_NODELETE so that even the last
    // dlclose leaves the code mapped.
    return dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

// Nulling the handle makes a second call, or the destructor after an explicit call, skip dlclose.
// Addresses obtained from GetExport must not be used once the library is unloaded.
void Library::Free() {
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
    path_.clear();
}

// The resolved file of a library name; empty (with the error set) for a name that cannot
// name a file here.
std::filesystem::path ResolveChecked(std::wstring_view path) {
    if (path.empty()) {
        SetError(L"no library name given");
        return {};
    }
    // dlopen takes a C string that ends at the first NUL, so the name used would be shorter than
    // the name given.
    if (HasNul(path)) {
        SetError(L"library name contains a NUL character; refused");
        return {};
    }
    std::filesystem::path file = ResolveLibraryPath(path);
    if (!file.is_absolute()) {
        // Never left to dlopen, which would search the working folder or the library path.
        SetError(L"the program folder is unknown; cannot resolve " + Quoted(path));
        return {};
    }
    return file;
}

Library LoadLibrary(std::wstring_view path) {
    const std::filesystem::path file = ResolveChecked(path);
    if (file.empty()) return {};
    // With an error code the test returns false for a missing or unreachable file instead of
    // throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        SetError(L"library " + Quoted(path) + L" not found (looked for " + QuotedPath(file) + L")");
        return {};
    }
    return LoaderAccess::Load(file);
}

std::filesystem::path CheckPluginPath(std::wstring_view path,
                                      const std::vector<std::wstring>& plugin_folders) {
    const std::filesystem::path resolved = ResolveChecked(path);
    if (resolved.empty()) return {};
    std::error_code ec;
    // Follows symbolic links, so a link inside a plug-in folder is judged by its target. It fails
    // when the file does not exist, which is reported as not found.
    const std::filesystem::path file = std::filesystem::canonical(resolved, ec);
    if (ec || !std::filesystem::is_regular_file(file, ec)) {
        SetError(L"library " + Quoted(path) + L" not found (looked for " + QuotedPath(resolved) +
                 L")");
        return {};
    }
    const std::filesystem::path program_dir = ProgramDir();
    for (const auto& name : plugin_folders) {
        if (name.empty() || HasNul(name)) continue;
        std::filesystem::path folder = ResolveProgramFile(name);
        // The folder must be canonical too; otherwise a symbolic link in its own path would make
        // IsInside fail for files that do lie in it.
        folder = std::filesystem::canonical(folder, ec);
        if (ec) continue;  // a plug-in folder that does not exist holds nothing
        if (IsInside(file, folder)) {
            SetError({});
            return file;
        }
    }
    SetError(L"library " + Quoted(path) + L" (" + QuotedPath(file) +
             L") lies outside the program's plug-in folders (" + JoinFolders(plugin_folders) +
             L" in " + QuotedPath(program_dir) + L"); refused");
    return {};
}

Library LoadPluginLibrary(std::wstring_view path, const std::vector<std::wstring>& plugin_folders) {
    std::filesystem::path file = CheckPluginPath(path, plugin_folders);
    if (file.empty()) return {};
    // Load the canonical file that was checked, not the name as given.
    return LoaderAccess::Load(file);
}

// Lets callers pass a braced list of literals; the names are copied into strings for the vector
// overload.
Library LoadPluginLibrary(std::wstring_view path,
                          std::initializer_list<std::wstring_view> plugin_folders) {
    return LoadPluginLibrary(
        path, std::vector<std::wstring>(plugin_folders.begin(), plugin_folders.end()));
}

std::wstring LastLoadError() {
    return t_last_error;
}

// Leaves the error text of the thread as it was; failure shows only as an empty path.
std::filesystem::path LibraryFolderOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::filesystem::path() : file.parent_path();
}

}  // namespace platform
