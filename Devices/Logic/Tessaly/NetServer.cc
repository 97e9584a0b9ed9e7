#include "Devices/Logic/Tessaly/NetServer.h"

#include <array>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/write.hpp>
#include <list>
#include <unordered_map>

#include "Devices/Logic/Tessaly/CommandBatch.h"
#include "Devices/Logic/Tessaly/CommandFramer.h"
#include "platform/log.h"
#include "platform/text.h"

namespace Orvane3 {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

constexpr std::size_t kReadSize = 4096;
// The replies a session keeps queued for its client: a few hundred bytes each, so this holds
// hundreds of them; a client that leaves them unread is not given the megabytes the system
// would otherwise let the queue grow to.
constexpr int kReplyQueueBytes = 64 * 1024;

class COVTessalySession;

}  // namespace

// The sessions alive, longest waiting first: a session moves to the back whenever it has
// been answered.  When a new connection finds no room (in all, or for its peer), the session
// of the longest wait (of that peer) gives way: a host that holds connections open cannot
// keep newcomers out.  Used on the network thread only.
class COVSessionTable {
public:
    void Add(COVTessalySession* session);
    void Remove(COVTessalySession* session);
    void Touch(COVTessalySession* session);
    void MakeRoom(uint32_t peer);

private:
    void Evict(COVTessalySession* session);

    std::list<COVTessalySession*> order_;
    std::unordered_map<uint32_t, std::size_t> perPeer_;
};

namespace {

class COVTessalySession : public std::enable_shared_from_this<COVTessalySession> {
public:
    COVTessalySession(asio::io_context& io, tcp::socket socket,
                      std::shared_ptr<COVDeviceManager> registry, std::chrono::milliseconds limit,
                      std::shared_ptr<COVSessionTable> table, uint32_t peer)
        : io_(io),
          socket_(std::move(socket)),
          registry_(std::move(registry)),
          limit_(limit),
          deadline_(io),
          table_(std::move(table)),
          peer_(peer) {}
    ~COVTessalySession() { table_->Remove(this); }

    void Start() {
        table_->Add(this);
        error_code ignored;
        socket_.set_option(asio::socket_base::send_buffer_size(kReplyQueueBytes), ignored);
        AwaitCommand();
    }
    void Close() {
        error_code ignored;
        deadline_.cancel();
        socket_.close(ignored);
    }
    uint32_t peer() const { return peer_; }

    // The session's place in the table.
    std::list<COVTessalySession*>::iterator place;
    bool listed = false;

private:
    // A whole command must arrive within the limit of the wait's start, and a whole reply be
    // taken within the limit of its start: bytes that trickle in, or a client that does not
    // read, cannot hold the session open.
    void Arm() {
        const uint64_t armed = ++armed_;
        deadline_.expires_after(limit_);
        std::weak_ptr<COVTessalySession> weak = weak_from_this();
        deadline_.async_wait([weak, armed](const error_code& ec) {
            auto self = weak.lock();
            if (!ec && self && self->armed_ == armed) self->Close();
        });
    }
    void AwaitCommand() {
        Arm();
        Read();
    }
    void Read() {
        buffer_.resize(kReadSize);
        auto self = shared_from_this();
        socket_.async_read_some(asio::buffer(buffer_), [self](const error_code& ec, std::size_t n) {
            if (ec) {  // closed, timed out, given way or failed: the end
                self->Close();
                return;
            }
            self->buffer_.resize(n);
            self->Run();
        });
    }

    void Run() {
        std::string commands = framer_.Take(std::string_view(buffer_.data(), buffer_.size()));
        if (commands.empty()) {
            Read();  // the command is not complete yet: its time runs on
            return;
        }
        tessaly::BatchResult result = tessaly::RunBatch(*registry_, commands);
        reply_ = std::move(result.reply);
        if (result.close) Close();
        if (result.stop) io_.stop();
        if (result.close) return;
        table_->Touch(this);
        if (reply_.empty()) {
            AwaitCommand();
            return;
        }
        Arm();
        auto self = shared_from_this();
        asio::async_write(socket_, asio::buffer(reply_), [self](const error_code& ec, std::size_t) {
            if (ec) {
                self->Close();
                return;
            }
            self->AwaitCommand();
        });
    }

