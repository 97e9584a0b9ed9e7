/*
 * Checks the link table: which links it accepts, what linking does to the nodes at both ends, and
 * how link ids are given out. A link comes from an XML text or from CreateLink; once both ends
 * name nodes, the nodes subscribe to each other's messages, and cutting the link undoes that.
 * Besides the user's links there are implicit ones across transparent nodes and automatic ones to
 * the built-in nodes 0 to 2. The tests look at the link records and at the nodes' subscriber
 * lists.
 */
#include <gtest/gtest.h>

#include "Orvane/framework/tests/node_fixture.h"

using namespace Orvane3;

namespace {

// The ends are 64-bit and signed so that both a node id and -1, the unset end, can be written.
std::wstring LinkText(int64_t from, int64_t to, int vtype = 7) {
    return L"<ITEM TYPE=\"LINK\" VTYPE=\"" + std::to_wstring(vtype) + L"\" FROM=\"" +
           std::to_wstring(from) + L"\" TO=\"" + std::to_wstring(to) + L"\" />";
}

class LinkTest : public NodeTest {
protected:
    // A link record without ends, as the configuration view makes one.
    uint32_t NewLink() {
        // Making the record does not move the id counter on; that is a call of its own and must
        // follow each new record.
        CDeviceLink* l = project.links.NewLinkRecord();
        project.links.IncrementLinkId();
        return l->id;
    }
    // The pointers belong to the table, so they must not be used after a call that may remove
    // links.
    std::vector<const CDeviceLink*> LinksOfType(uint32_t vtype) {
        std::vector<const CDeviceLink*> r;
        for (const auto& [id, l] : project.links.Links())
            if (l->vtype == vtype) r.push_back(l.get());
        return r;
    }
};

TEST_F(LinkTest, RefusesSelfLinksCyclesAndDuplicates) {
    for (uint32_t id : {101, 102, 103}) Make(id, Info(L""));
    CLinkTable& links = project.links;
    const uint32_t first = Link(101, 102);
    EXPECT_EQ(first, kFirstLinkId);
    EXPECT_EQ(Link(102, 103), kFirstLinkId + 1);

    const uint32_t third = NewLink();
    // Each text is tried on the third link while 101 -> 102 -> 103 is in place, so 103 -> 101
    // would close a cycle and 101 -> 102 repeat a link.
    const struct {
        const char* name;
        std::wstring text;
        BOOL accepted;
    } cases[] = {
        {"self", LinkText(101, 101), FALSE},
        {"closes a cycle", LinkText(103, 101), FALSE},
        {"no cycle", LinkText(101, 103), TRUE},
        {"duplicate", LinkText(101, 102), FALSE},
        {"duplicate of a cut link kind", LinkText(101, 102, 1), TRUE},
        {"unset end", LinkText(-1, 101), TRUE},
        {"unset ends default", L"<ITEM TYPE=\"LINK\"/>", TRUE},
        {"malformed", L"<ITEM FROM=\"101\"", FALSE},
        {"unreadable end", L"<ITEM FROM=\"1x\" TO=\"102\"/>", FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Validation only judges: the accepted texts leave the record as it was, as its unset end
        // shows further down.
        EXPECT_EQ(links.ValidateLink(third, c.text), c.accepted);
    }
    // A refused update changes nothing; an accepted one links.
    EXPECT_FALSE(links.UpdateLink(third, LinkText(103, 101)));
    EXPECT_EQ(links.FindLink(third)->from, kUnsetEnd);
    EXPECT_TRUE(links.UpdateLink(third, LinkText(101, 103)));
    EXPECT_EQ(links.FindLink(third)->text,
              L"<ITEM TYPE=\"LINK\" VTYPE=\"7\" FROM=\"101\" TO=\"103\" />");
    EXPECT_FALSE(links.UpdateLink(101, LinkText(101, 103)));        // a node id
    EXPECT_FALSE(links.UpdateLink(0x1FFFF00, LinkText(101, 103)));  // no such link
    // The refused link returns 0 and leaves no record behind, so the count below stays at 3.
    EXPECT_EQ(links.CreateLink(103, 101), 0u);
    EXPECT_EQ(links.Links().size(), 3u);
}

TEST_F(LinkTest, LoadingUnchangedEndsDoesNothing) {
    auto a = Make(101, Info(Msg(L"OV_MSG_X", 130)));
    auto b = Make(102, Info(Msg(L"OV_MSG_X", 150)));
    const uint32_t id = Link(101, 102);
    CDeviceLink* l = project.links.FindLink(id);
    EXPECT_EQ(l->state, LINK_STATE_FORWARD | LINK_STATE_BACKWARD);
    // Node 999 does not exist; its entry serves as a marker that a relink would remove, because
    // relinking rebuilds the subscriptions.
    a.node->Subscribe(L"OV_MSG_X", 999, 1);  // would be undone by a relink
    EXPECT_FALSE(l->Load(LinkText(101, 102)));
    // One subscriber is node 102 through the link, the other is the marker.
    EXPECT_EQ(a.node->Subscribers(130).size(), 2u);
    EXPECT_FALSE(l->Load(LinkText(-1, 102)));        // changed, but one end names no node
    EXPECT_EQ(a.node->Subscribers(130).size(), 1u);  // only the foreign entry is left
    EXPECT_EQ(l->state, 0u);
    EXPECT_TRUE(b.node->Subscribers(150).empty());
}

TEST_F(LinkTest, TransparentNodesGetImplicitLinksAcross) {
    auto a = Make(101, Info(Msg(L"OV_MSG_X", 130, L"NOT_IN")));
    Make(102, Info(L"", /*transparent=*/true));
    auto c = Make(103, Info(Msg(L"OV_MSG_X", 160, L"NOT_OUT")));
    const uint32_t ab = NewLink(), bc = NewLink();
    ASSERT_TRUE(project.links.UpdateLink(ab, LinkText(101, 102)));
    // With only one side linked, nothing lies across the transparent node yet.
    EXPECT_TRUE(LinksOfType(LINK_VTYPE_IMPLICIT).empty());
    ASSERT_TRUE(project.links.UpdateLink(bc, LinkText(102, 103)));
    auto implicit = LinksOfType(LINK_VTYPE_IMPLICIT);
    ASSERT_EQ(implicit.size(), 1u);
    EXPECT_EQ(implicit[0]->from, 101u);
    // The implicit link joins the nodes on either side of 102, so 101 gets 103 as its subscriber
    // without a link of the user's.
    EXPECT_EQ(implicit[0]->to, 103u);
    EXPECT_GE(implicit[0]->id, kFirstLinkId);
    EXPECT_LE(implicit[0]->id, kLastLinkId);
    ASSERT_EQ(a.node->Subscribers(130).size(), 1u);
    EXPECT_EQ(a.node->Subscribers(130)[0].node, 103u);
    // Implicit links are left out of the cycle check.
    EXPECT_FALSE(project.links.WouldCycle(implicit[0]->id, 103, 101));

    // Cutting 101 -> 102 cuts the implicit link; its record does not linger without ends.
    ASSERT_TRUE(project.links.RemoveLink(ab));
    EXPECT_TRUE(LinksOfType(LINK_VTYPE_IMPLICIT).empty());
    EXPECT_TRUE(LinksOfType(LINK_VTYPE_CUT).empty());
    EXPECT_TRUE(a.node->Subscribers(130).empty());
    a.node->GetCallBack()->PostDeviceMessage(130, 0, MessageArg::Void(), MessageArg::Void());
    // The post finds no subscriber, so node 103 receives nothing.
    EXPECT_TRUE(c.script->Received().empty());
}

TEST_F(LinkTest, AutomaticLinksToBuiltinNodes) {
    for (uint32_t id : {0, 1, 2}) Make(id, Info(Msg(L"OV_MSG_PROJECT_RUN", 120 + id, L"ASYN")));
    auto user = Make(101, Info(Msg(L"OV_MSG_PROJECT_RUN", 200, L"ASYN")));
    // Automatic links are not made along with the node; they need this call.
    project.links.MakeAutomaticLinks(101);
    std::vector<uint32_t> autoIds;
    for (const auto& [id, l] : project.links.Links()) {
        EXPECT_GE(id, kFirstAutoLinkId);
        EXPECT_EQ(l->from, 101u);
        autoIds.push_back(id);
    }
    // One link goes to each built-in node, and the three ids follow one another.
    ASSERT_EQ(autoIds.size(), 3u);
    EXPECT_EQ(autoIds[1], autoIds[0] + 1);
    EXPECT_EQ(autoIds[2], autoIds[0] + 2);
    // Node 0 now has a subscriber to its run message.
    EXPECT_EQ(project.FindDevice(0)->Subscribers(120).size(), 1u);

    // Removing the node: its automatic links go, the built-ins forget it.
    project.links.UnlinkNode(101);
    // UnlinkNode clears the node's end but keeps the records, so the automatic links have to be
    // removed by a second call.
    project.links.RemoveAutomaticLinks(101);
    EXPECT_TRUE(project.links.Links().empty());
    EXPECT_TRUE(project.FindDevice(0)->Subscribers(120).empty());

    // A reset restarts the link ids but not the automatic ones.
    Link(101, 0);
    project.links.Reset();
    EXPECT_EQ(project.links.NextLinkId(), kFirstLinkId);
    project.links.MakeAutomaticLinks(101);
    // The new automatic ids go on after the last one used before the reset, so an old id cannot
    // come to mean another link.
    EXPECT_GT(project.links.Links().begin()->first, autoIds[2]);
    (void)user;
}

TEST_F(LinkTest, RemovingANodeLeavesItsLinksWithAnUnsetEnd) {
    for (uint32_t id : {101, 102, 103}) Make(id, Info(L""));
    const uint32_t in = Link(101, 102), out = Link(102, 103);
    // Only the end that named 102 is unset; the other end keeps its node, and the record stays in
    // the table.
    project.links.UnlinkNode(102);
    EXPECT_EQ(project.links.FindLink(in)->from, 101u);
    EXPECT_EQ(project.links.FindLink(in)->to, kUnsetEnd);
    EXPECT_EQ(project.links.FindLink(out)->from, kUnsetEnd);
    EXPECT_EQ(project.links.FindLink(out)->to, 103u);
}

TEST_F(LinkTest, CanConnectAsksRulesAndMessages) {
    Make(101, Info(OutBus(L"O", L"LOGIC") + Msg(L"OV_MSG_X", 130)), true, {{L"O", 1}});
    Make(102, Info(InBus(L"I", L"", L"", L"MATCHTYPE=\"TYPE_MATCH\" MATCHDATA=\"LOGIC\"")));
    Make(103, Info(InBus(L"I", L"LOGIC", L"", L"MATCHTYPE=\"TYPE_MATCH\" MATCHDATA=\"PLUG\"") +
                   Msg(L"OV_MSG_X", 140)));
    // 1 means that a bus rule matches, 2 that only a message name is shared, and 0 that there is
    // nothing to connect, as with the unknown node 999.
    EXPECT_EQ(project.links.CanConnect(101, 102), 1);
    // A direct type match does not count here, only the rule.
    EXPECT_EQ(project.links.CanConnect(101, 103), 2);
    EXPECT_EQ(project.links.CanConnect(101, 999), 0);
    // Asking must not create a link.
    EXPECT_TRUE(project.links.Links().empty());
}

TEST_F(LinkTest, LinkIdsWrapWithinTheirRangeAndSkipUsedOnes) {
    for (uint32_t id : {101, 102, 103}) Make(id, Info(L""));
    CLinkTable& links = project.links;
    EXPECT_EQ(Link(101, 102), kFirstLinkId);
    links.SetNextLinkIdForTest(kLastLinkId);
    // The last id is still given out; the counter wraps only after it.
    EXPECT_EQ(Link(102, 103), kLastLinkId);
    EXPECT_EQ(links.NextLinkId(), kFirstLinkId + 1);  // kFirstLinkId is still in use
}

TEST_F(LinkTest, SaveOrderOfTheLinkGraph) {
    for (uint32_t id : {101, 102, 103}) Make(id, Info(L""));
    const uint32_t l0 = Link(101, 102), l1 = Link(102, 103);
    project.links.MakeAutomaticLinks(103);  // automatic links join the graph too
    LinkEdges edges = project.links.Edges(kUnsetEnd, 0, 0);
    std::list<uint32_t> order;
    GraphicAnalyser g;
    ASSERT_TRUE(g.Analyse(edges, order));
    const std::vector<uint32_t> got(order.begin(), order.end());
    // Each link follows both of its end nodes: l0 comes right after 102, and l1 right after 103.
    // Only the first five entries are compared, which leaves room for what the automatic links
    // add.
    EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.begin() + 3),
              (std::vector<uint32_t>{101, 102, l0}));
    EXPECT_EQ(got[3], 103u);
    EXPECT_EQ(got[4], l1);
}

}  // namespace
