// Versions 1016 and 1024: the 16-channel analyzer.  Sixteen 32-byte records, each with one
// event comparator and one comparator for counter 0 or timer 0; durations, occurrence counts
// and edges are rewritten into chains of plain steps.  A closing record fires the trigger.
#include "tl_bits.h"
#include "tl_image.h"
#include "tl_sequencer.h"

namespace tl {
namespace {

constexpr size_t kRecordSize = 32;
constexpr size_t kImageSize = 512;
// Byte offsets within a record. The 32-bit count fills 0x0d to 0x10, right up to the counter field
// at 0x11.
constexpr size_t kTrueStep = 0x00, kFalseStep = 0x01, kTrueFlags = 0x02, kFalseFlags = 0x03,
                 kMask = 0x04, kValue = 0x08, kCompare = 0x0c, kCount = 0x0d, kCounterField = 0x11;
// Compare codes of the record, by the language's compare code.
constexpr uint32_t kCompareCodes[8] = {0, 0, 3, 1, 2, 4, 5, 6};
// Verb codes: start/inc 2, stop/des 3, clear 1.
constexpr uint32_t kVerbCodes[4] = {0, 2, 3, 1};

// A value outside the table gets code 0 instead of reading past its end; compare 4, for instance,
// becomes 2.
uint32_t CompareCode(int32_t compare) {
    return compare >= 0 && compare < 8 ? kCompareCodes[compare] : 0;
}
uint32_t VerbCode(int32_t verb) {
    return verb >= 0 && verb < 4 ? kVerbCodes[verb] : 0;
}

// Works in two phases. The rewriting hooks replace a step that the hardware cannot test directly
// by a chain of simpler ones, and the Generate methods then fill the record selected by
// encoded_steps_. Rewriting must come first, because it changes the number of steps and with it
// the position of the closing record.
class TLGenerator1016 : public TLSequencerGenerator {
public:
    explicit TLGenerator1016(TLContext& context)
        : TLSequencerGenerator(context), image_(kImageSize) {}

    size_t GetImage(const uint8_t** out) override {
        // The closing record sits right after the last step, and both of its branches lead back to
        // itself while carrying the trigger flag. With 3 steps it starts at byte 96 and the image
        // is 128 bytes long. The steps must be final by now, and the returned pointer is good only
        // while this generator lives.
        size_t n = steps_.size();
        size_t closing = kRecordSize * n;
        image_.Put(closing + kCompare, 1, 0);
        for (size_t step : {kTrueStep, kFalseStep})
            image_.Put(closing + step, 1, static_cast<uint32_t>(n) & 0xFF);
        for (size_t flags : {kTrueFlags, kFalseFlags}) image_.PutBits(closing + flags, 1, 4, 2, 1);
        image_.PutBits(closing + kCounterField, 1, 3, 2, 3);
        *out = image_.Data();
        return kRecordSize * (n + 1);
    }

    bool GenerateCondition(TLCondNode* root) override {
        bool hasCounter = false;
        if (root && root->leaf) {
            hasCounter = Leaf(root->leaf);
        } else if (root) {
            TLPair p = PairOf(root);
            hasCounter = Leaf(p.left);
            // Leaf stands before the "||" so that the right leaf is written even when the left one
            // was already a counter or timer.
            hasCounter = Leaf(p.right) || hasCounter;
            image_.PutBits(Field(kCounterField), 1, 4, 1, root->op == 1 ? 0 : 1);
        }
        // Marks the comparator as unused. It comes last because its two bits include the operator
        // bit set for a pair.
        if (!hasCounter) image_.PutBits(Field(kCounterField), 1, 3, 2, 3);
        return true;
    }

