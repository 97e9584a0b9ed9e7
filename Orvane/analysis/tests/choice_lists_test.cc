// The analysis nodes' shared choice lists: the input-bus list over link set-ups and the mark
// list against a node answering the mark messages, and both with one thread looking up while
// another rebuilds.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Orvane/analysis/BusList.h"
#include "Orvane/analysis/MarkList.h"
#include "Orvane/analysis/tests/analysis_fixture.h"

using namespace Orvane3;

namespace {

// Drives the input-bus list and the mark list through scripted nodes in a fake project. Bus tests
// put connections straight into the owner's input bus and then read the list; mark tests subscribe
// the owner and a mark node to each other, so that a query travels as a message and the handler
// writes the answer through a pointer in the record. Both lists keep what they have built, so the
// order of edits, rebuilds and look-ups matters in each test. The last test uses both lists from
// two threads.
std::shared_ptr<OutBusRecord> Bus(const std::wstring& name, uint32_t dataId,
                                  const std::wstring& type = L"LOGIC",
                                  const std::wstring& child = L"16") {
    OutBusInfo info;
    info.name = name;
    info.caption = name;
    info.displayCaption = name;
    info.dataType = type;
    info.childType = child;
    info.dataId = dataId;
    return std::make_shared<OutBusRecord>(info);
}

class BusListTest : public ::testing::Test {
protected:
    // Needs an owner that declares an input bus, as kMarkClientInfo does, because ins.front() is
    // taken unchecked. The list is not told of the new link, so a text it has already built stays
    // as it was until a rebuild.
    void Connect(uint32_t source, const std::shared_ptr<OutBusRecord>& bus) {
        owner.WithInBuses([&](std::vector<std::unique_ptr<InBusRecord>>& ins) {
            ins.front()->connections.push_back(BusConnection{source, bus});
        });
    }

    // The project comes first because members are destroyed in reverse order and each node's
    // destructor still calls RemoveNode on it. The list comes last, so it goes before its owner.
    FakeProject project;
    ScriptedNode owner{project, 5, L"Find", kMarkClientInfo};
    ScriptedNode probe{project, 101, L"Probe"};
    ScriptedNode other{project, 102, L"Other"};
    CBusList list;

