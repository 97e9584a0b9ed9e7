// The command-line harness build/tools/ovdecode: its output lines and its refusals.
#include "Plug/Logic/Plug/tests/DecoderTest.h"

namespace {

using namespace dectest;

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

platform::ProcessResult RunTool(std::vector<std::wstring> args) {
    platform::ProcessRequest request;
    request.program = platform::PathToWide(std::filesystem::path(ORVANE_BIN_DIR).parent_path() /
                                           "tools" / "ovdecode");
    request.args = std::move(args);
    request.timeout_ms = 60000;
    return platform::RunProcess(request);
}

std::wstring WriteCapture(const std::vector<uint8_t>& samples) {
    const auto path = Environment::Dir() / "tool.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size()));
    return platform::PathToWide(path);
}

TEST(Ovdecode, PrintsEveryRun) {
    signals::Capture capture;
    signals::UartWriter line(capture, {1e6 / 115200 * 10, 8, signals::Parity::kEven, 1, false, 3});
    line.Idle(20);
    line.Char('Z');
    line.Idle(20);
    const std::wstring file = WriteCapture(capture.samples);
    const auto result =
        RunTool({L"--decoder", L"UART", L"--rate", L"10000000", L"--set", L"BaudRate=115200",
                 L"--set", L"ParityMode=0", L"--input", L"SourceSignal=3", file});
    ASSERT_TRUE(result.Succeeded()) << result.errors;
    const auto runs = Decode(L"UART", 1e7, {{L"BaudRate", L"115200"}, {L"ParityMode", L"0"}},
                             capture.samples, {{L"SourceSignal", 3}});
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_EQ(runs[1].code, 0x20000005Au);
    EXPECT_EQ(runs[4].code, 0x100020000u);
    EXPECT_EQ(result.output, Describe(runs));
}

TEST(Ovdecode, RefusesBadArguments) {
    const std::wstring file = WriteCapture(std::vector<uint8_t>(100, 1));
    const std::vector<std::vector<std::wstring>> cases = {
        {},
        {L"--decoder", L"UART", file},
        {L"--rate", L"1000", file},
        {L"--decoder", L"USB", L"--rate", L"1000", file},
        {L"--decoder", L"UART", L"--rate", L"fast", file},
        {L"--decoder", L"UART", L"--rate", L"0", file},
        {L"--decoder", L"UART", L"--rate", L"1000", L"--set", L"Speed=9600", file},
        {L"--decoder", L"UART", L"--rate", L"1000", L"--set", L"BaudRate=0", file},
        {L"--decoder", L"SPI", L"--rate", L"1000", L"--set", L"DataLength=0", file},
        {L"--decoder", L"UART", L"--rate", L"1000", L"--set", L"BaudRate", file},
        {L"--decoder", L"UART", L"--rate", L"1000", L"--input", L"CLKSource=1", file},
        {L"--decoder", L"UART", L"--rate", L"1000", L"--input", L"SourceSignal=9", file},
        {L"--decoder", L"UART", L"--rate", L"1000", L"/no/such/file"},
        {L"--decoder", L"UART", L"--rate", L"1000", L"--frobnicate", file},
        {L"--decoder", L"UART", L"--rate", L"1000", file, file},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const auto& a : args) line += platform::WideToUtf8(a) + " ";
        const auto result = RunTool(args);
        EXPECT_TRUE(result.exited) << line;
        EXPECT_EQ(result.exit_code, 2) << line;
        EXPECT_NE(result.errors.find("ovdecode: "), std::string::npos) << line;
        EXPECT_TRUE(result.output.empty()) << line;
    }
}

}  // namespace
