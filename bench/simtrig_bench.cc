// The simulated analyzer's trigger sequencer over 2^25 samples (clocks, a counter, two UART
// lines), against a bare loop that looks for the same level over the same samples in the same
// run.  "level": a level no sample has (the whole capture is scanned); "edges": a counter of
// rising edges that jumps between two steps at every edge of a fast clock; "uart": the UART
// builder's chain for 0x55 on a line that never sends it (a lasts decision at every bit).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Devices/Logic/Simulator/signals.h"
#include "Devices/Logic/Simulator/trigger_engine.h"
#include "common/TriggerCompile.h"
#include "platform/text.h"

namespace {

constexpr int64_t kSamples = int64_t(1) << 25;
constexpr double kRate = 100e6;

const std::vector<uint32_t>& Samples() {
    static const std::vector<uint32_t> samples = [] {
        sim::SignalScript s;
        s.seed = 9;
        sim::Signal clock;
        clock.kind = sim::Signal::kClock;
        clock.ch[0] = 0;
        clock.period = 16;
        clock.high = 8;
        s.signals.push_back(clock);
        sim::Signal counter;
        counter.kind = sim::Signal::kCounter;
        counter.first = 1;
        counter.last = 7;
        counter.period = 64;
        s.signals.push_back(counter);
        sim::Signal uart;
        uart.kind = sim::Signal::kUart;
        uart.ch[0] = 8;
        uart.bit = 868;
        uart.gap = 400;
        uart.bytes = {0x4F, 0x72, 0x76};
        s.signals.push_back(uart);
        uart.ch[0] = 9;
        uart.bit = 50;
        uart.bytes.clear();
        s.signals.push_back(uart);
        std::vector<uint32_t> out;
        sim::GenerateSamples(s, kSamples, out);
        return out;
    }();
    return samples;
}

std::string UartText() {
    std::string text = "uart:if(bus[256] goes low){timer[0].start;goto next;}\n";
    const char* timers[] = {"90272", "81592", "72912", "64232", "55552",
                            "46872", "38192", "29512", "20832", "12152"};
    for (int r = 0; r < 10; ++r) {
        const std::string name = "uart_1" + (r ? "_" + std::to_string(2 * r) : "");
        const std::string level = std::to_string(r % 2);
        text += name + ":if(bus[256]==" + level +
                (r < 9 ? " lasts 5208ns<time<12152ns){timer[0].clear;goto uart_1_" +
                             std::to_string(2 * r + 2) + ";}else{goto next;}\n"
                       : " lasts time>12152ns){timer[0].clear;goto trigger;}else{goto next;}\n");
        text += "uart_1_" + std::to_string(2 * r + 1) + ":if(timer[0]>=" + timers[r] +
                "ns){timer[0].clear;goto uart;}\n";
    }
    return text;
}

sim::TriggerEngine Engine(const std::string& text) {
    Orvane3::TriggerCompileRequest r;
    r.text = text;
    r.rate = kRate;
    r.program = platform::Utf8ToWide(std::string(ORVANE_BIN_DIR) + "/Trigger/Trigger");
    const Orvane3::TriggerCompileResult result = Orvane3::CompileTriggerText(r);
    sim::TriggerEngine engine;
    std::wstring error;
    if (!result.ok || !engine.Load(std::string(result.image.begin(), result.image.end()), &error))
        std::abort();
    engine.SetSampleRate(kRate);
    return engine;
}

// items_per_second: samples a second.
void Report(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void Run(benchmark::State& state, const std::string& text) {
    const auto& s = Samples();
    const sim::TriggerEngine engine = Engine(text);
    for (auto _ : state) benchmark::DoNotOptimize(engine.Find(s.data(), kSamples, 0));
    Report(state);
}

void BM_BareLoop(benchmark::State& state) {
    const auto& s = Samples();
    const uint32_t m = 1u << 20, v = m;
    for (auto _ : state) {
        int64_t found = -1;
        for (int64_t i = 0; i < kSamples; ++i)
            if ((s[static_cast<size_t>(i)] & m) == v) {
                found = i;
                break;
            }
        benchmark::DoNotOptimize(found);
    }
    Report(state);
}

void BM_EngineLevel(benchmark::State& state) {
    Run(state, "step0:if(bus[0x100000]==1){goto trigger;}");
}
void BM_EngineEdges(benchmark::State& state) {
    Run(state,
        "s0:if(bus[1] goes rising){counter[0].inc;goto s1;}\n"
        "s1:if(counter[0]==0xFFFFFFFF){goto trigger;}else{goto s0;}");
}
void BM_EngineUart(benchmark::State& state) {
    Run(state, UartText());
}

}  // namespace

BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineEdges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineUart)->Unit(benchmark::kMillisecond);
