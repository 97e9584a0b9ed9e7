#include <gtest/gtest.h>

#include "Orvane/framework/InfoXml.h"
#include "Orvane/framework/tests/node_fixture.h"

using namespace Orvane3;

namespace {

// A node without a module that records what reaches it and ends the delivery there, as the
// built-in nodes do.
class RecordingNode : public CBaseDevice {
public:
    RecordingNode(uint32_t id, ProjectHost* host) {
        id_ = id;
        host_ = host;
        SetOpenFlag();
    }
    BOOL OnMessage(const MessageRecord& r) override {
        std::lock_guard<std::mutex> g(m);
        got.push_back(r);
        return TRUE;
    }
    std::vector<MessageRecord> Got() {
        std::lock_guard<std::mutex> g(m);
        return got;
    }
    std::mutex m;
    std::vector<MessageRecord> got;
};

constexpr int32_t Answer(int32_t peer) {
    return static_cast<int32_t>(peer | 0x80000000u);
}

TEST_F(NodeTest, MessagesGoToSubscribersByName) {
    auto a = Make(101, Info(Msg(L"OV_MSG_X", 130, L"NOT_IN") + Msg(L"OV_MSG_BACK", 131)));
    auto b = Make(102, Info(Msg(L"OV_MSG_X", 150, L"NOT_OUT") + Msg(L"OV_MSG_BACK", 151)));
    auto c = Make(103, Info(Msg(L"OV_MSG_X", 160)));  // declares it but is not linked
    Link(101, 102);
    const auto subs = a.node->Subscribers(130);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].node, 102u);
    EXPECT_EQ(subs[0].remoteId, 150u);
    EXPECT_TRUE(b.node->Subscribers(150).empty());   // NOT_OUT on 102, NOT_IN on 101
    EXPECT_EQ(b.node->Subscribers(151).size(), 1u);  // the other message goes both ways

    EXPECT_TRUE(a.node->GetCallBack()->PostDeviceMessage(130, 0, MessageArg::UInt32(42),
                                                         MessageArg::Int64(-5)));
    auto got = b.script->Received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 150u);  // the receiver's own local id
    EXPECT_EQ(got[0].first.AsUInt32(), 42u);
    EXPECT_EQ(got[0].second.AsInt64(), -5);
    EXPECT_GT(got[0].peer, 0);  // a token, never answered: a publish gets no answer
    EXPECT_TRUE(a.script->Received().empty());
    EXPECT_EQ(b.node->ReplyRoutes().Size(), 0u);
    EXPECT_TRUE(c.script->Received().empty());
    EXPECT_TRUE(project.modified);

    // Subscribing again delivers twice; dropping the node removes the emptied entry.
    EXPECT_TRUE(a.node->Subscribe(L"OV_MSG_X", 102, 150));
    EXPECT_FALSE(a.node->Subscribe(L"OV_MSG_NONE", 102, 150));
    a.node->GetCallBack()->PostDeviceMessage(130, 0, MessageArg::Void(), MessageArg::Void());
    EXPECT_EQ(b.script->ReceivedId(150).size(), 3u);
    EXPECT_EQ(a.node->SubscriptionEntryCount(), 2u);
    a.node->DropNode(102);
    EXPECT_EQ(a.node->SubscriptionEntryCount(), 0u);
    a.node->GetCallBack()->PostDeviceMessage(130, 0, MessageArg::Void(), MessageArg::Void());
    EXPECT_EQ(b.script->ReceivedId(150).size(), 3u);
}

