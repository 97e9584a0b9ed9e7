/*
 * Finds running copies of the main program through /proc and asks each over its Unix socket to
 * come forward, or starts one when none is found. StartOrActivateMainProgram passes each listed
 * pid to ActivateMainProgram, which checks the socket file before connecting and the process
 * behind it before sending. A process may end between these steps; that process then simply counts
 * as not activated.
 */
#include "Devices/Logic/Tessaly/MainProgram.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "common/MainProgramActivation.h"
#include "platform/process.h"
#include "platform/text.h"

namespace tessaly {

namespace {

// One send may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a
// closed peer into an error return instead of a SIGPIPE that would end this program.
bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

std::filesystem::path MainProgramPath(const std::filesystem::path& programDir) {
    // Resolved on the text alone, without following links: /opt/a/b/c gives /opt/a/Orvane.
    return (programDir / ".." / ".." / "Orvane").lexically_normal();
}

std::vector<pid_t> MainProgramProcesses() {
    std::vector<pid_t> found;
    std::error_code ec;
    const uid_t me = getuid();
    // If /proc cannot be opened, the iterator starts at its end and the list stays empty.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Process folders have all-digit names; this also keeps other text away from stol below.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat st {};
        if (stat(entry.path().c_str(), &st) != 0 || st.st_uid != me) continue;
        std::error_code e;
        auto exe = std::filesystem::read_symlink(entry.path() / "exe", e);
        if (!e && exe.filename() == "Orvane") found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

bool IsMainProgramRunning() {
    return !MainProgramProcesses().empty();
}

bool ActivateMainProgram(pid_t pid, int waitMs) {
    const std::filesystem::path path = Orvane3::MainProgramActivationSocket(pid);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    // The size must stay below that of sun_path because the copy below includes the terminating
    // zero.
    if (name.empty() || name.size() >= sizeof address.sun_path) return false;
    // A socket of this user's only: a file planted in its place is not talked to.
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid())
        return false;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The remainder is converted to microseconds: 2500 ms becomes 2 s and 500000 µs.
    timeval limit{waitMs / 1000, (waitMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    bool done = false;
    ucred peer{};
    socklen_t size = sizeof peer;
    // The order matters: the kernel can name the peer only after connecting, and the request goes
    // out last, once user and pid both match.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid() &&
        peer.pid == pid &&
        SendAll(fd, std::string(Orvane3::kActivateRequest))) {
        std::string answer;
        char buffer[16];
        // The answer may arrive in pieces, so reading goes on to a newline, 16 bytes, a time-out
        // or the peer's close.
        while (answer.find('\n') == std::string::npos && answer.size() < sizeof buffer) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<size_t>(n));
        }
        done = answer == Orvane3::kActivateDone;
    }
    close(fd);
    return done;
}

bool StartOrActivateMainProgram(const std::filesystem::path& programDir) {
    const std::vector<pid_t> running = MainProgramProcesses();
    if (running.empty())
        return platform::StartDetached(platform::PathToWide(MainProgramPath(programDir)), {});
    bool any = false;
    // The call stands left of the || so that each process is asked; the other way round, the first
    // success would skip the rest.
    for (pid_t pid : running) any = ActivateMainProgram(pid) || any;
    return any;
}

}  // namespace tessaly
