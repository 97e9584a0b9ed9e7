// The main program as it ships, in the installed tree: the program itself started and closed
// by its test hook, and its main frame with the real project in this process, with the device
// server of the installed tree and its simulated analyzers on a port of the test's own.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTabBar>
#include <QLabel>
#include <QProcess>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "Devices/Logic/Tessaly/MainProgram.h"
#include "Orvane/analysis/MeasureDevice.h"
#include "Orvane/analysis/StatisticsDevice.h"
#include "Orvane/app/ActivationListener.h"
#include "Orvane/frame/MainFrame.h"
#include "Orvane/frame/QtPrompt.h"
#include "Orvane/frame/ViewHolders.h"
#include "Orvane/project/FrameProjectAdapter.h"
#include "Orvane/project/OVProject.h"
#include "Orvane/project/ProjectDevice.h"
#include "Orvane/project/ProjectFileFormat.h"
#include "Orvane/trigger/TriggerDevice.h"
#include "Storage/OVStorage.h"
#include "Views/Lessivo/MainView.h"
#include "common/DataManager.h"
#include "common/IServerClient.h"
#include "common/IVestrel.h"
#include "common/IZenmor.h"
#include "common/MainProgramActivation.h"
#include "common/MessageArg.h"
#include "common/hardware/ModelRecord.h"
#include "common/propgrid/FileDialog.h"
#include "common/propgrid/PropertiesPane.h"
#include "common/propgrid/PropertyGrid.h"
#include "common/propgrid/QtFileDialog.h"
#include "common/xml/XmlDom.h"
#include "common/xml/XmlStream.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "platform/prompt.h"
#include "platform/text.h"
#include "testsupport/LeakSuppressions.h"
#include "testsupport/MainFramePanes.h"
#include "testsupport/MemStorage.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/ServerProcess.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Wait.h"

namespace fs = std::filesystem;
using namespace Orvane3;

namespace {

const fs::path kBin = ORVANE_BIN_DIR;

using testsupport::SpinFor;
using testsupport::SpinUntil;
using testsupport::SpinUntilServed;
using testsupport::SpinUntilStill;

// The device server's client of the installed tree, for a port of the test's own (the client
// reads ORVANE_SERVER_PORT when it is made; so does every client the program makes later).
class ServerPort {
public:
    ServerPort() : port_(tessaly_test::FreePort()) {
        ::setenv("ORVANE_SERVER_PORT", std::to_string(port_).c_str(), 1);
        library_ = platform::LoadLibrary((kBin / "Devices/Logic/Quillan.so").wstring());
        if (auto create = library_.GetExportAs<CreateClientFn>(kCreateClientExport))
            client_.reset(create());
    }
    // A server that a test's program started on the port is ended by its own command.
    ~ServerPort() {
        if (client_ && client_->IsServerRunning()) client_->StopServer();
        client_.reset();
        ::unsetenv("ORVANE_SERVER_PORT");
    }
    uint16_t port() const { return port_; }
    IServerClient* client() const { return client_.get(); }

private:
    uint16_t port_;
    platform::Library library_;
    std::unique_ptr<IServerClient> client_;
};

// The device server of the installed tree with its default simulated analyzers, run by the
// test as its child on the port.
class TestServer {
public:
    explicit TestServer(const ServerPort& port) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("ORVANE_SIMULATOR"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(
            QString::fromStdString((kBin / "Devices/Logic/Tessaly").string()),
            {QStringLiteral("--no-tray"), QStringLiteral("--port"), QString::number(port.port())});
        listening_ = port.client() && process_.waitForStarted(10000) &&
                     SpinUntil([&] { return port.client()->IsServerRunning() != FALSE; });
    }
    ~TestServer() {
        process_.kill();
        process_.waitForFinished(10000);
    }
    bool listening() const { return listening_; }

private:
    QProcess process_;
    bool listening_ = false;
};

struct ProgramRun {
    int exitCode = -1;
    QString output;
};

// Runs the program with a home of its own, the device server's port, the given variables and
// arguments; a program that has not ended within the limit is killed (exit code -1).
ProgramRun RunProgram(const QString& home, const ServerPort& port, const QStringList& extraEnv,
                      const QStringList& args = {}, int limitMs = 60000) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("ORVANE_SERVER_PORT"), QString::number(port.port()));
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QString::fromStdString(testsupport::ChildLeakOptions(
                   env.value(QStringLiteral("LSAN_OPTIONS")).toStdString(), home.toStdString())));
    for (const QString& pair : extraEnv) {
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    }
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString((kBin / "Orvane").string()), args);
    ProgramRun run;
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished();
        run.output = QString::fromLocal8Bit(process.readAll());
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

TEST(Program, RunsTheRealProjectAndLeavesItsSettingsAndLastProject) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    testsupport::TempFolder home;
    const ProgramRun run =
        RunProgram(home.QtPath(), port, {QStringLiteral("ORVANE_AUTOCLOSE_MS=300")});
    // The project starts only with the data manager and the seven built-in nodes.
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    const fs::path folder = home.path() / "data" / "Halvorne" / "OV3";
    EXPECT_TRUE(fs::exists(folder / "setting.xml"));
    EXPECT_TRUE(fs::exists(folder / "Orvane.ini")) << "the window layout";
    // The last project is the real project's container.
    StoragePtr last(OpenZipStorage(platform::PathToWide(folder / "LastProject.ov").c_str()));
    ASSERT_TRUE(last);
    IOVStorage* device = nullptr;
    ASSERT_TRUE(last->OpenStorage(L"ProjectDevice", &device));
    StoragePtr deviceFolder(device);
    std::wstring relation;
    ASSERT_TRUE(ReadTextStream(deviceFolder.get(), L"Relation.XML", relation));
    CXMLDOMDocumentHelpPtr doc;
    ASSERT_TRUE(doc.LoadXmlTextToDocument(relation));
    EXPECT_NE(doc.SelectSingleNode(L"/RELATION_INFO"), nullptr) << platform::WideToUtf8(relation);
}

TEST(Program, SavingTheLastProjectKeepsItsPermissions) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    testsupport::TempFolder home;
    const fs::path last = home.path() / "data" / "Halvorne" / "OV3" / "LastProject.ov";
    ProgramRun run = RunProgram(home.QtPath(), port, {QStringLiteral("ORVANE_AUTOCLOSE_MS=300")});
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    ASSERT_TRUE(fs::exists(last));
    // A last project only its owner may read: the program opens it, and closing saves the
    // project over it again as a new file with the old one's mode.
    fs::permissions(last, fs::perms::owner_read | fs::perms::owner_write);
    struct stat before {};
    ASSERT_EQ(::stat(last.c_str(), &before), 0);
    run = RunProgram(home.QtPath(), port, {QStringLiteral("ORVANE_AUTOCLOSE_MS=300")});
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    struct stat after {};
    ASSERT_EQ(::stat(last.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the last project was not saved again";
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    for (const fs::directory_entry& entry : fs::directory_iterator(last.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".~"), std::string::npos)
            << entry.path() << " was left behind";
}

// What a killed save left in the settings folder ("LastProject.ov.~<pid>_<n>_<random>" of a
// process that has ended) is gone once the program has started; a file of a running process
// stays.
TEST(Program, TheStartSweepsWhatAKilledSaveLeft) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    testsupport::TempFolder home;
    const fs::path folder = home.path() / "data" / "Halvorne" / "OV3";
    fs::create_directories(folder);
    QProcess ended;
    ended.start(QStringLiteral("/bin/sleep"), {QStringLiteral("0.1")});
    ASSERT_TRUE(ended.waitForStarted(10000));
    const qint64 pid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(10000));
    const fs::path killed = folder / ("LastProject.ov.~" + std::to_string(pid) + "_0_4711");
    const fs::path running = folder / ("setting.xml.~" + std::to_string(::getpid()) + "_0_7");
    for (const fs::path& f : {killed, running}) std::ofstream(f) << "partial";
    ASSERT_TRUE(fs::exists(killed));
    // The program is told to crash right after its start, so that only the start could have
    // removed the file (no save runs).
    const ProgramRun run = RunProgram(home.QtPath(), port, {QStringLiteral("ORVANE_TEST_CRASH=1")});
    EXPECT_EQ(run.exitCode, 255) << run.output.toStdString();
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(running));
}

TEST(Program, ACrashLeavesAReport) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    testsupport::TempFolder home;
    const ProgramRun run = RunProgram(home.QtPath(), port, {QStringLiteral("ORVANE_TEST_CRASH=1")});
    EXPECT_EQ(run.exitCode, 255) << run.output.toStdString();
    const fs::path report = home.path() / "data" / "Halvorne" / "OV3" / "Orvane.crash";
    ASSERT_TRUE(fs::exists(report));
    EXPECT_GT(fs::file_size(report), 0u);
    EXPECT_TRUE(run.output.contains(QStringLiteral("Saved dump file to")))
        << run.output.toStdString();
}

// The installed tree as links in a folder of its own (the program itself a link too, so that it
// finds its libraries there), without the files named.
fs::path TreeWithout(const fs::path& folder, const std::set<fs::path>& left) {
    const fs::path tree = folder / "bin";
    for (auto it = fs::recursive_directory_iterator(kBin); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path relative = fs::relative(it->path(), kBin);
        if (left.count(relative)) continue;
        if (it->is_directory() && !it->is_symlink()) {
            fs::create_directories(tree / relative);
            continue;
        }
        std::error_code ec;
        if (relative == "Orvane") {
            fs::create_hard_link(it->path(), tree / relative, ec);
            if (ec) fs::copy_file(it->path(), tree / relative);
        } else {
            fs::create_symlink(it->path(), tree / relative);
        }
    }
    return tree;
}

// A program that cannot start says why in a box before it ends (the test hook closes the box
// and writes its text out).
TEST(Program, AStartUpThatFailsSaysWhy) {
    App();
    ServerPort port;
    testsupport::TempFolder home;
    const fs::path tree = TreeWithout(home.path(), {"Quorril.so"});
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.QtPath());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.QtPath() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.QtPath() + QStringLiteral("/config"));
    env.insert(QStringLiteral("ORVANE_SERVER_PORT"), QString::number(port.port()));
    env.insert(QStringLiteral("ORVANE_AUTOCLOSE_MS"), QStringLiteral("500"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString((tree / "Orvane").string()), {});
    ASSERT_TRUE(process.waitForFinished(30000)) << "the box was left open";
    const QString output = QString::fromLocal8Bit(process.readAll());
    EXPECT_EQ(process.exitCode(), 1) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("the box \"程序无法启动：工程无法初始化。")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Quorril"))) << output.toStdString();
}

