// Deliveries on many threads at once, with the user-interface thread serving the main frame
// and asking the nodes for their state meanwhile.  Every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "Orvane/framework/tests/node_fixture.h"

using namespace Orvane3;
using namespace std::chrono_literals;

namespace {

// Ends the test program when a step hangs, rather than waiting for the test time-out.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit) {
        thread_ = std::thread([this, limit] {
            std::unique_lock<std::mutex> g(m_);
            if (!cv_.wait_for(g, limit, [this] { return done_; })) {
                std::fprintf(stderr, "deadlock: the test did not finish in time\n");
                std::abort();
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> g(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// The answer's synchronous chain runs on the delivery thread and opens a view (a blocking
// hop to the user-interface thread) while the user-interface thread asks the answering node
// for its pending deliveries.
TEST_F(NodeTest, AnswerChainReachingTheMainFrameDoesNotBlockThePendingCount) {
    Watchdog dog(30s);
    auto asker = Make(101, Info(Msg(L"OV_MSG_Q", 140, L"ASYN")));
    auto answerer = Make(102, Info(Msg(L"OV_MSG_Q", 150, L"ASYN")));
    std::atomic<bool> viewOpened{false};
    asker.script->onMessage = [&](const ReceivedMessage& r) {
        if (r.peer < 0) {
            IView* view = nullptr;
            asker.script->Callback()->OpenView(L"<VIEW GUID=\"{X}\"/>", &view);
            viewOpened = true;
        }
        return TRUE;
    };
    project.frame.onOpenView = [&] {
        // The delivery thread is blocked in the hop right now.
        EXPECT_EQ(answerer.node->GetPendingCount(), 1u);
        std::wstring state;
        answerer.node->GetStateText(state);
    };
    MessageRecord r;
    r.sender = 101;
    r.id = 150;
    r.peer = 7;
    project.PostToDevice(102, r);
    // The user-interface thread asks while the answer chain waits for it.
    ASSERT_TRUE(
        asker.script->WaitFor([](auto& s) { return s.inside == 1 && !s.received.empty(); }));
    EXPECT_LE(answerer.node->GetPendingCount(), 1u);
    ASSERT_TRUE(project.frame.ServeUntil([&] { return answerer.node->GetPendingCount() == 0; }));
    EXPECT_TRUE(viewOpened);
    EXPECT_EQ(project.frame.opened.size(), 1u);
}

// Closing waits for a delivery that is still running and keeps serving it meanwhile.
TEST_F(NodeTest, CloseWaitsForRunningDeliveriesWhileServingTheMainFrame) {
    Watchdog dog(30s);
    auto node = Make(
        102, Info(Msg(L"OV_MSG_RUN", 120, L"ASYN;NO_PARAM") +
                  Msg(L"OV_MSG_PROJECT_RUN", 121, L"ASYN") + Msg(L"OV_MSG_PROJECT_STOP", 122)));
    std::promise<void> stop;
    std::shared_future<void> stopped = stop.get_future().share();
    node.script->onMessage = [&](const ReceivedMessage& r) {
        if (r.id == 120) {
            stopped.wait_for(10s);  // a long capture loop, ended by the stop message
            IView* v = nullptr;
            node.script->Callback()->OpenView(L"<VIEW GUID=\"{Y}\"/>", &v);
        }
        if (r.id == 122) stop.set_value();
        return TRUE;
    };
    MessageRecord r;
    r.sender = 101;
    r.id = 120;
    project.PostToDevice(102, r);
    ASSERT_TRUE(node.script->WaitFor([](auto& s) { return s.inside == 1; }));
    node.node->Close(TRUE);
    EXPECT_EQ(node.script->releases, 1);
    EXPECT_EQ(node.script->inside, 0);
    EXPECT_EQ(project.frame.opened.size(), 1u);
    EXPECT_EQ(node.node->GetPendingCount(), 0u);
}

// Publishers on several threads while the user-interface thread relinks the nodes and asks
// them for their state.
TEST_F(NodeTest, PublishingWhileLinksChange) {
    Watchdog dog(60s);
    auto a = Make(101,
                  Info(Msg(L"OV_MSG_X", 130, L"NOT_IN") + Msg(L"OV_MSG_A", 131, L"ASYN;NOT_IN") +
                       OutBus(L"O", L"LOGIC") + Msg(L"OV_MSG_DATA_UPDATE", 132, L"NACK;NOT_IN")),
                  true, {{L"O", 3}});
    auto b =
        Make(102, Info(Msg(L"OV_MSG_X", 150, L"NOT_OUT") + Msg(L"OV_MSG_A", 151, L"ASYN;NOT_OUT") +
                       InBus(L"I", L"LOGIC") + Msg(L"OV_MSG_DATA_UPDATE", 152, L"NACK;NOT_OUT")));
    b.script->onMessage = [&](const ReceivedMessage& m) {
        if (m.id == 151) {
            std::wstring name;
            b.script->Callback()->PostDeviceMessage(0, 0, MessageArg::OutText(&name),
                                                    MessageArg::Void());
            b.script->Callback()->PostDeviceMessage(12, 0, MessageArg::Void(), MessageArg::Void());
        }
        return TRUE;
    };
    const uint32_t link = Link(101, 102);
    std::atomic<bool> go{true};
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t) {
        senders.emplace_back([&, t] {
            ICallBack* cb = a.node->GetCallBack();
            for (int i = 0; i < 200 && go; ++i) {
                const uint32_t id = 130 + (i + t) % 3;
                cb->PostDeviceMessage(id, i, MessageArg::UInt32(3), MessageArg::Int64(i));
            }
        });
    }
    for (int i = 0; i < 50; ++i) {
        CDeviceLink* l = project.links.FindLink(link);
        l->SetEnds(i % 2 ? 101 : kUnsetEnd, 102, LINK_VTYPE_FULL);
        std::wstring state;
        b.node->GetStateText(state);
        b.node->GetPendingCount();
        project.frame.ServeUntil([] { return true; }, 1ms);
    }
    go = false;
    // Senders may be blocked in a hop to this thread: serve until they are done.
    std::atomic<int> finished{0};
    std::thread joiner([&] {
        for (auto& s : senders) s.join();
        finished = 1;
        project.frame.WakePump();
    });
    ASSERT_TRUE(project.frame.ServeUntil([&] { return finished == 1; }, 20s));
    joiner.join();
    b.node->WaitIdle();
    EXPECT_EQ(b.node->GetPendingCount(), 0u);
}

}  // namespace
