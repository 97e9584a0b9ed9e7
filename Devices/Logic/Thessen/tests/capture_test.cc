// The logic analyzer module in a whole project, without a window: a project with a logic
// analyzer node on a simulated analyzer (reached through the real device server on a port of
// the test's own) and a consumer node linked to its two output buses.  The user-interface
// thread is the test's thread; it never runs the periodic refresh during a capture, so every
// capture below ends by the module's own polling.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>

#include "Devices/Logic/Quillan/ServerClient.h"
#include "Devices/Logic/Simulator/register_model.h"
#include "Devices/Logic/Simulator/sixteen_model.h"
#include "Devices/Logic/Thessen/CatalogueItems.h"
#include "Devices/Logic/Thessen/tests/probe.h"
#include "Orvane/trigger/TriggerDevice.h"
#include "common/IVestrel.h"
#include "common/xml/XmlDom.h"
#include "platform/clock.h"
#include "platform/prompt.h"
#include "testsupport/CaptureProject.h"
#include "testsupport/DriverRig.h"
#include "testsupport/FakeBusView.h"
#include "testsupport/ProjectFixture.h"
#include "testsupport/ServerProcess.h"

// Data events print as "NAME id position" in failure messages.
inline void PrintTo(const ProbeEvent& e, std::ostream* out) {
    *out << platform::WideToUtf8(e.name) << " " << e.dataId << " " << e.position;
}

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
    // The item the next logic analyzer node is made from.
    void SetLogicItem(std::wstring item) { logicItem_ = std::move(item); }

private:
    std::wstring logicItem_;
    platform::Library thessen_, probe_;
};

