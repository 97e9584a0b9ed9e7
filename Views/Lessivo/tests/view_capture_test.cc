// The waveform view in the main program, headless: the real main frame and project over the
// installed tree, a logic analyzer node on a simulated analyzer (a clock, a counter bus and a
// UART line, through the real device server on a port of the test's own) linked to a waveform
// view node opened from its catalogue item.  A capture runs; after the periodic refresh the
// rows exist, the frame's data length is the capture's end, and the picture of the view is
// saved to build/tests/artifacts/lessivo_capture.png.
#include <gtest/gtest.h>

// The simulator's headers name a member "signals": before Qt's keywords.
#include "DeviceAPI/tests/driver_rig.h"
#include "Devices/Logic/Quillan/ServerClient.h"
#include "testsupport/ServerProcess.h"
#include "Devices/Logic/Simulator/register_model.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "Orvane/frame/MainFrame.h"
#include "Orvane/project/FrameProjectAdapter.h"
#include "Views/Lessivo/MainView.h"
#include "platform/folders.h"
#include "testsupport/OffscreenApp.h"

using namespace Orvane3;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kAnalyzer = 0x1001;
constexpr uint32_t kJarnelType = 4622;
constexpr uint32_t kLogicItem = 100001;     // the logic analyzer of the installed catalogue
constexpr uint32_t kWaveformItem = 300001;  // the waveform view of the installed catalogue

bool SpinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

std::string Signals() {
    return "<SIGNALS SEED=\"7\" POLLS=\"2\" KEEP_TRUTH=\"1\"><CLOCK CHANNEL=\"0\" PERIOD=\"16\"/>"
           "<COUNTER FIRST=\"1\" LAST=\"4\" PERIOD=\"64\"/><UART CHANNEL=\"5\" BIT=\"20\" "
           "GAP=\"50\"/></SIGNALS>";
}

// The simulated analyzer and the device server over it.
struct Rig {
    drig::SimulatorFile simulator{{drig::Analyzer(kAnalyzer, kJarnelType, "", Signals())}};
    uint16_t port = tessaly_test::FreePort();
    std::unique_ptr<tessaly_test::ServerProcess> server;
    Rig() {
        server = tessaly_test::StartSimulatedServer(port, simulator.file(), simulator.dir());
        EXPECT_TRUE(tessaly_test::WaitListening(port));
    }
    ~Rig() {
        quillan::ServerClient client(port, tessaly_test::InstalledServer());
        std::string reply;
        client.Exchange(R"(<COMMAND VALUE="STOP"/>)", reply);
        server->WaitExit(3000);
    }
    sim::CaptureTruth Truth() {
        auto a = drig::FindAnalyzer(kAnalyzer);
        return a ? static_cast<sim::RegisterAnalyzer&>(*a).State().capture.truth
                 : sim::CaptureTruth{};
    }
};

class WaveformInProgram : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        platform::SetProgramDir(ORVANE_BIN_DIR);
        rig = std::make_unique<Rig>();
        ProjectOptions projectOptions;
        projectOptions.requireProjectView = false;
        FrameOptions options;
        options.project = std::make_unique<COVFrameProject>(std::move(projectOptions));
        options.settingsDir = settings.path().toStdString();
        options.restoreLayout = false;
        options.updateLauncher = [](const fs::path&, const std::vector<std::wstring>&) {
            return true;
        };
        frame = std::make_unique<CMainFrame>(std::move(options));
        ASSERT_TRUE(frame->Create());
        frame->resize(1400, 800);
        frame->show();
        project = &static_cast<COVFrameProject*>(frame->project())->Project();
    }
    void TearDown() override {
        if (project) {
            project->Stop();
            SpinUntil([&] { return project->GetRunState() <= RUN_READY; }, 20s);
        }
        if (frame) frame->close();
        frame.reset();
        rig.reset();
    }
    std::wstring LogicStatus() {
        return drig::Attribute(logic->GetState(), L"/INFO/STATUSES/@VALUE");
    }

    QTemporaryDir settings;
    std::unique_ptr<Rig> rig;
    std::unique_ptr<CMainFrame> frame;
    COVProject* project = nullptr;
    IDevice* logic = nullptr;
};