TEST_F(NodeTest, DataMessagesFollowTheBusLinks) {
    const std::wstring update = L"OV_MSG_DATA_UPDATE";
    auto src = Make(101, Info(Msg(update, 110, L"NACK;NOT_IN") + OutBus(L"O", L"LOGIC", L"8")),
                    true, {{L"O", 7}});
    auto sink = Make(102, Info(Msg(update, 111, L"NACK;NOT_OUT") + InBus(L"I", L"LOGIC", L"8")));
    // Subscribed, but its input does not match the bus.
    auto unbound =
        Make(103, Info(Msg(update, 112, L"NACK;NOT_OUT") +
                       InBus(L"I", L"", L"", L"MATCHTYPE=\"TYPE_MATCH\" MATCHDATA=\"PLUG\"")));
    // Bound to the bus, but not subscribed to the message.
    auto deaf = Make(104, Info(InBus(L"I", L"LOGIC", L"8")));
    Link(101, 102);
    Link(101, 103);
    Link(101, 104);

    ASSERT_FALSE(sink.script->inputs.empty());
    EXPECT_EQ(sink.script->inputs.back(),
              L"<BUSES NAME=\"I\">\r\n<BUS ID=\"7\" CAPTION=\"O out\" TYPE=\"Info\" "
              L"TIP=\"O tip\"/>\r\n</BUSES>");
    EXPECT_EQ(unbound.script->inputs.back(), L"<BUSES NAME=\"I\">\r\n</BUSES>");
    EXPECT_EQ(src.node->OutBuses()[0]->Consumers(), (std::vector<uint32_t>{102, 104}));

    ICallBack* cb = src.node->GetCallBack();
    EXPECT_TRUE(cb->PostDeviceMessage(110, 0, MessageArg::UInt32(7), MessageArg::Int64(1000)));
    auto got = sink.script->Received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 111u);
    EXPECT_EQ(sink.node->ReplyRoutes().Size(), 0u);
    EXPECT_EQ(got[0].second.AsInt64(), 1000);
    EXPECT_TRUE(unbound.script->Received().empty());
    EXPECT_TRUE(deaf.script->Received().empty());

    // A data id no output bus carries reaches nobody and is still handled.
    EXPECT_TRUE(cb->PostDeviceMessage(110, 0, MessageArg::UInt32(8), MessageArg::Int64(1)));
    EXPECT_EQ(sink.script->Received().size(), 1u);
}

TEST_F(NodeTest, ReloadedOutputBusMovesItsConsumers) {
    const std::wstring update = L"OV_MSG_DATA_UPDATE";
    const std::wstring srcInfo = Info(Msg(update, 110, L"NACK;NOT_IN") + OutBus(L"O", L"LOGIC"));
    auto src = Make(101, srcInfo, true, {{L"O", 7}});
    auto sink = Make(102, Info(Msg(update, 111, L"NACK;NOT_OUT") + InBus(L"I", L"LOGIC")));
    Link(101, 102);
    // The module now writes the bus into another data set and asks its node to reload.
    {
        std::lock_guard<std::mutex> g(src.script->m);
        src.script->dataIds[L"O"] = 8;
    }
    ICallBack* cb = src.node->GetCallBack();
    EXPECT_TRUE(cb->PostDeviceMessage(8, 0, MessageArg::Void(), MessageArg::Void()));
    auto outs = src.node->OutBuses();
    ASSERT_EQ(outs.size(), 1u);  // the old record is pruned after the re-link
    EXPECT_EQ(outs[0]->DataId(), 8u);
    EXPECT_EQ(outs[0]->Consumers(), (std::vector<uint32_t>{102}));
    cb->PostDeviceMessage(110, 0, MessageArg::UInt32(8), MessageArg::Int64(5));
    cb->PostDeviceMessage(110, 0, MessageArg::UInt32(7), MessageArg::Int64(6));
    auto got = sink.script->Received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second.AsInt64(), 5);
    EXPECT_NE(sink.script->inputs.back().find(L"ID=\"8\""), std::wstring::npos);
}

TEST_F(NodeTest, AnswersFindTheirWayBack) {
    auto asker = Make(101, Info(Msg(L"OV_MSG_Q", 140) + Msg(L"OV_MSG_QA", 141, L"ASYN") +
                                Msg(L"OV_MSG_N", 142, L"NACK;ASYN")));
    auto answerer = Make(102, Info(Msg(L"OV_MSG_Q", 150) + Msg(L"OV_MSG_QA", 151, L"ASYN") +
                                   Msg(L"OV_MSG_N", 152, L"NACK;ASYN")));
    auto send = [&](uint32_t id, int32_t peer) {
        MessageRecord r;
        r.sender = 101;
        r.id = id;
        r.peer = peer;
        r.first = MessageArg::UInt32(1);
        project.PostToDevice(102, r);
    };

    // Synchronous, peer 7: the automatic answer carries 0x80000007.
    send(150, 7);
    auto back = asker.script->Received();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].peer, Answer(7));
    EXPECT_EQ(back[0].id, 150u);
    EXPECT_EQ(answerer.node->ReplyRoutes().Size(), 0u);

    // Asynchronous: answered from the delivery thread once the module returned.
    send(151, 9);
    ASSERT_TRUE(asker.script->WaitFor([](auto& s) { return s.received.size() == 2; }));
    EXPECT_EQ(asker.script->Received()[1].peer, Answer(9));
    EXPECT_NE(answerer.script->ReceivedId(151)[0].thread, std::this_thread::get_id());

    // NACK with ASYN: the module sees peer 0 and nothing comes back.
    send(152, 11);
    ASSERT_TRUE(answerer.script->WaitFor([](auto& s) { return s.received.size() == 3; }));
    answerer.node->WaitIdle();
    EXPECT_EQ(answerer.script->ReceivedId(152)[0].peer, 0);
    EXPECT_EQ(asker.script->Received().size(), 2u);

    // An explicit answer by the module replaces the automatic one, marked as an answer.
    answerer.script->onMessage = [&](const ReceivedMessage& r) {
        if (r.id == 150 && r.peer > 0)
            answerer.script->callback->PostDeviceMessage(
                150, Answer(r.peer), MessageArg::UInt32(77), MessageArg::Void());
        return TRUE;
    };
    send(150, 5);
    back = asker.script->Received();
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[2].peer, Answer(5));
    EXPECT_EQ(back[2].first.AsUInt32(), 77u);
}

