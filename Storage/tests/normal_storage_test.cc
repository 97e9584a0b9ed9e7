/*
 * Exercises the compound-file back end through its exported functions. Files written into a
 * scratch folder are checked twice, by the Python olefile library and by reading them back, so
 * that an error shared by our writer and reader still shows. Other tests read a stored fixture,
 * feed damaged copies of it to the reader, and pin down the rules for modes, names and
 * replacement. Since a created file is laid out by its last release, a test has to drop every
 * handle before it opens the file again.
 */
#include <gtest/gtest.h>

#include "Storage/OVStorage.h"
#include "platform/text.h"
#include "storage_test_support.h"

namespace {

using namespace Orvane3;
using namespace storage_test;

// Lists a compound file with olefile, refusing any structural defect: path | kind | size |
// crc of the bytes.
constexpr const char* kListOle = R"(
import sys, zlib, olefile
ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
for entry in sorted(ole.listdir(streams=True, storages=True)):
    path = '/'.join(entry)
    if ole.get_type(entry) == olefile.STGTY_STORAGE:
        print(path + '|storage')
    else:
        data = ole.openstream(entry).read()
        print('%s|stream|%d|%08x' % (path, len(data), zlib.crc32(data)))
)";

// Builds the row the Python script prints for a stream, so both formats must change together. The
// buffer holds eight hex digits and the terminating zero.
std::string StreamRow(const std::string& path, const std::string& bytes) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", Crc(bytes));
    return path + "|stream|" + std::to_string(bytes.size()) + "|" + crc;
}

// The prefix is six characters long, which the first test relies on when it recovers the number
// with substr(6).
std::wstring Numbered(int i) {
    return L"stream" + std::to_wstring(i);
}

const std::string kFixture =
    std::string(ORVANE_SOURCE_DIR) + "/Storage/tests/data/other_writer.cfb";

using NormalStorageTest = ScratchTest;

