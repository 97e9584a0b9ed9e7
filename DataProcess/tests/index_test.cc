// The decoded-data index: the packet-type table read from a decoder's description, indexing as
// data arrives, the reads with type selectors (a fixed scenario, then random decoder-like
// output against a naive scan), PACKETCOUNT, refused descriptions, rebinding, and readers that
// run while the index grows.
#include <atomic>
#include <thread>

#include "DataProcess/Logic/Fennick/IndexProcessor.h"
#include "testsupport/ProcessorTestSupport.h"

namespace {

using namespace proctest;
using fennick::Classified;
using fennick::PacketType;

// One FRAME of a decoder's description. Both bounds belong to the range, and TYPE decides whether
// the row is a packet kind.
struct Row {
    const wchar_t* name;
    uint64_t low, high;
    int id;  // < 0: no ID attribute
    const wchar_t* type;
};

// Writes a bound in the 0x form that ParseRanger reads from a RANGER attribute.
std::wstring Hex(uint64_t v) {
    return L"0x" + platform::FormatHex(v, 8);
}

// A decoder's BUSINFO text with the rows in its CODE element.
std::wstring DecoderInfo(const std::vector<Row>& rows, const std::wstring& explain = L"") {
    // The rows go into CODE inside OTHERINFO; explain is placed after OTHERINFO, directly under
    // BUSINFO.
    std::wstring text =
        L"<BUSINFO DATATYPE=\"PROTOCOL\"><OTHERINFO NAME=\"OTHER\"><CODE NAME=\"SPI\">";
    for (const Row& r : rows) {
        text += L"<FRAME NAME=\"" + std::wstring(r.name) +
                L"\" CAPTION=\"c\" COLOR=\"0\" RANGER=\"" + Hex(r.low) + L"," + Hex(r.high) +
                L"\" TYPE=\"" + r.type + L"\"";
        // A negative id leaves the attribute out, while id 0 is written. The refusal tests need
        // both: a row without an ID and a row with ID 0.
        if (r.id >= 0) text += L" ID=\"" + Dec(static_cast<uint64_t>(r.id)) + L"\"";
        text += L"/>";
    }
    return text + L"</CODE></OTHERINFO>" + explain + L"</BUSINFO>";
}

constexpr uint64_t kPacket = 0x100000000;
// It lies above PACKET's last code 0x1FFFFFFFF, so it falls to the idle row that begins at
// 0x200000000 and reads as type 0 with value 0xFFFFFFFF.
constexpr uint64_t kGap = 0x2FFFFFFFF;  // the decoders' idle value

// DATA is a plain field and PACKET, through its PKT type, a packet kind. With ids 1 and 2 in use,
// selector 3 is above every id and so asks for all packets.
const std::vector<Row> kSpiRows = {{L"DATA", 0, 0xFFFFFFFF, 1, L"D"},
                                   {L"PACKET", kPacket, 0x1FFFFFFFF, 2, L"PKT"}};

// The value 0x1 is explained twice on purpose, to see which text is given.
const wchar_t* const kExplain =
    L"<EXPLAININFO><FRAME NAME=\"PARITY\" ID=\"3\" TYPE=\"CMD\"><CMD DATA=\"0x0\" VALUE=\"Even\"/>"
    L"<CMD DATA=\"0x1\" VALUE=\"Odd\"/><CMD DATA=\"0x1\" VALUE=\"Again\"/></FRAME></EXPLAININFO>";

// Runs of the types 1, 2, 0, 1, 2, 0 ending at 10, 11, 20, 30, 31, 40.
const std::vector<Stretch> kScenario = {{0, 10, 0x12},  {10, 11, kPacket + 3}, {11, 20, kGap},
                                        {20, 30, 0x34}, {30, 31, kPacket + 4}, {31, 40, kGap}};

// What a step leaves behind: the return value and the two cells that carry the question in and the
// answer out.
struct Answer {
    BOOL result;
    uint32_t selector;
    int64_t position;
};

// Selector and position are copies whose addresses go to NextRun, which overwrites them. The
// caller's values stay as they were, so walks pass the answered position on themselves.
Answer Next(IBasicDataManager* r, uint32_t selector, int64_t p) {
    uint64_t v = 0;
    const BOOL result = r->NextRun(&selector, &p, &v);
    return {result, selector, p};
}

Answer Prev(IBasicDataManager* r, uint32_t selector, int64_t p) {
    uint64_t v = 0;
    const BOOL result = r->PrevRun(&selector, &p, &v);
    return {result, selector, p};
}

// The results are compared as true or false only, since a BOOL may be any number other than 0.
bool operator==(const Answer& a, const Answer& b) {
    return (a.result != 0) == (b.result != 0) && a.selector == b.selector &&
           a.position == b.position;
}

std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << "{" << a.result << ", " << a.selector << ", " << a.position << "}";
}

// GetRunCount uses one cell for both directions: the selector goes in and the count replaces it.
uint64_t Count(IBasicDataManager* r, uint64_t selector) {
    r->GetRunCount(&selector);
    return selector;
}

