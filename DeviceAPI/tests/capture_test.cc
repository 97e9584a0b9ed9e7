// Every driver library end to end on the simulated analyzers, with the real device server and
// its client library: select and lock through the server, open, apply settings, start with a
// compiled trigger, poll until the capture ends, halt, read out and compare the raw data set
// with what the analyzer captured.
#include <gtest/gtest.h>

#include <map>

#include "Devices/Logic/Quillan/ServerClient.h"
#include "driver_rig.h"
#include "testsupport/ServerProcess.h"

namespace Orvane3 {
inline void PrintTo(const ModelRecord& m, std::ostream* out) {
    *out << platform::WideToUtf8(m.name);
}
}  // namespace Orvane3

namespace {

using namespace Orvane3;
using drig::Driver;

constexpr const char* kTriggerText = "bus d=0xF;\nstep0:if(d==5){goto trigger;}";
constexpr uint32_t kSecondJarnel = 0x3001;

uint32_t AnalyzerId(const ModelRecord& m) {
    return 0x100 + m.typeCode;
}

// Every model's analyzer, and a second Jarnel.
std::vector<std::string> AllAnalyzers() {
    std::vector<std::string> a;
    for (const auto& m : AllModels()) a.push_back(drig::Analyzer(AnalyzerId(m), m.typeCode));
    a.push_back(drig::Analyzer(kSecondJarnel, FindModel(L"Jarnel")->typeCode));
    return a;
}

// The simulated analyzers, the server over them and a client of the server.
struct Rig {
    drig::SimulatorFile simulator;
    uint16_t port = tessaly_test::FreePort();
    std::unique_ptr<tessaly_test::ServerProcess> server;
    std::unique_ptr<quillan::ServerClient> client;

    explicit Rig(const std::vector<std::string>& analyzers = AllAnalyzers())
        : simulator(analyzers) {
        server = tessaly_test::StartSimulatedServer(port, simulator.file(), simulator.dir());
        EXPECT_TRUE(tessaly_test::WaitListening(port));
        client = std::make_unique<quillan::ServerClient>(port, tessaly_test::InstalledServer());
        EXPECT_TRUE(client->Update());
    }
    ~Rig() {
        std::string reply;
        client->Exchange(R"(<COMMAND VALUE="STOP"/>)", reply);
        server->WaitExit(3000);
    }
    // The server's DEVICE_INFO of the analyzer with that simulator id.
    std::wstring InfoOf(uint32_t analyzer) {
        std::wstring list;
        EXPECT_TRUE(client->GetDeviceList(list));
        CXMLDOMDocumentHelpPtr doc;
        doc.LoadXmlTextToDocument(list);
        for (const xmlNode* n : doc.SelectNodes(L"/DEVICE_LIST/DEVICE_ID")) {
            uint64_t key = 0;
            platform::ParseUInt64Exact(GetNodeTextValue(n), key);
            std::wstring info;
            client->GetDeviceInfo(static_cast<uint32_t>(key), info);
            if (drig::Attribute(info, L"/DEVICE_INFO/DEVICE_ID") == std::to_wstring(analyzer))
                return info;
        }
        ADD_FAILURE() << "the server does not list analyzer " << analyzer;
        return L"";
    }
    bool InUse(uint32_t analyzer) {
        return drig::Attribute(InfoOf(analyzer), L"/DEVICE_INFO/ISUSING") == L"1";
    }
};

std::wstring SetupPath(const wchar_t* name) {
    return std::wstring(L"/ROOT/GROUP/SETUP[@NAME=\"") + name + L"\"]";
}

struct Capture : ::testing::TestWithParam<ModelRecord> {};

}  // namespace