// The main frame of the program, in this process, over the installed tree.
class ProgramFrame {
public:
    // `canvas`: node 0 with the configuration view of the installed tree, as in the program.
    explicit ProgramFrame(bool canvas = false) {
        platform::SetProgramDir(kBin);
        ProjectOptions project;
        project.requireProjectView = canvas;
        project.requireAnalysisViews = true;
        // A node's data export asks through the program's file dialogs, as the program does.
        project.saveFileDialog = [](const SaveFileRequest& request, std::wstring* path) {
            FileDialogRequest dialog;
            dialog.kind = FileDialogRequest::Save;
            dialog.initialPath = request.fileName;
            dialog.filter = request.filter;
            dialog.chosenFilter = request.chosenFilter;
            const std::optional<std::wstring> chosen = ShowFileDialog(dialog);
            if (!chosen || chosen->empty()) return false;
            *path = *chosen;
            return true;
        };
        project.runLongTask = RunWithProgressBox;
        FrameOptions options;
        options.project = std::make_unique<COVFrameProject>(std::move(project));
        options.settingsDir = settings_.path();
        options.restoreLayout = false;
        options.updateLauncher = [](const fs::path&, const std::vector<std::wstring>&) {
            return true;
        };
        frame_ = std::make_unique<CMainFrame>(std::move(options));
        created_ = frame_->Create();
        if (created_) frame_->show();
    }
    ~ProgramFrame() {
        if (created_) frame_->close();
        frame_.reset();
    }
    bool created() const { return created_; }
    CMainFrame& frame() { return *frame_; }
    fs::path settingsDir() const { return settings_.path(); }

    // The hardware list, shown by its command, lists the server's simulated analyzers, one of
    // every model, and the status bar counts them.
    void ExpectTheSimulatedAnalyzers() {
        IView* view = frame_->project()->GetBuiltinView(203);
        ASSERT_NE(view, nullptr);
        EXPECT_FALSE(frame_->IsViewVisible(view)) << "hidden at start";
        const int count = static_cast<int>(AllModels().size());
        EXPECT_TRUE(SpinUntil([&] {
            return frame_->StatusText(104) == QStringLiteral("在线设备:%1").arg(count);
        })) << frame_->StatusText(104).toStdString();
        frame_->ExecuteCommand(ID_HARDWARE_VIEW);
        EXPECT_TRUE(frame_->IsViewVisible(view));
        auto* table = view->GetHwnd()->findChild<QTableView*>(QStringLiteral("ListTable"));
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(SpinUntil([&] { return table->model()->rowCount() == count; }));
        std::set<QString> types, models;
        for (int row = 0; row < count; ++row) {
            types.insert(table->model()->index(row, 1).data().toString());
            EXPECT_EQ(table->model()->index(row, 3).data().toString(), QStringLiteral("空闲"));
        }
        for (const ModelRecord& m : AllModels()) models.insert(QString::fromWCharArray(m.name));
        EXPECT_EQ(types, models);
        fs::create_directories(SHELL_ARTIFACTS);
        frame_->grab().save(QStringLiteral(SHELL_ARTIFACTS "/hardware_list.png"));
    }

private:
    testsupport::TempFolder settings_;
    std::unique_ptr<CMainFrame> frame_;
    bool created_ = false;
};

TEST(ProgramFrame, ListsTheSimulatedAnalyzersOfARunningDeviceServer) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    ProgramFrame program;
    ASSERT_TRUE(program.created());
    program.ExpectTheSimulatedAnalyzers();

    // The catalogue of module types beside the program reads, with its groups.
    void* shared = nullptr;
    auto* project = static_cast<COVFrameProject*>(program.frame().project());
    ASSERT_TRUE(project->Project().GetSharedObject(L"DEVICE_MANAGER", &shared));
    std::wstring catalogue;
    ASSERT_TRUE(static_cast<IOVDeviceManager*>(shared)->GetDeviceList(catalogue));
    CXMLDOMDocumentHelpPtr doc;
    ASSERT_TRUE(doc.LoadXmlTextToDocument(catalogue)) << platform::WideToUtf8(catalogue);
    EXPECT_EQ(doc.SelectNodes(L"/DEVLIST/GROUP").size(), 4u) << platform::WideToUtf8(catalogue);
}

// The mark manager is open at start with the ten marks of "BASE"; the alias manager opens by
// its command with the three aliases of "BaseChart".
TEST(ProgramFrame, ShowsTheMarkAndAliasManagers) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    ProgramFrame program;
    ASSERT_TRUE(program.created());
    CMainFrame& frame = program.frame();
    fs::create_directories(SHELL_ARTIFACTS);

    IView* marks = frame.project()->GetBuiltinView(1);
    ASSERT_NE(marks, nullptr);
    if (!frame.IsViewVisible(marks)) frame.ExecuteCommand(ID_BUILTIN_VIEW_FIRST + 1);
    ASSERT_TRUE(frame.IsViewVisible(marks));
    auto* table = marks->GetHwnd()->findChild<QTableView*>(QStringLiteral("ListTable"));
    auto* groups = marks->GetHwnd()->findChild<QComboBox*>(QStringLiteral("tbCbGroup_wnd"));
    ASSERT_TRUE(table && groups);
    ASSERT_EQ(table->model()->rowCount(), 10);
    EXPECT_EQ(table->model()->index(0, 1).data().toString(), QStringLiteral("M1"));
    EXPECT_EQ(table->model()->index(9, 2).data().toString(), QStringLiteral("1us"));
    EXPECT_EQ(groups->currentText(), QStringLiteral("BASE"));
    EXPECT_EQ(groups->count(), 2);
    SpinUntilStill(&frame);
    frame.grab().save(QStringLiteral(SHELL_ARTIFACTS "/mark_manager.png"));

    IView* aliases = frame.project()->GetBuiltinView(2);
    ASSERT_NE(aliases, nullptr);
    EXPECT_FALSE(frame.IsViewVisible(aliases)) << "hidden at start";
    frame.ExecuteCommand(ID_BUILTIN_VIEW_FIRST + 2);
    ASSERT_TRUE(frame.IsViewVisible(aliases));
    table = aliases->GetHwnd()->findChild<QTableView*>(QStringLiteral("ListTable"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->model()->rowCount(), 3);
    EXPECT_EQ(table->model()->index(2, 2).data().toString(), QStringLiteral("0x3"));
    EXPECT_EQ(table->model()->index(0, 5).data().toString(), QStringLiteral("True"));
    SpinUntilStill(&frame);
    // The pane shares its dock with the mark manager's tab; its own picture shows it whole.
    QWidget* pane = aliases->GetHwnd();
    pane->resize(480, 300);
    pane->grab().save(QStringLiteral(SHELL_ARTIFACTS "/alias_manager.png"));
}

// The trigger manager opens by its command with the shipped catalogue's tree; a logic
// analyzer node registers with it and holds the default trigger, shown bold.
TEST(ProgramFrame, ShowsTheTriggerManagerWithTheCatalogue) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    ProgramFrame program;
    ASSERT_TRUE(program.created());
    CMainFrame& frame = program.frame();
    fs::create_directories(SHELL_ARTIFACTS);
    COVProject& project = static_cast<COVFrameProject*>(frame.project())->Project();
    const uint32_t logic = project.AddUserDevice(100001);  // the logic analyzer
    ASSERT_NE(logic, 0u);
    IView* triggers = frame.project()->GetBuiltinView(3);
    ASSERT_NE(triggers, nullptr);
    if (!frame.IsViewVisible(triggers)) frame.ExecuteCommand(ID_BUILTIN_VIEW_FIRST + 3);
    ASSERT_TRUE(frame.IsViewVisible(triggers));
    auto* tree = triggers->GetHwnd()->findChild<QTreeWidget*>(QStringLiteral("TriggerTree"));
    ASSERT_NE(tree, nullptr);
    QStringList captions;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) captions << (*it)->text(0);
    EXPECT_TRUE(captions.contains(QStringLiteral("立即触发"))) << captions.join(',').toStdString();
    EXPECT_TRUE(captions.contains(QStringLiteral("总线值触发")));
    auto* node = dynamic_cast<COVTriggerDevice*>(project.FindDevice(2));
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->FindEntry(logic), nullptr);
    EXPECT_EQ(node->FindEntry(logic)->builder, node->DefaultBuilder(L"LOGIC"));
    SpinUntilStill(&frame);
    QWidget* pane = triggers->GetHwnd();
    pane->resize(300, 400);
    pane->grab().save(QStringLiteral(SHELL_ARTIFACTS "/trigger_manager.png"));
}

TEST(ProgramFrame, StartsTheDeviceServerInTheBackgroundWhenNoneRuns) {
    App();
    ServerPort port;  // nothing listens there; it stops what the program started
    ASSERT_NE(port.client(), nullptr);
    ASSERT_FALSE(port.client()->IsServerRunning());
    {
        ProgramFrame program;
        ASSERT_TRUE(program.created());
        // The frame refreshes while the server comes up, and then lists its analyzers.
        program.frame().Refresh();
        EXPECT_TRUE(program.frame().StatusText(104).startsWith(QStringLiteral("在线设备:")));
        program.ExpectTheSimulatedAnalyzers();
    }
    EXPECT_TRUE(port.client()->IsServerRunning()) << "the program started the server";
}

// ---- the device server's tray brings the running program forward ----------------------------

// A runtime folder of the test's own (0700), named in XDG_RUNTIME_DIR while it lives, so that
// this process and the programs it starts agree on where the activation sockets are.
class PrivateRuntime {
public:
    PrivateRuntime() {
        ::chmod(dir_.path().c_str(), 0700);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
        ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    }
    ~PrivateRuntime() {
        if (old_) {
            ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    QString path() const { return dir_.QtPath(); }

private:
    testsupport::TempFolder dir_;
    std::optional<std::string> old_;
};

// What a client gets for a line sent on the socket: the answer, read to the end.
std::string AskOnSocket(const fs::path& socket, const std::string& line) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    std::string answer;
    timeval limit{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
        char buffer[64];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, n);
    }
    ::close(fd);
    return answer;
}

