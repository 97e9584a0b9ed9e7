// The data exporter, loaded by name from the installed tree and reading data sets of the real
// data manager: the four forms against golden files, continued exports, the choice of widths,
// refused requests, the last run, write failures on a full device, and a binary export read
// back by sigrok-cli.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "DataProcess/tests/ProcessorTestSupport.h"
#include "Skavren/ISkavren.h"
#include "Storage/tests/MemStorage.h"
#include "platform/text.h"
#include "testsupport/TempFolder.h"

namespace {

using namespace Orvane3;
using proctest::DataSet;
using proctest::MakeSource;
using proctest::Stretch;

// A stream over a file opened for writing (the caller's file, as a user of the exporter has).
class FileStream final : public IOVStream {
public:
    explicit FileStream(const char* path) : fd_(::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644)) {}
    ~FileStream() override {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    BOOL Read(void*, uint32_t) override { return FALSE; }
    BOOL Write(const void* buffer, uint32_t length) override {
        const char* p = static_cast<const char*>(buffer);
        while (length > 0) {
            const ssize_t n = ::write(fd_, p, length);
            if (n <= 0) return FALSE;
            p += n;
            length -= static_cast<uint32_t>(n);
        }
        return TRUE;
    }
    uint32_t GetSize() override { return 0; }
    uint64_t GetSize64() override { return 0; }
    BOOL Release() override { return TRUE; }

private:
    int fd_;
};

struct Exporter {
    platform::Library library = platform::LoadLibrary(kDataExporterLibrary);
    ISkavren* object = nullptr;
    Exporter() {
        auto create =
            library.GetExportAs<CreateDataExportObjectFunc>(kCreateDataExportObjectExport);
        if (create) object = create();
    }
    ~Exporter() { delete object; }
    std::wstring Error() const {
        std::wstring text;
        object->GetLastError(&text);
        return text;
    }
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Golden(const char* name) {
    return ReadFile(std::string(ORVANE_SOURCE_DIR) + "/Skavren/tests/golden/" + name);
}

std::wstring Info(const std::wstring& widths) {
    return L"<BUSINFO FREQUENCY=\"1000\" " + widths + L"><OTHERINFO/></BUSINFO>";
}

// Value 3 from 0, 5 from 10, 7 from 20, 9 from 25, 1 from 30 up to the data end at 40.
const std::vector<Stretch> kRuns = {{0, 10, 3}, {10, 20, 5}, {20, 25, 7}, {25, 30, 9}, {30, 40, 1}};
const wchar_t* kCaptions = L" INDEXCAPTION=\"位置\" DATACAPTION=\"数据\"";

class SkavrenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(exporter.object, nullptr) << platform::LastLoadError();
        exporter.object->SetSource(set.reader);
    }
    // Exports into a fresh stream and answers its bytes.
    std::string Export(const std::wstring& request, BOOL expected = TRUE) {
        std::string bytes;
        MemStorage::Stream stream(&bytes);
        EXPECT_EQ(exporter.object->Export(&stream, request.c_str()), expected)
            << platform::WideToUtf8(request) << ": " << platform::WideToUtf8(exporter.Error());
        return bytes;
    }

    DataSet set = MakeSource(1, 0, kRuns, Info(L"INDEXWIDTHOFBYTE=\"4\" DATAWIDTHOFBYTE=\"1\""));
    Exporter exporter;
};

TEST_F(SkavrenTest, EachFormMatchesItsGoldenFile) {
    struct Case {
        const wchar_t* form;
        const char* golden;
    };
    for (const Case& c : {Case{L"EXPORTTYPE=\"CSV\" HASINDEX=\"1\"", "csv_index.csv"},
                          Case{L"EXPORTTYPE=\"CSV\" HASINDEX=\"0\"", "csv_plain.csv"},
                          Case{L"HASINDEX=\"1\"", "bin_index.bin"},
                          Case{L"EXPORTTYPE=\"BIN\" HASINDEX=\"0\"", "bin_plain.bin"}}) {
        Exporter fresh;
        fresh.object->SetSource(set.reader);
        std::string bytes;
        MemStorage::Stream stream(&bytes);
        const std::wstring request =
            std::wstring(L"<EXPORT INDEXBEGIN=\"4\" INDEXEND=\"15\" ") + c.form + kCaptions + L"/>";
        EXPECT_TRUE(fresh.object->Export(&stream, request.c_str())) << c.golden;
        EXPECT_EQ(bytes, Golden(c.golden)) << c.golden;
    }
}

