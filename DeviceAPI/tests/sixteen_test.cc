// The 16-channel model: its command packets against the simulated analyzer (and the faults a
// reply can have), the configuration block, where a capture lies in the ring, 16-bit samples
// round-tripped through the 3-byte ring, and what the front reports of a foreign or absent
// analyzer.
#include <gtest/gtest.h>

#include "DeviceAPI/SixteenChannel.h"
#include "DeviceAPI/ThessenDevice.h"
#include "sim_rig.h"
#include "testsupport/DriverRig.h"

namespace {

using namespace Orvane3;

const ModelRecord& Nustek() {
    return *FindModel(L"Nustek");
}

// The result goes into the attributes of the simulator file's ANALYZER element, so the fault is
// fixed when the simulated analyzer is described, before a command is sent.
std::string Faulty(const char* faults) {
    return std::string("FAULTS=\"") + faults + "\"";
}

// A front over the installed libraries, with no device server.
std::unique_ptr<COVDevice> Front(uint32_t analyzer) {
    const std::wstring info = drig::UnlockedInfo(analyzer);
    // The empty plugin stands where a server client would go. That keeps the front on the
    // installed libraries and the simulated analyzer alone.
    auto d = std::make_unique<COVDevice>(Nustek(), drig::DriverFolder(Nustek()), &drig::Factory,
                                         info.c_str(), platform::Plugin<IServerClient>());
    EXPECT_EQ(d->Open(0), 1);
    return d;
}

}  // namespace