TEST_F(NodeTest, NodeNotYetOpenSendsToTheProjectNode) {
    RecordingNode projectNode(0, &project.host);
    project.AddNode(&projectNode);
    auto early = Make(101, Info(Msg(L"OV_MSG_Y", 130)), /*open=*/false);
    EXPECT_TRUE(early.node->GetCallBack()->PostDeviceMessage(130, 4, MessageArg::UInt32(3),
                                                             MessageArg::Void()));
    auto got = projectNode.Got();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sender, 101u);
    EXPECT_EQ(got[0].id, 130u);
    EXPECT_GT(got[0].peer, 0);
    EXPECT_EQ(early.node->PendingReplies().Outstanding(4), 1u);

    // The answer to the token reaches the module as the answer to its own peer value.
    MessageRecord answer;
    answer.sender = 0;
    answer.id = 130;
    answer.peer = Answer(got[0].peer);
    early.node->SendMessage(answer);
    auto back = early.script->Received();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].peer, Answer(4));
    EXPECT_EQ(early.node->PendingReplies().Outstanding(4), 0u);
    project.RemoveNode(0);
}

TEST_F(NodeTest, AsynchronousDeliveriesWaitForTheNodeToOpen) {
    auto held = Make(102, Info(Msg(L"OV_MSG_RUN", 120, L"ASYN;NO_PARAM")), /*open=*/false);
    MessageRecord r;
    r.sender = 101;
    r.id = 120;
    project.PostToDevice(102, r);
    EXPECT_EQ(held.node->GetPendingCount(), 1u);
    EXPECT_TRUE(held.script->Received().empty());
    EXPECT_TRUE(held.node->Open());
    ASSERT_TRUE(held.script->WaitFor([](auto& s) { return !s.received.empty(); }));
    EXPECT_NE(held.script->Received()[0].thread, std::this_thread::get_id());
    project.frame.ServeUntil([&] { return held.node->GetPendingCount() == 0; });
    EXPECT_EQ(held.node->GetPendingCount(), 0u);

    // A node closed before it was opened runs its held deliveries, then releases the module.
    auto never = Make(103, Info(Msg(L"OV_MSG_RUN", 120, L"ASYN;NO_PARAM")), /*open=*/false);
    project.PostToDevice(103, r);
    never.node->Close(FALSE);
    EXPECT_EQ(never.script->Received().size(), 1u);
    EXPECT_EQ(never.script->releases, 1);
}

TEST_F(NodeTest, NodeWithoutModuleHandlesAsynchronousMessagesItself) {
    // The project node has no module: a run message declared ASYN must neither call a
    // missing module nor leave a delivery behind that never ends.
    struct Bare : CBaseDevice {
        Bare(ProjectHost* host) {
            id_ = 0;
            host_ = host;
        }
    } bare(&project.host);
    InfoDocument info;
    ASSERT_TRUE(info.Load(Info(Msg(L"OV_MSG_PROJECT_RUN", 120, L"ASYN;NO_PARAM"))));
    bare.ReadMessageTable(info);
    MessageRecord r;
    r.sender = 101;
    r.id = 120;
    r.peer = 3;
    EXPECT_FALSE(bare.SendMessage(r));
    EXPECT_EQ(bare.GetPendingCount(), 0u);
    EXPECT_EQ(bare.ReplyRoutes().Size(), 0u);
}

TEST_F(NodeTest, ReloadedTableIsLinkedOnce) {
    auto a = Make(101, Info(Msg(L"OV_MSG_X", 130, L"NOT_IN")));
    auto b = Make(102, Info(Msg(L"OV_MSG_X", 150, L"NOT_OUT")));
    Link(101, 102);
    // 102 changes its table (the message gets another id) and asks to be linked again.
    b.script->info = Info(Msg(L"OV_MSG_X", 155, L"NOT_OUT"));
    b.node->GetCallBack()->PostDeviceMessage(7, 0, MessageArg::Void(), MessageArg::Void());
    a.node->GetCallBack()->PostDeviceMessage(130, 0, MessageArg::Void(), MessageArg::Void());
    auto got = b.script->Received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 155u);
}

}  // namespace
