// The command-line harness build/tools/ovdecode: its output lines and its refusals.
#include <sys/stat.h>

#include <atomic>
#include <random>
#include <span>
#include <thread>

#include "Plug/Logic/Plug/tests/DecoderTest.h"
#include "common/plug/DecodeOutput.h"

namespace {

using namespace dectest;

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// Runs the built tool and returns its output, errors and exit status. The tools directory is a
// sibling of ORVANE_BIN_DIR, found through parent_path(), so that macro must not end in a slash:
// parent_path() would then strip only the slash.
platform::ProcessResult RunTool(std::vector<std::wstring> args) {
    platform::ProcessRequest request;
    request.program = platform::PathToWide(std::filesystem::path(ORVANE_BIN_DIR).parent_path() /
                                           "tools" / "ovdecode");
    request.args = std::move(args);
    request.timeout_ms = 60000;
    return platform::RunProcess(request);
}

// Stores one byte per sample. The stream is a temporary, so it is flushed and closed before the
// path is returned and the tool can read the whole file. Each call overwrites the same name, so a
// test must be done with one capture before it writes the next.
std::wstring WriteCapture(const std::vector<uint8_t>& samples) {
    const auto path = Environment::Dir() / "tool.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size()));
    return platform::PathToWide(path);
}

// Decodes one capture twice, through the tool and in this process, and compares the texts. At 10
// MHz and 115200 baud a bit lasts about 86.8 samples; the signal is on channel 3, so both sides
// must map SourceSignal to it.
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
    // Gap, value marker, start bit, data, parity, stop. The fixed codes keep the comparison below
    // from passing when both sides decode nothing or the same wrong thing: 'Z' is 0x5A in the
    // marker 0x200000000 + 0x5A, and the parity run is 0x100020000 plus ParityMode 0.
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_EQ(runs[1].code, 0x20000005Au);
    EXPECT_EQ(runs[4].code, 0x100020000u);
    EXPECT_EQ(result.output, Describe(runs));
}

TEST(Ovdecode, RefusesBadArguments) {
    const std::wstring file = WriteCapture(std::vector<uint8_t>(100, 1));
    // The capture exists and is readable, so apart from the /no/such/file case the refusal has to
    // come from the arguments. CLKSource fails because it is no input of the UART decoder.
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
        // The joined arguments name the failing case in each message; for the first case, which
        // has none, the text is empty.
        std::string line;
        for (const auto& a : args) line += platform::WideToUtf8(a) + " ";
        const auto result = RunTool(args);
        EXPECT_TRUE(result.exited) << line;
        EXPECT_EQ(result.exit_code, 2) << line;
        EXPECT_NE(result.errors.find("ovdecode: "), std::string::npos) << line;
        // A refusal goes to the error stream alone, so a caller that reads the output cannot take
        // it for decoded runs.
        EXPECT_TRUE(result.output.empty()) << line;
    }
}

// Input that is no regular file is refused at once: a FIFO that no program writes into, and a
// device that never ends.
TEST(Ovdecode, RefusesInputThatIsNoFile) {
    const auto fifo = Environment::Dir() / "tool.fifo";
    // mkfifo fails if the name already exists, which is why the FIFO is removed at the end. The
    // checks in the loop are EXPECTs, so a failure there still reaches that removal.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::wstring& input : {platform::PathToWide(fifo), std::wstring(L"/dev/zero")}) {
        SCOPED_TRACE(platform::WideToUtf8(input));
        platform::ProcessRequest request;
        request.program = platform::PathToWide(std::filesystem::path(ORVANE_BIN_DIR).parent_path() /
                                               "tools" / "ovdecode");
        request.args = {L"--decoder", L"UART", L"--rate", L"1000", input};
        // Shorter than RunTool's limit, so a tool blocked in opening the FIFO or reading without
        // end fails the test after ten seconds.
        request.timeout_ms = 10000;
        const auto result = platform::RunProcess(request);
        EXPECT_TRUE(result.exited) << "the tool waited for a writer";
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.errors.find("ovdecode: cannot read"), std::string::npos) << result.errors;
    }
    std::filesystem::remove(fifo);
}

