#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/loader.h"
#include "platform/text.h"

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

std::wstring ErrnoText(int error) {
    return Utf8ToWide(std::strerror(error));
}

// Keeps a descriptor clear of 0, 1 and 2, which the child's standard streams take.
bool MoveAboveStdio(Fd& fd) {
    if (fd.get() > 2) return true;
    int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return false;
    fd = Fd(moved);
    return true;
}

// A pipe whose two ends are closed on exec; `read` and `write` are above the stdio numbers.
bool MakePipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end = Fd(fds[0]);
    write_end = Fd(fds[1]);
    return MoveAboveStdio(read_end) && MoveAboveStdio(write_end);
}

bool SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The argument vector of execve: the resolved program path, then the arguments in UTF-8.
struct Argv {
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

bool HasNul(std::wstring_view text) {
    return text.find(L'\0') != std::wstring_view::npos;
}

bool MakeArgv(const std::filesystem::path& program, const std::vector<std::wstring>& args,
              Argv& argv, std::wstring& error) {
    argv.texts.push_back(program.string());
    for (const auto& a : args) {
        if (HasNul(a)) {
            error = L"an argument contains a NUL character";
            return false;
        }
        argv.texts.push_back(WideToUtf8(a));
    }
    for (auto& t : argv.texts) argv.pointers.push_back(t.data());
    argv.pointers.push_back(nullptr);
    return true;
}

bool PrepareProgram(std::wstring_view program, std::filesystem::path& path, std::wstring& error) {
    if (program.empty()) {
        error = L"no program given";
        return false;
    }
    if (HasNul(program)) {
        error = L"the program name contains a NUL character";
        return false;
    }
    path = ResolveProgramPath(program);
    if (!path.is_absolute()) {
        error = L"the program folder is unknown; cannot resolve \"" + std::wstring(program) + L"\"";
        return false;
    }
    return true;
}

// SIGPIPE blocked on this thread while it writes to a child, so that a child that closes
// its input early gives EPIPE instead of ending this process.  A SIGPIPE raised meanwhile is
// taken away before the old mask comes back.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
        wasBlocked_ = sigismember(&old_, SIGPIPE) == 1;
    }
    ~SigpipeBlock() {
        if (!wasBlocked_) {
            sigset_t pending;
            sigemptyset(&pending);
            if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, SIGPIPE);
                timespec zero{0, 0};
                while (sigtimedwait(&set, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t old_;
    bool wasBlocked_ = false;
};

// Milliseconds left until `deadline` for poll(), rounded up; -1 without a deadline.
int PollTimeout(const std::optional<Clock::time_point>& deadline) {
    if (!deadline) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Reads what is available; false when the stream has ended.
bool Drain(Fd& fd, std::string& into, std::size_t limit, bool& truncated) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            std::size_t room = into.size() < limit ? limit - into.size() : 0;
            std::size_t keep = std::min(room, static_cast<std::size_t>(n));
            into.append(buffer, keep);
            if (keep < static_cast<std::size_t>(n)) truncated = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        fd.Close();  // end of the stream, or a read error that ends it
        return false;
    }
}

void KillGroup(pid_t pid) {
    // The child leads its own process group: kill it with everything it started.
    if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
}

bool WaitPid(pid_t pid, int& status) {
    for (;;) {
        pid_t r = ::waitpid(pid, &status, 0);
        if (r == pid) return true;
        if (r < 0 && errno == EINTR) continue;
        return false;
    }
}

// Waits for the child to end until the deadline; false at the deadline.
bool WaitForExit(pid_t pid, const std::optional<Clock::time_point>& deadline) {
    if (!deadline) return true;  // the blocking waitpid that follows does the waiting
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (pidfd.valid()) {
        for (;;) {
            pollfd p{pidfd.get(), POLLIN, 0};
            int n = ::poll(&p, 1, PollTimeout(deadline));
            if (n > 0) return true;
            if (n == 0) return false;
            if (errno != EINTR) break;
        }
    }
    // Without process descriptors: look at the child's state until the deadline.
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return true;
        if (Clock::now() >= *deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

std::filesystem::path ResolveProgramPath(std::wstring_view path) {
    std::filesystem::path p = ResolveProgramFile(path);
    if (EqualsNoCase(PathToWide(p.extension()), L".exe")) p.replace_extension();
    // A program whose name is also a folder of the installed tree ("Trigger", beside the
    // folder "Trigger" of the trigger catalogues) lives in that folder under its own name.
    std::error_code ec;
    if (!p.empty() && std::filesystem::is_directory(p, ec)) p /= p.filename();
    return p;
}

ProcessResult RunProcess(const ProcessRequest& request) {
    ProcessResult result;
    std::filesystem::path program;
    Argv argv;
    if (!PrepareProgram(request.program, program, result.error) ||
        !MakeArgv(program, request.args, argv, result.error))
        return result;

    Fd in_read, in_write, out_read, out_write, err_read, err_write;
    if (request.input) {
        if (!MakePipe(in_read, in_write)) {
            result.error = L"cannot create a pipe: " + ErrnoText(errno);
            return result;
        }
    } else {
        in_read = Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!in_read.valid() || !MoveAboveStdio(in_read)) {
            result.error = L"cannot open /dev/null: " + ErrnoText(errno);
            return result;
        }
    }
    if (!MakePipe(out_read, out_write) || !MakePipe(err_read, err_write)) {
        result.error = L"cannot create a pipe: " + ErrnoText(errno);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
    // Descriptors other threads opened without close-on-exec stay out of the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        result.error = L"cannot start \"" + PathToWide(program) + L"\": " + ErrnoText(rc);
        return result;
    }
    result.started = true;
    in_read.Close();
    out_write.Close();
    err_write.Close();

    std::optional<Clock::time_point> deadline;
    if (request.timeout_ms != INFINITE)
        deadline = Clock::now() + std::chrono::milliseconds(request.timeout_ms);

    {
        SigpipeBlock sigpipe_block;
        std::string_view input = request.input ? std::string_view(*request.input) : "";
        if (input.empty()) in_write.Close();
        for (Fd* fd : {&in_write, &out_read, &err_read})
            if (fd->valid()) SetNonBlocking(fd->get());

        while (out_read.valid() || err_read.valid()) {
            pollfd fds[3];
            int count = 0;
            int in_index = -1, out_index = -1, err_index = -1;
            if (in_write.valid()) {
                in_index = count;
                fds[count++] = {in_write.get(), POLLOUT, 0};
            }
            if (out_read.valid()) {
                out_index = count;
                fds[count++] = {out_read.get(), POLLIN, 0};
            }
            if (err_read.valid()) {
                err_index = count;
                fds[count++] = {err_read.get(), POLLIN, 0};
            }
            // The deadline is checked on every round: a child that writes without pause
            // keeps poll() from ever timing out.
            int n = deadline && Clock::now() >= *deadline
                        ? 0
                        : ::poll(fds, count, PollTimeout(deadline));
            if (n < 0) {
                if (errno == EINTR) continue;
                result.error = L"waiting for the child's output failed: " + ErrnoText(errno);
                KillGroup(pid);
                break;
            }
            if (n == 0) {
                result.timed_out = true;
                KillGroup(pid);
                break;
            }
            if (in_index >= 0 && fds[in_index].revents) {
                ssize_t w = ::write(in_write.get(), input.data(), input.size());
                if (w > 0) {
                    input.remove_prefix(static_cast<std::size_t>(w));
                    if (input.empty()) in_write.Close();
                } else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    in_write.Close();  // the child closed its input (EPIPE): it wants no more
                }
            }
            if (out_index >= 0 && fds[out_index].revents)
                Drain(out_read, result.output, request.max_output, result.output_truncated);
            if (err_index >= 0 && fds[err_index].revents)
                Drain(err_read, result.errors, request.max_output, result.output_truncated);
        }
        in_write.Close();
        out_read.Close();
        err_read.Close();
    }

    if (!result.timed_out && result.error.empty() && !WaitForExit(pid, deadline)) {
        result.timed_out = true;
        KillGroup(pid);
    }
    int status = 0;
    if (!WaitPid(pid, status)) {
        result.error = L"cannot wait for the child: " + ErrnoText(errno);
        return result;
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

bool StartDetached(std::wstring_view program_name, const std::vector<std::wstring>& args,
                   std::wstring* error) {
    std::wstring why;
    auto fail = [&](std::wstring text) {
        if (error) *error = std::move(text);
        return false;
    };
    std::filesystem::path program;
    Argv argv;
    if (!PrepareProgram(program_name, program, why) || !MakeArgv(program, args, argv, why))
        return fail(why);

    Fd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null_fd.valid()) return fail(L"cannot open /dev/null: " + ErrnoText(errno));
    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    Fd report_read, report_write;
    if (!MakePipe(report_read, report_write))
        return fail(L"cannot create a pipe: " + ErrnoText(errno));

    // Everything the children use is prepared above: after fork they only make system calls.
    const char* path = argv.texts[0].c_str();
    char* const* args_ptr = argv.pointers.data();
    const int null_no = null_fd.get();
    const int report_no = report_write.get();

    pid_t middle = ::fork();
    if (middle < 0)
        return fail(L"cannot start \"" + PathToWide(program) + L"\": " + ErrnoText(errno));
    if (middle == 0) {
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild != 0) {
            if (grandchild < 0) {
                int e = errno;
                (void)!::write(report_no, &e, sizeof e);
            }
            ::_exit(0);
        }
        ::dup2(null_no, 0);
        ::dup2(null_no, 1);
        ::dup2(null_no, 2);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
        ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
        ::execve(path, args_ptr, environ);
        int e = errno;
        (void)!::write(report_no, &e, sizeof e);
        ::_exit(127);
    }
    report_write.Close();
    null_fd.Close();
    int status = 0;
    WaitPid(middle, status);  // the middle child ends at once; the program is not ours
    int child_errno = 0;
    ssize_t n;
    do {
        n = ::read(report_read.get(), &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof child_errno))
        return fail(L"cannot start \"" + PathToWide(program) + L"\": " + ErrnoText(child_errno));
    return true;
}

}  // namespace platform