TEST_P(Capture, EndToEndOnTheSimulatedAnalyzer) {
    const ModelRecord& model = GetParam();
    Rig rig;
    const std::wstring info = rig.InfoOf(AnalyzerId(model));
    ASSERT_FALSE(rig.InUse(AnalyzerId(model)));

    Driver d(model, info.c_str());
    ASSERT_TRUE(d.get());
    ASSERT_EQ(d->SetCallBack(nullptr), 1);
    ASSERT_NE(d->Open(0), 0) << platform::WideToUtf8(drig::LastError(d.get()));
    EXPECT_TRUE(rig.InUse(AnalyzerId(model))) << "locked through the server";

    // Small captures: 8K samples on the register models (the 16-channel memory is fixed).
    std::wstring reply;
    if (!model.sixteenChannel) {
        EXPECT_EQ(d->ApplySettings(SetupPath(L"MEMORYSIZE").c_str(), L"8K", &reply), 2);
        EXPECT_EQ(d->ApplySettings(SetupPath(L"SAMPLEFREQVAL").c_str(), L"100", &reply), 2);
    }
    EXPECT_EQ(d->ApplySettings(SetupPath(L"TRIGPOS").c_str(), L"40", &reply), 1);
    const double rate = model.sixteenChannel ? 100000000.0 : 100000000.0;

    // The analyzer answers, its FPGA is loaded by the poll.
    const uint32_t ready =
        drig::PollUntil(d.get(), [](uint32_t s) { return drig::Presence(s) == 3; });
    ASSERT_EQ(drig::Presence(ready), 3u);

    const std::wstring text = platform::Utf8ToWide(kTriggerText);
    MessageArg in = drig::TextArg(text.c_str()), out;
    d->Execute(THESSEN_EXEC_TRIGGER_TEXT, &in, &out);
    ASSERT_EQ(d->Start(0), 1) << platform::WideToUtf8(drig::LastError(d.get()));
    const uint32_t done =
        drig::PollUntil(d.get(), [](uint32_t s) { return drig::RunPhase(s) == 0; });
    ASSERT_EQ(drig::RunPhase(done), 0u) << "the capture ends";
    EXPECT_EQ(d->Halt(0), 1);
    ASSERT_EQ(d->ReadOut(0), 1) << platform::WideToUtf8(drig::LastError(d.get()));

    // The raw data set holds what the analyzer captured.
    auto analyzer = drig::FindAnalyzer(AnalyzerId(model));
    ASSERT_TRUE(analyzer);
    sim::CaptureTruth truth;
    std::string program;
    if (model.sixteenChannel) {
        truth = static_cast<sim::SixteenChannelAnalyzer&>(*analyzer).State().truth;
        const auto writes = drig::Writes(*analyzer, 2, 0x600);
        ASSERT_FALSE(writes.empty());
        program = writes.back();
    } else {
        const auto state = static_cast<sim::RegisterAnalyzer&>(*analyzer).State();
        truth = state.capture.truth;
        program = state.triggerProgram;
    }
    uint32_t id = 0;
    ASSERT_EQ(d->GetDataId(0, &id), 1);
    const drig::Runs runs = drig::ReadRuns(id);
    ASSERT_FALSE(truth.runStarts.empty());
    EXPECT_EQ(runs.starts, truth.runStarts);
    EXPECT_EQ(runs.values, truth.runValues);
    EXPECT_EQ(runs.end, truth.end);
    EXPECT_EQ(drig::Attribute(runs.info, L"/DATA_INFO/@TRIGPOS"), std::to_wstring(truth.trigger));
    EXPECT_EQ(drig::Attribute(runs.info, L"/DATA_INFO/@FREQUENCY"),
              platform::FormatUInt(static_cast<uint64_t>(rate)));

    // The analyzer's trigger memory holds what the compiler makes of the text.
    const int version = model.sixteenChannel ? 1016 : 6052;
    EXPECT_EQ(program, drig::CompiledImage(kTriggerText, version, rate));

    d.Destroy();
    EXPECT_FALSE(rig.InUse(AnalyzerId(model))) << "unlocked when destroyed";
}

INSTANTIATE_TEST_SUITE_P(EveryLibrary, Capture,
                         ::testing::ValuesIn(AllModels().begin(), AllModels().end()),
                         [](const auto& info) { return platform::WideToUtf8(info.param.name); });

