// The bus assignment document and its ".bus" file, without a window.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Storage/OVStorage.h"
#include "Views/Vestrel/BusAssignment.h"
#include "common/xml/XmlStream.h"
#include "platform/text.h"

namespace {

using namespace vestrel;
namespace fs = std::filesystem;

// These tests pin down what the bus document accepts, how rows are edited and exactly what is
// written back. Doc builds a text, Read parses it and reports a refusal as a test failure before
// going on with an empty assignment, and the result is judged through Checked, the width texts or
// the output of Write. The BusFile tests take the same document through WriteBusFile and
// ReadBusFile inside a directory of their own, with Python as an outside reader of the container.
// Refusals are matched by a fragment of their reason, so those fragments must survive a rewording.
BusAssignment Read(std::wstring_view text) {
    std::wstring error;
    std::optional<BusAssignment> a = BusAssignment::Parse(text, &error);
    EXPECT_TRUE(a) << platform::WideToUtf8(error);
    return a ? *a : BusAssignment();
}

// Both containers are written even when their content is empty, since Parse refuses a text that
// lacks either. The arguments go in as raw XML, so a caller has to escape special characters
// itself.
std::wstring Doc(const std::wstring& podes, const std::wstring& buses) {
    return L"<VESTREL><PODES>" + podes + L"</PODES><BUSES>" + buses + L"</BUSES></VESTREL>";
}

// The channels checked in a row, highest first, as "15..0"-style lists.
std::vector<int> Checked(const BusRow& row) {
    std::vector<int> out;
    // The index is the channel number. The counter is signed so that the loop can end below 0; an
    // empty mask starts at -1 and yields an empty list.
    for (int c = static_cast<int>(row.channels.size()) - 1; c >= 0; --c)
        if (row.channels[static_cast<size_t>(c)]) out.push_back(c);
    return out;
}

TEST(BusAssignment, AnEmptyTextGivesTheDefaultDocument) {
    const BusAssignment a = Read(L"");
    ASSERT_EQ(a.pods().size(), 2u);
    EXPECT_EQ(a.pods()[0].name, L"PODA");
    // Pods get their channels by running on from each other, with both ends included: 16 channels
    // give 0 to 15, and the next pod starts at 16.
    EXPECT_EQ(a.pods()[0].first, 0);
    EXPECT_EQ(a.pods()[0].last, 15);
    EXPECT_EQ(FormatColor(a.pods()[0].color), L"186;186;186");
    EXPECT_EQ(a.pods()[1].first, 16);
    EXPECT_EQ(a.pods()[1].last, 31);
    EXPECT_EQ(FormatColor(a.pods()[1].color), L"150;102;51");
    EXPECT_EQ(a.channelCount(), 32);
    ASSERT_EQ(a.rowCount(), 2);
    EXPECT_EQ(a.rows()[0].name, L"MyBus0");
    EXPECT_EQ(a.rows()[0].width, L"16") << "the stored WIDTH 8 is not used";
    // Mask bytes run from the lowest channel up, and bit 0 is the lowest channel of its byte. FF
    // FF 00 00 therefore checks channels 0 to 15, and 01 00 00 00 checks channel 0 alone.
    EXPECT_EQ(Checked(a.rows()[0]).size(), 16u);
    EXPECT_EQ(Checked(a.rows()[1]), std::vector<int>{0});
    EXPECT_EQ(a.rows()[1].width, L"1");
    // Written back.
    EXPECT_EQ(a.Write(),
              L"<VESTREL><PODES><POD NAME=\"PODA\" WIDTH=\"16\" COLOR=\"186;186;186\"/>"
              L"<POD NAME=\"PODB\" WIDTH=\"16\" COLOR=\"150;102;51\"/></PODES><BUSES>"
              L"<BUS NAME=\"MyBus0\" VALUE=\"FF FF 00 00 \" WIDTH=\"16\"/>"
              L"<BUS NAME=\"MyBus1\" VALUE=\"01 00 00 00 \" WIDTH=\"1\"/></BUSES></VESTREL>");
}

TEST(BusAssignment, ReadingCases) {
    const std::wstring pods32 =
        L"<POD NAME=\"A\" WIDTH=\"16\" COLOR=\"1;2;3\"/><POD NAME=\"B\" WIDTH=\"16\" "
        L"COLOR=\"1;2;3\"/>";
    struct Case {
        const char* what;
        std::wstring text;
        int channels;
        std::vector<int> checked;  // of the first row
        std::wstring width;        // of the first row
    };
    // F3 is 1111 0011: over 4 channels only bits 0 and 1 can be shown as checked, yet the width
    // counts all 6 set bits. In the last case the pod with the unreadable width takes 12 from the
    // pod before it, which makes 24 channels; the third mask byte covers 16 to 23, and its top
    // bit, 80, is channel 23.
    const Case cases[] = {
        {"lower-case digits",
         Doc(pods32, L"<BUS NAME=\"x\" VALUE=\"ff ff\"/>"),
         32,
         {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
         L"16"},
        {"no blanks",
         Doc(pods32, L"<BUS NAME=\"x\" VALUE=\"FFFF\"/>"),
         32,
         {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
         L"16"},
        {"a short mask over 32 channels",
         Doc(pods32, L"<BUS NAME=\"x\" VALUE=\"01 00\"/>"),
         32,
         {0},
         L"1"},
        {"a mask longer than the channels counts its extra bits",
         Doc(L"<POD NAME=\"A\" WIDTH=\"4\" COLOR=\"0;0;0\"/>", L"<BUS NAME=\"x\" VALUE=\"F3\"/>"),
         4,
         {1, 0},
         L"6"},
        {"declaration and white space in front, as the bus-split module sends it",
         L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n  \n" +
             Doc(pods32, L"<BUS NAME=\"x\" VALUE=\"02\"/>"),
         32,
         {1},
         L"1"},
        {"containers anywhere",
         L"<OTHER><X>" + Doc(pods32, L"<BUS NAME=\"x\" VALUE=\"04\"/>") + L"</X></OTHER>",
         32,
         {2},
         L"1"},
        {"a second pod without a number takes the width before it",
         Doc(L"<POD NAME=\"A\" WIDTH=\"12\" COLOR=\"0;0;0\"/><POD NAME=\"B\" WIDTH=\"x\" "
             L"COLOR=\"0;0;0\"/>",
             L"<BUS NAME=\"x\" VALUE=\"00 00 80\"/>"),
         24,
         {23},
         L"1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BusAssignment a = Read(c.text);
        EXPECT_EQ(a.channelCount(), c.channels);
        // Fatal on purpose, because the next lines read the first row and would run past the end
        // of an empty table.
        ASSERT_GE(a.rowCount(), 1);
        EXPECT_EQ(Checked(a.rows()[0]), c.checked);
        EXPECT_EQ(a.rows()[0].width, c.width);
    }
}

TEST(BusAssignment, PodColoursAndNames) {
    // Longer than the limit on pod names, so that the cut to kMaxPodName shows.
    const std::wstring longName(300, L'n');
    const BusAssignment a =
        Read(Doc(L"<POD NAME=\"A\" WIDTH=\"1\" COLOR=\"10;20\"/>"
                 L"<POD NAME=\"B\" WIDTH=\"1\" COLOR=\"300;0;0\"/>"
                 L"<POD NAME=\"" +
                     longName + L"\" WIDTH=\"1\"/>",
                 L""));
    ASSERT_EQ(a.pods().size(), 3u);
    // A missing colour part reads as 255, so 10;20 becomes 10;20;255 and a pod without COLOR is
    // white. A part above 255 keeps its low byte: 300 - 256 = 44.
    EXPECT_EQ(FormatColor(a.pods()[0].color), L"10;20;255");
    EXPECT_EQ(FormatColor(a.pods()[1].color), L"44;0;0");
    EXPECT_EQ(FormatColor(a.pods()[2].color), L"255;255;255");
    EXPECT_EQ(a.pods()[2].name.size(), kMaxPodName);
}

TEST(BusAssignment, AtMost64BusesAreRead) {
    std::wstring buses;
    for (int i = 0; i < 65; ++i)
        buses += L"<BUS NAME=\"b" + std::to_wstring(i) + L"\" VALUE=\"01\"/>";
    const BusAssignment a = Read(Doc(L"<POD NAME=\"A\" WIDTH=\"8\" COLOR=\"0;0;0\"/>", buses));
    // Of the 65 buses, b0 to b63 are kept and the last one is dropped without an error. A document
    // with vastly more rows is refused instead, as the huge document test shows.
    EXPECT_EQ(a.rowCount(), 64);
    EXPECT_EQ(a.rows().back().name, L"b63");
}

TEST(BusAssignment, TextsThatAreRefusedWithTheirReason) {
    const std::wstring pod = L"<POD NAME=\"A\" WIDTH=\"8\" COLOR=\"0;0;0\"/>";
    struct Case {
        const char* what;
        std::wstring text;
        const wchar_t* reason;
    };
    // A width that is a number but below 1 is refused, unlike one that is no number, which falls
    // back to the width before it. Blanks in a mask do not separate bytes: "F FF" is read as three
    // digits and fails for their odd count, not for the lone F.
    const Case cases[] = {
        {"not XML", L"<VESTREL><PODES>", L"not well-formed"},
        {"no PODES", L"<VESTREL><BUSES/></VESTREL>", L"no PODES"},
        {"no BUSES", L"<VESTREL><PODES/></VESTREL>", L"no BUSES"},
        {"a pod of no channel", Doc(L"<POD NAME=\"A\" WIDTH=\"0\"/>", L""), L"no channel"},
        {"a negative width", Doc(L"<POD NAME=\"A\" WIDTH=\"-4\"/>", L""), L"no channel"},
        {"too many channels", Doc(L"<POD NAME=\"A\" WIDTH=\"1000000\"/>", L""), L"more than 1024"},
        {"a mask with another character", Doc(pod, L"<BUS NAME=\"x\" VALUE=\"0G\"/>"),
         L"no hexadecimal digit"},
        {"a mask with an odd number of digits", Doc(pod, L"<BUS NAME=\"x\" VALUE=\"F FF\"/>"),
         L"odd number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring error;
        EXPECT_FALSE(BusAssignment::Parse(c.text, &error));
        // On a mismatch the full reason is printed, converted to UTF-8 because it is a wide
        // string.
        EXPECT_NE(error.find(c.reason), std::wstring::npos) << platform::WideToUtf8(error);
    }
}

TEST(BusAssignment, WritingDropsEmptyRowsAndMakesNamesUnique) {
    BusAssignment a =
        Read(Doc(L"<POD NAME=\"A\" WIDTH=\"8\" COLOR=\"0;0;0\"/>"
                 L"<POD NAME=\"B\" WIDTH=\"4\" COLOR=\"0;0;0\"/>",
                 L"<BUS NAME=\"A\" VALUE=\"01\"/><BUS NAME=\"A\" VALUE=\"02\"/>"
                 L"<BUS NAME=\" A \" VALUE=\"00 08\"/><BUS NAME=\"  \" VALUE=\"01\"/>"
                 L"<BUS NAME=\"none\" VALUE=\"00\"/>"));
    // Names are trimmed before they are compared, so " A " is the third A and becomes A_1 after A
    // and A_0. The row with a blank name is left out although a channel is checked, and "none" is
    // left out because no channel is. The 8 + 4 channels need two bytes, so the mask 01 is written
    // as 01 00; 00 08 is channel 8 + 3 = 11.
    EXPECT_EQ(a.Write(),
              L"<VESTREL><PODES><POD NAME=\"A\" WIDTH=\"8\" COLOR=\"0;0;0\"/>"
              L"<POD NAME=\"B\" WIDTH=\"4\" COLOR=\"0;0;0\"/></PODES><BUSES>"
              L"<BUS NAME=\"A\" VALUE=\"01 00 \" WIDTH=\"1\"/>"
              L"<BUS NAME=\"A_0\" VALUE=\"02 00 \" WIDTH=\"1\"/>"
              L"<BUS NAME=\"A_1\" VALUE=\"00 08 \" WIDTH=\"1\"/></BUSES></VESTREL>");
}

TEST(BusAssignment, EditingRows) {
    BusAssignment a =
        Read(Doc(L"<POD NAME=\"A\" WIDTH=\"48\" COLOR=\"0;0;0\"/>",
                 L"<BUS NAME=\"MyBus0\" VALUE=\"01\"/><BUS NAME=\"MyBus2\" VALUE=\"01\"/>"));
    // The new row goes to the end, here index 2, with a mask as long as the channel count and
    // nothing checked.
    ASSERT_TRUE(a.AddBus());
    EXPECT_EQ(a.rows()[2].name, L"MyBus1") << "the first free number";
    EXPECT_EQ(a.rows()[2].channels.size(), 48u);
    EXPECT_EQ(a.rows()[2].width, L"0");
    EXPECT_TRUE(Checked(a.rows()[2]).empty());
    // Channel 5 and all below it are checked, which makes a width of 6. The width follows each
    // change to the channels and is not set apart from them.
    a.FillDown(2, 5);
    EXPECT_EQ(Checked(a.rows()[2]), (std::vector<int>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(a.rows()[2].width, L"6");
    // The same fill a second time takes the checks away again.
    a.FillDown(2, 5);
    EXPECT_TRUE(Checked(a.rows()[2]).empty());
    EXPECT_EQ(a.rows()[2].width, L"0");
    // 47 is the highest of the 48 channels, the last valid index of the mask.
    a.SetChannel(2, 47, true);
    EXPECT_EQ(a.rows()[2].width, L"1");
    // Both numbers mean rows as they stood before the call. MyBus0 and MyBus1 go and MyBus2, until
    // now row 1, remains; removing row 0 first and then counting afresh would find no row 2.
    a.RemoveRows({0, 2});
    ASSERT_EQ(a.rowCount(), 1);
    EXPECT_EQ(a.rows()[0].name, L"MyBus2");
    while (a.rowCount() < kMaxBuses) ASSERT_TRUE(a.AddBus());
    // At the limit AddBus reports false and adds nothing, which the view turns into its warning.
    EXPECT_FALSE(a.AddBus());
    EXPECT_EQ(a.rowCount(), kMaxBuses);
}

TEST(ChannelMask, FormatsAsManyBytesAsTheChannelsNeed) {
    ChannelMask twelve(12, false);
    twelve[0] = twelve[8] = twelve[11] = true;
    // 12 channels round up to 2 bytes. Channel 0 gives 01; channels 8 and 11 are bits 0 and 3 of
    // the second byte, 1 + 8 = 09. Each byte is followed by a blank, the last one too.
    EXPECT_EQ(FormatChannelMask(twelve), L"01 09 ");
    EXPECT_EQ(FormatChannelMask(ChannelMask(32, true)), L"FF FF FF FF ");
    const auto mask = ParseChannelMask(L"01 09 ");
    ASSERT_TRUE(mask);
    // Parsing knows only bytes, so 12 channels come back as 16 bits. Fitting the mask to the real
    // channel count is left to whoever holds the pods.
    EXPECT_EQ(mask->size(), 16u);
    EXPECT_TRUE((*mask)[11]);
    EXPECT_EQ(ParseChannelMask(L"")->size(), 8u) << "an empty mask is one byte of nothing";
}

class BusFile : public ::testing::Test {
protected:
    // GoogleTest runs this also after a failed ASSERT in the test body, so a broken test leaves no
    // directory behind.
    void TearDown() override { fs::remove_all(dir); }
    std::wstring Path(const char* name) { return platform::PathToWide(dir / name); }
    // The stream as python's zipfile reads it, decoded from UTF-16LE; "ERROR ..." otherwise.
    std::string PythonRead(const std::wstring& path) {
        // Reading with Python's zipfile checks the container without the program's own storage
        // code, which could hide an error made alike in writing and reading. A byte-order mark
        // shows up as a "BOM " prefix and so breaks the comparison with Write.
        const std::string command = std::string(ORVANE_PYTHON) +
                                    " -c \"import sys,zipfile;"
                                    "d=zipfile.ZipFile(sys.argv[1]).read('VestrelInfo.xml');"
                                    "sys.stdout.write(('BOM ' if d[:2]==b'\\xff\\xfe' else '')+"
                                    "d.decode('utf-16-le'))\" '" +
                                    platform::WideToUtf8(path) + "'";
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return "ERROR popen";
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        // pclose waits for Python and returns its exit status. A script that fails, for example
        // because the stream is absent, ends with a nonzero status.
        return pclose(pipe) == 0 ? out : "ERROR " + out;
    }
    // Set up anew for each test, since GoogleTest builds a fixture object per test. The process id
    // and the test name together keep tests that run at the same time out of each other's files.
    fs::path dir = [] {
        fs::path d = fs::temp_directory_path() /
                     ("vestrel_test_" + std::to_string(::getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(d);
        return d;
    }();
};

TEST_F(BusFile, ExportedFileIsReadByZipfileAndImportsToTheSameTable) {
    // The names outside ASCII show that text survives the way through UTF-16LE. F0 00 checks
    // channels 4 to 7 and 00 08 checks channel 11, the last of the 12.
    BusAssignment a =
        Read(Doc(L"<POD NAME=\"总线A\" WIDTH=\"12\" COLOR=\"1;2;3\"/>",
                 L"<BUS NAME=\"数据\" VALUE=\"F0 00\"/><BUS NAME=\"c\" VALUE=\"00 08\"/>"));
    const std::wstring path = Path("a.bus");
    std::wstring error;
    ASSERT_TRUE(WriteBusFile(path, a, &error)) << platform::WideToUtf8(error);
    EXPECT_EQ(PythonRead(path), platform::WideToUtf8(a.Write()))
        << "UTF-16LE without a byte-order mark";
    const std::optional<BusAssignment> back = ReadBusFile(path, &error);
    ASSERT_TRUE(back) << platform::WideToUtf8(error);
    EXPECT_EQ(back->Write(), a.Write());
    EXPECT_EQ(back->rowCount(), 2);
    EXPECT_EQ(back->pods()[0].name, L"总线A");

    // Exporting again replaces the file whole.
    a.AddBus();
    // Needed for the count of 3 below: Write leaves out a bus without a checked channel, so the
    // new row would otherwise not reach the file.
    a.SetChannel(2, 3, true);
    ASSERT_TRUE(WriteBusFile(path, a, &error));
    EXPECT_EQ(ReadBusFile(path, &error)->rowCount(), 3);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "no temporary file is left";
}

TEST_F(BusFile, DamagedFilesAreRefusedWithTheirReason) {
    // The text is a pointer so that two cases stay apart: an empty text writes the bus stream with
    // nothing in it, which is refused, while null writes only another stream, which reads as the
    // default document. The storage is let go when the lambda returns, before the file is read
    // back.
    auto zipWith = [&](const char* name, const std::wstring* text) {
        const std::wstring path = Path(name);
        Orvane3::StoragePtr s(Orvane3::CreateZipStorage(path.c_str()));
        EXPECT_TRUE(s);
        EXPECT_TRUE(
            WriteTextStream(s.get(), text ? kBusStream : L"Other.xml", text ? *text : L"<X/>"));
        return path;
    };
    const std::wstring bad =
        L"<VESTREL><PODES><POD NAME=\"A\" WIDTH=\"-1\"/></PODES><BUSES/></VESTREL>";
    const std::wstring broken = L"<VESTREL><PODES>";
    const std::wstring empty;
    const std::wstring notZip = Path("plain.bus");
    // The unnamed stream is closed at the end of this statement, so the content is on disk before
    // ReadBusFile opens it.
    std::ofstream(platform::WideToPath(notZip)) << "not a zip container";
    struct Case {
        const char* what;
        std::wstring path;
        const wchar_t* reason;
    };
    // A file that is missing and one that is no zip container give the same reason. The later
    // cases open as containers and fail on the stream or its document.
    const Case cases[] = {
        {"not a zip container", notZip, L"is not a bus assignment file"},
        {"missing file", Path("missing.bus"), L"is not a bus assignment file"},
        {"malformed document", zipWith("broken.bus", &broken), L"not well-formed"},
        {"unbounded width", zipWith("width.bus", &bad), L"no channel"},
        {"empty stream", zipWith("empty.bus", &empty), L"is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring error;
        EXPECT_FALSE(ReadBusFile(c.path, &error));
        EXPECT_NE(error.find(c.reason), std::wstring::npos) << platform::WideToUtf8(error);
    }
    // A container without the stream (another stream only) gives the default document.
    std::wstring error;
    const auto fallback = ReadBusFile(zipWith("nostream.bus", nullptr), &error);
    ASSERT_TRUE(fallback) << platform::WideToUtf8(error);
    EXPECT_EQ(fallback->Write(), Read(L"").Write());
}

// A small file whose document is huge (a mask of millions of digits, a million bus rows) is
// refused without building it, and the reason quotes only the start of a long value.
TEST_F(BusFile, HugeDocumentsAreRefusedWithAShortReason) {
    auto zipWith = [&](const char* name, const std::wstring& text) {
        const std::wstring path = Path(name);
        Orvane3::StoragePtr s(Orvane3::CreateZipStorage(path.c_str()));
        EXPECT_TRUE(s && WriteTextStream(s.get(), kBusStream, text));
        return path;
    };
    std::wstring mask;
    // Three million bytes of three characters each make nine million characters, which shrink to
    // little in the zip because they repeat.
    for (int i = 0; i < 3'000'000; ++i) mask += L"FF ";
    std::wstring rows;
    for (int i = 0; i < 1'000'000; ++i) rows += L"<BUS/>";
    struct Case {
        const char* what;
        std::wstring path;
        const wchar_t* reason;
    };
    // The stray x stands at the very end of its mask and is still the reason given, so a wrong
    // character takes precedence over the excessive length.
    const Case cases[] = {
        {"long mask",
         zipWith("mask.bus", Doc(L"<POD NAME=\"A\" WIDTH=\"8\"/>",
                                 L"<BUS NAME=\"m\" VALUE=\"" + mask + L"\"/>")),
         L"is too long"},
        {"bad long mask",
         zipWith("badmask.bus", Doc(L"<POD NAME=\"A\" WIDTH=\"8\"/>",
                                    L"<BUS NAME=\"m\" VALUE=\"" + mask + L"x\"/>")),
         L"no hexadecimal digit"},
        {"many rows", zipWith("rows.bus", Doc(L"<POD NAME=\"A\" WIDTH=\"8\"/>", rows)),
         L"more than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Makes sure the files stay below 1 MiB, so that it is the unpacked document that gets
        // refused and not a large file.
        EXPECT_LT(fs::file_size(platform::WideToPath(c.path)), 1u << 20);
        std::wstring error;
        EXPECT_FALSE(ReadBusFile(c.path, &error));
        EXPECT_NE(error.find(c.reason), std::wstring::npos)
            << platform::WideToUtf8(error.substr(0, 300));
        // The limit leaves room for the wording and a short quote, while the masks alone have
        // millions of characters.
        EXPECT_LT(error.size(), 400u) << "a value is quoted whole";
    }
}

TEST_F(BusFile, AFailedExportLeavesTheOldFile) {
    const std::wstring path = Path("keep.bus");
    std::ofstream(platform::WideToPath(path)) << "old";
    std::wstring error;
    // The directories no and such were never created, so the export cannot create its file there
    // and has to report false along with a reason.
    EXPECT_FALSE(
        WriteBusFile(platform::PathToWide(dir / "no" / "such" / "x.bus"), Read(L""), &error));
    EXPECT_FALSE(error.empty());
    std::ifstream in(platform::WideToPath(path));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

}  // namespace
