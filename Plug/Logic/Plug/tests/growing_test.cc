// Every decoder on inputs that grow while it runs, as they do while a capture is read out (its
// runs appended part by part) and while a stored capture plays back (all of it there, the
// window moving on): what it decodes before the inputs end reaches far into them, and what it
// has decoded when they have ended is what it decodes from all of it at once, to the sample.
#include <chrono>
#include <random>
#include <thread>

#include "Plug/Logic/Plug/tests/DecoderTest.h"

namespace {

using namespace dectest;
using namespace std::chrono_literals;
using signals::Capture;

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// One line of a capture in a data set of the real data manager, filled as a producer fills it:
// whole runs in order, up to where the samples have been read.
class GrowingLine {
public:
    GrowingLine(const std::vector<uint8_t>& samples, int channel, double rate) {
        static platform::Library quorril;
        factory = LoadDataManagerFactory(quorril);
        for (size_t i = 0, j = 0; i < samples.size(); i = j) {
            const uint8_t v = (samples[i] >> channel) & 1;
            while (j < samples.size() && ((samples[j] >> channel) & 1) == v) ++j;
            starts_.push_back(static_cast<int64_t>(i));
            values_.push_back(v);
        }
        total_ = static_cast<int64_t>(samples.size());
        IReadDataManager* reader = nullptr;
        EXPECT_TRUE(factory->CreateWriteDataManager(
            L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>1</DATA_WIDTH>"
            L"</WRITE_DATAMANAGER_INFO>",
            &reader, &writer_));
        reader->GetId(&id);
        writer_->Initialize(nullptr);
        writer_->SetInfo((L"<DATA_INFO DATATYPE=\"LOGIC\" FREQUENCY=\"" +
                          platform::FormatDoubleShortest(rate) + L"\"/>")
                             .c_str());
    }
    ~GrowingLine() { factory->CloseDataManager(id); }
    // Appends the runs that have ended by the sample position (all of them at the capture's
    // end) and answers where the data ends now.
    int64_t FillTo(int64_t position) {
        while (next_ < starts_.size()) {
            const int64_t end = next_ + 1 < starts_.size() ? starts_[next_ + 1] : total_;
            if (end > position) break;
            EXPECT_TRUE(writer_->Append(starts_[next_], end, &values_[next_]));
            end_ = end;
            ++next_;
        }
        return end_;
    }
    int64_t Total() const { return total_; }

