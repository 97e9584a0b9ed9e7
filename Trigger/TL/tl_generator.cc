/*
 * Turns the checked steps into target code in fixed phases: copy them, let the back end rewrite
 * and split them, refuse a list that outgrows the image, number the labels and encode each step.
 * The phases share steps_, which rewriting may lengthen, and the symbol table, from which jumps
 * read their step numbers. Numbering therefore has to follow preparation and precede encoding. The
 * remaining functions build steps, condition nodes and actions for the rewrites and convert times
 * to counts.
 */
#include "tl_generator.h"

#include <cmath>

namespace tl {

bool TLGenerator::Generate(const std::vector<TLStep*>& steps) {
    for (TLStep* s : steps) {
        // The copy is shallow: condition nodes and events stay shared with the caller's steps, so
        // a rewrite should change a CopyEvent result and not the event itself.
        TLStep* copy = ctx_.Make<TLStep>();
        *copy = *s;
        steps_.push_back(copy);
    }
    if (!PrepareSteps()) return false;

    size_t limit = MaxSteps();
    if (limit && steps_.size() > limit) {
        // Refuse the program rather than write past the image.
        auto first = steps_.begin();
        // Lands on the first step that does not fit: with 300 steps and a limit of 256, the error
        // points at the 257th.
        std::advance(first, limit);
        ErrorAt(*first, "the program needs " + std::to_string(steps_.size()) +
                            " steps; the trigger image holds " + std::to_string(limit) + ".");
        return false;
    }

    uint32_t index = 0;
    for (TLStep* s : steps_) {
        // A label already in the symbol table gets its final number here; steps made by a rewrite
        // have no symbol yet and are entered below.
        if (TLSymbol* sym = ctx_.Symbols().Find(s->label)) {
            sym->intValue = index;
        } else {
            TLSymbol label;
            label.kind = kLabelSymbol;
            label.name = s->label;
            label.intValue = index;
            ctx_.Symbols().Insert(label);
        }
        ++index;
    }
    TLSymbol trigger;
    trigger.kind = kLabelSymbol;
    trigger.name = "trigger";
    trigger.intValue = static_cast<uint32_t>(steps_.size());
    ctx_.Symbols().Insert(trigger);
    TLSymbol external = trigger;
    external.name = "external";
    external.intValue = static_cast<uint32_t>(steps_.size() + 1);
    ctx_.Symbols().Insert(external);

    return GenerateSteps();
}

bool TLGenerator::PrepareSteps() {
    bool ok = true;
    // Inserting into a std::list keeps the iterator valid, and steps inserted behind it are
    // visited in turn, so the halves of a split are prepared too. A failure does not end the loop,
    // which lets later steps report their errors as well.
    for (auto it = steps_.begin(); it != steps_.end(); ++it)
        if (!PrepareStep(it)) ok = false;
    return ok;
}

bool TLGenerator::GenerateSteps() {
    for (TLStep* s : steps_) {
        if (!GenerateStep(s)) return false;
        // Back ends find the current record through this counter, so it may advance only once the
        // whole step is written.
        ++encoded_steps_;
    }
    return true;
}

bool TLGenerator::GenerateStep(TLStep* step) {
    GenerateCondition(step->condition);
    GenerateActions(step->trueActions, true);
    GenerateActions(step->falseActions, false);
    return true;
}

bool TLGenerator::PrepareStep(StepList::iterator) {
    return true;
}
bool TLGenerator::GenerateCondition(TLCondNode*) {
    return true;
}
bool TLGenerator::GenerateActions(const TLActionList&, bool) {
    return true;
}

void TLGenerator::SplitStep(StepList::iterator it) {
    TLStep* s = *it;
    TLCondNode* root = s->condition;
    if (!root || !root->left || !root->right) return;
    std::string name = NewStepName();
    TLStep* n = nullptr;
    // For "A and B" this step tests A and jumps to the new one, which tests B and holds the
    // original actions; either failure takes the original false branch. For "A or B" both steps
    // keep the true actions, and only a failed A leads to the new step.
    if (root->op == 1) {
        n = NewStep(s, name, root->right);
        n->trueActions = s->trueActions;
        n->falseActions = s->falseActions;
        s->condition = root->left;
        s->trueActions = {Goto(name)};
    } else {
        n = ctx_.Make<TLStep>();
        *n = *s;
        n->label = name;
        n->condition = root->right;
        s->condition = root->left;
        s->falseActions = {Goto(name)};
    }
    steps_.insert(std::next(it), n);
}

std::string TLGenerator::NewStepName() {
    // A name the program already uses would join two steps under one label: skip it.
    std::string name;
    do {
        // New names enter the symbol table only at numbering, so until then the growing counter is
        // what keeps them apart from each other.
        name = "_newstep" + std::to_string(++new_step_counter_);
    } while (ctx_.Symbols().Find(name));
    return name;
}

TLStep* TLGenerator::NewStep(const TLStep* like, const std::string& label, TLCondNode* condition) {
    TLStep* s = ctx_.Make<TLStep>();
    // The position is taken over so that an error in a made step points at the source step.
    s->row = like->row;
    s->col = like->col;
    s->label = label;
    s->condition = condition;
    return s;
}

TLCondNode* TLGenerator::Leaf(TLItem* item) {
    TLCondNode* n = ctx_.Make<TLCondNode>();
    n->leaf = item;
    return n;
}

TLCondNode* TLGenerator::Join(TLCondNode* left, int32_t op, TLCondNode* right) {
    TLCondNode* n = ctx_.Make<TLCondNode>();
    n->left = left;
    n->right = right;
    n->op = op;
    return n;
}

TLGotoAction* TLGenerator::Goto(const std::string& label) {
    auto* g = ctx_.Make<TLGotoAction>();
    g->kind = kGotoActionKind;
    g->label = label;
    return g;
}

TLTimerAction* TLGenerator::TimerAction(int32_t verb) {
    auto* a = ctx_.Make<TLTimerAction>();
    a->kind = kTimerActionKind;
    a->verb = verb;
    return a;
}

TLCounterAction* TLGenerator::CounterAction(int32_t verb) {
    auto* a = ctx_.Make<TLCounterAction>();
    a->kind = kCounterActionKind;
    a->verb = verb;
    return a;
}

TLEvent* TLGenerator::CopyEvent(const TLEvent* event) {
    auto* e = ctx_.Make<TLEvent>();
    *e = *event;
    return e;
}

TLTimerCondition* TLGenerator::TimerCondition(int32_t compare, double seconds) {
    auto* c = ctx_.Make<TLTimerCondition>();
    c->kind = kTimerConditionKind;
    c->compare = compare;
    c->time = seconds;
    return c;
}

TLCounterCondition* TLGenerator::CounterCondition(int32_t compare, uint32_t value) {
    auto* c = ctx_.Make<TLCounterCondition>();
    c->kind = kCounterConditionKind;
    c->compare = compare;
    c->value = value;
    return c;
}

uint32_t TLGenerator::LabelNumber(const std::string& label) {
    TLSymbol* s = ctx_.Symbols().Find(label);
    return s ? s->intValue : 0;
}

void TLGenerator::ErrorAt(const TLRecord* record, const std::string& message) {
    ctx_.ReportErrorAt(record ? record->row : 0, record ? record->col : 0, message);
}

bool SecondsToCount(double seconds, double rate, double bias, uint64_t limit, uint64_t& out) {
    double v = seconds * rate + bias;
    if (!(v >= 0) || !std::isfinite(v)) return false;  // NaN, negative or infinite
    // Times are written in decimal, which binary doubles hold only approximately: a product
    // a few units in the last place below a whole number stands for that number.
    v = std::trunc(v + v * 1e-12);
    // The test against 2 to the 64th comes first, because converting a larger double to uint64_t
    // is undefined. On failure out keeps the caller's value.
    if (v >= 18446744073709551616.0 || static_cast<uint64_t>(v) > limit) return false;
    out = static_cast<uint64_t>(v);
    return true;
}

}  // namespace tl
