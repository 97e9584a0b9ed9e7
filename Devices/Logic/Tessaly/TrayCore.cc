/*
 * Supplies the tray program's logic without any window: notice texts, a scan of /proc for the main
 * program, the per-user lock file, a polling thread and the stop request. The polling thread works
 * on the socket and the device set without a mutex, so the ticker's destructor joins it before
 * closing the socket. Device keys go from the LIST reply into a set, and its difference from the
 * previous set decides which callbacks run, on that same thread. Two events end the polling: quit_
 * from the owner and stopped_ from the server.
 */
#include "Devices/Logic/Tessaly/TrayCore.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "Devices/Logic/Tessaly/CommandBatch.h"
#include "Devices/Logic/Tessaly/CommandFramer.h"
#include "common/xml/XmlDom.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/text.h"

namespace tessaly {

// The removal text carries no hint, so `running` makes no difference to it.
std::wstring NoticeText(Notice notice, bool running) {
    std::wstring hint = running ? kActivateHint : kOpenHint;
    switch (notice) {
        case Notice::Started:
            return std::wstring(kStartedText) + L"\n" + hint;
        case Notice::Arrival:
            return std::wstring(kArrivalText) + L"\n" + hint;
        case Notice::Removal:
            return kRemovalText;
    }
    return {};
}

std::wstring MenuItemText(bool running) {
    return running ? kActivateItem : kStartItem;
}

// Works on the path's text alone, without touching the disk: /opt/a/b/c gives /opt/a/Orvane.
std::filesystem::path MainProgramPath(const std::filesystem::path& programDir) {
    return (programDir / ".." / ".." / "Orvane").lexically_normal();
}

bool IsMainProgramRunning() {
    std::error_code ec;
    const uid_t me = getuid();
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Process folders are named by digits alone: "4211" is looked at, "self" and "meminfo" are
        // skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat st {};
        // A process may end between the listing and these calls; a failed stat or read_symlink
        // then just passes over it.
        if (stat(entry.path().c_str(), &st) != 0 || st.st_uid != me) continue;
        std::error_code e;
        auto exe = std::filesystem::read_symlink(entry.path() / "exe", e);
        if (!e && exe.filename() == "Orvane") return true;
    }
    return false;
}

bool StartOrActivateMainProgram(const std::filesystem::path& programDir) {
    if (IsMainProgramRunning()) return false;
    return platform::StartDetached(platform::PathToWide(MainProgramPath(programDir)), {});
}

namespace {

// A folder of this user's own that no one else may write into, not reached through a link.
bool IsPrivateFolder(const std::filesystem::path& dir) {
    // lstat describes a link itself, so a link to a folder fails S_ISDIR. Others may read but not
    // write: mode 0755 passes, 0775 does not.
    struct stat st {};
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Where the lock files live: the user's runtime folder, else "locks" in the settings folder,
// made for the user alone.  The shared temporary folder is never used: anyone can plant a
// name there.  Empty when neither will do.
std::filesystem::path LockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && IsPrivateFolder(runtime)) return runtime;
    const std::filesystem::path settings = platform::SettingsDir();
    if (settings.empty()) return {};
    const std::filesystem::path dir = settings / "locks";
    // EEXIST is the usual result after the first run. It tells nothing of owner or mode, so the
    // check below decides for an existing folder as well.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return IsPrivateFolder(dir) ? dir : std::filesystem::path();
}

}  // namespace

InstanceLock::InstanceLock(uint16_t port) {
    const std::filesystem::path dir = LockFolder();
    if (dir.empty()) {
        error_ = L"there is no folder of this user's own for the lock file";
        return;
    }
    file_ = dir / ("Tessaly-" + std::to_string(getuid()) + "-" + std::to_string(port) + ".lock");
    // Never through a link, and only a file of this user's.
    int fd = open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st {};
    // fstat asks about the file that was opened, not about whatever the name points to by now.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        error_ = L"the lock file \"" + platform::PathToWide(file_) + L"\" cannot be used";
        if (fd >= 0) close(fd);
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Another holder sets busy_ and leaves error_ empty; other failures fill error_, so the
        // caller can tell the two apart.
        busy_ = errno == EWOULDBLOCK;
        if (!busy_)
            error_ = L"the lock file \"" + platform::PathToWide(file_) + L"\" cannot be locked";
        close(fd);
        return;
    }
    // The pid is written only once the lock is held, so a losing instance cannot wipe the
    // holder's. A failed write does not give up the lock.
    fd_ = fd;
    std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd_, 0) == 0) {
        ssize_t ignored = write(fd_, pid.data(), pid.size());
        (void)ignored;
    }
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) close(fd_);  // the lock goes with the descriptor
}

