#include "Devices/Logic/Tessaly/NetServer.h"

#include <array>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>

#include "Devices/Logic/Tessaly/CommandBatch.h"
#include "Devices/Logic/Tessaly/CommandFramer.h"
#include "platform/text.h"

namespace Orvane3 {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

constexpr std::size_t kReadSize = 4096;

class COVTessalySession : public std::enable_shared_from_this<COVTessalySession> {
public:
    COVTessalySession(asio::io_context& io, tcp::socket socket,
                      std::shared_ptr<COVDeviceManager> registry, std::chrono::milliseconds idle)
        : io_(io), socket_(std::move(socket)), registry_(std::move(registry)), idle_(idle) {}

    void Read() {
        // The timer and the receive share one record, so that whichever completes second
        // knows the first already did.
        struct Pending {
            explicit Pending(asio::io_context& io) : timer(io) {}
            asio::steady_timer timer;
            bool received = false;
        };
        auto pending = std::make_shared<Pending>(io_);
        auto self = shared_from_this();
        pending->timer.expires_after(idle_);
        pending->timer.async_wait([self, pending](const error_code& ec) {
            if (!ec && !pending->received && self->socket_.is_open()) {
                error_code ignored;
                self->socket_.close(ignored);
            }
        });
        buffer_.resize(kReadSize);
        socket_.async_read_some(asio::buffer(buffer_),
                                [self, pending](const error_code& ec, std::size_t n) {
                                    pending->received = true;
                                    pending->timer.cancel();
                                    if (ec) return;  // closed, timed out or failed: the end
                                    self->buffer_.resize(n);
                                    self->Run();
                                });
    }

private:
    void Run() {
        std::string commands = framer_.Take(std::string_view(buffer_.data(), buffer_.size()));
        reply_.clear();
        if (!commands.empty()) {
            tessaly::BatchResult result = tessaly::RunBatch(*registry_, commands);
            reply_ = std::move(result.reply);
            if (result.close) {
                error_code ignored;
                socket_.close(ignored);
            }
            if (result.stop) io_.stop();
            if (result.close) return;
        }
        if (reply_.empty()) {
            Read();
            return;
        }
        auto self = shared_from_this();
        asio::async_write(socket_, asio::buffer(reply_), [self](const error_code& ec, std::size_t) {
            if (ec) {
                error_code ignored;
                self->socket_.close(ignored);
                return;
            }
            self->Read();
        });
    }

    asio::io_context& io_;
    tcp::socket socket_;
    std::shared_ptr<COVDeviceManager> registry_;
    std::chrono::milliseconds idle_;
    std::vector<char> buffer_;
    std::string reply_;
    tessaly::CommandFramer framer_;
};

}  // namespace

COVNetServer::COVNetServer(asio::io_context& io, uint16_t port,
                           std::shared_ptr<COVDeviceManager> registry,
                           std::chrono::milliseconds idle)
    : io_(io), acceptor_(io), retry_(io), registry_(std::move(registry)), idle_(idle) {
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
        if (!peerError && peer.address().is_loopback()) {
            std::make_shared<COVTessalySession>(io_, std::move(socket), registry_, idle_)->Read();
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
                    std::fprintf(stderr, "Tessaly: %s\n", platform::WideToUtf8(m).c_str());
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
