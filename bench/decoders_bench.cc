// The decoders against sigrok-cli on the same files, in one run: a UART capture of 30 million
// samples at 10 MHz (115200 bit/s, a text repeated) and a CAN capture of 4 million samples at
// 8 MHz (500 kbit/s frames), each decoded by build/tools/ovdecode (the whole program: reading
// the file, building the channel's data set in the data manager, loading and running the
// decoder, printing every run) and by sigrok-cli with its decoder of the protocol (printing its
// data annotations).  Compare runs the two programs in turns on a file (ovdecode five times,
// then sigrok-cli, each iteration), so that both meet the same load of the machine, and reports
// the median seconds of each and their ratio (ovdecode_ms, sigrok_ms, speedup); the last
// benchmark gives the medians and ratios of all the times measured so far, over every
// repetition (uart_speedup, can_speedup; run with --benchmark_repetitions=N).  In-process decodes
// (the same path without starting a program) and a plain scan of the samples into runs give the
// share of the data manager and of the decoder itself; the SPI and I2C decoders are measured in
// process only, on an SPI capture of 8 million samples (8-bit words, mode 0, frames of 16
// words) and an I2C capture of 8 million samples (writes of eight bytes to one address).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "Plug/Logic/Plug/tests/Signals.h"
#include "platform/folders.h"
#include "platform/number.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tools/DecodeRun.h"

namespace {

namespace fs = std::filesystem;

struct Capture {
    std::string name;
    double rate = 0;
    std::vector<uint8_t> samples;
    fs::path file;
    std::vector<std::wstring> ovdecodeArgs;
    std::string sigrokDecoder, sigrokClasses;
    std::wstring decoder;
    std::vector<std::pair<std::wstring, std::wstring>> settings;
};

// The captures' folder, removed when the program ends.
struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/decoders_bench_XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        path = tmpl;
        setenv("XDG_DATA_HOME", tmpl, 1);
        platform::SetProgramDir(ORVANE_BIN_DIR);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

fs::path Folder() {
    static const TempDir dir;
    return dir.path;
}

void Write(Capture& c) {
    c.file = Folder() / (c.name + ".bin");
    std::ofstream(c.file, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.samples.data()),
               static_cast<std::streamsize>(c.samples.size()));
}

Capture& Uart() {
    static Capture c = [] {
        Capture u;
        u.name = "uart";
        u.rate = 10e6;
        signals::Capture capture;
        signals::UartWriter line(capture, {10e6 / 115200});
        line.Idle(20);
        const std::string text = "The quick brown fox jumps over the lazy dog 0123456789.\r\n";
        while (capture.Size() < 30'000'000 - 2000)
            for (char ch : text) line.Char(static_cast<uint8_t>(ch));
        line.Idle(20);
        capture.samples.resize(30'000'000, 1);
        u.samples = std::move(capture.samples);
        u.ovdecodeArgs = {L"--decoder", L"UART",  L"--rate",
                          L"10000000",  L"--set", L"BaudRate=115200"};
        u.decoder = L"UART";
        u.settings = {{L"BaudRate", L"115200"}};
        u.sigrokDecoder = "uart:rx=0:baudrate=115200";
        u.sigrokClasses = "uart=rx-data";
        Write(u);
        return u;
    }();
    return c;
}

Capture& Can() {
    static Capture c = [] {
        Capture k;
        k.name = "can";
        k.rate = 8e6;
        signals::Capture capture;
        signals::CanWriter w(capture, 16.0);
        w.Idle(20);
        std::mt19937 random(1);
        for (int i = 0; capture.Size() < 4'000'000 - 4000; ++i) {
            signals::CanFrame f;
            f.extended = i % 3 == 0;
            f.id = f.extended ? random() & 0x1FFFFFFF : random() % 0x7F0;
            f.dlc = static_cast<int>(random() % 9);
            for (int j = 0; j < f.dlc; ++j) f.data.push_back(static_cast<uint8_t>(random()));
            w.Frame(f);
            w.Idle(static_cast<int>(random() % 8));
        }
        w.Idle(20);
        capture.samples.resize(4'000'000, 1);
        k.samples = std::move(capture.samples);
        k.ovdecodeArgs = {L"--decoder", L"CAN", L"--rate", L"8000000", L"--set", L"BaudRate=500"};
        k.decoder = L"CAN";
        k.settings = {{L"BaudRate", L"500"}};
        k.sigrokDecoder = "can:can_rx=0:nominal_bitrate=500000";
        k.sigrokClasses = "can=data";
        Write(k);
        return k;
    }();
    return c;
}

