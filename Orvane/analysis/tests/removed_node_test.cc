// The mark and alias nodes of a real project (COVProject with its built-in nodes) forget a node
// that goes: its mark group subscriptions and the alias tables it held, whether the user
// removes it or a new project takes its place, whose nodes then have its ids again.  (Its
// trigger mark goes too: mark_node_test, which has a data manager for it.)
#include <gtest/gtest.h>

#include "Orvane/analysis/AliasDevice.h"
#include "Orvane/analysis/MarkDevice.h"
#include "testsupport/ProjectFixture.h"

namespace {

using namespace Orvane3;

class RemovedNode : public ProjectTest {
protected:
    void Send(uint32_t sender, uint32_t target, uint32_t id, MessageArg first,
              MessageArg second = MessageArg::Void()) {
        MessageRecord r;
        r.sender = sender;
        r.id = id;
        r.first = first;
        r.second = second;
        project->PostToDevice(target, r);
    }
    // What a waveform view asks of the two nodes.
    void SubscribeEverything(uint32_t node) {
        Send(node, 1, MARK_MSG_SUBSCRIBE_GROUP_LIST,
             MessageArg::Text(L"<LIST><ITEM ID=\"1\" TYPE=\"0\"/></LIST>"));
        IAliasChart* chart = nullptr;
        Send(node, 3, ALIAS_MSG_SUBSCRIBE, MessageArg::UInt32(1),
             MessageArg::Pointer(VP_VOID, &chart));
    }
    // The first mark after 0 s among the sender's subscriptions (0xDEADBEEF: no answer).
    uint32_t NextMark(uint32_t sender) {
        uint32_t found = 0xDEADBEEF;
        Send(sender, 1, MARK_MSG_GET_NEXT, MessageArg::Double(0), MessageArg::OutUInt32(&found));
        return found;
    }
    COVAliasDevice& Aliases() { return *dynamic_cast<COVAliasDevice*>(project->FindDevice(3)); }
    // Whether the alias table 1 ("CHART_1") is still there after the manager's delete.
    bool TableOneStays() {
        Aliases().DeleteListChart();
        std::wstring list;
        Send(5, 3, ALIAS_MSG_GET_LIST, MessageArg::OutText(&list));
        return list.find(L"CHART_1") != std::wstring::npos;
    }
};

TEST_F(RemovedNode, TheMarkAndAliasNodesForgetARemovedNode) {
    ASSERT_NE(dynamic_cast<COVMarkDevice*>(project->FindDevice(1)), nullptr);
    Aliases().AddChartFromList();  // CHART_1, the manager's table
    const uint32_t view = Add(project.get(), kSink);
    SubscribeEverything(view);
    EXPECT_EQ(NextMark(view), 0x10001u) << "BASE.M1, for the subscribed view";
    EXPECT_TRUE(TableOneStays()) << "a table a view holds stays";

    ASSERT_TRUE(project->RemoveItem(view));
    EXPECT_EQ(NextMark(view), 0xDEADBEEFu) << "no subscriptions left for a removed node";
    EXPECT_FALSE(TableOneStays()) << "nobody holds the table any more";
}

TEST_F(RemovedNode, ANewProjectsNodesDoNotInheritTheOldOnesSubscriptions) {
    Aliases().AddChartFromList();
    const uint32_t view = Add(project.get(), kSink);
    SubscribeEverything(view);
    project->Reset();
    const uint32_t again = Add(project.get(), kSink);
    ASSERT_EQ(again, view) << "the new project's node has the old id";
    EXPECT_EQ(NextMark(again), 0xDEADBEEFu);
    EXPECT_FALSE(TableOneStays());
}

}  // namespace
