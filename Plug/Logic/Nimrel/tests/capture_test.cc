// The decoder host in a whole project, without a window: a logic analyzer node on a simulated
// analyzer whose channel 0 carries a UART line (its bus MyBus1), linked to a UART decoder
// node.  The project run starts the decoder's run on its own thread; the analyzer's data
// messages reach the decoder while the project runs, and the decoder decodes the capture to
// its end after the capture.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Devices/Logic/Simulator/register_model.h"
#include "common/IVestrel.h"
#include "platform/process.h"
#include "platform/prompt.h"
#include "testsupport/CaptureProject.h"
#include "testsupport/DriverRig.h"
#include "testsupport/FakeBusView.h"
#include "testsupport/InstalledCatalogue.h"
#include "tools/DecodeRun.h"

namespace {

using namespace Orvane3;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint32_t kAnalyzer = 0x1001;
constexpr uint32_t kJarnelType = 4622;
constexpr uint32_t kLogicType = 100001;
constexpr uint32_t kUartType = 200003;
constexpr uint32_t kSpiType = 200001;
constexpr uint32_t kStoredType = 600001;
constexpr int kBitSamples = 20;
const std::vector<uint8_t> kBytes = {0x4F, 0x72, 0x76, 0x61, 0x6E, 0x65, 0x0D, 0x0A};

std::string Signals() {
    return "<SIGNALS SEED=\"3\" POLLS=\"2\" KEEP_TRUTH=\"1\"><UART CHANNEL=\"0\" BIT=\"" +
           std::to_string(kBitSamples) +
           "\" GAP=\"400\" BYTES=\"4F 72 76 61 6E 65 0D 0A\"/></SIGNALS>";
}

using testsupport::FakeBusView;

class DecodeProject : public ::testing::Test, protected testsupport::CaptureProject {
protected:
    // What the simulated analyzer's channels carry.
    virtual std::string SimulatorSignals() { return Signals(); }

    void SetUp() override {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        server = std::make_unique<testsupport::SimulatedServer>(std::vector<std::string>{
            drig::Analyzer(kAnalyzer, kJarnelType, "", SimulatorSignals())});
        ASSERT_TRUE(server->listening);
        ProjectOptions options;
        options.deviceManager = &catalogue;
        // The file dialog of "导出": answers with the name and filter a test sets.
        options.saveFileDialog = [this](const SaveFileRequest& request, std::wstring* path) {
            dialogs.push_back(request.filter);
            if (saveAs.empty()) return false;
            *path = platform::PathToWide(saveAs);
            if (request.chosenFilter) *request.chosenFilter = saveFilter;
            return true;
        };
        ASSERT_TRUE(OpenProject(std::move(options)));
        frame.nextView = &busView;
        logic = project->AddUserDevice(kLogicType);
        frame.nextView = nullptr;
        plug = project->AddUserDevice(kUartType);
        ASSERT_NE(logic, 0u);
        ASSERT_NE(plug, 0u);
        ASSERT_NE(project->CreateLink(logic, plug), 0u);
        la = project->FindDevice(logic)->GetModule();
        decoder = project->FindDevice(plug)->GetModule();
        ASSERT_TRUE(la && decoder);
        ASSERT_TRUE(la->GetOutBusDataId(L"MyBus1", &bus1));
        ASSERT_TRUE(decoder->GetOutBusDataId(L"UART", &output));
        ASSERT_TRUE(Serve(
            [&] { return Attribute(la->GetState(), L"/INFO/STATUSES/@VALUE") == L"ONLINE"; }, 20s));
        // Small captures.
        ASSERT_TRUE(la->Command(L""));
        ASSERT_FALSE(frame.sheets.empty());
        std::wstring error;
        EXPECT_TRUE(frame.sheets.back()->SetProperty(
            L"/INFO[@NAME=\"LOGIC\"]/ROOT/GROUP/SETUP[@NAME=\"MEMORYSIZE\"]", L"8K", &error));
    }
    void TearDown() override {
        RunDownProject();
        server.reset();
        fs::remove_all(folder);
    }
    static std::wstring Attribute(const std::wstring& xml, const std::wstring& path) {
        return drig::Attribute(xml, path);
    }
    // The decoder node's property sheet, as the property pane shows it.
    IPropertyAccess* NodeSheet(uint32_t id = 0) {
        // As the pane does when it shows another sheet, the node's sheet shown before is told
        // it is no longer shown.
        CBaseDevice* node = project->FindDevice(id ? id : plug);
        node->GetSetup()->ClearShown();
        node->ShowSetup(L"");
        return frame.sheets.empty() ? nullptr : frame.sheets.back();
    }
    // The decoder's setting through the node's property sheet, as the user edits it.
    void SetDecoderSetting(const wchar_t* name, const std::wstring& value) {
        ASSERT_TRUE(NodeSheet());
        ASSERT_FALSE(frame.sheets.empty());
        IPropertyAccess* sheet = frame.sheets.back();
        std::wstring xml;
        ASSERT_TRUE(sheet->GetProperties(&xml));
        CXMLDocument doc(L"INFO");
        ASSERT_TRUE(doc.LoadXml(xml));
        const std::wstring path = doc.GetPath(doc.FindByTagAndName(L"SETUP", name));
        std::wstring error;
        EXPECT_TRUE(sheet->SetProperty(path.c_str(), value.c_str(), &error))
            << platform::WideToUtf8(error);
    }
    // The decoded runs of the node's output.
    std::vector<ovdecode::DecodedRun> Output() {
        std::vector<ovdecode::DecodedRun> runs;
        ovdecode::ReadOutputRuns(drig::Factory(), output, runs);
        return runs;
    }
    // A channel of the capture as one byte per sample (in bit 0).
    std::vector<uint8_t> Channel0(const sim::CaptureTruth& truth, int channel = 0) {
        std::vector<uint8_t> samples(static_cast<size_t>(truth.end));
        for (size_t i = 0; i < truth.runStarts.size(); ++i) {
            const int64_t end = i + 1 < truth.runStarts.size() ? truth.runStarts[i + 1] : truth.end;
            for (int64_t p = truth.runStarts[i]; p < end; ++p)
                samples[p] = (truth.runValues[i] >> channel) & 1;
        }
        return samples;
    }
    sim::CaptureTruth Truth() {
        auto a = drig::FindAnalyzer(kAnalyzer);
        return a ? static_cast<sim::RegisterAnalyzer&>(*a).State().capture.truth
                 : sim::CaptureTruth{};
    }

