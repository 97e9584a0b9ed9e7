// Saving data sets and chains into zip containers and restoring them, checked over the real
// bytes: the container is read back by python's zipfile, restores run in a fresh process, and
// crafted containers are refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ManagerTestSupport.h"
#include "Storage/OVStorage.h"
#include "common/xml/XmlStream.h"

namespace quorril_test {
namespace {

using ::testing::HasSubstr;

// BEGIN and END both 0 ask for the whole data set. A real range such as 0 to 10 is another kind of
// save, which needs a whole one in the container first.
constexpr const wchar_t* kSaveData =
    L"<SERIALIZEINFO MODE=\"5\" TYPE=\"2\" BEGIN=\"0\" END=\"0\" />";
// Differs from the save request in MODE alone, and is what RestoreFromZip sends unless a caller
// passes its own request.
constexpr const wchar_t* kLoadData =
    L"<SERIALIZEINFO MODE=\"133\" TYPE=\"2\" BEGIN=\"0\" END=\"0\" />";

std::string Narrow(const std::wstring& text) {
    return platform::WideToUtf8(text);
}

// The path's narrow bytes are taken as UTF-8, so a scratch path outside ASCII survives only where
// the platform's path strings are UTF-8.
std::wstring Wide(const std::filesystem::path& path) {
    return platform::Utf8ToWide(path.string());
}

// Saves the reader into a new zip file, in the child container `child` when it is not empty.
bool SaveToZip(IBasicDataManager* reader, const std::filesystem::path& file, const wchar_t* request,
               const wchar_t* child = nullptr) {
    // The smart pointer owns the root, so each early return below still closes the container.
    StoragePtr root(CreateZipStorage(Wide(file).c_str()));
    if (!root) return false;
    IOVStorage* storage = root.get();
    // Stays null when no child is asked for. It then tells apart the two cases below: where to
    // serialize, and whether there is a child to release.
    IOVStorage* made = nullptr;
    if (child && !root->CreateStorage(child, &made)) return false;
    if (made) storage = made;
    const BOOL saved = reader->Serialize(storage, request);
    // The child goes first, while the root it was made in is still open, and it is released
    // whether or not the save worked.
    if (made) made->Release();
    // Closing the root is part of the result, so its Release is called by hand and its answer
    // counts. After a failed save the right side is skipped, the smart pointer still owns the root
    // and closes it, and the callers can then inspect the file left by a refused save.
    return saved && root.release()->Release();
}

// Restores a data set from the zip file through a proxy, in this process; its id or 0.
uint32_t RestoreFromZip(const std::filesystem::path& file, IReadDataManager** out,
                        const wchar_t* request = kLoadData) {
    // The storage is closed when this function returns, so whatever the proxy reads later has to
    // come from the restored data set and not from the open container.
    StoragePtr root(OpenZipStorage(Wide(file).c_str()));
    if (!root) return 0;
    IReadDataManager* proxy = nullptr;
    EXPECT_TRUE(Factory()->CreateReadDataManager(nullptr, &proxy, 0));
    // On failure `out` is left untouched, so a caller may look at it only after a nonzero id. The
    // reason for the refusal stays in LastError.
    if (!proxy->Serialize(root.get(), request)) return 0;
    uint32_t id = 0;
    proxy->GetId(&id);
    // The caller ends the restore by closing the returned id, which takes the proxy with it.
    if (out) *out = proxy;
    return id;
}

// The runs the child process restores from the zip file (its first line is the id).
std::vector<StoredRun> RestoreInChild(const std::filesystem::path& file,
                                      std::string* error = nullptr) {
    std::string out;
    // Standard error is merged into the output, so that a failing child's message shows up in the
    // expectation below.
    const int status = RunCommand(std::string(QUORRIL_RESTORE_CHILD) + " restore " +
                                      QUORRIL_PROGRAM + " " + file.string() + " 2>&1",
                                  out);
    std::vector<StoredRun> runs;
    if (error) *error = status == 0 ? "" : out;
    EXPECT_EQ(status, 0) << out;
    std::istringstream lines(out);
    std::string word;
    // The output starts with the word "id" and a number, followed by three numbers for each run:
    // begin, end and value.
    lines >> word;  // "id"
    uint32_t id = 0;
    lines >> id;
    // An id of 1 shows that nothing from this process's factory was used, which is what makes the
    // restored runs proof of the file's content.
    EXPECT_EQ(id, 1u) << "the child's factory is fresh";
    // Reading stops at the first triple that is not whole. A child that prints only the id line
    // gives an empty list, which is how an empty data set comes back.
    StoredRun r;
    while (lines >> r.begin >> r.end >> r.value) runs.push_back(r);
    return runs;
}

// Checks a zip file with python's zipfile: the exact entry list, deflate for every entry, XML
// streams (UTF-16LE without byte-order mark: root tag and child elements with their texts in
// order) and binary streams (hex).  Prints "OK" or what differs.
constexpr const char* kZipCheck = R"PY(
import json, sys, zipfile
import xml.etree.ElementTree as ET
path, spec = sys.argv[1], json.loads(sys.argv[2])
problems = []
with zipfile.ZipFile(path) as z:
    names = [i.filename for i in z.infolist()]
    if 'entries' in spec and names != spec['entries']:
        problems.append('entries %s' % names)
    for i in z.infolist():
        if i.compress_type != zipfile.ZIP_DEFLATED:
            problems.append('%s not deflated' % i.filename)
    for name, (root, children) in spec.get('xml', {}).items():
        raw = z.read(name)
        if raw[:2] in (b'\xff\xfe', b'\xfe\xff'):
            problems.append('%s has a byte-order mark' % name)
        text = raw.decode('utf-16-le')
        if text.startswith('<?xml'):
            problems.append('%s has a declaration' % name)
        e = ET.fromstring(text)
        got = [[c.tag, c.text or '', dict(c.attrib)] for c in e]
        want = [[c[0], c[1], c[2] if len(c) > 2 else {}] for c in children]
        if e.tag != root or got != want:
            problems.append('%s: %s %s' % (name, e.tag, got))
    for name, hexbytes in spec.get('data', {}).items():
        if z.read(name).hex() != hexbytes:
            problems.append('%s: %s' % (name, z.read(name).hex()))
print('OK' if not problems else '\n'.join(problems))
)PY";

// The spec is JSON with the optional keys "entries", "xml" and "data", and a key left out is not
// checked. An empty "entries" list does count and demands a container without entries. The order
// of entries matters, and each entry must be deflated whatever the spec says. The callers compare
// with "OK\n", as python's print ends the line, so a script that breaks off early fails them too.
std::string CheckZip(const std::filesystem::path& file, const std::string& spec) {
    std::string out;
    RunPython(kZipCheck, {file.string(), spec}, out);
    return out;
}

// Two lowercase digits for each byte, high half first, to match what python's bytes.hex() gives.
// The byte 0x1E becomes "1e".
std::string Hex(const void* bytes, size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        // Read as unsigned, because a negative char shifted right would give an index outside the
        // digits.
        const auto b = static_cast<const unsigned char*>(bytes)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A record of the "Data" stream: 8-byte position, then `width` bytes of the value.
std::string Record(int64_t position, uint64_t value, size_t width) {
    // Zero filling matters for widths above 8: a value has at most 8 bytes, and the rest of the
    // record stays zero.
    std::string bytes(8 + width, '\0');
    std::memcpy(bytes.data(), &position, 8);
    // Takes the value's first bytes in memory, which are its low ones on a little-endian machine.
    // Record(10, 0xAAAA, 2) is ten bytes, in hex 0a00000000000000aaaa.
    std::memcpy(bytes.data() + 8, &value, std::min<size_t>(width, 8));
    return bytes;
}

// Gives the tests their suite name and serves as the base of both parameterized fixtures below.
class Saving : public ProgramFolder {};

// ---- data sets with stored runs

TEST_F(Saving, SavedStreamsHaveTheNamesAndLayoutsOfTheFormat) {
    DataSet set(2);
    // Each pair is the position where a run ends and its value. The first run covers 0 to 10 and
    // the second 10 to 25.
    set.Runs<uint16_t>({{10, 0xAAAA}, {25, 0xBBBB}});
    // The description is itself XML. In CurInfo.xml it must come back as the text of INFO, not as
    // a child element, so the save has to escape it.
    set.writer->SetInfo(L"<DATA_INFO FREQUENCY=\"1000\" DATA=\"16\"/>");
    const auto file = Scratch("plain.zip");
    ASSERT_TRUE(SaveToZip(set.reader, file, kSaveData)) << Narrow(LastError());
    // Records hold the end of each run and never its start. That is also why CurInfo.xml is
    // expected to give BEGININDEX 10, the first record's position, and ENDINDEX 25, the last
    // one's.
    const std::string data = Record(10, 0xAAAA, 2) + Record(25, 0xBBBB, 2);
    // The hex of the records is spliced between two raw strings. Here it is 0a00000000000000aaaa
    // followed by 1900000000000000bbbb.
    EXPECT_EQ(CheckZip(file, R"({"entries": ["SerializeInfo.xml", "CurInfo.xml", "Data"],
        "xml": {"SerializeInfo.xml": ["SERIALIZE_INFO", [["SERIALIZE_MODE", "1"],
                   ["READDATAMANAGER_TYPE", "1"], ["DATA_WIDTH", "2"], ["INDEX_WIDTH", "8"]]],
                "CurInfo.xml": ["WRITE_DATAMANAGER_INFO", [["VERSION", "1.0"],
                   ["BEGININDEX", "10"], ["INFO", "<DATA_INFO FREQUENCY=\"1000\" DATA=\"16\"/>"],
                   ["ENDINDEX", "25"], ["INDEX_WIDTH", "8"], ["DATA_WIDTH", "2"]]]},
        "data": {"Data": ")" + Hex(data.data(), data.size()) +
                                 R"("}})"),
              "OK\n");
}

TEST_F(Saving, BufferedDataSetSavesItsKindAndDescription) {
    // Kind 1 is saved as READDATAMANAGER_TYPE 2, where the plain set above is saved as 1. This
    // kind also adds an INFO element to SerializeInfo.xml, built from the widths since no
    // description was set.
    DataSet set(2, 1, 3);
    set.Runs<uint16_t>({{5, 1}});
    const auto file = Scratch("buffered.zip");
    ASSERT_TRUE(SaveToZip(set.reader, file, kSaveData));
    EXPECT_EQ(CheckZip(file, R"({"xml": {"SerializeInfo.xml": ["SERIALIZE_INFO", [
        ["SERIALIZE_MODE", "1"], ["READDATAMANAGER_TYPE", "2"], ["DATA_WIDTH", "2"],
        ["INDEX_WIDTH", "8"],
        ["INFO", "<DATAINFO INDEXWIDTHOFBYTE=\"8\" DATAWIDTHOFBYTE=\"2\"/>"]]]}})"),
              "OK\n");
}

