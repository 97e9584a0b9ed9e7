// The compiler's front end and helpers, in process: channel-mask helpers, sequences, what the
// parser builds, step numbering, and repeated compiles in one process.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tl_bits.h"
#include "tl_compile.h"
#include "tl_context.h"

namespace tl {
namespace {

TEST(TriggerBits, SelectExtractDeposit) {
    // SelectBit counts the set bits from 1 at the lowest and returns the chosen one in place; 0 or
    // a number past the last gives 0.
    EXPECT_EQ(SelectBit(0x0C, 1), 0x04u);
    EXPECT_EQ(SelectBit(0x0C, 2), 0x08u);
    EXPECT_EQ(SelectBit(0x0C, 3), 0u);
    EXPECT_EQ(SelectBit(0x0C, 0), 0u);
    EXPECT_EQ(SelectBit(0, 1), 0u);
    EXPECT_EQ(SelectBit(0x80000000u, 1), 0x80000000u);

    uint32_t v = 0x5A;
    // ExtractBits packs the bits under the mask down to bit 0, and DepositBits spreads them out
    // again: 0x5A under 0xF0 gives 5, and 5 goes back as 0x50. The value 0x10 needs a fifth
    // channel, so it is refused and left unchanged.
    EXPECT_TRUE(ExtractBits(0xF0, v));
    EXPECT_EQ(v, 0x5u);
    v = 0x5;
    EXPECT_TRUE(DepositBits(0xF0, v));
    EXPECT_EQ(v, 0x50u);
    v = 0x10;
    EXPECT_FALSE(DepositBits(0xF0, v));
    EXPECT_EQ(v, 0x10u);
    v = 0xFFFFFFFFu;
    EXPECT_TRUE(DepositBits(0xFFFFFFFFu, v));  // every value fits all 32 channels
    EXPECT_EQ(v, 0xFFFFFFFFu);

    uint32_t mask = 0, value = 0;
    EXPECT_FALSE(MergeMaskedValues(0x03, 2, 0x06, 0, mask, value));  // channel 1 disagrees
    // Each value is packed to its own mask: 2 under 0x0C means channel 3, or 0x8, which joins the
    // 0x1 under 0x03 to make 0x9.
    EXPECT_TRUE(MergeMaskedValues(0x03, 1, 0x0C, 2, mask, value));
    EXPECT_EQ(mask, 0x0Fu);
    EXPECT_EQ(value, 0x9u);
}

TEST(TriggerBits, SequencesReadWholeAndRoundTrip) {
    std::string text = "1   2 0x10  ";
    int32_t pos = 0;
    uint32_t value = 0;
    std::vector<uint32_t> read;
    while (NextSequenceNumber(text, pos, value)) read.push_back(value);
    EXPECT_EQ(read, (std::vector<uint32_t>{1, 2, 16}));

    std::string deposited, extracted;
    // Spread over the top 16 channels, 0xFFFF becomes 0xFFFF0000, written as -65536;
    // ExtractSequence must accept that sign to give 65535 back.
    DepositSequence(0xFFFF0000u, "0xFFFF 1", deposited);
    EXPECT_EQ(deposited, "-65536 65536 ");  // 2^31 and more read as negative decimals
    ExtractSequence(0xFFFF0000u, deposited, extracted);
    EXPECT_EQ(extracted, "65535 1 ");
}

// Keeps the context with the result, because the tests read steps, symbols and warnings from it
// after the compile.
struct Compiled {
    std::unique_ptr<TLContext> ctx;
    int result = 0;
    std::string image;
};

Compiled Compile(const std::string& text, uint32_t version = 6052, uint64_t frequency = 250000000,
                 bool generate = true) {
    Compiled c;
    c.ctx = std::make_unique<TLContext>(nullptr, frequency);
    c.ctx->SetListingPath("");
    // The lambda captures nothing and reaches the image string through user; that string lives in
    // c, which outlasts the TLCompile call.
    auto write = [](const uint8_t* data, size_t size, void* user) {
        static_cast<std::string*>(user)->assign(reinterpret_cast<const char*>(data), size);
        return true;
    };
    c.result = TLCompile(*c.ctx, text, generate, version, write, &c.image);
    return c;
}

TEST(TriggerParser, AndGroupsBeforeOrAndBothFromTheLeft) {
    Compiled c = Compile(
        "bus d = 0xF;\n"
        "a: if (d == 1 || d == 2 && d == 3) {goto trigger;}\n"
        "b: if (d == 1 && d == 2 && d == 3) {goto trigger;}\n",
        6052, 250000000, false);
    ASSERT_EQ(c.result, 0);
    // An op of 0 is an or and 1 an and, so step a must read d == 1 || (d == 2 && d == 3).
    const TLCondNode* a = c.ctx->Steps()[0]->condition;
    EXPECT_EQ(a->op, 0);
    ASSERT_TRUE(a->right && a->right->left);
    EXPECT_EQ(a->right->op, 1);
    EXPECT_EQ(static_cast<TLEvent*>(a->left->leaf)->data, 1u);
    const TLCondNode* b = c.ctx->Steps()[1]->condition;
    EXPECT_EQ(b->op, 1);
    ASSERT_TRUE(b->left && b->left->left);  // (d == 1 && d == 2) && d == 3
    EXPECT_EQ(static_cast<TLEvent*>(b->right->leaf)->data, 3u);
}

TEST(TriggerParser, DeclarationsTimesAndBusIndexes) {
    Compiled c = Compile(
        "bus a = 0xFF; bus b = a[3]; bus c = 0x0C; bus e = c[1]; bus x = 1; bus x = 2;\n"
        "time t1 = 10 ms; time t2 = 10MS; time t3 = 10 Ms; time t4 = 100 DOT;\n"
        "data v = unmask(c, 3); data w = mask(c, 0xC); edge f = falling;\n"
        "s: if (true) {collector.start;}\n",
        6052, 250000000, false);
    ASSERT_EQ(c.result, 0);
    TLSymbolTable& s = c.ctx->Symbols();
    // Bus indexes start at 0, unlike SelectBit's count: a[3] is the fourth channel of 0xFF and
    // c[1] the second of 0x0C, both 0x08.
    EXPECT_EQ(s.Find("b")->intValue, 0x08u);
    EXPECT_EQ(s.Find("e")->intValue, 0x08u);
    EXPECT_EQ(s.Find("x")->intValue, 2u);  // the second declaration wins silently
    for (const char* t : {"t1", "t2", "t3"}) EXPECT_DOUBLE_EQ(s.Find(t)->realValue, 0.01) << t;
    // A DOT is one period of the frequency given to the context: 100 * 4 ns at 250 MHz.
    EXPECT_DOUBLE_EQ(s.Find("t4")->realValue, 4e-7);
    // unmask spreads 3 over the channels of c, giving 0x0C, and mask packs 0xC back to 3.
    EXPECT_EQ(s.Find("v")->intValue, 0x0Cu);
    EXPECT_EQ(s.Find("w")->intValue, 3u);
    EXPECT_EQ(s.Find("f")->intValue, 0u);
    // The collector action is dropped; the checker gives the list its jump to itself.
    const TLActionList& actions = c.ctx->Steps()[0]->trueActions;
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(static_cast<TLGotoAction*>(actions[0])->label, "s");
    EXPECT_EQ(c.ctx->WarningCount(), 1);
}

TEST(TriggerParser, SyncPatternsCarryOverButNotTheSyncBit) {
    Compiled c = Compile(
        "bus d = 0x6;\n"
        "s0: if (d == 1 sync(d, 1, 2)) {goto s1;}\n"
        "s1: if (d == 0) {goto trigger;}\n",
        6052, 250000000, false);
    ASSERT_EQ(c.result, 0);
    auto* first = static_cast<TLEvent*>(c.ctx->Steps()[0]->condition->leaf);
    auto* second = static_cast<TLEvent*>(c.ctx->Steps()[1]->condition->leaf);
    EXPECT_EQ(first->qualifiers, static_cast<uint32_t>(kSync));
    // s1 has no sync of its own, so its qualifier is clear, yet it holds the patterns of s0: 1 and
    // 2 spread over the channels 0x6 are 0x2 and 0x4.
    EXPECT_EQ(second->qualifiers, 0u);
    EXPECT_EQ(second->syncA, 0x2u);
    EXPECT_EQ(second->syncB, 0x4u);
}

TEST(TriggerGenerator, SplitStepsAreNumberedInPlace) {
    // A timer and a counter condition cannot share a record: the step splits.
    Compiled c = Compile(
        "A: if (timer[0] < 1 us && counter[0] == 3) {goto B;}\n"
        "B: if (true) {goto A;}\n");
    ASSERT_EQ(c.result, 0);
    // The split-off step takes number 1 right behind A and moves B to 2; trigger and external
    // follow the last step.
    TLSymbolTable& s = c.ctx->Symbols();
    EXPECT_EQ(s.Find("A")->intValue, 0u);
    EXPECT_EQ(s.Find("_newstep1")->intValue, 1u);
    EXPECT_EQ(s.Find("B")->intValue, 2u);
    EXPECT_EQ(s.Find("trigger")->intValue, 3u);
    EXPECT_EQ(s.Find("external")->intValue, 4u);
}

TEST(TriggerGenerator, StepNamedTriggerLosesItsNumber) {
    Compiled c = Compile("s: if (true) {goto trigger;}\ntrigger: if (true) {goto s;}\n");
    ASSERT_EQ(c.result, 0);
    // By position this step would be 1, but the name ends up with the number after the last step.
    EXPECT_EQ(c.ctx->Symbols().Find("trigger")->intValue, 2u);  // the number of steps
    EXPECT_EQ(c.ctx->Symbols().Find("external")->intValue, 3u);
}

TEST(TriggerGenerator, NewStepNamesAvoidLabelsInUse) {
    Compiled c = Compile(
        "A: if (timer[0] < 1 us && counter[0] == 3) {goto _newstep1;}\n"
        "_newstep1: if (true) {goto trigger;}\n");
    ASSERT_EQ(c.result, 0);
    // The source already uses _newstep1, so the generated step takes the next name, and the user's
    // step moves from 1 to 2.
    EXPECT_EQ(c.ctx->Symbols().Find("_newstep2")->intValue, 1u);
    EXPECT_EQ(c.ctx->Symbols().Find("_newstep1")->intValue, 2u);
    // The split-off step jumps to the user's step, record 2.
    EXPECT_EQ(static_cast<uint8_t>(c.image[32 + 0x18]), 2);
}

TEST(TriggerGenerator, RepeatedCompilesInOneProcessAgree) {
    const std::string text =
        "bus d = 0xF;\na: if (d == 3 occurs 4 times || d goes rising) {goto trigger;}\n";
    for (uint32_t version : {0u, 1016u, 1032u, 1500u, 6052u}) {
        Compiled first = Compile(text, version);
        Compiled second = Compile(text, version);
        // Each Compile has its own context, so a difference would point to state that outlives it,
        // such as a static. The results are only compared with each other; none is required to be
        // 0.
        EXPECT_EQ(first.result, second.result) << version;
        EXPECT_EQ(first.image, second.image) << version;
    }
}

}  // namespace
}  // namespace tl