    // The bit rate of twenty samples per bit at the bus's rate, set on the decoder.
    void SetBaud() {
        IReadDataManager* reader = nullptr;
        ASSERT_TRUE(drig::Factory()->OpenReadDataManager(bus1, &reader));
        std::wstring info;
        reader->GetInfo(&info);
        drig::Factory()->CloseDataManager(bus1);
        const double rate = std::stod(Attribute(info, L"//@FREQUENCY"));
        ASSERT_GT(rate, 0);
        SetDecoderSetting(L"BaudRate",
                          platform::FormatUInt(static_cast<uint64_t>(rate / kBitSamples)));
    }
    std::wstring Status() { return Attribute(decoder->GetState(), L"/INFO/STATUSES/@VALUE"); }

    struct InstalledTree {
        InstalledTree() { platform::SetProgramDir(ORVANE_BIN_DIR); }
    } tree;
    FakeBusView busView;
    fs::path saveAs;     // the name the export's file dialog answers
    int saveFilter = 0;  // and the filter chosen there (1 .ovd, 2 .csv)
    std::vector<std::wstring> dialogs;
    InstalledCatalogue catalogue{{{kLogicType, L"Devices\\Logic\\Thessen.dll", L"Devices", L"LA"},
                                  {kUartType, L"Plug\\Logic\\Nimrel.dll", L"Plug", L"UART"},
                                  {kSpiType, L"Plug\\Logic\\Nimrel.dll", L"Plug", L"SPI"},
                                  {kStoredType, L"Devices\\Haldor.dll", L"Devices", L"DS"}}};
    std::unique_ptr<testsupport::SimulatedServer> server;
    uint32_t logic = 0, plug = 0, bus1 = 0, output = 0;
    IDevice* la = nullptr;
    IDevice* decoder = nullptr;
    fs::path folder = TestFolder();
};

TEST_F(DecodeProject, ACaptureIsDecodedDuringTheRunAndToItsEnd) {
    // The bus's rate sets the bit rate: twenty samples per bit.
    IReadDataManager* reader = nullptr;
    ASSERT_TRUE(drig::Factory()->OpenReadDataManager(bus1, &reader));
    std::wstring info;
    reader->GetInfo(&info);
    drig::Factory()->CloseDataManager(bus1);
    const double rate = std::stod(Attribute(info, L"//@FREQUENCY"));
    ASSERT_GT(rate, 0);
    const std::wstring baud = platform::FormatUInt(static_cast<uint64_t>(rate / kBitSamples));
    SetDecoderSetting(L"BaudRate", baud);

    ASSERT_TRUE(project->Run());
    EXPECT_TRUE(Serve(
        [&] { return Attribute(decoder->GetState(), L"/INFO/STATUSES/@VALUE") != L"INIT"; }, 10s))
        << "the project run starts the decoder";
    const bool done = Serve(
        [&] {
            const std::wstring s = Attribute(decoder->GetState(), L"/INFO/STATUSES/@VALUE");
            const sim::CaptureTruth t = Truth();
            return t.end > 0 && (s == L"STOP" || s == L"FINISH") && !Output().empty() &&
                   Output().back().end > t.end - 40 * kBitSamples;
        },
        30s);
    const sim::CaptureTruth truth = Truth();
    ASSERT_TRUE(done) << platform::WideToUtf8(decoder->GetState()) << " end " << truth.end;

    // What the decoder wrote in the project is what it makes of the same samples by itself.
    const std::vector<ovdecode::DecodedRun> runs = Output();
    std::vector<ovdecode::DecodedRun> alone;
    std::wstring error;
    const auto samples = Channel0(truth);
    ASSERT_TRUE(ovdecode::DecodeSamples({L"UART", rate, {{L"BaudRate", baud}}, {}}, samples.data(),
                                        samples.size(), alone, &error));
    EXPECT_EQ(runs, alone);
    // And the characters are the analyzer's bytes, in their order.
    std::vector<uint8_t> chars;
    for (const auto& r : runs)
        if ((r.code >> 32) == 2) chars.push_back(static_cast<uint8_t>(r.code));
    ASSERT_GE(chars.size(), 10u);
    const auto first = std::find(kBytes.begin(), kBytes.end(), chars[0]);
    ASSERT_NE(first, kBytes.end());
    size_t at = static_cast<size_t>(first - kBytes.begin());
    for (uint8_t c : chars) EXPECT_EQ(c, kBytes[at++ % kBytes.size()]);

    // The project's stop ends the decoder's run without the user-interface thread waiting.
    ASSERT_TRUE(project->Stop());
    EXPECT_TRUE(Serve([&] { return project->GetRunState() <= RUN_READY; }, 20s));
    EXPECT_EQ(Attribute(decoder->GetState(), L"/INFO/STATUSES/@VALUE"), L"INIT");
}

// A project file keeps the capture and the decoder's settings, not the decoded data: the
// reopened project decodes the capture it brought back by itself, without a run, to the same
// runs, and captures and decodes again afterwards.
TEST_F(DecodeProject, TheReopenedProjectDecodesTheCaptureOfItsFile) {
    ASSERT_NO_FATAL_FAILURE(SetBaud());
    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(Serve(
        [&] {
            const sim::CaptureTruth t = Truth();
            return t.end > 0 && (Status() == L"STOP" || Status() == L"FINISH") &&
                   !Output().empty() && Output().back().end > t.end - 40 * kBitSamples;
        },
        30s))
        << platform::WideToUtf8(decoder->GetState());
    ASSERT_TRUE(project->Stop());
    ASSERT_TRUE(Serve([&] { return project->GetRunState() <= RUN_READY; }, 20s));
    const std::vector<ovdecode::DecodedRun> saved = Output();

    const fs::path file = folder / "decoded.ov";
    std::wstring error;
    ASSERT_TRUE(project->SaveToFile(file, &error)) << platform::WideToUtf8(error);
    project->Close();
    project.reset();

    frame.nextView = &view;
    ProjectOptions options;
    options.deviceManager = &catalogue;
    project = std::make_unique<COVProject>(std::move(options));
    ASSERT_TRUE(project->Init(&frame)) << platform::WideToUtf8(project->InitError());
    frame.nextView = nullptr;
    ASSERT_TRUE(project->LoadFromFile(file, &error)) << platform::WideToUtf8(error);
    decoder = la = nullptr;
    for (uint32_t id : project->NodeIds()) {
        if (project->NodeType(id) == kUartType) decoder = project->FindDevice(id)->GetModule();
        if (project->NodeType(id) == kLogicType) la = project->FindDevice(id)->GetModule();
    }
    ASSERT_TRUE(decoder && la);
    ASSERT_TRUE(decoder->GetOutBusDataId(L"UART", &output));
    EXPECT_TRUE(Serve([&] { return Output() == saved && Status() == L"INIT"; }, 20s))
        << Output().size() << " runs of " << saved.size() << ", "
        << platform::WideToUtf8(decoder->GetState());
    EXPECT_EQ(project->GetRunState(), RUN_READY) << "nothing was captured";

    // A run of the reopened project decodes its new capture.
    ASSERT_TRUE(la->GetOutBusDataId(L"MyBus1", &bus1));
    ASSERT_TRUE(Serve(
        [&] { return Attribute(la->GetState(), L"/INFO/STATUSES/@VALUE") == L"ONLINE"; }, 20s));
    ASSERT_TRUE(project->Run());
    EXPECT_TRUE(Serve([&] { return Status() != L"INIT"; }, 10s)) << "the run starts the decoder";
    EXPECT_TRUE(Serve(
        [&] {
            // The output is read once the decoder is done with it: its start clears it, and a
            // read racing that clear is not what this test is about.
            const sim::CaptureTruth t = Truth();
            if (t.end <= 0 || (Status() != L"STOP" && Status() != L"FINISH")) return false;
            const auto runs = Output();
            return !runs.empty() && runs.back().end > t.end - 40 * kBitSamples;
        },
        30s))
        << platform::WideToUtf8(decoder->GetState());
}

// The simulated analyzer as it is installed: its UART channel carries characters closer
// together than a character's length (a gap of eight bit periods after each stop bit).  Put on
// a one-bit bus of that channel, a UART decoder node decodes every character of a capture, as
// sigrok-cli decodes them from the same samples.
class InstalledSimulator : public DecodeProject {
protected:
    std::string SimulatorSignals() override {
        std::ifstream in(fs::path(ORVANE_BIN_DIR) / "Devices" / "Logic" / "Simulator.xml");
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        const size_t begin = text.find("<SIGNALS");
        const size_t end = text.find("</SIGNALS>");
        EXPECT_NE(begin, std::string::npos);
        EXPECT_NE(end, std::string::npos);
        if (begin == std::string::npos || end == std::string::npos) return Signals();
        // The capture's samples are kept for the comparison.
        return "<SIGNALS KEEP_TRUTH=\"1\"" + text.substr(begin + 8, end + 10 - begin - 8);
    }
    // The UART line of the installed analyzer: its channel and bit length in samples.
    static constexpr int kUartChannel = 8;
    static constexpr int kUartBit = 50;
};

TEST_F(InstalledSimulator, EveryCharacterOfItsUartChannelIsDecoded) {
    ASSERT_TRUE(fs::exists("/usr/bin/sigrok-cli")) << "sigrok-cli is installed by scripts/setup";
    // The one-bit bus of the UART channel, the decoder's input.
    ASSERT_NO_FATAL_FAILURE(
        busView.Commit(L"<BUS NAME=\"MyBus0\" VALUE=\"FF FF 00 00\" WIDTH=\"16\"/>"
                       L"<BUS NAME=\"MyBus1\" VALUE=\"00 01 00 00\" WIDTH=\"1\"/>"));
    uint32_t bus = 0;
    ASSERT_TRUE(la->GetOutBusDataId(L"MyBus1", &bus));
    EXPECT_EQ(bus, bus1) << "the decoder's input keeps its data set";
    ASSERT_TRUE(la->Command(L""));
    std::wstring error;
    EXPECT_TRUE(frame.sheets.back()->SetProperty(
        L"/INFO[@NAME=\"LOGIC\"]/ROOT/GROUP/SETUP[@NAME=\"MEMORYSIZE\"]", L"64K", &error));
    IReadDataManager* reader = nullptr;
    ASSERT_TRUE(drig::Factory()->OpenReadDataManager(bus1, &reader));
    std::wstring info;
    reader->GetInfo(&info);
    drig::Factory()->CloseDataManager(bus1);
    const double rate = std::stod(Attribute(info, L"//@FREQUENCY"));
    const uint64_t baud = static_cast<uint64_t>(rate / kUartBit);
    SetDecoderSetting(L"BaudRate", platform::FormatUInt(baud));

    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(Serve(
        [&] {
            const sim::CaptureTruth t = Truth();
            return t.end > 0 && (Status() == L"STOP" || Status() == L"FINISH") &&
                   !Output().empty() && Output().back().end > t.end - 20 * kUartBit;
        },
        30s))
        << platform::WideToUtf8(decoder->GetState());
    const sim::CaptureTruth truth = Truth();
    const std::vector<ovdecode::DecodedRun> runs = Output();
    std::vector<ovdecode::DecodedRun> chars;
    for (const auto& r : runs)
        if ((r.code >> 32) == 0) chars.push_back(r);

    // sigrok-cli on the channel's samples.
    const std::vector<uint8_t> samples = Channel0(truth, kUartChannel);
    const fs::path file = folder / "uart.bin";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size()));
    platform::ProcessRequest request;
    request.program = L"/usr/bin/sigrok-cli";
    request.args = {
        L"-I",
        L"binary:numchannels=8:samplerate=" + platform::FormatInt(static_cast<int64_t>(rate)),
        L"-i",
        platform::PathToWide(file),
        L"-P",
        L"uart:rx=0:format=dec:baudrate=" + platform::FormatUInt(baud),
        L"-A",
        L"uart=rx-data",
        L"--protocol-decoder-samplenum"};
    request.timeout_ms = 120000;
    const platform::ProcessResult result = platform::RunProcess(request);
    ASSERT_TRUE(result.Succeeded()) << result.errors;
    std::vector<std::pair<int64_t, uint64_t>> theirs;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        long long start = 0, end = 0;
        unsigned value = 0;
        if (std::sscanf(line.c_str(), "%lld-%lld uart-1: %u", &start, &end, &value) == 3)
            theirs.emplace_back(start, value);
    }
    ASSERT_GE(theirs.size(), 50u) << "a capture of many characters";
    ASSERT_EQ(chars.size(), theirs.size());
    for (size_t i = 0; i < chars.size(); ++i) {
        EXPECT_EQ(chars[i].code, theirs[i].second) << "character " << i;
        EXPECT_NEAR(chars[i].start, theirs[i].first, kUartBit) << "character " << i;
    }
    // The analyzer's text, in its order.
    const std::vector<uint8_t> text = {0x4F, 0x72, 0x76, 0x61, 0x6E, 0x65, 0x0D, 0x0A};
    size_t at =
        static_cast<size_t>(std::find(text.begin(), text.end(), chars[0].code) - text.begin());
    ASSERT_LT(at, text.size());
    for (const auto& c : chars) EXPECT_EQ(c.code, text[at++ % text.size()]);
}