TEST_F(Saving, EmptyDataSetSavesOneRecordAtZero) {
    // Nothing is appended, yet the stream is not empty: it has one record of 8 + 4 zero bytes,
    // which are the 24 zero digits expected below. With ENDINDEX 0 this stands for a set without
    // runs.
    DataSet set(4);
    const auto file = Scratch("empty.zip");
    ASSERT_TRUE(SaveToZip(set.reader, file, kSaveData));
    EXPECT_EQ(CheckZip(file, R"({"xml": {"CurInfo.xml": ["WRITE_DATAMANAGER_INFO", [
        ["VERSION", "1.0"], ["BEGININDEX", "0"],
        ["INFO", "<DATAINFO INDEXWIDTHOFBYTE=\"8\" DATAWIDTHOFBYTE=\"4\"/>"], ["ENDINDEX", "0"],
        ["INDEX_WIDTH", "8"], ["DATA_WIDTH", "4"]]]},
        "data": {"Data": "000000000000000000000000"}})"),
              "OK\n");
    // The placeholder record must not turn into a run when it is read back.
    EXPECT_EQ(RestoreInChild(file), std::vector<StoredRun>{});
}

struct Saved {
    // Becomes part of the test's name through the generator below, so it must be unique and made
    // of letters and digits.
    const char* name;
    // Bytes of one value. The widths are picked to include one that is no power of two and one
    // above the 8 bytes a StoredRun value can show.
    uint32_t width;
    int type;
    int store_mode;
};

