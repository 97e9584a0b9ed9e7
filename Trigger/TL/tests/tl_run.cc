/*
 * Runs the built Trigger program as a child process and hands its output, messages and exit code
 * back to the tests. RunTrigger connects the child through pipes, moves data both ways in one loop
 * until the streams end or 20 seconds pass, and then reaps it. It works in the caller's folder, or
 * in a temporary one that it makes and removes itself. The small helpers deal with folders, files
 * and splitting text.
 */
#include "tl_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "testsupport/TempFolder.h"

extern char** environ;

namespace tltest {

std::string MakeTempDir() {
    return testsupport::MakeTempFolder("trigger-test").string();
}

void RemoveTree(const std::string& path) {
    testsupport::RemoveFolder(path);
}

std::string ReadFile(const std::string& path) {
    return testsupport::ReadFileBytes(path);
}

// A final line feed adds no empty line: "a\nb\n" gives a and b, while "a\n\nb" keeps the blank one
// between them. Empty text gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

RunResult RunTrigger(const std::vector<std::string>& args, const std::string& input,
                     const std::string& cwd, StdoutMode mode) {
    std::string dir = cwd.empty() ? MakeTempDir() : cwd;
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    if (mode == StdoutMode::kPipe)
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    else if (mode == StdoutMode::kClosed)
        posix_spawn_file_actions_addclose(&fa, 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/full", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // The child changes folder before the program is started, so a relative ORVANE_BIN_DIR would
    // be looked up from dir.
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());

    std::string program = std::string(ORVANE_BIN_DIR) + "/Trigger/Trigger";
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must give up the child's ends. While it held out[1] or err[1] open, the reads
    // below would never see the end of the stream and each run would last until the deadline.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (rc != 0) throw std::runtime_error("posix_spawn failed");

    // Feed the input and drain both outputs together, so no pipe fills up.
    signal(SIGPIPE, SIG_IGN);
    RunResult result;
    size_t written = 0;
    int in_fd = in[1];
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    bool out_open = true, err_open = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (out_open || err_open || in_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        if (out_open) fds[n++] = {out[0], POLLIN, 0};
        if (err_open) fds[n++] = {err[0], POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The deadline covers the whole run, so each poll gets only the time left. A killed child
        // has no exit status, and exit_code then keeps its initial value.
        if (left.count() <= 0 || poll(fds, n, static_cast<int>(left.count())) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in_fd) {
                ssize_t w = write(in_fd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // A program that stops before reading its input, as with wrong arguments, makes
                // the write fail; that only ends the feeding, and the outputs are still collected.
                if (w < 0 || written == input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buffer[4096];
            ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            bool is_out = fds[i].fd == out[0];
            if (r <= 0) {
                (is_out ? out_open : err_open) = false;
            } else {
                (is_out ? result.out : result.err).append(buffer, static_cast<size_t>(r));
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    // A folder passed by the caller stays, so that the test can read code.txt from it afterwards.
    if (cwd.empty()) RemoveTree(dir);
    return result;
}

}  // namespace tltest