    bool GenerateActions(const TLActionList& actions, bool isTrue) override {
        size_t step = Field(isTrue ? kTrueStep : kFalseStep);
        size_t flags = Field(isTrue ? kTrueFlags : kFalseFlags);
        // EncodeBranch calls back for the verbs and the jump it finds. The two verbs occupy
        // separate bit pairs of one flag byte, at bits 0 and 2, and a jump to "trigger" adds the
        // flag at bit 4.
        EncodeBranch(
            actions, [&](uint32_t verb) { image_.PutBits(flags, 1, 2, 2, VerbCode(verb)); },
            [&](uint32_t verb) { image_.PutBits(flags, 1, 0, 2, VerbCode(verb)); },
            [&](const std::string& label, uint32_t number) {
                image_.Put(step, 1, number);
                if (label == "trigger") image_.PutBits(flags, 1, 4, 2, 1);
            });
        return true;
    }

protected:
    // 512 / 32 gives 16 records; one is reserved for the closing record, which leaves 15 for
    // steps, those added by rewriting included.
    size_t MaxSteps() const override { return kImageSize / kRecordSize - 1; }
    // One event comparator: two tests of one bus become two steps.
    bool KeepSameBusPair() const override { return false; }
    bool AllowGoes() const override { return false; }
    // The sequencer tests no edge, change or delay itself: durations and counts are chains.
    uint32_t EncodedQualifiers() const override { return kLasts | kOccurs; }

    // Two level tests in a row: the level with the edge channel before, then after the edge.
    void LevelAndEdge(StepList::iterator it, TLEvent* level, TLEvent* edge) override {
        // Both patterns cover the level bus and the edge channel together, in absolute channel
        // bits. Level mask 0b011 with value 0b10 and a rising edge on 0b100 give 0b010 for the
        // first step and 0b110 for the second. The first step keeps the old label, so existing
        // jumps enter the chain at its start.
        TLStep* s = *it;
        uint32_t m = level->busMask | edge->busMask;
        uint32_t p = level->data;
        DepositBits(level->busMask, p);
        uint32_t c = edge->busMask;
        bool rising = edge->data == 1;
        std::string h2 = NewStepName();
        TLStep* step1 =
            NewStep(s, s->label, TLGenerator::Leaf(Pattern(edge, m, rising ? p : p | c)));
        step1->trueActions = {Goto(h2)};
        TLStep* step2 = NewStep(s, h2, TLGenerator::Leaf(Pattern(edge, m, rising ? p | c : p)));
        step2->trueActions = s->trueActions;
        Replace(it, step1, {step2});
    }

    void RewriteEvent(StepList::iterator it, TLEvent* e) override {
        // At most one rewrite is applied, and a qualifier goes before an edge. An edge event with
        // data 2 is left as it is.
        if (e->qualifiers == kLasts)
            RewriteLasts(it, e);
        else if (e->qualifiers == kOccurs)
            RewriteOccurs(it, e);
        else if (e->compare == kGoes && e->data != 2)
            RewriteGoes(it, e);
    }

private:
    // The record of the step being encoded: with encoded_steps_ at 1, kMask lands at byte 36.
    size_t Field(size_t offset) const { return kRecordSize * encoded_steps_ + offset; }

    // Writes one leaf; true when it is a counter or timer comparison.
    bool Leaf(TLItem* item) {
        // Counter and timer comparisons share the count field and the compare bits; bit 3 tells
        // them apart, 1 for the counter and 0 for the timer. A record therefore has room for one
        // of them.
        if (auto* c = dynamic_cast<TLCounterCondition*>(item)) {
            image_.Put32(Field(kCount), c->value);
            image_.PutBits(Field(kCounterField), 1, 0, 3, CompareCode(c->compare));
            image_.PutBits(Field(kCounterField), 1, 3, 1, 1);
            return true;
        }
        if (auto* t = dynamic_cast<TLTimerCondition*>(item)) {
            // The time is converted with the context's frequency and limited to 0xFFFFFFFF, the
            // most the 32-bit count field can hold.
            uint64_t count = 0;
            if (!SecondsToCount(t->time, static_cast<double>(ctx_.Frequency()), 0, 0xFFFFFFFFu,
                                count))
                ErrorAt(t, "the time does not fit the trigger's 32-bit counter.");
            image_.Put32(Field(kCount), static_cast<uint32_t>(count));
            image_.PutBits(Field(kCounterField), 1, 0, 3, CompareCode(t->compare));
            image_.PutBits(Field(kCounterField), 1, 3, 1, 0);
            return true;
        }
        if (auto* e = dynamic_cast<TLEvent*>(item)) {
            // The record compares absolute channels, so the bus-relative value is spread over the
            // mask: mask 0xF0 with data 5 is stored as 0x50. Working on a copy leaves the event
            // itself relative.
            uint32_t v = e->data;
            DepositBits(e->busMask, v);
            image_.Put32(Field(kMask), e->busMask);
            image_.Put32(Field(kValue), v);
            image_.PutBits(Field(kCompare), 1, 0, 3, CompareCode(e->compare));
        }
        return false;
    }