// The listener of this process: a request of the tray's brings the windows forward and is
// answered; anything else is answered with nothing and brings nothing; a file planted where
// a program's socket would be is never talked to.
TEST(Activation, TheTraysRequestIsTakenAndNothingElse) {
    App();
    PrivateRuntime runtime;
    int activations = 0;
    CActivationListener listener([&] { ++activations; });
    ASSERT_TRUE(listener.Listen());
    EXPECT_EQ(listener.path(), MainProgramActivationSocket(getpid()));
    struct stat st {};
    ASSERT_EQ(::lstat(listener.path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is the user's alone";

    // The tray's client, on a thread of its own: it waits for the answer that this event
    // loop gives.
    auto ask = [&](std::function<bool()> client) {
        std::atomic<int> result{-1};
        std::thread thread([&] { result = client() ? 1 : 0; });
        SpinUntil([&] { return result >= 0; }, std::chrono::seconds(5));
        thread.join();
        return result.load() == 1;
    };
    EXPECT_TRUE(ask([] { return tessaly::ActivateMainProgram(getpid()); }));
    EXPECT_EQ(activations, 1);
    std::string answer;
    ask([&] {
        answer = AskOnSocket(listener.path(), "RESTART\n");
        return true;
    });
    EXPECT_EQ(answer, "");
    ask([&] {
        answer = AskOnSocket(listener.path(), std::string(200, 'A'));
        return true;
    });
    EXPECT_EQ(answer, "");
    EXPECT_EQ(activations, 1);
    // The process at the other end must be the one asked for.
    EXPECT_FALSE(ask([] { return tessaly::ActivateMainProgram(getpid() + 100000); }));

    // A plain file in a socket's place, and a socket that is gone.
    const fs::path planted = MainProgramActivationSocket(424242);
    std::ofstream(planted) << "x";
    EXPECT_FALSE(tessaly::ActivateMainProgram(424242, 200));
    EXPECT_FALSE(tessaly::ActivateMainProgram(434343, 200));
    EXPECT_EQ(activations, 1);
}

// The installed program, running, is brought forward by the tray's command: it answers once
// its window is in front, and removes its socket when it closes.
TEST(Activation, TheTrayBringsTheRunningProgramForward) {
    App();
    PrivateRuntime runtime;
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    testsupport::TempFolder home;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.QtPath() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.QtPath() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("ORVANE_SERVER_PORT"), QString::number(port.port()));
    env.insert(QStringLiteral("ORVANE_AUTOCLOSE_MS"), QStringLiteral("8000"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QString::fromStdString((kBin / "Orvane").string()), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const pid_t pid = static_cast<pid_t>(program.processId());
    const fs::path socket = MainProgramActivationSocket(pid);
    ASSERT_TRUE(SpinUntil([&] { return fs::exists(socket); })) << socket;
    const std::vector<pid_t> running = tessaly::MainProgramProcesses();
    EXPECT_NE(std::find(running.begin(), running.end(), pid), running.end());
    EXPECT_TRUE(tessaly::IsMainProgramRunning());
    EXPECT_TRUE(tessaly::ActivateMainProgram(pid));
    EXPECT_TRUE(tessaly::ActivateMainProgram(pid)) << "and again";
    ASSERT_TRUE(program.waitForFinished(60000)) << program.readAll().toStdString();
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    EXPECT_FALSE(fs::exists(socket)) << "the socket goes with the window";
}

// ---- project files handed to the program --------------------------------------------------

constexpr uint32_t kLogicType = 100001;  // the logic analyzer of the installed catalogue

fs::path SettingsFolder(const testsupport::TempFolder& home) {
    return home.path() / "data" / "Halvorne" / "OV3";
}

std::string FileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The module types of the items of a project file, in the order of its "Relation.XML".
std::vector<uint32_t> SavedTypes(const fs::path& file) {
    std::vector<uint32_t> types;
    StoragePtr root(OpenZipStorage(platform::PathToWide(file).c_str()));
    IOVStorage* folder = nullptr;
    if (!root || !root->OpenStorage(L"ProjectDevice", &folder)) return types;
    StoragePtr device(folder);
    std::wstring relation;
    CXMLDOMDocumentHelpPtr doc;
    if (!ReadTextStream(device.get(), L"Relation.XML", relation) ||
        !doc.LoadXmlTextToDocument(relation))
        return types;
    for (xmlNode* item : doc.SelectNodes(L"/RELATION_INFO/ITEM")) {
        std::wstring type;
        GetAttributeText(item, L"TYPEID", type);
        types.push_back(static_cast<uint32_t>(std::stoul(type)));
    }
    return types;
}

// A project with one logic analyzer, saved by the real project of a main frame in this
// process (the frame goes before the program runs, and with it its hold on the analyzer).
void SaveProjectWithAnalyzer(const fs::path& file) {
    ProgramFrame program;
    ASSERT_TRUE(program.created());
    COVProject& project = static_cast<COVFrameProject*>(program.frame().project())->Project();
    // Listed first, as a configuration view would before the user picks a module.
    void* shared = nullptr;
    ASSERT_TRUE(project.GetSharedObject(L"DEVICE_MANAGER", &shared));
    std::wstring catalogue;
    ASSERT_TRUE(static_cast<IOVDeviceManager*>(shared)->GetDeviceList(catalogue));
    ASSERT_NE(project.AddUserDevice(kLogicType), 0u);
    std::wstring error;
    ASSERT_TRUE(project.SaveToFile(file, &error)) << platform::WideToUtf8(error);
    ASSERT_EQ(SavedTypes(file), std::vector<uint32_t>{kLogicType});
}

// Copies a project file with one more item, of a module type no catalogue knows.
void AddUnknownItem(const fs::path& from, const fs::path& to) {
    const fs::path script = from.parent_path() / "add_item.py";
    std::ofstream(script) << R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as src, zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as out:
    for info in src.infolist():
        data = src.read(info)
        if info.filename == "ProjectDevice/Relation.XML":
            text = data.decode("utf-16-le")
            text = text.replace("</RELATION_INFO>", '<ITEM ID="102" TYPEID="999999"/></RELATION_INFO>')
            data = text.encode("utf-16-le")
        out.writestr(info, data)
    out.writestr("ProjectDevice/102/", b"")
)";
    QProcess python;
    python.start(QStringLiteral(ORVANE_PYTHON),
                 {QString::fromStdString(script.string()), QString::fromStdString(from.string()),
                  QString::fromStdString(to.string())});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

// What the close hook wrote for each box it closed.
int ClosedBoxes(const ProgramRun& run) {
    return static_cast<int>(run.output.count(QStringLiteral("Orvane: the box \"")));
}

TEST(ProgramFiles, OpensASavedProjectWithALogicAnalyzer) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    testsupport::TempFolder home;
    const fs::path file = home.path() / "analyzer.ov";
    ASSERT_NO_FATAL_FAILURE(SaveProjectWithAnalyzer(file));
    const ProgramRun run =
        RunProgram(home.QtPath(), port, {QStringLiteral("ORVANE_AUTOCLOSE_MS=1500")},
                   {QString::fromStdString(file.string())}, 30000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(ClosedBoxes(run), 0) << run.output.toStdString();
    // The node came in: closing keeps the project as the last project, with the analyzer.
    EXPECT_EQ(SavedTypes(SettingsFolder(home) / "LastProject.ov"),
              std::vector<uint32_t>{kLogicType});
}

TEST(ProgramFiles, KeepsALastProjectThatCameInOnlyInPart) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    testsupport::TempFolder home;
    const fs::path saved = home.path() / "analyzer.ov";
    ASSERT_NO_FATAL_FAILURE(SaveProjectWithAnalyzer(saved));
    const fs::path last = SettingsFolder(home) / "LastProject.ov";
    fs::create_directories(last.parent_path());
    ASSERT_NO_FATAL_FAILURE(AddUnknownItem(saved, last));
    const std::string before = FileBytes(last);
    const ProgramRun run =
        RunProgram(home.QtPath(), port, {QStringLiteral("ORVANE_AUTOCLOSE_MS=1500")}, {}, 30000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // The analyzer came in, the unknown module did not, and the user was told.
    EXPECT_EQ(ClosedBoxes(run), 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("the module type 999999 cannot be made")))
        << run.output.toStdString();
    EXPECT_TRUE(FileBytes(last) == before) << "the last project is kept as it was";
}

// A box shown while the command line is handled is closed by the test hook too.
TEST(ProgramFiles, ADamagedFileAtStartUpDoesNotHoldTheCloseHook) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    for (const bool asLastProject : {false, true}) {
        SCOPED_TRACE(asLastProject ? "the last project" : "a file on the command line");
        testsupport::TempFolder home;
        const fs::path file =
            asLastProject ? SettingsFolder(home) / "LastProject.ov" : home.path() / "damaged.ov";
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << "PK\x03\x04 this is no zip archive";
        QStringList args;
        if (!asLastProject) args << QString::fromStdString(file.string());
        const ProgramRun run = RunProgram(home.QtPath(), port,
                                          {QStringLiteral("ORVANE_AUTOCLOSE_MS=300")}, args, 20000);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_EQ(ClosedBoxes(run), 1) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("打开工程失败！")))
            << run.output.toStdString();
    }
}

// A FIFO named as a project file is refused at once instead of waiting for a writer.
TEST(ProgramFiles, RefusesAFifoAsAProjectFile) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    testsupport::TempFolder home;
    const fs::path fifo = home.path() / "pipe.ov";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const ProgramRun run =
        RunProgram(home.QtPath(), port, {QStringLiteral("ORVANE_AUTOCLOSE_MS=300")},
                   {QString::fromStdString(fifo.string())}, 20000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(ClosedBoxes(run), 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("打开工程失败！"))) << run.output.toStdString();
}

// A project container whose "Relation.XML" holds the text, followed by that many zero bytes,
// with an empty container for each of the given item ids.
void WriteProjectFile(const fs::path& file, const std::wstring& relation, uint64_t zeros = 0,
                      const std::vector<uint32_t>& containers = {}) {
    StoragePtr root(CreateZipStorage(platform::PathToWide(file).c_str()));
    ASSERT_TRUE(root);
    IOVStorage* folder = nullptr;
    ASSERT_TRUE(root->CreateStorage(L"ProjectDevice", &folder));
    StoragePtr device(folder);
    for (uint32_t id : containers) {
        IOVStorage* child = nullptr;
        ASSERT_TRUE(device->CreateStorage(std::to_wstring(id).c_str(), &child));
        child->Release();
    }
    if (zeros == 0) {
        ASSERT_TRUE(WriteTextStream(device.get(), L"Relation.XML", relation));
    } else {
        IOVStream* raw = nullptr;
        ASSERT_TRUE(device->CreateStream(L"Relation.XML", &raw));
        StreamPtr stream(raw);
        const std::string head = platform::WideToUtf16le(relation);
        ASSERT_TRUE(stream->Write(head.data(), static_cast<uint32_t>(head.size())));
        const std::string piece(1 << 20, '\0');
        for (uint64_t left = zeros; left > 0;) {
            const auto n = static_cast<uint32_t>(std::min<uint64_t>(left, piece.size()));
            ASSERT_TRUE(stream->Write(piece.data(), n));
            left -= n;
        }
    }
    device.reset();
    ASSERT_TRUE(root.release()->Release());
}

// The largest resident size of the children waited for so far, in bytes.
uint64_t ChildrenPeakMemory() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

// A small file that inflates to a gigabyte, or that names a million items, is refused with one
// box, without taking the memory it asks for.
TEST(ProgramFiles, RefusesProjectFilesThatWouldTakeGigabytes) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    testsupport::TempFolder home;
    const fs::path inflating = home.path() / "inflating.ov";
    ASSERT_NO_FATAL_FAILURE(WriteProjectFile(inflating, L"<RELATION_INFO>", uint64_t{1} << 30));
    EXPECT_LT(fs::file_size(inflating), 8u << 20);
    ProgramRun run = RunProgram(home.QtPath(), port, {QStringLiteral("ORVANE_AUTOCLOSE_MS=300")},
                                {QString::fromStdString(inflating.string())}, 60000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(ClosedBoxes(run), 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("打开工程失败！"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("is too large"))) << run.output.toStdString();
    EXPECT_LT(ChildrenPeakMemory(), uint64_t{1} << 30) << "the stream was not read";

    std::wstring many = L"<RELATION_INFO>";
    for (uint32_t id = 101; id <= 101 + kMaxRelationItems; ++id)
        many += L"<ITEM ID=\"" + std::to_wstring(id) + L"\" TYPEID=\"999999\"/>";
    many += L"</RELATION_INFO>";
    const fs::path crowded = home.path() / "crowded.ov";
    ASSERT_NO_FATAL_FAILURE(WriteProjectFile(crowded, many));
    run = RunProgram(home.QtPath(), port, {QStringLiteral("ORVANE_AUTOCLOSE_MS=300")},
                     {QString::fromStdString(crowded.string())}, 60000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(ClosedBoxes(run), 1);
    EXPECT_TRUE(run.output.contains(QStringLiteral("打开工程失败！")));
    EXPECT_TRUE(run.output.contains(QStringLiteral("Relation.XML holds more than 10000 items")));
    EXPECT_FALSE(run.output.contains(QStringLiteral("cannot be made"))) << "no item was tried";

    // Within the limits, a box of notes still fits on the screen.
    std::wstring unknown = L"<RELATION_INFO>";
    std::vector<uint32_t> ids;
    for (uint32_t id = 101; id < 131; ++id) {
        unknown += L"<ITEM ID=\"" + std::to_wstring(id) + L"\" TYPEID=\"999999\"/>";
        ids.push_back(id);
    }
    unknown += L"</RELATION_INFO>";
    const fs::path unknowns = home.path() / "unknown.ov";
    ASSERT_NO_FATAL_FAILURE(WriteProjectFile(unknowns, unknown, 0, ids));
    run = RunProgram(home.QtPath(), port, {QStringLiteral("ORVANE_AUTOCLOSE_MS=300")},
                     {QString::fromStdString(unknowns.string())}, 60000);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(ClosedBoxes(run), 1);
    EXPECT_EQ(run.output.count(QStringLiteral("cannot be made")), 20) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("(10 more)"))) << run.output.toStdString();
}

