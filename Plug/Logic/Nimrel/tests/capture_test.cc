// The decoder host in a whole project, without a window: a logic analyzer node on a simulated
// analyzer whose channel 0 carries a UART line (its bus MyBus1), linked to a UART decoder
// node.  The project run starts the decoder's run on its own thread; the analyzer's data
// messages reach the decoder while the project runs, and the decoder decodes the capture to
// its end after the capture.
#include <gtest/gtest.h>

#include "DeviceAPI/tests/driver_rig.h"
#include "Devices/Logic/Quillan/ServerClient.h"
#include "testsupport/ServerProcess.h"
#include "testsupport/InstalledCatalogue.h"
#include "testsupport/ProjectFixture.h"
#include "Devices/Logic/Simulator/register_model.h"
#include "tools/DecodeRun.h"

namespace {

using namespace Orvane3;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint32_t kAnalyzer = 0x1001;
constexpr uint32_t kJarnelType = 4622;
constexpr uint32_t kLogicType = 100001;
constexpr uint32_t kUartType = 200003;
constexpr int kBitSamples = 20;
const std::vector<uint8_t> kBytes = {0x4F, 0x72, 0x76, 0x61, 0x6E, 0x65, 0x0D, 0x0A};

std::string Signals() {
    return "<SIGNALS SEED=\"3\" POLLS=\"2\" KEEP_TRUTH=\"1\"><UART CHANNEL=\"0\" BIT=\"" +
           std::to_string(kBitSamples) +
           "\" GAP=\"400\" BYTES=\"4F 72 76 61 6E 65 0D 0A\"/></SIGNALS>";
}

class DecodeProject : public ::testing::Test {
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
    static std::wstring Attribute(const std::wstring& xml, const std::wstring& path) {
        return drig::Attribute(xml, path);
    }
    template <class Pred>
    bool Serve(Pred pred, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end)
            if (frame.ServeUntil(pred, 20ms)) return true;
        return pred();
    }
    // The decoder's setting through the node's property sheet, as the user edits it.
    void SetDecoderSetting(const wchar_t* name, const std::wstring& value) {
        ASSERT_TRUE(decoder->Command(L""));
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
    // The capture's channel 0 as one byte per sample.
    std::vector<uint8_t> Channel0(const sim::CaptureTruth& truth) {
        std::vector<uint8_t> samples(static_cast<size_t>(truth.end));
        for (size_t i = 0; i < truth.runStarts.size(); ++i) {
            const int64_t end = i + 1 < truth.runStarts.size() ? truth.runStarts[i + 1] : truth.end;
            for (int64_t p = truth.runStarts[i]; p < end; ++p) samples[p] = truth.runValues[i] & 1;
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
    FakeFrame frame;
    FakeProjectView view;
    InstalledCatalogue catalogue{{{kLogicType, L"Devices\\Logic\\Thessen.dll", L"Devices", L"LA"},
                                  {kUartType, L"Plug\\Logic\\Nimrel.dll", L"Plug", L"UART"}}};
    uint16_t port = tessaly_test::FreePort();
    std::unique_ptr<drig::SimulatorFile> simulator;
    std::unique_ptr<tessaly_test::ServerProcess> server;
    std::unique_ptr<COVProject> project;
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
                                        samples.size(), alone, error));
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
    ASSERT_TRUE(Serve([&] { return Attribute(la->GetState(), L"/INFO/STATUSES/@VALUE") == L"ONLINE"; },
                      20s));
    ASSERT_TRUE(project->Run());
    EXPECT_TRUE(Serve([&] { return Status() != L"INIT"; }, 10s)) << "the run starts the decoder";
    EXPECT_TRUE(Serve(
        [&] {
            const sim::CaptureTruth t = Truth();
            const auto runs = Output();
            return t.end > 0 && (Status() == L"STOP" || Status() == L"FINISH") &&
                   !runs.empty() && runs.back().end > t.end - 40 * kBitSamples;
        },
        30s))
        << platform::WideToUtf8(decoder->GetState());
}

}  // namespace