// Two UART lines, on channels 0 and 2 (twenty samples a bit, other texts).
class TwoLines : public DecodeProject {
protected:
    std::string SimulatorSignals() override {
        return "<SIGNALS SEED=\"3\" POLLS=\"2\" KEEP_TRUTH=\"1\"><UART CHANNEL=\"0\" BIT=\"" +
               std::to_string(kBitSamples) +
               "\" GAP=\"400\" BYTES=\"4F 72 76 61 6E 65 0D 0A\"/><UART CHANNEL=\"2\" BIT=\"" +
               std::to_string(kBitSamples) + "\" GAP=\"300\" BYTES=\"31 32 33 34\"/></SIGNALS>";
    }
    // A capture decoded in the project's run, then the project stopped.
    void CaptureAndStop() {
        ASSERT_NO_FATAL_FAILURE(SetBaud());
        ASSERT_TRUE(project->Run());
        ASSERT_TRUE(Serve(
            [&] {
                const sim::CaptureTruth t = Truth();
                return t.end > 0 && (Status() == L"STOP" || Status() == L"FINISH") &&
                       !Output().empty() && Output().back().end > t.end - 40 * kBitSamples;
            },
            30s))
            << platform::WideToUtf8(decoder->GetState());
        ASSERT_TRUE(project->Stop());
        ASSERT_TRUE(Serve([&] { return project->GetRunState() <= RUN_READY; }, 20s));
        ASSERT_EQ(Status(), L"INIT");
    }
    // What the decoder makes of a channel of the capture by itself, with the bit rate set.
    std::vector<ovdecode::DecodedRun> Alone(int channel, const std::wstring& baud) {
        const sim::CaptureTruth truth = Truth();
        const auto samples = Channel0(truth, channel);
        std::vector<ovdecode::DecodedRun> runs;
        std::wstring error;
        EXPECT_TRUE(ovdecode::DecodeSamples({L"UART", Rate(), {{L"BaudRate", baud}}, {}},
                                            samples.data(), samples.size(), runs, &error));
        return runs;
    }
    double Rate() {
        IReadDataManager* reader = nullptr;
        EXPECT_TRUE(drig::Factory()->OpenReadDataManager(bus1, &reader));
        std::wstring info;
        if (reader) reader->GetInfo(&info);
        drig::Factory()->CloseDataManager(bus1);
        return std::stod(Attribute(info, L"//@FREQUENCY"));
    }
    std::wstring Baud(int bitSamples = kBitSamples) {
        return platform::FormatUInt(static_cast<uint64_t>(Rate() / bitSamples));
    }
    std::wstring Setting(const wchar_t* name) {
        IPropertyAccess* sheet = NodeSheet();
        std::wstring xml;
        EXPECT_TRUE(sheet && sheet->GetProperties(&xml));
        return Attribute(xml, std::wstring(L"//SETUP[@NAME='") + name + L"']/@VALUE");
    }
};