// Files of the settings folder that are no regular files (a FIFO nobody writes into, a link to
// a device that never ends) do not hold or abort the start: the program starts, closes and ends.
TEST(ProgramFiles, StartsPastSettingsFilesThatAreNoRegularFiles) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    // The user's copy of the trigger catalogue with one custom trigger, whose definition file
    // is the special file of the case.
    auto catalogueWithCustom = [](const fs::path& definition) {
        std::string text = FileBytes(kBin / "Trigger/SystemTriggerList.xml");
        const std::string group = "NAME=\"CustomTrigger\" CAPTION=\"自定义触发\"/>";
        const size_t at = text.find(group);
        if (at == std::string::npos) return std::string();
        text.replace(
            at, group.size(),
            "NAME=\"CustomTrigger\" CAPTION=\"自定义触发\"><ITEM CAPTION=\"mine\" PATH=\"" +
                definition.string() + "\"/></ITEMS>");
        return text;
    };
    struct Case {
        const char* name;
        bool fifo;  // else a link to /dev/zero
    };
    // The window layout goes through QSettings, which writes through a link to its target:
    // only a FIFO stands in for it, so that no run can ever replace the device.
    const Case cases[] = {{"setting.xml", true},
                          {"setting.xml", false},
                          {"Orvane.ini", true},
                          {"SystemTriggerList.xml", true},
                          {"SystemTriggerList.xml", false},
                          {"Triggers/Custom_0.xml", true},
                          {"Triggers/Custom_0.xml", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.fifo ? " as a FIFO" : " as a link to /dev/zero"));
        testsupport::TempFolder home;
        const fs::path folder = SettingsFolder(home);
        const fs::path file = folder / c.name;
        fs::create_directories(file.parent_path());
        if (c.fifo)
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else
            fs::create_symlink("/dev/zero", file);
        if (file.filename() == "Custom_0.xml") {
            const std::string catalogue = catalogueWithCustom(file);
            ASSERT_FALSE(catalogue.empty());
            std::ofstream(folder / "SystemTriggerList.xml", std::ios::binary) << catalogue;
        }
        const ProgramRun run =
            RunProgram(home.QtPath(), port, {QStringLiteral("ORVANE_AUTOCLOSE_MS=300")}, {}, 30000);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        struct stat device {};
        ASSERT_TRUE(::stat("/dev/zero", &device) == 0 && S_ISCHR(device.st_mode))
            << "the program wrote through the link";
    }
    EXPECT_LT(ChildrenPeakMemory(), uint64_t{1} << 30) << "nothing was read without end";
}

// The measure and statistics nodes of the real program open their views (the list view and the
// statistics view of the installed tree) and fill their lists.
TEST(ProgramFrame, TheMeasureAndStatisticsNodesListTheirItems) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    ProgramFrame program;
    ASSERT_TRUE(program.created());
    auto* project = static_cast<COVFrameProject*>(program.frame().project());
    auto* measure = dynamic_cast<CMeasureDevice*>(project->Project().FindDevice(4));
    auto* statistics = dynamic_cast<CStatisticsDevice*>(project->Project().FindDevice(6));
    ASSERT_NE(measure, nullptr);
    ASSERT_NE(statistics, nullptr);
    IView* measureView = project->GetBuiltinView(5);
    IView* statisticsView = project->GetBuiltinView(6);
    ASSERT_NE(measureView, nullptr);
    ASSERT_NE(statisticsView, nullptr);
    measure->OnToolBarCommand(L"TB_BT_ADD", L"");
    measure->OnToolBarCommand(L"TB_BT_ADD", L"");
    statistics->OnToolBarCommand(L"TB_BT_ADD", L"");
    auto* measureTable =
        measureView->GetHwnd()->findChild<QTableView*>(QStringLiteral("ListTable"));
    auto* statisticsTable =
        statisticsView->GetHwnd()->findChild<QTableView*>(QStringLiteral("ListTable"));
    ASSERT_NE(measureTable, nullptr);
    ASSERT_NE(statisticsTable, nullptr);
    EXPECT_EQ(measureTable->model()->rowCount(), 2);
    EXPECT_EQ(measureTable->model()->index(1, 2).data().toString(), QStringLiteral("START"));
    EXPECT_EQ(statisticsTable->model()->rowCount(), 1);
    // The chart view in the statistics view: its message while no result is shown.
    auto* chart = statisticsView->GetHwnd()->findChild<QLabel*>(QStringLiteral("AubrelMessage"));
    ASSERT_NE(chart, nullptr);
    program.frame().ShowView(measureView, true);
    program.frame().ShowView(statisticsView, true);
    EXPECT_TRUE(SpinUntil([&] {
        program.frame().Refresh();
        return chart->text().isEmpty();
    }));
    fs::create_directories(SHELL_ARTIFACTS);
    program.frame().grab().save(QStringLiteral(SHELL_ARTIFACTS "/measure_statistics.png"));
}

// The dialog frame as the user works in it: the view shown modally runs what the test does.
class UserAtTheDialog final : public IZenmor {
public:
    int DoModal(int width, int height) override {
        if (view_ == nullptr) return -1;
        sizes.emplace_back(width, height);
        return onModal ? onModal(view_) : 2;
    }
    void Close() override {}
    void Destroy() override {}
    void SetView(IView* view) override { view_ = view; }
    void SetTitle(const wchar_t* title) override { titles.push_back(title ? title : L""); }
    LRESULT SetIcon(HBITMAP) override { return 0; }

    std::function<int(IView*)> onModal;
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::wstring> titles;

private:
    IView* view_ = nullptr;
};

using Runs = std::vector<std::pair<int64_t, uint64_t>>;

// The runs of a data set from position 0 to its end, read through the data manager.
Runs ReadRuns(IDataManagerFactory* factory, uint32_t id) {
    Runs runs;
    IReadDataManager* r = nullptr;
    if (!factory->OpenReadDataManager(id, &r) || r == nullptr) return runs;
    const uint64_t mask = ~uint64_t(0);
    int64_t position = 0, end = 0;
    uint64_t value = 0;
    r->GetEnd(&end);
    if (r->GetValue(&mask, 0, &value)) {
        runs.emplace_back(0, value);
        for (value = 0; r->NextRun(&mask, &position, &value) && position < end; value = 0)
            runs.emplace_back(position, value);
    }
    factory->CloseDataManager(id);
    return runs;
}

// The raw runs with the masked channels packed together, equal neighbours merged.
Runs Packed(const Runs& raw, uint32_t mask) {
    Runs runs;
    for (const auto& [at, value] : raw) {
        uint64_t packed = 0;
        int bit = 0;
        for (int c = 0; c < 32; ++c)
            if (mask & (1u << c)) packed |= ((value >> c) & 1u) << bit++;
        if (runs.empty() || runs.back().second != packed) runs.emplace_back(at, packed);
    }
    return runs;
}

