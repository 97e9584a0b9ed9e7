// The device server's TCP side: an acceptor on 127.0.0.1, one session per connection, every
// handler and every registry call on one network thread.
//
// A session reads up to 4096 bytes at a time, frames what arrived into complete commands
// (CommandFramer: commands cut across reads or several in one read are all run), runs them as
// one batch and writes the batch's reply, if any, before it reads again: at most one reply is
// pending per session, and at most 64 KiB of replies are queued for its client.  A whole command
// must arrive within 3 seconds of the wait's start (a silent connection, or one whose bytes trickle
// in, is closed) and a whole reply be taken within 3 seconds (a client that does not read is
// dropped).  At most kMaxSessions sessions live, kMaxSessionsPerPeer from one address; a connection
// that finds no room makes the session of the longest wait give way.  Connections from other hosts
// are refused.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "Devices/Logic/Tessaly/DeviceRegistry.h"
#include "platform/event.h"

namespace Orvane3 {

inline constexpr uint16_t kServerPort = 65432;
// Far above the clients of one desktop (the program, the tray, a few tools, a test's hundreds),
// and well below the 1024 descriptors a process gets by default.
inline constexpr std::size_t kMaxSessions = 512;
inline constexpr std::size_t kMaxSessionsPerPeer = 256;

class COVSessionTable;

class COVNetServer {
public:
    // Listens on 127.0.0.1:`port` (0 picks a free port) and accepts on `io`.  Throws
    // boost::system::system_error when the port cannot be opened, bound or listened on.
    COVNetServer(boost::asio::io_context& io, uint16_t port,
                 std::shared_ptr<COVDeviceManager> registry,
                 std::chrono::milliseconds idle = std::chrono::seconds(3));
    virtual ~COVNetServer();
    COVNetServer(const COVNetServer&) = delete;
    COVNetServer& operator=(const COVNetServer&) = delete;

    uint16_t port() const { return port_; }

private:
    void Accept();

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    std::shared_ptr<COVDeviceManager> registry_;
    std::chrono::milliseconds idle_;
    std::shared_ptr<COVSessionTable> sessions_;
    uint16_t port_ = 0;
};

}  // namespace Orvane3

namespace tessaly {

struct NetworkOptions {
    uint16_t port = Orvane3::kServerPort;
    // Makes the registry; by default one configured from "ServerConfig.xml" beside the program.
    std::function<std::shared_ptr<Orvane3::COVDeviceManager>()> makeRegistry;
};

// The network thread routine: resets `stopped`, binds, sets `started` (also when the bind
// failed), serves until a STOP command, then sets `stopped`.  False, with `error` set, when the
// port could not be bound.  `boundPort` receives the port listened on (0 when none) before
// `started` is set; `error` is set before it too.
bool RunNetworkThread(platform::Event& started, platform::Event& stopped,
                      const NetworkOptions& options, std::wstring* error = nullptr,
                      std::atomic<uint16_t>* boundPort = nullptr);

}  // namespace tessaly
