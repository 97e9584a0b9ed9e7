#include "Quorril/TempDataFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "Quorril/OVErrors.h"
#include "platform/folders.h"
#include "platform/guid.h"
#include "platform/ini.h"
#include "platform/text.h"

namespace Orvane3 {
namespace {

constexpr const char kExtension[] = ".HQD";
// The texts that name what failed; the path and the system's reason follow them.
constexpr const char kCannotMakeFile[] = "创建内存映射文件失败！";
constexpr const char kCannotMakeRecordFile[] = "创建内存映射文件对象失败！";
constexpr const char kNoAddressSpace[] = "内存空间不足！";

std::string Describe(const char* text, const std::filesystem::path& path, int error_code) {
    std::string s = text;
    if (!path.empty()) s += " " + path.string();
    if (error_code) s += ": " + std::system_category().message(error_code);
    return s;
}

// True when `path` still names the file open as `fd` (no sweep removed it in between).
bool NamesFile(const std::filesystem::path& path, int fd) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Makes a new "{GUID}.HQD" file in the temporary folder, readable and writable by the user only,
// and locks it.  Throws DataFileError.
int CreateTempDataFile(std::filesystem::path& path, const char* fail_text) {
    std::filesystem::path folder = ReadTempPathSetting();
    if (folder.empty()) {
        folder = DefaultTempDataFolder();
        if (folder.empty())
            throw DataFileError(Describe(fail_text, "(no application data folder)", 0), ENOENT);
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        path =
            folder / (platform::WideToUtf8(platform::FormatGuid(platform::NewGuid())) + kExtension);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            const int e = errno;
            throw DataFileError(Describe(fail_text, path, e), e);
        }
        // A sweep of another program may have opened the new file before it is locked; it then
        // either holds the lock or has already removed the name.  Both cases start over.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && NamesFile(path, fd)) return fd;
        close(fd);
    }
    throw DataFileError(Describe(fail_text, folder, EAGAIN), EAGAIN);
}

}  // namespace

uint64_t SystemPageSize() {
    static const uint64_t page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<uint64_t>(p) : uint64_t{4096};
    }();
    return page;
}

std::filesystem::path ReadTempPathSetting() {
    const std::filesystem::path program = platform::ProgramDir();
    std::wstring value = platform::ReadIniString(program / "config.ini", L"PATH", L"TEMP_PATH");
    if (value.empty()) return {};
    std::replace(value.begin(), value.end(), L'\\', L'/');
    std::filesystem::path dir = platform::WideToPath(value);
    return dir.is_absolute() ? dir : program / dir;
}

std::filesystem::path DefaultTempDataFolder() {
    const std::filesystem::path base = platform::AppDataDir();
    if (base.empty()) return {};
    std::filesystem::path dir = base / "Halvorne" / "OvLogic";
    return platform::EnsureDir(dir) ? dir : std::filesystem::path();
}

void SweepTempDataFiles() {
    const std::filesystem::path base = platform::AppDataDir();
    if (base.empty()) return;
    const std::filesystem::path dir = base / "Halvorne" / "OvLogic";
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path path = it->path();
        if (path.extension() != kExtension) continue;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // A file that some back end holds cannot be locked and stays.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            NamesFile(path, fd))
            unlink(path.c_str());
        close(fd);
    }
}

COVFileArrayImp::COVFileArrayImp(bool records) : records_(records) {
    SweepTempDataFiles();
    fd_ = CreateTempDataFile(path_, records_ ? kCannotMakeRecordFile : kCannotMakeFile);
}

COVFileArrayImp::~COVFileArrayImp() {
    for (const Piece& p : pieces_) munmap(p.base, p.bytes);
    unlink(path_.c_str());
    close(fd_);
    SweepTempDataFiles();
}

void COVFileArrayImp::Fail(const char* text, int error_code) const {
    throw DataFileError(Describe(text, path_, error_code), error_code);
}

std::byte* COVFileArrayImp::MapPiece(uint64_t bytes) {
    const uint64_t page = SystemPageSize();
    const uint64_t len = (bytes + page - 1) / page * page;
    const auto offset = static_cast<off_t>(size_);
    const auto length = static_cast<off_t>(len);
    // Reserving the blocks now turns a full disk into an error here instead of a fault on the
    // first write through the mapping.
    if (fallocate(fd_, 0, offset, length) != 0) {
        const int e = errno;
        if (e != EOPNOTSUPP && e != ENOSYS)
            Fail(records_ ? kCannotMakeRecordFile : kCannotMakeFile, e);
        if (ftruncate(fd_, offset + length) != 0)
            Fail(records_ ? kCannotMakeRecordFile : kCannotMakeFile, errno);
    }
    void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, offset);
    if (p == MAP_FAILED) {
        const int e = errno;
        if (ftruncate(fd_, offset) != 0) {
            // The file stays longer than its pieces; nothing reads the excess.
        }
        Fail(kNoAddressSpace, e);
    }
    try {
        pieces_.push_back({static_cast<std::byte*>(p), len});
    } catch (...) {
        munmap(p, len);
        throw;
    }
    size_ += len;
    return static_cast<std::byte*>(p);
}

}  // namespace Orvane3
