// The network side in this process: a server over fake devices on a free loopback port.
#include <gtest/gtest.h>

#include <thread>

#include "Devices/Logic/Tessaly/NetServer.h"
#include "Devices/Logic/Tessaly/tests/fakes.h"
#include "Devices/Logic/Tessaly/tests/raw_client.h"
#include "Devices/Logic/Tessaly/tests/xml_reading.h"

using namespace tessaly_test;

namespace {

// Runs the server on its own thread for each test, with two fake devices whose keys are 7 and 9.
// SetUp does not scan, so a test that needs the devices sends UPDATE first. The thread uses the
// members through this, so TearDown must join it before the fixture goes away.
struct Server : ::testing::Test {
    FakeWorld world{1, 1};
    platform::Event started{false, false};
    // Set from the start, so TearDown sends no STOP when no server has cleared it.
    platform::Event stopped{true, true};
    std::atomic<uint16_t> port{0};
    std::thread thread;

    void SetUp() override {
        world.Plug(0, 7, 0, Block(4622));
        world.Plug(0, 9, 0, Block(32));
        tessaly::NetworkOptions options;
        // Port 0 lets the system choose a free port; the server reports the chosen one through
        // port.
        options.port = 0;
        options.makeRegistry = [this] { return world.registry; };
        // The options are captured by value because SetUp returns while the thread still runs.
        thread = std::thread([this, options] {
            tessaly::RunNetworkThread(started, stopped, options, nullptr, &port);
        });
        // The port is read only after this event; before it, the value may still be 0.
        ASSERT_TRUE(started.Wait(5000));
        ASSERT_NE(port.load(), 0);
    }
    void TearDown() override {
        // A test may have stopped the server itself, and then nobody is left to take the command.
        if (!stopped.IsSet()) {
            RawClient c(port);
            c.Send(R"(<COMMAND VALUE="STOP"/>)");
        }
        EXPECT_TRUE(stopped.Wait(5000));
        // Destroying a thread that is still joinable ends the whole process, so the join cannot be
        // left out.
        if (thread.joinable()) thread.join();
    }
};

}  // namespace

