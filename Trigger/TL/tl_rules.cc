/*
 * Checks whether a target can hold a step's condition, and reports the first obstacle at its
 * source position. Both step checks reduce the condition to one or two leaves, using PairOf for
 * the second case, and return false after an error. They expect conditions already split to that
 * size: a deeper tree gives two null leaves and passes unchecked.
 */
#include "tl_rules.h"

#include "tl_context.h"

namespace tl {

// Fills the pair only when both children are leaves themselves; otherwise it stays empty and
// Valid() is false.
TLPair PairOf(TLCondNode* condition) {
    TLPair p;
    if (condition && condition->left && condition->right && condition->left->leaf &&
        condition->right->leaf) {
        p.root = condition;
        p.left = condition->left->leaf;
        p.right = condition->right->leaf;
    }
    return p;
}

bool CheckEncodable(TLContext& ctx, const TLStep* step, bool allow_goes) {
    if (!step->condition) return true;
    TLItem* leaves[2] = {step->condition->leaf, nullptr};
    if (!leaves[0]) {
        TLPair p = PairOf(step->condition);
        leaves[0] = p.left;
        leaves[1] = p.right;
    }
    for (TLItem* item : leaves) {
        int32_t compare = 0;
        if (auto* t = dynamic_cast<TLTimerCondition*>(item)) compare = t->compare;
        if (auto* c = dynamic_cast<TLCounterCondition*>(item)) compare = c->compare;
        // Refused for timers and counters even when allow_goes is true, which concerns events
        // only.
        if (compare == kGoes) {
            ctx.ReportErrorAt(item->row, item->col,
                              std::string("Step [") + step->label +
                                  "] a timer or counter cannot be tested with goes.");
            return false;
        }
        auto* e = dynamic_cast<TLEvent*>(item);
        if (!e) continue;
        const char* what = nullptr;
        if (e->compare == kPresent)
            what = "a data sequence (present) cannot be encoded for this analyzer.";
        else if (e->compare == kGoes && !allow_goes)
            what = "this edge (goes) cannot be encoded for this analyzer.";
        if (what) {
            ctx.ReportErrorAt(e->row, e->col, std::string("Step [") + step->label + "] " + what);
            return false;
        }
    }
    return true;
}

bool RefuseQualifiers(TLContext& ctx, const TLStep* step, const TLEvent* event, uint32_t dropped) {
    // Callers may pass bits the event does not carry. With lasts and sync on the event and only
    // lasts encoded, ~encoded leaves just sync, and the message names that.
    dropped &= event->qualifiers;
    if (dropped == 0) return true;
    // A new qualifier needs a row here, or it would be refused without being named.
    static const struct {
        uint32_t bit;
        const char* name;
    } kNames[] = {{kLasts, "lasts"}, {kOccurs, "occurs"}, {kSync, "sync"},
                  {kChanged, "changed"}, {kDelay, "delay"}, {kPDelay, "pdelay"}};
    std::string names;
    for (const auto& n : kNames)
        if (dropped & n.bit) names += (names.empty() ? "" : ", ") + std::string(n.name);
    ctx.ReportErrorAt(event->row, event->col,
                      "Step [" + step->label + "] the qualifier (" + names +
                          ") of this event cannot be encoded for this analyzer.");
    return false;
}

bool CheckQualifiers(TLContext& ctx, const TLStep* step, uint32_t encoded) {
    if (!step->condition) return true;
    TLItem* leaves[2] = {step->condition->leaf, nullptr};
    if (!leaves[0]) {
        TLPair p = PairOf(step->condition);
        leaves[0] = p.left;
        leaves[1] = p.right;
    }
    // Stops at the first refused event, so a step gets at most one such error.
    for (TLItem* item : leaves)
        if (auto* e = dynamic_cast<TLEvent*>(item))
            if (!RefuseQualifiers(ctx, step, e, ~encoded)) return false;
    return true;
}

}  // namespace tl
