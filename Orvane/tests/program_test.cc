// The main program as it ships, in the installed tree: the program itself started and closed
// by its test hook, and its main frame with the real project in this process, with the device
// server of the installed tree and its simulated analyzers on a port of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "Devices/Logic/Quillan/IServerClient.h"
#include "Devices/Logic/Tessaly/tests/process_support.h"
#include "Orvane/frame/MainFrame.h"
#include "Orvane/project/FrameProjectAdapter.h"
#include "Orvane/project/OVProject.h"
#include "Quorril/DataManager.h"
#include "Storage/OVStorage.h"
#include "common/IVestrel.h"
#include "common/IZenmor.h"
#include "common/MessageArg.h"
#include "common/XmlDom.h"
#include "common/XmlStream.h"
#include "platform/folders.h"
#include "platform/loader.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using namespace Orvane3;

namespace {

const fs::path kBin = ORVANE_BIN_DIR;

QApplication& App() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "shell_program_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Keeps the event loop going until `done` or the limit has passed.
bool SpinUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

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

// The leak suppressions of the test programs (lsan_suppressions.cc).
extern "C" const char* __lsan_default_suppressions();

struct ProgramRun {
    int exitCode = -1;
    QString output;
};

// Runs the program with a home of its own, the device server's port and the given variables.
ProgramRun RunProgram(const QString& home, const ServerPort& port, const QStringList& extraEnv) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("ORVANE_SERVER_PORT"), QString::number(port.port()));
    // Under the address sanitizer the program's own leak check skips what this test's check
    // skips, and the block of thread data Qt keeps for every thread that touches it (the
    // module and pool threads post to the window's thread), freed when the thread ends:
    // threads still alive at exit make the checker miss it.
    const QString suppressions = home + QStringLiteral("/lsan.supp");
    {
        std::ofstream out(suppressions.toStdString(), std::ios::trunc);
        out << __lsan_default_suppressions() << "leak:libQt6Core.so\n";
    }
    QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
    if (!lsan.isEmpty()) lsan += QLatin1Char(':');
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               lsan + QStringLiteral("suppressions=") + suppressions);
    for (const QString& pair : extraEnv) {
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    }
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString((kBin / "Orvane").string()), {});
    ProgramRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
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
    QTemporaryDir home;
    const ProgramRun run =
        RunProgram(home.path(), port, {QStringLiteral("ORVANE_AUTOCLOSE_MS=300")});
    // The project starts only with the data manager and the seven built-in nodes.
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    const fs::path folder = fs::path(home.path().toStdString()) / "data" / "Halvorne" / "OV3";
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

TEST(Program, ACrashLeavesAReport) {
    App();
    ServerPort port;
    TestServer server(port);
    ASSERT_TRUE(server.listening());
    QTemporaryDir home;
    const ProgramRun run = RunProgram(home.path(), port, {QStringLiteral("ORVANE_TEST_CRASH=1")});
    EXPECT_EQ(run.exitCode, 255) << run.output.toStdString();
    const fs::path report =
        fs::path(home.path().toStdString()) / "data" / "Halvorne" / "OV3" / "Orvane.crash";
    ASSERT_TRUE(fs::exists(report));
    EXPECT_GT(fs::file_size(report), 0u);
    EXPECT_TRUE(run.output.contains(QStringLiteral("Saved dump file to")))
        << run.output.toStdString();
}

// The main frame of the program, in this process, over the installed tree.
class ProgramFrame {
public:
    ProgramFrame() {
        platform::SetProgramDir(kBin);
        ProjectOptions project;
        project.requireProjectView = false;
        FrameOptions options;
        options.project = std::make_unique<COVFrameProject>(std::move(project));
        options.settingsDir = settings_.path().toStdString();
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

    // The hardware list, shown by its command, lists the server's two simulated analyzers and
    // the status bar counts them.
    void ExpectTheSimulatedAnalyzers() {
        IView* view = frame_->project()->GetBuiltinView(203);
        ASSERT_NE(view, nullptr);
        EXPECT_FALSE(frame_->IsViewVisible(view)) << "hidden at start";
        EXPECT_TRUE(SpinUntil([&] {
            return frame_->StatusText(104) == QStringLiteral("在线设备:2");
        })) << frame_->StatusText(104).toStdString();
        frame_->ExecuteCommand(ID_HARDWARE_VIEW);
        EXPECT_TRUE(frame_->IsViewVisible(view));
        auto* table = view->GetHwnd()->findChild<QTableWidget*>(QStringLiteral("ListTable"));
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(SpinUntil([&] { return table->rowCount() == 2; }));
        std::set<QString> types;
        for (int row = 0; row < 2; ++row) {
            types.insert(table->item(row, 0)->text());
            EXPECT_EQ(table->item(row, 2)->text(), QStringLiteral("空闲"));
        }
        EXPECT_EQ(types, (std::set<QString>{QStringLiteral("Jarnel"), QStringLiteral("Nustek")}));
        fs::create_directories(SHELL_ARTIFACTS);
        frame_->grab().save(QStringLiteral(SHELL_ARTIFACTS "/hardware_list.png"));
    }

private:
    QTemporaryDir settings_;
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
    EXPECT_EQ(doc.SelectNodes(L"/DEVLIST/GROUP").size(), 3u) << platform::WideToUtf8(catalogue);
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
    void SetIcon(HBITMAP) override {}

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
    QTemporaryDir folder;
    const fs::path file = fs::path(folder.path().toStdString()) / "buses.ov";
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

}  // namespace