// A bus changed while the project is stopped: the decoder decodes what the bus holds now, in
// a pass of its own, and is idle again; its settings are taken and decoded with at once.
TEST_F(TwoLines, AStoppedProjectRunsNoDecoderAndTakesItsSettings) {
    ASSERT_NO_FATAL_FAILURE(CaptureAndStop());
    ASSERT_EQ(Output(), Alone(0, Baud()));
    // The decoder's bus now carries the other line.
    ASSERT_NO_FATAL_FAILURE(
        busView.Commit(L"<BUS NAME=\"MyBus0\" VALUE=\"FF FF 00 00\" WIDTH=\"16\"/>"
                       L"<BUS NAME=\"MyBus1\" VALUE=\"04 00 00 00\" WIDTH=\"1\"/>"));
    const auto other = Alone(2, Baud());
    EXPECT_TRUE(Serve([&] { return Status() == L"INIT" && Output() == other; }, 20s))
        << platform::WideToUtf8(decoder->GetState());
    EXPECT_EQ(Attribute(decoder->GetState(), L"/INFO/MODLES/@VALUE"), L"")
        << "no pause or stop for a decoder that does not run";

    // A setting is taken, and what is shown is decoded with it.
    const std::wstring slow = Baud(2 * kBitSamples);
    SetDecoderSetting(L"BaudRate", slow);
    EXPECT_EQ(Setting(L"BaudRate"), slow);
    const auto slowRuns = Alone(2, slow);
    EXPECT_TRUE(Serve([&] { return Status() == L"INIT" && Output() == slowRuns; }, 20s));
    SetDecoderSetting(L"BaudRate", Baud());
    EXPECT_TRUE(Serve([&] { return Status() == L"INIT" && Output() == other; }, 20s));

    // A value the decoder cannot use is refused with its reason.
    IPropertyAccess* sheet = NodeSheet();
    ASSERT_TRUE(sheet);
    std::wstring xml;
    ASSERT_TRUE(sheet->GetProperties(&xml));
    CXMLDocument doc(L"INFO");
    ASSERT_TRUE(doc.LoadXml(xml));
    const std::wstring path = doc.GetPath(doc.FindByTagAndName(L"SETUP", L"BaudRate"));
    std::wstring error;
    EXPECT_FALSE(sheet->SetProperty(path.c_str(), L"fast", &error));
    EXPECT_NE(error.find(L"波特率须为"), std::wstring::npos) << platform::WideToUtf8(error);
    EXPECT_EQ(Setting(L"BaudRate"), Baud());
}