// Found by the test framework through the type's namespace. Without it a failing case would be
// shown as raw bytes of the struct.
void PrintTo(const Saved& s, std::ostream* os) {
    *os << s.name;
}

class RestoreKinds : public Saving, public ::testing::WithParamInterface<Saved> {};

// Written here, saved, restored by a process of its own and read back run for run.
TEST_P(RestoreKinds, RestoresRunForRunInAFreshProcess) {
    const Saved& kind = GetParam();
    DataSet set(kind.width, kind.type, kind.store_mode);
    std::vector<StoredRun> expected;
    // At least 8 bytes, because each round copies a whole 64-bit value in. For 12-byte records the
    // bytes from 8 on stay zero.
    std::vector<unsigned char> cell(kind.width < 8 ? 8 : kind.width, 0);
    int64_t begin = 0;
    for (int i = 0; i < 5000; ++i) {
        // The product wraps at 32 bits and is cut to the width: i = 1 gives 0x9E3779B1, or
        // 0x3779B1 for three bytes. The factor is odd, so neighbouring runs always differ and the
        // comparison does not hang on how equal neighbours are joined. Widths of 8 and more get
        // their own mask, since a shift by 64 bits is undefined.
        const uint64_t value =
            (i * 2654435761u) & (kind.width >= 8 ? ~0ull : (1ull << (8 * kind.width)) - 1);
        std::memcpy(cell.data(), &value, 8);
        // Lengths go from 1 to 17, and each run starts where the last one ended, as the records
        // keep only the ends.
        const int64_t end = begin + 1 + i % 17;
        ASSERT_TRUE(set.writer->Append(begin, end, cell.data()));
        // The cell's first bytes hold the masked value, so on a little-endian machine narrow
        // widths see exactly what is put into the expected list.
        expected.push_back({begin, end, value});
        begin = end;
    }
    const auto file = Scratch("runs.zip");
    ASSERT_TRUE(SaveToZip(set.reader, file, kSaveData));
    // A comparison of whole lists also catches a missing or an extra run at either end.
    EXPECT_EQ(RestoreInChild(file), expected);
}