TEST_F(WaveformInProgram, ShowsACaptureOfTheSimulatedAnalyzer) {
    // The catalogue as the program shows it, with the view's item.
    void* shared = nullptr;
    ASSERT_TRUE(project->GetSharedObject(L"DEVICE_MANAGER", &shared));
    std::wstring catalogue;
    ASSERT_TRUE(static_cast<IOVDeviceManager*>(shared)->GetDeviceList(catalogue));
    EXPECT_NE(catalogue.find(L"波形视图"), std::wstring::npos);
    const uint32_t logicNode = project->AddUserDevice(kLogicItem);
    ASSERT_NE(logicNode, 0u);
    const uint32_t viewNode = project->AddUserDevice(kWaveformItem);
    ASSERT_NE(viewNode, 0u) << "the waveform view opens from its catalogue item";
    ASSERT_NE(project->CreateLink(logicNode, viewNode), 0u);
    logic = project->FindDevice(logicNode)->GetModule();
    ASSERT_TRUE(SpinUntil([&] { return LogicStatus() == L"ONLINE"; }))
        << "the device scan binds the simulated analyzer";

    IView* view = project->FindDevice(viewNode)->GetView();
    ASSERT_NE(view, nullptr);
    auto* waveform = static_cast<lessivo::CMainView*>(view);
    IWendrick* wendrick = waveform->Frame();
    ASSERT_NE(wendrick, nullptr) << "the view loads the frame beside it";
    // The analyzer's two default buses: MyBus0 (16 channels, with a row per channel) and
    // MyBus1 (channel 0).
    ASSERT_EQ(waveform->Tree().Root().children.size(), 2u);
    EXPECT_EQ(waveform->Tree().Root().children[0]->children.size(), 16u);

    ASSERT_TRUE(project->Run());
    // (A capture of the analyzer's default memory takes a while under the sanitizers.)
    ASSERT_TRUE(
        SpinUntil([&] { return rig->Truth().end > 0 && wendrick->GetDataLength() > 0; }, 180s))
        << "the periodic refresh gives the frame the captured length; capture end "
        << rig->Truth().end << ", frame " << wendrick->GetDataLength();
    ASSERT_TRUE(SpinUntil(
        [&] { return wendrick->GetDataLength() == static_cast<uint64_t>(rig->Truth().end); }));
    std::printf("capture of %lld samples\n", static_cast<long long>(rig->Truth().end));
    EXPECT_EQ(waveform->Tree().Root().children.size(), 2u);

    // The view on screen: its child frame maximised, the whole capture in view.
    QWidget* window = view->GetHwnd();
    ASSERT_NE(window, nullptr);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget()->parentWidget()))
        sub->showMaximized();
    else if (auto* sub2 = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
        sub2->showMaximized();
    window->resize(1300, 700);
    QApplication::processEvents();
    // From the whole capture, in towards about two hundred samples across the view.
    wendrick->ZoomFull();
    SpinUntil([] { return false; }, 200ms);
    const double steps = std::log(double(rig->Truth().end) / 200.0) / std::log(2.2);
    for (int i = 0; i < int(steps); ++i) {
        wendrick->ZoomIn();
        SpinUntil([] { return false; }, 50ms);
    }
    wendrick->ScrollTo(0);
    wendrick->UpdateView();
    QApplication::processEvents();
    const QImage shot = window->grab().toImage();
    QDir().mkpath(QStringLiteral(ORVANE_TEST_ARTIFACTS));
    ASSERT_TRUE(shot.save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/lessivo_capture.png")));
    frame->grab().save(QStringLiteral(ORVANE_TEST_ARTIFACTS "/lessivo_capture_frame.png"));

    // Something green (the wave colour is white, the bus text yellow) was drawn: count
    // bright pixels in the band of the rows.
    int bright = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = shot.width() / 3; x < shot.width(); x += 2)
            if (qGray(shot.pixel(x, y)) > 200) ++bright;
    EXPECT_GT(bright, 200) << "the traces are drawn";
}

}  // namespace