class DecodedIndexScenario : public ::testing::Test {
protected:
    // Declared before the index, because members are initialised in this order and the index needs
    // the source's id.
    DataSet source = MakeSource(8, 0, kScenario, DecoderInfo(kSpiRows, kExplain));
    Chain index = MakeChain(source.id, kFennick,
                            L"<OPERATIONINFO NAME=\"OPERATION_INFO\"><DECODE NAME=\"DECODE_INFO\" "
                            L"TYPE=\"\"/></OPERATIONINFO><SOURCES NAME=\"SOURCE_INFO\"><SOURCE "
                            L"ID=\"9\"/></SOURCES>");
};

TEST_F(DecodedIndexScenario, CountsAndSelectorWalks) {
    ASSERT_TRUE(index.configured);
    int64_t end = 0;
    ASSERT_TRUE(index->GetEnd(&end));
    EXPECT_EQ(end, 40);  // the host's first UpdateTo indexed everything
    // Runs of type 0 are not counted: the scenario has two of them and the answer is still 0.
    EXPECT_EQ(Count(index.reader, 0), 0u);
    EXPECT_EQ(Count(index.reader, 1), 2u);
    EXPECT_EQ(Count(index.reader, 2), 2u);
    EXPECT_EQ(Count(index.reader, 3), 2u);        // all packets
    EXPECT_EQ(Count(index.reader, 0x10003), 2u);  // GetRunCount takes all 32 bits

    // The packets end at 11 and 31, and a packet step looks strictly past or before its position:
    // from 11 selector 2 gives 31, and from 31 it finds nothing. One packet id then answers TRUE
    // with 0 and 0, but all packets going forward answer FALSE with selector 65535 and the
    // position unchanged. Selector 0 moves over one run and names it. Type 1 is no packet kind:
    // from 0 it stops at 10 and names the run that begins there, type 2.
    struct Case {
        const char* what;
        Answer got, expected;
    } cases[] = {
        {"packet 2 from 11", Next(index.reader, 2, 11), {TRUE, 2, 31}},
        {"packet 2 from 31", Next(index.reader, 2, 31), {TRUE, 0, 0}},
        {"all packets from 0", Next(index.reader, 3, 0), {TRUE, 2, 11}},
        {"all packets from 31", Next(index.reader, 3, 31), {FALSE, 65535, 31}},
        {"plain from 0: the run stepped over", Next(index.reader, 0, 0), {TRUE, 1, 10}},
        {"plain from 11", Next(index.reader, 0, 11), {TRUE, 0, 20}},
        {"type 1 from 0", Next(index.reader, 1, 0), {TRUE, 2, 10}},
        {"type 1 from 20", Next(index.reader, 1, 20), {TRUE, 2, 30}},
        {"low 16 bits select", Next(index.reader, 0x20002, 11), {TRUE, 2, 31}},
        {"packet 2 back from 31", Prev(index.reader, 2, 31), {TRUE, 2, 11}},
        {"packet 2 back from 11", Prev(index.reader, 2, 11), {TRUE, 0, 0}},
        {"all packets back from 35", Prev(index.reader, 3, 35), {TRUE, 2, 31}},
        {"all packets back from 11", Prev(index.reader, 3, 11), {TRUE, 0, 0}},
        {"plain back from 25", Prev(index.reader, 0, 25), {TRUE, 1, 20}},
        {"type 1 back from 30", Prev(index.reader, 1, 30), {TRUE, 0, 11}},
        {"plain back from 0", Prev(index.reader, 0, 0), {FALSE, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

    uint64_t v = 0;
    uint32_t selector = 0;
    int64_t p = 0;
    ASSERT_TRUE(index->NextRun(&selector, &p, &v));
    EXPECT_EQ(v, 0x12u);  // relative to DATA's low
    selector = 0;
    // Position 25 is inside the run [20, 30), so the step back goes over that run and gives its
    // value.
    p = 25;
    ASSERT_TRUE(index->PrevRun(&selector, &p, &v));
    EXPECT_EQ(v, 0x34u);
}

TEST_F(DecodedIndexScenario, PositionsOrdinalsAndValues) {
    ASSERT_TRUE(index.configured);
    // The run cell holds the selector before the call and the ordinal after it. Ordinals start at
    // 0, so 0 means the first packet at position 12 but also no packet yet at position 5. Selector
    // 0 counts packets too: 35 gives 1, not the source's run number 5.
    struct Find {
        int64_t position;
        uint64_t selector, run;
    } finds[] = {{35, 2, 1}, {5, 2, 0}, {12, 2, 0}, {35, 0, 1}, {35, 3, 1}, {5, 0, 0}};
    for (const Find& f : finds) {
        uint64_t run = f.selector;
        EXPECT_TRUE(index->FindRun(f.position, &run));
        EXPECT_EQ(run, f.run) << f.position << " " << f.selector;
    }
    // The position cell holds the selector going in. Ordinal 1 is the packet ending at 31, and an
    // ordinal past the last one gives 0.
    struct Position {
        uint64_t k;
        int64_t selector, position;
    } positions[] = {{1, 2, 31}, {2, 2, 0}, {1, 0, 31}, {0, 0, 11}, {5, 3, 0}};
    for (const Position& c : positions) {
        int64_t p = c.selector;
        EXPECT_FALSE(index->GetRunPosition(c.k, &p));  // the answer is in the cell
        EXPECT_EQ(p, c.position) << c.k << " " << c.selector;
    }

    uint32_t selector = 0;
    uint64_t v = 0;
    ASSERT_TRUE(index->GetValue(&selector, 15, &v));  // the decoders' gap
    EXPECT_EQ(selector, 0u);
    // 0x2FFFFFFFF less the idle row's low 0x200000000.
    EXPECT_EQ(v, 0xFFFFFFFFu);
    selector = 0;
    ASSERT_TRUE(index->GetValue(&selector, 30, &v));
    EXPECT_EQ(selector, 2u);
    EXPECT_EQ(v, 4u);
    selector = 0;
    EXPECT_FALSE(index->GetValue(&selector, 40, &v));  // at the processed end
    // With the selector for all packets, GetValue tells which packet a position belongs to.
    // Positions 12 and 35 follow the packets ending at 11 and 31; at 5 no packet has ended yet, so
    // the answer is FALSE and the selector is cleared.
    struct Member {
        int64_t position;
        BOOL result;
        uint32_t selector;
    } members[] = {{12, TRUE, 2}, {35, TRUE, 2}, {5, FALSE, 0}};
    for (const Member& m : members) {
        selector = 3;
        EXPECT_EQ(index->GetValue(&selector, m.position, &v), m.result) << m.position;
        EXPECT_EQ(selector, m.selector) << m.position;
    }
}

TEST_F(DecodedIndexScenario, ExplanationsQueriesAndDescription) {
    ASSERT_TRUE(index.configured);
    std::wstring text = L"untouched";
    // The explanation frame has ID 3 and knows the values 0 and 1. So 9 is a value without a text,
    // and the id 4 asked below has no frame at all; both must leave the text alone.
    const uint64_t odd = 1, none = 9;
    ASSERT_TRUE(index->GetValueName(3, &odd, &text));
    EXPECT_EQ(text, L"Odd");  // the first CMD of a value wins
    text = L"untouched";
    EXPECT_FALSE(index->GetValueName(3, &none, &text));
    EXPECT_FALSE(index->GetValueName(4, &odd, &text));
    EXPECT_EQ(text, L"untouched");

    std::wstring answer;
    ASSERT_TRUE(index->Query(L"PACKETCOUNT", &answer));
    EXPECT_EQ(answer,
              L"<?xml version=\"1.0\"  encoding=\"GB2312\" ?>\r\n<INFO TYPE=\"STR_DB\"><ITEM "
              L"ID=\"2\" ARGUMENT=\"PACKET\" VALUE=\"2\"/></INFO>");
    answer = L"untouched";
    // The query name is compared with its case, and an unknown name must not touch the answer.
    EXPECT_FALSE(index->Query(L"packetcount", &answer));
    EXPECT_EQ(answer, L"untouched");

    std::wstring info;
    ASSERT_TRUE(index->GetInfo(&info));
    // The configuration's SOURCES element has to end up as the last child, just before the closing
    // tag of the source's own description.
    const std::wstring tail =
        L"<SOURCES NAME=\"SOURCE_INFO\"><SOURCE ID=\"9\"/></SOURCES></BUSINFO>";
    ASSERT_GT(info.size(), tail.size());
    EXPECT_EQ(info.substr(info.size() - tail.size()), tail);
    // A position of 0 from this search means that the text begins with the XML declaration.
    EXPECT_EQ(info.rfind(L"<?xml", 0), 0u);
}

TEST(DecodedIndex, ClassifiesByTheSortedTable) {
    fennick::PacketTable table;
    std::wstring error;
    // Build has to sort the rows by their low bound and add the idle row itself, beginning one
    // above the highest bound: two rows in, three out, idle from 0x40.
    std::vector<PacketType> rows(2);
    rows[0] = {0x30, 0x3F, true, 2, L"B"};  // given in descending order
    rows[1] = {0x10, 0x1F, false, 1, L"A"};
    ASSERT_TRUE(table.Build(rows, &error));
    ASSERT_EQ(table.Count(), 3u);
    EXPECT_EQ(table.Rows()[0].name, L"A");
    EXPECT_EQ(table.Rows()[2].name, L"IDLE");
    EXPECT_EQ(table.Rows()[2].low, 0x40u);
    // Inside a row the value is the distance from its low: 0x3F - 0x30 = 0xF. Codes below or
    // between the rows, such as 0x05 and 0x25, get id 0 and keep their full value; from 0x40 on
    // the id is 0 too, but the value counts from 0x40.
    struct Case {
        uint64_t code;
        uint16_t id;
        uint64_t value;
    } cases[] = {{0x15, 1, 5}, {0x3F, 2, 0xF}, {0x25, 0, 0x25},
                 {0x05, 0, 5}, {0x40, 0, 0},   {~uint64_t{0}, 0, ~uint64_t{0} - 0x40}};
    for (const Case& c : cases) {
        const Classified got = table.Classify(c.code);
        EXPECT_EQ(got.id, c.id) << std::hex << c.code;
        EXPECT_EQ(got.value, c.value) << std::hex << c.code;
    }
    // Tables of every size up to 40 rows, with gaps and rows of one value, against a scan of
    // the rows for every code at and around each bound.
    std::mt19937_64 rng(5);
    for (size_t n = 1; n <= 40; ++n) {
        std::vector<PacketType> random;
        uint64_t low = rng() % 3;
        for (size_t i = 0; i < n; ++i) {
            // Rows hold 1 to 4 codes and the gaps below are 0 to 2 codes wide, so neighbours that
            // touch are covered as well.
            const uint64_t high = low + rng() % 4;
            // The ids run down while the bounds run up, so an answer that mixed up a row's index
            // with its id would fail.
            random.push_back({low, high, false, static_cast<uint16_t>(n - i), L"R"});
            low = high + 1 + rng() % 3;
        }
        fennick::PacketTable t;
        ASSERT_TRUE(t.Build(random, &error));
        const uint64_t idle = t.Rows().back().low;
        // Kept over all calls for this table, so each lookup starts from what earlier ones left
        // there. Hints may change the effort but not the answer.
        fennick::PacketTable::Hints hints;
        for (uint64_t code = 0; code <= idle + 2; ++code) {
            // The answer for a code outside all rows; the loop below replaces it when a row holds
            // the code.
            Classified want{0, code >= idle ? code - idle : code};
            for (const PacketType& r : random)
                if (code >= r.low && code <= r.high) want = {r.id, code - r.low};
            const Classified got = t.Classify(code);
            EXPECT_EQ(got.id, want.id) << n << " rows, code " << code;
            EXPECT_EQ(got.value, want.value) << n << " rows, code " << code;
            // With hints, in order and then at random codes as a decoder's output has them.
            const Classified hinted = t.Classify(code, hints);
            EXPECT_EQ(hinted.id, want.id) << n << " rows, code " << code;
            EXPECT_EQ(hinted.value, want.value) << n << " rows, code " << code;
        }
        for (int i = 0; i < 500; ++i) {
            // Every fifth code is one of the three largest 64-bit values, a long jump into the
            // idle row; the others lie between 0 and two past its low. The plain lookup was
            // checked above and serves as the reference here.
            const uint64_t code = i % 5 == 0 ? ~uint64_t{0} - rng() % 3 : rng() % (idle + 3);
            const Classified want = t.Classify(code);
            const Classified hinted = t.Classify(code, hints);
            EXPECT_EQ(hinted.id, want.id) << n << " rows, code " << code;
            EXPECT_EQ(hinted.value, want.value) << n << " rows, code " << code;
        }
    }
    // Rows that overlap or share a low classify with hints as without.
    {
        // B and C share a low and both lie inside A. The test does not say which row should win,
        // only that both lookups choose the same one.
        std::vector<PacketType> overlapping = {{0x10, 0x3F, false, 1, L"A"},
                                               {0x20, 0x2F, false, 2, L"B"},
                                               {0x20, 0x24, false, 3, L"C"},
                                               {0x50, 0x50, false, 4, L"D"}};
        fennick::PacketTable t;
        ASSERT_TRUE(t.Build(overlapping, &error));
        fennick::PacketTable::Hints hints;
        for (int pass = 0; pass < 2; ++pass)
            for (uint64_t c = 0; c < 0x60; ++c) {
                // The second pass visits each of the 96 codes once in scattered order (0, 37, 74,
                // 15 and so on), because 37 and 96 share no factor. The first pass goes upwards.
                const uint64_t code = pass ? (c * 37) % 0x60 : c;
                const Classified want = t.Classify(code);
                const Classified hinted = t.Classify(code, hints);
                EXPECT_EQ(hinted.id, want.id) << std::hex << code;
                EXPECT_EQ(hinted.value, want.value) << std::hex << code;
            }
    }
    // Comma and semicolon both separate, blanks are skipped even inside a number, and the prefix
    // may be 0X. A missing second bound gives 0, characters that are no hex digits are passed over
    // (0xZ1 is 1), and a bare 0x is 0.
    struct Ranger {
        const wchar_t* text;
        uint64_t low, high;
    } rangers[] = {{L"0x100000000,0x1FFFFFFFF", 0x100000000, 0x1FFFFFFFF},
                   {L"0x00000000, 0xFFFFFFFF", 0, 0xFFFFFFFF},
                   {L"0x10;0x1f", 0x10, 0x1F},
                   {L"0X1 0 ; 0x2 0", 0x10, 0x20},
                   {L"0x12", 0x12, 0},
                   {L"0xZ1,0x", 0x1, 0}};
    for (const Ranger& r : rangers) {
        // Both start at 1, so that an expected 0 shows the bound was really written.
        uint64_t low = 1, high = 1;
        fennick::ParseRanger(r.text, low, high);
        EXPECT_EQ(low, r.low) << r.text;
        EXPECT_EQ(high, r.high) << r.text;
    }
}

TEST(DecodedIndex, PacketCountFollowsAscendingRanges) {
    // EARLY comes second here and has the higher id, but its range is lower, so the answer must
    // list it first. Its type xPKTx shows that containing PKT is enough; FIELD has data too but is
    // no packet kind and must not be listed.
    const std::vector<Row> rows = {{L"LATE", 0x300000000, 0x3FFFFFFFF, 1, L"PKT"},
                                   {L"EARLY", 0x200000000, 0x2FFFFFFFF, 2, L"xPKTx"},
                                   {L"FIELD", 0, 0xFF, 3, L"D"}};
    DataSet source =
        MakeSource(8, 0, {{0, 2, 0x200000001}, {2, 3, 0x300000000}, {3, 4, 5}}, DecoderInfo(rows));
    Chain index = MakeChain(source.id, kFennick, L"<OPERATIONINFO/>");
    ASSERT_TRUE(index.configured);
    std::wstring answer;
    ASSERT_TRUE(index->Query(L"PACKETCOUNT", &answer));
    EXPECT_NE(answer.find(L"<ITEM ID=\"2\" ARGUMENT=\"EARLY\" VALUE=\"1\"/><ITEM ID=\"1\" "
                          L"ARGUMENT=\"LATE\" VALUE=\"1\"/></INFO>"),
              std::wstring::npos)
        << answer;
}

TEST(DecodedIndex, RefusesDescriptionsWithIdsItCannotHold) {
    struct Case {
        const char* why;
        std::vector<Row> rows;
    } cases[] = {
        {"an id beyond the table", {{L"A", 0, 9, 1, L""}, {L"B", 10, 19, 5, L"PKT"}}},
        {"id 0", {{L"A", 0, 9, 0, L""}, {L"B", 10, 19, 1, L"PKT"}}},
        {"an id twice", {{L"A", 0, 9, 1, L""}, {L"B", 10, 19, 1, L"PKT"}}},
        {"no id", {{L"A", 0, 9, 1, L""}, {L"B", 10, 19, -1, L"PKT"}}},
        {"an id above 65535", {{L"A", 0, 9, 70000, L""}}},
    };
    // Each description is tried twice: through the host, which must report the chain as not
    // configured, and on a processor of its own, where the error text can be read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DataSet source = MakeSource(8, 0, {{0, 5, 3}, {5, 8, 12}}, DecoderInfo(c.rows));
        Chain index = MakeChain(source.id, kFennick, L"<OPERATIONINFO/>");
        EXPECT_FALSE(index.configured);
        fennick::CDataProcessor direct(Factory());
        EXPECT_FALSE(direct.SetSource(0, source.id));
        EXPECT_FALSE(direct.LastError().empty());
        EXPECT_TRUE(direct.UpdateTo(0));  // indexing with no table: nothing counted, no crash
        // 1000 is above every id and so asks for all packets; the cell must come back as 0.
        uint64_t all = 1000;
        direct.GetRunCount(&all);
        EXPECT_EQ(all, 0u);
    }
    // An ID that is no number.
    DataSet source = MakeSource(8, 0, {{0, 5, 3}},
                                L"<B><OTHERINFO><CODE><FRAME ID=\"x\" RANGER=\"0x0,0x9\"/></CODE>"
                                L"</OTHERINFO></B>");
    Chain index = MakeChain(source.id, kFennick, L"<OPERATIONINFO/>");
    EXPECT_FALSE(index.configured);
}

TEST(DecodedIndex, IndexingTargetsAndRebinding) {
    DataSet source = MakeSource(8, 0, kScenario, DecoderInfo(kSpiRows));
    fennick::CDataProcessor index(Factory());
    ASSERT_TRUE(index.SetSource(0, source.id));
    int64_t end = -1;
    index.GetEnd(&end);
    EXPECT_EQ(end, 0);  // nothing indexed before UpdateTo
    // The target 15 lies inside the run [11, 20). Runs are indexed whole, so the processed end
    // becomes 20 and not 15.
    ASSERT_TRUE(index.UpdateTo(15));
    index.GetEnd(&end);
    EXPECT_EQ(end, 20);  // the first change at or beyond the target
    EXPECT_TRUE(index.UpdateTo(12));
    index.GetEnd(&end);
    EXPECT_EQ(end, 20);              // a smaller target changes nothing
    ASSERT_TRUE(index.UpdateTo(0));  // 0: the source's end
    index.GetEnd(&end);
    EXPECT_EQ(end, 40);
    EXPECT_EQ(Count(&index, 3), 2u);

    // The same data set again: the same table, the same index.
    ASSERT_TRUE(index.SetSource(0, source.id));
    EXPECT_EQ(Count(&index, 3), 2u);
    EXPECT_EQ(Count(&index, 1), 2u);

    // Another data set: the index starts over with what that one holds.
    DataSet other = MakeSource(8, 0, {{0, 4, kPacket}, {4, 6, 7}}, DecoderInfo(kSpiRows));
    // Binding a new id is enough to have its data indexed: the counts and the end 6 are there
    // without a call to UpdateTo.
    ASSERT_TRUE(index.SetSource(0, other.id));
    EXPECT_EQ(Count(&index, 2), 1u);
    EXPECT_EQ(Count(&index, 1), 1u);
    index.GetEnd(&end);
    EXPECT_EQ(end, 6);

    // After Reset the source is not asked again by itself: the count and the processed end both
    // stay at 0.
    ASSERT_TRUE(index.Reset());
    EXPECT_EQ(Count(&index, 3), 0u);
    index.GetEnd(&end);
    EXPECT_EQ(end, 0);
}

// A decoder configures its output again before every pass: the description is the source's
// merged with the configuration's sources, however often that is done, after the source is
// bound again and after it describes itself anew.
TEST(DecodedIndex, DescriptionStaysMergedThroughConfiguringAgain) {
    DataSet source = MakeSource(8, 0, kScenario, DecoderInfo(kSpiRows));
    fennick::CDataProcessor index(Factory());
    ASSERT_TRUE(index.SetSource(0, source.id));
    const std::wstring config =
        L"<INFO><SOURCES NAME=\"SOURCE_INFO\"><SOURCE ID=\"9\"/></SOURCES></INFO>";
    // Reads the description anew each time, so each check sees what the last call left.
    const auto description = [&] {
        std::wstring info;
        EXPECT_TRUE(index.GetInfo(&info));
        return info;
    };
    const auto merged = [](const std::wstring& info) {
        return info.find(L"<SOURCE ID=\"9\"/>") != std::wstring::npos;
    };
    EXPECT_FALSE(merged(description()));
    ASSERT_TRUE(index.Configure(config.c_str()));
    const std::wstring first = description();
    EXPECT_TRUE(merged(first));
    // Configured a second time with the same text. Comparing the whole description shows that the
    // sources were not added twice.
    ASSERT_TRUE(index.Configure(config.c_str()));
    EXPECT_EQ(description(), first);

    ASSERT_TRUE(index.SetSource(0, source.id));
    // Binding the source takes its plain description again, so the configured sources are gone
    // until the next Configure.
    EXPECT_FALSE(merged(description()));
    ASSERT_TRUE(index.Configure(config.c_str()));
    EXPECT_EQ(description(), first);

    // The source's text now has explanations it lacked at binding time. Configure must merge with
    // this new text: both the sources and the word Odd have to appear.
    ASSERT_TRUE(source.writer->SetInfo(DecoderInfo(kSpiRows, kExplain).c_str()));
    ASSERT_TRUE(index.Configure(config.c_str()));
    const std::wstring anew = description();
    EXPECT_TRUE(merged(anew));
    EXPECT_NE(anew.find(L"Odd"), std::wstring::npos);
}

// Decoder-like output: fields, markers, two packet kinds, idle gaps and values between the
// declared ranges, indexed piece by piece as it arrives.
const std::vector<Row> kRandomRows = {{L"DATA", 0, 0xFFFFFFFF, 1, L"D"},
                                      {L"START", 0x100000000, 0x100000003, 2, L""},
                                      {L"PKT_A", 0x200000000, 0x2FFFFFFFF, 3, L"PKT"},
                                      {L"PKT_B", 0x300000000, 0x3FFFFFFFF, 4, L"PKT"}};

// The reference for Classify: a plain search through the inclusive ranges. Idle begins at
// 0x400000000, one above PKT_B's last code. A code such as 0x100000010, behind START but before
// PKT_A, has no row and keeps its value with id 0.
Classified NaiveClassify(uint64_t v) {
    for (const Row& r : kRandomRows)
        if (v >= r.low && v <= r.high) return {static_cast<uint16_t>(r.id), v - r.low};
    if (v >= 0x400000000) return {0, v - 0x400000000};
    return {0, v};
}

// What the index should hold, counted in one pass: the number of runs of each type, and the
// packets with the position where they end.
struct NaiveIndex {
    std::vector<fennick::PacketRecord> packets;
    std::vector<uint64_t> counts = std::vector<uint64_t>(5, 0);
    explicit NaiveIndex(const std::vector<Stretch>& runs) {
        for (const Stretch& r : runs) {
            const uint16_t id = NaiveClassify(r.value).id;
            // The number within its own type, from 0, and not within all packets; FindRun and
            // GetRunPosition are checked against it for one packet id at a time.
            const uint64_t ordinal = counts[id]++;
            if (id == 3 || id == 4) packets.push_back({r.end, id, ordinal});
        }
    }
};

std::vector<Stretch> DecoderLikeRuns(std::mt19937_64& rng, size_t count) {
    const uint64_t kinds[] = {0,           0x100000000, 0x200000000, 0x300000000,
                              0x400000000, 0x100000010};  // the last lies between two ranges
    std::vector<Stretch> runs;
    int64_t p = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t kind = kinds[rng() % 6];
        // START has only four codes, so it gets two random bits. The other kinds get 16, which
        // keeps them within their range: 0x100000010 plus 0xFFFF is still below PKT_A.
        const uint64_t v = kind == 0x100000000 ? kind + rng() % 4 : kind + (rng() & 0xFFFF);
        // Runs are 1 to 7 samples long. Two neighbours may hold the same value and still count as
        // two runs, since the walk over all runs expects a stop at each.
        const int64_t length = 1 + static_cast<int64_t>(rng() % 7);
        runs.push_back({p, p + length, v});
        p += length;
    }
    return runs;
}

// Which packet a position belongs to (GetValue with a packet selector): the last packet ending
// at or before it, unless the position lies in the idle run that a step back (the source's
// PrevRun) from two samples before the next packet's end reaches.
void ExpectPacketOf(Chain& index, const std::vector<Stretch>& runs, const NaiveIndex& naive,
                    int64_t q) {
    const fennick::PacketRecord* at = nullptr;
    const fennick::PacketRecord* next = nullptr;
    // The packets are in ascending order, so at ends up as the last one not past q and next as the
    // first one after it. They are neighbours.
    for (const auto& r : naive.packets) {
        if (r.position <= q) at = &r;
        if (r.position > q && !next) next = &r;
    }
    BOOL result = FALSE;
    uint32_t expectedSelector = 0;
    // The value the cell is preset to before the call. It must still be there whenever no step
    // back was made.
    uint64_t expectedValue = 77;
    if (at && !next) {
        result = TRUE, expectedSelector = at->id;
    } else if (at) {
        // Say an idle run [11, 20) is followed by a packet run [20, 21). The probe is 19, and the
        // step back reaches 11 with type 0. Position 12 lies after 11, so it belongs to no packet;
        // position 11 still belongs to the one before.
        int64_t probe = next->position - 2;
        uint16_t type = 0;
        if (probe > 0) {
            size_t k = 0;
            while (runs[k].end <= probe) ++k;
            bool moved = true;
            // A step back from the first sample of a run goes over the run before it. In the first
            // run there is none, so the probe stays and nothing is written.
            if (runs[k].begin == probe) {
                moved = k > 0;
                k -= moved ? 1 : 0;
            }
            if (moved) {
                const Classified c = NaiveClassify(runs[k].value);
                probe = runs[k].begin, type = c.id, expectedValue = c.value;
            }
        }
        // Without a step the type is still 0, and then only the comparison with q decides.
        if (type != 0 || probe >= q) result = TRUE, expectedSelector = at->id;
    }
    uint32_t selector = 5;
    uint64_t v = 77;
    EXPECT_EQ(index->GetValue(&selector, q, &v), result) << q;
    EXPECT_EQ(selector, expectedSelector) << q;
    EXPECT_EQ(v, expectedValue) << q;
}

TEST(DecodedIndex, MatchesANaiveScanOfDecoderOutput) {
    std::mt19937_64 rng(99);
    for (int round = 0; round < 6; ++round) {
        const std::vector<Stretch> runs = DecoderLikeRuns(rng, 1500);
        DataSet source = MakeSource(8, 0, {}, DecoderInfo(kRandomRows));
        Chain index = MakeChain(source.id, kFennick, L"<OPERATIONINFO/>");
        ASSERT_TRUE(index.configured);
        for (size_t i = 0; i < runs.size();) {
            const size_t n = std::min<size_t>(runs.size() - i, 1 + rng() % 300);
            source.Append({runs.begin() + i, runs.begin() + i + n});
            i += n;
            // The target may fall up to two samples short of the data, so an update can leave
            // something behind that the next one must pick up without counting it twice.
            index->UpdateTo(runs[i - 1].end - static_cast<int64_t>(rng() % 3));
        }
        // 0 takes the index to the source's end, which the comparison with the full scan needs.
        index->UpdateTo(0);
        const NaiveIndex naive(runs);
        const int64_t end = runs.back().end;

        // Starts at 1 because the index does not count type 0 although the scan does. The
        // selectors 5 and 6 are both above the highest id 4 and must give all packets.
        for (uint64_t s = 1; s <= 6; ++s)
            EXPECT_EQ(Count(index.reader, s), s < 5 ? naive.counts[s] : naive.packets.size()) << s;

        // Every packet, in order.
        std::vector<std::pair<int64_t, uint32_t>> walked, expected;
        for (const auto& r : naive.packets) expected.push_back({r.position, r.id});
        // Each answer's position is the start of the next step. Since the search is strictly past
        // it, the walk moves on and ends with the FALSE that all packets give after the last one.
        for (Answer a = Next(index.reader, 5, 0); a.result; a = Next(index.reader, 5, a.position))
            walked.push_back({a.position, a.selector});
        EXPECT_EQ(walked, expected);

        // Every run, stepping over it.
        int64_t p = 0;
        size_t k = 0;
        // NextRun moves p itself, from one run's end to the next. k counts the stops and is
        // compared with the number of runs afterwards, so a walk that ends early fails too.
        for (;; ++k) {
            uint32_t selector = 0;
            uint64_t v = 0;
            if (!index->NextRun(&selector, &p, &v)) break;
            ASSERT_LT(k, runs.size());
            const Classified c = NaiveClassify(runs[k].value);
            ASSERT_EQ(p, runs[k].end);
            ASSERT_EQ(selector, c.id);
            ASSERT_EQ(v, c.value);
        }
        EXPECT_EQ(k, runs.size());

        for (int probe = 0; probe < 300; ++probe) {
            // Up to four positions past the end are asked as well; the packet searches must still
            // answer there.
            const int64_t q = static_cast<int64_t>(rng() % static_cast<uint64_t>(end + 5));
            const uint32_t s = 3 + static_cast<uint32_t>(rng() % 2);
            // Three neighbours, because the calls treat a packet ending exactly at q differently:
            // NextRun and PrevRun pass over it, while FindRun includes it.
            const fennick::PacketRecord* after = nullptr;
            const fennick::PacketRecord* before = nullptr;
            const fennick::PacketRecord* at_or_before = nullptr;
            for (const auto& r : naive.packets) {
                if (r.id != s) continue;
                if (r.position > q && !after) after = &r;
                if (r.position < q) before = &r;
                if (r.position <= q) at_or_before = &r;
            }
            EXPECT_EQ(Next(index.reader, s, q),
                      (Answer{TRUE, after ? s : 0, after ? after->position : 0}));
            EXPECT_EQ(Prev(index.reader, s, q),
                      (Answer{TRUE, before ? s : 0, before ? before->position : 0}));
            uint64_t run = s;
            index->FindRun(q, &run);
            EXPECT_EQ(run, at_or_before ? at_or_before->ordinal : 0);
            int64_t position = s;
            // Can be up to one more than the count, so two ordinals that do not exist are asked
            // now and then; for those the expected position stays 0.
            const uint64_t ordinal = rng() % (naive.counts[s] + 2);
            index->GetRunPosition(ordinal, &position);
            int64_t expected_position = 0;
            for (const auto& r : naive.packets)
                if (r.id == s && r.ordinal == ordinal) expected_position = r.position;
            EXPECT_EQ(position, expected_position);
            // GetValue answers only below the processed end, so the positions past it are left out
            // here.
            if (q < end) {
                uint32_t selector = 0;
                uint64_t v = 0;
                ASSERT_TRUE(index->GetValue(&selector, q, &v));
                const Classified c = NaiveClassify(ValueAt(runs, q));
                EXPECT_EQ(selector, c.id);
                EXPECT_EQ(v, c.value);
                ExpectPacketOf(index, runs, naive, q);
            }
        }
    }
}

// Readers walk the packets while the decoder appends and the index grows.
TEST(DecodedIndexConcurrency, ReadersWhileIndexing) {
    std::mt19937_64 rng(5);
    const std::vector<Stretch> runs = DecoderLikeRuns(rng, 20000);
    DataSet source = MakeSource(8, 0, {}, DecoderInfo(kRandomRows));
    fennick::CDataProcessor index(Factory());
    ASSERT_TRUE(index.SetSource(0, source.id));
    std::atomic<bool> done{false};
    // Shared by both readers and checked only after they have been joined.
    std::atomic<int> bad{0};
    std::thread writer([&] {
        for (size_t i = 0; i < runs.size(); i += 100) {
            const size_t n = std::min<size_t>(100, runs.size() - i);
            source.Append({runs.begin() + i, runs.begin() + i + n});
            // Called right after each batch of 100 runs, and from this thread alone: one thread
            // indexes while the others only read.
            index.UpdateTo(runs[i + n - 1].end);
        }
        done = true;
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t)
        readers.emplace_back([&] {
            while (!done) {
                // Every walk starts again at 0, and each packet must end later than the one
                // before. A reader that saw a half-added record could break that order or meet an
                // id other than 3 and 4.
                int64_t last = 0;
                // Limits a walk to 500 packets, so that the reader comes back to look at done and
                // to ask the other questions.
                int steps = 0;
                // An empty list answers TRUE with selector 0: nothing to walk yet.
                for (Answer a = Next(&index, 5, 0); a.result && a.selector && steps < 500;
                     a = Next(&index, 5, a.position), ++steps) {
                    if (a.position <= last || (a.selector != 3 && a.selector != 4)) ++bad;
                    last = a.position;
                }
                std::wstring answer;
                if (!index.Query(L"PACKETCOUNT", &answer)) ++bad;
                uint64_t all = 5;
                // The count is not compared, because it changes while the writer runs; the call
                // only has to meet the indexing.
                index.GetRunCount(&all);
            }
        });
    // The writer comes first, since the readers stop only after it has set done.
    writer.join();
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
    const NaiveIndex naive(runs);
    // With all threads finished the totals must equal those of a single scan, so no run was lost
    // or counted twice while the readers were at work.
    EXPECT_EQ(Count(&index, 5), naive.packets.size());
    EXPECT_EQ(Count(&index, 1), naive.counts[1]);
}

}  // namespace