    asio::io_context& io_;
    tcp::socket socket_;
    std::shared_ptr<COVDeviceManager> registry_;
    std::chrono::milliseconds limit_;
    asio::steady_timer deadline_;
    uint64_t armed_ = 0;  // the wait the deadline belongs to
    std::shared_ptr<COVSessionTable> table_;
    uint32_t peer_;
    std::vector<char> buffer_;
    std::string reply_;
    tessaly::CommandFramer framer_;
};

}  // namespace

void COVSessionTable::Add(COVTessalySession* session) {
    session->place = order_.insert(order_.end(), session);
    session->listed = true;
    ++perPeer_[session->peer()];
}

void COVSessionTable::Remove(COVTessalySession* session) {
    if (!session->listed) return;
    order_.erase(session->place);
    session->listed = false;
    auto it = perPeer_.find(session->peer());
    if (it != perPeer_.end() && --it->second == 0) perPeer_.erase(it);
}

void COVSessionTable::Touch(COVTessalySession* session) {
    if (session->listed) order_.splice(order_.end(), order_, session->place);
}

void COVSessionTable::Evict(COVTessalySession* session) {
    Remove(session);
    session->Close();
}

void COVSessionTable::MakeRoom(uint32_t peer) {
    auto it = perPeer_.find(peer);
    if (it != perPeer_.end() && it->second >= kMaxSessionsPerPeer) {
        for (COVTessalySession* session : order_) {
            if (session->peer() == peer) {
                Evict(session);
                break;
            }
        }
    }
    if (order_.size() >= kMaxSessions) Evict(order_.front());
}

COVNetServer::COVNetServer(asio::io_context& io, uint16_t port,
                           std::shared_ptr<COVDeviceManager> registry,
                           std::chrono::milliseconds idle)
    : io_(io),
      acceptor_(io),
      retry_(io),
      registry_(std::move(registry)),
      idle_(idle),
      sessions_(std::make_shared<COVSessionTable>()) {
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    Accept();
}

COVNetServer::~COVNetServer() {
    error_code ignored;
    retry_.cancel();
    acceptor_.close(ignored);
}

void COVNetServer::Accept() {
    acceptor_.async_accept([this](const error_code& ec, tcp::socket socket) {
        if (!acceptor_.is_open()) return;
        if (ec) {
            // Out of descriptors and the like: try again shortly instead of spinning.
            retry_.expires_after(std::chrono::milliseconds(50));
            retry_.async_wait([this](const error_code& e) {
                if (!e) Accept();
            });
            return;
        }
        error_code peerError;
        auto peer = socket.remote_endpoint(peerError);
        if (!peerError && peer.address().is_v4() && peer.address().is_loopback()) {
            const uint32_t address = peer.address().to_v4().to_uint();
            sessions_->MakeRoom(address);
            std::make_shared<COVTessalySession>(io_, std::move(socket), registry_, idle_, sessions_,
                                                address)
                ->Start();
        }
        Accept();
    });
}

}  // namespace Orvane3

namespace tessaly {

bool RunNetworkThread(platform::Event& started, platform::Event& stopped,
                      const NetworkOptions& options, std::wstring* error,
                      std::atomic<uint16_t>* boundPort) {
    stopped.Reset();
    bool ok = true;
    try {
        boost::asio::io_context io;
        {
            auto registry = options.makeRegistry ? options.makeRegistry()
                                                 : std::make_shared<Orvane3::COVDeviceManager>();
            std::unique_ptr<Orvane3::COVNetServer> server;
            try {
                server = std::make_unique<Orvane3::COVNetServer>(io, options.port, registry);
            } catch (const boost::system::system_error& e) {
                if (error) {
                    *error = L"cannot listen on 127.0.0.1 port " + std::to_wstring(options.port) +
                             L": " + platform::Utf8ToWide(e.what());
                }
                ok = false;
            }
            if (boundPort) *boundPort = server ? server->port() : 0;
            if (server && !options.makeRegistry) {
                registry->Init();
                for (const auto& m : registry->InitMessages()) {
                    platform::Log(platform::LogLevel::Warning, L"Tessaly", m);
                }
            }
            registry.reset();  // the server and its sessions hold it from here on
            started.Set();
            if (server) io.run();
        }
    } catch (const std::exception& e) {
        if (error) *error = L"the network loop failed: " + platform::Utf8ToWide(e.what());
        ok = false;
        started.Set();
    }
    stopped.Set();
    return ok;
}

}  // namespace tessaly