INSTANTIATE_TEST_SUITE_P(SomeKinds, RestoreKinds,
                         ::testing::Values(Saved{"PlainWords", 4, 0, 1},
                                           Saved{"PlainThreeBytes", 3, 0, 2},
                                           Saved{"BufferedHalfWords", 2, 1, 3},
                                           Saved{"PlainRecords", 12, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Saving, RestoredBufferedDataSetKeepsItsKind) {
    DataSet set(1, 1, 3);
    set.Runs<uint8_t>({{10, 1}, {20, 3}, {30, 1}, {40, 0}});
    const auto file = Scratch("buffered.zip");
    ASSERT_TRUE(SaveToZip(set.reader, file, kSaveData));
    IReadDataManager* proxy = nullptr;
    const uint32_t id = RestoreFromZip(file, &proxy);
    ASSERT_NE(id, 0u) << Narrow(LastError());
    // The original is still open, so the restored data set has to be a new one with its own id.
    EXPECT_NE(id, set.id);
    const uint8_t bit1 = 2;
    // The mask keeps only bit 1. The values 1, 3, 1, 0 become 0, 2, 0, 0, and the last two runs
    // join into 20 to 40.
    EXPECT_EQ(Walk(proxy, &bit1), (std::vector<StoredRun>{{0, 10, 0}, {10, 20, 2}, {20, 40, 0}}));
    std::wstring info;
    proxy->GetInfo(&info);
    EXPECT_EQ(info, L"<DATAINFO INDEXWIDTHOFBYTE=\"8\" DATAWIDTHOFBYTE=\"1\"/>");
    Factory()->CloseDataManager(id);  // and the proxy with it
}

// A ranged save that reaches past the data stops at its end instead of writing on forever.
TEST_F(Saving, RangedSavePastTheDataEnds) {
    DataSet set(4);
    set.Runs<uint32_t>({{10, 1u}, {25, 2u}});
    // The storage is opened by hand because both saves must go into the same open container, while
    // SaveToZip closes its own after one save.
    StoragePtr root(CreateZipStorage(Wide(Scratch("ranges.zip")).c_str()));
    // The whole save has to come first, or the ranged one would be refused for lack of it and the
    // end of the data would never be tested.
    ASSERT_TRUE(set.reader->Serialize(root.get(), kSaveData));
    // The data ends at 25 and the range at 1000000, so the save can only learn on the way that no
    // record reaches its end.
    EXPECT_FALSE(set.reader->Serialize(
        root.get(), L"<SERIALIZEINFO MODE=\"5\" TYPE=\"2\" BEGIN=\"10\" END=\"1000000\" />"));
    EXPECT_THAT(Narrow(LastError()), HasSubstr("ends before"));
}

// A proxy restored a second time stands for the new data set; the first one stays whole until
// its own last close.
TEST_F(Saving, ProxyRestoredAgainLeavesTheFirstDataSetToItsOwners) {
    DataSet one(4), two(4);
    one.Runs<uint32_t>({{10, 1u}});
    two.Runs<uint32_t>({{20, 2u}});
    const auto first = Scratch("one.zip"), second = Scratch("two.zip");
    ASSERT_TRUE(SaveToZip(one.reader, first, kSaveData));
    ASSERT_TRUE(SaveToZip(two.reader, second, kSaveData));
    IReadDataManager* proxy = nullptr;
    // One proxy serves both restores. That is the point of the test, so RestoreFromZip, which
    // makes a new proxy each time, does not fit here.
    ASSERT_TRUE(Factory()->CreateReadDataManager(nullptr, &proxy, 0));
    uint32_t a = 0, b = 0;
    // Each file is paired with the variable that takes its id. The storage closes at the end of
    // each round, before either data set is read.
    for (const auto& [file, id] : {std::pair{first, &a}, std::pair{second, &b}}) {
        StoragePtr root(OpenZipStorage(Wide(file).c_str()));
        ASSERT_TRUE(proxy->Serialize(root.get(), kLoadData)) << Narrow(LastError());
        proxy->GetId(id);
    }
    EXPECT_NE(a, b);
    // The proxy now shows only the second file's single run, 0 to 20.
    EXPECT_EQ(Walk(proxy), (std::vector<StoredRun>{{0, 20, 2}}));
    IReadDataManager* reader = nullptr;
    // The first data set is no longer behind the proxy, but opening it by id still has to work.
    ASSERT_TRUE(Factory()->OpenReadDataManager(a, &reader));
    EXPECT_EQ(Walk(reader), (std::vector<StoredRun>{{0, 10, 1}}));
    // Closed twice: once for the hold its restore left and once for the reader opened above.
    Factory()->CloseDataManager(a);
    Factory()->CloseDataManager(a);
    Factory()->CloseDataManager(b);  // and the proxy with it
}

TEST_F(Saving, RangedSaveBeforeAWholeOneWritesNothing) {
    DataSet set(4);
    set.Runs<uint32_t>({{10, 1u}});
    const auto file = Scratch("ranged.zip");
    // The set is fresh and the container new, so no whole save has come before this range.
    EXPECT_FALSE(SaveToZip(set.reader, file,
                           L"<SERIALIZEINFO MODE=\"5\" TYPE=\"2\" BEGIN=\"0\" END=\"10\" />"));
    // The refused save still leaves a readable zip file, just without entries.
    EXPECT_EQ(CheckZip(file, R"({"entries": []})"), "OK\n");
}

// ---- crafted containers

struct Crafted {
    const char* name;
    std::map<std::wstring, std::string> streams;  // name -> bytes (texts are converted)
    // A part of the error text that the refusal must contain, so that a case cannot pass by being
    // refused for some other fault.
    const char* reason;
};

// Crafted texts use the encoding of the saved streams: UTF-16LE without a byte-order mark.
std::string Utf16(const std::wstring& text) {
    return platform::WideToUtf16le(text);
}

// The values come in as text and are pasted unchecked, so cases can state widths and types that a
// save would not write. The index width defaults to 8, the width used by the saved sets above.
std::string SerializeInfo(const std::wstring& type, const std::wstring& data_width,
                          const std::wstring& index_width = L"8") {
    return Utf16(L"<SERIALIZE_INFO><SERIALIZE_MODE>1</SERIALIZE_MODE><READDATAMANAGER_TYPE>" +
                 type + L"</READDATAMANAGER_TYPE><DATA_WIDTH>" + data_width +
                 L"</DATA_WIDTH><INDEX_WIDTH>" + index_width + L"</INDEX_WIDTH></SERIALIZE_INFO>");
}

// BEGININDEX is fixed at 0 and INFO is empty, which leaves the end position and the data width for
// the cases to vary.
std::string CurInfo(const std::wstring& end, const std::wstring& data_width = L"2") {
    return Utf16(
        L"<WRITE_DATAMANAGER_INFO><VERSION>1.0</VERSION><BEGININDEX>0</BEGININDEX><INFO/>"
        L"<ENDINDEX>" +
        end + L"</ENDINDEX><INDEX_WIDTH>8</INDEX_WIDTH><DATA_WIDTH>" + data_width +
        L"</DATA_WIDTH></WRITE_DATAMANAGER_INFO>");
}

// Each case bends or drops something in an otherwise matching set of streams. UnknownReaderType
// carries SerializeInfo.xml alone: its expected reason names the type, so the type has to be
// judged before the other streams are missed.
std::vector<Crafted> CraftedCases() {
    // Describes a plain set of two-byte values and is shared by the cases whose fault lies in
    // another stream.
    const std::string info = SerializeInfo(L"1", L"2");
    // Two records of ten bytes, ending at 10 and 25. An end of 20 is jumped over by the second
    // record, an end of 10 is met with a record still to come, and a cut at 15 bytes leaves one
    // and a half records.
    const std::string two = Record(10, 1, 2) + Record(25, 2, 2);
    return {
        {"ShortData",
         {{L"SerializeInfo.xml", info},
          {L"CurInfo.xml", CurInfo(L"25")},
          {L"Data", Record(10, 1, 2)}},
         "ends at position 10"},
        {"EndIndexBeyondTheData",
         {{L"SerializeInfo.xml", info},
          {L"CurInfo.xml", CurInfo(L"9223372036854775807")},
          {L"Data", two}},
         "before the saved end"},
        {"RecordBeyondTheEndIndex",
         {{L"SerializeInfo.xml", info}, {L"CurInfo.xml", CurInfo(L"20")}, {L"Data", two}},
         "beyond the saved end"},
        {"RecordsAfterTheEndIndex",
         {{L"SerializeInfo.xml", info}, {L"CurInfo.xml", CurInfo(L"10")}, {L"Data", two}},
         "goes on after"},
        {"PositionsDescend",
         {{L"SerializeInfo.xml", info},
          {L"CurInfo.xml", CurInfo(L"25")},
          {L"Data", Record(10, 1, 2) + Record(5, 2, 2) + Record(25, 3, 2)}},
         "do not ascend"},
        {"TornRecord",
         {{L"SerializeInfo.xml", info},
          {L"CurInfo.xml", CurInfo(L"25")},
          {L"Data", two.substr(0, 15)}},
         "no whole number"},
        {"EmptySetWithTwoRecords",
         {{L"SerializeInfo.xml", info}, {L"CurInfo.xml", CurInfo(L"0")}, {L"Data", two}},
         "empty data set"},
        {"IndexWidth100",
         {{L"SerializeInfo.xml", SerializeInfo(L"1", L"2", L"100")},
          {L"CurInfo.xml", CurInfo(L"25")},
          {L"Data", two}},
         "INDEX_WIDTH 100"},
        {"IndexWidth4",
         {{L"SerializeInfo.xml", SerializeInfo(L"2", L"2", L"4")},
          {L"CurInfo.xml", CurInfo(L"25")},
          {L"Data", two}},
         "INDEX_WIDTH 4"},
        {"HugeDataWidth",
         {{L"SerializeInfo.xml", SerializeInfo(L"1", L"4294967295")},
          {L"CurInfo.xml", CurInfo(L"25")},
          {L"Data", two}},
         "DATA_WIDTH"},
        {"WideBufferedValues",
         {{L"SerializeInfo.xml", SerializeInfo(L"2", L"9")},
          {L"CurInfo.xml", CurInfo(L"25", L"9")},
          {L"Data", two}},
         "at most 8 bytes"},
        {"WidthsDisagree",
         {{L"SerializeInfo.xml", info}, {L"CurInfo.xml", CurInfo(L"25", L"4")}, {L"Data", two}},
         "DATA_WIDTH"},
        {"UnknownReaderType",
         {{L"SerializeInfo.xml", SerializeInfo(L"7", L"2")}},
         "READDATAMANAGER_TYPE 7"},
        {"NoSerializeInfo",
         {{L"CurInfo.xml", CurInfo(L"25")}, {L"Data", two}},
         "no \"SerializeInfo.xml\""},
        {"NoCurInfo", {{L"SerializeInfo.xml", info}, {L"Data", two}}, "no \"CurInfo.xml\""},
        {"NoData", {{L"SerializeInfo.xml", info}, {L"CurInfo.xml", CurInfo(L"25")}}, "no stream"},
        {"CurInfoNotXml",
         {{L"SerializeInfo.xml", info}, {L"CurInfo.xml", Utf16(L"<WRITE")}, {L"Data", two}},
         "no XML"},
        {"NegativeEndIndex",
         {{L"SerializeInfo.xml", info}, {L"CurInfo.xml", CurInfo(L"-5")}, {L"Data", two}},
         "ENDINDEX"},
    };
}

// Keeps failure messages to the case's name, where the default would print all the stream bytes.
void PrintTo(const Crafted& c, std::ostream* os) {
    *os << c.name;
}

class CraftedData : public Saving, public ::testing::WithParamInterface<Crafted> {};

TEST_P(CraftedData, IsRefusedWithAReasonAndLeavesNothingBehind) {
    const auto file = Scratch("crafted.zip");
    {
        // The inner block closes the container before the restore opens the same file.
        StoragePtr root(CreateZipStorage(Wide(file).c_str()));
        ASSERT_TRUE(root);
        // The map hands the streams out sorted by name, not in the order of the case table, so a
        // restore has to find them by name. A stream missing from the map is simply not created.
        for (const auto& [name, bytes] : GetParam().streams) {
            IOVStream* s = nullptr;
            ASSERT_TRUE(root->CreateStream(name.c_str(), &s));
            ASSERT_TRUE(s->Write(bytes.data(), static_cast<uint32_t>(bytes.size())));
            // Released before the next stream is created, so only one is open at a time.
            s->Release();
        }
    }
    // The sets before and after the restore bracket the ids it may have used. This relies on the
    // factory giving out rising ids.
    DataSet before(1);
    IReadDataManager* proxy = nullptr;
    EXPECT_EQ(RestoreFromZip(file, &proxy), 0u);
    EXPECT_THAT(Narrow(LastError()), HasSubstr(GetParam().reason));
    // The data set the restore made is gone again.
    DataSet after(1);
    IReadDataManager* reader = nullptr;
    // If the refusal came before an id was taken, there is nothing between the two and the loop
    // does not run.
    for (uint32_t id = before.id + 1; id < after.id; ++id)
        EXPECT_FALSE(Factory()->OpenReadDataManager(id, &reader)) << id;
}

INSTANTIATE_TEST_SUITE_P(Table, CraftedData, ::testing::ValuesIn(CraftedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- chained readers

constexpr const wchar_t* kProcessor = L"DataProcess\\Logic\\QuorrilTest.dll";

// An empty path leaves the PATH element out altogether, which is not the same as an empty PATH.
std::wstring ProcessorInfo(const std::wstring& path, int xor_value) {
    std::wstring text = L"<PROCESSORINFO>";
    if (!path.empty()) text += L"<PATH>" + path + L"</PATH>";
    text += L"<INFO><OPERATIONINFO XOR=\"" + std::to_wstring(xor_value) + L"\"/></INFO>";
    return text + L"</PROCESSORINFO>";
}

// A chained reader over the sources, closed at the end.
struct Chain {
    // The factory's id of this reader. It is used to close it, and to name it as the source of
    // another chain.
    uint32_t id = 0;
    IReadDataManager* reader = nullptr;
    // The order of the ids sets the keys: the first source is bound to key 0, the next to key 1.
    explicit Chain(std::initializer_list<uint32_t> sources) {
        std::wstring text = L"<CREATINFO><SOURCE>";
        for (uint32_t s : sources) text += L"<ID>" + std::to_wstring(s) + L"</ID>";
        // An expectation and not an assertion, because the framework's fatal assertions return
        // from the function and cannot be used in a constructor.
        EXPECT_TRUE(Factory()->CreateReadDataManager((text + L"</SOURCE></CREATINFO>").c_str(),
                                                     &reader, 0));
        reader->GetId(&id);
    }
    // Locals are destroyed in reverse order, so a chain declared after its sources closes before
    // they do. Tests should keep that order.
    ~Chain() { Factory()->CloseDataManager(id); }
    std::wstring Log() {
        std::wstring log;
        reader->Query(L"LOG", &log);
        return log;
    }
};

TEST_F(Saving, ChainedReaderBindsItsSourcesInOrderThenReadsThroughTheProcessor) {
    // The second set stays empty. It is there to show the order of binding, as the values read
    // below come from the first set.
    DataSet a(4), b(4);
    a.Runs<uint32_t>({{10, 0x11u}, {20, 0x22u}});
    Chain chain({a.id, b.id});
    // Bound sources alone do not make the reader usable. It also needs a processor, and INFO
    // without a PATH does not bring one.
    EXPECT_FALSE(chain.reader->IsValid(0));
    EXPECT_FALSE(chain.reader->Configure(ProcessorInfo(L"", 1).c_str()));  // INFO alone
    EXPECT_FALSE(chain.reader->IsValid(0));
    ASSERT_TRUE(chain.reader->Configure(ProcessorInfo(kProcessor, 0x0F).c_str()))
        << Narrow(LastError());
    EXPECT_TRUE(chain.reader->IsValid(0));
    // The log is compared whole to fix the order of calls: all sources, then the update, then the
    // configuration.
    EXPECT_EQ(chain.Log(), L"SetSource 0 " + std::to_wstring(a.id) + L"\nSetSource 1 " +
                               std::to_wstring(b.id) + L"\nUpdateTo max\nConfigure\n");
    // 0x11 XOR 0x0F is 0x1E, and 0x22 XOR 0x0F is 0x2D.
    EXPECT_EQ(Walk(chain.reader), (std::vector<StoredRun>{{0, 10, 0x1E}, {10, 20, 0x2D}}));

    // A library that does not load keeps the processor; its INFO still counts.
    EXPECT_TRUE(
        chain.reader->Configure(ProcessorInfo(L"DataProcess\\Logic\\Missing.dll", 0x0F).c_str()));
    EXPECT_EQ(Walk(chain.reader), (std::vector<StoredRun>{{0, 10, 0x1E}, {10, 20, 0x2D}}));

    // New data reaches the processor through the write manager.
    a.Runs<uint32_t>({{30, 0x33u}});
    // The write manager of a source tells the readers above it how far the data now goes, and the
    // position 30 must arrive unchanged.
    EXPECT_TRUE(a.writer->UpdateDependents(30));
    EXPECT_THAT(Narrow(chain.Log()), HasSubstr("UpdateTo 30\n"));
    a.writer->ResetDependents();
    EXPECT_THAT(Narrow(chain.Log()), HasSubstr("Reset\n"));

    // Rebinding key 0 moves the links.
    DataSet c(4);
    ASSERT_TRUE(chain.reader->SetSource(0, c.id));
    // The old source must lose its link as the new one gains its own. The source at key 1 is not
    // touched by the change.
    EXPECT_EQ(Factory()->CollectDependents(a.id), IdSet{});
    EXPECT_EQ(Factory()->CollectDependents(c.id), IdSet{chain.id});
    EXPECT_EQ(Factory()->CollectSources(chain.id), (IdSet{b.id, c.id}));
}

// Every chained reader over the one below it: reads go through 32 of them, and a read deeper
// than that is refused with its reason.
TEST_F(Saving, ChainedReadersReadThroughEachOtherUpToALimit) {
    DataSet a(4);
    a.Runs<uint32_t>({{10, 0x11u}});
    // Held by pointer because a copied Chain would close the same id a second time when destroyed.
    std::vector<std::unique_ptr<Chain>> chains;
    uint32_t below = a.id;
    // Reader k passes k + 1 processors on its way to the data, so index 31 stands for 32 levels
    // and index 32 for 33.
    for (int k = 0; k < 33; ++k) {
        chains.push_back(std::make_unique<Chain>(std::initializer_list<uint32_t>{below}));
        ASSERT_TRUE(chains.back()->reader->Configure(ProcessorInfo(kProcessor, 1).c_str()));
        below = chains.back()->id;
    }
    // All bits of the value count.
    const uint32_t all = ~0u;
    uint32_t v = 0;
    ASSERT_TRUE(chains[31]->reader->GetValue(&all, 0, &v)) << Narrow(LastError());
    // An even number of XORs with 1 cancels out. A single skipped level would give 0x10 instead.
    EXPECT_EQ(v, 0x11u);  // 32 times XOR 1
    // Configuring the 33rd reader worked, so the limit is met at the read and not while the chain
    // is built.
    EXPECT_FALSE(chains[32]->reader->GetValue(&all, 0, &v));
    EXPECT_THAT(Narrow(LastError()), HasSubstr("too deeply"));
}

TEST_F(Saving, ProcessorLibrariesOutsideTheProcessorFoldersAreNeverLoaded) {
    // The error text alone would not tell whether a library was loaded before the refusal. The
    // mark file's absence is checked at the end for that.
    const auto mark = Scratch("canary-loaded");
    setenv("QUORRIL_CANARY_MARK", mark.c_str(), 1);
    // Built from the real program folder, so the absolute paths name a concrete file there.
    const std::wstring canary = Wide(std::filesystem::path(QUORRIL_PROGRAM) / "Canary.so");
    const std::wstring refused[] = {
        canary,                              // absolute
        L"Canary.dll",                       // the program folder itself
        L"DataProcess\\..\\Canary.dll",      // up and out
        L"DataProcess\\Logic\\Escape.dll",   // a link inside that leads out
        L"..\\quorril_program\\Canary.dll",  // around through the parent
        L"/tmp/../" + canary.substr(1),      // absolute, with dots
    };
    DataSet a(4);
    for (const std::wstring& path : refused) {
        // A new chain for each path, so that the reader starts without a processor and IsValid
        // tells about this path alone.
        Chain chain({a.id});
        EXPECT_FALSE(chain.reader->Configure(ProcessorInfo(path, 1).c_str())) << Narrow(path);
        EXPECT_THAT(Narrow(LastError()), HasSubstr("outside the program's plug-in folders"))
            << Narrow(path);
        EXPECT_FALSE(chain.reader->IsValid(0));
    }
    EXPECT_FALSE(std::filesystem::exists(mark));
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    unsetenv("QUORRIL_CANARY_MARK");
}

TEST_F(Saving, LayoutOneSavesHowToMakeTheReaderAndItsProcessorState) {
    DataSet a(4);
    a.Runs<uint32_t>({{10, 1u}});
    // The source is needed to make the reader but is not saved with it in this layout: the entries
    // below hold no container for it.
    Chain chain({a.id});
    ASSERT_TRUE(chain.reader->Configure(ProcessorInfo(kProcessor, 3).c_str()));
    const auto whole = Scratch("layout1.zip");
    ASSERT_TRUE(SaveToZip(chain.reader, whole,
                          L"<SERIALIZEINFO MODE=\"5\" TYPE=\"1\" BEGIN=\"0\" END=\"0\" />"))
        << Narrow(LastError());
    // The XOR value is not kept in ProcessorInfo.XML, whose INFO is expected empty. What the
    // processor writes about itself goes into a stream of its own, TestProcessor.xml.
    EXPECT_EQ(CheckZip(whole, R"({"entries": ["SerializeInfo.xml", "ProcessorInfo.XML",
        "TestProcessor.xml"], "xml": {"SerializeInfo.xml": ["SERIALIZE_INFO", [
        ["SERIALIZE_MODE", "1"], ["READDATAMANAGER_TYPE", "0"]]],
        "ProcessorInfo.XML": ["PROCESSORINFO", [["PATH", "DataProcess\\Logic\\QuorrilTest.dll"],
        ["INFO", ""]]]}})"),
              "OK\n");
    const auto ranged = Scratch("layout1-ranged.zip");
    // Unlike a ranged save of a stored set, which leaves an empty container, this one fails with
    // two entries already written. ProcessorInfo.XML is not among them.
    EXPECT_FALSE(SaveToZip(chain.reader, ranged,
                           L"<SERIALIZEINFO MODE=\"5\" TYPE=\"1\" BEGIN=\"10\" END=\"20\" />"));
    EXPECT_EQ(CheckZip(ranged, R"({"entries": ["SerializeInfo.xml", "TestProcessor.xml"]})"),
              "OK\n");
    // No BEGIN: refused, nothing written.
    const auto refused = Scratch("layout1-refused.zip");
    EXPECT_FALSE(
        SaveToZip(chain.reader, refused, L"<SERIALIZEINFO MODE=\"5\" TYPE=\"1\" END=\"0\" />"));
    // TYPE 1 and END are given, so the missing BEGIN alone must be enough for the refusal.
    EXPECT_THAT(Narrow(LastError()), HasSubstr("needs MODE, BEGIN, END and TYPE"));
    EXPECT_EQ(CheckZip(refused, R"({"entries": []})"), "OK\n");
}

TEST_F(Saving, LayoutTwoSavesEverySourceBesideItAndRestoresThem) {
    // Different widths and numbers of runs, so that a mix-up between the two sources would show.
    DataSet a(4), b(2);
    a.Runs<uint32_t>({{10, 0x10u}, {30, 0x20u}});
    b.Runs<uint16_t>({{5, 7}});
    Chain chain({a.id, b.id});
    ASSERT_TRUE(chain.reader->Configure(ProcessorInfo(kProcessor, 1).c_str()));
    const auto file = Scratch("layout2.zip");
    const wchar_t* request = L"<SERIALIZEINFO MODE=\"5\" TYPE=\"2\" BEGIN=\"0\" END=\"0\" />";
    ASSERT_TRUE(SaveToZip(chain.reader, file, request)) << Narrow(LastError());
    // The saved sources go into child containers named by their ids in decimal.
    const std::string ida = std::to_string(a.id), idb = std::to_string(b.id);
    // Each child container is a zip entry of its own, ending in a slash, ahead of its three
    // streams. SourceDataManager.XML then ties each key to the id, and so to the container, of its
    // source.
    EXPECT_EQ(CheckZip(file, R"({"entries": ["SerializeInfo.xml", ")" + ida + R"(/", ")" + ida +
                                 R"(/SerializeInfo.xml", ")" + ida + R"(/CurInfo.xml", ")" + ida +
                                 R"(/Data", ")" + idb + R"(/", ")" + idb +
                                 R"(/SerializeInfo.xml", ")" + idb + R"(/CurInfo.xml", ")" + idb +
                                 R"(/Data", "ProcessorInfo.XML", "SourceDataManager.XML",
        "TestProcessor.xml"], "xml": {"SourceDataManager.XML": ["SourceDataManager", [
        ["Source", "", {"INDEX": "0", "ID": ")" +
                                 ida + R"("}], ["Source", "", {"INDEX": "1", "ID": ")" + idb +
                                 R"("}]]]}})"),
              "OK\n");
    // The child can know the XOR only from the file: 0x10 becomes 0x11 and 0x20 becomes 0x21.
    EXPECT_EQ(RestoreInChild(file), (std::vector<StoredRun>{{0, 10, 0x11}, {10, 30, 0x21}}));

    // Restored here: the new sources are linked, so the chain can be saved whole again.
    IReadDataManager* restored = nullptr;
    const uint32_t id = RestoreFromZip(file, &restored);
    ASSERT_NE(id, 0u) << Narrow(LastError());
    // Both originals are still open here. Two roots, neither of them an original, mean that the
    // restore made its own sources and did not link to those with the saved ids.
    const IdSet roots = Factory()->CollectRootSources({id});
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots.count(a.id) + roots.count(b.id), 0u);
    const auto again = Scratch("layout3-again.zip");
    ASSERT_TRUE(SaveToZip(restored, again,
                          L"<SERIALIZEINFO MODE=\"5\" TYPE=\"3\" BEGIN=\"0\" END=\"0\" />"))
        << Narrow(LastError());
    // Closed before the child reads the second file, so that the file alone has to supply the
    // data.
    Factory()->CloseDataManager(id);
    EXPECT_EQ(RestoreInChild(again), (std::vector<StoredRun>{{0, 10, 0x11}, {10, 30, 0x21}}));
}

