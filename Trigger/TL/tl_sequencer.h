// Step preparation shared by the families whose records join one event test with one
// comparison of counter 0 or timer 0 and whose image ends with a closing record (versions
// 1016, 1024, 1032 and 1232 to 2999).
#pragma once

#include "tl_generator.h"
#include "tl_rules.h"

namespace tl {

class TLSequencerGenerator : public TLGenerator {
public:
    using TLGenerator::TLGenerator;

    bool PrepareStep(StepList::iterator it) override;

protected:
    enum class Outcome { kDone, kRewrite, kFailed };

    // Two events on one bus: kept as one record, or split.
    virtual bool KeepSameBusPair() const = 0;
    // A level test joined with an edge on one channel outside it, already checked.
    virtual void LevelAndEdge(StepList::iterator it, TLEvent* level, TLEvent* edge) = 0;
    // The rewrites of a step whose condition is one event.
    virtual void RewriteEvent(StepList::iterator it, TLEvent* event) = 0;
    virtual bool AllowGoes() const = 0;
    // The qualifiers the target's records or its rewrites hold.
    virtual uint32_t EncodedQualifiers() const = 0;

    // Replaces the step at `it` by `first` and inserts `rest` after it.
    void Replace(StepList::iterator it, TLStep* first, std::initializer_list<TLStep*> rest);
    // Inserts steps after `it` in order.
    void InsertAfter(StepList::iterator it, std::initializer_list<TLStep*> steps);
    // An event copied without qualifiers.
    TLEvent* Plain(const TLEvent* event);

private:
    Outcome ReducePair(StepList::iterator it);
};

}  // namespace tl
