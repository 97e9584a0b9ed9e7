// The box every test of the build runs in, and the check after the last test.
//
//   test_sandbox setup <root>
//       Removes the boxes an earlier run left below <root> (not those of a test still running)
//       and notes what the user's own data folder holds.
//   test_sandbox run <root> <program> [args...]
//       Runs the program in a new box below <root>: HOME, the XDG folders, TMPDIR and the
//       device server's port are its own, and ORVANE_TEST_SANDBOX names the box so that every
//       process it starts can be found again, however it detached.  When the program has
//       ended, a process it left running is ended and reported, and so is anything left in its
//       temporary folder; either fails the test (the box is then kept for a look).  A clean
//       box is removed.
//   test_sandbox check <root> <build folder>
//       Fails when a program of the build is still running, when a box was left, or when the
//       user's own data folder gained an entry since the setup; a process a test left is ended.
//       The tests of another run of the same build still running beside it are left alone.
//
// It uses nothing of the tree, so that a fault of the libraries cannot hide a leak.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarker = "ORVANE_TEST_SANDBOX";
constexpr const char* kNotes = ".user-data-before";
constexpr const char* kLauncher = ".launcher";  // in a box: the id of the process running it
constexpr const char* kTest = ".test";          // in a box: the test it holds

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The user's own data folder of the programs, as they find it without a box.
fs::path UserDataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return fs::path(data) / "Halvorne";
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".local/share/Halvorne";
    return {};
}

std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return names;
    for (fs::recursive_directory_iterator
             it(folder, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec))
        names.insert(fs::relative(it->path(), folder, ec).string());
    return names;
}

// A process of this user's: its id, program, working folder and box (empty when it has none).
struct Process {
    pid_t pid;
    std::string program, cwd, box;
};

std::vector<Process> Processes() {
    std::vector<Process> all;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid == getpid()) continue;
        struct stat st {};
        if (stat(it->path().c_str(), &st) != 0 || st.st_uid != getuid()) continue;
        Process p{pid, {}, {}, {}};
        std::error_code e;
        p.program = fs::read_symlink(it->path() / "exe", e).string();
        p.cwd = fs::read_symlink(it->path() / "cwd", e).string();
        const std::string env = ReadAll(it->path() / "environ");
        const std::string key = std::string(kMarker) + "=";
        for (size_t at = 0; at < env.size();) {
            const size_t nul = env.find('\0', at);
            const std::string entry = env.substr(at, nul == std::string::npos ? nul : nul - at);
            if (entry.compare(0, key.size(), key) == 0) p.box = entry.substr(key.size());
            if (nul == std::string::npos) break;
            at = nul + 1;
        }
        if (p.program.empty()) continue;  // a zombie or a kernel thread
        all.push_back(std::move(p));
    }
    return all;
}

// The box's test still runs: its launcher, a process of this program, is alive (another
// ctest of the same build may be running beside this one).
bool InUse(const fs::path& box) {
    const std::string pid = ReadAll(box / kLauncher);
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return false;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/" + pid + "/exe", ec);
    return !ec && program == fs::read_symlink("/proc/self/exe", ec);
}

bool Below(const std::string& path, const fs::path& folder) {
    const std::string f = folder.string() + "/";
    return path.compare(0, f.size(), f) == 0;
}

