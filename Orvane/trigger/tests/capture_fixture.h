// A project with a logic analyzer node on a simulated analyzer, served by the real device
// server, and the project's trigger node: the captures of the trigger suites.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "DeviceAPI/tests/driver_rig.h"
#include "Devices/Logic/Quillan/ServerClient.h"
#include "Devices/Logic/Simulator/register_model.h"
#include "Orvane/trigger/CompileCheck.h"
#include "Orvane/trigger/TriggerDevice.h"
#include "testsupport/InstalledCatalogue.h"
#include "testsupport/ProjectFixture.h"
#include "testsupport/ServerProcess.h"

namespace capture {


using namespace Orvane3;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint32_t kAnalyzer = 0x1001;
constexpr uint32_t kJarnelType = 4622;
constexpr uint32_t kLogicType = 100001;
constexpr uint32_t kEdgeChannel = 5;
// Channel 5 stays low for the first 100000 samples and rises there; channels 0-3 count.
constexpr int64_t kFirstRise = 100000;

inline std::string EdgeSignals() {
    return "<SIGNALS SEED=\"5\" POLLS=\"2\" KEEP_TRUTH=\"1\"><COUNTER FIRST=\"0\" LAST=\"3\" "
           "PERIOD=\"8\"/><CLOCK CHANNEL=\"5\" PERIOD=\"200000\" HIGH=\"100000\" "
           "PHASE=\"100000\"/></SIGNALS>";
}

// A UART line at 115200 baud for the default 500 MHz (4340 samples a bit), sending 0x4F and
// 0x55 in turn after 60000 idle samples: the sequencer is armed before the first frame (the
// memory before the trigger, a tenth of 512K, is full at 52428), and the first 0x55 starts at
// 60000 + 10 * 4340 + 60000.
constexpr uint32_t kUartChannel = 0;
constexpr int64_t kUartBit = 4340;
constexpr int64_t kUartGap = 60000;
constexpr int64_t kFirst0x55 = kUartGap + 10 * kUartBit + kUartGap;
inline std::string UartSignals() {
    return "<SIGNALS SEED=\"5\" POLLS=\"2\" KEEP_TRUTH=\"1\"><UART CHANNEL=\"" +
           std::to_string(kUartChannel) + "\" BIT=\"" + std::to_string(kUartBit) +
           "\" GAP=\"" + std::to_string(kUartGap) + "\" BYTES=\"4F 55\"/><COUNTER FIRST=\"4\" LAST=\"7\" PERIOD=\"16\"/>"
           "</SIGNALS>";
}

class TriggerCapture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        simulator = std::make_unique<drig::SimulatorFile>(
            std::vector<std::string>{drig::Analyzer(kAnalyzer, kJarnelType, "", signalScript)});
        server = tessaly_test::StartSimulatedServer(port, simulator->file(), simulator->dir());
        ASSERT_TRUE(tessaly_test::WaitListening(port));
        frame.nextView = &view;
        frame.namedInterfaces[{&view, kProjectViewInterfaceName}] =
            static_cast<IOVProjectManagerView*>(&view);
        ProjectOptions options;
        options.deviceManager = &catalogue;
        project = std::make_unique<COVProject>(std::move(options));
        ASSERT_TRUE(project->Init(&frame)) << platform::WideToUtf8(project->InitError());
        frame.nextView = nullptr;
        logic = project->AddUserDevice(kLogicType);
        ASSERT_NE(logic, 0u);
        la = project->FindDevice(logic)->GetModule();
        ASSERT_TRUE(la);
        ASSERT_TRUE(Serve([&] { return Status() == L"ONLINE"; }, 20s));
        ASSERT_TRUE(la->Command(L""));
        ASSERT_FALSE(frame.sheets.empty());
        std::wstring error;
        EXPECT_TRUE(frame.sheets.back()->SetProperty(
            L"/INFO[@NAME=\"LOGIC\"]/ROOT/GROUP/SETUP[@NAME=\"MEMORYSIZE\"]", memory.c_str(),
            &error))
            << platform::WideToUtf8(error);
        trigger = dynamic_cast<COVTriggerDevice*>(project->FindDevice(2));
        ASSERT_NE(trigger, nullptr);
        ASSERT_NE(trigger->FindEntry(logic), nullptr) << "the analyzer registered";
    }
    void TearDown() override {
        if (project) {
            project->Stop();
            Serve([&] { return project->GetRunState() <= RUN_READY; }, 20s);
            project->Close();
        }
        project.reset();
        if (server) {
            quillan::ServerClient client(port, tessaly_test::InstalledServer());
            std::string reply;
            client.Exchange(R"(<COMMAND VALUE="STOP"/>)", reply);
            server->WaitExit(3000);
        }
        fs::remove_all(folder);
    }
    template <class Pred>
    bool Serve(Pred pred, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
            if (frame.ServeUntil(pred, 20ms)) return true;
        return pred();
    }
    std::wstring Status() { return drig::Attribute(la->GetState(), L"/INFO/STATUSES/@VALUE"); }
    sim::RegisterAnalyzer::CaptureState Analyzer() {
        auto a = drig::FindAnalyzer(kAnalyzer);
        EXPECT_TRUE(a);
        return a ? static_cast<sim::RegisterAnalyzer&>(*a).State()
                 : sim::RegisterAnalyzer::CaptureState{};
    }
    // Runs the project until the capture is read out; the analyzer's state after it.
    sim::RegisterAnalyzer::CaptureState Capture() {
        EXPECT_TRUE(project->Run());
        EXPECT_TRUE(Serve(
            [&] { return Analyzer().started && !Analyzer().running && Status() == L"STOP"; }, 30s))
            << platform::WideToUtf8(la->GetState());
        const sim::RegisterAnalyzer::CaptureState state = Analyzer();
        EXPECT_TRUE(state.triggerError.empty()) << platform::WideToUtf8(state.triggerError);
        return state;
    }
    // The captured data and its trigger position, which is where the analyzer's truth has it.
    drig::Runs Data(const sim::RegisterAnalyzer::CaptureState& state, int64_t& position) {
        drig::Runs runs = drig::ReadRuns(RawId());
        const std::wstring at = drig::Attribute(runs.info, L"/DATA_INFO/@TRIGPOS");
        EXPECT_FALSE(at.empty()) << platform::WideToUtf8(runs.info);
        position = at.empty() ? -1 : std::stoll(at);
        EXPECT_EQ(position, state.capture.truth.trigger);
        return runs;
    }
    // The module's answer to the bus list message.
    std::wstring BusList() {
        std::wstring list;
        la->OnMessage(123, 0, MessageArg::OutText(&list), MessageArg::Void());
        return list;
    }
    // The data id of one of its buses.
    uint32_t BusId(const std::wstring& name) {
        return static_cast<uint32_t>(std::stoul(
            drig::Attribute(BusList(), L"/DATALIST/DATA[@NAME='" + name + L"']/@ID")));
    }
    uint32_t RawId() { return BusId(L"ROOTBUS"); }

    struct InstalledTree {
        InstalledTree() { platform::SetProgramDir(ORVANE_BIN_DIR); }
    } tree;  // before the catalogue, which loads the module from the program folder
    std::string signalScript = EdgeSignals();
    std::wstring memory = L"8K";
    FakeFrame frame;
    FakeProjectView view;
    InstalledCatalogue catalogue{{{kLogicType, L"Devices\\Logic\\Thessen.dll", L"Devices", L"LA"}}};
    uint16_t port = tessaly_test::FreePort();
    std::unique_ptr<drig::SimulatorFile> simulator;
    std::unique_ptr<tessaly_test::ServerProcess> server;
    std::unique_ptr<COVProject> project;
    uint32_t logic = 0;
    IDevice* la = nullptr;
    COVTriggerDevice* trigger = nullptr;
    fs::path folder = TestFolder();
};

// The level of a channel at a position of the data.
inline bool LevelAt(const drig::Runs& runs, int64_t at, uint32_t channel) {
    const auto next = std::upper_bound(runs.starts.begin(), runs.starts.end(), at);
    if (next == runs.starts.begin()) return false;
    return (runs.values[static_cast<size_t>(next - runs.starts.begin()) - 1] >> channel) & 1u;
}

}  // namespace capture