    void SetUp() override { list.SetOwner(&owner); }
};

TEST_F(BusListTest, LinkSetUps) {
    struct Case {
        const char* what;
        // Each link is a source node id with the name and data id of a bus, in the order of
        // connection, which is also the order of the expected text.
        std::vector<std::pair<uint32_t, std::pair<const wchar_t*, uint32_t>>> links;
        const wchar_t* text;
    };
    // Texts are source name, dot, bus name. A node id unknown to the project yields an empty
    // source name but keeps the dot, so node 150 gives ".Bus0".
    const Case cases[] = {
        {"no link", {}, L""},
        {"one bus", {{101, {L"Bus0", 7}}}, L"Probe.Bus0"},
        {"same bus name on two nodes",
         {{101, {L"Bus0", 7}}, {102, {L"Bus0", 8}}},
         L"Probe.Bus0;Other.Bus0"},
        {"a node the project does not hold", {{150, {L"Bus0", 9}}}, L".Bus0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one owner. Without this the third case would still hold the second one's
        // link and read "Probe.Bus0" twice.
        owner.WithInBuses([](auto& ins) { ins.front()->connections.clear(); });
        for (const auto& [node, bus] : c.links) Connect(node, Bus(bus.first, bus.second));
        list.RebuildBusList();
        EXPECT_EQ(list.GetListText(), c.text);
        for (const auto& [node, bus] : c.links) {
            uint32_t id = 0;
            EXPECT_TRUE(list.FindBusId(list.GetSourceName(node) + L"." + bus.first, id));
            EXPECT_EQ(id, bus.second);
        }
    }
}

TEST_F(BusListTest, EmptyListFallsBackToAnEmptyChoice) {
    EXPECT_EQ(list.GetListText(), L"");
    EXPECT_EQ(list.GetListText(), L"");
    std::wstring text = L"Probe.Gone";
    uint32_t id = 77;
    // TRUE reports that the stored text was changed, here from "Probe.Gone" to the empty text, not
    // that a bus was found.
    EXPECT_TRUE(list.ChooseBus(text, id));
    EXPECT_EQ(text, L"");
    EXPECT_EQ(id, 77u);  // nothing was ever mapped to the empty text
}

// Equal texts stay as two entries in the list but share one key for the look-up, where the later
// id 8 replaces 7. The first bus can then no longer be reached by its text.
TEST_F(BusListTest, EqualTextsKeepTheLaterBus) {
    Connect(101, Bus(L"Bus0", 7));
    Connect(101, Bus(L"Bus0", 8));
    EXPECT_EQ(list.GetListText(), L"Probe.Bus0;Probe.Bus0");
    uint32_t id = 0;
    EXPECT_TRUE(list.FindBusId(L"Probe.Bus0", id));
    EXPECT_EQ(id, 8u);
}

TEST_F(BusListTest, UndeclaredBusLeavesTheListButKeepsItsOldText) {
    auto gone = Bus(L"Old", 3);
    Connect(101, gone);
    Connect(102, Bus(L"Bus1", 4));
    EXPECT_EQ(list.GetListText(), L"Probe.Old;Other.Bus1");
    // The connection stays in the input bus; only its record is marked as no longer present. The
    // rebuild leaves it out of the text but keeps the old text-to-id entry, so "Probe.Old" still
    // gives 3 while look-ups by id 3 fail.
    gone->SetPresent(false);
    list.RebuildBusList();
    EXPECT_EQ(list.GetListText(), L"Other.Bus1");
    uint32_t id = 0;
    EXPECT_TRUE(list.FindBusId(L"Probe.Old", id));
    EXPECT_EQ(id, 3u);
    std::wstring name = L"untouched";
    // A failed look-up leaves the caller's string alone, so a caller has to test the result, not
    // the text.
    EXPECT_FALSE(list.GetBusFullName(3, name));
    EXPECT_EQ(name, L"untouched");
    std::wstring type, child;
    EXPECT_FALSE(list.GetBusType(3, type, child));

    // The item rule: a stored text no longer listed falls back to the first option.
    std::wstring stored = L"Probe.Old";
    uint32_t storedId = 3;
    EXPECT_TRUE(list.ChooseBus(stored, storedId));
    EXPECT_EQ(stored, L"Other.Bus1");
    EXPECT_EQ(storedId, 4u);
    // The stored text is now a listed one, so nothing changes and the answer is FALSE.
    EXPECT_FALSE(list.ChooseBus(stored, storedId));
}

TEST_F(BusListTest, LookUpsMakeTheNextReaderRebuild) {
    Connect(101, Bus(L"Bus0", 7, L"LOGIC", L"8"));
    EXPECT_EQ(list.GetListText(), L"Probe.Bus0");
    probe.SetNameOnly(L"Renamed");
    EXPECT_EQ(list.GetListText(), L"Probe.Bus0");  // built: not asked again
    std::wstring name, type, child;
    // The full name is made from the node's present name, so it reads "Renamed.Bus0" while the
    // list text still says "Probe.Bus0". Only after this look-up does the list text follow;
    // GetBusType below has the same effect.
    EXPECT_TRUE(list.GetBusFullName(7, name));
    EXPECT_EQ(name, L"Renamed.Bus0");
    EXPECT_EQ(list.GetListText(), L"Renamed.Bus0");
    probe.SetNameOnly(L"Again");
    EXPECT_TRUE(list.GetBusType(7, type, child));
    EXPECT_EQ(type, L"LOGIC");
    EXPECT_EQ(child, L"8");
    EXPECT_EQ(list.GetListText(), L"Again.Bus0");
    EXPECT_FALSE(list.GetBusFullName(99, name));
}

// A node that answers the mark list and mark infos from a fixed text.
class MarkListTest : public ::testing::Test {
protected:
    // The subscriptions have to stand before the first query, since they connect the owner's
    // requests to the mark node. The handler fills a string the asker supplies: the list through
    // the first argument, a mark info through the second, with the mark id in the first.
    void SetUp() override {
        SubscribeBoth(owner, marks);
        marks.handler = [this](const MessageRecord& r, const std::wstring& name) {
            ++requests;
            if (name == L"OV_MSG_MARK_GET_LIST") {
                // With answer off the request still arrives, but the asker's string is left as it
                // was.
                if (answer) *r.first.AsPointer<std::wstring>() = listText;
            } else if (name == L"OV_MSG_MARK_GET_INFO") {
                // Mark 0x10001 (65537) gets a whole info and 0x10002 (65538) one whose MARK
                // element is never closed, so it does not parse. Other ids, such as 0x10009, get
                // no text.
                if (r.first.AsUInt32() == 0x10001)
                    *r.second.AsPointer<std::wstring>() =
                        L"<MARK NAME=\"65537\"><INFO NAME=\"NAME\" VALUE=\"M1\"/>"
                        L"<INFO NAME=\"BEGIN\" VALUE=\"100ns\"/></MARK>";
                else if (r.first.AsUInt32() == 0x10002)
                    *r.second.AsPointer<std::wstring>() = L"<MARK NAME=\"65538\">";
            }
        };
        list.SetOwner(&owner);
    }

    FakeProject project;
    ScriptedNode owner{project, 5, L"Find", kMarkClientInfo};
    ScriptedNode marks{project, 1, L"Mark", kMarkClientInfo};
    CMarkList list;
    std::atomic<int> requests{0};
    bool answer = true;
    // The full name takes the item's own GROUP attribute, not the NAME of the enclosing group: the
    // item under TRIGGER becomes "Probe.T". M2 appears twice with different ids, and the item
    // without an ID must not be listed.
    std::wstring listText =
        L"<LIST VERSION=\"1.0\">"
        L"<GROUP NAME=\"TRIGGER\" ID=\"0\"><ITEM GROUP=\"Probe\" NAME=\"T\" ID=\"1\"/></GROUP>"
        L"<GROUP NAME=\"BASE\" ID=\"1\"><ITEM GROUP=\"BASE\" NAME=\"M1\" ID=\"65537\"/>"
        L"<ITEM GROUP=\"BASE\" NAME=\"M2\" ID=\"65538\"/><ITEM GROUP=\"BASE\" NAME=\"M2\" "
        L"ID=\"65539\"/><ITEM GROUP=\"BASE\" NAME=\"NoId\"/></GROUP></LIST>";
};

TEST_F(MarkListTest, NamesAndIdsFromTheMarkNode) {
    // Unlike the bus list, which builds itself on the first read, the mark list stays empty until
    // it is queried.
    EXPECT_EQ(list.GetNames(), L"");
    EXPECT_TRUE(list.QueryMarkList());
    EXPECT_EQ(list.GetNames(), L"Probe.T;BASE.M1;BASE.M2;BASE.M2");
    uint32_t id = 0;
    EXPECT_TRUE(list.FindMarkByFullName(L"Probe.T", id));
    EXPECT_EQ(id, 1u);
    EXPECT_TRUE(list.FindMarkByFullName(L"BASE.M2", id));
    EXPECT_EQ(id, 65539u);  // the later of two equal names
    EXPECT_FALSE(list.FindMarkByFullName(L"BASE.NoId", id));

    // A stale name answers until the next query.
    listText = L"<LIST VERSION=\"1.0\"><GROUP NAME=\"BASE\" ID=\"1\"/></LIST>";
    id = 0;
    EXPECT_TRUE(list.FindMarkByFullName(L"BASE.M1", id));
    EXPECT_EQ(id, 65537u);
    // A query replaces the name look-up as well, so "BASE.M1" is gone afterwards, whereas the bus
    // list keeps its old texts.
    EXPECT_TRUE(list.QueryMarkList());
    EXPECT_EQ(list.GetNames(), L"");
    EXPECT_FALSE(list.FindMarkByFullName(L"BASE.M1", id));
}

TEST_F(MarkListTest, NoAnswerLeavesEverythingEmpty) {
    EXPECT_TRUE(list.QueryMarkList());
    // The first query filled the list, so this one shows that a missing answer clears it. The
    // result is TRUE either way and does not tell whether a node answered.
    answer = false;
    EXPECT_TRUE(list.QueryMarkList());
    EXPECT_EQ(list.GetNames(), L"");
    uint32_t id = 5;
    EXPECT_FALSE(list.FindMarkByFullName(L"BASE.M1", id));
    EXPECT_EQ(id, 5u);

    CMarkList orphan;  // no owner: nothing is asked
    EXPECT_TRUE(orphan.QueryMarkList());
    EXPECT_EQ(orphan.QueryMarkInfo(0x10001), L"");
}

TEST_F(MarkListTest, GroupOfManyMarks) {
    listText = L"<LIST><GROUP NAME=\"BASE\" ID=\"1\">";
    for (int i = 1; i <= 300; ++i)
        listText += L"<ITEM GROUP=\"BASE\" NAME=\"M" + std::to_wstring(i) + L"\" ID=\"" +
                    std::to_wstring(0x10000 + i) + L"\"/>";
    listText += L"</GROUP></LIST>";
    EXPECT_TRUE(list.QueryMarkList());
    uint32_t id = 0;
    // Finding the last item, with id 65536 + 300 = 65836, shows that the group is read to its end.
    EXPECT_TRUE(list.FindMarkByFullName(L"BASE.M300", id));
    EXPECT_EQ(id, 0x10000u + 300);
}

TEST_F(MarkListTest, MarkInfoAndBegin) {
    EXPECT_NE(list.QueryMarkInfo(0x10001).find(L"BEGIN"), std::wstring::npos);
    std::wstring text = L"kept";
    // Reports a missing answer by FALSE and leaves the text alone; QueryMarkInfo returns the text
    // itself and has no such sign.
    EXPECT_FALSE(list.TryQueryMarkInfo(0x10009, text));
    EXPECT_EQ(text, L"kept");
    // Takes the VALUE of the INFO named BEGIN. The calls below keep the old text when there is no
    // usable answer, so the caller's previous value acts as the default.
    list.QueryMarkBegin(0x10001, text);
    EXPECT_EQ(text, L"100ns");
    text = L"kept";
    list.QueryMarkBegin(0x10009, text);  // no such mark
    EXPECT_EQ(text, L"kept");
    list.QueryMarkBegin(0x10002, text);  // an answer that does not parse
    EXPECT_EQ(text, L"kept");
}

// One thread rebuilds both lists while another looks buses and marks up.
TEST(ChoiceListsThreads, LookUpsWhileAnotherThreadRebuilds) {
    FakeProject project;
    ScriptedNode owner{project, 6, L"Statistics", kMarkClientInfo};
    ScriptedNode marks{project, 1, L"Mark", kMarkClientInfo};
    ScriptedNode probe{project, 101, L"Probe"};
    SubscribeBoth(owner, marks);
    // Captures nothing, so it can run on the rebuilding thread without sharing state with the
    // reader.
    marks.handler = [](const MessageRecord& r, const std::wstring& name) {
        if (name == L"OV_MSG_MARK_GET_LIST")
            *r.first.AsPointer<std::wstring>() =
                L"<LIST><GROUP NAME=\"BASE\" ID=\"1\"><ITEM GROUP=\"BASE\" NAME=\"M1\" "
                L"ID=\"65537\"/></GROUP></LIST>";
    };
    auto bus = Bus(L"Bus0", 7);
    // The link is made before the thread starts and stays unchanged, so the threads meet only
    // inside the lists and the nodes they ask.
    owner.WithInBuses([&](auto& ins) { ins.front()->connections.push_back({101, bus}); });
    CBusList buses;
    buses.SetOwner(&owner);
    CMarkList markList;
    markList.SetOwner(&owner);

    std::atomic<bool> stop{false};
    std::thread rebuilder([&] {
        for (int i = 0; i < 2000; ++i) {
            buses.RebuildBusList();
            markList.QueryMarkList();
        }
        stop = true;
    });
    int found = 0;
    while (!stop) {
        std::wstring type, child, text = buses.GetListText(), names = markList.GetNames();
        uint32_t id = 0;
        if (buses.GetBusType(7, type, child) && buses.FindBusId(L"Probe.Bus0", id)) ++found;
        // The result is left unchecked because the first query may not have run yet; the call is
        // here to overlap with a query.
        markList.FindMarkByFullName(L"BASE.M1", id);
        // A reader may see an empty list or the whole one, but never a half-built text.
        EXPECT_TRUE(text.empty() || text == L"Probe.Bus0");
        EXPECT_TRUE(names.empty() || names == L"BASE.M1");
    }
    // The thread uses the lists and the flag by reference, so it must end before they leave scope.
    rebuilder.join();
    EXPECT_GT(found, 0);
}

}  // namespace