TEST_F(SkavrenTest, AContinuedExportGoesOnAfterTheLastRecordWithoutHeaderOrRepeat) {
    for (const char* type : {"CSV", "BIN"}) {
        Exporter fresh;
        fresh.object->SetSource(set.reader);
        std::string bytes;
        MemStorage::Stream stream(&bytes);
        const std::wstring t = platform::Utf8ToWide(type);
        const std::wstring first = L"<EXPORT INDEXBEGIN=\"4\" INDEXEND=\"15\" EXPORTTYPE=\"" + t +
                                   L"\"" + kCaptions + L"/>";
        // The begin of a continued export is ignored.
        const std::wstring next =
            L"<EXPORT INDEXBEGIN=\"0\" INDEXEND=\"30\" FIRSTEXPORT=\"0\" "
            L"EXPORTTYPE=\"" +
            t + L"\"" + kCaptions + L"/>";
        EXPECT_TRUE(fresh.object->Export(&stream, first.c_str()));
        EXPECT_TRUE(fresh.object->Export(&stream, next.c_str()));
        EXPECT_EQ(bytes, Golden(type == std::string("CSV") ? "csv_index_continued.csv"
                                                           : "bin_index_continued.bin"));
    }
}

TEST_F(SkavrenTest, WidthsComeFromTheDescriptionOrItsBitWidths) {
    struct Case {
        std::wstring widths;
        size_t recordSize;  // 0: refused
    };
    for (const Case& c :
         {Case{L"TIME=\"32\" DATA=\"8\"", 5},
          Case{L"TIME=\"64\" DATA=\"16\" INDEXWIDTHOFBYTE=\"2\"", 4},
          Case{L"INDEXWIDTHOFBYTE=\"8\" DATAWIDTHOFBYTE=\"1\"", 9},
          Case{L"INDEXWIDTHOFBYTE=\"3\" DATAWIDTHOFBYTE=\"1\"", 0}, Case{L"TIME=\"64\"", 0}}) {
        DataSet source = MakeSource(1, 0, kRuns, Info(c.widths));
        Exporter fresh;
        fresh.object->SetSource(source.reader);
        std::string bytes;
        MemStorage::Stream stream(&bytes);
        const BOOL ok = fresh.object->Export(&stream, L"<E INDEXBEGIN=\"4\" INDEXEND=\"15\"/>");
        EXPECT_EQ(ok, c.recordSize ? TRUE : FALSE) << platform::WideToUtf8(c.widths);
        EXPECT_EQ(bytes.size(), 3 * c.recordSize) << platform::WideToUtf8(c.widths);
        if (!c.recordSize) {
            EXPECT_NE(fresh.Error().find(L"widths"), std::wstring::npos);
        }
    }
}

TEST_F(SkavrenTest, UnusableRequestsWriteNothingAndSayWhy) {
    for (const wchar_t* request :
         {L"<E EXPORTTYPE=\"csv\"/>", L"<E EXPORTTYPE=\"TXT\"/>", L"not xml", L""}) {
        EXPECT_TRUE(Export(request, FALSE).empty()) << platform::WideToUtf8(request);
        EXPECT_FALSE(exporter.Error().empty());
    }
    EXPECT_NE(exporter.Error().find(L"XML"), std::wstring::npos);
}

TEST_F(SkavrenTest, ALaterRequestOfAnotherFormIsWrittenInThatForm) {
    EXPECT_EQ(Export(L"<E INDEXBEGIN=\"4\" INDEXEND=\"15\" HASINDEX=\"1\"/>"),
              Golden("bin_index.bin"));
    // Once written as binary, a CSV request is still CSV, and a continuation of another
    // form starts afresh with its header.
    EXPECT_EQ(Export(std::wstring(L"<E INDEXBEGIN=\"4\" INDEXEND=\"15\" EXPORTTYPE=\"CSV\" "
                                  L"FIRSTEXPORT=\"0\"") +
                     kCaptions + L"/>"),
              Golden("csv_index.csv"));
    EXPECT_EQ(Export(std::wstring(L"<E INDEXBEGIN=\"4\" INDEXEND=\"15\" EXPORTTYPE=\"CSV\" "
                                  L"HASINDEX=\"0\"") +
                     kCaptions + L"/>"),
              Golden("csv_plain.csv"));
}

