// The main program's end of the activation channel (common/MainProgramActivation.h): takes
// requests of this user's processes to bring the program's windows forward, on the
// user-interface thread, without ever waiting on a client.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Orvane3 {

class CActivationListener final : public QObject {
    Q_OBJECT
public:
    // `activate` brings the windows forward; it runs once per request.
    explicit CActivationListener(std::function<void()> activate, QObject* parent = nullptr);
    ~CActivationListener() override;  // the socket file goes with it

    // Listens on this process's socket; false (and a line in the log) when it cannot.
    bool Listen();
    const std::filesystem::path& path() const { return path_; }

private:
    struct Client {
        int fd = -1;
        std::string line;
        std::unique_ptr<QSocketNotifier> notifier;
        qint64 since = 0;
    };
    void Accept();
    void Read(int fd);
    void Drop(int fd);
    void DropStale();

    std::function<void()> activate_;
    std::filesystem::path path_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<int, Client> clients_;
};

}  // namespace Orvane3
