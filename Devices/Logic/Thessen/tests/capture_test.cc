// The logic analyzer module in a whole project, without a window: a project with a logic
// analyzer node on a simulated analyzer (reached through the real device server on a port of
// the test's own) and a consumer node linked to its two output buses.  The user-interface
// thread is the test's thread; it never runs the periodic refresh during a capture, so every
// capture below ends by the module's own polling.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "DeviceAPI/tests/driver_rig.h"
#include "Devices/Logic/Quillan/ServerClient.h"
#include "Devices/Logic/Tessaly/tests/process_support.h"
#include "Devices/Logic/Thessen/tests/probe.h"
#include "Orvane/project/tests/project_fixture.h"
#include "platform/sim/register_model.h"

namespace {

using namespace Orvane3;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint32_t kAnalyzer = 0x1001;
constexpr uint32_t kJarnelType = 4622;
constexpr uint32_t kLogicType = 100001;  // the module's entry of the installed catalogue
constexpr uint32_t kProbeType = 900001;
constexpr const char* kTriggerText = "bus d=0xF;\nstep0:if(d==5){goto trigger;}";
constexpr const char* kReopenVariable = "THESSEN_TEST_REOPEN";

std::string Signals(int polls) {
    return "<SIGNALS SEED=\"7\" POLLS=\"" + std::to_string(polls) +
           "\" KEEP_TRUTH=\"1\"><CLOCK CHANNEL=\"0\" PERIOD=\"16\"/><COUNTER FIRST=\"1\" "
           "LAST=\"4\" PERIOD=\"64\"/><UART CHANNEL=\"20\" BIT=\"20\" GAP=\"50\"/></SIGNALS>";
}

fs::path ProbeLibrary() {
    return fs::path(ORVANE_BIN_DIR).parent_path() / "tests/thessen_modules/ThessenProbe.so";
}

// The catalogue: the module's item of the installed "DevList.xml" and the consumer.
class Catalogue final : public IOVDeviceManager {
public:
    Catalogue() {
        CXMLDocument list(L"DEVLIST");
        EXPECT_TRUE(list.LoadFile(platform::PathToWide(fs::path(ORVANE_BIN_DIR) / "DevList.xml")));
        const XmlNodeId item = list.FindByPath(L"//ITEM[@NAME=\"100001\"]");
        EXPECT_NE(item, 0u) << "the installed catalogue lists the logic analyzer";
        list.GetXml(logicItem_, item);
        thessen_ = platform::LoadPluginLibrary(L"Devices\\Logic\\Thessen.dll", {L"Devices"});
        probe_ = platform::LoadLibrary(platform::PathToWide(ProbeLibrary()));
        EXPECT_TRUE(thessen_ && probe_) << platform::WideToUtf8(platform::LastLoadError());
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
        platform::Library& lib = type == kLogicType ? thessen_ : probe_;
        if (type != kLogicType && type != kProbeType) return FALSE;
        auto create = lib.GetExportAs<CreateDeviceFunc>(kCreateDeviceExport);
        if (!create) return FALSE;
        *device = create(type == kLogicType ? logicItem_.c_str() : L"<ITEM NAME=\"900001\"/>");
        name = type == kLogicType ? L"LA" : L"Probe";
        return *device ? TRUE : FALSE;
    }
    ProbeLog* Log() { return probe_.GetExportAs<ProbeLogFunc>("ThessenProbeLog")(); }

private:
    std::wstring logicItem_;
    platform::Library thessen_, probe_;
};

// The simulated analyzer and the device server over it.
struct Rig {
    drig::SimulatorFile simulator;
    uint16_t port = tessaly_test::FreePort();
    std::unique_ptr<tessaly_test::ServerProcess> server;

