// Starting the real server program for a test: a free port, a simulator file of its own, a
// child process that is always ended, and bounded waits.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Devices/Logic/Quillan/ServerClient.h"
#include "platform/file_replace.h"
#include "testsupport/TempFolder.h"

#include "Devices/Logic/Tessaly/tests/raw_client.h"

namespace tessaly_test {

inline std::filesystem::path InstalledServer() {
    return std::filesystem::path(ORVANE_BIN_DIR) / "Devices/Logic/Tessaly";
}

// A port that was free a moment ago.
inline uint16_t FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

inline std::filesystem::path TempDir(const std::string& name) {
    return testsupport::MakeTempFolder("tessaly-" + name);
}

inline void WriteFile(const std::filesystem::path& file, const std::string& text) {
    // Written beside and renamed, so that a reader never sees half of it.
    platform::ReplaceFileContents(file, text, nullptr);
}

// The ANALYZER element of a simulator file.
inline std::string Analyzer(uint32_t id, uint32_t type, uint32_t serial) {
    return "<ANALYZER ID=\"" + std::to_string(id) + "\" DEVICE_TYPE=\"" + std::to_string(type) +
           "\" DEVICE_SERIAL=\"" + std::to_string(serial) + "\"/>";
}
inline std::string SimulatorText(const std::vector<std::string>& analyzers) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SIMULATOR>\n";
    for (const auto& a : analyzers) s += "  " + a + "\n";
    return s + "</SIMULATOR>\n";
}

// A running server program; killed when the test did not end it.  `openFiles` limits its
// descriptors (0: as this process has them).
class ServerProcess {
public:
    ServerProcess(const std::filesystem::path& program, std::vector<std::string> args,
                  std::vector<std::pair<std::string, std::string>> env,
                  const std::filesystem::path& cwd = std::filesystem::temp_directory_path(),
                  rlim_t openFiles = 0) {
        pid_ = fork();
        if (pid_ == 0) {
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            if (openFiles != 0) {
                const rlimit limit{openFiles, openFiles};
                if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
            }
            if (chdir(cwd.c_str()) != 0) _exit(126);
            std::vector<char*> argv;
            std::string p = program.string();
            argv.push_back(p.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(p.c_str(), argv.data());
            _exit(127);
        }
    }
    ~ServerProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Sends the process a signal; false when it has ended.
    bool Signal(int sig) { return pid_ > 0 && !exited_ && kill(pid_, sig) == 0; }
    // The exit code when the process ended within the time.
    std::optional<int> WaitExit(int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < end);
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

// Waits until something accepts on the port.
inline bool WaitListening(uint16_t port, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        RawClient c(port);
        if (c.connected()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// The installed server on the port over the simulated analyzers of that file, for clients in
// this process (they read ORVANE_SERVER_PORT when they are made).
inline std::unique_ptr<ServerProcess> StartSimulatedServer(uint16_t port,
                                                           const std::filesystem::path& simulator,
                                                           const std::filesystem::path& runtime) {
    setenv("ORVANE_SERVER_PORT", std::to_string(port).c_str(), 1);
    auto server = std::make_unique<ServerProcess>(
        InstalledServer(), std::vector<std::string>{"--no-tray", "--port", std::to_string(port)},
        std::vector<std::pair<std::string, std::string>>{{"ORVANE_SIMULATOR", simulator.string()},
                                                         {"XDG_RUNTIME_DIR", runtime.string()}});
    return server;
}

// A port of the test's own for a program under test that starts the device server itself
// (its device manager does as it is made): the clients made in this process while it lives
// use it (they read ORVANE_SERVER_PORT when they are made), and a server that came up on it
// is stopped by its own command at the end.  Ended after the program it serves (make it
// first), so that a server still being started is stopped too.  Needs quillan_client.
class OwnServerPort {
public:
    OwnServerPort() : port_(FreePort()) {
        setenv("ORVANE_SERVER_PORT", std::to_string(port_).c_str(), 1);
    }
    ~OwnServerPort() {
        quillan::ServerClient client(port_, InstalledServer(), std::chrono::milliseconds(1000));
        if (client.IsServerRunning()) client.StopServer();
        unsetenv("ORVANE_SERVER_PORT");
    }
    OwnServerPort(const OwnServerPort&) = delete;
    OwnServerPort& operator=(const OwnServerPort&) = delete;
    uint16_t port() const { return port_; }

private:
    uint16_t port_;
};

}  // namespace tessaly_test
