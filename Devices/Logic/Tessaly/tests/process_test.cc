// The real server program over the simulated analyzers, driven by the real client library
// and by raw sockets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>

#include <atomic>
#include <map>
#include <thread>

#include "Devices/Logic/Tessaly/TrayCore.h"
#include "Devices/Logic/Tessaly/tests/process_support.h"
#include "Devices/Logic/Tessaly/tests/xml_reading.h"
#include "common/IServerClient.h"
#include "platform/loader.h"

using namespace tessaly_test;

namespace {

struct Tessaly : ::testing::Test {
    uint16_t port = FreePort();
    std::filesystem::path dir =
        TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::path simulator = dir / "Simulator.xml";

    void SetUp() override {
        WriteFile(simulator, SimulatorText({Analyzer(0x1001, 4622, 11), Analyzer(0x1002, 4613, 12),
                                            Analyzer(0x2001, 32, 13)}));
    }
    std::vector<std::pair<std::string, std::string>> Env() const {
        return {{"ORVANE_SIMULATOR", simulator.string()}, {"XDG_RUNTIME_DIR", dir.string()}};
    }
    std::unique_ptr<ServerProcess> Start(
        const std::filesystem::path& program = InstalledServer(),
        const std::filesystem::path& cwd = std::filesystem::temp_directory_path()) {
        auto p = std::make_unique<ServerProcess>(
            program, std::vector<std::string>{"--no-tray", "--port", std::to_string(port)}, Env(),
            cwd);
        EXPECT_TRUE(WaitListening(port));
        return p;
    }
    std::string Ask(const std::string& commands) {
        RawClient c(port);
        c.Send(commands);
        return c.Reply();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

// The client library as the main program loads it, talking to our port.
struct ClientLibrary {
    platform::Library library;
    Orvane3::IServerClient* client = nullptr;
    explicit ClientLibrary(uint16_t port) {
        setenv("ORVANE_SERVER_PORT", std::to_string(port).c_str(), 1);
        library = platform::LoadLibrary(platform::PathToWide(std::filesystem::path(ORVANE_BIN_DIR) /
                                                             "Devices/Logic/Quillan.so"));
        auto create = library.GetExportAs<Orvane3::CreateClientFn>(Orvane3::kCreateClientExport);
        if (create) client = create();
    }
    ~ClientLibrary() { delete client; }
};

}  // namespace

TEST_F(Tessaly, ServesTheClientLibraryAndRawSockets) {
    auto server = Start();
    ClientLibrary lib(port);
    ASSERT_NE(lib.client, nullptr);
    auto& client = *lib.client;
    EXPECT_TRUE(client.IsServerRunning());
    ASSERT_TRUE(client.Update());
    std::wstring list;
    ASSERT_TRUE(client.GetDeviceList(list));
    EXPECT_EQ(Fields(list, L"/DEVICE_LIST/DEVICE_ID"),
              (std::vector<std::wstring>{L"4097", L"4098", L"8193"}));
    std::map<uint32_t, std::wstring> names{{4097, L"Jarnel"}, {4098, L"Elvast"}, {8193, L"Nustek"}};
    for (const auto& [id, name] : names) {
        std::wstring info;
        ASSERT_TRUE(client.GetDeviceInfo(id, info));
        EXPECT_EQ(Field(info, L"/DEVICE_INFO/DEVICE_TYPE_NAME"), name);
        EXPECT_EQ(Field(info, L"/DEVICE_INFO/INTERFACE_INDEX"), L"1");
        EXPECT_EQ(Field(info, L"/DEVICE_INFO/FPGA_VERSION"), L"4294967295");
    }
    std::wstring reply;
    EXPECT_FALSE(client.GetDeviceInfo(77, reply)) << "no such device: the server sends nothing";

    // A lock taken through the library is refused to a raw client, until it is released.
    ASSERT_TRUE(client.LockDevice(4098, reply));
    EXPECT_EQ(Field(reply, L"/DEVICE_LOCK/ID"), L"4098");
    EXPECT_FALSE(client.LockDevice(4098, reply));
    EXPECT_EQ(Field(Ask(R"(<COMMAND VALUE="LOCK" ID="4098"/>)"), L"/DEVICE_LOCK/ID"), L"<none>");
    EXPECT_EQ(Field(Ask(R"(<COMMAND VALUE="INFO" ID="4098"/>)"), L"/DEVICE_INFO/ISUSING"), L"1");
    ASSERT_TRUE(client.UnlockDevice(4098, reply));
    EXPECT_FALSE(client.UnlockDevice(4098, reply));

    // Arrival and removal: the simulator file changes, the next rescan sees it.
    WriteFile(simulator, SimulatorText({Analyzer(0x1001, 4622, 11), Analyzer(0x3001, 4620, 14)}));
    ASSERT_TRUE(client.Update());
    ASSERT_TRUE(client.GetDeviceList(list));
    EXPECT_EQ(Fields(list, L"/DEVICE_LIST/DEVICE_ID"),
              (std::vector<std::wstring>{L"4097", L"12289"}));

    // CLOSE ends only that connection.
    RawClient c(port);
    c.Send(R"(<COMMAND VALUE="CLOSE"/>)");
    EXPECT_TRUE(c.ClosedByServer(2000));
    EXPECT_TRUE(client.IsServerRunning());

    // STOP ends the program within 2 s.
    auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.StopServer());
    EXPECT_EQ(server->WaitExit(2000), std::optional<int>(0));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    EXPECT_FALSE(client.IsServerRunning());
    EXPECT_FALSE(client.Update());
}

TEST_F(Tessaly, ReadsItsConfigurationAndLibrariesOnlyFromItsOwnFolder) {
    // A program folder of its own whose configuration names the real I/O library twice: by an
    // absolute path outside the folder (refused, so it takes no position) and beside it.
    auto prog = dir / "prog";
    std::filesystem::create_directories(prog);
    auto bin = std::filesystem::path(ORVANE_BIN_DIR) / "Devices/Logic";
    for (const char* f : {"Tessaly", "Torvik.so", "Grendal.so"}) {
        std::filesystem::copy_file(bin / f, prog / f);
    }
    WriteFile(prog / "ServerConfig.xml",
              "<DEVICE_SERVER><INTERFACE_INFO>"
              "<INTERFACE><PATH>" +
                  (bin / "Torvik.so").string() +
                  "</PATH><GUID>CCC0AE75-D46F-4065-9AFF-A03C014C3D61</GUID></INTERFACE>"
                  "<INTERFACE><PATH>..\\prog\\Torvik.dll</PATH>"
                  "<GUID>CCC0AE75-D46F-4065-9AFF-A03C014C3D61</GUID></INTERFACE>"
                  "</INTERFACE_INFO><PROTOCOL_INFO><PROTOCOL><PATH>Grendal.dll</PATH></PROTOCOL>"
                  "</PROTOCOL_INFO></DEVICE_SERVER>");
    // The working folder holds a configuration with nothing in it.
    auto cwd = dir / "cwd";
    std::filesystem::create_directories(cwd);
    WriteFile(cwd / "ServerConfig.xml", "<DEVICE_SERVER/>");

    auto server = Start(prog / "Tessaly", cwd);
    std::string info = Ask(R"(<COMMAND VALUE="UPDATE"/><COMMAND VALUE="INFO" ID="4097"/>)");
    EXPECT_EQ(Field(info, L"/DEVICE_INFO/DEVICE_ID"), L"4097");
    EXPECT_EQ(Field(info, L"/DEVICE_INFO/INTERFACE_INDEX"), L"1") << "one interface loaded";
    Ask(R"(<COMMAND VALUE="STOP"/>)");
    EXPECT_EQ(server->WaitExit(2000), std::optional<int>(0));
}

TEST_F(Tessaly, OneInstancePerPortAndAPortInUseEndsTheProgram) {
    auto first = Start();
    ServerProcess second(InstalledServer(), {"--no-tray", "--port", std::to_string(port)}, Env());
    EXPECT_EQ(second.WaitExit(3000), std::optional<int>(0));
    EXPECT_EQ(RootName(Ask(R"(<COMMAND VALUE="LIST"/>)")), L"DEVICE_LIST");
    Ask(R"(<COMMAND VALUE="STOP"/>)");
    EXPECT_EQ(first->WaitExit(2000), std::optional<int>(0));

    // Something else holds a port.
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = 0;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t len = sizeof a;
    getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
    ServerProcess blocked(InstalledServer(),
                          {"--no-tray", "--port", std::to_string(ntohs(a.sin_port))}, Env());
    EXPECT_EQ(blocked.WaitExit(3000).value_or(-99), 1);
    close(holder);
}

// Without a runtime folder the lock is kept in the settings folder, in a folder for the user
// alone: nothing is left in the shared temporary folder, and a name planted there neither
// turns the server's writes elsewhere nor keeps it from starting.
TEST_F(Tessaly, TheInstanceLockStaysOutOfTheSharedTemporaryFolder) {
    namespace fs = std::filesystem;
    const std::string name =
        "Tessaly-" + std::to_string(getuid()) + "-" + std::to_string(port) + ".lock";
    // The test's own temporary folder stands for the shared one (the server inherits it);
    // the machine's /tmp is only looked at.
    const fs::path shared = fs::temp_directory_path() / name;
    const fs::path machineShared = fs::path("/tmp") / name;
    const fs::path data = dir / "data";
    const std::vector<std::pair<std::string, std::string>> env{
        {"ORVANE_SIMULATOR", simulator.string()},
        {"XDG_RUNTIME_DIR", ""},
        {"XDG_DATA_HOME", data.string()}};
    auto run = [&] {
        ServerProcess server(InstalledServer(), {"--no-tray", "--port", std::to_string(port)}, env);
        if (!WaitListening(port)) return false;
        // One instance per port still.
        ServerProcess second(InstalledServer(), {"--no-tray", "--port", std::to_string(port)}, env);
        EXPECT_EQ(second.WaitExit(3000), std::optional<int>(0));
        const bool answered = RootName(Ask(R"(<COMMAND VALUE="LIST"/>)")) == L"DEVICE_LIST";
        Ask(R"(<COMMAND VALUE="STOP"/>)");
        EXPECT_EQ(server.WaitExit(2000), std::optional<int>(0));
        return answered;
    };
    std::error_code ec;
    ASSERT_FALSE(fs::exists(fs::symlink_status(shared, ec))) << shared;

    EXPECT_TRUE(run());
    EXPECT_FALSE(fs::exists(fs::symlink_status(shared, ec))) << "left in the shared folder";
    EXPECT_FALSE(fs::exists(fs::symlink_status(machineShared, ec))) << "left in /tmp";
    const fs::path locks = data / "Halvorne" / "OV3" / "locks";
    EXPECT_TRUE(fs::is_regular_file(locks / name));
    EXPECT_EQ(fs::status(locks).permissions() & fs::perms::all, fs::perms::owner_all);

    // A link planted in the shared folder, to a file of someone else's.
    const fs::path victim = dir / "victim";
    WriteFile(victim, "precious");
    fs::create_symlink(victim, shared);
    EXPECT_TRUE(run());
    fs::remove(shared);
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");

    // The name in the shared folder, held locked by another.
    const int held = open(shared.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(run()) << "kept from starting";
    close(held);
    fs::remove(shared);
}

// A fatal signal leaves a report in the user's settings folder and ends the server with the
// crash's exit code; the server is started again as usual after it.
TEST_F(Tessaly, ACrashLeavesAReportInTheSettingsFolder) {
    const std::filesystem::path data = dir / "data";
    auto env = Env();
    env.emplace_back("XDG_DATA_HOME", data.string());
    for (int sig : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(strsignal(sig));
        ServerProcess server(InstalledServer(), {"--no-tray", "--port", std::to_string(port)}, env);
        ASSERT_TRUE(WaitListening(port));
        ASSERT_TRUE(server.Signal(sig));
        EXPECT_EQ(server.WaitExit(10000), std::optional<int>(255));
        const std::filesystem::path report = data / "Halvorne" / "OV3" / "Tessaly.crash";
        ASSERT_TRUE(std::filesystem::exists(report));
        std::ifstream in(report);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(text.rfind(
                      "Tessaly crashed: " + std::string(sig == SIGSEGV ? "SIGSEGV" : "SIGABRT"), 0),
                  0u)
            << text;
        EXPECT_NE(text.find("back trace:"), std::string::npos) << text;
        std::filesystem::remove(report);
    }
}

TEST_F(Tessaly, ManyClientsGetEveryReplyAndLeaveTheTableAsItWas) {
    auto server = Start();
    auto snapshot = [&] {
        std::string all = Ask(R"(<COMMAND VALUE="LIST"/>)");
        for (const auto& id : Fields(all, L"/DEVICE_LIST/DEVICE_ID")) {
            all += Ask("<COMMAND VALUE=\"INFO\" ID=\"" + platform::WideToUtf8(id) + "\"/>");
        }
        return all;
    };
    Ask(R"(<COMMAND VALUE="UPDATE"/>)");
    const std::string before = snapshot();
    ASSERT_NE(before.find("DEVICE_INFO"), std::string::npos);

    constexpr int kClients = 200, kCommands = 100;
    const char* commands[] = {
        R"(<COMMAND VALUE="LIST"/>)",
        R"(<COMMAND VALUE="INFO" ID="4097"/>)",
        R"(<COMMAND VALUE="LOCK" ID="8193"/>)",
        R"(<COMMAND VALUE="UNLOCK" ID="8193"/>)",
    };
    const wchar_t* roots[] = {L"DEVICE_LIST", L"DEVICE_INFO", L"DEVICE_LOCK", L"DEVICE_UNLOCK"};
    std::atomic<int> replies{0}, wrong{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&] {
            RawClient c(port);
            if (!c.connected()) return;
            for (int k = 0; k < kCommands; ++k) {
                int which = k % 4;
                if (!c.Send(commands[which])) return;
                std::string r = c.Reply(10000);
                if (r.empty()) return;
                ++replies;
                if (RootName(r) != roots[which]) ++wrong;
            }
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(replies.load(), kClients * kCommands);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(snapshot(), before);
    Ask(R"(<COMMAND VALUE="STOP"/>)");
    EXPECT_EQ(server->WaitExit(2000), std::optional<int>(0));
}

// Connections that look alive.  Every wait here is bounded, and every client is on loopback.
constexpr const char* kList = R"(<COMMAND VALUE="LIST"/>)";

// Sockets connected to the port, closed when the set goes.
struct Connections {
    std::vector<int> fds;
    ~Connections() {
        for (int fd : fds) close(fd);
    }
    // Connects `count` more (with that receive buffer, 0: the system's); false when one cannot.
    bool Open(uint16_t port, int count, int receiveBuffer = 0) {
        for (int i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return false;
            fds.push_back(fd);
            if (receiveBuffer != 0)
                setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        }
        return true;
    }
    // Sends one space on every connection still open (never waiting).
    void Trickle() {
        for (int fd : fds) send(fd, " ", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // How many the server has closed by now.
    int ClosedByServer() const {
        int closed = 0;
        for (int fd : fds) {
            pollfd p{fd, POLLIN | POLLRDHUP, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) ++closed;
        }
        return closed;
    }
};

// This process may need more descriptors than its soft limit allows.
bool AllowDescriptors(rlim_t count) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= count) return true;
    if (limit.rlim_max < count) return false;
    limit.rlim_cur = count;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// A thousand connections sending a space a second, against a server with the usual 1024
// descriptors: others are still answered, and the trickling sessions end within the time a
// whole command gets (3 s), whether they give way to newer ones or time out.
TEST_F(Tessaly, TricklingConnectionsNeitherLockOthersOutNorStay) {
    constexpr int kTricklers = 1030;
    if (!AllowDescriptors(kTricklers + 200)) GTEST_SKIP() << "too few descriptors here";
    ServerProcess server(InstalledServer(), {"--no-tray", "--port", std::to_string(port)}, Env(),
                         std::filesystem::temp_directory_path(), 1024);
    ASSERT_TRUE(WaitListening(port));
    Connections tricklers;
    ASSERT_TRUE(tricklers.Open(port, kTricklers));
    const auto opened = std::chrono::steady_clock::now();
    for (int second = 0; second < 2; ++second) {
        tricklers.Trickle();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        RawClient other(port);
        ASSERT_TRUE(other.connected());
        ASSERT_TRUE(other.Send(kList));
        EXPECT_EQ(RootName(other.Reply(2000)), L"DEVICE_LIST") << "second " << second;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // Trickling on, until every session ended or well past the 3 s of the last one.
    while (tricklers.ClosedByServer() < kTricklers &&
           std::chrono::steady_clock::now() - opened < std::chrono::seconds(6)) {
        tricklers.Trickle();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(tricklers.ClosedByServer(), kTricklers);
    EXPECT_EQ(RootName(Ask(kList)), L"DEVICE_LIST");
    Ask(R"(<COMMAND VALUE="STOP"/>)");
    EXPECT_EQ(server.WaitExit(2000), std::optional<int>(0));
}

// A client that sends and sends but never reads its replies is dropped once they stop going
// out, within the 3 s a reply gets.
TEST_F(Tessaly, AClientThatDoesNotReadItsRepliesIsDropped) {
    auto server = Start();
    // A small receive buffer: the replies back up after a few kilobytes, not megabytes.
    Connections reader;
    ASSERT_TRUE(reader.Open(port, 1, 4096));
    const int fd = reader.fds[0];
    const std::string commands = [] {
        std::string s;
        while (s.size() < 4000) s += kList;
        return s;
    }();
    // Sends until nothing more goes out for half a second (the buffers on both sides full).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto lastSent = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end &&
           std::chrono::steady_clock::now() - lastSent < std::chrono::milliseconds(500)) {
        if (send(fd, commands.data(), commands.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) {
            lastSent = std::chrono::steady_clock::now();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "replies nobody reads are queued on and on";
    pollfd p{fd, POLLRDHUP, 0};
    ASSERT_EQ(poll(&p, 1, 6000), 1) << "the session is still held";
    EXPECT_NE(p.revents & (POLLHUP | POLLERR | POLLRDHUP), 0);
    EXPECT_EQ(RootName(Ask(kList)), L"DEVICE_LIST") << "others are served meanwhile";
    Ask(R"(<COMMAND VALUE="STOP"/>)");
    EXPECT_EQ(server->WaitExit(2000), std::optional<int>(0));
}

TEST_F(Tessaly, TheClientLibraryStartsAndStopsTheServer) {
    setenv("ORVANE_SIMULATOR", simulator.string().c_str(), 1);
    ClientLibrary lib(port);
    ASSERT_NE(lib.client, nullptr);
    EXPECT_FALSE(lib.client->IsServerRunning());
    ASSERT_TRUE(lib.client->StartServer());
    ASSERT_TRUE(lib.client->Update());
    std::wstring list;
    ASSERT_TRUE(lib.client->GetDeviceList(list));
    EXPECT_EQ(Fields(list, L"/DEVICE_LIST/DEVICE_ID").size(), 3u);
    EXPECT_TRUE(lib.client->StartServer()) << "a running server is left as it is";
    EXPECT_TRUE(lib.client->StopServer());
    EXPECT_FALSE(lib.client->IsServerRunning());
}

// A USB analyzer (a simulated one on the simulated USB bus, through Torvik's USB back end and
// the USB access layer) is listed beside the simulated analyzers, and its removal is announced.
TEST_F(Tessaly, ListsAUsbAnalyzerBesideTheSimulatedOnesAndAnnouncesItsRemoval) {
    const std::string usbClass = "E5C12E10-7A11-4B0E-9E5B-55B0000000A1";
    const std::string usbAnalyzer =
        "<ANALYZER ID=\"4097\" DEVICE_TYPE=\"4613\" DEVICE_SERIAL=\"99\" "
        "INTERFACE=\"" +
        usbClass + "\"/>";
    WriteFile(simulator, SimulatorText({Analyzer(0x1001, 4622, 11), usbAnalyzer}));
    const auto torvik = dir / "Torvik.xml";
    WriteFile(torvik,
              "<TORVIK><USB BUS=\"simulated\"><DEVICE VENDOR=\"0x1209\" "
              "PRODUCT=\"0x0001\"/></USB></TORVIK>");
    auto env = Env();
    env.push_back({"ORVANE_TORVIK", torvik.string()});
    ServerProcess server(InstalledServer(), {"--no-tray", "--port", std::to_string(port)}, env);
    ASSERT_TRUE(WaitListening(port));
    ClientLibrary lib(port);
    ASSERT_NE(lib.client, nullptr);
    ASSERT_TRUE(lib.client->Update());
    std::wstring list, info;
    ASSERT_TRUE(lib.client->GetDeviceList(list));
    EXPECT_EQ(Fields(list, L"/DEVICE_LIST/DEVICE_ID"),
              (std::vector<std::wstring>{L"4097", L"2147483649"}));
    ASSERT_TRUE(lib.client->GetDeviceInfo(2147483649u, info));
    EXPECT_EQ(Field(info, L"/DEVICE_INFO/DEVICE_TYPE_NAME"), L"Elvast");
    EXPECT_EQ(Field(info, L"/DEVICE_INFO/DEVICE_SERIAL"), L"99");

    platform::Event stopped(true), arrived(true), removed(true);
    tessaly::UpdateTicker ticker(port, stopped,
                                 {[&] { arrived.Set(); }, [&] { removed.Set(); }, {}}, 50);
    // Unplug and plug again until the ticker has seen the analyzer arrive (its first list may
    // come after either file), then unplug it for good.
    const std::string with = SimulatorText({Analyzer(0x1001, 4622, 11), usbAnalyzer});
    const std::string without = SimulatorText({Analyzer(0x1001, 4622, 11)});
    bool arrival = false;
    for (int i = 0; i < 40 && !arrival; ++i) {
        WriteFile(simulator, without);
        removed.Wait(300);
        WriteFile(simulator, with);
        arrival = arrived.Wait(1000);
    }
    ASSERT_TRUE(arrival);
    removed.Reset();
    WriteFile(simulator, without);
    EXPECT_TRUE(removed.Wait(10000));
    ASSERT_TRUE(lib.client->Update());
    ASSERT_TRUE(lib.client->GetDeviceList(list));
    EXPECT_EQ(Fields(list, L"/DEVICE_LIST/DEVICE_ID"), std::vector<std::wstring>{L"4097"});
    stopped.Set();
}