    explicit Rig(int polls) : simulator({Analyzer(polls)}) {
        server = tessaly_test::StartSimulatedServer(port, simulator.file(), simulator.dir());
        EXPECT_TRUE(tessaly_test::WaitListening(port));
    }
    ~Rig() {
        quillan::ServerClient client(port, tessaly_test::InstalledServer());
        std::string reply;
        client.Exchange(R"(<COMMAND VALUE="STOP"/>)", reply);
        server->WaitExit(3000);
    }
    static std::string Analyzer(int polls) {
        return drig::Analyzer(kAnalyzer, kJarnelType, "", Signals(polls));
    }
    sim::CaptureTruth Truth() {
        auto a = drig::FindAnalyzer(kAnalyzer);
        EXPECT_TRUE(a);
        return a ? static_cast<sim::RegisterAnalyzer&>(*a).State().capture.truth
                 : sim::CaptureTruth{};
    }
    bool Running() {
        auto a = drig::FindAnalyzer(kAnalyzer);
        return a && static_cast<sim::RegisterAnalyzer&>(*a).State().running;
    }
};

using Runs = std::vector<std::pair<int64_t, uint64_t>>;

// The runs of a data set walked with NextRun from position 0, and its end.
Runs Walk(uint32_t id, int64_t* end = nullptr) {
    Runs runs;
    IReadDataManager* r = nullptr;
    if (!drig::Factory()->OpenReadDataManager(id, &r) || !r) {
        ADD_FAILURE() << "no data set " << id;
        return runs;
    }
    const uint64_t mask = ~uint64_t(0);
    int64_t position = 0;
    uint64_t value = 0;
    if (r->GetValue(&mask, 0, &value)) {
        runs.emplace_back(0, value);
        for (value = 0; r->NextRun(&mask, &position, &value); value = 0)
            runs.emplace_back(position, value);
    }
    if (end) r->GetEnd(end);
    drig::Factory()->CloseDataManager(id);
    return runs;
}

// What a bus of that channel mask must hold: the captured runs with the masked channels
// packed together, equal neighbours merged.
Runs Expected(const sim::CaptureTruth& truth, uint32_t mask) {
    Runs runs;
    for (size_t i = 0; i < truth.runStarts.size(); ++i) {
        uint64_t packed = 0;
        int bit = 0;
        for (int c = 0; c < 32; ++c)
            if (mask & (1u << c)) packed |= uint64_t((truth.runValues[i] >> c) & 1u) << bit++;
        if (runs.empty() || runs.back().second != packed)
            runs.emplace_back(truth.runStarts[i], packed);
    }
    return runs;
}

std::wstring XmlAttribute(const std::wstring& xml, const std::wstring& path) {
    return drig::Attribute(xml, path);
}

class CaptureProject : public ::testing::Test {
protected:
    void TearDown() override {
        if (project) {
            project->Stop();
            WaitIdle();
            project->Close();
        }
        project.reset();
        rig.reset();
        fs::remove_all(folder);
    }

