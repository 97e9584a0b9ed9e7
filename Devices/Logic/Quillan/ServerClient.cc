/*
 * Talks to the device server in small XML commands, one connection per call, and keeps nothing
 * between calls but the port, program path and time-out. Queries go through Request, which sends
 * by Exchange, decodes the reply and checks its root element; the lock calls also look for the id
 * in it. Update and StopServer need only a completed Exchange. StartServer and StopServer then
 * find out by repeated test connections whether the server has come up or gone.
 */
#include "Devices/Logic/Quillan/ServerClient.h"

#include <arpa/inet.h>
#include <libxml/tree.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "Devices/Logic/Tessaly/Loopback.h"
#include "common/xml/XmlDom.h"
#include "platform/process.h"
#include "platform/text.h"

namespace quillan {
namespace {

constexpr uint16_t kDefaultPort = 65432;
// A reply is a few kilobytes at most; anything longer is not the server.
constexpr std::size_t kMaxReply = 1 << 20;

// Owns the descriptor, so each early return in Exchange closes it; copying is barred because two
// owners would close it twice. A negative value stands for a failed connect and is not closed.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The value is inserted without escaping, so it must hold no XML special characters; the callers
// here pass fixed words.
std::string Command(const char* value) {
    return std::string("<COMMAND VALUE=\"") + value + "\"/>";
}
std::string Command(const char* value, uint32_t id) {
    return std::string("<COMMAND VALUE=\"") + value + "\" ID=\"" + std::to_string(id) + "\"/>";
}

// The reply parses and its root element has that name.
bool IsReply(const std::wstring& text, const wchar_t* root, Orvane3::CXMLDOMDocumentHelpPtr& doc) {
    if (!doc.LoadXmlTextToDocument(text)) return false;
    xmlNode* e = doc.GetDocumentElement();
    return e && platform::Utf8ToWide(reinterpret_cast<const char*>(e->name)) == root;
}

}  // namespace

uint16_t ServerPort() {
    const char* env = std::getenv("ORVANE_SERVER_PORT");
    if (!env || !*env) return kDefaultPort;
    char* end = nullptr;
    long v = std::strtol(env, &end, 10);
    // The whole text must be a number from 1 to 65535: "8080x" stops at the x, and "0" and "70000"
    // are out of range, so each gives the default port.
    return (*end || v < 1 || v > 65535) ? kDefaultPort : static_cast<uint16_t>(v);
}

ServerClient::ServerClient(uint16_t port, std::filesystem::path serverProgram,
                           std::chrono::milliseconds timeout)
    : port_(port), program_(std::move(serverProgram)), timeout_(timeout) {}

bool ServerClient::Exchange(std::string_view command, std::string& reply) {
    reply.clear();
    const int ms = static_cast<int>(timeout_.count());
    Socket s(tessaly::ConnectLoopback(port_, ms));
    if (s.get() < 0) return false;
    if (!tessaly::SendAll(s.get(), command)) return false;
    // The server runs what it has received, answers if it has an answer, and closes when it
    // sees the end of our side.
    shutdown(s.get(), SHUT_WR);
    // One deadline covers the whole reading phase, and each poll gets only the time left, so a
    // server that sends a few bytes at a time can't stretch the call.
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    char buf[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than a millisecond left is cut to 0 and counts as expired. Poll must not get a
        // negative time, which would mean waiting without limit.
        if (left.count() <= 0) return false;
        pollfd p{s.get(), POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r <= 0) return false;
        ssize_t n = recv(s.get(), buf, sizeof buf, 0);
        // The server's close is the only successful end. The reply may then be empty, which
        // Request refuses but Update accepts.
        if (n == 0) return true;
        if (n < 0 || reply.size() + static_cast<size_t>(n) > kMaxReply) return false;
        reply.append(buf, static_cast<size_t>(n));
    }
}

BOOL ServerClient::Request(std::string_view command, const wchar_t* root, std::wstring& text) {
    std::string reply;
    if (!Exchange(command, reply) || reply.empty()) return FALSE;
    std::wstring wide = platform::Cp936ToWide(reply);
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    if (!IsReply(wide, root, doc)) return FALSE;
    // Set only once the root has matched, so a failed request leaves the caller's text alone.
    text = std::move(wide);
    return TRUE;
}

BOOL ServerClient::GetDeviceList(std::wstring& text) {
    return Request(Command("LIST"), L"DEVICE_LIST", text);
}

BOOL ServerClient::GetDeviceInfo(uint32_t deviceId, std::wstring& text) {
    return Request(Command("INFO", deviceId), L"DEVICE_INFO", text);
}

BOOL ServerClient::LockRequest(const char* value, const wchar_t* root, uint32_t id,
                               std::wstring& text) {
    std::wstring reply;
    if (!Request(Command(value, id), root, reply)) return FALSE;
    // The text is handed over even when the lock is refused, so a caller can read the refusal;
    // after a failed exchange it stays unchanged.
    text = reply;
    // Granted only when the reply names the id; a refusal is a root without children.
    Orvane3::CXMLDOMDocumentHelpPtr doc;
    // Request has already parsed this same text, so the result needs no second check.
    doc.LoadXmlTextToDocument(reply);
    xmlNode* idNode = doc.SelectSingleNode(std::wstring(L"/") + root + L"/ID");
    return idNode && GetNodeTextValue(idNode) == std::to_wstring(id) ? TRUE : FALSE;
}

BOOL ServerClient::LockDevice(uint32_t deviceId, std::wstring& text) {
    return LockRequest("LOCK", L"DEVICE_LOCK", deviceId, text);
}

BOOL ServerClient::UnlockDevice(uint32_t deviceId, std::wstring& text) {
    return LockRequest("UNLOCK", L"DEVICE_UNLOCK", deviceId, text);
}

BOOL ServerClient::Update() {
    std::string reply;
    return Exchange(Command("UPDATE"), reply) ? TRUE : FALSE;
}

// Only connects and closes again without a command, so whatever listens on the port counts as
// running.
BOOL ServerClient::IsServerRunning() {
    Socket s(tessaly::ConnectLoopback(port_, static_cast<int>(timeout_.count())));
    return s.get() >= 0 ? TRUE : FALSE;
}

BOOL ServerClient::StartServer() {
    if (IsServerRunning()) return TRUE;
    std::vector<std::wstring> args;
    // Port 50000 gives the arguments --port 50000; on the default port the list stays empty.
    if (port_ != kDefaultPort) args = {L"--port", std::to_wstring(port_)};
    if (!platform::StartDetached(platform::PathToWide(program_), args)) return FALSE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The new process needs time before it listens, so success is reported only once a connection
    // works.
    while (std::chrono::steady_clock::now() < deadline) {
        if (IsServerRunning()) return TRUE;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return FALSE;
}

BOOL ServerClient::StopServer() {
    std::string reply;
    // A failed exchange may mean that the server was not there or went down before closing
    // properly. If nothing listens any more, the goal is reached.
    if (!Exchange(Command("STOP"), reply)) return IsServerRunning() ? FALSE : TRUE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!IsServerRunning()) return TRUE;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return FALSE;
}

}  // namespace quillan
