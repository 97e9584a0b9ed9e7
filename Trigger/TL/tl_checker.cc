// The step checks shared by every target: resource limits, relative jump labels and the
// jump that every action list must end with.
#include "tl_bits.h"
#include "tl_generator.h"

namespace tl {

// Visits every step even after a failure, so one run reports all it finds. steps_ and current_ are
// set for CheckActions, which looks at the neighbouring steps to resolve relative labels. Resolved
// labels and added jumps are written into the steps themselves, so generation has to come
// afterwards.
bool TLChecker::Check(std::vector<TLStep*>& steps) {
    steps_ = &steps;
    bool ok = true;
    for (current_ = 0; current_ < steps.size(); ++current_) {
        TLStep* s = steps[current_];
        if (!CheckCondition(s->condition)) ok = false;
        if (!CheckActions(s, true)) ok = false;
        if (!CheckActions(s, false)) ok = false;
    }
    return ok;
}

bool TLChecker::CheckCondition(TLCondNode* root) {
    // Left subtree before right subtree, without recursion: a long chain makes a deep tree.
    bool ok = true;
    std::vector<TLCondNode*> pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
        TLCondNode* node = pending.back();
        pending.pop_back();
        if (node->left || node->right) {
            // Pushed first so that it is popped last, which keeps messages in left-to-right order.
            if (node->right) pending.push_back(node->right);
            if (node->left) pending.push_back(node->left);
            continue;
        }
        TLItem* item = node->leaf;
        if (auto* e = dynamic_cast<TLEvent*>(item)) {
            int n = BitCount(e->busMask);
            // The value is bus-relative, so it may use only as many bits as the bus has channels:
            // three channels take 0 to 7, while 8 >> 3 leaves 1 and is an error.
            bool fits = n == 32 || (static_cast<uint64_t>(e->data) >> n) == 0;
            // A single channel also accepts 2, although that needs two bits; RewriteEvent in the
            // 16-channel generator tells this value apart for kGoes.
            if (!fits && IsSingleBit(e->busMask) && e->data <= 2) fits = true;
            if (!fits) {
                ctx_.ReportError(e, "bus over flow with value=%d.\n", {e->data});
                ok = false;
            }
        } else if (auto* t = dynamic_cast<TLTimerCondition*>(item)) {
            if (t->index != 0) {
                ctx_.ReportError(t, "timer over flow with index=%d.\n", {t->index});
                ok = false;
            }
        } else if (auto* c = dynamic_cast<TLCounterCondition*>(item)) {
            if (c->index != 0) {
                ctx_.ReportError(c, "counter over flow with index=%d.\n", {c->index});
                ok = false;
            }
        }
    }
    return ok;
}

bool TLChecker::CheckActions(TLStep* step, bool isTrue) {
    TLActionList& list = isTrue ? step->trueActions : step->falseActions;
    const std::vector<TLStep*>& steps = *steps_;
    bool ok = true;
    bool hasJump = false;
    for (TLItem* item : list) {
        if (auto* t = dynamic_cast<TLTimerAction*>(item)) {
            if (t->index != 0) ctx_.ReportError(t, "timer over flow with index=%d.\n", {t->index});
        } else if (auto* c = dynamic_cast<TLCounterAction*>(item)) {
            if (c->index != 0)
                ctx_.ReportError(c, "counter over flow with index=%d.\n", {c->index});
        } else if (auto* g = dynamic_cast<TLGotoAction*>(item)) {
            hasJump = true;
            if (g->label == "pre") {
                // The first step has no predecessor, so "pre" means the step itself there.
                g->label = current_ > 0 ? steps[current_ - 1]->label : step->label;
            } else if (g->label == "self") {
                g->label = step->label;
            } else if (g->label == "next") {
                // After the last step, "next" becomes the fixed label "trigger".
                g->label = current_ + 1 < steps.size() ? steps[current_ + 1]->label : "trigger";
            } else if (g->label == "trigger" || g->label == "external") {
                // fixed labels
            } else {
                // Only names that are not reserved words get here. A symbol of another kind under
                // the same name does not count as a label.
                TLSymbol* s = ctx_.Symbols().Find(g->label);
                if (!s || s->kind != kLabelSymbol) {
                    ctx_.ReportError(g, "[%s] is not a valid label.\n", {g->label});
                    ok = false;
                }
            }
        }
    }
    if (hasJump) return ok;

    // A missing true jump always draws a warning, a missing false jump only when the list holds
    // other actions; an empty false list gets its jump silently.
    if (isTrue)
        ctx_.ReportWarning(nullptr, "Step [%s] miss true jump action,assume jump to self.\n",
                           {step->label});
    else if (!list.empty())
        ctx_.ReportWarning(nullptr, "Step [%s] miss false jump action,assume jump to self.\n",
                           {step->label});
    // The context owns the new action, so the list can keep a plain pointer to it.
    auto* g = ctx_.Make<TLGotoAction>();
    g->kind = kGotoActionKind;
    g->label = step->label;
    list.push_back(g);
    return ok;
}

}  // namespace tl
