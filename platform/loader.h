// Loading libraries by file name.  Library names come in the form the programs and their data
// files were written with ("Views\Mossel.dll"): every "\" becomes "/", a relative name is
// resolved against the program folder (never the working directory) and a ".dll" extension
// in any letter case becomes ".so".  Exports are looked up by name.
//
// A library path read from a project or data file must go through LoadPluginLibrary, which
// loads only files that lie inside the program's own plug-in folders.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// "\" -> "/", then a relative path is taken below ProgramDir(); "." and ".." segments and
// doubled separators are folded lexically.  Empty for an empty path.
std::filesystem::path ResolveProgramFile(std::wstring_view path);

// ResolveProgramFile, with a ".dll" extension (any case) replaced by ".so".
std::filesystem::path ResolveLibraryPath(std::wstring_view path);

// A loaded library; unloaded when the object is destroyed or Free is called.  Move-only.
class Library {
public:
    Library() = default;
    ~Library() { Free(); }
    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool IsLoaded() const { return handle_ != nullptr; }
    explicit operator bool() const { return IsLoaded(); }
    // The file that was loaded.
    const std::filesystem::path& path() const { return path_; }

    // The address of the export `name`, or null (LastLoadError says why).
    void* GetExport(const char* name) const;
    template <typename T>
    T GetExportAs(const char* name) const {
        return reinterpret_cast<T>(GetExport(name));
    }

    // Keeps the library loaded until the process ends, also after this handle (and the
    // library that loaded it) goes: for a library whose code others may call later.  False
    // when nothing is loaded.
    bool Pin() const;

    // Unloads the library; the objects it made must be released before.
    void Free();

private:
    friend struct LoaderAccess;
    void* handle_ = nullptr;
    std::filesystem::path path_;
};

// Loads the library named by `path` (resolved by ResolveLibraryPath).  Not loaded when the
// file is missing or cannot be loaded; LastLoadError then says why.
Library LoadLibrary(std::wstring_view path);

// Loads a library whose path comes from outside input (a project or data file).  The path is
// resolved as by LoadLibrary, then made canonical (symbolic links and ".." resolved); it is
// loaded only when that canonical file lies inside one of `plugin_folders`, which name folders
// below the program folder ("DataProcess", "Devices/Logic").  Anything else is refused with a
// clear LastLoadError and never loaded.
Library LoadPluginLibrary(std::wstring_view path, const std::vector<std::wstring>& plugin_folders);
Library LoadPluginLibrary(std::wstring_view path,
                          std::initializer_list<std::wstring_view> plugin_folders);

// The same check without loading: the canonical file, or empty (with LastLoadError set) when
// the path is refused.
std::filesystem::path CheckPluginPath(std::wstring_view path,
                                      const std::vector<std::wstring>& plugin_folders);

// The export `name` of `library`, or null.
inline void* GetExport(const Library& library, const char* name) {
    return library.GetExport(name);
}

// The folder of the library (or program) whose code holds `address` (one of its functions),
// symbolic links resolved: where a library finds the files installed beside it.  Empty when
// it cannot be found.
std::filesystem::path LibraryFolderOf(const void* address);

// Why the last loader call on this thread failed; empty after a call that succeeded.
std::wstring LastLoadError();

}  // namespace platform
