// What the decoder tests share: the installed tree as program folder, decoding a capture with
// a real decoder library through the command-line harness's path (the real data manager, the
// decoder loaded as its host loads it, run on its own thread), sigrok-cli as the reference,
// and comparisons of run lists.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Plug/Logic/Nimrel/DecoderLibrary.h"
#include "Plug/Logic/Plug/tests/Signals.h"
#include "common/DataManager.h"
#include "common/plug/INimrel.h"
#include "common/xml/XMLDocument.h"
#include "platform/folders.h"
#include "platform/number.h"
#include "platform/process.h"
#include "platform/text.h"
#include "testsupport/TempFolder.h"
#include "tools/DecodeRun.h"

namespace dectest {

using ovdecode::DecodedRun;

// The program's scratch folder, also its settings folder.  Every source of the program
// registers it; the first set-up makes the folder and the first tear-down removes it.
class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!folder_) {
            folder_.emplace("decoder_test");
            // The last argument, 1, replaces any value already in the environment, so the run uses
            // the scratch folder and not the user's own data.
            setenv("XDG_DATA_HOME", folder_->path().c_str(), 1);
        }
        platform::SetProgramDir(ORVANE_BIN_DIR);
    }
    void TearDown() override { folder_.reset(); }
    // An empty path before the first set-up and again after the first tear-down, so callers belong
    // inside a running test.
    static std::filesystem::path Dir() {
        return folder_ ? folder_->path() : std::filesystem::path();
    }

private:
    // Being static inline, this is one object for the whole program even though each test source
    // includes the header; the guard in SetUp depends on that. The optional puts off making the
    // folder until set-up.
    static inline std::optional<testsupport::TempFolder> folder_;
};

using Settings = std::vector<std::pair<std::wstring, std::wstring>>;
using Inputs = std::vector<std::pair<std::wstring, int>>;

inline std::vector<DecodedRun> Decode(const std::wstring& decoder, double rate,
                                      const Settings& settings, const std::vector<uint8_t>& samples,
                                      const Inputs& inputs = {}) {
    ovdecode::DecodeRequest request{decoder, rate, settings, inputs};
    std::vector<DecodedRun> runs;
    std::wstring error;
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
    // After a failure the caller still gets whatever runs holds.
    EXPECT_TRUE(ovdecode::DecodeSamples(request, samples.data(), samples.size(), runs, &error))
        << platform::WideToUtf8(error);
    return runs;
}

inline std::string Hex(uint64_t v) {
    return "0x" + platform::WideToUtf8(platform::FormatHex(v));
}

// One line of text per run, so that two whole lists can be compared as strings and a mismatch
// shows which runs differ.
inline std::string Describe(const std::vector<DecodedRun>& runs) {
    std::string text;
    for (const auto& r : runs)
        text += std::to_string(r.start) + " " + std::to_string(r.end) + " " + Hex(r.code) + "\n";
    return text;
}

// The codes of the runs, in order.
inline std::vector<uint64_t> Codes(const std::vector<DecodedRun>& runs) {
    std::vector<uint64_t> codes;
    for (const auto& r : runs) codes.push_back(r.code);
    return codes;
}

// The runs hold the expected codes in order, each starting and ending within `tolerance`
// samples of the expected positions; one after the other without holes.
inline void ExpectRuns(const std::vector<DecodedRun>& actual,
                       const std::vector<DecodedRun>& expected, int64_t tolerance) {
    // Stops before the loop indexes expected[i] past its end. The ASSERT leaves only this
    // function; the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size()) << Describe(actual);
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(Hex(actual[i].code), Hex(expected[i].code)) << "run " << i << "\n"
                                                              << Describe(actual);
        EXPECT_NEAR(actual[i].start, expected[i].start, tolerance) << "run " << i << "\n"
                                                                   << Describe(actual);
        EXPECT_NEAR(actual[i].end, expected[i].end, tolerance) << "run " << i << "\n"
                                                               << Describe(actual);
        if (i > 0) {
            // Neighbouring runs must meet exactly: the tolerance covers the distance to the
            // expected positions, not holes or overlaps between runs.
            EXPECT_EQ(actual[i].start, actual[i - 1].end);
        }
    }
}