// Another data source chosen for the decoder: its row shows that source and its decode.
TEST_F(TwoLines, AnotherDataSourceIsDecodedAtOnce) {
    ASSERT_NO_FATAL_FAILURE(CaptureAndStop());
    ASSERT_NO_FATAL_FAILURE(
        busView.Commit(L"<BUS NAME=\"MyBus0\" VALUE=\"FF FF 00 00\" WIDTH=\"16\"/>"
                       L"<BUS NAME=\"MyBus1\" VALUE=\"01 00 00 00\" WIDTH=\"1\"/>"
                       L"<BUS NAME=\"RX2\" VALUE=\"04 00 00 00\" WIDTH=\"1\"/>"));
    uint32_t rx2 = 0;
    ASSERT_TRUE(la->GetOutBusDataId(L"RX2", &rx2));
    // The choice of the decoder's input on its node's sheet.
    IPropertyAccess* sheet = NodeSheet();
    ASSERT_TRUE(sheet);
    std::wstring xml;
    ASSERT_TRUE(sheet->GetProperties(&xml));
    CXMLDocument doc(L"INFO");
    ASSERT_TRUE(doc.LoadXml(xml));
    const XmlNodeId input = doc.FindByTagAndName(L"SETUP", L"SourceSignal");
    std::wstring options;
    ASSERT_TRUE(doc.GetAttribute(input, L"OPTIONS", options)) << platform::WideToUtf8(xml);
    size_t index = 0, at = 0;
    for (size_t next; (next = options.find(L';', at)) != std::wstring::npos; at = next + 1) {
        if (options.compare(at, 3, L"RX2") == 0) break;
        ++index;
    }
    ASSERT_EQ(options.compare(at, 3, L"RX2"), 0) << platform::WideToUtf8(options);
    std::wstring error;
    EXPECT_TRUE(
        sheet->SetProperty(doc.GetPath(input).c_str(), std::to_wstring(index).c_str(), &error))
        << platform::WideToUtf8(error);
    const auto other = Alone(2, Baud());
    EXPECT_TRUE(Serve([&] { return Status() == L"INIT" && Output() == other; }, 20s))
        << platform::WideToUtf8(decoder->GetState());
    IReadDataManager* reader = nullptr;
    ASSERT_TRUE(drig::Factory()->OpenReadDataManager(output, &reader));
    std::wstring info;
    reader->GetInfo(&info);
    drig::Factory()->CloseDataManager(output);
    EXPECT_EQ(Attribute(info, L"//SOURCE/@ID"), platform::FormatUInt(rx2))
        << "the row's source is the new bus";
}