TEST_F(Saving, LayoutThreeSavesTheWholeChainDownToTheStoredRuns) {
    // D reads B, B reads C; D's processor sees C through B (two XORs).
    DataSet c(4);
    // XOR with 0x01 and then 0x10 turns 0x40 into 0x51, 0x41 into 0x50 and 0x42 into 0x53.
    c.Runs<uint32_t>({{100, 0x40u}, {150, 0x41u}, {400, 0x42u}});
    Chain b({c.id});
    ASSERT_TRUE(b.reader->Configure(ProcessorInfo(kProcessor, 0x01).c_str()));
    Chain d({b.id});
    ASSERT_TRUE(d.reader->Configure(ProcessorInfo(kProcessor, 0x10).c_str()));
    const std::vector<StoredRun> through_d{{0, 100, 0x51}, {100, 150, 0x50}, {150, 400, 0x53}};
    // Fixes the result before the save, so that a difference afterwards can only come from saving
    // or restoring.
    ASSERT_EQ(Walk(d.reader), through_d);
    const auto file = Scratch("layout3.zip");
    ASSERT_TRUE(
        SaveToZip(d.reader, file, L"<SERIALIZEINFO MODE=\"5\" TYPE=\"3\" BEGIN=\"0\" END=\"0\" />"))
        << Narrow(LastError());
    const std::string idb = std::to_string(b.id), idc = std::to_string(c.id);
    // Only the set at the bottom gets a container with data. The reader in between has none: it is
    // named in DirectDataManagerInfo.XML as the one read directly, while RawDataManagerInfo.XML
    // names the bottom set.
    EXPECT_EQ(CheckZip(file, R"({"entries": ["SerializeInfo.xml", "RawDataManagerInfo.XML",
        "CourseDataManagerInfo.XML", "DirectDataManagerInfo.XML", "ProcessorInfo.XML", ")" +
                                 idc + R"(/", ")" + idc + R"(/SerializeInfo.xml", ")" + idc +
                                 R"(/CurInfo.xml", ")" + idc + R"(/Data", "TestProcessor.xml"],
        "xml": {"RawDataManagerInfo.XML": ["ORIGINAL_SOURCE", [["WRITE_DATAMANAGER_INFO", "",
                   {"ID": ")" + idc +
                                 R"("}]]],
                "DirectDataManagerInfo.XML": ["DIRECT_SOURCE", [["ID", ")" +
                                 idb + R"("]]]}})"),
              "OK\n");
    EXPECT_EQ(RestoreInChild(file), through_d);
}