TEST_F(NormalStorageTest, CreatedFileReadsWithAnIndependentReader) {
    const std::string text = platform::WideToUtf16le(L"<工程 A=\"\"/>");
    // 5 MiB fill 1280 sectors of 4096 bytes, while one table sector has room for 1024 four-byte
    // entries.
    const std::string big_a = Pattern(5 << 20, 1);  // more than one sector of the table
    const std::string big_b = Pattern(70000, 2);
    // Only streams shorter than the cutoff belong in the mini stream, so this one must get
    // ordinary sectors.
    const std::string edge = Pattern(4096, 3);  // exactly the mini-stream cutoff
    {
        StoragePtr root(CreateNormalStorage(WPath("f.cfb").c_str()));
        ASSERT_TRUE(root);
        ASSERT_TRUE(Put(root.get(), L"Relation.XML", text));
        ASSERT_TRUE(Put(root.get(), L"Replaced", "first content"));
        ASSERT_TRUE(Put(root.get(), L"REPLACED", "second"));  // same name: replaces
        auto project = NewStorage(root.get(), L"ProjectDevice");
        auto node = NewStorage(project.get(), L"101");
        ASSERT_TRUE(project && node);
        ASSERT_TRUE(Put(node.get(), L"DeviceParam.xml", text));
        ASSERT_TRUE(Put(node.get(), L"Empty", ""));
        ASSERT_TRUE(Put(node.get(), L"Edge", edge));
        ASSERT_TRUE(Put(node.get(), L"数据", "中文"));
        // Two streams written side by side, both growing past the cutoff.
        auto a = NewStream(node.get(), L"A");
        auto b = NewStream(node.get(), L"B");
        size_t b_at = 0;
        // Runs 80 rounds. A passes the cutoff with its first piece, B in its sixth round (4200
        // bytes); B has 56000 bytes at the end, and the remaining 14000 follow after the loop.
        for (size_t at = 0; at < big_a.size(); at += 65536, b_at += 700) {
            ASSERT_TRUE(Put(a.get(), big_a.substr(at, 65536)));
            ASSERT_TRUE(Put(b.get(), big_b.substr(b_at, 700)));
        }
        ASSERT_TRUE(Put(b.get(), big_b.substr(b_at)));
        EXPECT_EQ(a->GetSize64(), big_a.size());
        // Enough entries for a storage to need several directory sectors.
        auto many = NewStorage(root.get(), L"Many");
        // A directory entry takes 128 bytes, so a 4096-byte sector holds 32 of them and 40 streams
        // cannot fit in one.
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(Put(many.get(), Numbered(i).c_str(), std::to_string(i)));
        // Release order does not matter: the file is laid out by the last release.
        EXPECT_EQ(root.release()->Release(), TRUE);
        project.reset();
        a.reset();
        node.reset();
        many.reset();
        // By now b is the only handle left, so this result is the one that tells whether the
        // layout succeeded.
        EXPECT_EQ(b.release()->Release(), TRUE);
    }
    // Rows stand in the order of Python's sort, by code point: "REPLACED" comes before
    // "Relation.XML" because "E" sorts before "e". The replaced stream appears once, under its
    // second spelling.
    std::vector<std::string> expected = {
        "Many|storage",
        "ProjectDevice|storage",
        "ProjectDevice/101|storage",
        StreamRow("ProjectDevice/101/A", big_a),
        StreamRow("ProjectDevice/101/B", big_b),
        StreamRow("ProjectDevice/101/DeviceParam.xml", text),
        StreamRow("ProjectDevice/101/Edge", edge),
        StreamRow("ProjectDevice/101/Empty", ""),
        StreamRow("ProjectDevice/101/数据", "中文"),
        StreamRow("REPLACED", "second"),
        StreamRow("Relation.XML", text),
    };
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back(platform::WideToUtf8(Numbered(i)));
    // Sorted as text like the listing, so stream10 comes before stream2.
    std::sort(names.begin(), names.end());
    std::vector<std::string> many;
    for (const auto& name : names) many.push_back(StreamRow("Many/" + name, name.substr(6)));
    // The rows of the 40 streams go right behind "Many|storage", the first element.
    expected.insert(expected.begin() + 1, many.begin(), many.end());
    const auto listed = RunPython(dir_, kListOle, {Path("f.cfb").string()});
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_EQ(listed.Lines(), expected);

    // And back through our reader, names without regard to case.
    StoragePtr root(OpenNormalStorage(WPath("f.cfb").c_str()));
    ASSERT_TRUE(root);
    EXPECT_EQ(Slurp(root.get(), L"replaced"), "second");
    // The handle of the outer storage is a temporary that ends with this statement; node stays
    // usable because it keeps the file alive itself.
    auto node = GetStorage(GetStorage(root.get(), L"projectdevice").get(), L"101");
    ASSERT_TRUE(node);
    EXPECT_EQ(Slurp(node.get(), L"a"), big_a);
    EXPECT_EQ(Slurp(node.get(), L"B"), big_b);
    EXPECT_EQ(Slurp(node.get(), L"Edge"), edge);
    EXPECT_EQ(Slurp(node.get(), L"数据"), "中文");
    auto many_read = GetStorage(root.get(), L"Many");
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(Slurp(many_read.get(), Numbered(i).c_str()), std::to_string(i));
}

