#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Storage/OVStorage.h"
#include "platform/text.h"
#include "storage_test_support.h"

namespace {

using namespace Orvane3;
using namespace storage_test;

// Lists a zip with python's zipfile: name | UTF-8 flag | method | size | crc of the bytes,
// after checking every entry's checksum.
constexpr const char* kListZip = R"(
import sys, zipfile, zlib
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        print('corrupt', bad)
    for i in z.infolist():
        data = z.read(i)
        print('%s|%d|%d|%d|%08x' % (i.filename, 1 if i.flag_bits & 0x800 else 0,
                                    i.compress_type, len(data), zlib.crc32(data)))
)";

std::string Row(const std::string& name, const std::string& bytes) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", Crc(bytes));
    return name + "|1|8|" + std::to_string(bytes.size()) + "|" + crc;
}

using ZipStorageTest = ScratchTest;

TEST_F(ZipStorageTest, WrittenTreeReadsWithAnIndependentReader) {
    // Ten characters of XML text: 20 bytes of UTF-16LE, no byte-order mark, no terminator.
    const std::string text = platform::WideToUtf16le(L"<工程 A=\"\"/>");
    ASSERT_EQ(text.size(), 20u);
    const std::string data = Pattern(100000);
    {
        StoragePtr root(CreateZipStorage(WPath("p.ovp").c_str()));
        ASSERT_TRUE(root);
        auto project = NewStorage(root.get(), L"ProjectDevice");
        ASSERT_TRUE(project);
        ASSERT_TRUE(Put(project.get(), L"Relation.XML", text));
        auto node = NewStorage(project.get(), L"101");
        ASSERT_TRUE(node);
        auto param = NewStream(node.get(), L"DeviceParam.xml");
        ASSERT_TRUE(Put(param.get(), text));
        EXPECT_EQ(param->GetSize(), 20u);
        EXPECT_EQ(param->GetSize64(), 20u);
        param.reset();
        auto big = NewStream(node.get(), L"数据");
        for (size_t at = 0; at < data.size(); at += 1000)
            ASSERT_TRUE(Put(big.get(), data.substr(at, 1000)));
        EXPECT_EQ(big->GetSize(), data.size());
        big.reset();
        node.reset();
        project.reset();
        EXPECT_EQ(root.release()->Release(), TRUE);
    }
    const auto listed = RunPython(dir_, kListZip, {Path("p.ovp").string()});
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_EQ(listed.Lines(), (std::vector<std::string>{
                                  Row("ProjectDevice/", ""),
                                  Row("ProjectDevice/Relation.XML", text),
                                  Row("ProjectDevice/101/", ""),
                                  Row("ProjectDevice/101/DeviceParam.xml", text),
                                  Row("ProjectDevice/101/数据", data),
                              }));

    // And back through our reader.
    StoragePtr root(OpenZipStorage(WPath("p.ovp").c_str()));
    ASSERT_TRUE(root);
    auto project = GetStorage(root.get(), L"ProjectDevice");
    EXPECT_EQ(Slurp(project.get(), L"Relation.XML"), text);
    auto node = GetStorage(project.get(), L"101");
    EXPECT_EQ(Slurp(node.get(), L"DeviceParam.xml"), text);
    auto big = GetStream(node.get(), L"数据");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->GetSize64(), data.size());
    EXPECT_EQ(Slurp(big.get()), data);
}

