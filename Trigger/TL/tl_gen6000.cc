// Versions 6000 to 7999: the 32-channel analyzers.  Each step is one 32-byte record of the
// trigger sequencer; the image is the records of all steps and nothing else.
#include <cmath>

#include "tl_bits.h"
#include "tl_generator.h"
#include "tl_image.h"
#include "tl_rules.h"

namespace tl {
namespace {

constexpr size_t kRecordSize = 32;
constexpr size_t kImageSize = 8192;
// Record fields.
constexpr size_t kMask = 0x00, kValue1 = 0x04, kValue2 = 0x08, kLow = 0x0c, kHigh = 0x10,
                 kCount = 0x14, kTrueBranch = 0x18, kFalseBranch = 0x1a, kControl = 0x1c;

class TLGenerator6000 : public TLGenerator {
public:
    explicit TLGenerator6000(TLContext& context) : TLGenerator(context), image_(kImageSize) {}

    size_t GetImage(const uint8_t** out) override {
        *out = image_.Data();
        return kRecordSize * steps_.size();
    }

    // Cuts the condition down to a single leaf or one join of two leaves, at most 3 nodes. Each
    // split keeps the left half here and puts the right half in a new step just behind, which
    // PrepareSteps visits next. The checks come last because Reduce may split the step or replace
    // its events.
    bool PrepareStep(StepList::iterator it) override {
        TLStep* s = *it;
        while (CountConditionNodesUpTo(s->condition, 3) > 3) SplitStep(it);
        if (!Reduce(it)) return false;
        return CheckEncodable(ctx_, s, true) && CheckForm(s);
    }

    bool GenerateCondition(TLCondNode* root) override {
        if (!root) return true;
        if (root->leaf) {
            if (auto* c = dynamic_cast<TLCounterCondition*>(root->leaf)) {
                image_.Put32(Field(kCount), c->value);
                Control(21, 3, c->compare);
                Control(24, 1, 0);
                Control(26, 1, 1);
                Control(27, 1, 1);
            } else if (auto* t = dynamic_cast<TLTimerCondition*>(root->leaf)) {
                image_.Put32(Field(kCount), Clocks(t, t->time));
                Control(21, 3, t->compare);
                Control(24, 1, 1);
                Control(26, 1, 1);
                Control(27, 1, 1);
            } else if (auto* e = dynamic_cast<TLEvent*>(root->leaf)) {
                if (IsSingleBit(e->busMask) && e->compare == kGoes)
                    EdgeEvent(e);
                else
                    SingleEvent(e);
            }
            return true;
        }
        TLPair p = PairOf(root);
        auto* l = dynamic_cast<TLEvent*>(p.left);
        auto* r = dynamic_cast<TLEvent*>(p.right);
        if (!l || !r) return true;
        // Reduce leaves a join only when both events test the same bus, so the left event's mask
        // serves both. A goes is compared as equality.
        image_.Put32(Field(kMask), l->busMask);
        image_.Put32(Field(kValue1), Deposited(l));
        image_.Put32(Field(kValue2), Deposited(r));
        Control(9, 3, l->compare == kGoes ? kEqual : l->compare);
        Control(6, 3, r->compare == kGoes ? kEqual : r->compare);
        Control(13, 1, root->op);
        Control(27, 1, 0);
        Control(14, 3, 1);
        Control(17, 3, 1);
        return true;
    }

    // Runs after GenerateCondition, which may already have set the counter or timer verb in the
    // true branch for occurs or a delay; the step number goes into other bits of the same word.
    bool GenerateActions(const TLActionList& actions, bool isTrue) override {
        size_t branch = isTrue ? kTrueBranch : kFalseBranch;
        EncodeBranch(
            actions, [&](uint32_t verb) { Branch(branch, 8, 2, verb); },
            [&](uint32_t verb) { Branch(branch, 10, 2, verb); },
            [&](const std::string& label, uint32_t number) {
                Branch(branch, 0, 8, number);
                if (label == "trigger") {
                    Branch(branch, 12, 2, 1);
                    // Replaces the number put above with 0: no record stands behind the steps for
                    // it to point to, and bits 12 and 13 carry the trigger instead.
                    Branch(branch, 0, 8, 0);
                } else if (label == "external") {
                    // An external-trigger step: what follows still writes its fields.
                    image_.Zero(Field(0), kRecordSize);
                    // Set after the wipe, since the control word lies in the wiped record. The
                    // condition fields and the number put above are gone by now; if the jump is in
                    // the true branch, the false branch is still encoded afterwards.
                    Control(5, 1, 1);
                }
            });
        return true;
    }

protected:
    size_t MaxSteps() const override { return kImageSize / kRecordSize; }

private:
    size_t Field(size_t offset) const { return kRecordSize * encoded_steps_ + offset; }
    void Control(int low, int count, uint32_t value) {
        image_.PutBits(Field(kControl), 4, low, count, value);
    }
    // Branch fields are 16 bits each, at 0x18 and 0x1a, so they are written as 2 bytes; a 4-byte
    // field at the true branch would span the false one.
    void Branch(size_t branch, int low, int count, uint32_t value) {
        image_.PutBits(Field(branch), 2, low, count, value);
    }
    static uint32_t Deposited(const TLEvent* e) {
        uint32_t v = e->data;
        DepositBits(e->busMask, v);
        return v;
    }