Capture& Spi() {
    static Capture c = [] {
        Capture k;
        k.name = "spi";
        k.rate = 10e6;
        k.decoder = L"SPI";
        signals::Capture capture;
        std::mt19937 random(2);
        signals::SpiFormat format;
        format.halfPeriod = 3;
        while (capture.Size() < 8'000'000 - 2000) {
            std::vector<uint32_t> words;
            for (int i = 0; i < 16; ++i) words.push_back(random() & 0xFF);
            signals::SpiFrame(capture, format, words, 10, 10);
        }
        capture.samples.resize(8'000'000, capture.samples.back());
        k.samples = std::move(capture.samples);
        return k;
    }();
    return c;
}

Capture& I2c() {
    static Capture c = [] {
        Capture k;
        k.name = "i2c";
        k.rate = 10e6;
        k.decoder = L"IIC";
        signals::Capture capture;
        signals::I2cWriter w(capture, 3);
        w.Idle(20);
        std::mt19937 random(3);
        while (capture.Size() < 8'000'000 - 2000) {
            w.Start();
            w.Byte(0x50 << 1);
            for (int i = 0; i < 8; ++i) w.Byte(static_cast<uint8_t>(random()));
            w.Stop();
            w.Idle(10);
        }
        capture.samples.resize(8'000'000, capture.samples.back());
        k.samples = std::move(capture.samples);
        return k;
    }();
    return c;
}

// Every time Compare measured, by file and program, over all repetitions.
std::map<std::string, std::vector<double>>& Times() {
    static std::map<std::string, std::vector<double>> t;
    return t;
}

double RunProgram(const std::wstring& program, std::vector<std::wstring> args, size_t* lines) {
    platform::ProcessRequest request;
    request.program = program;
    request.args = std::move(args);
    const auto start = std::chrono::steady_clock::now();
    const platform::ProcessResult result = platform::RunProcess(request);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.Succeeded()) return -1;
    *lines = static_cast<size_t>(std::count(result.output.begin(), result.output.end(), '\n'));
    return seconds;
}

double RunOvdecode(const Capture& c, size_t* lines) {
    std::vector<std::wstring> args = c.ovdecodeArgs;
    args.push_back(platform::PathToWide(c.file));
    return RunProgram(
        platform::PathToWide(fs::path(ORVANE_BIN_DIR).parent_path() / "tools" / "ovdecode"), args,
        lines);
}

