/*
 * Checks the two tables that hand out tokens in place of a message's peer value. One keeps the way
 * back to a sender, the other counts the answers still owed for a peer value. In both, 0 means
 * that nothing was registered, as for a negative peer, and a token can be taken once.
 */
#include <gtest/gtest.h>

#include "Orvane/framework/ReplyTables.h"

namespace {

TEST(ReplyRouteTable, TokensStandForPeerAndSenderUntilTaken) {
    ReplyRouteTable t;
    EXPECT_EQ(t.Register(-5, 101), 0u);
    EXPECT_EQ(t.Size(), 0u);
    const uint32_t a = t.Register(7, 101);
    const uint32_t b = t.Register(0, 102);
    EXPECT_NE(a, b);
    auto r = t.Take(a | 0x80000000u);  // looked up with the answer bit cleared
    ASSERT_TRUE(r);
    EXPECT_EQ(r->peer, 7);
    EXPECT_EQ(r->sender, 101u);
    EXPECT_FALSE(t.Take(a));
    EXPECT_TRUE(t.Take(b));
    EXPECT_EQ(t.Size(), 0u);
}

TEST(ReplyTables, TokenCounterWrapsToOne) {
    ReplyRouteTable routes;
    // The highest token with the answer bit clear. One more would set that bit, and 0 means no
    // token, so the next is 1.
    routes.SetNextTokenForTest(0x7FFFFFFF);
    EXPECT_EQ(routes.Register(1, 101), 0x7FFFFFFFu);
    EXPECT_EQ(routes.Register(1, 101), 1u);
    PendingReplyTable pending;
    pending.SetNextTokenForTest(0x7FFFFFFF);
    EXPECT_EQ(pending.Register(3), 0x7FFFFFFFu);
    EXPECT_EQ(pending.Register(3), 1u);
}

TEST(PendingReplyTable, CountsAnswersOwedPerPeerValue) {
    PendingReplyTable t;
    EXPECT_EQ(t.Register(-1), 0u);
    const uint32_t a = t.Register(9);
    const uint32_t b = t.Register(9);
    // Both tokens stand for peer 9, so the count falls from 2 to 1 to 0 as they are taken.
    EXPECT_EQ(t.Outstanding(9), 2u);
    auto first = t.TakeAnswer(a | 0x80000000u);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->peer, 9);
    EXPECT_EQ(first->remaining, 1u);
    EXPECT_FALSE(t.TakeAnswer(a));  // each token answers once
    auto last = t.TakeAnswer(b);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->remaining, 0u);
    EXPECT_EQ(t.Outstanding(9), 0u);
    EXPECT_FALSE(t.TakeAnswer(12345));
}

}  // namespace
