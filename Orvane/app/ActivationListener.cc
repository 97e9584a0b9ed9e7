/*
 * Lets other processes of the same user ask this one, over a Unix socket named after its process
 * id, to bring its windows forward. Listen binds the socket and hands it to a Qt notifier; from
 * then on Accept and Read run from the event loop on non-blocking descriptors. Each connection has
 * an entry in a map keyed by its descriptor, carries at most one request and ends in Drop.
 * Connections that stay too long are removed by DropStale, which runs from a timer and at each new
 * connection.
 */
#include "Orvane/app/ActivationListener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDateTime>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "common/MainProgramActivation.h"
#include "platform/log.h"
#include "platform/text.h"

namespace Orvane3 {

namespace {

// A request is one short line; a client that says more, or nothing for this long, is dropped.
constexpr size_t kMaxLine = 64;
constexpr qint64 kClientLimitMs = 2000;

}  // namespace

CActivationListener::CActivationListener(std::function<void()> activate, QObject* parent)
    : QObject(parent), activate_(std::move(activate)) {}

// Notifiers go before their descriptors are closed, so that Qt never watches a number that is
// closed or in use again. The socket file is removed only if Listen succeeded, which fd_ tells.
CActivationListener::~CActivationListener() {
    for (auto& [fd, client] : clients_) {
        client.notifier.reset();
        ::close(fd);
    }
    clients_.clear();
    notifier_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
}

bool CActivationListener::Listen() {
    path_ = MainProgramActivationSocket(getpid());
    if (path_.empty()) {
        platform::Log(platform::LogLevel::Warning, L"Orvane",
                      L"no private runtime folder: the device server cannot bring this "
                      L"window forward");
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path_.string();
    // Equality is refused too, because the terminating zero needs a byte: with the 108 bytes Linux
    // has here, a path of 107 fits and one of 108 does not.
    if (name.size() >= sizeof address.sun_path) {
        platform::Log(platform::LogLevel::Warning, L"Orvane",
                      L"the activation socket's path is too long: " + platform::PathToWide(path_));
        return false;
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    // A socket of this process id can only be left from an earlier process that had the same
    // id and ended without removing it; nothing but such a socket of this user's is removed.
    struct stat st {};
    if (lstat(name.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid())
        ::unlink(name.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return false;
    // The mask makes bind create the socket file for its owner only, with no moment at which
    // others could connect. It applies to the whole process, so it is put back at once.
    const mode_t old = ::umask(0077);
    const int bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(old);
    if (bound != 0 || ::listen(fd_, 4) != 0) {
        platform::Log(platform::LogLevel::Warning, L"Orvane",
                      L"the activation socket " + platform::PathToWide(path_) +
                          L" cannot be used: " + platform::Utf8ToWide(std::strerror(errno)));
        ::close(fd_);
        // Back to -1, so that the destructor neither closes the descriptor again nor removes the
        // file.
        fd_ = -1;
        return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Accept(); });
    return true;
}

void CActivationListener::Accept() {
    DropStale();
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // Only this user's processes are heard (the folder is the user's own as well).
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
        ::close(fd);
        return;
    }
    // Drop erases the entry whenever it closes a descriptor, so a number the system hands out
    // again starts with an empty line here.
    Client& client = clients_[fd];
    client.fd = fd;
    // Set once and not renewed by reads, so a client that sends its line byte by byte runs out of
    // time as well.
    client.since = QDateTime::currentMSecsSinceEpoch();
    client.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(client.notifier.get(), &QSocketNotifier::activated, this, [this, fd] { Read(fd); });
    // A client that never speaks is let go.
    QTimer::singleShot(kClientLimitMs + 100, this, [this] { DropStale(); });
}

void CActivationListener::Read(int fd) {
    auto it = clients_.find(fd);
    if (it == clients_.end()) return;
    Client& client = it->second;
    char buffer[kMaxLine];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // Nothing is lost: the notifier fires again when there are bytes to read.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        Drop(fd);
        return;
    }
    // A request may arrive in pieces. Without a line end 64 bytes are still kept, while a 65th
    // drops the client.
    client.line.append(buffer, static_cast<size_t>(n));
    const size_t end = client.line.find('\n');
    if (end == std::string::npos) {
        if (client.line.size() > kMaxLine) Drop(fd);
        return;
    }
    // The line end is part of the comparison, and whatever follows it is ignored.
    const bool asked = client.line.substr(0, end + 1) == kActivateRequest;
    // Runs before the answer is sent, so a client that gets the answer knows the call has
    // returned. MSG_NOSIGNAL turns a client that has already left into an ignored error instead of
    // a SIGPIPE that would end the program.
    if (asked && activate_) activate_();
    if (asked) {
        const ssize_t ignored = ::send(fd, kActivateDone.data(), kActivateDone.size(), MSG_NOSIGNAL);
        (void)ignored;
    }
    Drop(fd);
}

void CActivationListener::Drop(int fd) {
    auto it = clients_.find(fd);
    if (it == clients_.end()) return;
    it->second.notifier.reset();
    ::close(fd);
    clients_.erase(it);
}

void CActivationListener::DropStale() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Collected first, because Drop erases from the map that the loop walks.
    std::vector<int> stale;
    for (const auto& [fd, client] : clients_)
        if (now - client.since >= kClientLimitMs) stale.push_back(fd);
    for (int fd : stale) Drop(fd);
}

}  // namespace Orvane3
