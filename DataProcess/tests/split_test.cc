// The bus split: bus values and runs against a naive gather of the selected channels, the
// description it publishes, refused masks, saving its configuration, and readers that run
// while the source grows and the bus is reconfigured.
#include <algorithm>
#include <atomic>
#include <thread>

#include "DataProcess/Logic/Marrisk/SplitProcessor.h"
#include "common/xml/XmlDom.h"
#include "platform/text.h"
#include "testsupport/ProcessorTestSupport.h"

namespace {

using namespace proctest;

// The selected channels of v, packed towards bit 0.
uint64_t NaiveGather(uint64_t v, const std::vector<uint8_t>& mask) {
    uint64_t out = 0;
    // k counts the selected channels met so far and moves on only for those, so the lowest
    // selected channel lands on bit 0. With mask {0x03, 0x02} the channels are 0, 1 and 9, and v =
    // 0x0203 gives 1 + 2 + 4 = 7.
    int k = 0;
    // Byte 0 of the mask holds channels 0 to 7, its low bit first. The mask may have at most 8
    // bytes, because a shift of v by 64 or more is undefined.
    for (size_t bit = 0; bit < 8 * mask.size(); ++bit)
        if (mask[bit / 8] & (1u << (bit % 8))) out |= ((v >> bit) & 1u) << k++;
    return out;
}

// The canonical form puts a blank after each byte, the last one too, so {0x03, 0x02} becomes "03
// 02 ". The other form has no blanks, and the flag is also handed on to FormatHex.
std::wstring MaskText(const std::vector<uint8_t>& mask, bool canonical = true) {
    std::wstring text;
    for (uint8_t b : mask) {
        text += platform::FormatHex(b, 2, canonical);
        if (canonical) text += L' ';
    }
    return text;
}

// The mask goes into the attribute without escaping, so it must not contain quotes or markup
// characters.
std::wstring SplitInfo(const std::wstring& mask) {
    return L"<OPERATIONINFO NAME=\"OPERATION_INFO\"><SPLIT NAME=\"SPLIT_INFO\" MASK=\"" + mask +
           L"\"/></OPERATIONINFO>";
}

// The starts of the runs of the source under the source mask (runs whose masked values are
// equal merged), with their values.
std::vector<Stretch> MaskedRuns(const std::vector<Stretch>& runs, uint64_t source_mask) {
    // Runs must follow one another without gaps, since a merge only moves the end of the last run.
    // The runs {0, 3, 0x01}, {3, 5, 0x03}, {5, 9, 0x07} under source mask 0x01 become the single
    // run {0, 9, 1}.
    std::vector<Stretch> out;
    for (const Stretch& r : runs) {
        const uint64_t v = r.value & source_mask;
        if (!out.empty() && out.back().value == v)
            out.back().end = r.end;
        else
            out.push_back({r.begin, r.end, v});
    }
    return out;
}

// The source bits of the bus bits in `bus_mask`.
uint64_t SourceBitsOf(uint64_t bus_mask, const std::vector<uint8_t>& mask) {
    // This is the way back from NaiveGather: k advances for each selected channel, whether or not
    // its bus bit is set. With mask {0x03, 0x02}, bus mask 4 names the third selected channel,
    // which is source bit 9, so the result is 0x200.
    uint64_t out = 0;
    int k = 0;
    for (size_t bit = 0; bit < 8 * mask.size(); ++bit)
        if (mask[bit / 8] & (1u << (bit % 8)))
            if ((bus_mask >> k++) & 1u) out |= uint64_t{1} << bit;
    return out;
}

// The smallest cell of 1, 2, 4 or 8 bytes that holds the channels: 9 channels need 2 bytes, 33
// need 8.
uint32_t PackedBytes(uint32_t selected) {
    return selected <= 8 ? 1 : selected <= 16 ? 2 : selected <= 32 ? 4 : 8;
}

// Reads from the document element only. Text that does not parse gives an empty string, so the
// caller's comparison fails there instead of the helper stopping the test.
std::wstring Attr(const std::wstring& xml, const wchar_t* name) {
    CXMLDOMDocumentHelpPtr doc;
    std::wstring value;
    if (doc.LoadXmlTextToDocument(xml)) GetAttributeText(doc.GetDocumentElement(), name, value);
    return value;
}

// Walks NextRun from 0 to the end with the bus mask; the (position, value) pairs reached.
std::vector<std::pair<int64_t, uint64_t>> WalkForward(IBasicDataManager* r, const void* bus_mask,
                                                      int64_t end) {
    std::vector<std::pair<int64_t, uint64_t>> seen;
    // p is both input and output: each call starts from the position the one before reached. The
    // walk starts inside the run at 0, so that run is not in the result.
    int64_t p = 0;
    uint64_t v = 0;
    while (r->NextRun(bus_mask, &p, &v) && p < end) seen.push_back({p, v});
    return seen;
}

std::vector<std::pair<int64_t, uint64_t>> WalkBack(IBasicDataManager* r, const void* bus_mask,
                                                   int64_t end) {
    std::vector<std::pair<int64_t, uint64_t>> seen;
    // Starting one past the last sample makes the first step reach the start of the last run.
    // Unlike the forward walk, the result therefore includes the run at 0, and the loop ends only
    // when PrevRun returns false.
    int64_t p = end;
    uint64_t v = 0;
    while (r->PrevRun(bus_mask, &p, &v)) seen.push_back({p, v});
    return seen;
}

// For every source width and every number of channels it can hold, a random mask over random
// data: values, forward and backward walks (with all bus bits and with a part of them), the
// description's widths and the last value all equal the naive gather.
TEST(BusSplit, MatchesANaiveGatherForEveryWidthAndChannelCount) {
    // A fixed seed repeats the same masks and data, so a failing width and channel count can be
    // run again.
    std::mt19937_64 rng(20240601);
    for (uint32_t width : {1u, 2u, 4u, 8u}) {
        for (uint32_t selected = 1; selected <= 8 * width; ++selected) {
            SCOPED_TRACE(testing::Message() << "width " << width << " channels " << selected);
            std::vector<uint8_t> mask(width, 0);
            std::vector<int> bits(8 * width);
            for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<int>(i);
            std::shuffle(bits.begin(), bits.end(), rng);
            // The first `selected` entries of the shuffled list are distinct channel numbers, so
            // the mask gets exactly that many bits.
            for (uint32_t i = 0; i < selected; ++i) mask[bits[i] / 8] |= 1u << (bits[i] % 8);
            const std::vector<Stretch> runs = RandomRuns(rng, 120, 8 * width);
            const int64_t end = runs.back().end;
            DataSet source = MakeSource(width, 1, runs, LogicInfo(8 * width));
            // A random bit chooses between the two spellings of the mask, which must configure the
            // same bus.
            Chain bus = MakeChain(source.id, kMarrisk, SplitInfo(MaskText(mask, rng() & 1)));
            ASSERT_TRUE(bus.configured);
            ASSERT_TRUE(bus->IsValid(0));

            std::wstring info;
            ASSERT_TRUE(bus->GetInfo(&info));
            // DATA is the size of the packed cell in bits and CHILDTYPE the number of channels: 9
            // channels publish 16 and 9.
            EXPECT_EQ(Attr(info, L"DATA"), Dec(8 * PackedBytes(selected)));
            EXPECT_EQ(Attr(info, L"CHILDTYPE"), Dec(selected));

            for (int64_t p = 0; p < end; ++p) {
                // An 8-byte bus must overwrite the whole cell, which the initial ones would
                // reveal. A narrower bus fills only the low bytes, so its cell starts at zero for
                // the 64-bit comparison below.
                uint64_t v = ~uint64_t{0};
                if (PackedBytes(selected) < 8) v = 0;
                ASSERT_TRUE(bus->GetValue(nullptr, p, &v));
                ASSERT_EQ(v, NaiveGather(ValueAt(runs, p), mask)) << "at " << p;
            }

            // Every bus bit, then a part of them (a change of another channel ends no run).
            const uint64_t all_bus = selected == 64 ? ~uint64_t{0} : (uint64_t{1} << selected) - 1;
            // The part must be neither empty nor, where there is a choice, the whole bus; bit 0
            // alone stands in for both. With one channel the only possible part is the whole bus,
            // so the second pass repeats the first.
            uint64_t part = rng() & all_bus;
            if (part == 0 || part == all_bus) part = 1;
            for (uint64_t bus_mask : {all_bus, part}) {
                // The run boundaries are worked out in source bits: runs that differ only in
                // channels left out of the bus mask merge. The expected values are gathered from
                // the masked runs too, so bus bits outside the bus mask must read as zero.
                const uint64_t source_mask = SourceBitsOf(bus_mask, mask);
                const std::vector<Stretch> expected = MaskedRuns(runs, source_mask);
                std::vector<std::pair<int64_t, uint64_t>> forward, backward;
                for (size_t i = 1; i < expected.size(); ++i)
                    forward.push_back({expected[i].begin, NaiveGather(expected[i].value, mask)});
                // The index is unsigned, so it is tested before it is decremented; this visits
                // index 0 and stops without wrapping.
                for (size_t i = expected.size(); i-- > 0;)
                    backward.push_back({expected[i].begin, NaiveGather(expected[i].value, mask)});
                EXPECT_EQ(WalkForward(bus.reader, &bus_mask, end), forward);
                EXPECT_EQ(WalkBack(bus.reader, &bus_mask, end), backward);
            }

            int64_t last = 0;
            uint64_t v = 0;
            ASSERT_TRUE(bus->GetLast(&last, &v));
            EXPECT_EQ(v, NaiveGather(runs.back().value, mask));
        }
    }
}

// Blocks of bus runs give the bus's changes (equal bus values of successive source runs
// merged) whatever share of the source's runs change the bus, from any position, in blocks of
// any size, over buffered and plain sources.
TEST(BusSplit, BlocksOfRunsGiveTheBusChanges) {
    std::mt19937_64 rng(7);
    const std::vector<uint8_t> mask = {0x24, 0x00, 0x81, 0x10};  // 5 channels
    // The same mask as a number, byte 0 lowest: channels 2, 5, 16, 23 and 28. It must be changed
    // together with the byte form, since one configures the bus and the other builds the expected
    // runs.
    const uint64_t selected = 0x10810024;
    for (const int type : {1, 0}) {
        // The periods range from a bus change on each run to one on runs 0 and 5000 only, which
        // leaves long stretches of source runs to be merged.
        for (const uint32_t period : {1u, 3u, 8u, 40u, 5000u}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " period " << period);
            // Every run changes a channel outside the bus; every `period`-th also the bus.
            std::vector<Stretch> runs;
            uint64_t v = 0;
            int64_t p = 0;
            for (uint32_t i = 0; i < 6000; ++i) {
                // The forced bit 1 lies outside the bus, so neighbouring source runs differ even
                // when the bus value stays the same. The final mask keeps the value within the
                // 4-byte source.
                v ^= (rng() | 2) & ~selected & 0xFFFFFFFF;
                // The forced bit 2 is a bus channel, so the bus value does change here. Period 40
                // thus gives exactly 150 bus runs for 6000 source runs.
                if (i % period == 0) v ^= (rng() | 4) & selected;
                const int64_t length = 1 + static_cast<int64_t>(rng() % 4);
                runs.push_back({p, p + length, v});
                p += length;
            }
            DataSet source = MakeSource(4, type, runs, LogicInfo(32));
            Chain bus = MakeChain(source.id, kMarrisk, SplitInfo(MaskText(mask)));
            ASSERT_TRUE(bus.configured);
            auto* blocks = dynamic_cast<IRunBlockReader*>(bus.reader);
            ASSERT_TRUE(blocks);
            // The expected runs are merged for the plain source as well. Blocks differ in this
            // from NextRun, which stops at each stored run of a plain source.
            const std::vector<Stretch> changes = MaskedRuns(runs, selected);
            // Two is the smallest block that makes progress: one entry for the position asked and
            // one for the next change.
            for (const size_t max : {size_t{2}, size_t{7}, size_t{1000}}) {
                // The second start lies a third of the way in. With period 5000 there are only two
                // bus runs, so the index is 0 both times.
                for (const size_t first : {size_t{0}, changes.size() / 3}) {
                    // From inside the run (one sample after its start when it is longer).
                    const int64_t from = std::min(changes[first].begin + 1, changes[first].end - 1);
                    std::vector<std::pair<int64_t, uint64_t>> got, expected;
                    for (size_t i = first + 1; i < changes.size(); ++i)
                        expected.push_back({changes[i].begin, NaiveGather(changes[i].value, mask)});
                    // The arrays hold the largest block size used above, so a larger size there
                    // needs larger arrays here.
                    int64_t starts[1000];
                    uint64_t values[1000];
                    int64_t at = from;
                    size_t n = blocks->ReadRuns(at, starts, values, max);
                    ASSERT_GE(n, 1u);
                    // The first entry carries the position asked for, not the start of the run
                    // that contains it.
                    EXPECT_EQ(starts[0], from);
                    EXPECT_EQ(values[0], NaiveGather(changes[first].value, mask));
                    // Each call resumes at the last start of the block before, and its first entry
                    // repeats that start, so only entries from index 1 are new. A block of 7 adds
                    // at most 6 changes. Fewer than two entries means no change is left.
                    for (; n >= 2; n = blocks->ReadRuns(at, starts, values, max)) {
                        ASSERT_LE(n, max);
                        for (size_t k = 1; k < n; ++k) got.push_back({starts[k], values[k]});
                        at = starts[n - 1];
                    }
                    EXPECT_EQ(got, expected) << "max " << max << " from " << from;
                }
            }
            int64_t starts[4];
            uint64_t values[4];
            // p is one past the last sample. Zero entries here differs from a position inside the
            // last run, which still gives one entry.
            EXPECT_EQ(blocks->ReadRuns(p, starts, values, 4), 0u);  // the data end
        }
    }
}