// One annotation of sigrok-cli: "START-END pd: TEXT".
struct Annotation {
    int64_t start = 0;
    int64_t end = 0;
    std::string text;
};

// The capture decoded by sigrok-cli with the decoder arguments ("uart:rx=0:baudrate=9600") and
// the annotation classes ("uart=rx-data").
inline std::vector<Annotation> Sigrok(const std::vector<uint8_t>& samples, double rate,
                                      const std::string& decoder, const std::string& classes) {
    // Numbers the captures so that each call writes its own file; they stay in the scratch folder
    // until tear-down removes it.
    static int serial = 0;
    const std::filesystem::path file =
        Environment::Dir() / ("capture" + std::to_string(++serial) + ".bin");
    {
        // The stream lives in a block of its own, so it is flushed and closed before sigrok-cli
        // opens the file.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()),
                  static_cast<std::streamsize>(samples.size()));
    }
    platform::ProcessRequest request;
    request.program = L"/usr/bin/sigrok-cli";
    // Eight channels match the capture's one byte per sample. The rate is passed as a whole
    // number, its fraction cut off. The last option makes sigrok-cli print the sample range that
    // the parser below needs.
    request.args = {
        L"-I",
        L"binary:numchannels=8:samplerate=" + platform::FormatInt(static_cast<int64_t>(rate)),
        L"-i",
        platform::PathToWide(file),
        L"-P",
        platform::Utf8ToWide(decoder),
        L"-A",
        platform::Utf8ToWide(classes),
        L"--protocol-decoder-samplenum"};
    request.timeout_ms = 300000;
    const platform::ProcessResult result = platform::RunProcess(request);
    EXPECT_TRUE(result.Succeeded()) << result.errors << platform::WideToUtf8(result.error);
    std::vector<Annotation> annotations;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        Annotation a;
        // The %lld conversions need long long, which is not the same type as int64_t on every
        // platform.
        long long s = 0, e = 0;
        int used = 0;
        // Neither %*s nor %n counts as a conversion, so a good line yields 2. "200-210 can-1:
        // Start of frame" gives s = 200, e = 210 and used = 15, the offset of "Start". A line that
        // ends after the range also yields 2 but leaves used at 0, hence the second check.
        if (std::sscanf(line.c_str(), "%lld-%lld %*s %n", &s, &e, &used) < 2 || used == 0) continue;
        a.start = s;
        a.end = e;
        a.text = line.substr(static_cast<size_t>(used));
        annotations.push_back(a);
    }
    return annotations;
}

inline bool HaveSigrok() {
    return std::filesystem::exists("/usr/bin/sigrok-cli");
}

using namespace Orvane3;

// Records what a decoder posts.
class Recorder final : public IPlugCallBack {
public:
    struct Message {
        uint32_t id;
        MessageArg first, second;
    };
    bool Notify(uint32_t, uint32_t) override { return false; }
    // Both pointers are read unconditionally, so neither may be null. The lock lets a decoder post
    // from its own thread while the test calls Take.
    bool PostPlugMessage(uint32_t id, const MessageArg* w, const MessageArg* l) override {
        std::lock_guard lock(mutex);
        messages.push_back({id, *w, *l});
        return true;
    }
    std::vector<Message> Take() {
        std::lock_guard lock(mutex);
        // Leaves the list empty, so each message is handed out once.
        return std::exchange(messages, {});
    }
    std::mutex mutex;
    std::vector<Message> messages;
};