// The command objects run straight on the I/O interface, without a front. Each row builds its own
// rig, so a fault or a filled ring cannot carry over to the next row.
TEST(SixteenChannel, CommandPacketsAndTheirFaults) {
    struct Case {
        const char* faults;
        // ECHO and SHORT_REPLY spoil the reply itself and so fail both commands. The faults named
        // after data or real time fail just the command they belong to, and the other one must
        // still work on the same rig.
        bool readData, realTime;  // which command succeeds
        const char* says;         // in the failing command's error
    } cases[] = {
        {"", true, true, ""},
        {"ECHO", false, false, "echoes"},
        {"SHORT_REPLY", false, false, "a reply of 8 bytes"},
        {"SHORT_DATA", false, true, "the data stopped after 49152 of 98304 bytes"},
        {"LONG_DATA", false, true, "more than the 1 MiB"},
        {"LONG_REALTIME", true, false, "more than 512"},
        {"EMPTY_REALTIME", true, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        rig::SimRig sim("", 32, Faulty(c.faults));
        // A capture fills the ring the read-data command sends.
        const uint8_t start = 2;
        ASSERT_TRUE(sim.protocol()->Write(1, 0x80, 1, 1, &start, 2, 0));
        CVKReadDataOpration readData;
        EXPECT_EQ(readData.Execute(0, sim.io().get()) != 0, c.readData);
        if (c.readData) {
            // 98304 bytes are 32768 ring entries of 3 bytes. The SHORT_DATA row stops at 49152,
            // exactly half of that.
            EXPECT_EQ(readData.GetLength(), 98304u);
        } else {
            EXPECT_NE(platform::WideToUtf8(readData.Error()).find(c.says), std::string::npos)
                << platform::WideToUtf8(readData.Error());
        }
        CVKReadRealTimeOpration realTime;
        EXPECT_EQ(realTime.Execute(0, sim.io().get()) != 0, c.realTime);
        if (c.realTime) {
            // An empty real-time reply counts as success with length 0, so callers must check the
            // length and not just the return value. The normal answer is 6 bytes.
            EXPECT_EQ(realTime.GetLength(), std::string(c.faults) == "EMPTY_REALTIME" ? 0u : 6u);
        } else {
            EXPECT_EQ(realTime.GetLength(), 0u) << "a failed command hands out no data";
        }
        CVKSetDaOpration threshold;
        // The set command fails under the two reply faults alone. The data and real-time faults
        // must leave it working, even on a rig where a command before it has just failed.
        EXPECT_EQ(threshold.Execute(0, sim.io().get()) != 0,
                  std::string(c.faults) != "ECHO" && std::string(c.faults) != "SHORT_REPLY");
    }
    // A result is copied only as far as the caller's room goes.
    rig::SimRig sim("", 32);
    CVKReadRealTimeOpration realTime;
    ASSERT_TRUE(realTime.Execute(0, sim.io().get()));
    uint8_t room[4] = {1, 1, 1, 1};
    // The length goes in as the room (2) and comes back as the full size of the result (6), with a
    // return value of 1. A caller sees a cut-off copy by a length larger than its room, not by a
    // failure. The array is filled with ones so that a byte written past the room would show.
    uint32_t length = 2;
    EXPECT_EQ(realTime.GetResult(room, &length), 1);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(room[2], 1) << "nothing past the room";
    // The packets on the pipe: command code and bytes as the analyzer takes them.
    const auto log = sim.sixteen().Log();
    ASSERT_FALSE(log.empty());
    // The last log entry is the real-time command, the one command run on this rig. Its packet is
    // 16 bytes: the code 0xF30C with the low byte first, then 14 zeros. The explicit count keeps
    // those zeros in the expected string.
    EXPECT_EQ(log.back().data, std::string("\x0C\xF3", 2) + std::string(14, '\0'));
}

TEST(SixteenChannel, ConfigurationBlock) {
    struct Case {
        double rate;
        int32_t filter;
        uint32_t memory, trigpos;
        // Byte 0 holds flags: bit 0 is clear just in the 100 MHz rows, filter 1 adds 4 and filter
        // 2 adds 8. Bytes 1 to 4 hold the divider less one, low byte first: 100000000 / 1000 - 1 =
        // 99999 = 0x1869F gives 9F 86 01 00. From byte 5 on come the entries before the trigger:
        // 32768 * 10 / 100 = 3276 = 0x0CCC, rounded down, gives CC 0C.
        std::array<uint8_t, 9> block;
    } cases[] = {
        {100000000, 0, 32768, 10, {0, 0, 0, 0, 0, 0xCC, 0x0C, 0, 0}},
        {100000000.5, 0, 32768, 10, {0, 0, 0, 0, 0, 0xCC, 0x0C, 0, 0}},
        {50000000, 0, 32768, 50, {1, 1, 0, 0, 0, 0, 0x40, 0, 0}},
        {1000, 2, 32768, 99, {1 | 8, 0x9F, 0x86, 0x01, 0, 0xB8, 0x7E, 0, 0}},
        {500000000, 1, 100, 150, {1 | 4, 0, 0, 0, 0, 100, 0, 0, 0}},
        {0, 0, 100, 1, {1, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}},
    };
    // The edge rows: half a hertz above 100 MHz still gives the 100 MHz block, 500 MHz keeps a
    // divider field of 0, and a rate of 0 gives the largest divider instead of a division by zero.
    // A trigger position of 150 percent is held to the memory size, 100 entries.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        CThessenParam p(Nustek());
        p.SAMPLEFREQ = c.rate;
        p.FILTERBUS = c.filter;
        p.MEMORYSIZE = c.memory;
        p.TRIGPOS = c.trigpos;
        EXPECT_EQ(MakeSixteenConfigBlock(p), c.block);
    }
}

TEST(SixteenChannel, WhereACaptureLiesInTheRing) {
    struct Case {
        // In the rows, w4 is the last entry written and the trigger sits at w2 + 1. Status bit 8
        // means triggered and bit 4 means wrapped.
        uint32_t w0, w2, w4, status;
        // Start and trigger count entries, while length counts bytes, 3 for each entry. A trigger
        // equal to the memory size, here 1024, means that there was none.
        CSixteenChannelParser::Range range;
    } cases[] = {
        // Triggered and wrapped: the trigger follows the w0 entries kept before it.
        {100, 500, 499, 8 | 4, {401, 3 * 1024, 100}},
        {2, 0, 1023, 8 | 4, {1023, 3 * 1024, 2}},  // fewer than four entries before it
        {0, 1023, 5, 8 | 4, {0, 3 * 1024, 0}},
        {100, 50, 299, 8, {0, 3 * 300, 51}},
        {100, 0, 299, 4, {300, 3 * 1024, 1024}},
        {100, 0, 299, 0, {0, 3 * 300, 1024}},
        {100, 0, 5000, 0, {0, 3 * 1024, 1024}},  // a record beyond the memory reads it once
    };
    for (const auto& c : cases) {
        // Triggered and wrapped, the start is w2 - w0 + 1 modulo the memory: 500 - 100 + 1 = 401,
        // and 0 - 2 + 1 = -1 becomes 1023. Wrapped without a trigger, the oldest entry follows the
        // last one written: 299 + 1 = 300. Not wrapped, reading starts at 0 and takes w4 + 1
        // entries, at most the whole memory.
        const auto r = CSixteenChannelParser::ComputeRange(c.w0, c.w2, c.w4, c.status, 1024);
        EXPECT_EQ(r.start, c.range.start) << c.w0 << " " << c.status;
        EXPECT_EQ(r.length, c.range.length) << c.w0 << " " << c.status;
        EXPECT_EQ(r.trigger, c.range.trigger) << c.w0 << " " << c.status;
    }
}