// A logic analyzer node of the real project on the simulated analyzer: the user opens its bus
// manager, adds a bus of channels 4 to 7 in the bus assignment view (Views/Vestrel.so, found by
// the frame's scan), renames MyBus1 and commits.  The node's output buses follow at once, the
// next capture reaches the new bus through the bus-split reader, and the project file keeps
// the assignment.
TEST(ProgramFrame, BusesChangedInTheBusAssignmentViewReachTheCaptureAndTheProjectFile) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    UserAtTheDialog dialog;  // outlives the frame that uses it
    ProgramFrame program;
    ASSERT_TRUE(program.created());
    CMainFrame& frame = program.frame();
    frame.SetDialogFrameForTest(&dialog);
    COVProject& project = static_cast<COVFrameProject*>(frame.project())->Project();

    // The catalogue, as the module catalogue shows it, then a logic analyzer node from it.
    void* manager = nullptr;
    ASSERT_TRUE(project.GetSharedObject(L"DEVICE_MANAGER", &manager));
    std::wstring catalogue;
    ASSERT_TRUE(static_cast<IOVDeviceManager*>(manager)->GetDeviceList(catalogue));
    const uint32_t node = project.AddUserDevice(100001);
    ASSERT_NE(node, 0u);
    IDevice* module = project.FindDevice(node)->GetModule();
    ASSERT_NE(module, nullptr);
    auto state = [&] { return module->GetState(); };
    auto status = [&] {
        std::wstring value;
        GetAttributeByXPath(state(), L"VALUE", value);
        return value;
    };
    ASSERT_TRUE(SpinUntil([&] { return status() == L"ONLINE"; })) << platform::WideToUtf8(state());

    // The view the node opened, hidden.
    IView* busView = nullptr;
    for (IView* v : frame.openViews()) {
        ViewInfo info;
        if (v->GetInfo(&info) && info.name != nullptr && std::wstring(info.name) == L"总线配置")
            busView = v;
    }
    ASSERT_NE(busView, nullptr) << "the node opened the bus assignment view";
    EXPECT_FALSE(frame.IsViewVisible(busView));

    dialog.onModal = [&](IView* view) {
        EXPECT_EQ(view, busView);
        auto* table = view->GetHwnd()->findChild<QTableView*>(QStringLiteral("BusTable"));
        EXPECT_NE(table, nullptr);
        if (table == nullptr) return 2;
        QAbstractItemModel* model = table->model();
        EXPECT_EQ(model->rowCount(), 2) << "the node's buses";
        view->OnEvent(VIEW_EVENT_COMMAND, 103, 0);
        EXPECT_EQ(model->rowCount(), 3);
        const int columns = model->columnCount();
        for (int channel = 4; channel <= 7; ++channel)
            model->setData(model->index(2, columns - 1 - channel), Qt::Checked, Qt::CheckStateRole);
        model->setData(model->index(1, 0), QStringLiteral("Clock"), Qt::EditRole);
        view->OnEvent(VIEW_EVENT_COMMAND, 105, 0);
        return 1;
    };
    ASSERT_TRUE(module->Command(L"BUS_MANAGER"));
    ASSERT_EQ(dialog.sizes.size(), 1u) << "the bus manager shows the view as a dialog";

    // The output buses the views read: the bus list and the node's info.
    auto busList = [&] {
        std::wstring list;
        module->OnMessage(123, 0, MessageArg::OutText(&list), MessageArg::Void());
        return list;
    };
    CXMLDOMDocumentHelpPtr list;
    ASSERT_TRUE(list.LoadXmlTextToDocument(busList()));
    std::vector<std::wstring> names;
    for (xmlNode* n : list.SelectNodes(L"/DATALIST/DATA[@TYPE='' and @ID!='0']")) {
        std::wstring name;
        GetAttributeText(n, L"NAME", name);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"MyBus0", L"Clock", L"MyBus2"}));
    CXMLDOMDocumentHelpPtr info;
    ASSERT_TRUE(info.LoadXmlTextToDocument(module->GetInfo()));
    EXPECT_NE(info.SelectSingleNode(L"/INFO/OUTBUSES/OUTBUS[@NAME='MyBus2' and @CHILDTYPE='4']"),
              nullptr);
    EXPECT_NE(info.SelectSingleNode(L"/INFO/OUTBUSES/OUTBUS[@NAME='Clock']"), nullptr);
    EXPECT_EQ(info.SelectSingleNode(L"/INFO/OUTBUSES/OUTBUS[@NAME='MyBus1']"), nullptr);

    // The next capture.
    uint32_t nibble = 0, clock = 0;
    ASSERT_TRUE(module->GetOutBusDataId(L"MyBus2", &nibble));
    ASSERT_TRUE(module->GetOutBusDataId(L"Clock", &clock));
    void* shared = nullptr;
    ASSERT_TRUE(project.GetSharedObject(L"DATA_FACTORY", &shared));
    auto* factory = static_cast<IDataManagerFactory*>(shared);
    ASSERT_TRUE(project.Run());
    ASSERT_TRUE(SpinUntil([&] { return status() == L"STOP"; }, std::chrono::seconds(60)))
        << platform::WideToUtf8(state());
    std::wstring rawText;
    ASSERT_TRUE(list.LoadXmlTextToDocument(busList()));
    GetAttributeText(list.SelectSingleNode(L"/DATALIST/DATA[@NAME='ROOTBUS']"), L"ID", rawText);
    const Runs raw = ReadRuns(factory, static_cast<uint32_t>(std::stoul(rawText)));
    ASSERT_GT(raw.size(), 2u);
    const Runs bus = ReadRuns(factory, nibble);
    EXPECT_EQ(bus, Packed(raw, 0xF0)) << "the bus-split reader of channels 4 to 7";
    EXPECT_GT(bus.size(), 2u) << "the counter moves on these channels";
    EXPECT_EQ(ReadRuns(factory, clock), Packed(raw, 0x1));
    ASSERT_TRUE(project.Stop());
    ASSERT_TRUE(SpinUntil([&] { return project.GetRunState() <= 1; }));

    // Saved with the project.
    testsupport::TempFolder folder;
    const fs::path file = folder.path() / "buses.ov";
    std::wstring error;
    ASSERT_TRUE(project.SaveToFile(file, &error)) << platform::WideToUtf8(error);
    StoragePtr saved(OpenZipStorage(platform::PathToWide(file).c_str()));
    ASSERT_TRUE(saved);
    IOVStorage* devices = nullptr;
    ASSERT_TRUE(saved->OpenStorage(L"ProjectDevice", &devices));
    StoragePtr devicesFolder(devices);
    IOVStorage* nodeStorage = nullptr;
    ASSERT_TRUE(devicesFolder->OpenStorage(std::to_wstring(node).c_str(), &nodeStorage));
    StoragePtr nodeFolder(nodeStorage);
    std::wstring stored;
    ASSERT_TRUE(ReadTextStream(nodeFolder.get(), L"Thessen.xml", stored));
    CXMLDOMDocumentHelpPtr doc;
    ASSERT_TRUE(doc.LoadXmlTextToDocument(stored)) << platform::WideToUtf8(stored);
    EXPECT_NE(doc.SelectSingleNode(L"//BUS[@NAME='MyBus2' and @VALUE='F0 00 00 00 ']"), nullptr)
        << platform::WideToUtf8(stored);
    EXPECT_NE(doc.SelectSingleNode(L"//BUS[@NAME='Clock' and @VALUE='01 00 00 00 ']"), nullptr);
}

// A bus assignment that the bus assignment view cannot show, as a damaged project file brings
// it to a logic analyzer node: the user is told why, the bus manager does not open with a table
// that is not the node's, and no commit of the view writes that table back.
TEST(ProgramFrame, ABusAssignmentTheViewCannotShowIsToldAndNeverWrittenBack) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    UserAtTheDialog dialog;
    ProgramFrame program;
    ASSERT_TRUE(program.created());
    CMainFrame& frame = program.frame();
    frame.SetDialogFrameForTest(&dialog);
    COVProject& project = static_cast<COVFrameProject*>(frame.project())->Project();
    std::vector<std::wstring> boxes;
    platform::ScopedPromptHandler prompts([&](const platform::PromptRequest& r) {
        boxes.push_back(r.text);
        return IDOK;
    });
    const uint32_t node = project.AddUserDevice(100001);
    ASSERT_NE(node, 0u);
    IDevice* module = project.FindDevice(node)->GetModule();
    ASSERT_NE(module, nullptr);
    IView* busView = nullptr;
    for (IView* v : frame.openViews()) {
        ViewInfo info;
        if (v->GetInfo(&info) && info.name != nullptr && std::wstring(info.name) == L"总线配置")
            busView = v;
    }
    ASSERT_NE(busView, nullptr);

    // The node's stream: a mask of an odd number of digits, which the node reads and the view
    // does not.
    MemStorage stored;
    ASSERT_TRUE(WriteTextStream(
        &stored, L"Thessen.xml",
        L"<VESTREL><PODES><POD NAME=\"PODA\" WIDTH=\"16\" COLOR=\"186;186;186\"/>"
        L"<POD NAME=\"PODB\" WIDTH=\"16\" COLOR=\"150;102;51\"/></PODES><BUSES>"
        L"<BUS NAME=\"Odd\" VALUE=\"F\" WIDTH=\"4\"/></BUSES></VESTREL>"));
    module->Serialize(&stored, L"<SERIALIZEINFO MODE=\"133\" TYPE=\"3\" />");
    ASSERT_TRUE(SpinUntil([&] { return boxes.size() == 1; })) << "told why";
    EXPECT_NE(boxes[0].find(L"总线配置无法显示"), std::wstring::npos)
        << platform::WideToUtf8(boxes[0]);
    EXPECT_NE(boxes[0].find(L"odd number of digits"), std::wstring::npos);

    ASSERT_TRUE(module->Command(L"BUS_MANAGER"));
    EXPECT_TRUE(dialog.sizes.empty()) << "not shown with a table that is not the node's";
    EXPECT_TRUE(SpinUntil([&] { return boxes.size() == 2; }));
    busView->OnEvent(VIEW_EVENT_COMMAND, 105, 0);  // the view's commit
    MemStorage saved;
    module->Serialize(&saved, L"<SERIALIZEINFO MODE=\"5\" TYPE=\"3\" />");
    std::wstring text;
    ASSERT_TRUE(ReadTextStream(&saved, L"Thessen.xml", text));
    CXMLDOMDocumentHelpPtr doc;
    ASSERT_TRUE(doc.LoadXmlTextToDocument(text)) << platform::WideToUtf8(text);
    EXPECT_EQ(doc.SelectNodes(L"//BUS").size(), 1u) << platform::WideToUtf8(text);
    EXPECT_NE(doc.SelectSingleNode(L"//BUS[@NAME='Odd' and @VALUE='F']"), nullptr)
        << platform::WideToUtf8(text);
}

}  // namespace

namespace {

// "新建" as the user gives it: the wizard's form opens in the dialog frame, the user picks the
// UART decoder and finishes (or cancels).  True when the form was shown and answered.
bool NewProjectWithTheWizard(CMainFrame& frame, bool finish = true,
                             const QString& analyzer = QString()) {
    bool answered = false;
    QTimer::singleShot(300, [&] {
        // The form is the only window with the wizard's combo boxes.
        QComboBox* plug = nullptr;
        QComboBox* device = nullptr;
        QAbstractButton* button = nullptr;
        const QString name = finish ? QStringLiteral("tbFinish") : QStringLiteral("tbCancel");
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!plug) plug = w->findChild<QComboBox*>(QStringLiteral("tbCoPlug_wnd"));
            if (!device) device = w->findChild<QComboBox*>(QStringLiteral("tbCoDevice_wnd"));
            if (!button) button = w->findChild<QAbstractButton*>(name);
        }
        if (plug == nullptr || button == nullptr) return;
        if (!analyzer.isEmpty()) {
            const int entry = device ? device->findText(analyzer) : -1;
            if (entry < 0) return;
            device->setCurrentIndex(entry);
            emit device->activated(entry);
        }
        // As the user picks the entry: the choice is reported when it is activated.
        const int uart = plug->findText(QStringLiteral("UART总线协议分析"));
        plug->setCurrentIndex(uart);
        emit plug->activated(uart);
        answered = true;
        button->click();
    });
    QAction* command = frame.CommandAction(ID_FILE_NEW);
    if (command == nullptr || !command->isEnabled()) return false;
    command->trigger();
    return answered;
}

std::vector<uint32_t> UserTypes(COVProject& project) {
    std::vector<uint32_t> types;
    for (uint32_t id : project.NodeIds())
        if (id > 100) types.push_back(project.NodeType(id));
    return types;
}

}  // namespace

// "New" in the real main frame: the wizard's form opens in the dialog frame, the user picks a
// decoder and finishes, and the configuration view shows the new flow of an analyzer, the
// decoder and the waveform view.
TEST(ProgramFrame, TheWizardBuildsAProjectOnTheCanvas) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    ProgramFrame program;
    ASSERT_TRUE(program.created());
    COVProject& project = static_cast<COVFrameProject*>(program.frame().project())->Project();
    ASSERT_TRUE(NewProjectWithTheWizard(program.frame())) << "the wizard's form was shown";
    EXPECT_EQ(UserTypes(project), (std::vector<uint32_t>{100001, 200003, 300001}));
    std::wstring text;
    ASSERT_TRUE(project.GetProjectXml(&text));
    std::size_t links = 0;
    for (std::size_t at = text.find(L"<LINK "); at != std::wstring::npos;
         at = text.find(L"<LINK ", at + 1)) {
        ++links;
    }
    EXPECT_EQ(links, 2u) << platform::WideToUtf8(text);
    SpinUntilStill(&program.frame());
    fs::create_directories(SHELL_ARTIFACTS);
    program.frame().grab().save(QStringLiteral(SHELL_ARTIFACTS "/wizard_project.png"));
}

// The wizard offers every analyzer model of the catalogue: the project it makes holds the
// model the user picked.
TEST(ProgramFrame, TheWizardMakesAProjectForTheAnalyzerModelPicked) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    platform::ScopedPromptHandler prompt([](const platform::PromptRequest&) { return IDNO; });
    ProgramFrame program;
    ASSERT_TRUE(program.created());
    COVProject& project = static_cast<COVFrameProject*>(program.frame().project())->Project();
    ASSERT_TRUE(NewProjectWithTheWizard(program.frame(), true, QStringLiteral("逻辑分析仪 (Nustek)")))
        << "the 16-channel model is offered";
    EXPECT_EQ(UserTypes(project), (std::vector<uint32_t>{100032, 200003, 300001}));
    // The form's first entry is still the default model.
    ASSERT_TRUE(NewProjectWithTheWizard(program.frame()));
    EXPECT_EQ(UserTypes(project), (std::vector<uint32_t>{100001, 200003, 300001}));
}