TEST(Switching, AnotherAnalyzerReleasesTheLockOfTheFirst) {
    Rig rig;
    const ModelRecord& jarnel = *FindModel(L"Jarnel");
    const uint32_t first = AnalyzerId(jarnel);
    Driver d(jarnel, rig.InfoOf(first).c_str());
    ASSERT_NE(d->Open(0), 0);
    ASSERT_TRUE(rig.InUse(first));

    // A newly chosen device (the module's Execute type 3).
    const std::wstring second = rig.InfoOf(kSecondJarnel);
    MessageArg in = drig::TextArg(second.c_str()), out;
    EXPECT_EQ(d->Execute(THESSEN_EXEC_DEVICE_INFO, &in, &out), 1);
    EXPECT_FALSE(rig.InUse(first));
    EXPECT_TRUE(rig.InUse(kSecondJarnel));

    // A record that is no text names nothing: nothing changes.
    MessageArg number = MessageArg::UInt32(7);
    EXPECT_EQ(d->Execute(THESSEN_EXEC_DEVICE_INFO, &number, &out), 0);
    EXPECT_TRUE(rig.InUse(kSecondJarnel));

    // A second driver holds the first analyzer; selecting a free one takes none.
    Driver other(jarnel, rig.InfoOf(first).c_str());
    ASSERT_NE(other->Open(0), 0);
    EXPECT_EQ(d->SelectDevice(), 0);
    EXPECT_TRUE(rig.InUse(kSecondJarnel));
    // Once it is free again, selecting takes it and releases the one held before.
    other.Destroy();
    EXPECT_EQ(d->SelectDevice(), 1);
    EXPECT_TRUE(rig.InUse(first));
    EXPECT_FALSE(rig.InUse(kSecondJarnel));

    // An analyzer another client holds cannot be opened.
    Driver third(jarnel, rig.InfoOf(first).c_str());
    EXPECT_EQ(third->Open(0), 0);
    EXPECT_NE(drig::LastError(third.get()).find(L"did not lock"), std::wstring::npos);
    third.Destroy();
    EXPECT_TRUE(rig.InUse(first)) << "a refused lock unlocks nothing";
}

