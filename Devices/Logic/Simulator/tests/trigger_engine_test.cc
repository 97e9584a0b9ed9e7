// The simulated trigger sequencer on programs compiled by the real trigger compiler of the
// build, over samples of signal scripts.
#include <gtest/gtest.h>

#include <string>

#include "Devices/Logic/Simulator/signals.h"
#include "Devices/Logic/Simulator/trigger_engine.h"
#include "common/TriggerCompile.h"
#include "platform/text.h"

namespace {

// At this rate one sample is 10 ns, so 500ns in a program text below is 50 samples and 1us is 100.
constexpr double kRate = 100e6;

// Runs the text through the trigger compiler and returns its image as raw bytes. The default
// version gives the records that TriggerEngine loads; the 16-channel test passes 1016 instead. A
// failed compile is recorded with its error and text but does not stop the test, because a fatal
// assertion cannot be used in a function that returns a value.
std::string Compile(const std::string& text, double rate = kRate, int version = 6052) {
    Orvane3::TriggerCompileRequest r;
    r.text = text;
    r.version = version;
    r.rate = rate;
    r.program = platform::Utf8ToWide(std::string(ORVANE_BIN_DIR) + "/Trigger/Trigger");
    const Orvane3::TriggerCompileResult result = Orvane3::CompileTriggerText(r);
    EXPECT_TRUE(result.ok) << platform::WideToUtf8(result.error) << "\n" << text;
    // Built from an iterator pair so that zero bytes inside the image are kept; a conversion from
    // a C string would end at the first one.
    return std::string(result.image.begin(), result.image.end());
}

// The channel is a number here, while the program texts select channels by mask: channel 4 is
// bus[16] and channel 8 is bus[256]. Period and high time are counted in samples.
sim::Signal Clock(uint32_t channel, int64_t period, int64_t high) {
    sim::Signal s;
    s.kind = sim::Signal::kClock;
    s.ch[0] = channel;
    s.period = period;
    s.high = high;
    return s;
}

// Channels 0-3 count up every 10 samples; channel 4 is high for 30 samples of every 100
// (rising at 100, 200, ..., falling at 30, 130, ...); channel 8 is a UART line of 868-sample
// bits (115200 baud at 100 MHz) sending 0x4F then 0x55, the first start bit at 2000, frames
// 10680 samples apart.
std::vector<uint32_t> Samples(int64_t count) {
    sim::SignalScript script;
    // At sample i the four channels read (i / 10) % 16, so the value 5 stands on samples 50-59 and
    // returns on 210-219.
    sim::Signal counter;
    counter.kind = sim::Signal::kCounter;
    counter.first = 0;
    counter.last = 3;
    counter.period = 10;
    script.signals.push_back(counter);
    script.signals.push_back(Clock(4, 100, 30));
    sim::Signal uart;
    uart.kind = sim::Signal::kUart;
    uart.ch[0] = 8;
    uart.bit = 868;
    // The gap is the idle time before a frame: the first start bit falls at 2000, and ten bits of
    // 868 plus the gap give the 10680 samples between frames.
    uart.gap = 2000;
    uart.bytes = {0x4F, 0x55};
    script.signals.push_back(uart);
    std::vector<uint32_t> out;
    sim::GenerateSamples(script, count, out);
    return out;
}

// The UART builder's text for 0x55 at 115200 baud, 8N1, on channel 8, its placeholders
// filled as the trigger node fills them.
std::string Uart0x55() {
    // The falling edge of the start bit starts the timer, which the later steps use as the time
    // limit of the whole frame.
    std::string text = "STEPT_NAME:if(bus[P_BUS] goes low){M_TIMER.start;goto next;}\r\n";
    // Limits in nanoseconds, one bit of 8680 ns less each round: 10.4 bits are 90272, 9.4 bits are
    // 81592, down to 1.4 bits, 12152.
    const char* timers[] = {"90272", "81592", "72912", "64232", "55552",
                            "46872", "38192", "29512", "20832", "12152"};
    for (int r = 0; r < 10; ++r) {
        const std::string name = "STEPT_NAME_1" + (r ? "_" + std::to_string(2 * r) : "");
        // Sent lowest bit first, 0x55 is 1,0,1,0,1,0,1,0. With the start bit 0 before it and the
        // stop bit 1 after it the line alternates for ten bits, so the round's parity is the level
        // to expect.
        const std::string level = std::to_string(r % 2);
        // The first nine levels must last between 0.6 and 1.4 bits (5208 to 12152 ns). The tenth
        // is the stop bit, after which the line stays high, so it has a lower limit and no upper
        // one.
        if (r < 9)
            text += name + ":if(bus[P_BUS]==" + level +
                    " lasts 5208ns<time<12152ns){M_TIMER.clear;goto STEPT_NAME_1_" +
                    std::to_string(2 * r + 2) + ";}else{goto next;}\r\n";
        else
            text += name + ":if(bus[P_BUS]==" + level +
                    " lasts time>12152ns){M_TIMER.clear;TRUE_ACTION}else{goto next;}\r\n";
        // A level that misses its window falls through to this step, which returns to the first
        // one when the timer reaches the round's limit. That is how the sequence gets past 0x4F,
        // whose four equal bits break the window, and is ready for the second frame.
        text += "STEPT_NAME_1_" + std::to_string(2 * r + 1) + ":if(M_TIMER>=" + timers[r] +
                "ns){ M_TIMER.clear;FALSE_ACTION}\r\n";
    }
    const std::pair<std::string, std::string> fill[] = {{"STEPT_NAME", "uart"},
                                                        {"P_BUS", "256"},
                                                        {"M_TIMER", "timer[0]"},
                                                        {"TRUE_ACTION", "goto trigger;"},
                                                        {"FALSE_ACTION", "goto uart;"}};
    // The search starts again from the front after every replacement. It ends because no filled-in
    // value contains the placeholder it replaces; a value that did would loop forever.
    for (const auto& [from, to] : fill)
        for (size_t at; (at = text.find(from)) != std::string::npos;)
            text.replace(at, from.size(), to);
    return text;
}

TEST(TriggerEngine, FiresWhereTheSignalMatchesTheCompiledProgram) {
    // Long enough for both UART frames: the stop bit of 0x55 begins at 12680 + 9 * 868 = 20492 and
    // the trigger comes 1215 samples later, at 21707.
    const std::vector<uint32_t> samples = Samples(40000);
    const std::string d = "bus d=0xF;\n";
    // The sequencer is armed at `from`, and -1 stands for no trigger. A step taken at one sample
    // hands over to the next sample: in the counter case the third rising edge is at 300, so s1
    // sees the count at 301. In the case of level and edge, d is 0 from multiples of 160 and the
    // channel rises at multiples of 100, which first meet at 800.
    struct Case {
        const char* name;
        std::string text;
        int64_t from, expected;
    } cases[] = {
        {"immediate", "step0:if(true){goto trigger;}", 123, 123},
        {"level pattern", d + "step0:if(d==5){goto trigger;}", 0, 50},
        {"level pattern, next round", d + "step0:if(d==5){goto trigger;}", 51, 51},
        {"level pattern after it", d + "step0:if(d==5){goto trigger;}", 60, 210},
        {"not equal", d + "step0:if(d!=0){goto trigger;}", 0, 10},
        {"greater", d + "step0:if(d>12){goto trigger;}", 0, 130},
        {"rising edge", "step0:if(bus[16] goes rising){goto trigger;}", 0, 100},
        {"falling edge", "step0:if(bus[16] goes falling){goto trigger;}", 0, 30},
        {"either edge", "step0:if(bus[16] goes either){goto trigger;}", 31, 100},
        {"a level holding at the start", "step0:if(bus[16]==1){goto trigger;}", 0, 0},
        {"goes on a bus: entering the value", d + "step0:if(d goes 0){goto trigger;}", 0, 160},
        {"level and edge in one record", d + "step0:if(d==0 && bus[16] goes rising){goto trigger;}",
         0, 800},
        {"two steps", d + "s0:if(d==3){goto s1;}\ns1:if(d==1){goto trigger;}", 0, 170},
        {"two steps, the second a rising edge",
         d + "s0:if(d==12){goto s1;}\ns1:if(bus[16] goes rising){goto trigger;}", 0, 200},
        {"occurrences", "step0:if(bus[16]==1 occurs 3 times){goto trigger;}", 0, 300},
        {"a counter",
         "s0:if(bus[16] goes rising){counter[0].inc;goto s1;}\n"
         "s1:if(counter[0]==3){goto trigger;}else{goto s0;}",
         0, 301},
        {"a timer",
         "s0:if(bus[16] goes falling){timer[0].start;goto s1;}\n"
         "s1:if(timer[0]>=1us){goto trigger;}",
         0, 130},
        {"a lasting level", d + "step0:if(bus[16]==0 lasts time>500ns){goto trigger;}", 0, 80},
        {"a level within a window",
         "step0:if(bus[16]==1 lasts 200ns<time<400ns){goto trigger;}else{goto step0;}", 0, 30},
        {"a level outside the window",
         "step0:if(bus[16]==1 lasts 200ns<time<250ns){goto trigger;}else{goto step0;}", 0, -1},
        {"UART 0x55 at 115200 baud", Uart0x55(), 0, 12680 + 9 * 868 + 1215},
        {"two patterns merged", d + "step0:if(d==5 && bus[16]==1){goto trigger;}", 0, 210},
        {"never", "step0:if(bus[0x100000]==1){goto trigger;}", 0, -1},
        {"false", "step0:if(false){goto trigger;}", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::TriggerEngine engine;
        std::wstring error;
        // Fatal on purpose: an engine without a program finds -1, which the cases that expect no
        // trigger would accept.
        ASSERT_TRUE(engine.Load(Compile(c.text), error)) << platform::WideToUtf8(error);
        // Must be the rate the text was compiled for, since the image holds durations as clock
        // counts and the engine turns them back into samples with this rate.
        engine.SetSampleRate(kRate);
        EXPECT_EQ(engine.Find(samples.data(), static_cast<int64_t>(samples.size()), c.from),
                  c.expected);
    }
}

// The 16-channel family: edges, occurrences and durations arrive rewritten into chains of
// plain records driven by the counter and the timer.
TEST(SixteenTriggerEngine, FiresWhereTheSignalMatchesTheCompiledProgram) {
    const std::vector<uint32_t> samples = Samples(40000);
    const std::string d = "bus d=0xF;\n";
    // The rewritten chains can fire a sample later than the other family: the low level from 30
    // outlasts 500ns at 81, not 80, and the third whole pulse is over at 230 and fires at 231. For
    // level and edge, d is 0 with the channel low at 160 and 0 with it high at 320.
    struct Case {
        const char* name;
        std::string text;
        int64_t from, expected;
    } cases[] = {
        {"immediate", "step0:if(true){goto trigger;}else{goto trigger;}", 123, 123},
        {"level pattern", d + "step0:if(d==5){goto trigger;}", 0, 50},
        {"level pattern after it", d + "step0:if(d==5){goto trigger;}", 60, 210},
        {"less", d + "step0:if(d<2){goto trigger;}", 30, 160},
        {"rising edge", "step0:if(bus[16] goes rising){goto trigger;}", 0, 100},
        {"falling edge", "step0:if(bus[16] goes falling){goto trigger;}", 0, 30},
        // Rewritten as the level with the channel low, then the level with it high.
        {"level and edge", d + "step0:if(d==0 && bus[16] goes rising){goto trigger;}", 0, 320},
        {"two steps", d + "s0:if(d==3){goto s1;}\ns1:if(d==1){goto trigger;}", 0, 170},
        // One occurrence is a whole pulse: the first is the one high at the start.
        {"occurrences", "step0:if(bus[16]==1 occurs 3 times){goto trigger;}", 0, 231},
        {"a counter",
         "s0:if(bus[16] goes rising){counter[0].inc;goto s1;}\n"
         "s1:if(counter[0]==3){goto trigger;}else{goto s0;}",
         0, 301},
        {"a lasting level", "step0:if(bus[16]==0 lasts time>500ns){goto trigger;}", 0, 81},
        {"a timer",
         "s0:if(bus[16]==0){timer[0].start;goto s1;}\n"
         "s1:if(timer[0]>=1us){goto trigger;}",
         0, 130},
        {"never", "step0:if(bus[0x8000]==1){goto trigger;}", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SixteenTriggerEngine engine;
        std::wstring error;
        // This engine is given no sample rate; its timer counts samples, so the compile rate alone
        // fixes what a duration means.
        ASSERT_TRUE(engine.Load(Compile(c.text, kRate, 1016), error))
            << platform::WideToUtf8(error);
        EXPECT_EQ(engine.Find(samples.data(), static_cast<int64_t>(samples.size()), c.from),
                  c.expected);
    }
    // A jump past the program lands on a cleared record, which starts it again.
    sim::SixteenTriggerEngine engine;
    std::wstring error;
    std::string past = Compile(d + "step0:if(d==5){goto trigger;}else{goto step0;}", kRate, 1016);
    // Byte 1 is the step of the false branch. A miss at sample 0 goes to step 9, the cleared
    // record uses up sample 1, and record 0 tests again at 2. So the even samples are tested, and
    // 50, the first with d at 5, is one of them.
    past[0x01] = 9;
    ASSERT_TRUE(engine.Load(past, error)) << platform::WideToUtf8(error);
    EXPECT_EQ(engine.Find(samples.data(), static_cast<int64_t>(samples.size()), 0), 50);
    past[0x03] = static_cast<char>(0x40);  // branch flags it does not have
    EXPECT_FALSE(engine.Load(past, error));
    EXPECT_NE(error.find(L"unknown false branch flags"), std::wstring::npos);
    // These are 17 records of 32 bytes. Zeroed records pass the field checks, so it is the size
    // limit that refuses them, and the program loaded before is gone as well.
    EXPECT_FALSE(engine.Load(std::string(544, '\0'), error));
    EXPECT_FALSE(engine.Loaded());
}

// At 4 ns a clock 200ns is 50 clocks, one per sample, so the low level that begins at 30 outlasts
// it at 80.
TEST(TriggerEngine, TimesFollowTheCompiledRate) {
    // At 250 MHz the sequencer and the lasts counter both count 4 ns clocks.
    const std::vector<uint32_t> samples = Samples(2000);
    sim::TriggerEngine engine;
    std::wstring error;
    ASSERT_TRUE(
        engine.Load(Compile("step0:if(bus[16]==0 lasts time>200ns){goto trigger;}", 250e6), error));
    engine.SetSampleRate(250e6);
    EXPECT_EQ(engine.Find(samples.data(), 2000, 0), 30 + 50);
    // The samples end before the run decides: no trigger.
    EXPECT_EQ(engine.Find(samples.data(), 60, 0), -1);
}

TEST(TriggerEngine, RefusesProgramsItCannotRun) {
    std::string good = Compile("step0:if(true){goto trigger;}");
    // The offsets patched below lie in this single record, so its size is checked before anything
    // is written to it.
    ASSERT_EQ(good.size(), 32u);
    std::string badJump = good;
    badJump[0x1a] = 5;  // false branch to step 5 of 1
    std::string badControl = good;
    // The top byte of the control word: 0x40 here is bit 30, one of the bits that Load refuses.
    badControl[0x1f] = static_cast<char>(0x40);
    // Bit 25 (pulse) beside what the compiler never puts with it: a level test (27), the
    // counter (26 without 24), nothing.
    auto withControl = [&](uint32_t control) {
        // Writes the control word lowest byte first at 0x1c and leaves the branches of the good
        // record alone, so the refusal can come from the control bits only.
        std::string image = good;
        for (int i = 0; i < 4; ++i) image[0x1c + i] = static_cast<char>(control >> (8 * i));
        return image;
    };
    const uint32_t pulse = 1u << 25, compare = 1u << 26, timer = 1u << 24, level = 1u << 27;
    const std::string pulseOnLevel = withControl(pulse | compare | timer | level);
    const std::string pulseOnCounter = withControl(pulse | compare);
    const std::string pulseAlone = withControl(pulse);
    // Each reason is a fragment of the message, which shows that the intended check refused the
    // image and not an earlier one. The 8224 bytes are 257 whole records, so that case meets the
    // size limit and not the test for a broken record.
    struct Case {
        const char* name;
        std::string image;
        const wchar_t* reason;
    } cases[] = {
        {"empty", "", L"whole 32-byte records"},
        {"a broken record", good.substr(0, 31), L"whole 32-byte records"},
        {"too long", std::string(8224, '\0'), L"whole 32-byte records"},
        {"a jump outside", badJump, L"outside the program"},
        {"unknown control bits", badControl, L"unknown control bits"},
        {"a pulse delay on a level test", pulseOnLevel, L"pulse delay on a level test"},
        {"a pulse delay counted by the counter", pulseOnCounter, L"timed by the counter"},
        {"a pulse delay without a comparison", pulseAlone, L"without a timer comparison"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::TriggerEngine engine;
        std::wstring error;
        EXPECT_FALSE(engine.Load(c.image, error));
        EXPECT_NE(error.find(c.reason), std::wstring::npos) << platform::WideToUtf8(error);
        EXPECT_FALSE(engine.Loaded());
        // A refused program must also be harmless to run: Find gets a real sample and still
        // reports no trigger.
        const uint32_t sample = 0;
        EXPECT_EQ(engine.Find(&sample, 1, 0), -1);
    }
}

// The blocks as the analyzer receives them: a header and data that do not describe one block
// are refused with the reason, and nothing is loaded.
TEST(BlockTrigger, RefusesBlocksThatDoNotHoldTogether) {
    // Packs the words as four bytes each, in the byte order of the machine running the test.
    auto words = [](std::initializer_list<uint32_t> w) {
        std::string out;
        for (uint32_t v : w) out.append(reinterpret_cast<const char*>(&v), 4);
        return out;
    };
    // The data channel is 1024, the clock 512 and the select 4096. The mask 0xF has one bit for
    // each of the 4 positions, whose number is in bits 16-23 of the last word.
    const std::string header = words({1024, 512, 4096, 0xF, 4 << 16});
    // One word per position, given as channel levels: the data channel is low, high, low, low.
    const std::string data = words({0, 1024, 0, 0});
    // Each case spoils one part of the valid pair above. With 49 positions even a mask with all of
    // its 48 bits set cannot be right, and the data has the matching length so that it is not what
    // fails.
    struct Case {
        const char* what;
        std::string header, data;
        const wchar_t* reason;
    } cases[] = {
        {"a short header", header.substr(0, 16), data, L"no 20-byte header"},
        {"more positions than its mask", words({1024, 512, 4096, 0x7, 4 << 16}), data,
         L"do not fit its mask"},
        {"more than 48 positions", words({1024, 512, 4096, 0xFFFFFFFFu, 0xFFFFu | 49 << 16}),
         std::string(49 * 4, '\0'), L"at most 48"},
        {"data for fewer positions", header, data.substr(0, 12), L"12 bytes of data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::BlockTrigger block;
        std::wstring error;
        EXPECT_FALSE(block.Load(true, c.header, c.data, error));
        EXPECT_NE(error.find(c.reason), std::wstring::npos) << platform::WideToUtf8(error);
        EXPECT_FALSE(block.Loaded());
    }
    // The unspoiled pair has to load; otherwise the refusals above could come from a fault common
    // to all the cases.
    sim::BlockTrigger block;
    std::wstring error;
    ASSERT_TRUE(block.Load(true, header, data, error)) << platform::WideToUtf8(error);
    EXPECT_TRUE(block.Loaded());
}

}  // namespace