    TLEvent* Pattern(const TLEvent* like, uint32_t mask, uint32_t pattern) {
        TLEvent* e = Plain(like);
        e->busMask = mask;
        e->compare = kEqual;
        // The pattern arrives in absolute bits but event data is bus-relative, and Leaf will
        // deposit it again. Mask 0b10100 with pattern 0b10000 is stored as 0b10.
        ExtractBits(mask, pattern);
        e->data = pattern;
        return e;
    }

    static uint32_t AllHigh(uint32_t mask) {
        int n = BitCount(mask);
        // Shifting a 32-bit 1 by 32 is undefined, hence the separate case. The result is
        // bus-relative: mask 0xF0 gives 0xF.
        return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    }

    // The bus at its level before the edge, then at its level after it.
    void RewriteGoes(StepList::iterator it, TLEvent* e) {
        TLStep* s = *it;
        // Nonzero data means low to high, zero the reverse. For a two-channel bus the first step
        // waits for 0 and the second for 3, or 3 and then 0.
        uint32_t before = e->data != 0 ? 0 : AllHigh(e->busMask);
        uint32_t after = e->data != 0 ? AllHigh(e->busMask) : 0;
        std::string g2 = NewStepName();
        TLEvent* first = Plain(e);
        first->compare = kEqual;
        first->data = before;
        TLEvent* second = Plain(e);
        second->compare = kEqual;
        second->data = after;
        TLStep* step1 = NewStep(s, s->label, TLGenerator::Leaf(first));
        step1->trueActions = {Goto(g2)};
        TLStep* step2 = NewStep(s, g2, TLGenerator::Leaf(second));
        step2->trueActions = s->trueActions;
        Replace(it, step1, {step2});
    }

    // One occurrence is one full pulse of the event, counted in counter 0.
    void RewriteOccurs(StepList::iterator it, TLEvent* e) {
        // The original step stays in place as the entry that clears the counter, so any jump to
        // its label restarts the count. o1 waits for the event, o2 stays until it ends and then
        // increments, and o3 compares. With occurs = 3, the first two pulses lead back to o1, and
        // the end of the third satisfies 3 >= 3.
        TLStep* s = *it;
        std::string o1 = NewStepName(), o2 = NewStepName(), o3 = NewStepName();
        TLStep* step1 = NewStep(s, o1, TLGenerator::Leaf(Plain(e)));
        step1->trueActions = {Goto(o2)};
        TLStep* step2 = NewStep(s, o2, TLGenerator::Leaf(Plain(e)));
        step2->trueActions = {Goto(o2)};
        step2->falseActions = {CounterAction(1), Goto(o3)};
        TLStep* step3 =
            NewStep(s, o3, TLGenerator::Leaf(CounterCondition(kGreaterEqual, e->occurs)));
        // Copied before the original step's list is overwritten below. The added clear leaves
        // counter 0 empty for whatever follows.
        step3->trueActions = s->trueActions;
        step3->trueActions.push_back(CounterAction(3));
        step3->falseActions = {Goto(o1)};
        s->condition = nullptr;
        s->trueActions = {CounterAction(3), Goto(o1)};
        s->falseActions.clear();
        InsertAfter(it, {step1, step2, step3});
    }