// The processes of the box, once they have had `grace` to end on their own.
std::vector<Process> Lingering(const fs::path& box, std::chrono::milliseconds grace) {
    const auto end = std::chrono::steady_clock::now() + grace;
    for (;;) {
        std::vector<Process> left;
        for (auto& p : Processes())
            if (p.box == box.string()) left.push_back(std::move(p));
        if (left.empty() || std::chrono::steady_clock::now() >= end) return left;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void EndProcesses(const std::vector<Process>& processes) {
    for (const auto& p : processes) kill(p.pid, SIGKILL);
    // Not our children: gone once /proc no longer shows them running.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (const auto& p : processes) {
        while (std::chrono::steady_clock::now() < end) {
            const std::string stat = ReadAll("/proc/" + std::to_string(p.pid) + "/stat");
            const size_t paren = stat.rfind(')');
            if (stat.empty() || (paren + 2 < stat.size() && stat[paren + 2] == 'Z')) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

void Report(const char* what, const Process& p) {
    std::fprintf(stderr, "test_sandbox: %s %d %s (working folder %s)\n", what, p.pid,
                 p.program.c_str(), p.cwd.c_str());
}

// A port no one listened on a moment ago: where a device server a test starts by accident
// goes, instead of the user's own on the default port.
std::string FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    std::string port;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = std::to_string(ntohs(a.sin_port));
    if (fd >= 0) close(fd);
    return port;
}

// What the box holds, for the reports: the test's case, else its program.
std::string TestName(int argc, char** argv) {
    std::string name = argv[0];
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_filter=", 15) == 0) name = argv[i] + 15;
    return name;
}

// A box and all it holds, also what its test made unreadable.
void RemoveBox(const fs::path& box) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(box, ec), end; !ec && it != end; it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(box, ec);
}

pid_t g_child = -1;
void Forward(int signal) {
    if (g_child > 0) kill(g_child, signal);
}

int Run(const fs::path& root, int argc, char** argv) {
    std::error_code ec;
    fs::create_directories(root, ec);
    // A short name: programs make sockets in the box, whose paths hold at most 107 bytes.
    std::string pattern = (root / "XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "test_sandbox: no box in %s: %s\n", root.c_str(), strerror(errno));
        return 125;
    }
    const fs::path box = pattern;
    std::ofstream(box / kLauncher) << getpid();
    std::ofstream(box / kTest) << TestName(argc, argv);
    const struct {
        const char* var;
        const char* folder;
    } folders[] = {{"HOME", "home"},
                   {"XDG_CONFIG_HOME", "config"},
                   {"XDG_DATA_HOME", "data"},
                   {"XDG_CACHE_HOME", "cache"},
                   {"XDG_STATE_HOME", "state"},
                   {"XDG_RUNTIME_DIR", "runtime"},
                   {"TMPDIR", "tmp"},
                   {"TEST_TMPDIR", "tmp"}};
    for (const auto& f : folders) {
        const fs::path dir = box / f.folder;
        fs::create_directories(dir, ec);
        fs::permissions(dir, fs::perms::owner_all, ec);
        setenv(f.var, dir.c_str(), 1);
    }
    // The user's own folders, display and session bus stay out of reach.
    for (const char* var : {"XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR", "XDG_DOWNLOAD_DIR", "DISPLAY",
                            "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        unsetenv(var);
    const std::string port = FreePort();
    if (!port.empty()) setenv("ORVANE_SERVER_PORT", port.c_str(), 1);
    setenv(kMarker, box.c_str(), 1);

    g_child = fork();
    if (g_child < 0) return 125;
    if (g_child == 0) {
        execvp(argv[0], argv);
        std::fprintf(stderr, "test_sandbox: cannot run %s: %s\n", argv[0], strerror(errno));
        _exit(127);
    }
    signal(SIGTERM, Forward);
    signal(SIGINT, Forward);
    signal(SIGHUP, Forward);
    int status = 0;
    while (waitpid(g_child, &status, 0) < 0 && errno == EINTR) {
    }
    int result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    // A server asked to stop may take a moment to go.
    const std::vector<Process> left = Lingering(box, std::chrono::seconds(3));
    for (const auto& p : left) Report("ended a process the test left running:", p);
    EndProcesses(left);
    std::vector<std::string> scratch;
    for (fs::directory_iterator it(box / "tmp", ec), end; !ec && it != end; it.increment(ec))
        scratch.push_back(it->path().filename().string());
    std::sort(scratch.begin(), scratch.end());
    for (const auto& name : scratch)
        std::fprintf(stderr, "test_sandbox: left in its temporary folder: %s\n", name.c_str());
    if (left.empty() && scratch.empty()) {
        RemoveBox(box);
    } else {
        fs::remove(box / kLauncher, ec);
        std::fprintf(stderr, "test_sandbox: the box of %s is kept: %s\n",
                     TestName(argc, argv).c_str(), box.c_str());
        if (result == 0) result = 1;
    }
    return result;
}

int Setup(const fs::path& root) {
    std::error_code ec;
    // The boxes an earlier run left; those of tests still running stay.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory() && !InUse(it->path())) RemoveBox(it->path());
    fs::create_directories(root, ec);
    std::ofstream notes(root / kNotes, std::ios::trunc);
    for (const auto& name : Listing(UserDataFolder())) notes << name << '\n';
    return notes.flush() ? 0 : 1;
}

int Check(const fs::path& root, const fs::path& build) {
    int faults = 0;
    std::vector<Process> boxed;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    for (auto& p : Processes()) {
        // What the tests of another run still running beside this one started is theirs.
        if (!p.box.empty() && InUse(p.box)) continue;
        if (Below(p.box, root)) {
            const std::string test = ReadAll(fs::path(p.box) / kTest);
            Report(("still running from " + (test.empty() ? "a test" : test) + ":").c_str(), p);
            boxed.push_back(p);
            ++faults;
        } else if (Below(p.program, build) && p.program != self.string()) {
            Report("a program of the build is still running:", p);
            ++faults;
        }
    }
    EndProcesses(boxed);

    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == kNotes || InUse(it->path())) continue;
        std::fprintf(stderr, "test_sandbox: %s left its box: %s\n",
                     ReadAll(it->path() / kTest).c_str(), it->path().c_str());
        std::error_code e;
        for (fs::directory_iterator f(it->path() / "tmp", e), fend; !e && f != fend; f.increment(e))
            std::fprintf(stderr, "test_sandbox:   %s\n", f->path().filename().c_str());
        ++faults;
    }

    std::set<std::string> before;
    {
        std::ifstream notes(root / kNotes);
        for (std::string line; std::getline(notes, line);) before.insert(line);
    }
    const fs::path data = UserDataFolder();
    for (const auto& name : Listing(data)) {
        if (before.count(name)) continue;
        std::fprintf(stderr, "test_sandbox: new in the user's data folder: %s\n",
                     (data / name).c_str());
        ++faults;
    }
    if (faults == 0) std::printf("test_sandbox: no process left, nothing left behind\n");
    return faults == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "setup" && argc == 3) return Setup(argv[2]);
    if (mode == "run" && argc >= 4) return Run(argv[2], argc - 3, argv + 3);
    if (mode == "check" && argc == 4) return Check(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: test_sandbox setup <root> | run <root> <program> [args...] | "
                 "check <root> <build folder>\n");
    return 2;
}