// The runs a channel's data set is built from, against a sample-by-sample scan: every channel,
// lengths around the 64-sample steps, edges on and beside the step boundaries, and long runs.
TEST(Ovdecode, ScansEachChannelIntoRuns) {
    struct Run {
        int64_t begin, end;
        uint8_t level;
        bool operator==(const Run&) const = default;
    };
    // Reference result: half-open runs, a new one wherever the channel's bit changes. For channel
    // 0, the samples 1, 1, 0 give {0, 2, 1} and {2, 3, 0}; no samples give no runs.
    auto naive = [](const std::vector<uint8_t>& s, int channel) {
        std::vector<Run> runs;
        for (size_t i = 0; i < s.size(); ++i) {
            const uint8_t l = (s[i] >> channel) & 1;
            if (runs.empty() || runs.back().level != l)
                runs.push_back({static_cast<int64_t>(i), static_cast<int64_t>(i) + 1, l});
            else
                runs.back().end = static_cast<int64_t>(i) + 1;
        }
        return runs;
    };
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> inputs;
    // The refusal check at the end takes inputs[9], the 1000-sample entry, so keep its position
    // when changing this list.
    for (size_t n : {0, 1, 2, 63, 64, 65, 127, 128, 129, 1000}) {
        std::vector<uint8_t> s(n);
        for (auto& b : s) b = static_cast<uint8_t>(random());
        inputs.push_back(s);
    }
    // Levels that change only at 63, 64 and 128, and a line that never changes.
    std::vector<uint8_t> steps(300, 0x00);
    std::fill(steps.begin() + 63, steps.begin() + 64, 0xFF);
    // 0xAA sets only the odd channels, so these have an edge at 128 while the even ones stay low
    // from 64 to the end: four runs against three.
    std::fill(steps.begin() + 128, steps.end(), 0xAA);
    inputs.push_back(steps);
    inputs.push_back(std::vector<uint8_t>(5000, 0x80));
    for (const auto& s : inputs)
        for (int channel = 0; channel < 8; ++channel) {
            std::vector<Run> runs;
            EXPECT_TRUE(ovdecode::ScanChannel(s.data(), s.size(), channel,
                                              [&](int64_t b, int64_t e, uint8_t l) {
                                                  runs.push_back({b, e, l});
                                                  return true;
                                              }));
            EXPECT_EQ(runs, naive(s, channel)) << s.size() << " samples, channel " << channel;
            EXPECT_EQ(ovdecode::CountRuns(s.data(), s.size(), channel), runs.size())
                << s.size() << " samples, channel " << channel;
        }
    // A refusal stops the scan.
    int calls = 0;
    // The callback returns false on its third call. The scan must report that as false and make no
    // fourth call, though 1000 random samples hold far more runs.
    EXPECT_FALSE(ovdecode::ScanChannel(inputs[9].data(), inputs[9].size(), 0,
                                       [&](int64_t, int64_t, uint8_t) { return ++calls < 3; }));
    EXPECT_EQ(calls, 3);
}

// The output read while it is written gives the runs read after it was written, in the store
// mode of the decoders' outputs: also where equal values follow each other or a run is
// written in two appends.
TEST(Ovdecode, ReadsRunsWhileTheyAreWritten) {
    platform::Library library;
    Orvane3::IDataManagerFactory* factory = Orvane3::LoadDataManagerFactory(library);
    ASSERT_NE(factory, nullptr);
    Orvane3::IReadDataManager* reader = nullptr;
    Orvane3::IWriteDataManager* writer = nullptr;
    ASSERT_TRUE(factory->CreateWriteDataManager(kDecodeWriteInfo, &reader, &writer));
    ASSERT_TRUE(writer->Initialize(
        L"<WRITE_DATAMANAGER_INFO><DEFAULTVALUE>0</DEFAULTVALUE><STOREMODE>1</STOREMODE>"
        L"</WRITE_DATAMANAGER_INFO>"));
    uint32_t id = 0;
    reader->GetId(&id);

    std::vector<DecodedRun> written;
    std::mt19937 random(3);
    // Runs follow each other without holes, 1 to 40 samples long. With only four values, about one
    // in four repeats its predecessor's.
    for (int64_t p = 0; written.size() < 300000;) {
        const int64_t n = 1 + static_cast<int64_t>(random() % 40);
        written.push_back({p, p + n, random() % 4});
        p += n;
    }
    auto reading = [&](std::vector<DecodedRun>& into) {
        return [&into](std::span<const DecodedRun> batch) {
            into.insert(into.end(), batch.begin(), batch.end());
        };
    };
    std::vector<DecodedRun> during, after;
    const ovdecode::RunSink duringSink = reading(during), afterSink = reading(after);
    ovdecode::OutputRuns output(factory, duringSink);
    ASSERT_TRUE(output.OpenData(id));
    std::atomic<bool> done{false};
    std::thread write([&] {
        for (const DecodedRun& r : written) {
            const int64_t middle = (r.start + r.end) / 2;
            // Odd values are written in two appends: {10, 15} with value 3 becomes 10 to 12 and 12
            // to 15. A run of one sample has its middle at its start and stays whole, as the first
            // part would be empty.
            const bool split = middle > r.start && r.code % 2;
            if (split) writer->Append(r.start, middle, &r.code);
            writer->Append(split ? middle : r.start, r.end, &r.code);
        }
        done = true;
    });
    size_t drains = 0;
    // Only EXPECT is used until the join: an ASSERT that returned here would destroy a joinable
    // thread and end the program.
    while (!done) {
        EXPECT_TRUE(output.Drain(false));
        ++drains;
    }
    // After the join no append is outstanding, so the final drain can collect what was written
    // since the last pass of the loop.
    write.join();
    EXPECT_TRUE(output.Drain(true));
    // At least two drains began before the writer was seen to be done, so the reading did overlap
    // the writing.
    EXPECT_GT(drains, 1u);

    ovdecode::OutputRuns again(factory, afterSink);
    ASSERT_TRUE(again.OpenData(id));
    EXPECT_TRUE(again.Drain(true));
    // Only a lower bound, since a run written in two appends may be read as two. The exact check
    // is therefore between the two readings, not against the written list.
    ASSERT_GE(after.size(), written.size());
    EXPECT_EQ(after.back().end, written.back().end);
    ASSERT_EQ(during.size(), after.size());
    EXPECT_TRUE(during == after);
    factory->CloseDataManager(id);
}

}  // namespace
