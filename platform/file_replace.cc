#include "platform/file_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>
#include <system_error>

#include "platform/text.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::wstring Quoted(const fs::path& path) {
    return L"\"" + PathToWide(path) + L"\"";
}

std::wstring Reason(int error) {
    return Utf8ToWide(std::strerror(error));
}

void SetError(std::wstring* error, std::wstring text) {
    if (error) *error = std::move(text);
}

// A name in the target's folder that no other file has, reserved by creating the file
// (exclusively, with the file creation mask applied); -1 when none could be made.
int CreateReplacement(const fs::path& target, fs::path& replacement) {
    static std::atomic<unsigned> serial{0};
    static thread_local std::mt19937 random{std::random_device{}()};
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 32; ++attempt) {
        replacement =
            folder / (target.filename().string() + ".~" + std::to_string(::getpid()) + "_" +
                      std::to_string(serial++) + "_" + std::to_string(random() & 0xFFFFFF));
        const int fd = ::open(replacement.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool SyncFolder(const fs::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool AllDigits(std::string_view text) {
    if (text.empty() || text.size() > 20) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The target name and the writer's process id of a replacing file's name ("<target>.~<pid>_
// <n>_<random>"); false for any other name.
bool ParseReplacementName(const std::string& name, std::string& target, pid_t& pid) {
    const size_t mark = name.rfind(".~");
    if (mark == std::string::npos || mark == 0) return false;
    const std::string_view rest = std::string_view(name).substr(mark + 2);
    const size_t first = rest.find('_');
    const size_t second = first == std::string_view::npos ? first : rest.find('_', first + 1);
    if (second == std::string_view::npos) return false;
    const std::string_view pidText = rest.substr(0, first);
    if (!AllDigits(pidText) || pidText.size() > 10 ||
        !AllDigits(rest.substr(first + 1, second - first - 1)) ||
        !AllDigits(rest.substr(second + 1)))
        return false;
    const unsigned long long value = std::stoull(std::string(pidText));
    if (value == 0 || value > 0x7FFFFFFF) return false;
    target = name.substr(0, mark);
    pid = static_cast<pid_t>(value);
    return true;
}

// True only when no process has the id (a process of another user still counts as running).
bool ProcessGone(pid_t pid) {
    return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

void SweepAbandonedReplacements(const fs::path& folder, const std::string& targetName) {
    std::error_code ec;
    const fs::path at = folder.empty() ? fs::path(".") : folder;
    for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::string target;
        pid_t pid = 0;
        if (!ParseReplacementName(name, target, pid)) continue;
        if (!targetName.empty() && target != targetName) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || !ProcessGone(pid))
            continue;
        ::unlink(it->path().c_str());
    }
}

bool ReplaceFile(const fs::path& target, const std::function<bool(const fs::path&)>& write,
                 std::wstring* error) {
    // The old file's permissions, when there is one.
    struct stat old {};
    const bool hasOld = ::stat(target.c_str(), &old) == 0;
    // What a writer of this file that was killed left behind goes now.
    SweepAbandonedReplacements(target.parent_path(), target.filename().string());
    fs::path replacement;
    const int created = CreateReplacement(target, replacement);
    if (created < 0) {
        SetError(error, L"cannot create a file beside " + Quoted(target) + L": " + Reason(errno));
        return false;
    }
    ::close(created);
    std::error_code ec;
    auto abandon = [&](std::wstring text) {
        fs::remove(replacement, ec);
        if (!text.empty()) SetError(error, std::move(text));
        return false;
    };
    bool written = false;
    try {
        written = write(replacement);
    } catch (...) {
        written = false;
    }
    if (!written) return abandon({});
    // The writer may have opened the file by name: the permissions and the sync go to the
    // file that now has that name.
    const int fd = ::open(replacement.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return abandon(L"cannot write " + Quoted(target) + L": " + Reason(errno));
    bool synced = !hasOld || ::fchmod(fd, old.st_mode & 07777) == 0;
    synced = synced && ::fsync(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    if (!synced) return abandon(L"cannot write " + Quoted(target) + L": " + Reason(syncError));
    if (::rename(replacement.c_str(), target.c_str()) != 0)
        return abandon(L"cannot replace " + Quoted(target) + L": " + Reason(errno));
    // The new content has the name now; a folder that cannot be synced only leaves the
    // rename's survival of a power cut to the file system.
    SyncFolder(target.parent_path());
    return true;
}

bool ReplaceFileContents(const fs::path& target, std::string_view bytes, std::wstring* error) {
    std::wstring failure;
    const bool replaced = ReplaceFile(
        target,
        [&](const fs::path& replacement) {
            const int fd = ::open(replacement.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                failure = L"cannot write " + Quoted(target) + L": " + Reason(errno);
                return false;
            }
            bool ok = WriteAll(fd, bytes);
            const int writeError = errno;
            if (::close(fd) != 0 && ok) {
                ok = false;
                failure = L"cannot write " + Quoted(target) + L": " + Reason(errno);
            } else if (!ok) {
                failure = L"cannot write " + Quoted(target) + L": " + Reason(writeError);
            }
            return ok;
        },
        error);
    if (!replaced && error && !failure.empty()) *error = failure;
    return replaced;
}

}  // namespace platform
