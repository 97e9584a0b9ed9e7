/*
 * Cuts a trigger step down until its condition is a single leaf or a pair that one record can
 * hold. PrepareStep splits larger conditions first; ReducePair then settles a pair (kDone), splits
 * it or passes on a lone leaf (kRewrite), or refuses the step (kFailed). Only after kRewrite does
 * a lone event reach the subclass's RewriteEvent. Splits and rewrites can change what the iterator
 * points at, so the step is read again through it before the final encodability check.
 */
#include "tl_sequencer.h"

#include "tl_bits.h"

namespace tl {

bool TLSequencerGenerator::PrepareStep(StepList::iterator it) {
    // Three nodes are one operator with two leaves. The loop below tests this same `s` again, so
    // it relies on SplitStep shortening the condition in place.
    TLStep* s = *it;
    while (CountConditionNodesUpTo(s->condition, 3) > 3) SplitStep(it);
    if (!CheckQualifiers(ctx_, s, EncodedQualifiers())) return false;
    Outcome outcome = ReducePair(it);
    if (outcome == Outcome::kFailed) return false;
    s = *it;
    if (outcome == Outcome::kRewrite && s->condition && s->condition->leaf)
        if (auto* e = dynamic_cast<TLEvent*>(s->condition->leaf)) RewriteEvent(it, e);
    // The rewrites may have put other steps in this place; each is checked when walked.
    return CheckEncodable(ctx_, *it, AllowGoes());
}

TLSequencerGenerator::Outcome TLSequencerGenerator::ReducePair(StepList::iterator it) {
    TLStep* s = *it;
    TLPair p = PairOf(s->condition);
    if (!p.Valid()) return Outcome::kRewrite;  // one leaf (or none)
    auto* l = dynamic_cast<TLEvent*>(p.left);
    auto* r = dynamic_cast<TLEvent*>(p.right);
    constexpr uint32_t kRewritten = kLasts | kOccurs;
    if (!l || !r) {
        // One record holds one counter/timer comparison: two of them are split.  An event
        // with a counter/timer comparison shares a record unless its qualifier needs a chain.
        TLEvent* e = l ? l : r;
        if (!e || (e->qualifiers & kRewritten)) {
            SplitStep(it);
            return Outcome::kRewrite;
        }
        return Outcome::kDone;
    }
    constexpr uint32_t kChained = kLasts | kOccurs | kSync;
    if ((l->qualifiers & kChained) || (r->qualifiers & kChained)) {
        SplitStep(it);
        return Outcome::kRewrite;
    }
    // Tested before the operator, so the subclass decides for "&&" and "||" alike.
    if (l->busMask == r->busMask) {
        if (KeepSameBusPair()) return Outcome::kDone;
        SplitStep(it);
        return Outcome::kRewrite;
    }
    if (p.root->op == 0) {
        SplitStep(it);
        return Outcome::kRewrite;
    }
    // The merged test and the level-and-edge forms hold no qualifier.
    auto plain = [&] {
        return RefuseQualifiers(ctx_, s, l, l->qualifiers) &&
               RefuseQualifiers(ctx_, s, r, r->qualifiers);
    };
    if (l->compare == kEqual && r->compare == kEqual) {
        if (!plain()) return Outcome::kFailed;
        uint32_t mask = 0, value = 0;
        if (!MergeMaskedValues(l->busMask, l->data, r->busMask, r->data, mask, value)) {
            ctx_.ReportError(l, "Step [%s] has mutually exclusive events.\n", {s->label});
            return Outcome::kFailed;
        }
        TLEvent* merged = Plain(l);
        merged->compare = kEqual;
        merged->busMask = mask;
        merged->data = value;
        s->condition = Leaf(merged);
        return Outcome::kDone;
    }
    // If neither side is kGoes, `edge` is merely `l`, and the next test splits the pair. Two edges
    // split as well, because `level` is then not kEqual.
    TLEvent* edge = r->compare == kGoes ? r : l;
    TLEvent* level = r->compare == kGoes ? l : r;
    if (!(level->compare == kEqual && IsSingleBit(edge->busMask) && edge->compare == kGoes)) {
        SplitStep(it);
        return Outcome::kRewrite;
    }
    if (level->busMask & edge->busMask) {
        ctx_.ReportError(level, "Step [%s] has mutually exclusive events.\n", {s->label});
        return Outcome::kFailed;
    }
    if (edge->data == 2) {
        SplitStep(it);
        return Outcome::kRewrite;
    }
    // Qualifiers are refused only here, past the splits: a pair that is split keeps them for its
    // own steps.
    if (!plain()) return Outcome::kFailed;
    LevelAndEdge(it, level, edge);
    return Outcome::kDone;
}

void TLSequencerGenerator::Replace(StepList::iterator it, TLStep* first,
                                   std::initializer_list<TLStep*> rest) {
    *it = first;
    InsertAfter(it, rest);
}

void TLSequencerGenerator::InsertAfter(StepList::iterator it,
                                       std::initializer_list<TLStep*> steps) {
    // `at` stays on the old successor, so inserting A, then B before it gives it, A, B.
    auto at = std::next(it);
    for (TLStep* s : steps) steps_.insert(at, s);
}

TLEvent* TLSequencerGenerator::Plain(const TLEvent* event) {
    TLEvent* e = CopyEvent(event);
    e->qualifiers = 0;
    return e;
}

}  // namespace tl