UpdateTicker::UpdateTicker(uint16_t port, platform::Event& stopped, Callbacks callbacks,
                           int periodMs)
    : port_(port), stopped_(stopped), callbacks_(std::move(callbacks)), periodMs_(periodMs) {
    // Started in the constructor's body, when the members that Run() reads are already
    // initialized.
    thread_ = std::thread([this] { Run(); });
}

UpdateTicker::~UpdateTicker() {
    quit_.Set();
    if (thread_.joinable()) thread_.join();
    Disconnect();
}

void UpdateTicker::Disconnect() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
}

void UpdateTicker::Run() {
    // This wait is both the period and the exit check: setting quit_ cuts it short, and the first
    // Tick() comes one period after the start.
    while (!quit_.Wait(static_cast<DWORD>(periodMs_))) {
        if (stopped_.Wait(1)) {
            if (callbacks_.stopped) callbacks_.stopped();
            return;
        }
        Tick();
    }
}

void UpdateTicker::Tick() {
    if (socket_ < 0) socket_ = ConnectLoopback(port_, 2000);
    if (socket_ < 0) return;
    // Sent together because UPDATE has no reply of its own: one reply comes back per tick, listing
    // the table after the update.
    if (!SendAll(socket_, "<COMMAND VALUE=\"UPDATE\"/><COMMAND VALUE=\"LIST\"/>")) {
        Disconnect();
        return;
    }
    CommandFramer framer;
    std::string reply;
    char buf[4096];
    while (reply.empty()) {
        ssize_t n = recv(socket_, buf, sizeof buf, 0);
        // 0 (closed by the server) and -1 (error) are handled alike. devices_ is kept, so a change
        // during the gap shows up in the first list after reconnecting.
        if (n <= 0) {
            Disconnect();
            return;
        }
        reply = framer.Take(std::string_view(buf, static_cast<size_t>(n)));
    }
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    if (!doc.LoadXmlTextToDocument(platform::Cp936ToWide(reply))) return;
    std::set<uint32_t> now;
    for (xmlNode* n : doc.SelectNodes(L"/DEVICE_LIST/DEVICE_ID")) {
        uint32_t key;
        if (ParseKey(GetNodeTextValue(n), key)) now.insert(key);
    }
    // The first list only sets the baseline, so devices present at the start raise no notice.
    // Going from {7, 9} to {9, 12}, 7 is gone and 12 is new: both callbacks run, removal first.
    if (haveList_) {
        bool arrived = false, removed = false;
        for (uint32_t k : now) arrived |= !devices_.count(k);
        for (uint32_t k : devices_) removed |= !now.count(k);
        if (removed && callbacks_.removal) callbacks_.removal();
        if (arrived && callbacks_.arrival) callbacks_.arrival();
    }
    haveList_ = true;
    devices_ = std::move(now);
}

// The defaults wait 11 times 500 ms, 5.5 s in all, besides the time spent connecting. A round
// whose connection or send failed still waits, so a stop from elsewhere is noticed too.
bool RequestStop(uint16_t port, platform::Event& stopped, int waits, int waitMs) {
    int fd = -1;
    for (int i = 0; i < waits; ++i) {
        if (fd < 0) fd = ConnectLoopback(port, waitMs);
        if (fd >= 0 && !SendAll(fd, "<COMMAND VALUE=\"STOP\"/>")) {
            close(fd);
            fd = -1;
        }
        if (stopped.Wait(static_cast<DWORD>(waitMs))) {
            if (fd >= 0) close(fd);
            return true;
        }
        // The server closes the connection on STOP; a new one carries the next request.
        if (fd >= 0) close(fd);
        fd = -1;
    }
    return false;
}

}  // namespace tessaly
