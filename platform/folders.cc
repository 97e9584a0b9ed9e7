/*
 * Finds the program's own folder and the user's data, settings, documents and lock folders. The
 * user folders come from an environment variable or else from a place below the home folder, and
 * are created on request; settings build on application data, and the lock folder falls back on
 * settings. Failure shows as an empty path, which each step passes on, so callers must test for it
 * before appending a name.
 */
#include "platform/folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "platform/text.h"

namespace platform {
namespace {

std::mutex g_mutex;
std::filesystem::path g_program_dir;  // guarded by g_mutex; empty = the real folder

std::filesystem::path Home() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

std::filesystem::path FromEnvOrHome(const char* var, const char* below_home) {
    // A relative value counts as unset, since it would otherwise depend on the working directory.
    if (const char* v = std::getenv(var); v && *v && v[0] == '/') return v;
    std::filesystem::path home = Home();
    if (home.empty()) return {};
    return home / below_home;
}

}  // namespace

std::filesystem::path ProgramPath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

std::filesystem::path ProgramDir() {
    {
        // The lock covers only the override; the link is read after it is released.
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_program_dir.empty()) return g_program_dir;
    }
    return ProgramPath().parent_path();
}

void SetProgramDir(const std::filesystem::path& dir) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_program_dir = dir;
}

bool EnsureDir(const std::filesystem::path& dir) {
    if (dir.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The result comes from this test, not from the creation: a folder that already existed counts
    // as success, a plain file of that name as failure.
    return std::filesystem::is_directory(dir, ec);
}

std::filesystem::path AppDataDir() {
    auto dir = FromEnvOrHome("XDG_DATA_HOME", ".local/share");
    if (dir.empty() || !EnsureDir(dir)) return {};
    return dir;
}

std::filesystem::path SettingsDir() {
    auto base = AppDataDir();
    if (base.empty()) return {};
    auto dir = base / "Halvorne" / "OV3";
    return EnsureDir(dir) ? dir : std::filesystem::path();
}

namespace {

bool IsPrivateFolder(const std::filesystem::path& dir) {
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link is not taken for the folder it points
    // to.
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::filesystem::path PrivateRuntimeDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && IsPrivateFolder(runtime)) return runtime;
    const std::filesystem::path settings = SettingsDir();
    if (settings.empty()) return {};
    const std::filesystem::path dir = settings / "locks";
    // An existing "locks" keeps the mode it has, as 0700 applies only to a new one; the check
    // below therefore decides in both cases.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return IsPrivateFolder(dir) ? dir : std::filesystem::path();
}

std::filesystem::path DocumentsDir() {
    auto dir = FromEnvOrHome("XDG_DOCUMENTS_DIR", "Documents");
    if (dir.empty() || !EnsureDir(dir)) return {};
    return dir;
}

}  // namespace platform