// "导出" of each node of the project: every output bus of the analyzer and the decoder's
// output as CSV, a line per run up to the bus's data end, as the data sets hold them.  The
// name is typed without an extension and the CSV filter chosen: CSV is written.
TEST_F(DecodeProject, EveryOutputBusOfEachNodeExportsAsCsv) {
    ASSERT_NO_FATAL_FAILURE(SetBaud());
    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(Serve(
        [&] {
            const sim::CaptureTruth t = Truth();
            return t.end > 0 && (Status() == L"STOP" || Status() == L"FINISH") &&
                   !Output().empty() && Output().back().end > t.end - 40 * kBitSamples;
        },
        30s));
    ASSERT_TRUE(project->Stop());
    ASSERT_TRUE(Serve([&] { return project->GetRunState() <= RUN_READY; }, 20s));
    const sim::CaptureTruth truth = Truth();
    auto read = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    std::vector<std::wstring> boxes;
    platform::ScopedHandler<platform::PromptHandler, &platform::SetPromptHandler> prompts(
        [&](const platform::PromptRequest& r) {
            boxes.push_back(r.text);
            return IDOK;
        });
    auto exportNode = [&](uint32_t node, const fs::path& as, int filter) {
        view.selection = L"<SEL><ITEM ID=\"" + std::to_wstring(node) + L"\"/></SEL>";
        saveAs = as;
        saveFilter = filter;
        const BOOL done = project->ExportDeviceData();
        return done;
    };

    // The analyzer: a file per bus, each the bus's runs through its mask to the data end.
    EXPECT_TRUE(exportNode(logic, folder / "capture", 2))
        << (boxes.empty() ? "" : platform::WideToUtf8(boxes.back()));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(fs::exists(folder / "capture.ovd"));
    for (const auto& [bus, mask] : {std::pair<const char*, uint32_t>{"MyBus0", 0xFFFF},
                                    std::pair<const char*, uint32_t>{"MyBus1", 0x1}}) {
        SCOPED_TRACE(bus);
        std::string expected = ",\r\n";
        int64_t last = -1;
        uint32_t value = 0;
        for (size_t i = 0; i < truth.runStarts.size(); ++i) {
            const uint32_t v = truth.runValues[i] & mask;
            if (last >= 0 && v == value) continue;
            expected += std::to_string(truth.runStarts[i]) + "," + std::to_string(v) + "\r\n";
            last = truth.runStarts[i];
            value = v;
        }
        expected += std::to_string(truth.end) + "," + std::to_string(value) + "\r\n";
        EXPECT_EQ(read(folder / (std::string("capture_") + bus + ".csv")), expected);
    }

    // The decoder: its one output, as the codes were written.
    EXPECT_TRUE(exportNode(plug, folder / "decoded.csv", 1))
        << (boxes.empty() ? "" : platform::WideToUtf8(boxes.back()));
    std::string expected = ",\r\n";
    const auto runs = Output();
    ASSERT_FALSE(runs.empty());
    for (const auto& r : runs)
        expected += std::to_string(r.start) + "," + std::to_string(r.code) + "\r\n";
    expected += std::to_string(runs.back().end) + "," + std::to_string(runs.back().code) + "\r\n";
    EXPECT_EQ(read(folder / "decoded.csv"), expected);

    // The other filter, the other kind.
    EXPECT_TRUE(exportNode(logic, folder / "capture", 1));
    EXPECT_EQ(read(folder / "capture.ovd").substr(0, 2), "PK") << "a zip container";
}

