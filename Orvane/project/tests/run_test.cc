// Run and stop through node 0, with modules whose run ends only on the stop.
#include <gtest/gtest.h>

#include "Orvane/project/tests/project_fixture.h"

namespace {

using namespace std::chrono_literals;

class RunTest : public ProjectTest {
protected:
    // Serves the frame until the run state is idle again.
    bool WaitIdle() {
        return frame.ServeUntil([this] { return project->GetRunState() <= Orvane3::RUN_READY; },
                                10s);
    }
};

TEST_F(RunTest, RunStateGoesReadyRunningStoppingReady) {
    EXPECT_EQ(project->GetRunState(), Orvane3::RUN_INIT);
    EXPECT_FALSE(project->Run());  // nobody would run
    const uint32_t source = Add(project.get(), kSource);
    ProjectModuleState* s = State(project.get(), source);
    EXPECT_EQ(project->GetRunState(), Orvane3::RUN_READY);
    EXPECT_FALSE(project->Stop());

    ASSERT_TRUE(project->Run());
    EXPECT_EQ(project->GetRunState(), Orvane3::RUN_RUNNING);
    ASSERT_TRUE(s->WaitFor([](auto& m) { return m.runs == 1; }));
    EXPECT_FALSE(project->Run());  // only once per run

    // A pause passes node 0 to its subscribers and leaves the state.
    Orvane3::MessageRecord pause;
    pause.id = PROJECT_MSG_PAUSE;
    project->PostToDevice(0, pause);
    EXPECT_EQ(project->GetRunState(), Orvane3::RUN_RUNNING);

    ASSERT_TRUE(project->Stop());
    EXPECT_FALSE(project->Stop());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(project->GetRunState(), Orvane3::RUN_READY);
    EXPECT_EQ(s->runsEnded, 1);
    EXPECT_EQ(project->GetPendingCount(), 0u);
    EXPECT_EQ(view.Modes(), (std::vector<int>{1, 0}));  // told once each way
}

TEST_F(RunTest, StateStaysStoppingWhileARunIsStillBusy) {
    const uint32_t source = Add(project.get(), kSource);
    ProjectModuleState* s = State(project.get(), source);
    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(s->WaitFor([](auto& m) { return m.runs == 1; }));
    // The stop reaches node 0 but not yet the module: its run goes on.
    Orvane3::MessageRecord stop;
    stop.id = PROJECT_MSG_STOP;
    CBaseDevice* node0 = project->FindDevice(0);
    node0->DropSubscriber(source);
    project->PostToDevice(0, stop);
    EXPECT_EQ(project->GetRunState(), Orvane3::RUN_STOPPING);
    EXPECT_EQ(project->GetRunState(), Orvane3::RUN_STOPPING);
    {
        std::lock_guard<std::mutex> g(s->m);
        s->stopRequested = true;
        s->changed.notify_all();
    }
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(project->GetRunState(), Orvane3::RUN_INIT);  // no subscriber is left
    EXPECT_EQ(view.Modes(), (std::vector<int>{1, 0}));
}

TEST_F(RunTest, NodeZeroHandlesEveryMessageItself) {
    // Node 0 has no module: whatever reaches it ends there, synchronous or not.
    for (uint32_t id : {100u, 101u, 120u, 121u, 122u, 130u, 140u, 141u, 999u}) {
        Orvane3::MessageRecord r;
        r.id = id;
        r.sender = 101;
        EXPECT_TRUE(project->FindDevice(0)->SendMessage(r));
    }
    EXPECT_EQ(project->GetPendingCount(), 0u);
    ASSERT_TRUE(WaitIdle());
}

TEST_F(RunTest, RepeatedRunsWithAsynchronousDataDeliveriesEndEveryTime) {
    const uint32_t source = Add(project.get(), kSource);
    const uint32_t sink = Add(project.get(), kSink);
    ASSERT_NE(project->CreateLink(source, sink), 0u);
    ProjectModuleState* s = State(project.get(), source);
    ProjectModuleState* k = State(project.get(), sink);
    for (int round = 1; round <= 3; ++round) {
        ASSERT_EQ(project->GetRunState(), Orvane3::RUN_READY);
        ASSERT_TRUE(project->Run());
        ASSERT_TRUE(k->WaitFor([&](auto& m) { return m.updatesReceived >= 5 * round; }));
        // The periodic refresh goes on meanwhile.
        project->RefreshState(nullptr);
        ASSERT_TRUE(project->Stop());
        ASSERT_TRUE(WaitIdle()) << "round " << round;
        EXPECT_EQ(s->runsEnded, round);
    }
    // Every delivery has ended by now.
    ASSERT_TRUE(frame.ServeUntil([this] { return project->GetPendingCount() == 0; }, 10s));
    std::lock_guard<std::mutex> g(k->m);
    EXPECT_EQ(k->updatesReceived, s->updatesSent);
}

TEST_F(RunTest, ClosingARunningProjectStopsItFirst) {
    const uint32_t source = Add(project.get(), kSource);
    ProjectModuleState* s = State(project.get(), source);
    ASSERT_TRUE(project->Run());
    ASSERT_TRUE(s->WaitFor([](auto& m) { return m.runs == 1; }));
    const auto start = std::chrono::steady_clock::now();
    project->Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // not the module's own limit
    EXPECT_EQ(project->NodeCount(), 0u);
}

}  // namespace
