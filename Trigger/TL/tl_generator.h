// Back ends: a factory makes a step checker and a code generator for one target.  The
// generator copies the checked steps, lets the back end rewrite them, numbers them and has
// each step encoded.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "tl_context.h"
#include "tl_tree.h"

namespace tl {

// Checks the parser's steps for every target and completes their jumps.
class TLChecker {
public:
    explicit TLChecker(TLContext& context) : ctx_(context) {}
    virtual ~TLChecker() = default;

    // Every check on every step; false when any failed.  Works on the list itself.
    bool Check(std::vector<TLStep*>& steps);

    virtual bool CheckCondition(TLCondNode* condition);
    virtual bool CheckActions(TLStep* step, bool isTrue);

private:
    TLContext& ctx_;
    std::vector<TLStep*>* steps_ = nullptr;
    size_t current_ = 0;
};

class TLGenerator {
public:
    using StepList = std::list<TLStep*>;

    explicit TLGenerator(TLContext& context) : ctx_(context) {}
    virtual ~TLGenerator() = default;

    // Copies the steps, prepares, numbers and encodes them; false when a phase failed.
    bool Generate(const std::vector<TLStep*>& steps);

    virtual size_t GetImage(const uint8_t** out) = 0;
    virtual bool PrepareSteps();
    virtual bool GenerateSteps();
    virtual bool GenerateStep(TLStep* step);
    virtual bool PrepareStep(StepList::iterator step);
    virtual bool GenerateCondition(TLCondNode* condition);
    virtual bool GenerateActions(const TLActionList& actions, bool isTrue);

protected:
    // The most steps the target's image holds after preparation; 0 for no limit.
    virtual size_t MaxSteps() const { return 0; }

    // Splits a step whose condition joins two conditions into two steps; the new one comes
    // right after it.
    void SplitStep(StepList::iterator step);
    std::string NewStepName();

    // Helpers for rewrites.
    TLStep* NewStep(const TLStep* like, const std::string& label, TLCondNode* condition);
    TLCondNode* Leaf(TLItem* item);
    TLCondNode* Join(TLCondNode* left, int32_t op, TLCondNode* right);
    TLGotoAction* Goto(const std::string& label);
    TLTimerAction* TimerAction(int32_t verb);
    TLCounterAction* CounterAction(int32_t verb);
    TLEvent* CopyEvent(const TLEvent* event);
    TLTimerCondition* TimerCondition(int32_t compare, double seconds);
    TLCounterCondition* CounterCondition(int32_t compare, uint32_t value);
    // The number given to a label by the numbering (0 when it has none).
    uint32_t LabelNumber(const std::string& label);
    // Walks one branch's actions: timer(verb), counter(verb) and jump(label, step number,
    // low 8 bits) in order; a list without a jump jumps to the step being encoded (label
    // empty).
    template <class Timer, class Counter, class Jump>
    void EncodeBranch(const TLActionList& actions, Timer timer, Counter counter, Jump jump) {
        bool hasJump = false;
        for (TLItem* item : actions) {
            if (auto* t = dynamic_cast<TLTimerAction*>(item)) {
                timer(static_cast<uint32_t>(t->verb));
            } else if (auto* c = dynamic_cast<TLCounterAction*>(item)) {
                counter(static_cast<uint32_t>(c->verb));
            } else if (auto* g = dynamic_cast<TLGotoAction*>(item)) {
                hasJump = true;
                jump(g->label, LabelNumber(g->label) & 0xFF);
            }
        }
        if (!hasJump) jump(std::string(), static_cast<uint32_t>(encoded_steps_) & 0xFF);
    }
    // Reports an error at a record's row and column.
    void ErrorAt(const TLRecord* record, const std::string& message);

    TLContext& ctx_;
    StepList steps_;
    int32_t new_step_counter_ = 0;
    int32_t encoded_steps_ = 0;
};

class TLBackEndFactory {
public:
    virtual ~TLBackEndFactory() = default;
    virtual std::unique_ptr<TLGenerator> CreateGenerator(TLContext& context) = 0;
    virtual std::unique_ptr<TLChecker> CreateChecker(TLContext& context) {
        return std::make_unique<TLChecker>(context);
    }
};

// The back end of a version, or null when there is none.
std::unique_ptr<TLBackEndFactory> CreateBackEndFactory(uint32_t version);

// Time conversions shared by the generators: seconds x rate + bias, truncated (a product a
// hair below a whole number counts as that number), when the result is a finite number from
// 0 up to limit; false otherwise.
bool SecondsToCount(double seconds, double rate, double bias, uint64_t limit, uint64_t& out);

}  // namespace tl