    // A project with the logic analyzer and the consumer, bound to the simulated analyzer,
    // with small captures and a trigger program.
    void Build(int polls, bool withAnalyzer = true) {
        if (withAnalyzer) rig = std::make_unique<Rig>(polls);
        platform::SetProgramDir(ORVANE_BIN_DIR);
        frame.nextView = &view;
        frame.namedInterfaces[{&view, kProjectViewInterfaceName}] =
            static_cast<IOVProjectManagerView*>(&view);
        ProjectOptions options;
        options.deviceManager = &catalogue;
        project = std::make_unique<COVProject>(std::move(options));
        ASSERT_TRUE(project->Init(&frame)) << platform::WideToUtf8(project->InitError());
        // No bus assignment view is installed: the module keeps its default assignment.
        frame.nextView = nullptr;
        log = catalogue.Log();
        log->Clear();
        if (!withAnalyzer) return;
        logic = project->AddUserDevice(kLogicType);
        ASSERT_NE(logic, 0u);
        const uint32_t probe = project->AddUserDevice(kProbeType);
        ASSERT_NE(project->CreateLink(logic, probe), 0u);
        module = project->FindDevice(logic)->GetModule();
        ASSERT_TRUE(module);
        ASSERT_TRUE(module->GetOutBusDataId(L"MyBus0", &bus0));
        ASSERT_TRUE(module->GetOutBusDataId(L"MyBus1", &bus1));
        ASSERT_TRUE(WaitStatus(L"ONLINE")) << "the device scan binds the free analyzer";
        rawId = RawId();

        // Small captures through the driver's part of the property sheet.
        ASSERT_TRUE(module->Command(L""));
        ASSERT_FALSE(frame.sheets.empty());
        std::wstring error;
        EXPECT_TRUE(frame.sheets.back()->SetProperty(
            L"/INFO[@NAME=\"LOGIC\"]/ROOT/GROUP/SETUP[@NAME=\"MEMORYSIZE\"]", L"8K", &error))
            << platform::WideToUtf8(error);
        SetTrigger(kTriggerText);
    }
    void SetTrigger(const char* text) {
        const std::wstring tl =
            L"<INFO><TL VALUE=\"" + EscapeXmlText(platform::Utf8ToWide(text)) + L"\"/></INFO>";
        EXPECT_TRUE(module->OnMessage(132, 0, MessageArg::Text(tl.c_str()), MessageArg::Void()));
    }
    // Serves the frame's queued calls until the condition holds; the condition is looked at
    // every 20 ms, since what it watches does not always wake the frame.
    template <class Pred>
    bool Serve(Pred pred, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
            if (frame.ServeUntil(pred, 20ms)) return true;
        return pred();
    }
    std::wstring State() { return module->GetState(); }
    std::wstring Status() { return XmlAttribute(State(), L"/INFO/STATUSES/@VALUE"); }
    bool WaitStatus(const std::wstring& status, std::chrono::milliseconds limit = 20s) {
        return Serve([&] { return Status() == status; }, limit);
    }
    bool WaitIdle() {
        return Serve([&] { return project->GetRunState() <= RUN_READY; }, 20s);
    }
    uint32_t RawId() {
        std::wstring list;
        module->OnMessage(123, 0, MessageArg::OutText(&list), MessageArg::Void());
        return static_cast<uint32_t>(
            std::stoul(XmlAttribute(list, L"/DATALIST/DATA[@NAME='ROOTBUS']/@ID")));
    }
    size_t Count(const std::wstring& name) {
        size_t n = 0;
        for (const ProbeEvent& e : log->Events()) n += e.name == name;
        return n;
    }
    bool WaitEvents(const std::wstring& name, size_t count, std::chrono::milliseconds limit = 30s) {
        return Serve([&] { return Count(name) >= count; }, limit);
    }
    // The data events, without trigger points.
    std::vector<ProbeEvent> DataEvents() {
        std::vector<ProbeEvent> out;
        for (const ProbeEvent& e : log->Events())
            if (e.name != L"TRIGGER") out.push_back(e);
        return out;
    }
    static ProbeEvent Ev(const wchar_t* name, uint32_t id, int64_t at = 0) {
        ProbeEvent e;
        e.name = name;
        e.dataId = id;
        e.position = at;
        return e;
    }
    void ExpectCaptureInData(const sim::CaptureTruth& truth) {
        const drig::Runs raw = drig::ReadRuns(rawId);
        EXPECT_EQ(raw.starts, truth.runStarts);
        EXPECT_EQ(raw.values, truth.runValues);
        EXPECT_EQ(raw.end, truth.end);
        int64_t end = 0;
        EXPECT_EQ(Walk(bus0, &end), Expected(truth, 0xFFFF));
        EXPECT_EQ(end, truth.end);
        EXPECT_EQ(Walk(bus1), Expected(truth, 0x1));
    }