TEST_F(NormalStorageTest, ReadsAFileOfAnotherWriter) {
    StoragePtr root(OpenNormalStorage(platform::Utf8ToWide(kFixture).c_str()));
    ASSERT_TRUE(root);
    EXPECT_EQ(Slurp(root.get(), L"small.TXT"), "hello compound");
    EXPECT_EQ(Slurp(root.get(), L"Big.bin"), Pattern(10000));
    auto sub = GetStorage(root.get(), L"Sub");
    EXPECT_EQ(Slurp(sub.get(), L"Inner.txt"), platform::WideToUtf16le(L"内部"));

    // Two streams read alternately keep their own positions.
    auto small = GetStream(root.get(), L"Small.txt");
    auto big = GetStream(root.get(), L"Big.bin");
    ASSERT_TRUE(small && big);
    char x[5], y[5];
    // The first read takes "hello", so the single byte read next is the space at position 5,
    // although the other stream was read in between.
    ASSERT_TRUE(small->Read(x, 5) && big->Read(y, 5) && small->Read(x + 0, 1));
    EXPECT_EQ(x[0], ' ');
    ASSERT_TRUE(big->Read(y, 5));
    // The second read of five bytes must deliver bytes 5 to 9 of the pattern.
    EXPECT_EQ(std::string(y, 5), Pattern(10).substr(5));
}

TEST_F(NormalStorageTest, ReadsAreExact) {
    StoragePtr root(OpenNormalStorage(platform::Utf8ToWide(kFixture).c_str()));
    auto s = GetStream(root.get(), L"Small.txt");
    ASSERT_TRUE(s);
    std::string buffer(32, '\0');
    // "hello compound" has 14 bytes, so asking for 15 below is one too many.
    EXPECT_EQ(s->GetSize(), 14u);
    EXPECT_EQ(s->Read(buffer.data(), 0), TRUE);
    EXPECT_EQ(s->Read(buffer.data(), 15), FALSE);
    // A new handle starts at position 0, whatever the failed read did to the first one. After the
    // full read, even one more byte must fail.
    auto again = GetStream(root.get(), L"Small.txt");
    EXPECT_EQ(again->Read(buffer.data(), again->GetSize()), TRUE);
    EXPECT_EQ(again->Read(buffer.data(), 1), FALSE);
}

TEST_F(NormalStorageTest, BadFilesOpenToNull) {
    const std::string good = ReadFile(kFixture);
    // Returns a copy of the fixture with four bytes replaced, lowest byte first as the format
    // stores its numbers: 0x00FFFFFF becomes FF FF FF 00. The offsets used below lie in the file
    // header.
    auto patched = [&](size_t at, uint32_t value) {
        std::string bytes = good;
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
        return bytes;
    };
    // Each case breaks one thing the reader has to check before relying on it. Sector 0x00FFFFFF
    // would lie about 8 GiB into the file even with 512-byte sectors, and a count of 0x7FFFFFFF
    // tables is far more than the file can hold.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "not a compound file at all, but long enough to hold a header........"},
        {"header only", good.substr(0, 512)},
        {"truncated", good.substr(0, good.size() / 2)},
        {"table beyond the end", patched(76, 0x00FFFFFF)},
        {"directory beyond the end", patched(48, 0x00FFFFFF)},
        {"too many tables", patched(44, 0x7FFFFFFF)},
    };
    for (const auto& c : cases) {
        WriteFile(Path(c.name), c.bytes);
        EXPECT_EQ(OpenNormalStorage(WPath(c.name).c_str()), nullptr) << c.name;
    }
    EXPECT_EQ(OpenNormalStorage(WPath("missing").c_str()), nullptr);
    // A folder exists as a path but is no file, and must give null as well.
    EXPECT_EQ(OpenNormalStorage(dir_.wstring().c_str()), nullptr);
    EXPECT_EQ(OpenNormalStorage(nullptr), nullptr);
    EXPECT_EQ(CreateNormalStorage(WPath("no/such/folder.cfb").c_str()), nullptr);
    EXPECT_EQ(CreateNormalStorage(nullptr), nullptr);
}