TEST_F(Saving, TwoRootsOfOneChainKeepTheirRunsApart) {
    // The two sets differ in number of runs, positions and values, so swapped or merged data
    // cannot compare equal.
    DataSet c1(4), c2(4);
    c1.Runs<uint32_t>({{10, 1u}, {20, 2u}});
    c2.Runs<uint32_t>({{7, 9u}});
    Chain d({c1.id, c2.id});
    // XOR 0 changes nothing. The sets are checked directly below, not through the processor.
    ASSERT_TRUE(d.reader->Configure(ProcessorInfo(kProcessor, 0).c_str()));
    const auto file = Scratch("two-roots.zip");
    ASSERT_TRUE(SaveToZip(d.reader, file,
                          L"<SERIALIZEINFO MODE=\"5\" TYPE=\"3\" BEGIN=\"0\" END=\"0\" />"));
    const std::string a = std::to_string(c1.id), b = std::to_string(c2.id);
    EXPECT_EQ(CheckZip(file, R"({"entries": ["SerializeInfo.xml", "RawDataManagerInfo.XML",
        "CourseDataManagerInfo.XML", "DirectDataManagerInfo.XML", "ProcessorInfo.XML", ")" +
                                 a + R"(/", ")" + a + R"(/SerializeInfo.xml", ")" + a +
                                 R"(/CurInfo.xml", ")" + a + R"(/Data", ")" + b + R"(/", ")" + b +
                                 R"(/SerializeInfo.xml", ")" + b + R"(/CurInfo.xml", ")" + b +
                                 R"(/Data", "TestProcessor.xml"]})"),
              "OK\n");
    IReadDataManager* restored = nullptr;
    const uint32_t id = RestoreFromZip(file, &restored);
    ASSERT_NE(id, 0u) << Narrow(LastError());
    const IdSet roots = Factory()->CollectRootSources({id});
    ASSERT_EQ(roots.size(), 2u);
    // Collected in the order in which the roots come out. The checks below count on the first
    // being the copy of c1, so both that order and the order of restoring matter.
    std::vector<std::vector<StoredRun>> runs;
    for (uint32_t root : roots) {
        IReadDataManager* reader = nullptr;
        ASSERT_TRUE(Factory()->OpenReadDataManager(root, &reader));
        runs.push_back(Walk(reader));
        // Gives back only the hold taken by the open above. The chain keeps its sources until it
        // is closed itself.
        Factory()->CloseDataManager(root);
    }
    EXPECT_EQ(runs[0], Walk(c1.reader));
    EXPECT_EQ(runs[1], Walk(c2.reader));
    Factory()->CloseDataManager(id);
}