// The simulated analyzer and the device server over it.
struct Rig : testsupport::SimulatedServer {
    explicit Rig(int polls) : Rig(std::vector<std::string>{Analyzer(polls)}) {}
    explicit Rig(const std::vector<std::string>& analyzers) : SimulatedServer(analyzers) {
        EXPECT_TRUE(listening);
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

// The runs of a data set walked with NextRun from position 0, and its end.  A reader may
// report the data end itself as a last step; no run starts there.
Runs Walk(uint32_t id, int64_t* end = nullptr) {
    Runs runs;
    IReadDataManager* r = nullptr;
    if (!drig::Factory()->OpenReadDataManager(id, &r) || !r) {
        ADD_FAILURE() << "no data set " << id;
        return runs;
    }
    const uint64_t mask = ~uint64_t(0);
    int64_t position = 0, dataEnd = 0;
    uint64_t value = 0;
    r->GetEnd(&dataEnd);
    if (r->GetValue(&mask, 0, &value)) {
        runs.emplace_back(0, value);
        for (value = 0; r->NextRun(&mask, &position, &value) && position < dataEnd; value = 0)
            runs.emplace_back(position, value);
    }
    if (end) *end = dataEnd;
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

using testsupport::FakeBusView;

class CaptureProject : public ::testing::Test, protected testsupport::CaptureProject {
protected:
    void TearDown() override {
        RunDownProject();
        rig.reset();
        fs::remove_all(folder);
    }

    // A project with the logic analyzer and the consumer, bound to the simulated analyzer,
    // with small captures and a trigger program.
    void Build(int polls, bool withAnalyzer = true) {
        if (withAnalyzer)
            rig = !analyzers.empty() ? std::make_unique<Rig>(analyzers)
                  : signals.empty()  ? std::make_unique<Rig>(polls)
                                     : std::make_unique<Rig>(std::vector<std::string>{
                                           drig::Analyzer(kAnalyzer, kJarnelType, "", signals)});
        platform::SetProgramDir(programDir);
        ProjectOptions options;
        options.deviceManager = &catalogue;
        ASSERT_TRUE(OpenProject(std::move(options)));
        // Unless a test brings one, no bus assignment view is installed: the module keeps its
        // default assignment.
        frame.nextView = busView;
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
        if (!analyzers.empty()) return;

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
        // A program handed over is no error: the driver compiles it at the start.
        EXPECT_EQ(XmlAttribute(State(), L"/INFO/MEDALS/@VALUE").find(L"ERROR"), std::wstring::npos);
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
    // The data messages of one capture that is read out, from the announcement of its read-out
    // on, for these buses.
    static std::vector<ProbeEvent> ReadOutEvents(const std::vector<uint32_t>& ids, int64_t end) {
        std::vector<ProbeEvent> out;
        for (const wchar_t* name : {L"UPDATE", L"RESET", L"UPDATE", L"END"}) {
            const bool first = out.empty();
            for (uint32_t id : ids) out.push_back(Ev(name, id, first ? 0 : end));
        }
        for (ProbeEvent& e : out)
            if (e.name == L"RESET") e.position = 0;
        return out;
    }
    // The output buses as the bus list shows them: (name, data id, mask value), in order.
    std::vector<std::tuple<std::wstring, uint32_t, uint32_t>> OutputBuses() {
        std::wstring list;
        module->OnMessage(123, 0, MessageArg::OutText(&list), MessageArg::Void());
        CXMLDOMDocumentHelpPtr doc;
        EXPECT_TRUE(doc.LoadXmlTextToDocument(list));
        std::vector<std::tuple<std::wstring, uint32_t, uint32_t>> out;
        for (const xmlNode* n : doc.SelectNodes(L"/DATALIST/DATA[@TYPE='' and @ID!='0']")) {
            std::wstring name, id, value;
            GetAttributeText(n, L"NAME", name);
            GetAttributeText(n, L"ID", id);
            GetAttributeText(n, L"VALUE", value);
            out.emplace_back(name, static_cast<uint32_t>(std::stoul(id)),
                             static_cast<uint32_t>(std::stoul(value)));
        }
        return out;
    }
    static bool DataSetOpen(uint32_t id) {
        IReadDataManager* r = nullptr;
        if (!drig::Factory()->OpenReadDataManager(id, &r) || !r) return false;
        drig::Factory()->CloseDataManager(id);
        return true;
    }
    std::wstring SheetAttribute(const wchar_t* property, const wchar_t* attribute) {
        std::wstring xml;
        EXPECT_TRUE(frame.sheets.back()->GetProperties(&xml));
        return XmlAttribute(xml, std::wstring(L"//SETUP[@NAME='") + property + L"']/@" + attribute);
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
    Catalogue catalogue;
    std::unique_ptr<Rig> rig;
    ProbeLog* log = nullptr;
    uint32_t logic = 0, bus0 = 0, bus1 = 0, rawId = 0;
    IDevice* module = nullptr;
    fs::path folder = TestFolder();
    IView* busView = nullptr;            // the bus assignment view the module opens
    std::vector<std::string> analyzers;  // the simulator's analyzers, when not the default
    std::string signals;  // the signal script of the one analyzer, when not the default

    fs::path programDir = ORVANE_BIN_DIR;  // the program folder the project runs from

    void WaitForATriggerThatNeverComes(const std::wstring& limit, int64_t waited, bool halted);
    enum class FolderFault { kFull, kReadOnly };
    void CaptureWithAFailingDataFolder(FolderFault fault);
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

// A compressed capture whose trigger the read-out cannot place (an untriggered one whose
// oldest memory word is a repeat word) reports no trigger point, not the one of the capture
// before it.
TEST_F(CaptureProject, ACaptureWithoutAKnownTriggerPostsNoTriggerPoint) {
    // Runs of one and of two samples: the memory holds sample, sample, repeat, ...; an
    // untriggered capture of this length leaves a repeat word oldest in the ring.
    signals =
        "<SIGNALS SEED=\"3\" POLLS=\"2\" KEEP_TRUTH=\"1\" LENGTH=\"40009\">"
        "<CLOCK CHANNEL=\"0\" PERIOD=\"3\" HIGH=\"1\"/></SIGNALS>";
    ASSERT_NO_FATAL_FAILURE(Build(2));
    std::wstring error;
    ASSERT_TRUE(frame.sheets.back()->SetProperty(
        L"/INFO[@NAME=\"LOGIC\"]/ROOT/GROUP/SETUP[@NAME=\"COMPRESS\"]", L"1", &error))
        << platform::WideToUtf8(error);
    auto triggerPoints = [&] {
        std::vector<double> points;
        for (const ProbeEvent& e : log->Events())
            if (e.name == L"TRIGGER") points.push_back(e.seconds);
        return points;
    };

    SetTrigger("step0:if(bus[1]==1){goto trigger;}");
    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(WaitEvents(L"END", 2)) << platform::WideToUtf8(State());
    const sim::CaptureTruth first = rig->Truth();
    ASSERT_GE(first.trigger, 0);
    const double rate =
        std::stod(XmlAttribute(drig::ReadRuns(rawId).info, L"/DATA_INFO/@FREQUENCY"));
    EXPECT_EQ(triggerPoints(), std::vector<double>{static_cast<double>(first.trigger) / rate});
    ASSERT_TRUE(WaitStatus(L"STOP"));

    // Channel 1 never goes high: the capture wraps untriggered.
    log->Clear();
    SetTrigger("step0:if(bus[2]==1){goto trigger;}");
    ASSERT_TRUE(module->Command(L"RUN"));
    ASSERT_TRUE(WaitEvents(L"END", 2)) << platform::WideToUtf8(State());
    const sim::CaptureTruth second = rig->Truth();
    ASSERT_EQ(second.trigger, -1) << "the oldest word of the ring is a repeat word";
    ExpectCaptureInData(second);
    EXPECT_EQ(XmlAttribute(drig::ReadRuns(rawId).info, L"/DATA_INFO/@TRIGPOS"), L"");
    EXPECT_EQ(triggerPoints(), std::vector<double>{});
    ASSERT_TRUE(project->Stop());
    ASSERT_TRUE(WaitIdle());
}

// The project's trigger node: the analyzer registered at its opening; choosing the bus value
// trigger sends its text, which the driver compiles at the next start into the image the
// analyzer holds for the capture.
TEST_F(CaptureProject, TheTriggerNodesChoiceIsTheAnalyzersTrigger) {
    ASSERT_NO_FATAL_FAILURE(Build(2));
    auto* trigger = dynamic_cast<COVTriggerDevice*>(project->FindDevice(2));
    ASSERT_NE(trigger, nullptr);
    ASSERT_NE(trigger->FindEntry(logic), nullptr) << "the analyzer registered";
    EXPECT_EQ(trigger->FindEntry(logic)->model, L"Jarnel");
    const std::vector<uint32_t> base = trigger->ItemIds(L"BaseTrigger", L"LOGIC");
    CTriggerBuilder* value = nullptr;
    for (uint32_t id : base)
        if (trigger->Builder(id)->caption == L"总线值触发") value = trigger->Builder(id);
    ASSERT_NE(value, nullptr);
    CXMLDocument& sheet = value->Properties();
    const XmlNodeId bus = sheet.FindByPath(L"//BUS[@NAME=\"P_BUS\"]");
    ASSERT_TRUE(sheet.SetAttribute(bus, L"BUSMASK", L"15"));
    ASSERT_TRUE(sheet.SetAttribute(bus, L"VALUE", L""));
    ASSERT_TRUE(
        sheet.SetAttribute(sheet.FindByPath(L"//PARAM[@NAME=\"P_VALUE\"]"), L"VALUE", L"6"));
    trigger->OnItemEvent(value->itemId, L"ItemClick");
    ASSERT_EQ(trigger->FindEntry(logic)->builder, value)
        << platform::WideToUtf8(trigger->LastCheckError()) << "\n"
        << platform::WideToUtf8(CheckText(*value)) << "\n"
        << platform::WideToUtf8(value->GetPropertyXml());

    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(WaitEvents(L"END", 2)) << platform::WideToUtf8(State());
    const sim::CaptureTruth truth = rig->Truth();
    // The analyzer holds the image of the node's text, compiled for the capture's rate.
    const std::wstring info = drig::ReadRuns(rawId).info;
    TriggerCompileRequest compile;
    compile.text = platform::WideToUtf8(CheckText(*value));
    compile.rate = std::stod(XmlAttribute(info, L"/DATA_INFO/@FREQUENCY"));
    // The trigger node checked the text at the rate the analyzer samples at.
    EXPECT_DOUBLE_EQ(trigger->FindEntry(logic)->rate, compile.rate);
    const TriggerCompileResult image = CompileTriggerText(compile);
    ASSERT_TRUE(image.ok) << platform::WideToUtf8(image.error);
    auto a = drig::FindAnalyzer(kAnalyzer);
    ASSERT_TRUE(a);
    const std::string held = static_cast<sim::RegisterAnalyzer&>(*a).State().triggerProgram;
    EXPECT_EQ(held, std::string(image.image.begin(), image.image.end()));
    compile.text = kTriggerText;  // what the analyzer held before
    const TriggerCompileResult before = CompileTriggerText(compile);
    ASSERT_TRUE(before.ok);
    EXPECT_NE(held, std::string(before.image.begin(), before.image.end()));
    ASSERT_TRUE(project->Stop());
    ASSERT_TRUE(WaitIdle());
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
    EXPECT_TRUE(WaitStatus(L"IDLE")) << "the analyzer is seen to be gone";
    const std::wstring state = State();
    EXPECT_NE(XmlAttribute(state, L"/INFO/MEDALS/@VALUE").find(L"ERROR;"), std::wstring::npos);
    // As the timing falls, the analyzer leaves while the capture runs (it goes offline, or
    // the driver reports it lost) or while it starts.
    const std::wstring tip = XmlAttribute(state, L"/INFO/MEDALS/@TIP");
    EXPECT_TRUE(tip.find(L"offline") != std::wstring::npos ||
                tip.find(L"was lost") != std::wstring::npos ||
                tip.find(L"did not start") != std::wstring::npos)
        << platform::WideToUtf8(tip);

    ASSERT_TRUE(project->Stop());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(project->GetRunState(), RUN_READY);
}

TEST_F(CaptureProject, ChangedAssignmentRebuildsTheOutputBuses) {
    FakeBusView view;
    busView = &view;
    ASSERT_NO_FATAL_FAILURE(Build(2));
    ASSERT_TRUE(view.callback) << "the module gave the view its callback";
    EXPECT_NE(view.text.find(L"MyBus0"), std::wstring::npos) << "and its assignment";
    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(WaitEvents(L"END", 2));
    ASSERT_TRUE(WaitStatus(L"STOP"));
    const sim::CaptureTruth truth = rig->Truth();

    // Each step commits buses.  The output buses keep the order they were first made in;
    // `keeps` gives for each the index of the bus of the step before whose data set it keeps,
    // or -1 for a new data set.
    struct Step {
        const char* what;
        const wchar_t* buses;
        std::vector<std::pair<std::wstring, uint32_t>> expected;  // name, mask
        std::vector<int> keeps;
    };
    const Step steps[] = {
        {"a new mask keeps the data set",
         L"<BUS NAME=\"MyBus0\" VALUE=\"0F 00 00 00\" WIDTH=\"4\"/>"
         L"<BUS NAME=\"MyBus1\" VALUE=\"01 00 00 00\" WIDTH=\"1\"/>",
         {{L"MyBus0", 0xF}, {L"MyBus1", 1}},
         {0, 1}},
        {"a new name makes a new data set",
         L"<BUS NAME=\"Data\" VALUE=\"0F 00 00 00\" WIDTH=\"4\"/>"
         L"<BUS NAME=\"MyBus1\" VALUE=\"01 00 00 00\" WIDTH=\"1\"/>",
         {{L"MyBus1", 1}, {L"Data", 0xF}},
         {1, -1}},
        {"two buses of one name",
         L"<BUS NAME=\"Dup\" VALUE=\"02 00 00 00\" WIDTH=\"1\"/>"
         L"<BUS NAME=\"Dup\" VALUE=\"04 00 00 00\" WIDTH=\"1\"/>",
         {{L"Dup", 2}, {L"Dup", 4}},
         {-1, -1}},
        {"are matched one by one; a third of that name is new",
         L"<BUS NAME=\"Dup\" VALUE=\"02 00 00 00\" WIDTH=\"1\"/>"
         L"<BUS NAME=\"Dup\" VALUE=\"08 00 00 00\" WIDTH=\"1\"/>"
         L"<BUS NAME=\"Dup\" VALUE=\"F0 00 00 00\" WIDTH=\"4\"/>",
         {{L"Dup", 2}, {L"Dup", 8}, {L"Dup", 0xF0}},
         {0, 1, -1}},
        {"no buses", L"", {}, {}},
    };
    std::vector<uint32_t> before{bus0, bus1}, beforeMasks{0xFFFF, 1};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        log->Clear();
        ASSERT_NO_FATAL_FAILURE(view.Commit(step.buses));
        const auto buses = OutputBuses();
        ASSERT_EQ(buses.size(), step.expected.size());
        std::vector<uint32_t> ids, masks, changed;
        for (size_t i = 0; i < buses.size(); ++i) {
            const auto& [name, id, mask] = buses[i];
            EXPECT_EQ(name, step.expected[i].first);
            EXPECT_EQ(mask, step.expected[i].second);
            const int kept = step.keeps[i];
            if (kept >= 0) {
                EXPECT_EQ(id, before[kept]) << "bus " << i;
            } else {
                EXPECT_EQ(std::count(before.begin(), before.end(), id), 0) << "bus " << i;
            }
            // The node finds a bus's data set by its name, so of buses of one name only the
            // first reaches the consumer.
            const std::wstring& busName = name;  // a binding itself cannot be captured
            const bool first = std::none_of(buses.begin(), buses.begin() + i, [&](const auto& b) {
                return std::get<0>(b) == busName;
            });
            if (first && (kept < 0 || beforeMasks[kept] != mask)) changed.push_back(id);
            // Every bus reads the capture through its own mask at once.
            EXPECT_EQ(Walk(id), Expected(truth, mask)) << "bus " << i;
            ids.push_back(id);
            masks.push_back(mask);
        }
        for (uint32_t id : before) {
            if (std::count(ids.begin(), ids.end(), id) == 0) {
                EXPECT_FALSE(DataSetOpen(id)) << "the data set of a dropped bus is closed";
            }
        }
        // The consumer is told what the new and changed buses hold now.
        std::vector<ProbeEvent> expected;
        for (uint32_t id : changed) expected.push_back(Ev(L"RESET", id));
        for (uint32_t id : changed) expected.push_back(Ev(L"UPDATE", id, truth.end));
        for (uint32_t id : changed) expected.push_back(Ev(L"END", id, truth.end));
        Serve([&] { return DataEvents().size() >= expected.size(); }, 2s);
        EXPECT_EQ(DataEvents(), expected);
        // The node read the output buses again.
        CXMLDOMDocumentHelpPtr info;
        ASSERT_TRUE(info.LoadXmlTextToDocument(module->GetInfo()));
        EXPECT_EQ(info.SelectNodes(L"/INFO/OUTBUSES/OUTBUS").size(), ids.size());
        before = ids;
        beforeMasks = masks;
    }

    // The next capture reaches the buses of the assignment.
    ASSERT_NO_FATAL_FAILURE(view.Commit(L"<BUS NAME=\"A\" VALUE=\"03 00 00 00\" WIDTH=\"2\"/>"));
    const uint32_t a = std::get<1>(OutputBuses().at(0));
    log->Clear();
    ASSERT_TRUE(module->Command(L"RUN"));
    ASSERT_TRUE(WaitEvents(L"END", 1));
    const sim::CaptureTruth next = rig->Truth();
    EXPECT_EQ(DataEvents(), ReadOutEvents({a}, next.end));
    EXPECT_EQ(Walk(a), Expected(next, 3));
}

TEST_F(CaptureProject, StopCommandHaltsTheCaptureAndReadsOutWhatWasCaptured) {
    ASSERT_NO_FATAL_FAILURE(Build(1000000));  // a capture that does not end by itself
    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(WaitStatus(L"RUN"));
    ASSERT_TRUE(Serve([&] { return rig->Running(); }, 10s));
    log->Clear();
    ASSERT_TRUE(module->Command(L"STOP"));
    ASSERT_TRUE(WaitEvents(L"END", 2, 10s)) << platform::WideToUtf8(State());
    EXPECT_FALSE(rig->Running()) << "halted";
    const sim::CaptureTruth truth = rig->Truth();
    ASSERT_GT(truth.end, 0);
    EXPECT_EQ(DataEvents(), ReadOutEvents({bus0, bus1}, truth.end));
    ExpectCaptureInData(truth);

    // The run waits for the next "RUN"; "STOP" while waiting does nothing.
    ASSERT_TRUE(WaitStatus(L"STOP"));
    EXPECT_EQ(XmlAttribute(State(), L"/INFO/MEDALS/@VALUE").find(L"ERROR"), std::wstring::npos);
    log->Clear();
    ASSERT_TRUE(module->Command(L"STOP"));
    EXPECT_FALSE(Serve([&] { return !DataEvents().empty() || rig->Running(); }, 500ms));
    EXPECT_EQ(Status(), L"STOP");
    EXPECT_EQ(project->GetRunState(), RUN_RUNNING);
}

// A capture waits for its trigger as long as it takes, unless the module's catalogue item
// sets CAPTURE_LIMIT (seconds); then it is halted and read out when the limit has passed.
// `limit` is the item's CAPTURE_LIMIT (empty for none); `waited` the seconds the program's
// clock moves on while the capture waits.
void CaptureProject::WaitForATriggerThatNeverComes(const std::wstring& limit, int64_t waited,
                                                   bool halted) {
    CaptureProject& t = *this;
    static std::atomic<int64_t> ahead{0};  // seconds the clock runs ahead of the system's
    ahead = 0;
    platform::ScopedWallClock clock(platform::WallClock(
        [] { return std::chrono::system_clock::now() + std::chrono::seconds(ahead.load()); }));
    if (!limit.empty())
        t.catalogue.SetLogicItem(
            L"<ITEM NAME=\"100001\" TYPE=\"LOGIC\" CAPTION=\"LA\" "
            L"PATH=\"Devices\\Logic\\Thessen.dll\" "
            L"DEVICEPATH=\"Devices\\Logic\\Jarnel\\Jarnel.dll\" "
            L"DEVTYPE=\"4622\" CAPTURE_LIMIT=\"" +
            limit + L"\"/>");
    ASSERT_NO_FATAL_FAILURE(t.Build(1000000));  // a capture that does not end by itself
    ASSERT_TRUE(t.project->Run());
    ASSERT_TRUE(t.WaitStatus(L"RUN"));
    ASSERT_TRUE(t.Serve([&] { return t.rig->Running(); }, 10s));
    ahead = waited;
    // The run looks at the clock every 100 ms: a halted capture is read out soon after; one
    // that goes on is watched for a while.  The run reads the clock first when it begins to
    // wait, which on a loaded machine can be after the analyzer already runs: the clock then
    // moves on again until the halt is seen.
    if (halted) {
        const auto end = std::chrono::steady_clock::now() + 30s;
        bool ended = false;
        while (!(ended = t.WaitEvents(L"END", 2, 500ms)) && std::chrono::steady_clock::now() < end)
            ahead += waited;
        EXPECT_TRUE(ended);
    } else {
        EXPECT_FALSE(t.WaitEvents(L"END", 2, 2s));
    }
    EXPECT_EQ(t.rig->Running(), !halted);
    const std::wstring tip = XmlAttribute(t.State(), L"/INFO/MEDALS/@TIP");
    if (halted) {
        EXPECT_NE(tip.find(L"did not end within " + limit + L" s"), std::wstring::npos)
            << platform::WideToUtf8(tip);
        t.ExpectCaptureInData(t.rig->Truth());
    } else {
        EXPECT_EQ(t.Status(), L"RUN");
        EXPECT_EQ(tip, L"");
    }
    ASSERT_TRUE(t.project->Stop());
    ASSERT_TRUE(t.WaitIdle());
}

TEST_F(CaptureProject, ACaptureWaitsForItsTriggerWithoutALimit) {
    WaitForATriggerThatNeverComes(L"", 7200, false);
}

TEST_F(CaptureProject, ACaptureIsHaltedAtTheLimitItsItemSets) {
    WaitForATriggerThatNeverComes(L"60", 61, true);
}

// A folder no file can be made in, for the user the tests run as: its mode forbids writing,
// and for root, whom the mode does not bind, it is made immutable as well.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(fs::path folder) : folder_(std::move(folder)) {
        fs::create_directories(folder_);
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
        if (Writable() && SetImmutable(true)) immutable_ = true;
    }
    ~ReadOnlyFolder() {
        if (immutable_) SetImmutable(false);
        fs::permissions(folder_, fs::perms::owner_all);
    }
    // False when neither way keeps files out (a file system without the immutable flag).
    bool Holds() { return !Writable(); }

private:
    bool Writable() {
        const fs::path probe = folder_ / "probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return false;
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
    }
    bool SetImmutable(bool on) {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }
    fs::path folder_;
    bool immutable_ = false;
};

// The largest file this process may write, for the lifetime of the object: writing past it
// fails as on a full disk (EFBIG instead of a signal).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        signal_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        ::signal(SIGXFSZ, signal_);
    }

private:
    rlimit before_{};
    sighandler_t signal_ = SIG_DFL;
};

// The folder of temporary capture data fails while a capture is read out: captured data
// beyond the memory budget has nowhere to go.  The read-out ends at once, the capture keeps
// what was stored, and the user is told why.
void CaptureProject::CaptureWithAFailingDataFolder(FolderFault fault) {
    // The program folder: the installed tree with a "config.ini" of its own that keeps 1 MiB
    // of captured data in memory and puts the rest into the test's folder.
    const fs::path data = folder / "data";
    programDir = folder / "bin";
    fs::create_directories(programDir);
    for (const fs::directory_entry& e : fs::directory_iterator(ORVANE_BIN_DIR))
        fs::create_directory_symlink(e.path(), programDir / e.path().filename());
    std::ofstream(programDir / "config.ini")
        << "[MEMORY]\nDATA_MEMORY_MB=1\n[PATH]\nTEMP_PATH=" << data.string() << "\n";
    std::optional<ReadOnlyFolder> readOnly;
    if (fault == FolderFault::kReadOnly) {
        readOnly.emplace(data);
        if (!readOnly->Holds()) GTEST_SKIP() << "no folder here keeps files out";
    } else {
        fs::create_directories(data);
    }
    struct Box {
        std::wstring caption, text;
    };
    std::mutex boxLock;
    std::vector<Box> boxes;
    platform::ScopedPromptHandler prompt([&](const platform::PromptRequest& r) {
        std::lock_guard<std::mutex> g(boxLock);
        boxes.push_back({r.caption, r.text});
        return IDOK;
    });
    // A change at every sample: a run per sample, 12 bytes each.
    signals =
        "<SIGNALS SEED=\"5\" POLLS=\"2\" KEEP_TRUTH=\"1\"><CLOCK CHANNEL=\"0\" PERIOD=\"2\"/>"
        "<COUNTER FIRST=\"1\" LAST=\"4\" PERIOD=\"64\"/></SIGNALS>";
    ASSERT_NO_FATAL_FAILURE(Build(2));
    std::wstring error;
    ASSERT_TRUE(frame.sheets.back()->SetProperty(
        L"/INFO[@NAME=\"LOGIC\"]/ROOT/GROUP/SETUP[@NAME=\"MEMORYSIZE\"]", L"1M", &error))
        << platform::WideToUtf8(error);
    std::optional<FileSizeLimit> full;
    if (fault == FolderFault::kFull) full.emplace(3 << 20);

    // In repeat mode: the capture that failed is the last one.
    ASSERT_TRUE(module->Command(L"REPEAT_RUN"));
    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(WaitEvents(L"END", 2, 20s)) << "the read-out ends at once\n"
                                            << platform::WideToUtf8(State());
    full.reset();
    const sim::CaptureTruth truth = rig->Truth();
    ASSERT_GT(truth.end, 1000000);

    // What was stored is the beginning of the capture, and the consumer was told of it.
    const drig::Runs raw = drig::ReadRuns(rawId);
    ASSERT_GT(raw.end, 0);
    EXPECT_LT(raw.end, truth.end);
    ASSERT_LE(raw.starts.size(), truth.runStarts.size());
    EXPECT_TRUE(std::equal(raw.starts.begin(), raw.starts.end(), truth.runStarts.begin()));
    EXPECT_TRUE(std::equal(raw.values.begin(), raw.values.end(), truth.runValues.begin()));
    EXPECT_EQ(raw.starts.back() + 1, raw.end) << "every stored run is whole";
    EXPECT_EQ(log->Events().back().name, L"END");
    EXPECT_EQ(log->Events().back().position, raw.end);

    // The box says why, and so does the node.
    {
        std::lock_guard<std::mutex> g(boxLock);
        ASSERT_EQ(boxes.size(), 1u);
        const std::wstring& text = boxes[0].text;
        EXPECT_NE(text.find(std::to_wstring(raw.end)), std::wstring::npos)
            << platform::WideToUtf8(text);
        EXPECT_NE(text.find(L"创建内存映射文件失败"), std::wstring::npos)
            << platform::WideToUtf8(text);
        EXPECT_NE(text.find(platform::PathToWide(data)), std::wstring::npos)
            << platform::WideToUtf8(text);
    }
    const std::wstring state = State();
    EXPECT_NE(XmlAttribute(state, L"/INFO/MEDALS/@VALUE").find(L"ERROR;"), std::wstring::npos);
    EXPECT_NE(XmlAttribute(state, L"/INFO/MEDALS/@TIP").find(L"创建内存映射文件失败"),
              std::wstring::npos);
    // The run waits for the user; stopping ends it at once.
    ASSERT_TRUE(WaitStatus(L"STOP"));
    EXPECT_EQ(XmlAttribute(State(), L"/INFO/MEDALS/@VALUE").find(L"REPEAT_RUN"), std::wstring::npos)
        << "repeat mode ended";
    EXPECT_FALSE(Serve([&] { return rig->Running(); }, 500ms)) << "no capture follows";
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(project->Stop());
    ASSERT_TRUE(WaitIdle());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
}

TEST_F(CaptureProject, ACaptureWhoseDataFolderIsFullKeepsWhatWasStoredAndSaysWhy) {
    CaptureWithAFailingDataFolder(FolderFault::kFull);
}

TEST_F(CaptureProject, ACaptureWhoseDataFolderIsReadOnlyKeepsWhatWasStoredAndSaysWhy) {
    CaptureWithAFailingDataFolder(FolderFault::kReadOnly);
}

TEST_F(CaptureProject, AnalyzerChoiceIsRefusedDuringACapture) {
    ASSERT_NO_FATAL_FAILURE(Build(30));
    ASSERT_TRUE(Serve(
        [&] {
            return SheetAttribute(L"HARDWARE_ID", L"OPTIONS") == std::to_wstring(kAnalyzer) + L";0";
        },
        5s));
    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(WaitStatus(L"RUN"));
    ASSERT_TRUE(Serve([&] { return rig->Running(); }, 10s));
    EXPECT_EQ(SheetAttribute(L"HARDWARE_ID", L"ENABLE"), L"0");
    std::wstring error;
    EXPECT_FALSE(frame.sheets.back()->SetProperty(
        L"/INFO[@NAME=\"LOGIC\"]/SETUPS[@NAME=\"BASE_INFO\"]/SETUP[@NAME=\"HARDWARE_ID\"]", L"1",
        &error));
    EXPECT_NE(error.find(L"capture"), std::wstring::npos) << platform::WideToUtf8(error);
    EXPECT_EQ(SheetAttribute(L"HARDWARE_ID", L"VALUE"), L"0") << "the old choice is shown";

    // The capture goes on with the same analyzer and is read out whole.
    ASSERT_TRUE(WaitEvents(L"END", 2, 20s)) << platform::WideToUtf8(State());
    ExpectCaptureInData(rig->Truth());
    ASSERT_TRUE(WaitStatus(L"STOP"));
    EXPECT_EQ(XmlAttribute(State(), L"/INFO/MEDALS/@VALUE").find(L"ERROR"), std::wstring::npos);
    EXPECT_EQ(SheetAttribute(L"HARDWARE_ID", L"ENABLE"), L"1");
}

// The device server killed during a capture forgets every lock; once it is back the module
// takes its analyzer's lock again and says that the server was lost, so that a second program
// cannot take the analyzer; the capture, its stop and the next capture go on as before.
TEST_F(CaptureProject, TheDeviceServerKilledDuringACaptureGetsTheLockBackWhenItReturns) {
    ASSERT_NO_FATAL_FAILURE(Build(1000000));  // a capture that does not end by itself
    auto inUse = [&] {
        quillan::ServerClient client(rig->port, tessaly_test::InstalledServer());
        std::wstring info;
        return client.GetDeviceInfo(kAnalyzer, info) &&
               info.find(L"<ISUSING>1</ISUSING>") != std::wstring::npos;
    };
    ASSERT_TRUE(inUse());
    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(WaitStatus(L"RUN"));
    ASSERT_TRUE(Serve([&] { return rig->Running(); }, 10s));

    rig->server.reset();  // killed
    Serve([] { return false; }, 1500ms);
    rig->server =
        tessaly_test::StartSimulatedServer(rig->port, rig->simulator.file(), rig->simulator.dir());
    ASSERT_TRUE(tessaly_test::WaitListening(rig->port));
    EXPECT_TRUE(Serve(inUse, 10s)) << "the module took its lock again";
    EXPECT_TRUE(Serve(
        [&] {
            return XmlAttribute(State(), L"/INFO/MEDALS/@TIP").find(L"device server was lost") !=
                   std::wstring::npos;
        },
        5s))
        << platform::WideToUtf8(State());
    quillan::ServerClient second(rig->port, tessaly_test::InstalledServer());
    std::wstring reply;
    EXPECT_FALSE(second.LockDevice(kAnalyzer, reply)) << "a second program cannot take it";
    EXPECT_TRUE(rig->Running()) << "the capture goes on";

    log->Clear();
    ASSERT_TRUE(module->Command(L"STOP"));
    ASSERT_TRUE(WaitEvents(L"END", 2, 10s)) << platform::WideToUtf8(State());
    ExpectCaptureInData(rig->Truth());
    ASSERT_TRUE(WaitStatus(L"STOP"));
    log->Clear();
    ASSERT_TRUE(module->Command(L"RUN"));
    ASSERT_TRUE(Serve([&] { return rig->Running(); }, 10s)) << "the next capture starts";
    ASSERT_TRUE(module->Command(L"STOP"));
    ASSERT_TRUE(WaitEvents(L"END", 2, 10s)) << platform::WideToUtf8(State());
    ExpectCaptureInData(rig->Truth());
    EXPECT_TRUE(inUse());

    // A server that lets the analyzer go unseen (freed from a hardware list, or restarted
    // between two scans) has it locked again as well.
    EXPECT_TRUE(second.UnlockDevice(kAnalyzer, reply));
    EXPECT_TRUE(Serve(
        [&] {
            return inUse() &&
                   XmlAttribute(State(), L"/INFO/MEDALS/@TIP").find(L"let the analyzer go") !=
                       std::wstring::npos;
        },
        5s))
        << platform::WideToUtf8(State());
}

// A 16-channel analyzer reports itself lost when another kind of analyzer answers on its
// position; the module then binds another analyzer of its type the server offers, although
// the lost one is still listed first.
TEST_F(CaptureProject, LostAnalyzerIsReplacedByAnotherOneWhenNotCapturing) {
    constexpr uint32_t kSixteen = 0x20, kOther = 0x1002;
    catalogue.SetLogicItem(
        L"<ITEM NAME=\"100001\" TYPE=\"LOGIC\" CAPTION=\"LA\" PATH=\"Devices\\Logic\\Thessen.dll\" "
        L"DEVICEPATH=\"Devices\\Logic\\Nustek\\Mervok.dll\" DEVTYPE=\"32\"/>");
    analyzers = {drig::Analyzer(kAnalyzer, kSixteen)};
    ASSERT_NO_FATAL_FAILURE(Build(0));
    ASSERT_TRUE(module->Command(L""));
    const std::wstring lost = std::to_wstring(kAnalyzer), other = std::to_wstring(kOther);
    ASSERT_TRUE(
        Serve([&] { return SheetAttribute(L"HARDWARE_ID", L"OPTIONS") == lost + L";0"; }, 5s));
    rig->simulator.Write(
        {drig::Analyzer(kAnalyzer, kJarnelType), drig::Analyzer(kOther, kSixteen)});
    // The option the sheet shows as chosen.
    auto bound = [&] {
        std::wstringstream options(SheetAttribute(L"HARDWARE_ID", L"OPTIONS"));
        const std::wstring index = SheetAttribute(L"HARDWARE_ID", L"VALUE");
        std::wstring option;
        for (int i = 0; std::getline(options, option, L';'); ++i)
            if (std::to_wstring(i) == index) return option;
        return std::wstring();
    };
    EXPECT_TRUE(Serve([&] { return Status() == L"ONLINE" && bound() == other; }, 10s))
        << "bound to the other analyzer, not " << platform::WideToUtf8(bound());
    // The replacement captures.
    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(WaitEvents(L"END", 2)) << platform::WideToUtf8(State());
    const auto a = drig::FindAnalyzer(kOther);
    ASSERT_TRUE(a);
    EXPECT_GT(static_cast<sim::SixteenChannelAnalyzer&>(*a).State().truth.end, 0);
}

// ---- every model as a user picks it ---------------------------------------------------------

// A model in one of its channel modes (0 all channels, 1 half channels, 2 high-speed).
struct ModelCase {
    const ModelRecord* model;
    int channelMode;
};

std::vector<ModelCase> EveryModelCase() {
    std::vector<ModelCase> cases;
    for (const ModelRecord& m : AllModels()) {
        for (int mode = 0; mode < m.channelModeCount; ++mode) cases.push_back({&m, mode});
    }
    return cases;
}

void PrintTo(const ModelCase& c, std::ostream* out) {
    *out << platform::WideToUtf8(c.model->name) << " in channel mode " << c.channelMode;
}

std::string CaseName(const ::testing::TestParamInfo<ModelCase>& info) {
    static const char* const kModes[] = {"", "_HalfChannels", "_HighSpeed"};
    return platform::WideToUtf8(info.param.model->name) + kModes[info.param.channelMode];
}

// The installed simulator file's analyzers, their captures short and their truth kept.
std::vector<std::string> InstalledAnalyzers() {
    std::ifstream in(fs::path(ORVANE_BIN_DIR) / "Devices/Logic/Simulator.xml");
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> analyzers;
    for (size_t at = text.find("<ANALYZER"); at != std::string::npos;
         at = text.find("<ANALYZER", at + 1)) {
        const size_t end = text.find("</ANALYZER>", at);
        if (end == std::string::npos) break;
        std::string a =
            std::regex_replace(text.substr(at, end + 11 - at), std::regex(" POLLS=\"[0-9]+\""), "");
        const size_t signals = a.find("<SIGNALS ");
        if (signals != std::string::npos) a.insert(signals + 9, "KEEP_TRUTH=\"1\" POLLS=\"2\" ");
        analyzers.push_back(std::move(a));
    }
    return analyzers;
}

// The project's own device manager over the installed catalogue: the user adds the model's
// entry to a project; its device scan, fed by the real device server over the installed
// simulated analyzers (one of every model), binds that model's analyzer; the capture reaches
// the output buses' readers and the analyzer holds the trigger image of the model's family.
class EveryModel : public ::testing::TestWithParam<ModelCase>,
                   protected testsupport::CaptureProject {
protected:
    void SetUp() override {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        ASSERT_TRUE(server.listening);
        ASSERT_TRUE(OpenProject(ProjectOptions{}));
    }
    void TearDown() override { RunDownProject(); }
    std::wstring Status() { return XmlAttribute(module->GetState(), L"/INFO/STATUSES/@VALUE"); }
    std::wstring Sheet(const wchar_t* property, const wchar_t* attribute) {
        std::wstring xml;
        EXPECT_TRUE(frame.sheets.back()->GetProperties(&xml));
        return XmlAttribute(xml, std::wstring(L"//SETUP[@NAME='") + property + L"']/@" + attribute);
    }
    bool Set(const wchar_t* setting, const wchar_t* value) {
        std::wstring error;
        const bool done = frame.sheets.back()->SetProperty(
            (std::wstring(L"/INFO[@NAME=\"LOGIC\"]/ROOT/GROUP/SETUP[@NAME=\"") + setting + L"\"]")
                .c_str(),
            value, &error);
        EXPECT_TRUE(done) << platform::WideToUtf8(setting) << ": " << platform::WideToUtf8(error);
        return done;
    }
    // The simulated analyzer of the model: its id in the installed file.
    uint32_t AnalyzerOf(const ModelRecord& m) {
        quillan::ServerClient client(server.port, tessaly_test::InstalledServer());
        std::wstring list;
        EXPECT_TRUE(client.Update());
        EXPECT_TRUE(client.GetDeviceList(list));
        CXMLDOMDocumentHelpPtr doc;
        doc.LoadXmlTextToDocument(list);
        for (const xmlNode* n : doc.SelectNodes(L"/DEVICE_LIST/DEVICE_ID")) {
            std::wstring info;
            const uint32_t key = static_cast<uint32_t>(std::stoul(GetNodeTextValue(n)));
            client.GetDeviceInfo(key, info);
            if (XmlAttribute(info, L"/DEVICE_INFO/DEVICE_TYPE") == std::to_wstring(m.typeCode))
                return key;
        }
        return 0;
    }

    testsupport::SimulatedServer server{InstalledAnalyzers()};
    IDevice* module = nullptr;
};

TEST_P(EveryModel, PickedCapturedAndReadThroughTheBuses) {
    const ModelRecord& model = *GetParam().model;
    const int mode = GetParam().channelMode;
    const uint32_t analyzer = AnalyzerOf(model);
    ASSERT_NE(analyzer, 0u) << "the installed simulator has an analyzer of the model";

    const uint32_t node = project->AddUserDevice(thessen::CatalogueTypeId(model));
    ASSERT_NE(node, 0u) << "the installed catalogue offers the model";
    EXPECT_EQ(project->FindDevice(node)->GetName(), model.name);
    module = project->FindDevice(node)->GetModule();
    ASSERT_TRUE(module);
    ASSERT_TRUE(Serve([&] { return Status() == L"ONLINE"; }, 20s))
        << platform::WideToUtf8(module->GetState());
    // Of all the analyzers the server lists, the scan offers the model's alone.
    ASSERT_TRUE(module->Command(L""));
    ASSERT_FALSE(frame.sheets.empty());
    EXPECT_TRUE(Serve(
        [&] { return Sheet(L"HARDWARE_ID", L"OPTIONS") == std::to_wstring(analyzer) + L";0"; }, 5s))
        << platform::WideToUtf8(Sheet(L"HARDWARE_ID", L"OPTIONS"));
    EXPECT_EQ(Sheet(L"HARDWARE_TYPE", L"VALUE"), model.name);

    // The model's own settings sheet: its channel modes, and small captures.
    std::wstring modes;
    for (const wchar_t* m : model.ChannelModes()) modes += std::wstring(m) + L";";
    if (model.sixteenChannel) {
        EXPECT_EQ(Sheet(L"CHANNELTYPE", L"OPTIONS"), L"") << "the 16-channel sheet has no modes";
        EXPECT_EQ(Sheet(L"MEMORYSIZE", L"VALUE"), L"32K");
        EXPECT_EQ(Sheet(L"SAMPLEFREQUNIT", L"OPTIONS"), L"KHz;MHz;");
        ASSERT_TRUE(Set(L"SAMPLEFREQVAL", L"50"));  // from its 100 MHz clock base
    } else {
        EXPECT_EQ(Sheet(L"CHANNELTYPE", L"OPTIONS"), modes);
        if (mode != 0) {
            ASSERT_TRUE(Set(L"CHANNELTYPE", std::to_wstring(mode).c_str()));
        }
        if (mode == 1) {
            EXPECT_EQ(Sheet(L"SAMPLEFREQUNIT", L"OPTIONS"), L"Hz;KHz;MHz;GHz;");
            ASSERT_TRUE(Set(L"MEMORYSIZE", L"16K"));  // 8K of memory: twice that per channel
        } else if (mode == 2) {
            EXPECT_EQ(Sheet(L"MEMORYSIZE", L"ENABLE"), L"0");
        } else {
            ASSERT_TRUE(Set(L"MEMORYSIZE", L"8K"));
        }
    }
    const std::wstring tl =
        L"<INFO><TL VALUE=\"" + EscapeXmlText(platform::Utf8ToWide(kTriggerText)) + L"\"/></INFO>";
    ASSERT_TRUE(module->OnMessage(132, 0, MessageArg::Text(tl.c_str()), MessageArg::Void()));

    uint32_t bus0 = 0, bus1 = 0;
    ASSERT_TRUE(module->GetOutBusDataId(L"MyBus0", &bus0));
    ASSERT_TRUE(module->GetOutBusDataId(L"MyBus1", &bus1));
    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(Serve([&] { return Status() == L"STOP"; }, 60s))
        << "captured and read out\n"
        << platform::WideToUtf8(module->GetState());
    EXPECT_EQ(XmlAttribute(module->GetState(), L"/INFO/MEDALS/@VALUE").find(L"ERROR"),
              std::wstring::npos)
        << platform::WideToUtf8(module->GetState());

    // The bus readers hold what the analyzer captured, through their masks.
    auto a = drig::FindAnalyzer(analyzer);
    ASSERT_TRUE(a);
    sim::CaptureTruth truth;
    std::string program;
    if (model.sixteenChannel) {
        truth = static_cast<sim::SixteenChannelAnalyzer&>(*a).State().truth;
        const auto writes = drig::Writes(*a, 2, 0x600);
        ASSERT_FALSE(writes.empty());
        program = writes.back();
    } else {
        const auto state = static_cast<sim::RegisterAnalyzer&>(*a).State();
        truth = state.capture.truth;
        if (mode == 2) {
            truth = {};
            sim::AppendRuns(truth, state.highSpeed.data(), state.highSpeed.size());
        }
        program = state.triggerProgram;
    }
    ASSERT_GT(truth.end, 0);
    ASSERT_GT(truth.runStarts.size(), 10u) << "a capture with traffic";
    int64_t end = 0;
    EXPECT_EQ(Walk(bus0, &end), Expected(truth, 0xFFFF));
    EXPECT_EQ(end, truth.end);
    EXPECT_EQ(Walk(bus1), Expected(truth, 0x1));

    // The trigger image of the model's family, compiled at the capture's rate.
    uint32_t raw = 0;
    {
        std::wstring list;
        module->OnMessage(123, 0, MessageArg::OutText(&list), MessageArg::Void());
        raw = static_cast<uint32_t>(
            std::stoul(XmlAttribute(list, L"/DATALIST/DATA[@NAME='ROOTBUS']/@ID")));
    }
    const double rate = std::stod(XmlAttribute(drig::ReadRuns(raw).info, L"/DATA_INFO/@FREQUENCY"));
    EXPECT_DOUBLE_EQ(rate, mode == 1              ? 1e9
                           : mode == 2            ? 5e9
                           : model.sixteenChannel ? 5e7
                                                  : model.defaultRate);
    EXPECT_EQ(program, drig::CompiledImage(kTriggerText, model.sixteenChannel ? 1016 : 6052, rate));

    ASSERT_TRUE(project->Stop());
    ASSERT_TRUE(Serve([&] { return project->GetRunState() <= RUN_READY; }, 20s));
}

INSTANTIATE_TEST_SUITE_P(InstalledCatalogue, EveryModel, ::testing::ValuesIn(EveryModelCase()),
                         CaseName);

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
