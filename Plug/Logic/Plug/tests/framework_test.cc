// The decoder framework, through a real decoder library (UART) loaded as its host loads it:
// states, window, status, settings, persistence and messages; and the bit buffer.
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "Plug/Logic/Plug/tests/DecoderTest.h"
#include "Storage/tests/MemStorage.h"
#include "common/plug/BitBuffer.h"
#include "common/plug/PlugText.h"
#include "common/plug/ReadData.h"
#include "common/xml/XMLDocument.h"

namespace {

using namespace Orvane3;
using namespace dectest;
using signals::Capture;

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

TEST(BitBuffer, Values) {
    struct Case {
        std::vector<int> bits;
        bool lsbFirst;
        uint64_t value;
    };
    std::vector<int> ones33(33, 0);
    ones33[0] = 1;
    std::vector<int> many(65, 1);
    const Case cases[] = {
        {{1, 0, 0, 0, 0, 0, 0, 0}, true, 0x01},
        {{1, 0, 0, 0, 0, 0, 0, 0}, false, 0x80},
        {ones33, true, 0x1},
        {ones33, false, 0x100000000},
        {std::vector<int>(64, 1), false, ~uint64_t{0}},
        {many, true, 0},
        {{}, true, 0},
    };
    for (const Case& c : cases) {
        CBitBuffer b;
        b.Create(32);
        b.SetLsbFirst(c.lsbFirst);
        for (int bit : c.bits) b.Append(bit != 0);
        EXPECT_EQ(b.Value(), c.value) << c.bits.size() << " bits";
    }
    CBitBuffer grown;
    grown.Create(4);
    grown.AppendN(true, 3);
    grown.AppendN(false, 37);
    grown.Append(true);
    EXPECT_EQ(grown.Capacity(), 64u);
    EXPECT_EQ(grown.Value(), 0x10000000007ull);
}

TEST(PlugText, PlaceholdersInOrder) {
    EXPECT_EQ(FillPlaceholders(L"F=\"%lf\" W=\"%d\" P=\"%d\" S=%s %u", {L"1.000000", L"8", L"9"}),
              L"F=\"1.000000\" W=\"8\" P=\"9\" S=%s %u");
}

TEST(Framework, StatesAfterAbortAndReset) {
    Decoder d;
    EXPECT_EQ(d.State(), NIMREL_IDLE);
    d.decoder->Pause();
    EXPECT_EQ(d.State(), NIMREL_PAUSED);
    d.decoder->Resume();
    EXPECT_EQ(d.State(), NIMREL_RUNNING);
    d.decoder->Stop();
    EXPECT_EQ(d.State(), NIMREL_STOPPED);
    d.decoder->Abort();
    for (auto op : {&INimrel::Pause, &INimrel::Resume, &INimrel::Stop}) {
        (d.decoder->*op)();
        EXPECT_EQ(d.State(), NIMREL_ABORTED);
    }
    d.decoder->Reset();
    EXPECT_EQ(d.State(), NIMREL_IDLE);
}

TEST(Framework, WindowAndProgress) {
    Decoder d;
    EXPECT_EQ(d.Progress(), L"0");  // empty window
    EXPECT_EQ(d.decoder->OnDataUpdate(0, 100, 500), 500);
    EXPECT_EQ(d.decoder->OnDataUpdate(0, 0, 900), 900);  // begin 0 keeps the begin
    EXPECT_EQ(d.Progress(), L"-12.5");                   // decoded-to 0 before the begin 100
    // While idle an empty window is only stored; otherwise an update that empties the window
    // stops the decoder, and one that finds it empty (the first of several inputs told of new
    // data) does not.
    EXPECT_EQ(d.decoder->OnDataUpdate(0, 900, 900), 900);
    EXPECT_EQ(d.State(), NIMREL_IDLE);
    d.decoder->Resume();
    EXPECT_EQ(d.decoder->OnDataUpdate(0, 900, 900), 900);
    EXPECT_EQ(d.State(), NIMREL_RUNNING);
    EXPECT_EQ(d.decoder->OnDataUpdate(0, 100, 900), 900);
    EXPECT_EQ(d.decoder->OnDataUpdate(0, 900, 900), 0);
    EXPECT_EQ(d.State(), NIMREL_STOPPED);
}

TEST(Framework, DataEnd) {
    Decoder d;
    LineSet line(std::vector<uint8_t>(1000, 1));
    ASSERT_TRUE(d.decoder->SetInput(L"SourceSignal", line.id));
    EXPECT_FALSE(d.decoder->SetInput(L"NoSuchInput", line.id));
    d.decoder->Stop();
    d.decoder->OnDataEnd(0);  // the input-ended flag alone
    EXPECT_EQ(d.State(), NIMREL_STOPPED);
    d.decoder->OnDataEnd(line.id);  // the last input ended: resumed
    EXPECT_EQ(d.State(), NIMREL_RUNNING);
}

// The input reader reads runs ahead a block at a time: what it answers must be what the source
// answers, across blocks, while the data grows, and after the data was cleared and written
// again (once the reader is told to forget).
TEST(InputReader, AnswersAsTheSourceWhileReadingAhead) {
    LineSet line(std::vector<uint8_t>{});
    IReadDataManager* source = nullptr;
    IWriteDataManager* writer = nullptr;
    ASSERT_TRUE(line.factory->CreateWriteDataManager(
        L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>1</DATA_WIDTH>"
        L"</WRITE_DATAMANAGER_INFO>",
        &source, &writer));
    uint32_t id = 0;
    source->GetId(&id);
    ASSERT_TRUE(writer->Initialize(nullptr));
    struct Run {
        int64_t start;
        uint8_t value;
    };
    std::vector<Run> runs;  // as written; a run of the value before counts too
    int64_t end = 0;
    std::mt19937 random(9);
    auto append = [&](size_t n, uint8_t first) {
        for (size_t k = 0; k < n; ++k) {
            const uint8_t v = k % 7 == 3 ? runs.back().value : static_cast<uint8_t>((first + k) & 1);
            const int64_t length = 1 + static_cast<int64_t>(random() % 9);
            ASSERT_TRUE(writer->Append(end, end + length, &v));
            runs.push_back({end, v});
            end += length;
        }
    };
    auto runAt = [&](int64_t p) {
        size_t k = 0;
        while (k + 1 < runs.size() && runs[k + 1].start <= p) ++k;
        return k;
    };
    CLogicReadData reader;
    ASSERT_TRUE(reader.Attach(source));
    // A walk from `from` to the last run, every step checked; then the last run has no edge.
    auto walk = [&](int64_t from) {
        int64_t p = from;
        for (size_t k = runAt(from); k + 1 < runs.size(); ++k) {
            ASSERT_EQ(reader.ValueAt(p), runs[k].value) << p;
            int64_t value = -1;
            ASSERT_TRUE(reader.NextEdge(p, &value)) << "run " << k;
            ASSERT_EQ(p, runs[k + 1].start);
            ASSERT_EQ(value, runs[k + 1].value);
        }
        int64_t value = -1;
        const int64_t last = p;
        EXPECT_FALSE(reader.NextEdge(p, &value));
        EXPECT_EQ(p, last);
        EXPECT_EQ(reader.ValueAt(end), 0);
    };
    append(1000, 1);
    walk(0);
    // Positions inside runs, forward and back, against the source.
    for (int i = 0; i < 2000; ++i) {
        const int64_t p = static_cast<int64_t>(random() % static_cast<uint32_t>(end));
        uint64_t want = 0;
        ASSERT_TRUE(source->GetValue(nullptr, p, &want));
        ASSERT_EQ(reader.ValueAt(p), static_cast<int64_t>(want)) << p;
        int64_t q = p, value = 0;
        if (runAt(p) + 1 < runs.size()) {
            ASSERT_TRUE(reader.NextEdge(q, &value));
            EXPECT_EQ(q, runs[runAt(p) + 1].start);
        }
    }
    // The data grows: the walk goes on from the run that was the last.
    const int64_t lastStart = runs.back().start;
    append(700, 0);
    walk(lastStart);
    // Cleared and written anew over the same positions: told to forget, the reader reads the
    // new runs where it had read the old ones ahead.
    const int64_t middle = runs[runs.size() / 2].start;
    int64_t q = middle, value = 0;
    ASSERT_TRUE(reader.NextEdge(q, &value));  // runs read ahead from the middle on
    const int64_t oldEnd = end;
    ASSERT_TRUE(writer->Clear());
    runs.clear();
    end = 0;
    while (end < oldEnd) append(100, 0);
    reader.Forget();
    walk(middle);
    line.factory->CloseDataManager(id);
}

TEST(Framework, SetSetupAnswers) {
    Decoder d;
    const std::wstring baud = d.PathOf(L"BaudRate");
    ASSERT_FALSE(baud.empty());
    struct Case {
        std::wstring path, value;
        int answer;
        std::wstring baudAfter;
    };
    const Case cases[] = {
        {L"", L"1", 0, L"9600"},
        {L"/SETUPS/NOTHING", L"1", 1, L"9600"},
        {L"/SETUPS/NOTHING", L"abc", 0, L"9600"},
        {baud, L"115200", 1, L"115200"},
        // Bit rates the decoder cannot work with are refused and the old one kept.
        {baud, L"0", 0, L"115200"},
        {baud, L"4000000000", 0, L"115200"},
        {baud, L"fast", 0, L"115200"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d.decoder->SetSetup(c.path.c_str(), c.value.c_str(), nullptr), c.answer)
            << platform::WideToUtf8(c.path) << " = " << platform::WideToUtf8(c.value);
        EXPECT_EQ(d.Setting(L"BaudRate"), c.baudAfter);
    }
    std::wstring settings;
    d.decoder->GetInfo(&settings);
    CXMLDocument doc(L"SETUPS");
    ASSERT_TRUE(doc.LoadXml(settings));
    std::wstring rootValue;
    doc.GetAttribute(0, L"VALUE", rootValue);
    EXPECT_EQ(rootValue, L"1");
}

TEST(Framework, FreshDecoderShowsItsOwnValues) {
    Decoder d;
    EXPECT_EQ(d.Setting(L"BaudRate"), L"9600");
    EXPECT_EQ(d.Setting(L"DataLength"), L"8");
    EXPECT_EQ(d.Setting(L"StopBit"), L"1");
    EXPECT_EQ(d.Setting(L"ParityMode"), L"4");
    EXPECT_EQ(d.Setting(L"Reverse"), L"FALSE");
}

TEST(Framework, NimrelXmlBytesAndRoundTrip) {
    MemStorage storage;
    std::wstring saved;
    {
        Decoder d;
        d.decoder->SetSetup(d.PathOf(L"BaudRate").c_str(), L"57600", nullptr);
        d.decoder->SetSetup(d.PathOf(L"ParityMode").c_str(), L"1", nullptr);
        EXPECT_TRUE(d.decoder->Serialize(&storage, L"<SERIALIZEINFO MODE=\"5\" TYPE=\"3\" />"));
        d.decoder->GetProperties(&saved);
    }
    ASSERT_EQ(storage.streams.count(kNimrelStream), 1u);
    const std::string& bytes = storage.streams[kNimrelStream];
    const std::string declaration = "<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n";
    ASSERT_GT(bytes.size(), declaration.size() * 2);
    EXPECT_EQ(bytes.size() % 2, 0u);
    for (size_t i = 0; i < declaration.size(); ++i) {  // UTF-16LE from the first byte: no BOM
        EXPECT_EQ(bytes[2 * i], declaration[i]);
        EXPECT_EQ(bytes[2 * i + 1], 0);
    }
    EXPECT_NE(bytes.substr(bytes.size() - 2), std::string("\0\0", 2));  // no terminator
    EXPECT_EQ(platform::Utf16leToWide(bytes), saved);

    Decoder loaded;
    EXPECT_TRUE(loaded.decoder->Serialize(&storage, L"<SERIALIZEINFO MODE=\"133\" TYPE=\"3\" />"));
    EXPECT_EQ(loaded.Setting(L"BaudRate"), L"57600");
    EXPECT_EQ(loaded.Setting(L"ParityMode"), L"1");

    // Other modes write and read nothing.
    for (const wchar_t* request :
         {L"<SERIALIZEINFO MODE=\"6\"/>", L"<SERIALIZEINFO MODE=\"128\"/>"}) {
        MemStorage other;
        EXPECT_TRUE(loaded.decoder->Serialize(&other, request));
        EXPECT_TRUE(other.streams.empty());
    }
}

TEST(Framework, StoredSettingsTheDecoderCannotUseAreNotLoaded) {
    MemStorage storage;
    {
        Decoder d;
        d.decoder->Serialize(&storage, L"<SERIALIZEINFO MODE=\"5\"/>");
    }
    std::wstring text = platform::Utf16leToWide(storage.streams[kNimrelStream]);
    const size_t at = text.find(L"VALUE=\"9600\"");
    ASSERT_NE(at, std::wstring::npos);
    text.replace(at, 12, L"VALUE=\"0\"");
    storage.streams[kNimrelStream] = platform::WideToUtf16le(text);
    Decoder loaded;
    loaded.decoder->SetSetup(loaded.PathOf(L"DataLength").c_str(), L"7", nullptr);
    loaded.decoder->Serialize(&storage, L"<SERIALIZEINFO MODE=\"133\"/>");
    EXPECT_EQ(loaded.Setting(L"BaudRate"), L"9600");
    EXPECT_EQ(loaded.Setting(L"DataLength"), L"7");  // the settings it had stay
    storage.streams[kNimrelStream] = "<broken";
    loaded.decoder->Serialize(&storage, L"<SERIALIZEINFO MODE=\"133\"/>");
    EXPECT_EQ(loaded.Setting(L"DataLength"), L"7");
}

TEST(Framework, RunPassMessagesAndAbort) {
    Decoder d;
    Capture capture;
    signals::UartWriter w(capture, {1e6 / 9600});
    w.Idle(20);
    w.Char('A');
    w.Idle(20);
    LineSet line(capture.samples);
    uint32_t out = 0;
    ASSERT_TRUE(d.decoder->GetOutput(L"UART", &out));
    EXPECT_FALSE(d.decoder->GetOutput(L"SPI", &out));
    ASSERT_TRUE(d.decoder->SetInput(L"SourceSignal", line.id));
    d.recorder.Take();
    d.decoder->OnDataUpdate(line.id, 0, capture.Size());
    d.decoder->OnDataEnd(line.id);
    std::thread run([&] { d.decoder->Run(); });
    // Decoded to the end of ended input: stopped when the decoder looked for more data at the
    // end, finished when its last character reached the end.
    auto done = [&] { return d.State() == NIMREL_STOPPED || d.State() == NIMREL_FINISHED; };
    for (int i = 0; i < 5000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(done());
    d.decoder->Abort();
    run.join();
    EXPECT_EQ(d.State(), NIMREL_IDLE);
    const auto messages = d.recorder.Take();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0].id, PLUG_MSG_DATA_UPDATE);
    EXPECT_EQ(messages[0].first.type, V_UINT32);
    EXPECT_EQ(messages[0].first.AsUInt32(), out);
    EXPECT_EQ(messages[0].second.AsInt64(), 0);
    EXPECT_EQ(messages[1].id, PLUG_MSG_DATA_RESET);
    EXPECT_EQ(messages[1].second.type, V_VOID);
    auto last = messages.back();
    if (last.id == PLUG_MSG_DATA_END) {
        EXPECT_EQ(last.first.type, V_VOID);
        last = messages[messages.size() - 2];
    }
    EXPECT_EQ(last.id, PLUG_MSG_DATA_UPDATE);
    IReadDataManager* reader = nullptr;
    ASSERT_TRUE(line.factory->OpenReadDataManager(out, &reader));
    int64_t end = 0;
    reader->GetEnd(&end);
    EXPECT_EQ(last.second.AsInt64(), end);
    EXPECT_GT(end, 0);
    line.factory->CloseDataManager(out);
}

}  // namespace