// Entries larger than the blocks that are deflated side by side: one ordinary deflate stream
// each, whatever the sizes of the writes (python's zipfile and unzip check every byte and the
// checksums), and two such entries in a row, the first ended by the second.
TEST_F(ZipStorageTest, LargeEntriesAreOneStreamForEveryReader) {
    std::string runs;  // records as a capture's, repetitive with a few changes
    for (uint32_t i = 0; runs.size() < (size_t{9} << 20) + 12345; ++i) {
        const uint64_t position = uint64_t{i} * 37 + (i % 13);
        const uint32_t value = 0x5A5A0000u ^ (1u << (i % 16));
        runs.append(reinterpret_cast<const char*>(&position), 8);
        runs.append(reinterpret_cast<const char*>(&value), 4);
    }
    const std::string noise = Pattern((size_t{3} << 20) + 7, 5);
    // The progress this thread is told: the bytes so far, and the total when it is known.
    std::vector<std::pair<uint64_t, uint64_t>> told;
    SetStorageProgress(
        [](void* context, uint64_t done, uint64_t total) {
            static_cast<decltype(told)*>(context)->push_back({done, total});
        },
        &told);
    {
        StoragePtr root(CreateZipStorage(WPath("big.zip").c_str()));
        ASSERT_TRUE(root);
        auto node = NewStorage(root.get(), L"101");
        auto data = NewStream(node.get(), L"Data");
        // Writes of every size: one byte, odd pieces, whole megabytes at once.
        size_t at = 0;
        for (size_t piece : {size_t{1}, size_t{4093}, size_t{3} << 20, size_t{65536}})
            for (; at + piece <= runs.size() && at < (piece << 3); at += piece)
                ASSERT_TRUE(Put(data.get(), runs.substr(at, piece)));
        ASSERT_TRUE(Put(data.get(), runs.substr(at)));
        EXPECT_EQ(data->GetSize64(), runs.size());
        data.reset();
        ASSERT_TRUE(Put(node.get(), L"Noise", noise));
        ASSERT_TRUE(Put(node.get(), L"Small", "tail"));
        node.reset();
        EXPECT_EQ(root.release()->Release(), TRUE);
    }
    ASSERT_GE(told.size(), 9u);  // a block of a megabyte at a time
    for (size_t i = 1; i < told.size(); ++i) EXPECT_GT(told[i].first, told[i - 1].first);
    EXPECT_EQ(told.back(), (std::pair<uint64_t, uint64_t>{runs.size() + noise.size(), 0}))
        << "the large streams, a block at a time (the small one in one piece, untold)";
    const auto listed = RunPython(dir_, kListZip, {Path("big.zip").string()});
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_EQ(listed.Lines(), (std::vector<std::string>{Row("101/", ""), Row("101/Data", runs),
                                                        Row("101/Noise", noise),
                                                        Row("101/Small", "tail")}));
    const std::string test = "unzip -tq '" + Path("big.zip").string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(test.c_str()), 0);
    told.clear();
    StoragePtr root(OpenZipStorage(WPath("big.zip").c_str()));
    auto node = GetStorage(root.get(), L"101");
    EXPECT_TRUE(Slurp(node.get(), L"Data") == runs);
    EXPECT_TRUE(Slurp(node.get(), L"Noise") == noise);
    EXPECT_EQ(Slurp(node.get(), L"Small"), "tail");
    const uint64_t all = runs.size() + noise.size() + 4;
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), (std::pair<uint64_t, uint64_t>{all - 4, all}))
        << "the large streams, each a piece at a time, out of all the archive holds";
    SetStorageProgress(nullptr, nullptr);
    // Read in large pieces (each inflated while the one before is used), then in small ones.
    auto data = GetStream(node.get(), L"Data");
    std::string back;
    for (uint32_t piece : {2u << 20, 2u << 20, 3u << 20, 1000u, 1u << 20}) {
        std::string bytes(piece, '\0');
        ASSERT_TRUE(data->Read(bytes.data(), piece));
        back += bytes;
    }
    std::string rest(runs.size() - back.size(), '\0');
    ASSERT_TRUE(data->Read(rest.data(), static_cast<uint32_t>(rest.size())));
    EXPECT_TRUE(back + rest == runs);
    EXPECT_FALSE(data->Read(rest.data(), 1));
    // Another entry opened, or the stream released, while a piece is inflated ahead.
    auto partly = GetStream(node.get(), L"Noise");
    std::string head(1u << 20, '\0');
    ASSERT_TRUE(partly->Read(head.data(), 1u << 20));
    EXPECT_TRUE(head == noise.substr(0, 1u << 20));
    EXPECT_EQ(Slurp(node.get(), L"Small"), "tail");
    EXPECT_FALSE(partly->Read(head.data(), 1u << 20));
    partly = GetStream(node.get(), L"Noise");
    ASSERT_TRUE(partly->Read(head.data(), 1u << 20));
    partly.reset();
    EXPECT_TRUE(Slurp(node.get(), L"Noise") == noise);
}

