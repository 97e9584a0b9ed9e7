/*
 * Checks the rules by which an input bus accepts an output bus, and the records both sides keep of
 * it. MatchBus first compares type and child type directly; failing that, it builds a pattern from
 * the output as the input's match type asks and looks for it in the match data. A match adds a
 * connection to the input, once for each output and source node. In and Out build the records from
 * just the fields that the rules read.
 */
#include <gtest/gtest.h>

#include "Orvane/framework/Buses.h"

namespace {

// With matchType and matchData left empty the input has no rule, and then it takes any bus.
InBusRecord In(const wchar_t* type, const wchar_t* child, const wchar_t* matchType = L"",
               const wchar_t* matchData = L"") {
    InBusRecord r;
    r.name = L"IN";
    r.dataType = type;
    r.childType = child;
    r.matchType = matchType;
    r.matchData = matchData;
    return r;
}

std::shared_ptr<OutBusRecord> Out(const wchar_t* type, const wchar_t* child,
                                  const wchar_t* busType = L"") {
    OutBusInfo o;
    o.name = L"OUT";
    o.dataType = type;
    o.childType = child;
    o.busType = busType;
    return std::make_shared<OutBusRecord>(o);
}

TEST(MatchBus, DirectAndRuleMatches) {
    // The pattern is looked up inside the match data and not the other way round: type LOG is
    // found in LOGIC, and LOGIC with child 32 gives LOGIC_32, found in LOGIC_32;PLUG_1. NOT_MATCH
    // turns the outcome over; alone it has an empty pattern, which is always found, and so it
    // never matches.
    const struct {
        const char* name;
        InBusRecord in;
        std::shared_ptr<OutBusRecord> out;
        // 0 is no match, 2 a match that added a connection; a match that was there already gives 1
        // and is tested separately below.
        int result;
    } cases[] = {
        {"direct", In(L"LOGIC", L"1"), Out(L"LOGIC", L"1"), 2},
        // Without a rule the pattern is empty and always found: such an input takes any bus.
        {"no rule", In(L"LOGIC", L"1"), Out(L"PLUG", L"2"), 2},
        {"different child, type rule", In(L"LOGIC", L"1", L"TYPE_MATCH", L"PLUG"),
         Out(L"LOGIC", L"2"), 0},
        {"type rule", In(L"", L"", L"TYPE_MATCH;", L"LOGIC"), Out(L"LOGIC", L"8"), 2},
        {"type rule on part of the type", In(L"", L"", L"TYPE_MATCH;", L"LOGIC"), Out(L"LOG", L"8"),
         2},
        {"type rule miss", In(L"", L"", L"TYPE_MATCH;", L"LOGIC"), Out(L"PLUG", L"8"), 0},
        {"type and child", In(L"", L"", L"TYPE_MATCH;CHILD_MATCH", L"LOGIC_32;PLUG_1"),
         Out(L"LOGIC", L"32"), 2},
        {"type and child miss", In(L"", L"", L"TYPE_MATCH;CHILD_MATCH", L"LOGIC_32"),
         Out(L"LOGIC", L"16"), 0},
        {"child alone", In(L"", L"", L"CHILD_MATCH", L"32"), Out(L"X", L"32"), 2},
        {"not match alone never matches", In(L"", L"", L"NOT_MATCH"), Out(L"X", L"1"), 0},
        {"not match inverts", In(L"", L"", L"TYPE_MATCH;NOT_MATCH", L"PLUG"), Out(L"LOGIC", L""),
         2},
        {"group output refused by NOT_GROUP", In(L"", L"", L"NOT_GROUP;TYPE_MATCH", L"LOGIC"),
         Out(L"LOGIC", L"", L"GROUP"), 0},
        {"direct match ignores the group rule", In(L"LOGIC", L"", L"NOT_GROUP"),
         Out(L"LOGIC", L"", L"GROUP"), 2},
        {"rules are case-sensitive", In(L"", L"", L"type_match", L"LOGIC"), Out(L"LOGIC", L""),
         2},  // lower-case "type_match" builds no pattern; the empty pattern is found
    };
    // Each case is copied because MatchBus adds the connection to the input it is given.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MatchBus(c.in, c.out, 101), c.result);
        EXPECT_EQ(c.in.connections.size(), c.result == 2 ? 1u : 0u);
    }
}

TEST(MatchBus, SamePairTwiceKeepsOneConnection) {
    InBusRecord in = In(L"LOGIC", L"1");
    auto out = Out(L"LOGIC", L"1");
    EXPECT_EQ(MatchBus(in, out, 101), 2);
    EXPECT_EQ(MatchBus(in, out, 101), 1);
    EXPECT_EQ(MatchBus(in, out, 102), 2);  // another source node is another connection
    EXPECT_EQ(in.connections.size(), 2u);
    // Connections are dropped by source node, so the one from 102 to the same output stays.
    in.RemoveConnectionsFrom(101);
    ASSERT_EQ(in.connections.size(), 1u);
    EXPECT_EQ(in.connections[0].sourceNode, 102u);
}

TEST(InBusRecord, GroupInputsByMatchType) {
    EXPECT_TRUE(In(L"", L"", L"GROUP").IsGroup());
    // NOT_GROUP also makes a group input, although as a rule it refuses group outputs.
    EXPECT_TRUE(In(L"", L"", L"NOT_GROUP").IsGroup());
    EXPECT_FALSE(In(L"", L"", L"TYPE_MATCH").IsGroup());
}

TEST(OutBusRecord, ConsumersHaveNoDuplicates) {
    auto out = Out(L"LOGIC", L"");
    out->AddConsumer(5);
    out->AddConsumer(5);
    out->AddConsumer(6);
    EXPECT_EQ(out->Consumers(), (std::vector<uint32_t>{5, 6}));
    EXPECT_TRUE(out->RemoveConsumer(5));
    // A second removal finds nothing and reports false.
    EXPECT_FALSE(out->RemoveConsumer(5));
}

}  // namespace