// Triggers of every form a driver downloads, each as the driver builds it from its text (the
// compiler's image, or the trigger manager's SPI or queue block), fire on the simulated
// analyzer where its signals meet them: delays, pulse delays, the external trigger input and
// the blocks.  The expected samples follow from the signal script by hand (sample rate
// 100 MHz: the register models' timer counts 200 MHz, two clocks a sample):
//   channels 0-3  d, counting up every 10 samples: d == 5 at 50 + 160k to 59 + 160k;
//   channel 4     high at 0-29 of every 100 samples (rising at 100, 200, ...);
//   channels 9-12 SPI (clock, MOSI, MISO, select), 2-sample half bits, frames of 8 bits 76
//                 samples apart from 40 on, MOSI sending 0x11, 0x33, 0x11, ...: frame f's
//                 select falls at 40 + 76f, its bit b (first sent 0) is sampled at the
//                 clock's rise 44 + 76f + 4b;
//   external      the trigger input high at 5000-5299.
// A register model is armed at sample 81 (1 % of 8K samples before the trigger), the
// 16-channel model at 327 (1 % of its 32K entries).
TEST(Triggers, EveryFormFiresWhereTheSimulatedSignalsMeetIt) {
    const std::string script =
        "<SIGNALS POLLS=\"1\" KEEP_TRUTH=\"1\"><COUNTER FIRST=\"0\" LAST=\"3\" PERIOD=\"10\"/>"
        "<CLOCK CHANNEL=\"4\" PERIOD=\"100\" HIGH=\"30\"/>"
        "<SPI CLK=\"9\" MOSI=\"10\" MISO=\"11\" CS=\"12\" BIT=\"4\" WORD=\"8\" GAP=\"40\" "
        "BYTES=\"11 22 33 44\"/><EXTERNAL AT=\"5000\" WIDTH=\"300\"/></SIGNALS>";
    const ModelRecord& jarnel = *FindModel(L"Jarnel");
    const ModelRecord& nustek = *FindModel(L"Nustek");
    Rig rig({drig::Analyzer(AnalyzerId(jarnel), jarnel.typeCode, "", script),
             drig::Analyzer(AnalyzerId(nustek), nustek.typeCode, "", script)});
    const std::string d = "bus d=0xF;\n";
    const std::string spi = "//PLUG/SPI/CLK(512);DATA(1024);CS(4096);";
    struct Case {
        const char* what;
        const ModelRecord* model;
        std::string text;
        int64_t fires;  // the sample; -1: the capture stays untriggered
    } cases[] = {
        {"a delay after the event", &jarnel, d + "step0:if(d==5 delay 1us){goto trigger;}", 310},
        {"a delay outlasting the pulse", &jarnel, "step0:if(bus[16]==1 delay 400ns){goto trigger;}",
         140},
        {"a pulse delay within the pulse", &jarnel,
         "step0:if(bus[16]==1 pdelay 200ns){goto trigger;}", 120},
        {"a pulse delay longer than every pulse", &jarnel,
         "step0:if(bus[16]==1 pdelay 400ns){goto trigger;}", -1},
        {"a delay whose step is left by its else", &jarnel,
         d + "s0:if(d==5 delay 1us){goto trigger;}else{goto s1;}\n"
             "s1:if(d==7){goto trigger;}",
         230},
        {"the external input", &jarnel, "s0:if(bus[16]==1){goto s1;}\ns1:if(true){goto external;}",
         5000},
        {"the external input, else back", &jarnel,
         d + "s0:if(d==5){goto s1;}\ns1:if(true){goto external;}else{goto s0;}", 5011},
        {"an SPI frame from its first bit", &jarnel, spi + "LEN(8);MOD(0);TDATA(51);TFRAME(1)",
         116 + 4 + 28},
        {"SPI bits anywhere in a frame", &jarnel, spi + "LEN(4);MOD(0);TDATA(4);TFRAME(0)",
         192 + 4 + 20},
        {"SPI bits that begin no frame", &jarnel, spi + "LEN(4);MOD(0);TDATA(4);TFRAME(1)", -1},
        {"a queue of bus values", &jarnel, "//QUEUE/A(15);B(3,4,5)", 210},
        {"a queue on a bus of one channel", &jarnel, "//QUEUE/A(16);B(1,0,1)", 200},
        {"an SPI frame, 16 channels", &nustek, spi + "LEN(8);MOD(0);TDATA(51);TFRAME(1)",
         420 + 4 + 28},
        {"a queue, 16 channels", &nustek, "//QUEUE/A(15);B(3,4,5)", 370},
        // The 16-channel sequencer has no external input: the jump lands on a cleared record,
        // which starts the program again.
        {"the external input, 16 channels", &nustek,
         "s0:if(bus[16]==1){goto s1;}\ns1:if(true){goto external;}", -1},
    };
    std::map<const ModelRecord*, std::unique_ptr<Driver>> drivers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& d = drivers[c.model];
        if (!d) {
            d = std::make_unique<Driver>(*c.model, rig.InfoOf(AnalyzerId(*c.model)).c_str());
            ASSERT_NE((*d)->Open(0), 0) << platform::WideToUtf8(drig::LastError(d->get()));
            std::wstring reply;
            if (!c.model->sixteenChannel) {
                EXPECT_EQ((*d)->ApplySettings(SetupPath(L"MEMORYSIZE").c_str(), L"8K", &reply), 2);
                EXPECT_EQ((*d)->ApplySettings(SetupPath(L"SAMPLEFREQVAL").c_str(), L"100", &reply),
                          2);
            }
            EXPECT_EQ((*d)->ApplySettings(SetupPath(L"TRIGPOS").c_str(), L"1", &reply), 1);
        }
        const std::wstring text = platform::Utf8ToWide(c.text);
        MessageArg in = drig::TextArg(text.c_str()), out;
        (*d)->Execute(THESSEN_EXEC_TRIGGER_TEXT, &in, &out);
        ASSERT_EQ(drig::RunCapture(d->get()), "")
            << platform::WideToUtf8(drig::LastError(d->get()));
        auto analyzer = drig::FindAnalyzer(AnalyzerId(*c.model));
        ASSERT_TRUE(analyzer);
        int64_t fired = 0;
        std::wstring refused;
        sim::CaptureTruth truth;
        if (c.model->sixteenChannel) {
            const auto state = static_cast<sim::SixteenChannelAnalyzer&>(*analyzer).State();
            fired = state.programTrigger;
            refused = state.triggerError;
            truth = state.truth;
        } else {
            const auto state = static_cast<sim::RegisterAnalyzer&>(*analyzer).State();
            fired = state.programTrigger;
            refused = state.triggerError;
            truth = state.capture.truth;
        }
        EXPECT_EQ(refused, L"") << "the analyzer runs what it was given";
        EXPECT_EQ(fired, c.fires);
        // The read-out places the capture's trigger where the analyzer saw it.
        uint32_t id = 0;
        ASSERT_EQ((*d)->GetDataId(0, &id), 1);
        EXPECT_EQ(drig::Attribute(drig::ReadRuns(id).info, L"/DATA_INFO/@TRIGPOS"),
                  std::to_wstring(truth.trigger));
    }
}