double RunSigrok(const Capture& c, size_t* lines) {
    return RunProgram(
        L"/usr/bin/sigrok-cli",
        {L"-I",
         L"binary:numchannels=8:samplerate=" + platform::FormatInt(static_cast<int64_t>(c.rate)),
         L"-i", platform::PathToWide(c.file), L"-P", platform::Utf8ToWide(c.sigrokDecoder), L"-A",
         platform::Utf8ToWide(c.sigrokClasses), L"--protocol-decoder-samplenum"},
        lines);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Program(benchmark::State& state, Capture& (*capture)(), bool sigrok) {
    Capture& c = capture();
    size_t lines = 0;
    std::vector<double> times;
    for (auto _ : state) {
        const double seconds = sigrok ? RunSigrok(c, &lines) : RunOvdecode(c, &lines);
        if (seconds < 0) {
            state.SkipWithError("the program failed");
            return;
        }
        times.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["median_ms"] = Median(times) * 1e3;
    state.counters["Msamples_per_s"] = static_cast<double>(c.samples.size()) / Median(times) / 1e6;
}

// Both programs in turns on one file; the iteration time is that of the pair.
void Compare(benchmark::State& state, Capture& (*capture)()) {
    Capture& c = capture();
    size_t ovLines = 0, srLines = 0;
    std::vector<double> ov, sr;
    for (auto _ : state) {
        double pair = 0;
        for (int i = 0; i < 5; ++i) {
            const double seconds = RunOvdecode(c, &ovLines);
            if (seconds < 0) {
                state.SkipWithError("ovdecode failed");
                return;
            }
            ov.push_back(seconds);
            pair += seconds;
        }
        const double seconds = RunSigrok(c, &srLines);
        if (seconds < 0) {
            state.SkipWithError("sigrok-cli failed");
            return;
        }
        sr.push_back(seconds);
        state.SetIterationTime(pair + seconds);
    }
    const double speedup = Median(sr) / Median(ov);
    auto& ovAll = Times()[c.name + "_ovdecode"];
    auto& srAll = Times()[c.name + "_sigrok"];
    ovAll.insert(ovAll.end(), ov.begin(), ov.end());
    srAll.insert(srAll.end(), sr.begin(), sr.end());
    state.counters["ovdecode_ms"] = Median(ov) * 1e3;
    state.counters["sigrok_ms"] = Median(sr) * 1e3;
    state.counters["speedup"] = speedup;
    state.counters["ovdecode_lines"] = static_cast<double>(ovLines);
    state.counters["sigrok_lines"] = static_cast<double>(srLines);
}

// The same decode in this process: the data manager and the decoder without program start,
// file reading and printing.
void InProcess(benchmark::State& state, Capture& (*capture)()) {
    Folder();  // sets the program folder, also when only this benchmark runs
    Capture& c = capture();
    ovdecode::DecodeRequest request;
    request.decoder = c.decoder;
    request.rate = c.rate;
    request.settings = c.settings;
    std::vector<ovdecode::DecodedRun> runs;
    for (auto _ : state) {
        std::wstring error;
        if (!ovdecode::DecodeSamples(request, c.samples.data(), c.samples.size(), runs, error)) {
            state.SkipWithError(platform::WideToUtf8(error).c_str());
            return;
        }
    }
    state.counters["runs"] = static_cast<double>(runs.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.samples.size()));
}

// Baseline: the samples of channel 0 scanned into runs, as the harness does before the data
// manager sees them.
void Scan(benchmark::State& state, Capture& (*capture)()) {
    Capture& c = capture();
    for (auto _ : state) {
        int64_t runs = 0;
        uint8_t level = c.samples[0] & 1;
        for (uint8_t s : c.samples) {
            const uint8_t l = s & 1;
            runs += l != level;
            level = l;
        }
        benchmark::DoNotOptimize(runs);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.samples.size()));
}

void Speedup(benchmark::State& state) {
    for (auto _ : state) {
    }
    // The medians of all the times Compare measured, over every repetition.
    auto& t = Times();
    for (const char* name : {"uart", "can"}) {
        const std::string n = name;
        if (t[n + "_ovdecode"].empty() || t[n + "_sigrok"].empty()) continue;
        const double ov = Median(t[n + "_ovdecode"]), sr = Median(t[n + "_sigrok"]);
        state.counters[n + "_ovdecode_ms"] = ov * 1e3;
        state.counters[n + "_sigrok_ms"] = sr * 1e3;
        state.counters[n + "_speedup"] = sr / ov;
    }
}

BENCHMARK_CAPTURE(Scan, uart, &Uart)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InProcess, uart, &Uart)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(InProcess, can, &Can)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(InProcess, spi, &Spi)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(InProcess, i2c, &I2c)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Program, ovdecode_uart, &Uart, false)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Program, ovdecode_can, &Can, false)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compare, uart, &Uart)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compare, can, &Can)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Speedup)->Iterations(1);

}  // namespace