TEST_F(Saving, ChainThatReadsFromItselfInACircleIsRefused) {
    const auto file = Scratch("circle.zip");
    {
        // Written by hand with the stream names of the third layout, since the chains in these
        // tests are built bottom-up and cannot form a circle.
        StoragePtr root(CreateZipStorage(Wide(file).c_str()));
        const std::wstring item =
            L"<READDATAMANAGER_ITEM><ID>%1</ID><PROCESSORINFO/>"
            L"<SOURCE><ID INDEX=\"0\">%2</ID></SOURCE></READDATAMANAGER_ITEM>";
        // Fills a copy of the template, so each call starts from both placeholders.
        auto make = [&](const wchar_t* id, const wchar_t* source) {
            std::wstring text = item;
            text.replace(text.find(L"%1"), 2, id);
            text.replace(text.find(L"%2"), 2, source);
            return text;
        };
        WriteTextStream(root.get(), L"SerializeInfo.xml",
                        L"<SERIALIZE_INFO><SERIALIZE_MODE>3</SERIALIZE_MODE>"
                        L"<READDATAMANAGER_TYPE>0</READDATAMANAGER_TYPE></SERIALIZE_INFO>");
        // No stored sets at all: following the sources never reaches data.
        WriteTextStream(root.get(), L"RawDataManagerInfo.XML", L"<ORIGINAL_SOURCE/>");
        // 4 reads from 5 and 5 reads from 4.
        WriteTextStream(root.get(), L"CourseDataManagerInfo.XML",
                        L"<READDATAMANAGER_ROOT>" + make(L"4", L"5") + make(L"5", L"4") +
                            L"</READDATAMANAGER_ROOT>");
        // The restore starts at 4, goes to 5 and is led back to 4. It has to notice this, or it
        // would go on without end.
        WriteTextStream(root.get(), L"DirectDataManagerInfo.XML",
                        L"<DIRECT_SOURCE><ID>4</ID></DIRECT_SOURCE>");
    }
    EXPECT_EQ(RestoreFromZip(file, nullptr), 0u);
    EXPECT_THAT(Narrow(LastError()), HasSubstr("circle"));
}

}  // namespace
}  // namespace quorril_test
