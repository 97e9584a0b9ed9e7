// Safe replacement of a zip container (ZipFile.h).
#include "common/ZipFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "platform/text.h"

namespace fs = std::filesystem;
using namespace Orvane3;

namespace {

void SyncFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool WriteZipFileSafely(const fs::path& file, const std::function<bool(IOVStorage*)>& fill,
                        std::wstring* error) {
    static std::atomic<unsigned> serial{0};
    const fs::path temp =
        file.parent_path() / (file.filename().string() + ".~" + std::to_string(::getpid()) + "_" +
                              std::to_string(serial++));
    std::error_code ec;
    IOVStorage* storage = CreateZipStorage(platform::PathToWide(temp).c_str());
    if (!storage) {
        if (error) *error = L"\"" + platform::PathToWide(file) + L"\" cannot be written";
        fs::remove(temp, ec);
        return false;
    }
    bool ok = fill(storage);
    if (!storage->Release()) {
        ok = false;
        if (error) *error = L"\"" + platform::PathToWide(file) + L"\" could not be completed";
    }
    if (ok) {
        // The replacement keeps the permissions the user gave the old file.
        const fs::file_status old = fs::status(file, ec);
        if (!ec && fs::exists(old)) fs::permissions(temp, old.permissions(), ec);
        SyncFile(temp);
        fs::rename(temp, file, ec);
        if (ec) {
            ok = false;
            if (error) *error = L"\"" + platform::PathToWide(file) + L"\" cannot be replaced";
        } else {
            SyncFile(file.parent_path().empty() ? fs::path(".") : file.parent_path());
        }
    }
    if (!ok) fs::remove(temp, ec);
    return ok;
}