// The program's file dialogs start in the user's documents, then in the folder the user last
// chose a file in; never in the folder the program runs in.
TEST(ProgramFrame, FileDialogsStartInTheDocumentsThenInTheFolderLastUsed) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    platform::ScopedPromptHandler prompt([](const platform::PromptRequest&) { return IDNO; });
    testsupport::TempFolder home("dialog-home");
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::string oldConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    fs::create_directories(home / "Documents");
    fs::create_directories(home / "work");
    const FileDialogHandler before = SetFileDialogHandler({});
    InstallQtFileDialogs();
    {
        ProgramFrame program;
        ASSERT_TRUE(program.created());
        CMainFrame& frame = program.frame();
        ASSERT_TRUE(NewProjectWithTheWizard(frame));
        // Each dialog: where it started, then answered with a file or cancelled.
        auto dialog = [&](int command, const fs::path& answer) {
            QString started = QStringLiteral("no dialog");
            QTimer::singleShot(300, [&] {
                auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!shown) return;
                started = shown->directory().absolutePath();
                if (answer.empty()) {
                    shown->reject();
                    return;
                }
                auto* name = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (name) name->setText(QString::fromStdString(answer.string()));
                QMetaObject::invokeMethod(shown, "accept", Qt::QueuedConnection);
            });
            frame.Refresh();
            QAction* action = frame.CommandAction(command);
            if (action == nullptr || !action->isEnabled()) return QStringLiteral("disabled");
            action->trigger();
            return started;
        };
        EXPECT_EQ(dialog(ID_FILE_SAVE_AS, home / "work" / "first.ov"),
                  QString::fromStdString((home / "Documents").string()));
        EXPECT_TRUE(fs::exists(home / "work" / "first.ov"));
        EXPECT_EQ(dialog(ID_FILE_OPEN, {}), QString::fromStdString((home / "work").string()));
    }
    SetFileDialogHandler(before);
    ::setenv("HOME", oldHome.c_str(), 1);
    if (oldConfig.empty()) ::unsetenv("XDG_CONFIG_HOME");
    else ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
}

// The user at the file dialogs: each dialog takes the next answer; an empty one, or none
// left, cancels it.
struct DialogAnswers {
    std::vector<fs::path> next;
    ScopedFileDialogHandler handler{
        [this](const FileDialogRequest&) -> std::optional<std::wstring> {
            if (next.empty()) return std::nullopt;
            const fs::path answer = next.front();
            next.erase(next.begin());
            if (answer.empty()) return std::nullopt;
            return answer.wstring();
        }};
};

// "否" at closing keeps none of the changes: the next start shows the project as it was last
// saved (its file), or nothing for a project that never was.
TEST(ProgramFrame, NoToTheQuestionAtClosingBringsTheDiscardedChangesNotBack) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    testsupport::TempFolder home("discard");
    std::vector<std::wstring> prompts;
    platform::ScopedPromptHandler prompt([&](const platform::PromptRequest& r) {
        prompts.push_back(r.text);
        return IDNO;
    });
    DialogAnswers dialogs;
    std::vector<fs::path>& answers = dialogs.next;
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "a project saved, then changed" : "a project never saved");
        prompts.clear();
        ProgramFrame program(true);
        ASSERT_TRUE(program.created());
        CMainFrame& frame = program.frame();
        COVProject& project = static_cast<COVFrameProject*>(frame.project())->Project();
        const fs::path last = program.settingsDir() / "LastProject.ov";
        ASSERT_TRUE(NewProjectWithTheWizard(frame));
        const fs::path file = home / "kept.ov";
        if (saved) {
            answers = {file};
            frame.Refresh();
            frame.CommandAction(ID_FILE_SAVE)->trigger();
            ASSERT_TRUE(fs::exists(file));
            // The change the user will not keep: one more module.
            uint32_t added = 0;
            ASSERT_TRUE(project.AddDevice(200001, &added));
            ASSERT_TRUE(project.IsModified());
        }
        // A last project of an earlier session is there to be replaced.
        std::ofstream(last, std::ios::binary) << "an older last project";
        EXPECT_TRUE(frame.close());
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0], L"是否先保存并关闭当前工程？");
        if (saved) {
            ASSERT_TRUE(fs::exists(last));
            EXPECT_EQ(FileBytes(last), FileBytes(file)) << "the project as saved in its file";
            EXPECT_EQ(SavedTypes(last), SavedTypes(file));
        } else {
            EXPECT_FALSE(fs::exists(last)) << "nothing to bring back";
        }
    }
}

uint32_t NodeOfType(COVProject& project, uint32_t type) {
    for (uint32_t id : project.NodeIds())
        if (id > 100 && project.NodeType(id) == type) return id;
    return 0;
}

// The ribbon command of the configuration view with that caption.
QAction* CanvasCommand(CMainFrame& frame, const QString& caption) {
    for (const auto& [id, command] : frame.commandBars().commands()) {
        if (command.localId < 101 || command.localId > 205) continue;
        QAction* action = frame.CommandAction(id);
        if (action != nullptr && action->text() == caption) return action;
    }
    return nullptr;
}

// A band dragged with the mouse from one corner of the canvas to the other.
bool SelectEverythingOnTheCanvas(CMainFrame& frame) {
    auto* canvas = frame.findChild<QAbstractScrollArea*>(QStringLiteral("ProjectCanvas"));
    if (canvas == nullptr) return false;
    QWidget* port = canvas->viewport();
    const QPoint from(2, 2), to(port->width() - 3, port->height() - 3);
    QMouseEvent press(QEvent::MouseButtonPress, from, port->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, to, port->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, to, port->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(port, &press);
    QApplication::sendEvent(port, &move);
    QApplication::sendEvent(port, &release);
    QApplication::processEvents();
    return true;
}

// Right after the wizard nothing on the canvas is selected: "删除" and the Delete key remove
// nothing the user has not picked.
TEST(ProgramFrame, DeleteAfterTheWizardTakesOnlyWhatTheUserSelected) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    platform::ScopedPromptHandler prompt([](const platform::PromptRequest&) { return IDNO; });
    ProgramFrame program(true);
    ASSERT_TRUE(program.created());
    CMainFrame& frame = program.frame();
    COVProject& project = static_cast<COVFrameProject*>(frame.project())->Project();
    ASSERT_TRUE(NewProjectWithTheWizard(frame));
    ASSERT_EQ(UserTypes(project).size(), 3u);
    SpinUntil([] { return false; }, std::chrono::milliseconds(300));
    std::wstring selection;
    project.ProjectDevice()->ViewEvent(PROJECT_VIEW_EVENT_SELECTION,
                                       MessageArg::OutText(&selection), MessageArg::Void());
    EXPECT_EQ(selection, L"<LIST>\r\n</LIST>");
    fs::create_directories(SHELL_ARTIFACTS);
    frame.grab().save(QStringLiteral(SHELL_ARTIFACTS "/wizard_nothing_selected.png"));
    QAction* remove = CanvasCommand(frame, QStringLiteral("删除"));
    ASSERT_NE(remove, nullptr);
    frame.Refresh();
    remove->trigger();
    auto* canvas = frame.findChild<QWidget*>(QStringLiteral("ProjectCanvas"));
    ASSERT_NE(canvas, nullptr);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(canvas, &press);
    SpinUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(UserTypes(project), (std::vector<uint32_t>{100001, 200003, 300001}));
    // What the user does select goes: a band over what the canvas shows (the analyzer and the
    // decoder; the view's box stands half outside), then the Delete key.
    ASSERT_TRUE(SelectEverythingOnTheCanvas(frame));
    QApplication::sendEvent(canvas, &press);
    EXPECT_TRUE(SpinUntil([&] { return UserTypes(project) == std::vector<uint32_t>{300001}; },
                          std::chrono::seconds(3)))
        << UserTypes(project).size() << " left";
}

// The analyzer's own settings, "连续采集" and "外部触发", hold: its sheet shown again (after
// another node's) shows what the user set.
TEST(ProgramFrame, TheAnalyzersOwnSettingsHoldWhenItsSheetIsShownAgain) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    ProgramFrame program;
    ASSERT_TRUE(program.created());
    CMainFrame& frame = program.frame();
    COVProject& project = static_cast<COVFrameProject*>(frame.project())->Project();
    ASSERT_TRUE(NewProjectWithTheWizard(frame));
    const uint32_t logic = NodeOfType(project, 100001);
    const uint32_t uart = NodeOfType(project, 200003);
    auto show = [&](uint32_t node, const QString& row) {
        return project.DeviceCommand(node, L"") &&
               SpinUntil([&] { return testsupport::PropertyPaneRow(frame, row).isValid(); },
                         std::chrono::seconds(5));
    };
    const QStringList rows = {QStringLiteral("连续采集"), QStringLiteral("外部触发")};
    for (const QString& row : rows) {
        SCOPED_TRACE(row.toStdString());
        ASSERT_TRUE(show(logic, row));
        const QModelIndex cell = testsupport::PropertyPaneRow(frame, row);
        const QString before = cell.data().toString();
        EXPECT_EQ(before, QStringLiteral("FALSE"));
        ASSERT_TRUE(const_cast<QAbstractItemModel*>(cell.model())->setData(cell, QStringLiteral("TRUE"),
                                                                          Qt::EditRole));
        EXPECT_TRUE(SpinUntil(
            [&] {
                return testsupport::PropertyPaneRow(frame, row).data().toString() ==
                       QStringLiteral("TRUE");
            },
            std::chrono::seconds(3)));
        ASSERT_TRUE(show(uart, QStringLiteral("波特率")));
        ASSERT_TRUE(show(logic, row));
        SpinUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(testsupport::PropertyPaneRow(frame, row).data().toString(),
                  QStringLiteral("TRUE"));
    }
    fs::create_directories(SHELL_ARTIFACTS);
    frame.grab().save(QStringLiteral(SHELL_ARTIFACTS "/analyzer_settings_held.png"));
}

