// The sample-memory parser over 2^26 memory words (256 MiB), plain and compressed, against
// memcpy of the same bytes measured in the same run (counters "memcpy_GBps" and
// "ratio_to_memcpy" beside the parser's own rate).  The words come from the simulated
// analyzer's signal generator: clocks, a counter, UART, SPI, I2C and CAN traffic and noise.
// The device hands the words out chunk by chunk as the stream read does; the write manager
// counts the runs it is given.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "DeviceAPI/DataParser.h"
#include "Devices/Logic/Simulator/signals.h"
#include "platform/folders.h"
#include "testsupport/MemoryDevice.h"

using namespace Orvane3;

namespace {

constexpr uint32_t kWords = 1u << 26;
constexpr uint32_t kRepeat = 0x80000000u;

sim::SignalScript Script() {
    sim::SignalScript s;
    s.seed = 7;
    auto add = [&](sim::Signal::Kind kind, std::initializer_list<uint32_t> ch, int64_t period,
                   int64_t bit = 10) {
        sim::Signal x;
        x.kind = kind;
        int i = 0;
        for (uint32_t c : ch) x.ch[i++] = c;
        x.period = period;
        x.high = period / 2;
        x.bit = bit;
        x.gap = 4 * bit;
        x.first = 24;
        x.last = 31;
        s.signals.push_back(x);
    };
    add(sim::Signal::kClock, {0}, 16);
    add(sim::Signal::kCounter, {}, 256);
    add(sim::Signal::kUart, {8}, 1, 40);
    add(sim::Signal::kSpi, {9, 10, 11, 12}, 1, 8);
    add(sim::Signal::kI2c, {13, 14}, 1, 40);
    add(sim::Signal::kCan, {15}, 1, 20);
    add(sim::Signal::kNoise, {16}, 2000);
    return s;
}

const std::vector<uint32_t>& PlainWords() {
    static const std::vector<uint32_t> words = [] {
        std::vector<uint32_t> w;
        sim::GenerateSamples(Script(), kWords, w);
        for (auto& x : w) x &= ~kRepeat;
        return w;
    }();
    return words;
}

// Half-channel memory of the same traffic on channels 0 to 15: two samples a word.
const std::vector<uint32_t>& HalfWords() {
    static const std::vector<uint32_t> words = [] {
        std::vector<uint32_t> s, w(kWords);
        sim::GenerateSamples(Script(), 2 * int64_t(kWords), s);
        for (size_t i = 0; i < w.size(); ++i) w[i] = (s[2 * i] & 0xFFFFu) | (s[2 * i + 1] << 16);
        return w;
    }();
    return words;
}

// The same samples run-length coded, the coded block repeated up to 2^26 words.
const std::vector<uint32_t>& CompressedWords() {
    static const std::vector<uint32_t> words = [] {
        const auto& plain = PlainWords();
        std::vector<uint32_t> block;
        for (size_t i = 0; i < plain.size();) {
            size_t j = i + 1;
            while (j < plain.size() && plain[j] == plain[i] && j - i < 0x3FFFFFFF) ++j;
            block.push_back(plain[i]);
            if (j - i > 1) block.push_back(kRepeat | static_cast<uint32_t>(j - i));
            i = j;
        }
        std::vector<uint32_t> w;
        w.reserve(kWords);
        while (w.size() < kWords) {
            const size_t n = std::min<size_t>(block.size(), kWords - w.size());
            w.insert(w.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        }
        return w;
    }();
    return words;
}

// Counts the runs it is given and keeps nothing: the parser's own cost.
struct CountingWriter : rig::RunWriter<CountingWriter> {
    int64_t runs = 0, end = 0;
    void Run(int64_t, int64_t position, uint32_t) {
        ++runs;
        end = position;
    }
};

double MemcpySeconds(const std::vector<uint32_t>& words) {
    static std::vector<uint32_t> target(kWords, 1);
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(target.data(), words.data(), words.size() * 4);
    benchmark::DoNotOptimize(target.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A raw data set of the data manager, as a driver makes it; null when the library is missing.
struct DataSet {
    std::shared_ptr<IReadDataManager> reader;
    std::shared_ptr<IWriteDataManager> writer;
    DataSet() {
        platform::SetProgramDir(ORVANE_BIN_DIR);
        static platform::Library library;
        static IDataManagerFactory* factory = LoadDataManagerFactory(library);
        IReadDataManager* r = nullptr;
        IWriteDataManager* w = nullptr;
        if (!factory ||
            !factory->CreateWriteDataManager(
                L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>4</DATA_WIDTH>"
                L"<TYPE>1</TYPE><STOREMODE>1</STOREMODE></WRITE_DATAMANAGER_INFO>",
                &r, &w))
            return;
        w->Initialize(nullptr);
        w->SetInfo(L"<DATA_INFO FREQUENCY=\"500000000\" TRIGPOS=\"1\"/>");
        reader.reset(r, [](IReadDataManager* x) {
            uint32_t id = 0;
            x->GetId(&id);
            factory->CloseDataManager(id);
        });
        writer.reset(w, [](IWriteDataManager*) {});
    }
};

void Parse(benchmark::State& state, const std::vector<uint32_t>& words, bool compressed,
           bool intoDataSet = false, bool half = false) {
    rig::MemoryDevice device;
    device.Hold(words, compressed, static_cast<uint32_t>(words.size()));
    CDataParser parser(device);
    std::shared_ptr<IReadDataManager> reader = std::make_shared<rig::DescriptionReader>();
    auto counter = std::make_shared<CountingWriter>();
    std::shared_ptr<IWriteDataManager> writer = counter;
    DataSet data;
    if (intoDataSet) {
        if (!data.writer) return state.SkipWithError("no data manager");
        reader = data.reader;
        writer = data.writer;
    }
    auto params = std::make_shared<CThessenParam>(*FindModel(L"Kestov"));
    params->CHANNELTYPE = half ? 1 : 0;
    double parseSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
        device.chunks.clear();
        const auto t0 = std::chrono::steady_clock::now();
        counter->runs = 0;
        if (!parser.Parse(params, {reader}, {writer})) state.SkipWithError("read-out failed");
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        parseSeconds += s;
        state.SetIterationTime(s);
        copySeconds += MemcpySeconds(words);
    }
    const double bytes = double(words.size()) * 4 * double(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    uint64_t runs = static_cast<uint64_t>(counter->runs);
    if (intoDataSet) data.reader->GetRunCount(&runs);
    state.counters["runs"] = static_cast<double>(runs);
    state.counters["memcpy_GBps"] = bytes / copySeconds / 1e9;
    state.counters["parse_GBps"] = bytes / parseSeconds / 1e9;
    state.counters["ratio_to_memcpy"] = copySeconds / parseSeconds;
}

void BM_ParsePlain(benchmark::State& state) {
    Parse(state, PlainWords(), false);
}
void BM_ParseCompressed(benchmark::State& state) {
    Parse(state, CompressedWords(), true);
}

// Half-channel memory: two 16-channel samples a word, 2^27 samples.
void BM_ParsePlainHalf(benchmark::State& state) {
    Parse(state, HalfWords(), false, false, true);
}

// The same read-out appended into a data set of the data manager (its append included).
void BM_ParsePlainIntoDataSet(benchmark::State& state) {
    Parse(state, PlainWords(), false, true);
}

BENCHMARK(BM_ParsePlain)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParseCompressed)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParsePlainHalf)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParsePlainIntoDataSet)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
