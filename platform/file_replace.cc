#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"

namespace platform {

bool ReplaceFileContents(const std::filesystem::path& target, const std::string& bytes,
                         std::wstring& error) {
    std::string pattern = target.string() + ".XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        error = L"cannot create a file beside \"" + platform::PathToWide(target) + L"\": " +
                platform::Utf8ToWide(std::strerror(errno));
        return false;
    }
    struct stat st {};
    fchmod(fd, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(pattern.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) {
        error = L"cannot write \"" + platform::PathToWide(target) + L"\": " +
                platform::Utf8ToWide(std::strerror(errno));
        ::unlink(pattern.c_str());
    }
    return ok;
}

}  // namespace platform