// A plain source honours no mask: the bus has a run for every stored run.
TEST(BusSplit, APlainSourceGivesEveryStoredRun) {
    const std::vector<Stretch> runs = {{0, 3, 0x01}, {3, 5, 0x03}, {5, 9, 0x07}};
    DataSet source = MakeSource(1, 0, runs, LogicInfo(8));
    Chain bus = MakeChain(source.id, kMarrisk, SplitInfo(L"01"));
    ASSERT_TRUE(bus.configured);
    const uint64_t all = ~uint64_t{0};
    // Channel 0 is set in all three stored runs, so the bus value stays 1, yet the starts at 3 and
    // 5 are still reported.
    const std::vector<std::pair<int64_t, uint64_t>> expected = {{3, 1}, {5, 1}};
    EXPECT_EQ(WalkForward(bus.reader, &all, 9), expected);
}

// The values are worked out by hand, so they check the channel order without relying on
// NaiveGather. The first byte of the text holds channels 0 to 7: for "03 02 " and 0x0200, channel
// 9 is the third one selected and gives bus value 4.
TEST(BusSplit, MaskTableOfWidthsAndValues) {
    struct Case {
        const wchar_t* mask;
        uint32_t width;
        uint64_t source_value;
        uint64_t bus_value;
        const wchar_t* data;
        const wchar_t* childtype;
    } cases[] = {
        {L"01 00 ", 2, 0x0001, 1, L"8", L"1"},  // one channel: 0 or 1 in a byte
        {L"01 00 ", 2, 0xFFFE, 0, L"8", L"1"},
        {L"FF ", 1, 0xA5, 0xA5, L"8", L"8"},         // every channel: the source value
        {L"FF 01 ", 2, 0x0100, 0x100, L"16", L"9"},  // channel 8 becomes bus bit 8
        {L"ff01", 2, 0x01FF, 0x1FF, L"16", L"9"},    // lower case without blanks
        {L"03 02 ", 2, 0x0203, 7, L"8", L"3"},       // channels 0, 1 and 9
        {L"03 02 ", 2, 0x0200, 4, L"8", L"3"},
        {L"00 00 00 00 00 00 00 80 ", 8, 0x8000000000000000, 1, L"8", L"1"},  // channel 63
        {L"00 00 00 00 FF FF FF FF ", 8, 0xDEADBEEF00000000, 0xDEADBEEF, L"32", L"32"},
        {L"FF FF FF FF FF FF FF FF ", 8, 0xFEDCBA9876543210, 0xFEDCBA9876543210, L"64", L"64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        DataSet source = MakeSource(c.width, 1, {{0, 4, c.source_value}}, LogicInfo(8 * c.width));
        Chain bus = MakeChain(source.id, kMarrisk, SplitInfo(c.mask));
        ASSERT_TRUE(bus.configured);
        // Cleared because a narrow bus writes only its own bytes, while the comparison covers all
        // 64 bits.
        uint64_t v = 0;
        ASSERT_TRUE(bus->GetValue(nullptr, 2, &v));
        EXPECT_EQ(v, c.bus_value);
        std::wstring info;
        bus->GetInfo(&info);
        EXPECT_EQ(Attr(info, L"DATA"), c.data);
        EXPECT_EQ(Attr(info, L"CHILDTYPE"), c.childtype);
    }
}

// A mask needs an even number of hex digits, one byte for each source byte, and at least one set
// bit. After a refusal the processor stays invalid, and its reads return false instead of giving a
// zero that could pass for data.
TEST(BusSplit, RefusesMasksAndSourcesItCannotSplit) {
    struct Case {
        const wchar_t* info;
        uint32_t width;
        const char* why;
    } cases[] = {
        {L"<OPERATIONINFO><SPLIT NAME=\"SPLIT_INFO\" MASK=\"00 00 \"/></OPERATIONINFO>", 2,
         "no channel"},
        {L"<OPERATIONINFO><SPLIT NAME=\"SPLIT_INFO\"/></OPERATIONINFO>", 2, "no MASK"},
        {L"<OPERATIONINFO><SPLIT NAME=\"OTHER\" MASK=\"FF FF \"/></OPERATIONINFO>", 2,
         "no SPLIT_INFO"},
        {L"<OPERATIONINFO><SPLIT NAME=\"SPLIT_INFO\" MASK=\"F\"/></OPERATIONINFO>", 1, "odd"},
        {L"<OPERATIONINFO><SPLIT NAME=\"SPLIT_INFO\" MASK=\"0F 1\"/></OPERATIONINFO>", 2, "odd"},
        {L"<OPERATIONINFO><SPLIT NAME=\"SPLIT_INFO\" MASK=\"0G\"/></OPERATIONINFO>", 1, "not hex"},
        {L"<OPERATIONINFO><SPLIT NAME=\"SPLIT_INFO\" MASK=\"FF,01\"/></OPERATIONINFO>", 2, "comma"},
        {L"<OPERATIONINFO><SPLIT NAME=\"SPLIT_INFO\" MASK=\"FF\"/></OPERATIONINFO>", 2,
         "shorter than the source"},
        {L"<OPERATIONINFO><SPLIT NAME=\"SPLIT_INFO\" MASK=\"FF FF FF \"/></OPERATIONINFO>", 2,
         "longer than the source"},
        {L"<OPERATIONINFO><SPLIT NAME=\"SPLIT_INFO\" MASK=\"FF FF FF FF FF FF FF FF FF \"/>"
         L"</OPERATIONINFO>",
         8, "more than 64 channels"},
        {L"<OPERATIONINFO><SPLIT NAME=\"SPLIT_INFO\" MASK=\"FF\"", 1, "not XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DataSet source = MakeSource(c.width, 1, {{0, 4, 0x5A}}, LogicInfo(8 * c.width));
        Chain bus = MakeChain(source.id, kMarrisk, c.info);
        EXPECT_FALSE(bus.configured);
        EXPECT_FALSE(bus->IsValid(0));
        uint64_t v = 0;
        int64_t p = 0;
        EXPECT_FALSE(bus->GetValue(nullptr, 1, &v));
        EXPECT_FALSE(bus->NextRun(nullptr, &p, &v));
    }
    // Values of records are no channels.
    DataSet records = MakeSource(16, 0, {}, L"<DATA_INFO DATA=\"32\"/>");
    // The mask matches the 32 bits the description declares, while each record is 16 bytes wide.
    Chain bus = MakeChain(records.id, kMarrisk, SplitInfo(L"FF FF FF FF "));
    EXPECT_FALSE(bus.configured);
}

// The whole text is compared, so the order of elements and attributes and each spelling,
// LOGIC_SPLIIT included, are fixed for those who read it. FREQUENCY and the aliases come from the
// source, whose OTHER element is published as OTHERINFO; the mask text keeps its trailing blank.
TEST(BusSplit, PublishesItsBusDescription) {
    const std::wstring source_info =
        L"<DATA_INFO DATA=\"16\" FREQUENCY=\"100000000\"><OTHER NAME=\"OTHER_INFO\">"
        L"<ALIAS NAME=\"A\" VALUE=\"1\"/><ALIAS NAME=\"B\" VALUE=\"2\"/></OTHER></DATA_INFO>";
    DataSet source = MakeSource(2, 1, {{0, 4, 0}}, source_info);
    Chain bus = MakeChain(source.id, kMarrisk, SplitInfo(L"03 02 "));
    ASSERT_TRUE(bus.configured);
    std::wstring info;
    ASSERT_TRUE(bus->GetInfo(&info));
    EXPECT_EQ(info,
              L"<BUSINFO DATATYPE=\"LOGIC\" CHILDTYPE=\"3\" TIME=\"64\" DATA=\"8\" "
              L"FREQUENCY=\"100000000\"><OTHERINFO NAME=\"OTHER_INFO\"><ALIAS NAME=\"A\" "
              L"VALUE=\"1\"/><ALIAS NAME=\"B\" VALUE=\"2\"/></OTHERINFO><SOURCES "
              L"NAME=\"SOURCE_INFO\"><SOURCE NAME=\"SOURCE_BUS\" CAPTION=\"SOURCE\" ID=\"" +
                  Dec(source.id) +
                  L"\"/></SOURCES><OPERATIONINFO NAME=\"OPERATION\" TYPE=\"LOGIC_SPLIIT\"><SPLIT "
                  L"NAME=\"SPLIT_INFO\" MASK=\"03 02 \"/></OPERATIONINFO><SUPPORT "
                  L"NAME=\"OPERATION_SUPPORT\"><FIND NAME=\"FIND_RANGER\" VALUE=\"1\"/><FIND "
                  L"NAME=\"FIND_POINT\" VALUE=\"1\"/><FIND NAME=\"FIND_SUPER\" VALUE=\"1\"/>"
                  L"<TRIGGER NAME=\"TRIGGER_RANGER\" VALUE=\"1\"/><TRIGGER "
                  L"NAME=\"TRIGGER_POINT\" VALUE=\"1\"/><SERIALIZE NAME=\"SERIALIZE_SOURCE\" "
                  L"VALUE=\"1\"/></SUPPORT><GETRANGER NAME=\"GET_RANGER\"/><GETOTHERINFO "
                  L"NAME=\"GET_OTHER_INFO\"/></BUSINFO>");
}

// What a processing module reads of the processor: its description, asked before any binding,
// and the mask handed back as the value of the description's property.
TEST(BusSplit, DescribesItselfAndTakesTheMaskFromItsProperty) {
    marrisk::CDataProcessor unbound(Factory());
    std::wstring description;
    ASSERT_TRUE(unbound.Query(procfw::kDescriptionQuery, &description));
    CXMLDOMDocumentHelpPtr doc;
    ASSERT_TRUE(doc.LoadXmlTextToDocument(description));
    // The nodes are found by their position under the root, whatever their element names: first
    // the input with INDEX 0, then the output, then the property. Reordering the description
    // breaks these lookups.
    EXPECT_TRUE(doc.SelectSingleNode(L"/*/*[1]/*[@INDEX='0' and @DATATYPE='LOGIC']"));
    EXPECT_TRUE(doc.SelectSingleNode(L"/*/*[2][@DATATYPE='LOGIC']"));
    EXPECT_TRUE(
        doc.SelectSingleNode(L"/*/*[3][contains(@TYPE, 'PROPERTY')]/*[1]//*[@NAME='SPLIT_INFO']"));
    std::wstring other;
    EXPECT_FALSE(unbound.Query(L"description", &other));

    // The mask "00 FF" used below selects channels 8 to 15, so the three runs give 1, 3 and 7 and
    // the low byte 0x02 has no effect.
    const std::vector<Stretch> runs = {{0, 3, 0x0102}, {3, 5, 0x0302}, {5, 9, 0x0703}};
    DataSet source = MakeSource(2, 1, runs, LogicInfo(16));
    // This text has two top-level elements, PROPERTY and VIEWINFO, so it is not a single XML
    // document, and it must still configure the bus. The mask arrives as the VALUE of a SETUP
    // instead of the MASK of a SPLIT.
    Chain bus = MakeChain(source.id, kMarrisk,
                          L"<PROPERTY><SETUPS NAME=\"SPLIT\"><SETUP NAME=\"SPLIT_INFO\" "
                          L"VALUE=\"00 FF\"/></SETUPS></PROPERTY><VIEWINFO></VIEWINFO>");
    ASSERT_TRUE(bus.configured);
    const uint64_t all = ~uint64_t{0};
    const std::vector<std::pair<int64_t, uint64_t>> expected = {{3, 3}, {5, 7}};
    EXPECT_EQ(WalkForward(bus.reader, &all, 9), expected);
}

TEST(BusSplit, ConfigurationBeforeBindingAndSavedConfiguration) {
    // Under mask "03 02 " the first run gives 2, as only channel 1 is set, and the second gives 7.
    const std::vector<Stretch> runs = {{0, 2, 0x0102}, {2, 6, 0x0203}};
    DataSet source = MakeSource(2, 1, runs, LogicInfo(16));
    const std::wstring text = SplitInfo(L"03 02 ");
    marrisk::CDataProcessor first(Factory());
    // A null text is refused, whereas a valid text is accepted even with no source bound.
    EXPECT_FALSE(first.Configure(nullptr));
    EXPECT_TRUE(first.Configure(text.c_str()));  // nothing to build yet
    EXPECT_FALSE(first.IsValid(0));
    EXPECT_TRUE(first.SetSource(0, source.id));  // the bind builds the gatherer
    EXPECT_TRUE(first.IsValid(0));

    MemoryStorage storage;
    EXPECT_TRUE(first.Serialize(&storage, L"<SERIALIZEINFO MODE=\"5\" TYPE=\"3\"/>"));
    ASSERT_EQ(storage.streams.count(marrisk::kSplitStream), 1u);
    // The stream holds the configuration text exactly as it was given, in UTF-16LE, not a text
    // rebuilt from the mask.
    EXPECT_EQ(storage.streams[marrisk::kSplitStream], platform::WideToUtf16le(text));

    // The order is the reverse of the first processor's: the source is bound before the
    // configuration exists, so loading the stream has to build the gatherer. Either order must
    // lead to the same bus.
    marrisk::CDataProcessor second(Factory());
    ASSERT_TRUE(second.SetSource(0, source.id));
    EXPECT_FALSE(second.IsValid(0));
    EXPECT_TRUE(second.Serialize(&storage, L"<SERIALIZEINFO MODE=\"133\" TYPE=\"3\"/>"));
    EXPECT_TRUE(second.IsValid(0));
    for (int64_t p = 0; p < 6; ++p) {
        uint64_t a = 0, b = 0;
        ASSERT_TRUE(first.GetValue(nullptr, p, &a));
        ASSERT_TRUE(second.GetValue(nullptr, p, &b));
        EXPECT_EQ(a, b);
    }
    // An empty configuration saves an empty stream.
    marrisk::CDataProcessor empty(Factory());
    MemoryStorage blank;
    empty.Serialize(&blank, L"<SERIALIZEINFO MODE=\"1\"/>");
    EXPECT_EQ(blank.streams[marrisk::kSplitStream], "");
}

// Readers on three threads while the source grows, the mask changes and the source is bound
// again: every value read is the gather of the source's value under one of the two masks.
TEST(BusSplitConcurrency, ReadersSeeOneMaskOrTheOtherWhileItChanges) {
    std::mt19937_64 rng(7);
    const std::vector<Stretch> runs = RandomRuns(rng, 6000, 32);
    // The source starts empty, so the bus is bound and configured before there is any data.
    DataSet source = MakeSource(4, 1, {}, LogicInfo(32));
    const std::vector<uint8_t> mask_a = {0xF0, 0x0F, 0x00, 0x00};
    const std::vector<uint8_t> mask_b = {0x00, 0x00, 0xFF, 0x81};
    // Mask a selects channels 4 to 11, 8 in all, in a one-byte cell. Mask b selects 16 to 24 and
    // 31, 10 in all, in a two-byte cell. They share no channel, so switching changes both the
    // gather and the cell width.
    const std::wstring text_a = SplitInfo(MaskText(mask_a)), text_b = SplitInfo(MaskText(mask_b));
    marrisk::CDataProcessor bus(Factory());
    ASSERT_TRUE(bus.SetSource(0, source.id));
    ASSERT_TRUE(bus.Configure(text_a.c_str()));

    // The flags end the threads in turn: `written` releases the configurer, and `done`, set by the
    // configurer, releases the readers. Reading thus goes on through all the changes.
    std::atomic<bool> written{false}, done{false};
    std::atomic<int> bad{0};
    std::thread writer([&] {
        for (size_t i = 0; i < runs.size(); ++i) {
            // One thread does all the appending, in order of position; the yields give the readers
            // a chance to see the source half grown.
            source.writer->Append(runs[i].begin, runs[i].end, &runs[i].value);
            if (i % 64 == 0) std::this_thread::yield();
        }
        written = true;
    });
    std::thread configurer([&] {
        // Keeps going until the source is complete, and for at least 200 rounds if the writer
        // finishes early. The mask alternates each round, and every fifth round binds the source
        // again.
        for (int i = 0; !written || i < 200; ++i) {
            bus.Configure((i % 2 ? text_b : text_a).c_str());
            if (i % 5 == 0) bus.SetSource(0, source.id);
        }
        done = true;
    });
    // The expected value comes from `runs`, which is complete and unchanged before the threads
    // start, so it needs no lock while the source grows. Which mask was in force is unknown here,
    // so either gather is accepted; a value that matches neither is counted.
    auto check = [&](int64_t p, uint64_t v) {
        const uint64_t s = ValueAt(runs, p);
        if (v != NaiveGather(s, mask_a) && v != NaiveGather(s, mask_b)) ++bad;
    };
    std::vector<std::thread> readers;
    // t is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference and outlives them, as they are joined below.
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&, t] {
            // Each reader has its own generator, since a shared one would itself be a data race.
            std::mt19937_64 local(t);
            while (!done) {
                int64_t end = 0;
                // The end is taken once for each pass. The source only grows, so positions below
                // it remain within the data.
                bus.GetEnd(&end);
                // The two buses differ in width: the cell is cleared for every read.
                int64_t p = 0;
                uint64_t v = 0;
                // At most 200 steps are taken before a new end is read. A false return only ends
                // the walk and is not counted as bad. The cell is cleared in the loop step, after
                // the check, because a one-byte value would otherwise keep the second byte of a
                // two-byte one.
                for (int k = 0; k < 200 && bus.NextRun(nullptr, &p, &v) && p < end; ++k, v = 0)
                    check(p, v);
                if (end > 0) {
                    // The test for end > 0 above keeps this remainder from dividing by zero while
                    // the source is still empty.
                    const int64_t q = static_cast<int64_t>(local() % static_cast<uint64_t>(end));
                    v = 0;
                    if (bus.GetValue(nullptr, q, &v)) check(q, v);
                }
            }
        });
    // All threads are joined before the count is read and before the bus and the source they use
    // are destroyed.
    writer.join();
    configurer.join();
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