TEST_F(SkavrenTest, RangesWithoutIndexReachIntoTheLastRunAndStopAtTheDataEnd) {
    // The last run is written up to the data end.
    EXPECT_EQ(Export(L"<E INDEXBEGIN=\"35\" INDEXEND=\"40\" HASINDEX=\"0\"/>"),
              std::string(5, '\1'));
    // A range beyond the data end writes what is there and fails.
    EXPECT_EQ(Export(L"<E INDEXBEGIN=\"28\" INDEXEND=\"50\" HASINDEX=\"0\"/>", FALSE),
              std::string("\x09\x09") + std::string(10, '\1'));
    EXPECT_NE(exporter.Error().find(L"ends before"), std::wstring::npos);
    // Without a range: everything.
    EXPECT_EQ(Export(L"<E HASINDEX=\"0\"/>").size(), 40u);
    // A begin at the data end has no value.
    EXPECT_TRUE(Export(L"<E INDEXBEGIN=\"40\" INDEXEND=\"45\" HASINDEX=\"0\"/>", FALSE).empty());
    // One constant run.
    DataSet flat = MakeSource(1, 0, {{0, 1000, 6}}, Info(L"TIME=\"64\" DATA=\"8\""));
    exporter.object->SetSource(flat.reader);
    EXPECT_EQ(Export(L"<E INDEXBEGIN=\"10\" INDEXEND=\"1000\" HASINDEX=\"0\"/>"),
              std::string(990, '\6'));
}

TEST_F(SkavrenTest, TheMaskChoosesWhichChangesAreRecords) {
    // A buffered data set: its reader honours masks.
    DataSet source =
        MakeSource(1, 1, {{0, 10, 0x10}, {10, 20, 0x11}, {20, 30, 0x21}, {30, 40, 0x20}},
                   Info(L"TIME=\"64\" DATA=\"8\""));
    exporter.object->SetSource(source.reader);
    // Only bits 4 and 5 count (and only they are read): the change at 10 (bit 0) is no
    // record, and after the change at 20 none of those bits changes: the data end closes the
    // list, as it does where the reader steps to it.
    EXPECT_EQ(Export(L"<E EXPORTTYPE=\"CSV\" DATATYPE=\"48\" INDEXBEGIN=\"0\" INDEXEND=\"25\"/>"),
              ",\r\n0,16\r\n20,32\r\n40,32\r\n");
    // A range beyond the data end: the data runs out first.
    EXPECT_EQ(
        Export(L"<E EXPORTTYPE=\"CSV\" DATATYPE=\"48\" INDEXBEGIN=\"0\" INDEXEND=\"45\"/>", FALSE),
        ",\r\n0,16\r\n20,32\r\n");
    // A mask that is no number counts every bit.
    EXPECT_EQ(Export(L"<E EXPORTTYPE=\"CSV\" DATATYPE=\"x\" INDEXBEGIN=\"0\" INDEXEND=\"15\"/>"),
              ",\r\n0,16\r\n10,17\r\n20,33\r\n");
}

TEST_F(SkavrenTest, AFullDeviceFailsTheExportWithItsReason) {
    std::vector<Stretch> runs;
    for (int64_t i = 0; i < 1000; ++i) runs.push_back({i * 5000, (i + 1) * 5000, uint64_t(i % 7)});
    DataSet big = MakeSource(1, 0, runs, Info(L"TIME=\"64\" DATA=\"8\""));
    for (const wchar_t* request :
         {L"<E HASINDEX=\"0\"/>", L"<E EXPORTTYPE=\"CSV\" HASINDEX=\"0\"/>",
          L"<E EXPORTTYPE=\"CSV\" INDEXEND=\"20\"/>"}) {
        Exporter fresh;
        fresh.object->SetSource(big.reader);
        FileStream full("/dev/full");
        ASSERT_TRUE(full.ok());
        EXPECT_FALSE(fresh.object->Export(&full, request)) << platform::WideToUtf8(request);
        EXPECT_NE(fresh.Error().find(L"refused to write"), std::wstring::npos);
    }
}

