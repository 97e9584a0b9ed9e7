// The waveform view in the main program, headless: the real main frame and project over the
// installed tree, a logic analyzer node on a simulated analyzer (a clock, a counter bus and a
// UART line, through the real device server on a port of the test's own) and a waveform view
// node opened from its catalogue item.
#pragma once

#include <gtest/gtest.h>

// The simulator's headers name a member "signals": before Qt's keywords.
#include "Devices/Logic/Quillan/ServerClient.h"
#include "Devices/Logic/Simulator/register_model.h"
#include "testsupport/DriverRig.h"
#include "testsupport/MainFramePanes.h"
#include "testsupport/ServerProcess.h"
#include "testsupport/SimulatedServer.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "Orvane/analysis/FindDevice.h"
#include "Orvane/core/FrameRules.h"
#include "Orvane/frame/MainFrame.h"
#include "Orvane/project/FrameProjectAdapter.h"
#include "Views/Lessivo/MainView.h"
#include "common/DataManager.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "testsupport/OffscreenApp.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Wait.h"

using namespace Orvane3;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace lessivo_test {

constexpr uint32_t kAnalyzer = 0x1001;
constexpr uint32_t kJarnelType = 4622;
constexpr uint32_t kLogicItem = 100001;     // the logic analyzer of the installed catalogue
constexpr uint32_t kWaveformItem = 300001;  // the waveform view of the installed catalogue

using testsupport::SpinFor;
using testsupport::SpinUntil;
using testsupport::SpinUntilServed;
using testsupport::SpinUntilStill;

inline std::string Signals() {
    return "<SIGNALS SEED=\"7\" POLLS=\"2\" KEEP_TRUTH=\"1\"><CLOCK CHANNEL=\"0\" PERIOD=\"16\"/>"
           "<COUNTER FIRST=\"1\" LAST=\"4\" PERIOD=\"64\"/><UART CHANNEL=\"5\" BIT=\"20\" "
           "GAP=\"50\"/></SIGNALS>";
}

// The simulated analyzer and the device server over it.
struct Rig : testsupport::SimulatedServer {
    Rig() : SimulatedServer({drig::Analyzer(kAnalyzer, kJarnelType, "", Signals())}) {
        EXPECT_TRUE(listening);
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
        frame = testsupport::ShowTestFrame(settings.path().string(), std::move(projectOptions),
                                           QSize(1400, 800));
        ASSERT_TRUE(frame);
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
    // An analyzer node linked to a waveform view node, one capture run to its end and shown in
    // the view; null (with a failure) when any step does not come.
    lessivo::CMainView* CaptureIntoView() {
        const uint32_t logicNode = project->AddUserDevice(kLogicItem);
        const uint32_t viewNode = project->AddUserDevice(kWaveformItem);
        EXPECT_TRUE(logicNode && viewNode);
        if (!logicNode || !viewNode || !project->CreateLink(logicNode, viewNode)) return nullptr;
        logic = project->FindDevice(logicNode)->GetModule();
        EXPECT_TRUE(SpinUntil([&] { return LogicStatus() == L"ONLINE"; }));
        auto* view = static_cast<lessivo::CMainView*>(project->FindDevice(viewNode)->GetView());
        if (view == nullptr || view->Frame() == nullptr || !project->Run()) return nullptr;
        IWendrick* w = view->Frame();
        const bool done = SpinUntil(
            [&] {
                return rig->Truth().end > 0 &&
                       w->GetDataLength() == static_cast<uint64_t>(rig->Truth().end);
            },
            180s);
        EXPECT_TRUE(done) << "the capture reaches the view";
        if (done) {
            EXPECT_TRUE(SpinUntil([&] { return AllRowsEndAt(view, rig->Truth().end); }))
                << "the data ends announced to every row";
        }
        return done ? view : nullptr;
    }
    // Whether every row of the view has been told that its data ends at `end`.
    static bool AllRowsEndAt(lessivo::CMainView* view, int64_t end) {
        for (const auto& row : view->Tree().Root().children)
            if (row->end.load() != end) return false;
        return true;
    }

    testsupport::TempFolder settings;
    std::unique_ptr<Rig> rig;
    std::unique_ptr<CMainFrame> frame;
    COVProject* project = nullptr;
    IDevice* logic = nullptr;
};


}  // namespace lessivo_test