    // The sequencer's clock for timers and delays.
    double Rate() const {
        uint64_t f = ctx_.Frequency();
        // One microsecond is 250 clocks when sampling at 500 or 250 MHz and 200 clocks at any
        // other frequency.
        return f == 500000000 || f == 250000000 ? 250e6 : 200e6;
    }

    uint32_t Clocks(const TLRecord* where, double seconds) {
        uint64_t n = 0;
        // The bias of one half rounds to the nearest clock: at 200 MHz, 12 ns is 2.4 clocks and
        // gives 2, while 13 ns is 2.6 and gives 3. After a failure the returned 0 lets encoding go
        // on, with the error reported.
        if (!SecondsToCount(seconds, Rate(), 0.5, 0xFFFFFFFFu, n)) {
            ErrorAt(where, "the time does not fit the trigger's 32-bit counter.");
            return 0;
        }
        return static_cast<uint32_t>(n);
    }

    // Sample clocks of a lasts bound; nanoseconds are converted in 64 bits so that bounds of
    // more than 4.29 s keep their value.
    bool LastsClocks(double seconds, uint64_t& out) const {
        uint64_t ns = 0;
        if (!SecondsToCount(seconds, 1e9, 0, ~uint64_t{0}, ns)) return false;
        uint64_t f = ctx_.Frequency();
        // Clocks per nanosecond: 0.25 for 500 and 250 MHz, otherwise taken from the sample
        // frequency itself, unlike Rate. At 100 MHz the factor is 0.1, so 25 ns is 2.5 and rounds
        // up to 3.
        double factor =
            f == 500000000 || f == 250000000 ? 0.25 : 1.0 / (1e9 / static_cast<double>(f));
        // The limit stops one short of 0xFFFFFFFF, which SingleEvent stores for an open maximum,
        // so a real bound cannot be mistaken for it.
        return SecondsToCount(static_cast<double>(ns), factor, 0.5, 0xFFFFFFFEu, out);
    }

    void EdgeEvent(const TLEvent* e) {
        image_.Put32(Field(kMask), e->busMask);
        Control(6, 3, 2);
        Control(9, 3, 2);
        Control(14, 3, 1);
        Control(17, 3, 1);
        Control(21, 3, 1);
        Control(12, 1, 1);
        Control(13, 1, 1);
        Control(4, 1, 0);
        // Data 0 gives the values 0 and then the mask, and 1 the reverse. Data 2 writes no values
        // and replaces the code 2 in both compare fields with 1, so this must follow the writes
        // above.
        if (e->data == 0) {
            image_.Put32(Field(kValue1), 0);
            image_.Put32(Field(kValue2), e->busMask);
        } else if (e->data == 1) {
            image_.Put32(Field(kValue1), e->busMask);
            image_.Put32(Field(kValue2), 0);
        } else if (e->data == 2) {
            Control(6, 3, 1);
            Control(9, 3, 1);
        }
    }

    // The qualifier blocks reuse the same places: lasts and sync both write kLow and kHigh, occurs
    // and the delays both write kCount and bits 21 to 23. Their order therefore matters, as a
    // later block overwrites what an earlier one put there.
    void SingleEvent(const TLEvent* e) {
        image_.Put32(Field(kMask), e->busMask);
        Control(9, 3, static_cast<uint32_t>(e->compare) & 7);
        Control(27, 1, 1);
        image_.Put32(Field(kValue1), Deposited(e));
        Control(21, 3, 1);
        if (e->compare == kGoes) {
            Control(9, 3, 2);
            Control(27, 1, 0);
        }
        if (e->qualifiers & kLasts) {
            uint64_t minimum = 0, maximum = 0xFFFFFFFFu;
            if (!LastsClocks(e->lastsMin, minimum))
                ErrorAt(e, "the lasts minimum does not fit the trigger's 32-bit counter.");
            if (!IsOpenMaximum(e->lastsMax) && !LastsClocks(e->lastsMax, maximum))
                ErrorAt(e, "the lasts maximum does not fit the trigger's 32-bit counter.");
            Control(25, 1, 1);
            Control(20, 1, 1);
            image_.Put32(Field(kLow), static_cast<uint32_t>(minimum));
            image_.Put32(Field(kHigh), static_cast<uint32_t>(maximum));
            Control(17, 3, 3);
            Control(14, 3, 6);
            Control(27, 1, 0);
        } else {
            Control(14, 3, 1);
            Control(17, 3, 1);
        }
        if (e->qualifiers & kSync) {
            Control(4, 1, 1);
            image_.Put32(Field(kLow), e->syncA);
            image_.Put32(Field(kHigh), e->syncB);
            Control(27, 1, 0);
            Control(14, 3, 1);
            Control(17, 3, 1);
        }
        if (e->qualifiers & kChanged) Control(27, 1, 0);
        if (e->qualifiers & kOccurs) {
            // The record stores the count less one, so three occurrences are stored as 2. Zero is
            // reported because 0 - 1 would wrap to 0xFFFFFFFF.
            if (e->occurs == 0) ErrorAt(e, "an event cannot occur 0 times.");
            Branch(kTrueBranch, 10, 2, 1);
            Control(26, 1, 1);
            Control(21, 3, 2);
            Control(14, 3, 1);
            Control(17, 3, 1);
            image_.Put32(Field(kCount), e->occurs - 1);
            Control(27, 1, 0);
        }
        if (e->qualifiers & (kDelay | kPDelay)) {
            Branch(kTrueBranch, 8, 2, 1);
            Control(26, 1, 1);
            Control(24, 1, 1);
            Control(21, 3, 2);
            Control(14, 3, 1);
            Control(17, 3, 1);
            Control(27, 1, 0);
            image_.Put32(Field(kCount), Clocks(e, e->delay));
            if (e->qualifiers & kPDelay) Control(25, 1, 1);
        }
    }