    uint32_t id = 0;
    IDataManagerFactory* factory = nullptr;

private:
    IWriteDataManager* writer_ = nullptr;
    std::vector<int64_t> starts_;
    std::vector<uint8_t> values_;
    size_t next_ = 0;
    int64_t total_ = 0;
    int64_t end_ = 0;
};

struct Case {
    const char* name;
    const wchar_t* decoder;
    double rate;
    Settings settings;
    std::vector<uint8_t> samples;
};

Capture Uart() {
    Capture c;
    signals::UartWriter line(c, {1e6 / 19200});
    std::mt19937 random(3);
    line.Idle(2);
    for (int i = 0; i < 120; ++i) {
        line.Char(random() & 0xFF);
        line.Idle((random() % 3) * 0.5);
    }
    line.Idle(4);
    return c;
}

Capture Spi(bool longFrames) {
    Capture c;
    signals::SpiFormat f;
    std::mt19937 random(5);
    c.Set(f.cs, true);
    c.Hold(20);
    for (int i = 0; i < 30; ++i) {
        std::vector<uint32_t> words(longFrames ? 40 : 1 + random() % 5);
        for (uint32_t& w : words) w = random() & 0xFF;
        signals::SpiFrame(c, f, words, 7 + random() % 9, 5 + random() % 20);
    }
    c.Hold(20);
    return c;
}

Capture Iic() {
    Capture c;
    signals::I2cWriter w(c, 4);
    std::mt19937 random(7);
    w.Idle(30);
    for (int t = 0; t < 40; ++t) {
        w.Start();
        w.Byte(static_cast<uint8_t>((8 + random() % 100) << 1 | (t % 3 == 1)));
        for (int i = 0, n = 1 + static_cast<int>(random() % 6); i < n; ++i)
            w.Byte(static_cast<uint8_t>(random()), i + 1 == n && t % 3 == 1);
        if (t % 4 == 2) continue;  // a repeated START follows
        w.Stop();
        w.Idle(10 + random() % 30);
    }
    w.Idle(30);
    return c;
}

Capture Can() {
    Capture c;
    signals::CanWriter w(c, 16.0);
    std::mt19937 random(9);
    w.Idle(20);
    for (int i = 0; i < 40; ++i) {
        signals::CanFrame f;
        f.extended = i % 3 == 0;
        f.id = f.extended ? random() & 0x1FFFFFFF : random() % 0x7F0;
        f.remote = i % 7 == 3;
        f.dlc = static_cast<int>(random() % 9);
        for (int j = 0; j < f.dlc; ++j) f.data.push_back(static_cast<uint8_t>(random()));
        w.Frame(f);
        w.Idle(static_cast<int>(random() % 8));
    }
    w.Idle(20);
    return c;
}

std::vector<Case> Cases() {
    return {
        {"UART, a busy line", L"UART", 1e6, {{L"BaudRate", L"19200"}}, Uart().samples},
        {"SPI, frames of a few words", L"SPI", 1e6, {}, Spi(false).samples},
        {"SPI, frames longer than a step", L"SPI", 1e6, {}, Spi(true).samples},
        {"SPI without chip select", L"SPI", 1e6, {{L"SlaveSelect", L"0"}}, Spi(true).samples},
        {"SPI, frames reaching the next selection",
         L"SPI",
         1e6,
         {{L"ClearData", L"FALSE"}},
         Spi(false).samples},
        {"I2C", L"IIC", 1e6, {}, Iic().samples},
        {"CAN", L"CAN", 8e6, {{L"BaudRate", L"500"}}, Can().samples},
    };
}

// The decoder's output as far as it is written now.
std::vector<DecodedRun> Output(Decoder& d, IDataManagerFactory* factory, const wchar_t* name) {
    uint32_t id = 0;
    EXPECT_TRUE(d.decoder->GetOutput(name, &id));
    std::vector<DecodedRun> runs;
    ovdecode::ReadOutputRuns(factory, id, runs);
    return runs;
}

TEST(GrowingInputs, DecodedWhileTheyGrowAsAllAtOnce) {
    for (const Case& c : Cases()) {
        for (const bool playback : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << c.name << (playback ? ", played back" : ", read out in parts"));
            const std::vector<DecodedRun> expected =
                Decode(c.decoder, c.rate, c.settings, c.samples);
            ASSERT_GT(expected.size(), 50u);

            std::vector<std::unique_ptr<GrowingLine>> lines;  // outlive the decoder's readers
            Decoder d(c.decoder);
            ASSERT_NE(d.decoder, nullptr);
            for (const auto& [name, value] : c.settings)
                ASSERT_NE(
                    d.decoder->SetSetup(d.PathOf(name.c_str()).c_str(), value.c_str(), nullptr),
                    SETUP_NOT_APPLIED);
            // Inputs the settings leave out are not bound.
            std::vector<std::pair<std::wstring, int>> inputs = ovdecode::DefaultInputs(c.decoder);
            if (c.settings == Settings{{L"SlaveSelect", L"0"}}) inputs.erase(inputs.begin());
            for (const auto& [name, channel] : inputs) {
                lines.push_back(std::make_unique<GrowingLine>(c.samples, channel, c.rate));
                ASSERT_TRUE(d.decoder->SetInput(name.c_str(), lines.back()->id));
            }
            d.decoder->Reset();
            std::thread run([&] { d.decoder->Run(); });
            const int64_t total = static_cast<int64_t>(c.samples.size());
            if (playback)
                for (auto& line : lines) line->FillTo(total);
            std::mt19937 random(11);
            std::vector<int64_t> cuts;
            for (int i = 0; i < 30; ++i) cuts.push_back(static_cast<int64_t>(random() % total));
            std::sort(cuts.begin(), cuts.end());
            bool checked = false;
            for (int64_t cut : cuts) {
                // The window is where every input has come to; it never stands at the start.
                std::vector<int64_t> ends;
                for (auto& line : lines) ends.push_back(playback ? cut : line->FillTo(cut));
                if (*std::min_element(ends.begin(), ends.end()) == 0) continue;
                for (size_t i = 0; i < lines.size(); ++i)
                    d.decoder->OnDataUpdate(lines[i]->id, 0, ends[i]);
                std::this_thread::sleep_for(1ms);
                if (!checked && cut > total * 8 / 10) {
                    // Decoded while the inputs grow: far into them before they end.
                    checked = true;
                    const auto until = std::chrono::steady_clock::now() + 20s;
                    std::vector<DecodedRun> sofar;
                    while (std::chrono::steady_clock::now() < until) {
                        sofar = Output(d, lines[0]->factory, c.decoder);
                        if (!sofar.empty() && sofar.back().end > total / 2) break;
                        std::this_thread::sleep_for(2ms);
                    }
                    EXPECT_GT(sofar.empty() ? 0 : sofar.back().end, total / 2);
                }
            }
            EXPECT_TRUE(checked);
            for (auto& line : lines) d.decoder->OnDataUpdate(line->id, 0, line->FillTo(total));
            for (auto& line : lines) d.decoder->OnDataEnd(line->id);
            const auto until = std::chrono::steady_clock::now() + 20s;
            while (std::chrono::steady_clock::now() < until && d.State() != NIMREL_STOPPED &&
                   d.State() != NIMREL_FINISHED)
                std::this_thread::sleep_for(2ms);
            EXPECT_TRUE(d.State() == NIMREL_STOPPED || d.State() == NIMREL_FINISHED) << d.State();
            // Its last item is written once its thread has left the pass.
            d.decoder->Abort();
            run.join();
            EXPECT_EQ(Describe(Output(d, lines[0]->factory, c.decoder)), Describe(expected));
        }
    }
}

}  // namespace
