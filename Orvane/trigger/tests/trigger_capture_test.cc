// The trigger node's choice decides where a capture triggers: a project with a logic analyzer
// node on a simulated analyzer (through the real device server), the rising-edge trigger
// chosen in the project's trigger node, sent to the analyzer node with DEVICE_SET_INFO,
// compiled by the driver at the start and run by the analyzer's trigger sequencer.
#include <gtest/gtest.h>

#include "DeviceAPI/tests/driver_rig.h"
#include "Devices/Logic/Quillan/ServerClient.h"
#include "Devices/Logic/Simulator/register_model.h"
#include "Orvane/trigger/TriggerDevice.h"
#include "testsupport/ProjectFixture.h"
#include "testsupport/ServerProcess.h"

namespace {

using namespace Orvane3;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint32_t kAnalyzer = 0x1001;
constexpr uint32_t kJarnelType = 4622;
constexpr uint32_t kLogicType = 100001;
constexpr uint32_t kEdgeChannel = 5;
// Channel 5 stays low for the first 100000 samples and rises there; channels 0-3 count.
constexpr int64_t kFirstRise = 100000;

std::string Signals() {
    return "<SIGNALS SEED=\"5\" POLLS=\"2\" KEEP_TRUTH=\"1\"><COUNTER FIRST=\"0\" LAST=\"3\" "
           "PERIOD=\"8\"/><CLOCK CHANNEL=\"5\" PERIOD=\"200000\" HIGH=\"100000\" "
           "PHASE=\"100000\"/></SIGNALS>";
}

// The catalogue: the installed item of the logic analyzer.
class Catalogue final : public IOVDeviceManager {
public:
    Catalogue() {
        CXMLDocument list(L"DEVLIST");
        EXPECT_TRUE(list.LoadFile(platform::PathToWide(fs::path(ORVANE_BIN_DIR) / "DevList.xml")));
        EXPECT_TRUE(list.GetXml(logicItem_, list.FindByPath(L"//ITEM[@NAME=\"100001\"]")));
        thessen_ = platform::LoadPluginLibrary(L"Devices\\Logic\\Thessen.dll", {L"Devices"});
        EXPECT_TRUE(thessen_) << platform::WideToUtf8(platform::LastLoadError());
    }
    BOOL GetDeviceList(std::wstring& text) override {
        text = L"<DEVLIST>" + logicItem_ + L"</DEVLIST>";
        return TRUE;
    }
    BOOL Refresh(uint32_t, std::wstring&) override { return FALSE; }
    BOOL CreateDevice(uint32_t type, uint32_t, std::wstring& name, IDevice** device,
                      IView** view) override {
        *device = nullptr;
        *view = nullptr;
        if (type != kLogicType) return FALSE;
        auto create = thessen_.GetExportAs<CreateDeviceFunc>(kCreateDeviceExport);
        if (!create) return FALSE;
        *device = create(logicItem_.c_str());
        name = L"LA";
        return *device ? TRUE : FALSE;
    }

private:
    std::wstring logicItem_;
    platform::Library thessen_;
};

class TriggerCapture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        simulator = std::make_unique<drig::SimulatorFile>(
            std::vector<std::string>{drig::Analyzer(kAnalyzer, kJarnelType, "", Signals())});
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
            L"/INFO[@NAME=\"LOGIC\"]/ROOT/GROUP/SETUP[@NAME=\"MEMORYSIZE\"]", L"8K", &error));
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
    uint32_t RawId() {
        std::wstring list;
        la->OnMessage(123, 0, MessageArg::OutText(&list), MessageArg::Void());
        return static_cast<uint32_t>(
            std::stoul(drig::Attribute(list, L"/DATALIST/DATA[@NAME='ROOTBUS']/@ID")));
    }

    struct InstalledTree {
        InstalledTree() { platform::SetProgramDir(ORVANE_BIN_DIR); }
    } tree;  // before the catalogue, which loads the module from the program folder
    FakeFrame frame;
    FakeProjectView view;
    Catalogue catalogue;
    uint16_t port = tessaly_test::FreePort();
    std::unique_ptr<drig::SimulatorFile> simulator;
    std::unique_ptr<tessaly_test::ServerProcess> server;
    std::unique_ptr<COVProject> project;
    uint32_t logic = 0;
    IDevice* la = nullptr;
    fs::path folder = TestFolder();
};

TEST_F(TriggerCapture, TheChosenRisingEdgeTriggersTheCaptureWhereTheSignalRises) {
    auto* trigger = dynamic_cast<COVTriggerDevice*>(project->FindDevice(2));
    ASSERT_NE(trigger, nullptr);
    ASSERT_NE(trigger->FindEntry(logic), nullptr) << "the analyzer registered";
    CTriggerBuilder* rising = nullptr;
    for (uint32_t id : trigger->ItemIds(L"BaseTrigger", L"LOGIC"))
        if (trigger->Builder(id)->caption == L"上升沿触发") rising = trigger->Builder(id);
    ASSERT_NE(rising, nullptr);
    CXMLDocument& sheet = rising->Properties();
    const XmlNodeId bus = sheet.FindByPath(L"//BUS[@NAME=\"P_BUS\"]");
    ASSERT_TRUE(sheet.SetAttribute(bus, L"BUSMASK", std::to_wstring(1u << kEdgeChannel)));
    ASSERT_TRUE(sheet.SetAttribute(bus, L"VALUE", L""));
    trigger->OnItemEvent(rising->itemId, L"ItemClick");
    ASSERT_EQ(trigger->FindEntry(logic)->builder, rising)
        << platform::WideToUtf8(trigger->LastCheckError());

    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(Serve([&] { return Analyzer().started && !Analyzer().running && Status() == L"STOP"; },
                      30s))
        << platform::WideToUtf8(la->GetState());
    const sim::RegisterAnalyzer::CaptureState state = Analyzer();
    EXPECT_TRUE(state.triggerError.empty()) << platform::WideToUtf8(state.triggerError);
    EXPECT_EQ(state.programTrigger, kFirstRise) << "the sequencer fired at the edge";

    // The captured data: channel 5 low up to the trigger position, high at it.
    const drig::Runs runs = drig::ReadRuns(RawId());
    const std::wstring at = drig::Attribute(runs.info, L"/DATA_INFO/@TRIGPOS");
    ASSERT_FALSE(at.empty()) << platform::WideToUtf8(runs.info);
    const int64_t position = std::stoll(at);
    EXPECT_EQ(position, state.capture.truth.trigger);
    ASSERT_GT(position, 0) << "samples before the trigger were kept";
    const uint32_t m = 1u << kEdgeChannel;
    bool sawHigh = false;
    for (size_t i = 0; i < runs.starts.size() && runs.starts[i] <= position; ++i) {
        const bool high = runs.values[i] & m;
        const bool last = i + 1 == runs.starts.size() || runs.starts[i + 1] > position;
        if (last) {
            EXPECT_TRUE(high) << "the run holding the trigger";
            EXPECT_EQ(runs.starts[i], position) << "the channel rises at the trigger";
        } else {
            sawHigh |= high;
        }
    }
    EXPECT_FALSE(sawHigh) << "the quiet stretch before the edge";
    ASSERT_TRUE(project->Stop());
}

}  // namespace
