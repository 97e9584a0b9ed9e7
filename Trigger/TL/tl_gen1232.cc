// Versions 1032 and 1232 to 2999: 28-byte records, one event test (or two on one bus) joined
// with one comparison of counter 0 or timer 0, and a closing record that fires the trigger.
// The two differ only in where the fields of the control word lie.
#include "tl_bits.h"
#include "tl_image.h"
#include "tl_sequencer.h"

namespace tl {
namespace {

constexpr size_t kRecordSize = 28;
constexpr size_t kImageSize = 7168;
constexpr size_t kMask = 0x00, kValue1 = 0x04, kValue2 = 0x08, kCount = 0x0c, kControl = 0x10,
                 kTrueBranch = 0x14, kFalseBranch = 0x18;
constexpr double kTimerRate = 100000000.0;

// Bit positions of the control word's fields; -1 where the layout has none.
struct ControlLayout {
    int first, second, syncForm, join, counterCompare, select, counterJoin, edge;
};
constexpr ControlLayout kLayout1232{0, 4, 7, 8, 9, 12, 13, 14};
constexpr ControlLayout kLayout1032{0, 3, -1, 6, 8, 11, 12, 7};

class TLGenerator1232 : public TLSequencerGenerator {
public:
    TLGenerator1232(TLContext& context, const ControlLayout& layout)
        : TLSequencerGenerator(context), layout_(layout), image_(kImageSize) {}

    // Appends the closing record behind the steps, so it may run only after Generate has settled
    // the list. With three steps the record starts at byte 84, its condition is always true, both
    // branches hold 0x1003, the same word a plain goto to "trigger" gives, and the returned length
    // is 112.
    size_t GetImage(const uint8_t** out) override {
        size_t n = steps_.size();
        size_t closing = kRecordSize * n;
        image_.PutBits(closing + kControl, 4, layout_.first, 3, kAlways);
        for (size_t branch : {kTrueBranch, kFalseBranch})
            image_.Put32(closing + branch, (1u << 12) | (static_cast<uint32_t>(n) & 0xFF));
        *out = image_.Data();
        return kRecordSize * (n + 1);
    }

    bool GenerateCondition(TLCondNode* root) override {
        if (!root) {
            Control(layout_.first, 3, kAlways);
            return true;
        }
        if (root->leaf) {
            Leaf(root->leaf);
            return true;
        }
        TLPair p = PairOf(root);
        auto* l = dynamic_cast<TLEvent*>(p.left);
        auto* r = dynamic_cast<TLEvent*>(p.right);
        if (l && r) {
            // SingleEvent writes the mask, the first value and the first comparison. One mask word
            // serves both tests, so the pair must lie on one bus; the right event adds only its
            // value and comparison.
            SingleEvent(l);
            image_.Put32(Field(kValue2), Deposited(r));
            if (r->compare == kGoes) {
                Control(layout_.second, 3, kEqual);
                Control(layout_.edge, 1, 1);
            } else {
                Control(layout_.second, 3, r->compare);
            }
            if (r->qualifiers == kChanged) Control(layout_.edge, 1, 1);
            Control(layout_.join, 1, root->op);
        } else {
            // The two calls write separate fields only when one item is an event and the other a
            // counter or timer condition; counterJoin then holds how the halves combine.
            Leaf(p.left);
            Leaf(p.right);
            Control(layout_.counterJoin, 1, root->op);
        }
        return true;
    }

    bool GenerateActions(const TLActionList& actions, bool isTrue) override {
        size_t branch = Field(isTrue ? kTrueBranch : kFalseBranch);
        // The branch word takes the step number in bits 0 to 7, the timer verb in 8 and 9, the
        // counter verb in 10 and 11 and the trigger mark in 12 and 13. Counter verb 1 with a goto
        // to step 5 gives 0x0405.
        EncodeBranch(
            actions, [&](uint32_t verb) { image_.PutBits(branch, 4, 8, 2, verb); },
            [&](uint32_t verb) { image_.PutBits(branch, 4, 10, 2, verb); },
            [&](const std::string& label, uint32_t number) {
                // "external" is one past the closing record, like any other label number.
                image_.PutBits(branch, 4, 0, 8, number);
                if (label == "trigger") image_.PutBits(branch, 4, 12, 2, 1);
            });
        return true;
    }

protected:
    // The image has room for 256 records, and GetImage needs one of them for the closing record,
    // which leaves 255 for steps.
    size_t MaxSteps() const override { return kImageSize / kRecordSize - 1; }
    bool KeepSameBusPair() const override { return true; }
    bool AllowGoes() const override { return true; }
    // Durations and counts are chains; sync and changed are record fields; delays are none.
    uint32_t EncodedQualifiers() const override { return kLasts | kOccurs | kSync | kChanged; }