// Exporting a node's data changes nothing of the project: a saved project stays unmodified,
// and closing asks nothing.
TEST(ProgramFrame, ExportingLeavesASavedProjectUnmodified) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    testsupport::TempFolder home("export");
    std::vector<std::wstring> prompts;
    platform::ScopedPromptHandler prompt([&](const platform::PromptRequest& r) {
        prompts.push_back(r.text);
        return IDNO;
    });
    DialogAnswers dialogs;
    std::vector<fs::path>& answers = dialogs.next;
    ProgramFrame program(true);
    ASSERT_TRUE(program.created());
    CMainFrame& frame = program.frame();
    COVProject& project = static_cast<COVFrameProject*>(frame.project())->Project();
    ASSERT_TRUE(NewProjectWithTheWizard(frame));
    // A capture, stopped by the user once the analyzer has read it out.
    IDevice* module = project.FindDevice(NodeOfType(project, 100001))->GetModule();
    auto status = [&] {
        std::wstring value;
        GetAttributeByXPath(module->GetState(), L"VALUE", value);
        return value;
    };
    ASSERT_TRUE(SpinUntil([&] { return status() == L"ONLINE"; }));
    ASSERT_TRUE(SpinUntil([&] { return frame.QueryCommand(ID_PROJECT_RUN).enabled; }));
    frame.ExecuteCommand(ID_PROJECT_RUN);
    ASSERT_TRUE(SpinUntil([&] { return status() == L"STOP"; }, std::chrono::seconds(60)));
    // The user stops once the analyzer and the decoder are done.
    ASSERT_TRUE(SpinUntil([&] { return project.CaptureEnded(); }, std::chrono::seconds(60)));
    frame.ExecuteCommand(ID_PROJECT_STOP);
    ASSERT_TRUE(SpinUntil([&] { return project.GetRunState() <= RUN_READY; }));
    answers = {home / "saved.ov"};
    frame.Refresh();
    frame.CommandAction(ID_FILE_SAVE)->trigger();
    ASSERT_TRUE(fs::exists(home / "saved.ov"));
    SpinUntil([] { return false; }, std::chrono::milliseconds(500));
    ASSERT_FALSE(project.IsModified());
    // The user drags a band over the whole canvas: every module, those with data to export.
    ASSERT_TRUE(SelectEverythingOnTheCanvas(frame));
    EXPECT_FALSE(project.IsModified()) << "a selection is no change";
    answers = {home / "one.ovd", home / "two.ovd", home / "three.ovd"};
    frame.Refresh();
    QAction* exportData = frame.CommandAction(ID_EXPORT_DATA);
    ASSERT_TRUE(exportData != nullptr && exportData->isEnabled());
    // While the capture is written the window goes on (its timers tick) and a box says what
    // the program does.
    int ticks = 0;
    QString told;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        ++ticks;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("LongTaskProgress") && top->isVisible())
                if (auto* label = top->findChild<QLabel*>()) told = label->text();
    });
    watch.start(20);
    exportData->trigger();
    watch.stop();
    EXPECT_TRUE(fs::exists(home / "one.ovd"));
    EXPECT_TRUE(told.startsWith(QStringLiteral("正在导出 "))) << told.toStdString();
    EXPECT_GT(ticks, 0) << "the window was held while the data was written";
    SpinUntil([] { return false; }, std::chrono::milliseconds(1000));
    EXPECT_FALSE(project.IsModified()) << "an export is no change of the project";
    EXPECT_TRUE(frame.close());
    EXPECT_TRUE(prompts.empty()) << platform::WideToUtf8(prompts.front());
}

// The chart points of the boxes and links a project file keeps for its canvas, in the order
// of the file.
std::vector<std::pair<int, int>> SavedCanvasPoints(const fs::path& file) {
    std::vector<std::pair<int, int>> points;
    StoragePtr root(OpenZipStorage(platform::PathToWide(file).c_str()));
    IOVStorage* raw = nullptr;
    if (!root || !root->OpenStorage(L"ProjectDevice", &raw)) return points;
    StoragePtr device(raw);
    if (!device->OpenStorage(L"ProjectView", &raw)) return points;
    StoragePtr view(raw);
    if (!view->OpenStorage(L"Flowchart", &raw)) return points;
    StoragePtr chart(raw);
    std::wstring text;
    CXMLDOMDocumentHelpPtr doc;
    if (!ReadTextStream(chart.get(), L"Config.XML", text) || !doc.LoadXmlTextToDocument(text))
        return points;
    for (xmlNode* item : doc.SelectNodes(L"/SHAPE_INFO/ITEM")) {
        std::wstring x, y;
        GetAttributeText(item, L"CX", x);
        GetAttributeText(item, L"CY", y);
        points.emplace_back(std::stoi(x), std::stoi(y));
    }
    return points;
}

// The boxes stay where the user put them: a project saved, opened again and saved once more
// keeps every box at its place, also after the user moved one.
TEST(ProgramFrame, AReopenedProjectKeepsItsBoxesWhereTheyWere) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    testsupport::TempFolder home("boxes");
    platform::ScopedPromptHandler prompt([](const platform::PromptRequest&) { return IDNO; });
    DialogAnswers dialogs;
    std::vector<fs::path>& answers = dialogs.next;
    ProgramFrame program(true);
    ASSERT_TRUE(program.created());
    CMainFrame& frame = program.frame();
    auto command = [&](int id) {
        frame.Refresh();
        QAction* action = frame.CommandAction(id);
        ASSERT_TRUE(action != nullptr && action->isEnabled()) << id;
        action->trigger();
    };
    ASSERT_TRUE(NewProjectWithTheWizard(frame));
    // The user drags the canvas somewhere else before saving: the boxes keep their places.
    auto* canvas = frame.findChild<QAbstractScrollArea*>(QStringLiteral("ProjectCanvas"));
    if (canvas != nullptr) canvas->horizontalScrollBar()->setValue(canvas->horizontalScrollBar()->maximum());
    answers = {home / "first.ov"};
    command(ID_FILE_SAVE_AS);
    const auto saved = SavedCanvasPoints(home / "first.ov");
    ASSERT_GE(saved.size(), 3u);
    answers = {home / "first.ov"};
    command(ID_FILE_OPEN);
    SpinUntil([] { return false; }, std::chrono::milliseconds(300));
    answers = {home / "second.ov"};
    command(ID_FILE_SAVE_AS);
    EXPECT_EQ(SavedCanvasPoints(home / "second.ov"), saved);
    fs::create_directories(SHELL_ARTIFACTS);
    frame.grab().save(QStringLiteral(SHELL_ARTIFACTS "/reopened_boxes.png"));
}

// The status bar tells a capture that has ended: "运行" while the analyzer captures and the
// decoder decodes, "完成" once both are done and the run waits for the user's stop, and
// "准备" after it.
TEST(ProgramFrame, TheStatusBarTellsWhenTheCaptureHasEnded) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    ProgramFrame program;
    ASSERT_TRUE(program.created());
    CMainFrame& frame = program.frame();
    COVProject& project = static_cast<COVFrameProject*>(frame.project())->Project();
    ASSERT_TRUE(NewProjectWithTheWizard(frame));
    IDevice* module = project.FindDevice(NodeOfType(project, 100001))->GetModule();
    auto status = [&] {
        std::wstring value;
        GetAttributeByXPath(module->GetState(), L"VALUE", value);
        return value;
    };
    auto shown = [&] {
        frame.Refresh();
        return frame.StatusText(106);
    };
    ASSERT_TRUE(SpinUntil([&] { return status() == L"ONLINE"; }));
    ASSERT_TRUE(SpinUntil([&] { return frame.QueryCommand(ID_PROJECT_RUN).enabled; }));
    EXPECT_EQ(shown(), QStringLiteral("准备"));
    frame.ExecuteCommand(ID_PROJECT_RUN);
    EXPECT_EQ(shown(), QStringLiteral("运行"));
    ASSERT_TRUE(SpinUntil([&] { return status() == L"STOP"; }, std::chrono::seconds(60)));
    EXPECT_TRUE(SpinUntil([&] { return shown() == QStringLiteral("完成"); },
                          std::chrono::seconds(60)))
        << shown().toStdString();
    fs::create_directories(SHELL_ARTIFACTS);
    frame.grab().save(QStringLiteral(SHELL_ARTIFACTS "/capture_ended.png"));
    frame.ExecuteCommand(ID_PROJECT_STOP);
    ASSERT_TRUE(SpinUntil([&] { return project.GetRunState() <= RUN_READY; }));
    EXPECT_EQ(shown(), QStringLiteral("准备"));
}

// Saving, by "保存" and by "另存为", leaves the project unmodified while the modules go on
// working (the refresh, the views, the nodes' messages), so that closing asks nothing; the
// user's next change makes it modified again.
TEST(ProgramFrame, ASavedProjectStaysUnmodifiedUntilTheUserChangesIt) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    testsupport::TempFolder home;
    std::vector<platform::PromptRequest> prompts;
    platform::ScopedPromptHandler prompt([&](const platform::PromptRequest& r) {
        prompts.push_back(r);
        return IDNO;
    });
    DialogAnswers dialogs;
    std::vector<fs::path>& answers = dialogs.next;
    ProgramFrame program(true);
    ASSERT_TRUE(program.created());
    CMainFrame& frame = program.frame();
    COVProject& project = static_cast<COVFrameProject*>(frame.project())->Project();
    ASSERT_TRUE(NewProjectWithTheWizard(frame));
    ASSERT_EQ(UserTypes(project).size(), 3u);
    // The modules at work: the analyzer bound to the server's.
    IDevice* analyzer = project.FindDevice(NodeOfType(project, 100001))->GetModule();
    ASSERT_TRUE(SpinUntil([&] {
        std::wstring status;
        GetAttributeByXPath(analyzer->GetState(), L"VALUE", status);
        return status == L"ONLINE";
    }));
    ASSERT_TRUE(project.IsModified());

    const fs::path first = home.path() / "first.ov";
    const fs::path second = home.path() / "second.ov";
    struct Step {
        int command;
        fs::path answer;  // the file the save dialog is answered with (none for "保存")
        fs::path file;
    };
    for (const Step& step : {Step{ID_FILE_SAVE, first, first}, Step{ID_FILE_SAVE_AS, second, second},
                             Step{ID_FILE_SAVE, {}, second}}) {
        SCOPED_TRACE(step.file.filename().string() + " by " + std::to_string(step.command));
        // A change of the user's first: a link drawn on the canvas and let go over nothing.
        if (!project.IsModified()) {
            uint32_t link = 0;
            ASSERT_TRUE(project.AddDevice(0, &link));
            ASSERT_TRUE(project.RemoveItem(link));
        }
        ASSERT_TRUE(project.IsModified());
        frame.Refresh();  // the ribbon follows at the next tick
        if (!step.answer.empty()) answers = {step.answer};
        const auto before = fs::exists(step.file) ? fs::last_write_time(step.file)
                                                  : fs::file_time_type::min();
        QAction* command = frame.CommandAction(step.command);
        ASSERT_TRUE(command != nullptr && command->isEnabled());
        command->trigger();
        ASSERT_TRUE(fs::exists(step.file));
        EXPECT_GE(fs::last_write_time(step.file), before);
        EXPECT_TRUE(prompts.empty()) << platform::WideToUtf8(prompts.back().text);
        // The modules go on: five of the frame's 100 ms refresh ticks, each of which asks
        // every module and repaints the views, show that none of them marks the project.
        SpinFor(std::chrono::milliseconds(500));
        EXPECT_FALSE(project.IsModified());
        frame.Refresh();
        EXPECT_FALSE(frame.CommandAction(ID_FILE_SAVE)->isEnabled()) << "nothing to save";
    }
    // Closing asks nothing.
    EXPECT_TRUE(frame.close());
    EXPECT_TRUE(prompts.empty()) << platform::WideToUtf8(prompts.back().text);
}