// A long export reports how far it has come with every buffer and stops when told to.
TEST(SkavrenProgressTest, ALongExportReportsProgressAndCanBeStopped) {
    DataSet big = MakeSource(1, 0, {{0, 10'000'000, 1}, {10'000'000, 20'000'000, 2}},
                             Info(L"TIME=\"64\" DATA=\"8\""));
    struct Progress final : IExportProgress {
        bool OnExportProgress(int64_t position, int64_t end) override {
            positions.push_back(position);
            EXPECT_EQ(end, 20'000'000);
            return positions.size() < stopAfter;
        }
        std::vector<int64_t> positions;
        size_t stopAfter = 1000;
    } progress;
    Exporter exporter;
    exporter.object->SetSource(big.reader);
    exporter.object->SetProgress(&progress);
    struct Counting final : IOVStream {
        BOOL Read(void*, uint32_t) override { return FALSE; }
        BOOL Write(const void*, uint32_t n) override {
            bytes += n;
            return TRUE;
        }
        uint32_t GetSize() override { return 0; }
        uint64_t GetSize64() override { return bytes; }
        BOOL Release() override { return TRUE; }
        uint64_t bytes = 0;
    } sink;
    EXPECT_TRUE(exporter.object->Export(&sink, L"<E HASINDEX=\"0\"/>"));
    EXPECT_EQ(sink.bytes, 20'000'000u);
    EXPECT_GE(progress.positions.size(), 19u);  // a report per MiB
    EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));
    EXPECT_EQ(progress.positions.back(), 20'000'000);
    // Stopped after the third buffer: no more is written, and the export fails saying so.
    progress.positions.clear();
    progress.stopAfter = 3;
    sink.bytes = 0;
    EXPECT_FALSE(exporter.object->Export(&sink, L"<E HASINDEX=\"0\"/>"));
    EXPECT_EQ(exporter.Error(), L"stopped");
    EXPECT_EQ(sink.bytes, 3u << 20);
}

// A random 16-channel capture exported as binary without index is read by sigrok-cli's binary
// input as the same samples.
TEST(SkavrenSigrokTest, ABinaryExportReadsBackInSigrok) {
    std::mt19937_64 random(7);
    std::vector<Stretch> runs;
    std::vector<uint16_t> samples;
    int64_t at = 0;
    for (int i = 0; i < 300; ++i) {
        const int64_t length = 1 + static_cast<int64_t>(random() % 40);
        const uint16_t value = static_cast<uint16_t>(random());
        runs.push_back({at, at + length, value});
        samples.insert(samples.end(), static_cast<size_t>(length), value);
        at += length;
    }
    DataSet capture = MakeSource(2, 0, runs, Info(L"TIME=\"64\" DATA=\"16\""));
    Exporter exporter;
    ASSERT_NE(exporter.object, nullptr);
    exporter.object->SetSource(capture.reader);
    const testsupport::TempFolder dir("skavren_sigrok");
    const std::string path = (dir / "capture.bin").string();
    {
        FileStream file(path.c_str());
        ASSERT_TRUE(exporter.object->Export(&file, L"<E HASINDEX=\"0\"/>"));
    }
    const std::string command =
        "sigrok-cli -I binary:numchannels=16:samplerate=1000 -i " + path + " -O csv 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[4096];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    ASSERT_EQ(pclose(pipe), 0) << output;

    std::vector<uint16_t> decoded;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == ';' || line[0] < '0' || line[0] > '1') continue;
        uint16_t value = 0;
        for (int bit = 0; bit < 16; ++bit)
            if (line[static_cast<size_t>(2 * bit)] == '1') value |= uint16_t(1u << bit);
        decoded.push_back(value);
    }
    EXPECT_EQ(decoded, samples);
}

}  // namespace
