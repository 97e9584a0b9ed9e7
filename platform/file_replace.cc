#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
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

}  // namespace

bool ReplaceFile(const fs::path& target, const std::function<bool(const fs::path&)>& write,
                 std::wstring* error) {
    // The old file's permissions, when there is one.
    struct stat old {};
    const bool hasOld = ::stat(target.c_str(), &old) == 0;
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