// An SPI bus (chip select, clock and data on channels 0 to 2).
class SpiPlayback : public DecodeProject {
protected:
    std::string SimulatorSignals() override {
        return "<SIGNALS SEED=\"3\" POLLS=\"2\" KEEP_TRUTH=\"1\"><SPI CS=\"0\" CLK=\"1\" "
               "MOSI=\"2\" MISO=\"3\" BIT=\"10\" GAP=\"300\"/></SIGNALS>";
    }
    // Sets an entry of a node's sheet found by its NAME: a value, or the option whose text
    // begins with `option`.
    void SetEntry(uint32_t node, const wchar_t* name, const std::wstring& value,
                  const std::wstring& option = {}) {
        IPropertyAccess* sheet = NodeSheet(node);
        ASSERT_TRUE(sheet);
        std::wstring xml;
        ASSERT_TRUE(sheet->GetProperties(&xml));
        CXMLDocument doc(L"INFO");
        ASSERT_TRUE(doc.LoadXml(xml));
        const XmlNodeId entry = doc.FindByTagAndName(L"SETUP", name);
        ASSERT_NE(entry, XmlNodeId{0}) << platform::WideToUtf8(name);
        std::wstring v = value;
        if (!option.empty()) {
            std::wstring options;
            ASSERT_TRUE(doc.GetAttribute(entry, L"OPTIONS", options));
            size_t index = 0, at = 0;
            while (options.compare(at, option.size(), option) != 0) {
                at = options.find(L';', at);
                ASSERT_NE(at, std::wstring::npos) << platform::WideToUtf8(options);
                ++at;
                ++index;
            }
            v = std::to_wstring(index);
        }
        std::wstring error;
        EXPECT_TRUE(sheet->SetProperty(doc.GetPath(entry).c_str(), v.c_str(), &error))
            << platform::WideToUtf8(error);
    }
};