    // The installed tree is the program folder of everything loaded below.
    struct InstalledTree {
        InstalledTree() { platform::SetProgramDir(ORVANE_BIN_DIR); }
    } tree;
    FakeFrame frame;
    FakeProjectView view;
    Catalogue catalogue;
    std::unique_ptr<Rig> rig;
    std::unique_ptr<COVProject> project;
    ProbeLog* log = nullptr;
    uint32_t logic = 0, bus0 = 0, bus1 = 0, rawId = 0;
    IDevice* module = nullptr;
    fs::path folder = TestFolder();
};

TEST_F(CaptureProject, OneCaptureReachesTheConsumerAndTheBusSplitReaders) {
    ASSERT_NO_FATAL_FAILURE(Build(2));
    EXPECT_NE(bus0, bus1);
    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(WaitEvents(L"END", 2))
        << "the capture ends without the periodic refresh\n"
        << platform::WideToUtf8(State()) << "\nevents " << log->Events().size();
    const sim::CaptureTruth truth = rig->Truth();
    ASSERT_GT(truth.end, 0);
    const std::vector<ProbeEvent> expected{Ev(L"RESET", bus0),
                                           Ev(L"RESET", bus1),
                                           Ev(L"UPDATE", bus0, 0),
                                           Ev(L"UPDATE", bus1, 0),
                                           Ev(L"RESET", bus0),
                                           Ev(L"RESET", bus1),
                                           Ev(L"UPDATE", bus0, truth.end),
                                           Ev(L"UPDATE", bus1, truth.end),
                                           Ev(L"END", bus0, truth.end),
                                           Ev(L"END", bus1, truth.end)};
    EXPECT_EQ(DataEvents(), expected);
    ExpectCaptureInData(truth);

    // The trigger point of this capture, from its read-out.
    const std::wstring info = drig::ReadRuns(rawId).info;
    const double rate = std::stod(XmlAttribute(info, L"/DATA_INFO/@FREQUENCY"));
    std::vector<double> points;
    for (const ProbeEvent& e : log->Events())
        if (e.name == L"TRIGGER") points.push_back(e.seconds);
    ASSERT_FALSE(points.empty());
    EXPECT_DOUBLE_EQ(points.back(), static_cast<double>(truth.trigger) / rate);

    // Done and waiting; the project's stop ends the run.
    EXPECT_TRUE(WaitStatus(L"STOP"));
    EXPECT_EQ(XmlAttribute(State(), L"/INFO/MODLES/@VALUE"),
              L"TRIGGER;BUS_MANAGER;RUN;REPEAT_RUN;");
    ASSERT_TRUE(project->Stop());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(project->GetRunState(), RUN_READY);
    EXPECT_EQ(Status(), L"ONLINE");
}

TEST_F(CaptureProject, RepeatModeCapturesAgainUntilTheStop) {
    ASSERT_NO_FATAL_FAILURE(Build(2));
    ASSERT_TRUE(module->Command(L"REPEAT_RUN"));
    EXPECT_NE(XmlAttribute(State(), L"/INFO/MEDALS/@VALUE").find(L"REPEAT_RUN;"),
              std::wstring::npos);
    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(WaitEvents(L"END", 6)) << "three captures in a row";
    ASSERT_TRUE(project->Stop());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(project->GetRunState(), RUN_READY);
    ASSERT_TRUE(Serve([&] { return project->GetPendingCount() == 0; }, 10s))
        << "the asynchronous run returned";
    EXPECT_EQ(XmlAttribute(State(), L"/INFO/MEDALS/@VALUE").find(L"REPEAT_RUN"), std::wstring::npos)
        << "the stop clears repeat mode";
    // Whatever ended last, the data sets hold the capture the analyzer made last.
    ExpectCaptureInData(rig->Truth());
}

TEST_F(CaptureProject, StopDuringACaptureHaltsTheAnalyzerAndReadsNothing) {
    ASSERT_NO_FATAL_FAILURE(Build(1000000));  // a capture that does not end by itself
    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(WaitStatus(L"RUN"));
    ASSERT_TRUE(Serve([&] { return rig->Running(); }, 10s));
    ASSERT_TRUE(project->Stop());
    ASSERT_TRUE(WaitIdle()) << "the stop wakes the capture at once";
    EXPECT_FALSE(rig->Running()) << "halted";
    EXPECT_EQ(DataEvents(), (std::vector<ProbeEvent>{Ev(L"RESET", bus0), Ev(L"RESET", bus1)}));
    EXPECT_EQ(drig::ReadRuns(rawId).end, 0);
}

TEST_F(CaptureProject, UnpluggingDuringACaptureEndsItAndKeepsTheDataRead) {
    ASSERT_NO_FATAL_FAILURE(Build(20));
    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(WaitEvents(L"END", 2));
    const sim::CaptureTruth first = rig->Truth();
    ASSERT_TRUE(WaitStatus(L"STOP"));

    // The next capture, and the analyzer leaves while it runs.
    ASSERT_TRUE(module->Command(L"RUN"));
    ASSERT_TRUE(WaitStatus(L"RUN"));
    ASSERT_TRUE(Serve([&] { return rig->Running(); }, 10s));
    log->Clear();
    rig->simulator.Write({});
    ASSERT_TRUE(WaitEvents(L"END", 2, 10s)) << "the lost capture ends\n"
                                            << platform::WideToUtf8(State());
    EXPECT_EQ(DataEvents(), (std::vector<ProbeEvent>{
                                Ev(L"RESET", bus0), Ev(L"RESET", bus1),
                                Ev(L"UPDATE", bus0, first.end), Ev(L"UPDATE", bus1, first.end),
                                Ev(L"END", bus0, first.end), Ev(L"END", bus1, first.end)}))
        << "nothing is read out; the data already there is announced";
    ExpectCaptureInData(first);
    const std::wstring state = State();
    EXPECT_EQ(XmlAttribute(state, L"/INFO/STATUSES/@VALUE"), L"IDLE");
    EXPECT_NE(XmlAttribute(state, L"/INFO/MEDALS/@VALUE").find(L"ERROR;"), std::wstring::npos);
    EXPECT_NE(XmlAttribute(state, L"/INFO/MEDALS/@TIP").find(L"offline"), std::wstring::npos);

    ASSERT_TRUE(project->Stop());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(project->GetRunState(), RUN_READY);
}

// The data sets as text: the raw data set and both buses.
std::string DataText(uint32_t raw, uint32_t b0, uint32_t b1) {
    std::ostringstream out;
    for (uint32_t id : {raw, b0, b1}) {
        int64_t end = 0;
        const Runs runs = Walk(id, &end);
        out << "end " << end << " runs " << runs.size() << "\n";
        for (const auto& [at, value] : runs) out << at << " " << value << "\n";
    }
    return out.str();
}

TEST_F(CaptureProject, SavedWithTheCaptureAndReopenedInAFreshProcess) {
    ASSERT_NO_FATAL_FAILURE(Build(2));
    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(WaitEvents(L"END", 2));
    ASSERT_TRUE(WaitStatus(L"STOP"));
    ASSERT_TRUE(project->Stop());
    ASSERT_TRUE(WaitIdle());
    const std::string saved = DataText(rawId, bus0, bus1);
    ASSERT_NE(saved.find("end " + std::to_string(rig->Truth().end)), std::string::npos);

    const fs::path file = folder / "capture.ov";
    std::wstring error;
    ASSERT_TRUE(project->SaveToFile(file, &error)) << platform::WideToUtf8(error);
    // The module's own stream and the driver's part are in the node's container.
    const std::string bytes = FileBytes(file);
    for (const char* name :
         {"101/Thessen.xml", "101/Jarnel/DeviceParam.xml", "101/SourceDataManager/"})
        EXPECT_NE(bytes.find(name), std::string::npos) << name;

    const fs::path result = folder / "reopened.txt";
    tessaly_test::ServerProcess child(
        "/proc/self/exe", {"--gtest_filter=CaptureProject.ReopenedProjectDataForTheTestAbove"},
        {{kReopenVariable, file.string() + "|" + result.string()}});
    const std::optional<int> code = child.WaitExit(60000);
    ASSERT_TRUE(code.has_value()) << "the fresh process ends";
    EXPECT_EQ(*code, 0);
    std::ifstream in(result);
    const std::string reopened{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(reopened, saved);
}

// Runs only inside the fresh process of the test above: opens the file and writes its data.
TEST_F(CaptureProject, ReopenedProjectDataForTheTestAbove) {
    const char* request = getenv(kReopenVariable);
    if (!request) GTEST_SKIP() << "runs as the fresh process of the save test";
    const std::string text = request;
    const fs::path file = text.substr(0, text.find('|')), result = text.substr(text.find('|') + 1);
    ASSERT_NO_FATAL_FAILURE(Build(0, false));
    std::wstring error;
    ASSERT_TRUE(project->LoadFromFile(file, &error)) << platform::WideToUtf8(error);
    for (uint32_t id : project->NodeIds())
        if (project->NodeType(id) == kLogicType) module = project->FindDevice(id)->GetModule();
    ASSERT_TRUE(module);
    ASSERT_TRUE(module->GetOutBusDataId(L"MyBus0", &bus0));
    ASSERT_TRUE(module->GetOutBusDataId(L"MyBus1", &bus1));
    std::ofstream(result) << DataText(RawId(), bus0, bus1);
}

}  // namespace