    void LevelAndEdge(StepList::iterator it, TLEvent* level, TLEvent* edge) override {
        // Works on a copy because the event is still shared with the steps given to Generate. Edge
        // data 0 fills syncA, 1 fills syncB and 2 fills both.
        TLEvent* synced = CopyEvent(level);
        synced->qualifiers = kSync;
        synced->syncA = edge->data != 1 ? edge->busMask : 0;
        synced->syncB = edge->data != 0 ? edge->busMask : 0;
        (*it)->condition = TLGenerator::Leaf(synced);
    }

    void RewriteEvent(StepList::iterator it, TLEvent* e) override {
        // The tests are for equality, so an event becomes a chain only when it carries that one
        // qualifier and no other.
        if (e->qualifiers == kOccurs) RewriteOccurs(it, e);
        if (e->qualifiers == kLasts) RewriteLasts(it, e);
    }

private:
    // encoded_steps_ moves on only after a step's condition and both branches are written, so the
    // writes of one step land in one record. For the third step the control word is at 28 * 2 + 16
    // = 72.
    size_t Field(size_t offset) const { return kRecordSize * encoded_steps_ + offset; }
    void Control(int low, int count, uint32_t value) {
        if (low >= 0) image_.PutBits(Field(kControl), 4, low, count, value);
    }
    static uint32_t Deposited(const TLEvent* e) {
        uint32_t v = e->data;
        DepositBits(e->busMask, v);
        return v;
    }

    // Encodes an item, and hides the base class's Leaf, which makes a tree node; the rewrites
    // therefore spell out TLGenerator::Leaf.
    void Leaf(TLItem* item) {
        if (auto* c = dynamic_cast<TLCounterCondition*>(item)) {
            image_.Put32(Field(kCount), c->value);
            Control(layout_.counterCompare, 3, c->compare);
            Control(layout_.select, 1, 0);
        } else if (auto* t = dynamic_cast<TLTimerCondition*>(item)) {
            uint64_t count = 0;
            // The bias of 0 makes this truncate: 25 ns at 100 MHz is 2.5 and becomes 2. A time
            // beyond about 42.9 s is reported and count stays 0.
            if (!SecondsToCount(t->time, kTimerRate, 0, 0xFFFFFFFFu, count))
                ErrorAt(t, "the time does not fit the trigger's 32-bit counter.");
            image_.Put32(Field(kCount), static_cast<uint32_t>(count));
            Control(layout_.counterCompare, 3, t->compare);
            Control(layout_.select, 1, 1);
        } else if (auto* e = dynamic_cast<TLEvent*>(item)) {
            if (e->qualifiers & kSync)
                SyncEvent(e);
            else
                SingleEvent(e);
        }
    }

    void SyncEvent(const TLEvent* e) {
        uint32_t m = 0, v = 0;
        if (e->compare != kAlways) {
            m = e->busMask;
            v = Deposited(e);
        }
        Control(layout_.join, 1, 1);
        Control(layout_.first, 3, kEqual);
        Control(layout_.second, 3, kEqual);
        Control(layout_.edge, 1, 1);
        Control(layout_.syncForm, 1, 1);
        uint32_t a = e->syncA, b = e->syncB;
        // The two value words differ only in the edge channel. With syncA 0x10, a level mask of
        // 0x03 and a deposited level value of 0x02, the mask is 0x13, the first value 0x02 and the
        // second 0x12; with syncB alone the two values change places.
        if (a != 0 && b == 0) {
            image_.Put32(Field(kMask), a | m);
            image_.Put32(Field(kValue1), v);
            image_.Put32(Field(kValue2), a | v);
        } else if (a != 0) {
            image_.Put32(Field(kMask), a | m);
            Control(layout_.first, 3, kAlways);
            Control(layout_.second, 3, kAlways);
        } else {
            image_.Put32(Field(kMask), b | m);
            image_.Put32(Field(kValue1), b | v);
            image_.Put32(Field(kValue2), v);
        }
    }

    void SingleEvent(const TLEvent* e) {
        image_.Put32(Field(kMask), e->busMask);
        // Data 2 on a single channel names no value to compare, so the comparison is always true
        // and the edge bit alone makes the test.
        if (IsSingleBit(e->busMask) && e->compare == kGoes && e->data == 2) {
            Control(layout_.first, 3, kAlways);
            Control(layout_.edge, 1, 1);
            return;
        }
        image_.Put32(Field(kValue1), Deposited(e));
        if (e->compare == kGoes) {
            Control(layout_.first, 3, kEqual);
            Control(layout_.edge, 1, 1);
        } else {
            Control(layout_.first, 3, e->compare);
        }
        if (e->qualifiers == kChanged) Control(layout_.edge, 1, 1);
    }