TEST_F(ZipStorageTest, ReadsArchivesOfOtherWriters) {
    // Mixed-case names, stored and deflated entries, a zip64 entry, a name in the system code
    // page without the UTF-8 flag, one with the flag, and files below "A/" without "A/".
    const auto made = RunPython(dir_, R"(
import sys, zipfile
class Cp936Name(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode('gbk'), self.flag_bits & ~0x800
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('ProjectDevice/', b'')
    z.writestr('ProjectDevice/Relation.XML', b'relation' * 50, zipfile.ZIP_DEFLATED)
    z.writestr('ProjectDevice/101/', b'')
    z.writestr('ProjectDevice/101/DeviceParam.xml', b'param', zipfile.ZIP_STORED)
    with z.open('ProjectDevice/101/Data', 'w', force_zip64=True) as f:
        f.write(b'zip64 entry')
    z.writestr(Cp936Name('ProjectDevice/数据.bin'), b'gbk name', zipfile.ZIP_DEFLATED)
    z.writestr('ProjectDevice/通道.txt', b'utf8 name', zipfile.ZIP_DEFLATED)
    z.writestr('A/x', b'no directory entry')
    z.writestr('a/x', b'second of the same name')
    z.writestr('\u00e4b', b'not an a-z letter')
)",
                                {Path("other.zip").string()});
    ASSERT_EQ(made.status, 0) << made.output;

    StoragePtr root(OpenZipStorage(WPath("other.zip").c_str()));
    ASSERT_TRUE(root);
    auto project = GetStorage(root.get(), L"projectDEVICE");
    ASSERT_TRUE(project);
    std::string relation;
    for (int i = 0; i < 50; ++i) relation += "relation";
    EXPECT_EQ(Slurp(project.get(), L"relation.xml"), relation);
    auto node = GetStorage(project.get(), L"101");
    ASSERT_TRUE(node);
    EXPECT_EQ(Slurp(node.get(), L"DEVICEPARAM.XML"), "param");
    EXPECT_EQ(Slurp(node.get(), L"data"), "zip64 entry");
    node.reset();
    EXPECT_EQ(Slurp(project.get(), L"数据.bin"), "gbk name");
    EXPECT_EQ(Slurp(project.get(), L"通道.TXT"), "utf8 name");
    project.reset();

    // A container opens only where its own entry exists; the stream below it still opens.
    EXPECT_FALSE(GetStorage(root.get(), L"A"));
    EXPECT_EQ(Slurp(root.get(), L"A/x"), "no directory entry");  // the first of the two
    // Only a to z ignore case.
    EXPECT_FALSE(GetStream(root.get(), L"\u00c4B"));
    EXPECT_EQ(Slurp(root.get(), L"\u00e4B"), "not an a-z letter");
}

TEST_F(ZipStorageTest, NamesEdgeCases) {
    {
        StoragePtr root(CreateZipStorage(WPath("e.zip").c_str()));
        ASSERT_TRUE(Put(root.get(), L"", "root empty"));
        auto child = NewStorage(root.get(), L"C");
        ASSERT_TRUE(Put(child.get(), L"", "child empty"));
        ASSERT_TRUE(Put(child.get(), L"s", "first"));
        ASSERT_TRUE(Put(child.get(), L"s", "second"));
        child.reset();
        EXPECT_EQ(root.release()->Release(), TRUE);
    }
    const auto listed = RunPython(dir_, kListZip, {Path("e.zip").string()});
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_EQ(listed.Lines(), (std::vector<std::string>{
                                  Row("", "root empty"),
                                  Row("C/", ""),
                                  Row("C/", "child empty"),
                                  Row("C/s", "first"),
                                  Row("C/s", "second"),
                              }));
    StoragePtr root(OpenZipStorage(WPath("e.zip").c_str()));
    auto child = GetStorage(root.get(), L"C");
    EXPECT_EQ(Slurp(child.get(), L"s"), "first");
    EXPECT_EQ(Slurp(child.get(), L""), "");  // the container's own entry comes first
}