// A stored capture played back into an SPI decoder: the decoder decodes what the playback has
// brought so far while it goes on, and at its end has decoded the capture as it decodes all of
// it at once.
TEST_F(SpiPlayback, AStoredCaptureIsDecodedWhileItPlaysBack) {
    ASSERT_NO_FATAL_FAILURE(
        busView.Commit(L"<BUS NAME=\"CS\" VALUE=\"01 00 00 00\" WIDTH=\"1\"/>"
                       L"<BUS NAME=\"CLK\" VALUE=\"02 00 00 00\" WIDTH=\"1\"/>"
                       L"<BUS NAME=\"DATA\" VALUE=\"04 00 00 00\" WIDTH=\"1\"/>"));
    // A capture long enough for a playback of some thirty steps at a speed the source offers.
    ASSERT_TRUE(la->Command(L""));
    std::wstring setError;
    EXPECT_TRUE(frame.sheets.back()->SetProperty(
        L"/INFO[@NAME=\"LOGIC\"]/ROOT/GROUP/SETUP[@NAME=\"MEMORYSIZE\"]", L"2M", &setError));
    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(
        Serve([&] { return Truth().end > 0 && Status() != L"INIT" && Status() != L"RUN"; }, 30s))
        << platform::WideToUtf8(decoder->GetState());
    ASSERT_TRUE(project->Stop());
    ASSERT_TRUE(Serve([&] { return project->GetRunState() <= RUN_READY; }, 20s));
    const sim::CaptureTruth truth = Truth();
    std::vector<uint8_t> samples(static_cast<size_t>(truth.end));
    for (size_t i = 0; i < truth.runStarts.size(); ++i) {
        const int64_t end = i + 1 < truth.runStarts.size() ? truth.runStarts[i + 1] : truth.end;
        for (int64_t p = truth.runStarts[i]; p < end; ++p) samples[p] = truth.runValues[i] & 7;
    }
    uint32_t cs = 0;
    ASSERT_TRUE(la->GetOutBusDataId(L"CS", &cs));
    IReadDataManager* reader = nullptr;
    ASSERT_TRUE(drig::Factory()->OpenReadDataManager(cs, &reader));
    std::wstring info;
    reader->GetInfo(&info);
    drig::Factory()->CloseDataManager(cs);
    const double rate = std::stod(Attribute(info, L"//@FREQUENCY"));
    std::vector<ovdecode::DecodedRun> expected;
    std::wstring error;
    ASSERT_TRUE(ovdecode::DecodeSamples({L"SPI", rate, {}, {}}, samples.data(), samples.size(),
                                        expected, &error));
    ASSERT_GT(expected.size(), 60u);

    // The capture exported and opened again in a stored-data source, linked to a decoder.
    view.selection = L"<SEL><ITEM ID=\"" + std::to_wstring(logic) + L"\"/></SEL>";
    saveAs = folder / "spi.ovd";
    saveFilter = 1;
    ASSERT_TRUE(project->ExportDeviceData());
    ASSERT_TRUE(project->ImportDataFile(L"ovd", platform::PathToWide(saveAs), L"spi", {}));
    uint32_t stored = 0;
    for (uint32_t id : project->NodeIds())
        if (project->NodeType(id) == kStoredType) stored = id;
    ASSERT_NE(stored, 0u);
    IDevice* source = project->FindDevice(stored)->GetModule();
    ASSERT_TRUE(Serve(
        [&] { return Attribute(source->GetState(), L"/INFO/STATUSES/@VALUE") == L"READY"; }, 20s))
        << platform::WideToUtf8(source->GetState());
    const uint32_t spi = project->AddUserDevice(kSpiType);
    ASSERT_NE(spi, 0u);
    ASSERT_NE(project->CreateLink(stored, spi), 0u);
    ASSERT_NO_FATAL_FAILURE(SetEntry(spi, L"CSSource", L"", L"CS("));
    ASSERT_NO_FATAL_FAILURE(SetEntry(spi, L"CLKSource", L"", L"CLK("));
    ASSERT_NO_FATAL_FAILURE(SetEntry(spi, L"DATASource", L"", L"DATA("));
    IDevice* spiDecoder = project->FindDevice(spi)->GetModule();
    uint32_t spiOutput = 0;
    ASSERT_TRUE(spiDecoder->GetOutBusDataId(L"SPI", &spiOutput));
    auto decoded = [&] {
        std::vector<ovdecode::DecodedRun> runs;
        ovdecode::ReadOutputRuns(drig::Factory(), spiOutput, runs);
        return runs;
    };
    // Played back in some thirty steps of 100 ms.
    ASSERT_NO_FATAL_FAILURE(SetEntry(stored, L"OpenType", L"1"));
    const double speed = std::max(0.001, static_cast<double>(truth.end) / 30 * 10 / rate);
    ASSERT_NO_FATAL_FAILURE(SetEntry(stored, L"Speed", platform::FormatDoubleShortest(speed)));

    ASSERT_TRUE(project->Run());
    auto playing = [&] {
        return Attribute(source->GetState(), L"/INFO/STATUSES/@VALUE") == L"RUN";
    };
    // How far the decoder has written (read as a view's reading would not disturb it while the
    // decoder may be starting a pass).
    const IdSet written = AsFactoryExt(drig::Factory())->CollectSources(spiOutput);
    ASSERT_EQ(written.size(), 1u);
    auto decodedTo = [&] {
        int64_t end = 0;
        if (DataSetRef data{drig::Factory(), *written.begin()}) data->GetEnd(&end);
        return end;
    };
    bool duringPlayback = false, played = false;
    EXPECT_TRUE(Serve(
        [&] {
            // Beyond the first steps and short of the end (where what was decoded before the
            // run ends) while the playback goes on.
            const int64_t end = decodedTo();
            const bool between = end > truth.end / 10 && end < truth.end / 10 * 9;
            if (playing()) {
                played = true;
                if (between) duringPlayback = true;
            }
            return duringPlayback || (played && !playing());
        },
        30s))
        << decodedTo() << " of " << truth.end << ", " << platform::WideToUtf8(source->GetState())
        << platform::WideToUtf8(spiDecoder->GetState());
    EXPECT_TRUE(duringPlayback) << "decoded while the capture plays back";
    EXPECT_TRUE(Serve(
        [&] {
            const std::wstring s = Attribute(spiDecoder->GetState(), L"/INFO/STATUSES/@VALUE");
            return !playing() && (s == L"STOP" || s == L"FINISH") && decoded() == expected;
        },
        30s))
        << platform::WideToUtf8(spiDecoder->GetState()) << " " << decoded().size() << " of "
        << expected.size();
}

}  // namespace