    // S becomes the entry step that clears counter 0; O1 counts the first occurrence, O2 each
    // further change, O3 compares the count.
    void RewriteOccurs(StepList::iterator it, TLEvent* e) {
        TLStep* s = *it;
        std::string o1 = NewStepName(), o2 = NewStepName(), o3 = NewStepName();
        TLActionList formerTrue = s->trueActions;
        TLStep* step1 = NewStep(s, o1, TLGenerator::Leaf(Plain(e)));
        // O1 and O2 get no false actions. EncodeBranch turns a list without a jump into a jump to
        // the step itself, so each waits there until its event comes.
        step1->trueActions = {CounterAction(1), Goto(o3)};
        TLEvent* changed = Plain(e);
        changed->qualifiers = kChanged;
        TLStep* step2 = NewStep(s, o2, TLGenerator::Leaf(changed));
        step2->trueActions = {CounterAction(1), Goto(o3)};
        // For occurs 3, O1 counts to 1, O3 finds 1 >= 3 false and goes to O2, which counts to 2
        // and later to 3; the third visit to O3 runs the saved actions and clears the counter.
        TLStep* step3 =
            NewStep(s, o3, TLGenerator::Leaf(CounterCondition(kGreaterEqual, e->occurs)));
        step3->trueActions = formerTrue;
        step3->trueActions.push_back(CounterAction(3));
        step3->falseActions = {Goto(o2)};
        // S keeps its label, so a jump from elsewhere enters the chain here. A null condition
        // encodes as always true, hence the counter is cleared before O1 on each entry.
        s->condition = nullptr;
        s->trueActions = {CounterAction(3), Goto(o1)};
        s->falseActions.clear();
        InsertAfter(it, {step1, step2, step3});
    }

    // S becomes the entry step that starts timer 0; L1 waits for the event and restarts the
    // count, L2 holds while the event lasts within the bound, L3 judges the duration.
    void RewriteLasts(StepList::iterator it, TLEvent* e) {
        TLStep* s = *it;
        bool hasMinimum = e->lastsMin > 0;
        bool hasMaximum = !IsOpenMaximum(e->lastsMax);
        std::string l1 = NewStepName(), l2 = NewStepName(), l3 = NewStepName();
        TLActionList formerTrue = s->trueActions, formerFalse = s->falseActions;

        TLStep* step1 = NewStep(s, l1, TLGenerator::Leaf(Plain(e)));
        step1->trueActions = {TimerAction(3), Goto(l2)};
        // While the event is absent the step's own false branch applies, with the timer restarted
        // on each pass.
        step1->falseActions = formerFalse;
        step1->falseActions.push_back(TimerAction(3));

        double bound = hasMaximum ? e->lastsMax : e->lastsMin;
        TLStep* step2 = NewStep(
            s, l2,
            Join(TLGenerator::Leaf(Plain(e)), 1, TLGenerator::Leaf(TimerCondition(kLess, bound))));
        step2->trueActions = {Goto(l2)};
        step2->falseActions = {Goto(l3)};

        TLStep* step3 = nullptr;
        // With bounds of 100 and 200 ns, an event of 150 ns is gone when L3 runs and 150 < 100 is
        // false, so the false branch is taken, which holds the success actions. An event of 60 ns,
        // or one still there at 200 ns, makes the join true and fails.
        if (hasMinimum && hasMaximum) {
            // Still there (too long) or shorter than the minimum: the condition failed.
            step3 = NewStep(s, l3,
                            Join(TLGenerator::Leaf(Plain(e)), 0,
                                 TLGenerator::Leaf(TimerCondition(kLess, e->lastsMin))));
            step3->trueActions = formerFalse;
            step3->falseActions = formerTrue;
        } else if (hasMaximum) {
            // Still there when the maximum ran out: too long.
            step3 = NewStep(s, l3, TLGenerator::Leaf(Plain(e)));
            step3->trueActions = formerFalse;
            step3->falseActions = formerTrue;
        } else {
            // Still there when the minimum ran out: long enough.
            step3 = NewStep(s, l3, TLGenerator::Leaf(Plain(e)));
            step3->trueActions = formerTrue;
            step3->falseActions = formerFalse;
        }
        s->condition = nullptr;
        s->trueActions = {TimerAction(1), Goto(l1)};
        s->falseActions.clear();
        InsertAfter(it, {step1, step2, step3});
    }

    // Only a reference is kept, so the layout must outlive the generator; both layouts are
    // constants with static storage.
    const ControlLayout& layout_;
    TLImage image_;
};

class TLFactory1232 : public TLBackEndFactory {
public:
    explicit TLFactory1232(const ControlLayout& layout) : layout_(layout) {}
    std::unique_ptr<TLGenerator> CreateGenerator(TLContext& context) override {
        return std::make_unique<TLGenerator1232>(context, layout_);
    }

private:
    const ControlLayout& layout_;
};

}  // namespace

std::unique_ptr<TLBackEndFactory> CreateFactory1232() {
    return std::make_unique<TLFactory1232>(kLayout1232);
}
std::unique_ptr<TLBackEndFactory> CreateFactory1032() {
    return std::make_unique<TLFactory1232>(kLayout1032);
}

}  // namespace tl