    // Timer 0 measures how long the event holds; the last steps judge the duration.
    void RewriteLasts(StepList::iterator it, TLEvent* e) {
        TLStep* s = *it;
        double tmin = e->lastsMin, tmax = e->lastsMax;
        // A minimum of 0 and a maximum of 4294967295 or more count as no bound. Only with both
        // bounds present is a fifth step needed.
        bool hasMinimum = tmin != 0;
        bool hasMaximum = tmax < 4294967295.0;
        bool both = hasMinimum && hasMaximum;
        std::string l2 = NewStepName(), l3 = NewStepName(), l4 = NewStepName();
        std::string l5 = both ? NewStepName() : std::string();

        // Both branches of the entry step do the same, so its condition has no influence: it
        // clears the timer and moves on to l2. It keeps the original label, so jumps from
        // elsewhere start a fresh measurement.
        TLEvent* never = ctx_.Make<TLEvent>();
        never->kind = kEventKind;
        never->row = e->row;
        never->col = e->col;
        never->compare = kNever;
        TLStep* step1 = NewStep(s, s->label, TLGenerator::Leaf(never));
        step1->trueActions = {TimerAction(3), Goto(l2)};
        step1->falseActions = {TimerAction(3), Goto(l2)};

        TLStep* step2 = NewStep(s, l2, TLGenerator::Leaf(Plain(e)));
        step2->trueActions = {TimerAction(1), Goto(l3)};
        step2->falseActions = {TimerAction(3)};

        // While the event holds and the timer is below the bound that ends the wait.
        double t1 = both ? tmax : (hasMinimum ? tmin : tmax);
        TLStep* step3 = NewStep(
            s, l3,
            Join(TLGenerator::Leaf(Plain(e)), 1, TLGenerator::Leaf(TimerCondition(kLess, t1))));
        // Reached when the event ends or the timer gets to t1. The timer is stopped first, so the
        // following steps judge a fixed duration and can tell the two cases apart.
        step3->falseActions = {TimerAction(2), Goto(l4)};

        TLStep* step4 = NewStep(s, l4, TLGenerator::Leaf(TimerCondition(kGreaterEqual, t1)));
        // With bounds 2 and 5, t1 is 5. A pulse of 3 fails the test against 5, goes to l5 and
        // passes against 2, so the original actions run. A pulse of 1 fails both and returns to
        // l2; one of 7 is cut off at 5 and also returns.
        if (both) {
            // Held until the maximum: too long.  Otherwise the minimum decides.
            step4->trueActions = {TimerAction(3), Goto(l2)};
            step4->falseActions = {Goto(l5)};
            TLStep* step5 = NewStep(s, l5, TLGenerator::Leaf(TimerCondition(kGreaterEqual, tmin)));
            step5->trueActions = s->trueActions;
            step5->falseActions = {TimerAction(3), Goto(l2)};
            Replace(it, step1, {step2, step3, step4, step5});
            return;
        }
        // With only a minimum, t1 is that minimum, and reaching it succeeds at once without
        // waiting for the event to end. With only a maximum the outcomes swap: ending before t1 is
        // the success.
        if (hasMinimum) {
            step4->trueActions = s->trueActions;
            step4->falseActions = {TimerAction(3), Goto(l2)};
        } else {
            step4->trueActions = {TimerAction(3), Goto(l2)};
            step4->falseActions = s->trueActions;
        }
        Replace(it, step1, {step2, step3, step4});
    }

    TLImage image_;
};

class TLFactory1016 : public TLBackEndFactory {
public:
    // Only the generator is specific to this target; the checker comes from the base class.
    std::unique_ptr<TLGenerator> CreateGenerator(TLContext& context) override {
        return std::make_unique<TLGenerator1016>(context);
    }
};

}  // namespace

// Defined outside the unnamed namespace because tl_compile.cc declares it itself and links to it
// by name.
std::unique_ptr<TLBackEndFactory> CreateFactory1016() {
    return std::make_unique<TLFactory1016>();
}

}  // namespace tl