// "打开" changes nothing of the present project until a file is chosen that is a project file:
// a cancelled dialog and a file that is none keep the project, its file and its title; a
// project file takes its place.  "新建" makes a new project once the wizard is finished, and a
// cancelled wizard keeps the present one.
TEST(ProgramFrame, OpenAndNewReplaceTheProjectOnlyOnceTheUserHasChosen) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    testsupport::TempFolder home;
    const fs::path saved = home.path() / "saved.ov";
    const fs::path junk = home.path() / "junk.ov";
    std::ofstream(junk, std::ios::binary) << "PK\x03\x04 this is no project";
    std::vector<platform::PromptRequest> prompts;
    int answer = IDNO;
    platform::ScopedPromptHandler prompt([&](const platform::PromptRequest& r) {
        prompts.push_back(r);
        return answer;
    });
    DialogAnswers dialogs;
    std::vector<fs::path>& answers = dialogs.next;  // an empty path cancels the dialog
    ProgramFrame program(true);
    ASSERT_TRUE(program.created());
    CMainFrame& frame = program.frame();
    COVProject& project = static_cast<COVFrameProject*>(frame.project())->Project();
    auto command = [&](int id) {
        frame.Refresh();
        QAction* action = frame.CommandAction(id);
        if (action == nullptr || !action->isEnabled()) return false;
        action->trigger();
        return true;
    };
    ASSERT_TRUE(NewProjectWithTheWizard(frame));
    const std::vector<uint32_t> flow = {100001, 200003, 300001};
    ASSERT_EQ(UserTypes(project), flow);
    answers = {saved};
    ASSERT_TRUE(command(ID_FILE_SAVE));
    ASSERT_TRUE(fs::exists(saved));
    const std::vector<uint32_t> ids = project.NodeIds();
    const QString title = frame.windowTitle();
    EXPECT_EQ(title, QStringLiteral("saved - Orvane"));

    for (const fs::path& choice : {fs::path(), junk}) {
        SCOPED_TRACE(choice.empty() ? "the open dialog cancelled" : "a file that is no project");
        prompts.clear();
        answers = {choice};
        ASSERT_TRUE(command(ID_FILE_OPEN));
        EXPECT_EQ(project.NodeIds(), ids) << "the project is as it was";
        EXPECT_EQ(frame.currentPath(), saved);
        EXPECT_EQ(frame.windowTitle(), title);
        EXPECT_EQ(frame.StatusText(105), QStringLiteral("设备模块:3"));
        ASSERT_EQ(prompts.size(), choice.empty() ? 1u : 2u);
        EXPECT_EQ(prompts[0].text, L"是否先保存并关闭当前工程？");
        if (!choice.empty()) {
            EXPECT_EQ(prompts[1].text, L"打开工程失败！");
        }
    }
    // The file itself: the project in its place, with new ids.
    answers = {saved};
    ASSERT_TRUE(command(ID_FILE_OPEN));
    EXPECT_EQ(UserTypes(project), flow);
    EXPECT_EQ(frame.currentPath(), saved);

    // The wizard cancelled: nothing changes.
    const std::vector<uint32_t> opened = project.NodeIds();
    ASSERT_TRUE(NewProjectWithTheWizard(frame, false));
    EXPECT_EQ(project.NodeIds(), opened);
    EXPECT_EQ(frame.currentPath(), saved);
    // Finished: a project of the wizard's three modules, without a file.
    ASSERT_TRUE(NewProjectWithTheWizard(frame));
    EXPECT_EQ(UserTypes(project), flow) << "the new project holds only the wizard's modules";
    EXPECT_TRUE(frame.currentPath().empty());
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Orvane"));
    frame.Refresh();
    EXPECT_EQ(frame.StatusText(105), QStringLiteral("设备模块:3"));
    SpinUntilStill(&frame);
    fs::create_directories(SHELL_ARTIFACTS);
    frame.grab().save(QStringLiteral(SHELL_ARTIFACTS "/new_project.png"));
    answer = IDNO;
}

// The top-level rows of a waveform view as the user sees them, with their child rows.
std::string ShownRows(lessivo::CMainView* view) {
    std::vector<std::pair<int, const lessivo::RowNode*>> top;
    for (const auto& row : view->Tree().Root().children)
        top.emplace_back(view->Frame()->GetRowIndex(row->frameRow), row.get());
    std::sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    for (const auto& [place, row] : top) {
        text += platform::WideToUtf8(row->caption) + " (" + std::to_string(row->children.size()) +
                " below)\n";
    }
    return text;
}

lessivo::CMainView* WaveformOf(COVProject& project) {
    for (uint32_t id : project.NodeIds())
        if (project.NodeType(id) == 300001)
            return static_cast<lessivo::CMainView*>(project.FindDevice(id)->GetView());
    return nullptr;
}

// The waveform view's rows come back in the order they had when the project was saved, also
// when the links that brought them are made again in another order.
TEST(ProgramFrame, AReopenedProjectShowsTheWaveformRowsInTheirOrder) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    testsupport::TempFolder home;
    platform::ScopedPromptHandler prompt([&](const platform::PromptRequest&) { return IDNO; });
    ProgramFrame program(true);
    ASSERT_TRUE(program.created());
    CMainFrame& frame = program.frame();
    COVProject& project = static_cast<COVFrameProject*>(frame.project())->Project();
    // As the user builds it on the canvas: the modules, then the decoder's links, then the
    // analyzer straight into the view.
    const uint32_t analyzer = project.AddUserDevice(100001);
    const uint32_t view = project.AddUserDevice(300001);
    const uint32_t decoder = project.AddUserDevice(200003);
    for (const auto& [from, to] : {std::pair{analyzer, decoder}, {decoder, view}, {analyzer, view}}) {
        uint32_t link = 0;
        ASSERT_TRUE(project.AddDevice(0, &link));
        const std::wstring text = L"<ITEM TYPE=\"LINK\" VTYPE=\"7\" FROM=\"" +
                                  std::to_wstring(from) + L"\" TO=\"" + std::to_wstring(to) +
                                  L"\"></ITEM>";
        ASSERT_TRUE(project.UpdateLink(link, text.c_str()));
    }
    std::string shown;
    ASSERT_TRUE(SpinUntil([&] {
        shown = ShownRows(WaveformOf(project));
        return std::count(shown.begin(), shown.end(), '\n') == 3;
    })) << shown;
    EXPECT_EQ(shown.rfind("UART(", 0), 0u) << shown;
    const fs::path file = home.path() / "rows.ov";
    std::wstring error;
    ASSERT_TRUE(project.SaveToFile(file, &error)) << platform::WideToUtf8(error);

    project.Reset();
    ASSERT_TRUE(frame.OpenProjectFile(file));
    std::string reopened;
    EXPECT_TRUE(SpinUntil([&] {
        lessivo::CMainView* again = WaveformOf(project);
        reopened = again ? ShownRows(again) : std::string();
        return reopened == shown;
    })) << "saved:\n" << shown << "reopened:\n" << reopened;
}

// Two waveforms of one capture, side by side: the user makes a vertical tab group from the
// tab menu of the second one, and both show their rows at once.
TEST(ProgramFrame, TwoWaveformsOfACaptureSideBySideInTabGroups) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    platform::ScopedPromptHandler prompt([&](const platform::PromptRequest&) { return IDNO; });
    ProgramFrame program(true);
    ASSERT_TRUE(program.created());
    CMainFrame& frame = program.frame();
    frame.resize(1280, 800);
    COVProject& project = static_cast<COVFrameProject*>(frame.project())->Project();
    const uint32_t analyzer = project.AddUserDevice(100001);
    std::vector<uint32_t> views = {project.AddUserDevice(300001), project.AddUserDevice(300001)};
    for (uint32_t view : views) {
        uint32_t link = 0;
        ASSERT_TRUE(project.AddDevice(0, &link));
        const std::wstring text = L"<ITEM TYPE=\"LINK\" VTYPE=\"7\" FROM=\"" +
                                  std::to_wstring(analyzer) + L"\" TO=\"" +
                                  std::to_wstring(view) + L"\"></ITEM>";
        ASSERT_TRUE(project.UpdateLink(link, text.c_str()));
    }
    auto waveform = [&](uint32_t id) {
        return static_cast<lessivo::CMainView*>(project.FindDevice(id)->GetView());
    };
    IDevice* module = project.FindDevice(analyzer)->GetModule();
    auto status = [&] {
        std::wstring value;
        GetAttributeByXPath(module->GetState(), L"VALUE", value);
        return value;
    };
    ASSERT_TRUE(SpinUntil([&] { return status() == L"ONLINE"; }));
    ASSERT_TRUE(SpinUntil([&] { return frame.QueryCommand(ID_PROJECT_RUN).enabled; }));
    frame.ExecuteCommand(ID_PROJECT_RUN);
    ASSERT_TRUE(SpinUntil([&] { return status() == L"STOP"; }, std::chrono::seconds(60)));
    ASSERT_TRUE(SpinUntil(
        [&] {
            return waveform(views[0])->Frame()->GetDataLength() > 0 &&
                   waveform(views[1])->Frame()->GetDataLength() > 0;
        },
        std::chrono::seconds(60)));
    frame.ExecuteCommand(ID_PROJECT_STOP);
    ASSERT_TRUE(SpinUntil([&] { return project.GetRunState() <= RUN_READY; }));

    // The tab menu of the second waveform: "新建垂直选项卡组".
    CMyTabClientWnd* workspace = frame.mdiArea();
    IView* second = waveform(views[1]);
    CChildFrame* holder = frame.ChildFrameOfView(second);
    ASSERT_NE(holder, nullptr);
    QTabBar* tabs = workspace->TabBarOf(workspace->GroupOf(holder));
    ASSERT_NE(tabs, nullptr);
    const int index = static_cast<int>(workspace->Group(0)->subWindowList().indexOf(holder));
    ASSERT_GE(index, 0);
    QStringList shown;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        int steps = 0;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isEnabled()) continue;
            shown << action->text();
            ++steps;
            if (action->text() == QStringLiteral("新建垂直选项卡组(&V)")) break;
        }
        for (int i = 0; i < steps; ++i) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QApplication::sendEvent(menu, &down);
        }
        QKeyEvent choose(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &choose);
    });
    const QPoint at = tabs->tabRect(index).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, tabs->mapToGlobal(at));
    QApplication::sendEvent(tabs, &click);
    ASSERT_TRUE(shown.contains(QStringLiteral("新建垂直选项卡组(&V)")))
        << shown.join('|').toStdString();
    ASSERT_EQ(workspace->GroupCount(), 2);
    // Once the new group is laid out, the first waveform's tab, clicked, is the one its
    // group shows.
    ASSERT_TRUE(SpinUntilServed());
    ASSERT_TRUE(SpinUntilStill(&frame));
    CChildFrame* first = frame.ChildFrameOfView(waveform(views[0]));
    QTabBar* firstTabs = workspace->TabBarOf(workspace->GroupOf(first));
    const int firstIndex = static_cast<int>(
        workspace->Group(workspace->GroupOf(first))->subWindowList().indexOf(first));
    const QPoint on = firstTabs->tabRect(firstIndex).center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(on), firstTabs->mapToGlobal(QPointF(on)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(firstTabs, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(on),
                        firstTabs->mapToGlobal(QPointF(on)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(firstTabs, &release);
    QApplication::processEvents();
    EXPECT_EQ(workspace->currentSubWindow(), first);
    for (uint32_t id : views) {
        waveform(id)->Frame()->ZoomFull();
        EXPECT_TRUE(waveform(id)->GetHwnd()->isVisible());
    }
    EXPECT_NE(workspace->GroupOf(frame.ChildFrameOfView(waveform(views[0]))),
              workspace->GroupOf(frame.ChildFrameOfView(waveform(views[1]))));
    SpinUntilStill(&frame);
    fs::create_directories(SHELL_ARTIFACTS);
    frame.grab().save(QStringLiteral(SHELL_ARTIFACTS "/tab_groups_waveforms.png"));
}