TEST_F(ZipStorageTest, ReadsAreExactAndSequential) {
    {
        StoragePtr root(CreateZipStorage(WPath("r.zip").c_str()));
        ASSERT_TRUE(Put(root.get(), L"s", "0123456789"));
        ASSERT_TRUE(Put(root.get(), L"empty", ""));
        root.release()->Release();
    }
    StoragePtr root(OpenZipStorage(WPath("r.zip").c_str()));
    char buffer[16] = {};
    {
        auto s = GetStream(root.get(), L"s");
        ASSERT_TRUE(s);
        EXPECT_EQ(s->GetSize(), 10u);
        EXPECT_EQ(s->Read(buffer, 0), TRUE);
        EXPECT_EQ(s->Read(buffer, 11), FALSE);  // longer than the entry
        EXPECT_EQ(s->Read(buffer, 4), TRUE);
        EXPECT_EQ(std::string(buffer, 4), "0123");
        EXPECT_EQ(s->Read(buffer, 7), FALSE);  // longer than what is left
        EXPECT_EQ(s->Read(buffer, 6), TRUE);
        EXPECT_EQ(std::string(buffer, 6), "456789");
        EXPECT_EQ(s->Read(buffer, 1), FALSE);
    }
    auto s = GetStream(root.get(), L"s");
    EXPECT_EQ(s->Read(buffer, s->GetSize()), TRUE);  // exactly the size on a fresh stream
    auto empty = GetStream(root.get(), L"empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetSize(), 0u);
    EXPECT_EQ(empty->Read(buffer, 0), TRUE);
    EXPECT_EQ(empty->Read(buffer, 1), FALSE);
}

TEST_F(ZipStorageTest, BadFilesOpenToNull) {
    // A sound archive to damage.
    {
        StoragePtr root(CreateZipStorage(WPath("good.zip").c_str()));
        ASSERT_TRUE(Put(root.get(), L"s", Pattern(5000)));
        root.release()->Release();
    }
    const std::string good = ReadFile(Path("good.zip"));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "this is not a zip archive\n"},
        {"truncated", good.substr(0, good.size() / 2)},
        {"no end record", good.substr(0, good.size() - 22)},
    };
    for (const auto& c : cases) {
        WriteFile(Path(c.name), c.bytes);
        EXPECT_EQ(OpenZipStorage(WPath(c.name).c_str()), nullptr) << c.name;
    }
    EXPECT_EQ(OpenZipStorage(WPath("missing.zip").c_str()), nullptr);
    EXPECT_EQ(OpenZipStorage(dir_.wstring().c_str()), nullptr);  // a folder
    // A FIFO would wait for a writer in its open for ever: only regular files are read.
    ASSERT_EQ(::mkfifo(Path("fifo.zip").c_str(), 0600), 0);
    EXPECT_EQ(OpenZipStorage(WPath("fifo.zip").c_str()), nullptr);
    EXPECT_EQ(OpenZipStorage(nullptr), nullptr);
    EXPECT_EQ(CreateZipStorage(WPath("no/such/folder.zip").c_str()), nullptr);
    EXPECT_EQ(CreateZipStorage(nullptr), nullptr);
}

// Stored entries, so that only the checksum can tell the damage: read whole in one call (small
// and beyond the read-ahead window) and in pieces.  The same reads of the sound archive
// succeed, and an entry read to its end leaves the next entry readable.
TEST_F(ZipStorageTest, DamagedEntryDataFailsTheRead) {
    const struct {
        const char* name;
        size_t size;
        size_t piece;  // 0: one read of the whole entry
    } cases[] = {
        {"small, whole", 300, 0},
        {"large, whole", 300000, 0},
        {"large, in pieces", 300000, 4096},
        {"inflated ahead, whole", 3u << 20, 0},
        {"inflated ahead, in pieces", 3u << 20, 1u << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = Pattern(c.size, 3);
        WriteFile(Path("content"), content);
        const auto made = RunPython(dir_, R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('s', open(sys.argv[2], 'rb').read(), zipfile.ZIP_STORED)
    z.writestr('t', b'after', zipfile.ZIP_STORED)
)",
                                    {Path("d.zip").string(), Path("content").string()});
        ASSERT_EQ(made.status, 0) << made.output;
        const std::string sound = ReadFile(Path("d.zip"));
        std::string damaged = sound;
        const auto at = damaged.find(content.substr(c.size / 2, 16));
        ASSERT_NE(at, std::string::npos);
        damaged[at] = static_cast<char>(damaged[at] ^ 0x20);

        for (const bool damage : {false, true}) {
            SCOPED_TRACE(damage ? "damaged" : "sound");
            WriteFile(Path("d.zip"), damage ? damaged : sound);
            StoragePtr root(OpenZipStorage(WPath("d.zip").c_str()));
            ASSERT_TRUE(root);
            auto s = GetStream(root.get(), L"s");
            ASSERT_TRUE(s);
            std::string got(c.size, '\0');
            bool ok = true;
            const size_t piece = c.piece ? c.piece : c.size;
            for (size_t done = 0; ok && done < c.size; done += piece) {
                const auto n = static_cast<uint32_t>(std::min(piece, c.size - done));
                ok = s->Read(got.data() + done, n) == TRUE;
            }
            EXPECT_EQ(ok, !damage);
            if (!damage) {
                EXPECT_EQ(got, content);
                EXPECT_EQ(s->Read(got.data(), 0), TRUE);
            } else {
                EXPECT_EQ(s->Read(got.data(), 0), FALSE);  // refused from then on
            }
            s.reset();
            EXPECT_EQ(Slurp(root.get(), L"t"), "after");
        }
    }
}