TEST_F(Server, AnswersCommandsSplitAcrossSegmentsOrSharingOne) {
    RawClient c(port);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.Send(R"(<COMMAND VALUE="UPDATE"/>)"));
    EXPECT_TRUE(c.Silent(200)) << "UPDATE alone answers nothing";
    // One command in three segments.
    for (const char* part : {R"(<COMMAND VA)", R"(LUE="LI)", R"(ST"/>)"}) {
        ASSERT_TRUE(c.Send(part));
        // Without a pause TCP may deliver the three pieces together and the split would go
        // untested.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_EQ(Fields(c.Reply(), L"/DEVICE_LIST/DEVICE_ID"),
              (std::vector<std::wstring>{L"7", L"9"}));
    // Several in one segment, the last cut off: the whole ones run as one batch now, the
    // cut one with the next segment.
    ASSERT_TRUE(
        c.Send(R"(<COMMAND VALUE="LIST"/><COMMAND VALUE="LOCK" ID="7"/><COMMAND VALUE="INF)"));
    // The batch gives one reply, that of its last command: the root is DEVICE_LOCK and the list is
    // not sent.
    EXPECT_EQ(Field(c.Reply(), L"/DEVICE_LOCK/ID"), L"7");
    ASSERT_TRUE(c.Send(R"(O" ID="7"/>)"));
    EXPECT_EQ(Field(c.Reply(), L"/DEVICE_INFO/ISUSING"), L"1");
}

TEST_F(Server, ADeviceLockedByOneClientIsRefusedToAnother) {
    RawClient a(port), b(port);
    a.Send(R"(<COMMAND VALUE="UPDATE"/><COMMAND VALUE="LOCK" ID="9"/>)");
    EXPECT_EQ(Field(a.Reply(), L"/DEVICE_LOCK/ID"), L"9");
    b.Send(R"(<COMMAND VALUE="LOCK" ID="9"/>)");
    std::string refused = b.Reply();
    EXPECT_EQ(RootName(refused), L"DEVICE_LOCK");
    EXPECT_EQ(Field(refused, L"/DEVICE_LOCK/ID"), L"<none>");
    b.Send(R"(<COMMAND VALUE="UNLOCK" ID="9"/>)");  // no owner: any holder of the key frees it
    EXPECT_EQ(Field(b.Reply(), L"/DEVICE_UNLOCK/ID"), L"9");
}

TEST_F(Server, BadInputNeitherCrashesNorCostsStateNorClosesTheConnection) {
    RawClient c(port);
    c.Send(R"(<COMMAND VALUE="UPDATE"/><COMMAND VALUE="LOCK" ID="7"/>)");
    // The lock is what the inputs below try to lose, so without it the last check would prove
    // nothing.
    ASSERT_EQ(Field(c.Reply(), L"/DEVICE_LOCK/ID"), L"7");
    // The first text needs its explicit length of 9 because it starts with a zero byte, where a
    // plain C string would end.
    const std::string bad[] = {
        std::string("\x00\xff\xfe<<<>>>", 9),
        R"(<COMMAND VALUE="LOCK"/>)",
        R"(<?xml version="1.0"?><COMMAND VALUE="UNLOCK" ID="7"/>)",
        "</ROOT><COMMAND VALUE=\"UNLOCK\" ID=\"7\"/><ROOT>",
        "<COMMAND VALUE=\"" + std::string(20000, 'A'),  // oversized, never closed
    };
    for (const auto& b : bad) {
        ASSERT_TRUE(c.Send(b));
        EXPECT_TRUE(c.Silent(150));
    }
    // The opening quote and bracket close the oversized command left open above, so that INFO is
    // read as a command of its own.
    c.Send(R"("/><COMMAND VALUE="INFO" ID="7"/>)");
    EXPECT_EQ(Field(c.Reply(), L"/DEVICE_INFO/ISUSING"), L"1") << "the lock survived";
}

TEST_F(Server, StopEndsTheServerAndClosesEveryConnection) {
    RawClient other(port);
    ASSERT_TRUE(other.connected());
    RawClient c(port);
    c.Send(R"(<COMMAND VALUE="STOP"/>)");
    EXPECT_TRUE(stopped.Wait(2000));
    // True only for an orderly close with no byte before it, so this also shows that STOP gets no
    // reply.
    EXPECT_TRUE(c.ClosedByServer(2000));
    EXPECT_TRUE(other.ClosedByServer(2000));
    RawClient late(port);
    EXPECT_FALSE(late.connected());
}

TEST_F(Server, ASilentConnectionIsClosedAfterThreeSeconds) {
    RawClient quiet(port), talker(port);
    // Four rounds of 800 ms: the third ends at about 2.4 s, with the quiet connection still open,
    // and the fourth at about 3.2 s, past the limit. The talker outlives the same span because its
    // commands restart its time.
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        ASSERT_TRUE(talker.Send(R"(<COMMAND VALUE="LIST"/>)"));
        ASSERT_FALSE(talker.Reply().empty()) << "a client that talks keeps its connection";
        if (i == 2) {
            ASSERT_TRUE(quiet.Silent(0)) << "closed before its three seconds";
        }
    }
    EXPECT_TRUE(quiet.ClosedByServer(1500));
}

TEST_F(Server, ACommandThatTricklesInGetsThreeSecondsInAll) {
    RawClient trickler(port);
    ASSERT_TRUE(trickler.connected());
    const std::string command = R"(<COMMAND VALUE="LIST"/>)";
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    // The last character is never sent, so the command stays incomplete. The bytes come about 400
    // ms apart, so a limit counted from the latest byte would never expire; only one counted for
    // the whole command closes the connection near 3 s.
    for (size_t i = 0; i < command.size() - 1 && !closed; ++i) {
        trickler.Send(command.substr(i, 1));
        // Doubles as the pause between two bytes.
        closed = trickler.ClosedByServer(400);
    }
    EXPECT_TRUE(closed || trickler.ClosedByServer(1000));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::milliseconds(4500));
}

TEST_F(Server, ANewConnectionFindsRoomWhenOnePeerHoldsItsShare) {
    // Held by pointer because a RawClient can be neither copied nor moved.
    std::vector<std::unique_ptr<RawClient>> held;
    for (size_t i = 0; i < Orvane3::kMaxSessionsPerPeer; ++i) {
        held.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(held.back()->connected());
    }
    // The newcomer is answered; the connection of the longest wait gave way to it.
    RawClient newcomer(port);
    ASSERT_TRUE(newcomer.Send(R"(<COMMAND VALUE="LIST"/>)"));
    EXPECT_EQ(RootName(newcomer.Reply()), L"DEVICE_LIST");
    // The first one opened has been silent the longest, so it is the one to go.
    EXPECT_TRUE(held.front()->ClosedByServer(1000));
    ASSERT_TRUE(held.back()->Send(R"(<COMMAND VALUE="LIST"/>)"));
    EXPECT_EQ(RootName(held.back()->Reply()), L"DEVICE_LIST") << "the others stay";
}