TEST(SixteenChannel, SamplesRoundTripThroughTheRing) {
    struct Case {
        const char* what;
        // The numbers choose the side of the ring's 32768 entries: a LENGTH of 20000 stays below
        // it and 50001 goes past it, so the second record has lost its beginning.
        const char* signals;  // SIGNALS attributes
        uint32_t trigpos;
    } cases[] = {
        {"triggered, not wrapped", "TRIGGER=\"100\"", 50},
        {"triggered and wrapped", "TRIGGER=\"30000\"", 50},
        {"triggered and wrapped, nothing kept before the trigger", "TRIGGER=\"40000\"", 0},
        {"not triggered, not wrapped", "TRIGGER=\"NONE\" LENGTH=\"20000\"", 10},
        {"not triggered, wrapped", "TRIGGER=\"NONE\" LENGTH=\"50001\"", 10},
    };
    constexpr uint32_t kId = 0x2001;
    drig::SimulatorFile file({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is rewritten before the front is opened, so each front meets the analyzer of
        // its own row. KEEP_TRUTH makes the simulator keep the signal it produced, which the
        // read-out is compared with below.
        file.Write(
            {drig::Analyzer(kId, 32, "",
                            std::string("<SIGNALS POLLS=\"1\" KEEP_TRUTH=\"1\" ") + c.signals +
                                "><COUNTER FIRST=\"0\" LAST=\"15\" PERIOD=\"3\"/></SIGNALS>")});
        auto d = Front(kId);
        std::wstring reply;
        EXPECT_EQ(d->ApplySettings(L"/ROOT/GROUP/SETUP[@NAME=\"TRIGPOS\"]",
                                   std::to_wstring(c.trigpos).c_str(), &reply),
                  1);
        ASSERT_EQ(drig::RunCapture(d.get()), "") << platform::WideToUtf8(d->LastError());
        auto analyzer = drig::FindAnalyzer(kId);
        // The cast relies on the type 32 written above. The truth is copied here, so the
        // comparisons do not depend on the analyzer's later state.
        const auto truth = static_cast<sim::SixteenChannelAnalyzer&>(*analyzer).State().truth;
        uint32_t id = 0;
        ASSERT_EQ(d->GetDataId(0, &id), 1);
        const drig::Runs runs = drig::ReadRuns(id);
        // Both sides are run lists: where a value begins, the value, and where the record ends.
        // Comparing them shows a lost, doubled or shifted entry as well as a wrong value.
        EXPECT_EQ(runs.starts, truth.runStarts);
        EXPECT_EQ(runs.values, truth.runValues);
        EXPECT_EQ(runs.end, truth.end);
        EXPECT_EQ(drig::Attribute(runs.info, L"/DATA_INFO/@TRIGPOS"),
                  std::to_wstring(truth.trigger));
        EXPECT_EQ(d->Implementation()->GetReadProgress(), 100);
    }
}

TEST(SixteenChannel, AFailedFetchKeepsTheCaptureBefore) {
    constexpr uint32_t kId = 0x2002;
    drig::SimulatorFile file({drig::Analyzer(kId, 32)});
    auto d = Front(kId);
    ASSERT_EQ(drig::RunCapture(d.get()), "");
    uint32_t id = 0;
    d->GetDataId(0, &id);
    const drig::Runs before = drig::ReadRuns(id);
    for (const char* fault : {"SHORT_DATA", "LONG_DATA", "ECHO"}) {
        SCOPED_TRACE(fault);
        // The fault is put in while the front stays open, so the failing fetch hits the same front
        // that holds the good capture. No new capture is run, and the old id is read again below.
        file.Write({drig::Analyzer(kId, 32, Faulty(fault))});
        EXPECT_EQ(d->ReadOut(0), 0);
        // 0xF20D is the read-data command, the step at which these three faults must stop the
        // read-out.
        EXPECT_NE(d->LastError().find(L"command 0xF20D"), std::wstring::npos)
            << platform::WideToUtf8(d->LastError());
        const drig::Runs after = drig::ReadRuns(id);
        EXPECT_EQ(after.starts, before.starts);
        EXPECT_EQ(after.values, before.values);
    }
}

TEST(SixteenChannel, ForeignAbsentAndBusyAnalyzers) {
    constexpr uint32_t kId = 0x2003;
    drig::SimulatorFile file({});
    struct Case {
        const char* what;
        std::string analyzer;
        // Bit 0 tells an analyzer that is present but not configured (0x401) from one that cannot
        // be used (0x400). A foreign type has the same status word as an absent one, so the crash
        // attribute and the error text are what tell those two apart.
        uint32_t status;
        bool crash;
    } cases[] = {
        {"no analyzer", "", 0x400, false},
        {"the server's Mervok type", drig::Analyzer(kId, 7), 0x400, true},
        {"Osprel", drig::Analyzer(kId, 33), 0x400, true},
        {"a register model", drig::Analyzer(kId, 4622), 0x400, true},
        {"unconfigured 16-channel analyzer", drig::Analyzer(kId, 32), 0x401, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        file.Write(c.analyzer.empty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{c.analyzer});
        auto d = Front(kId);
        std::wstring text;
        ASSERT_TRUE(d->GetDynamicInfo(&text));
        EXPECT_EQ(drig::StatusWord(text), c.status);
        EXPECT_EQ(drig::Attribute(text, L"/DEVICE_DYNAMIC_INFO/@DEVICE_CRASH"),
                  c.crash ? L"1" : L"");
        if (c.crash) {
            EXPECT_NE(d->LastError().find(L"not a 16-channel"), std::wstring::npos);
        }
        EXPECT_EQ(d->Stop(0), 0) << "no read-out runs";
        MessageArg number = MessageArg::UInt32(5), out;
        EXPECT_EQ(d->Execute(THESSEN_EXEC_DEVICE_INFO, &number, &out), 0);
    }
    // A trigger text set while no analyzer answers stays pending and reaches the analyzer on
    // the first poll that finds it ready.
    file.Write({});
    auto d = Front(kId);
    const auto imp = std::dynamic_pointer_cast<CSixteenChannelImp>(d->Implementation());
    const std::wstring text = L"step0:if(true){goto trigger;}";
    MessageArg in = MessageArg::Text(text.c_str()), out;
    // The call reports 0 since nothing could be delivered, yet the text is kept. A caller must not
    // take the 0 as a rejected text.
    EXPECT_EQ(d->Execute(THESSEN_EXEC_TRIGGER_TEXT, &in, &out), 0);
    EXPECT_TRUE(imp->TriggerPending());
    file.Write({drig::Analyzer(kId, 32)});
    ASSERT_EQ(drig::Presence(drig::PollUntil(d.get(), [](uint32_t s) { return (s & 3) == 3; })),
              3u);
    EXPECT_FALSE(imp->TriggerPending());
    const auto writes = drig::Writes(*drig::FindAnalyzer(kId), 2, 0x600);
    // One write, though several polls may have run: the pending text is sent once and then dropped
    // from the queue.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], drig::CompiledImage("step0:if(true){goto trigger;}", 1016, 100000000));
    // A text that does not compile stops the next start, and nothing reaches the analyzer.
    const std::wstring bad = L"step0:if(tru";
    in = MessageArg::Text(bad.c_str());
    d->Execute(THESSEN_EXEC_TRIGGER_TEXT, &in, &out);
    // Clearing the log here leaves just the traffic of the start. The loop below then refuses a
    // write to whatever address, not merely one to the trigger memory.
    drig::FindAnalyzer(kId)->ClearLog();
    EXPECT_EQ(d->Start(0), 0);
    EXPECT_NE(d->LastError().find(L"Compilation failed."), std::wstring::npos);
    for (const auto& e : drig::FindAnalyzer(kId)->Log()) EXPECT_NE(e.op, sim::LogEntry::kWrite);
}