TEST_F(NormalStorageTest, OperationsOfTheOtherModeFail) {
    StoragePtr written(CreateNormalStorage(WPath("m.cfb").c_str()));
    auto child = NewStorage(written.get(), L"C");
    auto out = NewStream(written.get(), L"s");
    ASSERT_TRUE(child && out);
    // A marker value that is never dereferenced; the checks near the end show that failed calls
    // leave the caller's pointer alone.
    IOVStream* stream = reinterpret_cast<IOVStream*>(0x1);
    IOVStorage* storage = reinterpret_cast<IOVStorage*>(0x1);
    // The stream exists, but a file being created is write only, so even a valid name cannot be
    // opened.
    EXPECT_EQ(written->OpenStream(L"s", &stream), FALSE);
    EXPECT_EQ(written->OpenStorage(L"C", &storage), FALSE);
    char c;
    EXPECT_EQ(out->Read(&c, 1), FALSE);
    ASSERT_TRUE(Put(out.get(), "abc"));
    out.reset();
    child.reset();
    // The last handle goes here, which lays the file out; opening it for reading has to wait until
    // then.
    written.reset();

    StoragePtr read(OpenNormalStorage(WPath("m.cfb").c_str()));
    auto in = GetStream(read.get(), L"s");
    ASSERT_TRUE(in);
    EXPECT_EQ(read->CreateStream(L"t", &stream), FALSE);
    EXPECT_EQ(read->CreateStorage(L"D", &storage), FALSE);
    EXPECT_EQ(in->Write("x", 1), FALSE);
    EXPECT_FALSE(GetStream(read.get(), L"C"));  // a storage is no stream
    EXPECT_FALSE(GetStorage(read.get(), L"s"));
    EXPECT_FALSE(GetStream(read.get(), L"missing"));
    EXPECT_EQ(stream, reinterpret_cast<IOVStream*>(0x1));
    EXPECT_EQ(storage, reinterpret_cast<IOVStorage*>(0x1));
    EXPECT_EQ(Slurp(in.get()), "abc");
}

TEST_F(NormalStorageTest, NamesAndReplacement) {
    StoragePtr root(CreateNormalStorage(WPath("n.cfb").c_str()));
    // The last name has 32 units, one above the limit; the others are empty or hold one forbidden
    // character.
    for (const wchar_t* bad :
         {L"", L"a/b", L"a\\b", L"a:b", L"a!b", L"12345678901234567890123456789012"})
        EXPECT_FALSE(NewStream(root.get(), bad)) << platform::WideToUtf8(bad);
    EXPECT_TRUE(NewStream(root.get(), L"1234567890123456789012345678901"));  // 31 units
    // An element still open cannot be replaced: what is written through it would be lost.
    auto open = NewStream(root.get(), L"Open");
    EXPECT_FALSE(NewStream(root.get(), L"OPEN"));
    auto dir = NewStorage(root.get(), L"Dir");
    auto inner = NewStream(dir.get(), L"inner");
    // Drops the handle of the storage itself, so that only the open stream inside can be what
    // prevents the replacement.
    dir.reset();
    EXPECT_FALSE(NewStorage(root.get(), L"Dir"));  // something inside it is open
    // Written after the refused replacements, to show that these left the original elements
    // intact.
    ASSERT_TRUE(Put(open.get(), "kept"));
    ASSERT_TRUE(Put(inner.get(), "kept too"));
    open.reset();
    inner.reset();
    EXPECT_EQ(root.release()->Release(), TRUE);

    StoragePtr read(OpenNormalStorage(WPath("n.cfb").c_str()));
    EXPECT_EQ(Slurp(read.get(), L"Open"), "kept");
    EXPECT_EQ(Slurp(GetStorage(read.get(), L"Dir").get(), L"inner"), "kept too");
}

TEST_F(NormalStorageTest, FailedLayoutIsReported) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The device accepts being opened but fails writes as if the disk were full. A plain pointer
    // is used because the result of the final Release is what the test is after.
    IOVStorage* root = CreateNormalStorage(L"/dev/full");
    ASSERT_NE(root, nullptr);
    auto stream = NewStream(root, L"s");
    EXPECT_FALSE(Put(stream.get(), Pattern(1 << 20)));  // large enough to go to the device
    // The stream has to go first, so that root is the last handle and its Release reports the
    // failure.
    stream.reset();
    EXPECT_EQ(root->Release(), FALSE);
}

}  // namespace