// An entry that declares fewer bytes than its data inflates to is read no further than it
// declares, and its checksum then fails: what a container claims bounds what is inflated.
TEST_F(ZipStorageTest, EntriesInflateNoFurtherThanTheirDeclaredSize) {
    // Declared sizes below and above where entries are inflated ahead.
    for (const uint32_t declared : {100u, 2u << 20}) {
        SCOPED_TRACE(declared);
        const auto made = RunPython(dir_, R"(
import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('s', bytes(4 << 20))
data = bytearray(open(sys.argv[1], 'rb').read())
local = data.find(b'PK\x03\x04')
central = data.find(b'PK\x01\x02')
struct.pack_into('<I', data, local + 22, int(sys.argv[2]))
struct.pack_into('<I', data, central + 24, int(sys.argv[2]))
open(sys.argv[1], 'wb').write(data)
)",
                                    {Path("lying.zip").string(), std::to_string(declared)});
        ASSERT_EQ(made.status, 0) << made.output;
        StoragePtr root(OpenZipStorage(WPath("lying.zip").c_str()));
        ASSERT_TRUE(root);
        auto s = GetStream(root.get(), L"s");
        ASSERT_TRUE(s);
        EXPECT_EQ(s->GetSize64(), declared);
        std::string got(4 << 20, '\0');
        EXPECT_FALSE(s->Read(got.data(), declared + 1)) << "past the declared size";
        EXPECT_FALSE(s->Read(got.data(), declared))
            << "the checksum of the whole data does not match";
    }
}

TEST_F(ZipStorageTest, UnreleasedRootLeavesNoReadableArchive) {
    StoragePtr root(CreateZipStorage(WPath("w.zip").c_str()));
    ASSERT_TRUE(Put(root.get(), L"s", "data"));
    fs::copy_file(Path("w.zip"), Path("copy.zip"));
    EXPECT_EQ(OpenZipStorage(WPath("copy.zip").c_str()), nullptr);
    root.reset();
    StoragePtr done(OpenZipStorage(WPath("w.zip").c_str()));
    EXPECT_EQ(Slurp(done.get(), L"s"), "data");
}

TEST_F(ZipStorageTest, OperationsOfTheOtherModeFail) {
    StoragePtr written(CreateZipStorage(WPath("m.zip").c_str()));
    auto child = NewStorage(written.get(), L"C");
    auto out = NewStream(written.get(), L"s");
    ASSERT_TRUE(child && out);
    IOVStream* stream = reinterpret_cast<IOVStream*>(0x1);
    IOVStorage* storage = reinterpret_cast<IOVStorage*>(0x1);
    for (IOVStorage* s : {written.get(), child.get()}) {
        EXPECT_EQ(s->OpenStream(L"s", &stream), FALSE);
        EXPECT_EQ(s->OpenStorage(L"C", &storage), FALSE);
        EXPECT_EQ(s->CreateStream(nullptr, &stream), FALSE);
        EXPECT_EQ(s->CreateStream(L"x", nullptr), FALSE);
    }
    EXPECT_EQ(stream, reinterpret_cast<IOVStream*>(0x1));  // out pointers left untouched
    EXPECT_EQ(storage, reinterpret_cast<IOVStorage*>(0x1));
    char buffer[4];
    EXPECT_EQ(out->Read(buffer, 0), FALSE);
    EXPECT_EQ(out->Write("abcd", 4), TRUE);
    out.reset();
    child.reset();
    written.reset();

    StoragePtr read(OpenZipStorage(WPath("m.zip").c_str()));
    auto rchild = GetStorage(read.get(), L"C");
    auto in = GetStream(read.get(), L"s");
    ASSERT_TRUE(rchild && in);
    for (IOVStorage* s : {read.get(), rchild.get()}) {
        EXPECT_EQ(s->CreateStream(L"t", &stream), FALSE);
        EXPECT_EQ(s->CreateStorage(L"D", &storage), FALSE);
        EXPECT_EQ(s->OpenStream(nullptr, &stream), FALSE);
    }
    EXPECT_EQ(stream, reinterpret_cast<IOVStream*>(0x1));
    EXPECT_EQ(storage, reinterpret_cast<IOVStorage*>(0x1));
    EXPECT_EQ(in->Write("x", 1), FALSE);
    EXPECT_FALSE(GetStream(read.get(), L"missing"));
    EXPECT_FALSE(GetStorage(read.get(), L"s"));  // a stream is no container
    EXPECT_FALSE(GetStorage(read.get(), L"missing"));
    EXPECT_EQ(Slurp(in.get()), "abcd");
}