// A decoder made as the host makes it.
class Decoder {
public:
    // The name selects the library: L"CAN" binds Plug\Logic\Plug\CAN.dll.
    explicit Decoder(const wchar_t* name = L"UART") {
        std::wstring error;
        EXPECT_TRUE(nimrel::BindDecoder(
            bound_, std::wstring(L"Plug\\Logic\\Plug\\") + name + L".dll", L"", &recorder, &error))
            << platform::WideToUtf8(error);
        decoder = bound_.get();
    }
    // The decoder was given the address of this object's recorder, so a copy would have its
    // messages recorded in the original.
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    int State() {
        std::wstring status;
        decoder->GetStatus(&status);
        CXMLDocument doc(L"INFO");
        doc.LoadXml(status);
        // Set beforehand so that the result is defined even if GetValue stores nothing.
        uint32_t state = 0;
        doc.GetValue<XMLVALUE::UINT32>(doc.MakeChildId(0, 1), L"VALUE", &state);
        return static_cast<int>(state);
    }
    std::wstring Progress() {
        std::wstring status, value;
        decoder->GetStatus(&status);
        CXMLDocument doc(L"INFO");
        doc.LoadXml(status);
        doc.GetAttribute(doc.MakeChildId(0, 2), L"VALUE", value);
        return value;
    }
    std::wstring Setting(const wchar_t* name) {
        std::wstring text, value;
        // Asks the decoder afresh on each call, so a value changed through SetSetup shows up here.
        decoder->GetProperties(&text);
        CXMLDocument doc(L"SETUPS");
        doc.LoadXml(text);
        doc.GetAttribute(doc.FindByTagAndName(L"SETUP", name), L"VALUE", value);
        return value;
    }
    // The path under which SetSetup takes the named setting, looked up by name so that tests need
    // not know its position.
    std::wstring PathOf(const wchar_t* name) {
        std::wstring text;
        decoder->GetProperties(&text);
        CXMLDocument doc(L"SETUPS");
        doc.LoadXml(text);
        return doc.GetPath(doc.FindByTagAndName(L"SETUP", name));
    }

    // Must stay declared ahead of bound_: members are destroyed in reverse order, so the decoder
    // is released while its recorder still exists.
    Recorder recorder;
    INimrel* decoder = nullptr;

private:
    nimrel::DecoderPlugin bound_;  // goes before the recorder
};

// A one-line logic data set of the real data manager.
struct LineSet {
    uint32_t id = 0;
    IDataManagerFactory* factory = nullptr;
    explicit LineSet(const std::vector<uint8_t>& samples, double rate = 1e6) {
        // Static, so the library is loaded once and stays loaded for every later data set.
        static platform::Library quorril;
        factory = LoadDataManagerFactory(quorril);
        IReadDataManager* reader = nullptr;
        IWriteDataManager* writer = nullptr;
        EXPECT_TRUE(factory->CreateWriteDataManager(
            L"<WRITE_DATAMANAGER_INFO><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>1</DATA_WIDTH>"
            L"</WRITE_DATAMANAGER_INFO>",
            &reader, &writer));
        // Kept because the destructor closes the data set by this number.
        reader->GetId(&id);
        writer->Initialize(nullptr);
        writer->SetInfo((L"<DATA_INFO DATATYPE=\"LOGIC\" FREQUENCY=\"" +
                         platform::FormatDoubleShortest(rate) + L"\"/>")
                            .c_str());
        // Appends one stretch per run of equal levels, looking at bit 0 only. The end is
        // exclusive: samples 1, 1, 0, 1 give (0, 2) high, (2, 3) low and (3, 4) high. The inner
        // loop starts at i itself, so j moves on by at least one and the loop ends. An empty
        // capture appends nothing.
        for (size_t i = 0, j = 0; i < samples.size(); i = j) {
            const uint8_t v = samples[i] & 1;
            while (j < samples.size() && (samples[j] & 1) == v) ++j;
            writer->Append(static_cast<int64_t>(i), static_cast<int64_t>(j), &v);
        }
    }
    ~LineSet() { factory->CloseDataManager(id); }
};

}  // namespace dectest
