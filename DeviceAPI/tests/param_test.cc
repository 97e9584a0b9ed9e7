// Capture parameters: the DEVICE_PARAM_INFO text and the "DeviceParam.xml" stream of a saved
// project (through the zip container the project uses).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "DeviceAPI/ThessenParam.h"
#include "Storage/OVStorage.h"
#include "common/SerializeInfo.h"
#include "common/hardware/ModelRecord.h"
#include "platform/text.h"

namespace {

using namespace Orvane3;
namespace fs = std::filesystem;

const ModelRecord& Jarnel() {
    return *FindModel(L"Jarnel");
}

// A project file holding one child storage with the stream; saving and reopening it.
struct ProjectFile : ::testing::Test {
    // The process id in the name keeps test processes that run side by side from sharing a file.
    // Each save within a test goes to this same path and replaces what was there.
    fs::path file = fs::temp_directory_path() / ("param-" + std::to_string(getpid()) + ".ov");
    // Removing a file that does not exist is no error, so tests that never write one, or fail
    // early, end quietly too.
    void TearDown() override { fs::remove(file); }

    // Saves through Serialize; returns the stream's bytes as read back from the file.
    std::string Save(CThessenParam& p, const wchar_t* request = kSerializeSaveProject) {
        StoragePtr root(CreateZipStorage(platform::PathToWide(file).c_str()));
        EXPECT_TRUE(root);
        IOVStorage* child = nullptr;
        EXPECT_TRUE(root->CreateStorage(L"Jarnel", &child));
        // Serialize's result goes into last instead of being asserted, because one test expects it
        // to be FALSE.
        last = p.Serialize(child, request);
        // The child is released before its root, and the root before StreamBytes opens the same
        // path, so the writing side has let go of the file when it is read.
        child->Release();
        root.reset();
        return StreamBytes();
    }
    // Reports a missing part as a marker text, since a function that returns a value cannot use
    // the ASSERT macros. The two markers tell a file without the child storage from a child
    // without the stream.
    std::string StreamBytes() {
        StoragePtr root(OpenZipStorage(platform::PathToWide(file).c_str()));
        IOVStorage* child = nullptr;
        if (!root || !root->OpenStorage(L"Jarnel", &child)) return "<no storage>";
        StoragePtr owned(child);
        IOVStream* s = nullptr;
        if (!child->OpenStream(kDeviceParamStream, &s)) return "<no stream>";
        StreamPtr stream(s);
        std::string bytes(stream->GetSize(), '\0');
        if (!bytes.empty()) {
            EXPECT_TRUE(stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
        }
        return bytes;
    }
    // Writes a stream text of our own into a fresh file.
    void Store(const std::wstring& text) {
        // Goes past CThessenParam, so the file can hold texts that Serialize would not write. The
        // bytes are UTF-16LE without a byte-order mark, the same form that saving produces.
        StoragePtr root(CreateZipStorage(platform::PathToWide(file).c_str()));
        IOVStorage* child = nullptr;
        ASSERT_TRUE(root->CreateStorage(L"Jarnel", &child));
        StoragePtr owned(child);
        IOVStream* s = nullptr;
        ASSERT_TRUE(child->CreateStream(kDeviceParamStream, &s));
        std::string bytes = platform::WideToUtf16le(text);
        EXPECT_TRUE(s->Write(bytes.data(), static_cast<uint32_t>(bytes.size())));
        s->Release();
    }
    BOOL Load(CThessenParam& p, const wchar_t* request = kSerializeLoadProject) {
        StoragePtr root(OpenZipStorage(platform::PathToWide(file).c_str()));
        IOVStorage* child = nullptr;
        // A missing storage gives FALSE just as a refused stream does. The tests therefore create
        // the "Jarnel" storage first, so that FALSE is Serialize's own answer.
        if (!root || !root->OpenStorage(L"Jarnel", &child)) return FALSE;
        StoragePtr owned(child);
        return p.Serialize(child, request);
    }
    BOOL last = FALSE;
};

// Compared character by character with ToXml, so the order of the attributes and the number format
// are part of what is checked. MEMORYSIZE is 32 * 1024 * 1024.
const wchar_t* const kJarnelDefaults =
    L"<DEVICE_PARAM_INFO COMPRESS=\"0\" FILTERBUS=\"0\" FILTERCHANNEL=\"0\" CHANNELTYPE=\"0\" "
    L"VERSION=\"0\" DISPLAYMODE=\"0\" MEMORYSIZE=\"33554432\" POSITIVEEDGE=\"0\" "
    L"SAMPLETYPE=\"0\" SOFTWAREFILTER=\"0\" TRIGPOS=\"10\" TRIGTYPE=\"0\" CYMOMETERSEL=\"0\" "
    L"PODAVOLTAGE=\"1.5\" PODBVOLTAGE=\"1.5\" SAMPLEFREQ=\"500000000\"/>";

}  // namespace

TEST(ModelRecords, SixteenModelsWithTheirOwnConstants) {
    ASSERT_EQ(AllModels().size(), 16u);
    EXPECT_EQ(FindModelByType(0x1204), nullptr);
    const ModelRecord* k = FindModelByType(4623);
    ASSERT_TRUE(k);
    EXPECT_STREQ(k->name, L"Kestov");
    EXPECT_EQ(k->ChannelModes().size(), 3u);
    EXPECT_STREQ(k->ChannelModes()[2], L"高速采样");
    EXPECT_EQ(FindModel(L"ElvastX")->defaultRate, 200000000.0) << "unlike Elvast";
    EXPECT_EQ(FindModel(L"Jarnel")->ImageFileName(5), L"Jarnel_5.DLL");
    EXPECT_EQ(FindModel(L"Nustek")->memoryDepth, 32768u);
    CThessenParam nustek(*FindModel(L"Nustek"));
    EXPECT_EQ(nustek.PODAVOLTAGE, 1.77);
    EXPECT_EQ(nustek.SAMPLEFREQ, 100000000.0);
}

TEST_F(ProjectFile, DefaultsSaveAsUtf16AndLoadBackByteForByte) {
    CThessenParam p(Jarnel());
    EXPECT_EQ(p.ToXml(), kJarnelDefaults);
    const std::string bytes = Save(p);
    EXPECT_TRUE(last);
    EXPECT_EQ(bytes, platform::WideToUtf16le(kJarnelDefaults)) << "no byte-order mark, no end";

    // Values that are not the defaults, including doubles of 15 digits, survive a load and a
    // second save unchanged.
    CThessenParam q(Jarnel());
    // Each value differs from Jarnel's default, so a field left out of saving or loading shows up.
    // The negative ones check that the sign survives.
    q.COMPRESS = -3;
    q.CHANNELTYPE = 1;
    q.MEMORYSIZE = 4096;
    q.TRIGPOS = 99;
    q.PODAVOLTAGE = -9.75;
    q.PODBVOLTAGE = 3.3;
    // A third has no finite decimal form. What must hold is that its text, once loaded, prints as
    // the same text again; the double itself is not compared.
    q.SAMPLEFREQ = 200000000.0 / 3;
    const std::string saved = Save(q);
    // Starts from another model's record, so equality with q's values has to come from the stream
    // and not from shared defaults.
    CThessenParam r(*FindModel(L"Brenna"));
    ASSERT_TRUE(Load(r));
    EXPECT_EQ(r.COMPRESS, -3);
    EXPECT_EQ(r.MEMORYSIZE, 4096u);
    EXPECT_EQ(r.PODAVOLTAGE, -9.75);
    // Comparing the whole stream also covers the fields that have no check of their own,
    // SAMPLEFREQ and TRIGPOS among them.
    EXPECT_EQ(Save(r), saved);
}

TEST_F(ProjectFile, AFailedLoadChangesNothing) {
    // Several rows start with attributes that are valid and differ from the defaults. A load that
    // stored them one by one would leave COMPRESS at 1 when a later attribute fails.
    struct Case {
        const char* what;
        std::wstring text;
    } cases[] = {
        {"no TRIGTYPE (after COMPRESS and the others were read)",
         L"<DEVICE_PARAM_INFO COMPRESS=\"1\" FILTERBUS=\"1\" FILTERCHANNEL=\"1\" CHANNELTYPE=\"1\" "
         L"DISPLAYMODE=\"1\" MEMORYSIZE=\"1\" POSITIVEEDGE=\"1\" SAMPLETYPE=\"1\" "
         L"SOFTWAREFILTER=\"1\" TRIGPOS=\"1\" CYMOMETERSEL=\"1\" PODAVOLTAGE=\"1\" "
         L"PODBVOLTAGE=\"1\" SAMPLEFREQ=\"1\"/>"},
        {"another root", L"<OTHER COMPRESS=\"1\"/>"},
        {"not XML", L"<DEVICE_PARAM_INFO"},
        {"a number that is none", L"<DEVICE_PARAM_INFO COMPRESS=\"x\"/>"},
        {"an unsigned value below 0",
         L"<DEVICE_PARAM_INFO COMPRESS=\"1\" FILTERBUS=\"1\" "
         L"FILTERCHANNEL=\"1\" CHANNELTYPE=\"-1\"/>"},
        {"a rate that is not finite",
         std::wstring(kJarnelDefaults)
             .replace(std::wstring(kJarnelDefaults).find(L"500000000"), 9, L"inf")},
    };
    for (const auto& c : cases) {
        Store(c.text);
        CThessenParam p(Jarnel());
        // 42 is neither the default of 10 nor a value in the texts, so a failed load that fell
        // back to the defaults would be noticed as well.
        p.TRIGPOS = 42;
        const CThessenParam before = p;
        EXPECT_FALSE(Load(p)) << c.what;
        EXPECT_EQ(p, before) << c.what;
    }
    // No stream at all.
    {
        // The inner scope closes the root before Load opens the file. The child storage exists but
        // is empty, so the failure comes from the missing stream.
        StoragePtr root(CreateZipStorage(platform::PathToWide(file).c_str()));
        IOVStorage* child = nullptr;
        ASSERT_TRUE(root->CreateStorage(L"Jarnel", &child));
        child->Release();
    }
    CThessenParam p(Jarnel());
    EXPECT_FALSE(Load(p));
    EXPECT_EQ(p, CThessenParam(Jarnel()));
}

TEST_F(ProjectFile, LoadSelectsAttributesByNameAndNeverReadsVersion) {
    // The attributes stand in the reverse of the saved order with an unknown one in front, so
    // reading them by position would fail.
    Store(
        L"<DEVICE_PARAM_INFO EXTRA=\"1\" SAMPLEFREQ=\"100000000\" PODBVOLTAGE=\"2\" "
        L"PODAVOLTAGE=\"2.5\" CYMOMETERSEL=\"1\" TRIGTYPE=\"1\" TRIGPOS=\"12.6\" "
        L"SOFTWAREFILTER=\"3\" SAMPLETYPE=\"1\" POSITIVEEDGE=\"2\" MEMORYSIZE=\"65536\" "
        L"DISPLAYMODE=\"1\" VERSION=\"7\" CHANNELTYPE=\"2\" FILTERCHANNEL=\"1\" FILTERBUS=\"1\" "
        L"COMPRESS=\"1\"/>");
    CThessenParam p(Jarnel());
    p.VERSION = 3;
    // The masks have no attribute in the text. A load that built a fresh object and assigned it
    // whole would lose them.
    p.channelMasks = {0xFFFF7FFF};
    ASSERT_TRUE(Load(p));
    EXPECT_EQ(p.VERSION, 3u) << "written, never read back";
    EXPECT_EQ(p.TRIGPOS, 13u) << "a fraction rounds";
    EXPECT_EQ(p.SAMPLEFREQ, 100000000.0);
    EXPECT_EQ(p.CHANNELTYPE, 2u);
    EXPECT_EQ(p.channelMasks, std::vector<uint32_t>{0xFFFF7FFF}) << "not stored";
    // The text shows the object's own 3 and not the 7 from the file.
    EXPECT_NE(p.ToXml().find(L"VERSION=\"3\""), std::wstring::npos);
}

TEST_F(ProjectFile, OnlySaveAndLoadModesTouchTheStorage) {
    for (const wchar_t* request :
         {L"<SERIALIZEINFO MODE=\"6\"/>", L"<SERIALIZEINFO MODE=\"128\"/>", L"<SERIALIZEINFO/>"}) {
        CThessenParam p(Jarnel());
        // The marker "<no stream>" proves that the child storage was made and that Serialize put
        // nothing into it. The last row has no MODE at all and must be refused like an unsuitable
        // one.
        EXPECT_EQ(Save(p, request), "<no stream>");
        EXPECT_FALSE(last);
    }
}