// One entry is open at a time; a stream whose entry was ended by a later one is refused
// instead of writing into (or reading from) that later entry.
TEST_F(ZipStorageTest, StreamsOfEndedEntriesAreRefused) {
    {
        StoragePtr root(CreateZipStorage(WPath("i.zip").c_str()));
        auto first = NewStream(root.get(), L"first");
        ASSERT_TRUE(Put(first.get(), "one"));
        auto second = NewStream(root.get(), L"second");
        EXPECT_FALSE(Put(first.get(), "lost"));
        EXPECT_EQ(first->GetSize(), 3u);
        ASSERT_TRUE(Put(second.get(), "two"));
        second.reset();
        first.reset();
        root.release()->Release();
    }
    StoragePtr root(OpenZipStorage(WPath("i.zip").c_str()));
    auto first = GetStream(root.get(), L"first");
    auto second = GetStream(root.get(), L"second");
    char c;
    EXPECT_EQ(first->Read(&c, 1), FALSE);
    EXPECT_EQ(Slurp(second.get()), "two");
    first.reset();
    second.reset();
    EXPECT_EQ(Slurp(root.get(), L"first"), "one");
}

// A child container ends only an entry of its own part of the tree.
TEST_F(ZipStorageTest, ChildReleaseLeavesAnotherEntryOpen) {
    {
        StoragePtr root(CreateZipStorage(WPath("c.zip").c_str()));
        auto child = NewStorage(root.get(), L"C");
        ASSERT_TRUE(Put(child.get(), L"inner", "in"));
        auto outer = NewStream(root.get(), L"outer");
        ASSERT_TRUE(Put(outer.get(), "ab"));
        EXPECT_EQ(child.release()->Release(), TRUE);
        EXPECT_TRUE(Put(outer.get(), "cd"));
        outer.reset();
        root.release()->Release();
    }
    StoragePtr root(OpenZipStorage(WPath("c.zip").c_str()));
    {
        auto child = GetStorage(root.get(), L"C");
        EXPECT_EQ(Slurp(child.get(), L"inner"), "in");
    }
    auto outer = GetStream(root.get(), L"outer");
    ASSERT_TRUE(outer);
    auto child = GetStorage(root.get(), L"C");
    char buffer[4];
    ASSERT_EQ(outer->Read(buffer, 2), TRUE);
    child.reset();  // a read child, too, leaves the open entry alone
    ASSERT_EQ(outer->Read(buffer + 2, 2), TRUE);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST_F(ZipStorageTest, ReleasingTheRootFirstLeavesChildrenFailing) {
    for (const bool writing : {true, false}) {
        SCOPED_TRACE(writing ? "written" : "read");
        if (!writing) {
            ASSERT_TRUE(fs::exists(Path("o.zip")));
        }
        IOVStorage* root = writing ? CreateZipStorage(WPath("o.zip").c_str())
                                   : OpenZipStorage(WPath("o.zip").c_str());
        ASSERT_NE(root, nullptr);
        auto child = writing ? NewStorage(root, L"C") : GetStorage(root, L"C");
        auto stream = writing ? NewStream(child.get(), L"s") : GetStream(child.get(), L"s");
        ASSERT_TRUE(child && stream);
        if (writing) {
            ASSERT_TRUE(Put(stream.get(), "x"));
        }
        EXPECT_EQ(root->Release(), TRUE);
        char c = 'x';
        EXPECT_EQ(writing ? stream->Write(&c, 1) : stream->Read(&c, 1), FALSE);
        IOVStream* more = nullptr;
        EXPECT_EQ(writing ? child->CreateStream(L"t", &more) : child->OpenStream(L"s", &more),
                  FALSE);
        stream.reset();
        EXPECT_EQ(child.release()->Release(), FALSE);  // nothing left to end
    }
}

TEST_F(ZipStorageTest, FailedCloseIsReported) {
    // Every write to this device fails for want of space: the archive cannot be finished.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    IOVStorage* root = CreateZipStorage(L"/dev/full");
    ASSERT_NE(root, nullptr);
    auto stream = NewStream(root, L"s");
    Put(stream.get(), Pattern(1 << 16));
    stream.reset();
    EXPECT_EQ(root->Release(), FALSE);
}

}  // namespace