    // The record forms that hold no qualifier: an edge on one channel, and two tests of one
    // bus (Reduce keeps changed in the pair only).
    bool CheckForm(const TLStep* s) {
        if (!s->condition) return true;
        // For a join, leaf is null and the cast yields null, so pairs go on to CheckQualifiers, as
        // do counter and timer leaves.
        if (auto* e = dynamic_cast<TLEvent*>(s->condition->leaf))
            return !(IsSingleBit(e->busMask) && e->compare == kGoes) ||
                   RefuseQualifiers(ctx_, s, e, e->qualifiers);
        return CheckQualifiers(ctx_, s, 0);
    }

    // Brings a step with two leaves to a form one record holds.
    bool Reduce(StepList::iterator it) {
        TLStep* s = *it;
        TLPair p = PairOf(s->condition);
        if (!p.Valid()) return true;
        auto* l = dynamic_cast<TLEvent*>(p.left);
        auto* r = dynamic_cast<TLEvent*>(p.right);
        if (!l || !r || (l->qualifiers & ~uint32_t{kChanged}) ||
            (r->qualifiers & ~uint32_t{kChanged})) {
            SplitStep(it);
            return true;
        }
        if (l->busMask == r->busMask) return true;  // two tests of one bus
        // An or over two buses would need two masks in one record, so each side gets its own step.
        if (p.root->op == 0) {
            SplitStep(it);
            return true;
        }
        // Two equalities joined by and over different buses become one test with one mask and one
        // value. The merge fails when the two contradict each other.
        if (l->compare == kEqual && r->compare == kEqual) {
            uint32_t mask = 0, value = 0;
            if (!MergeMaskedValues(l->busMask, l->data, r->busMask, r->data, mask, value)) {
                ctx_.ReportError(l, "Step [%s] has mutually exclusive events.\n", {s->label});
                return false;
            }
            TLEvent* merged = CopyEvent(l);
            merged->compare = kEqual;
            merged->busMask = mask;
            merged->data = value;
            merged->qualifiers = (l->qualifiers | r->qualifiers) & kChanged;
            s->condition = Leaf(merged);
            return true;
        }
        // If the left event is no goes, the right one is merely assumed to be the edge; the test
        // below confirms it.
        TLEvent* edge = l->compare == kGoes ? l : r;
        TLEvent* level = l->compare == kGoes ? r : l;
        if (level->compare == kEqual && edge->compare == kGoes && IsSingleBit(edge->busMask)) {
            // The sync form holds the level and the edge, nothing more.
            if (!RefuseQualifiers(ctx_, s, level, level->qualifiers) ||
                !RefuseQualifiers(ctx_, s, edge, edge->qualifiers))
                return false;
            if (level->busMask & edge->busMask) {
                ctx_.ReportError(level, "Step [%s] has mutually exclusive events.\n", {s->label});
                return false;
            }
            TLEvent* synced = CopyEvent(level);
            // Overwriting the qualifiers loses nothing, because the checks above have already
            // refused a level or edge that carries one.
            synced->qualifiers = kSync;
            synced->syncA = edge->data != 1 ? edge->busMask : 0;
            synced->syncB = edge->data != 0 ? edge->busMask : 0;
            s->condition = Leaf(synced);
            return true;
        }
        // What is left, such as two edges or a goes on a bus of several channels, is tested in
        // successive steps.
        SplitStep(it);
        return true;
    }

    TLImage image_;
};

class TLFactory6000 : public TLBackEndFactory {
public:
    // The checker stays the stock one of TLBackEndFactory; only the generator is particular to
    // this target.
    std::unique_ptr<TLGenerator> CreateGenerator(TLContext& context) override {
        return std::make_unique<TLGenerator6000>(context);
    }
};

}  // namespace

std::unique_ptr<TLBackEndFactory> CreateFactory6000() {
    return std::make_unique<TLFactory6000>();
}

}  // namespace tl
