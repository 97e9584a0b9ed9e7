// Version 0: an intermediate code for a register machine, listed to "code.txt" in the working
// directory; the code words themselves are the image.
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "tl_bits.h"
#include "tl_generator.h"

namespace tl {
namespace {

// An opcode's value is both the word stored in the image and the index into kOpcodes, so the two
// lists must keep the same order. Inserting an opcode in the middle renumbers those after it.
enum Opcode : uint64_t {
    DATA,
    LOAD,
    MOV,
    JMP,
    JE,
    JNE,
    JB,
    JNB,
    JDRG,
    JTRG,
    JERG,
    CMP,
    NEXT,
    NCHG,
    OUT,
    PUSH,
    START,
    STOP,
    INC,
    DEC,
    SEEK,
    RET,
    FIND,
    FDRG,
    FTRG,
    FCNT,
    FEDG,
    ONDQ,
    ADD,
    SUB,
    MUL,
    DIV,
    AND,
    OR,
    NOT,
    XOR,
    _END,
};

struct OpcodeInfo {
    const char* name;
    // Length in words with the opcode included: LOAD with a register and a value takes 3.
    // WriteListing advances by this, so it must equal one plus the number of operands given to
    // Emit, or an operand would be read as an opcode.
    int words;
};

constexpr OpcodeInfo kOpcodes[] = {
    {"DATA", 2}, {"LOAD", 3},   {"MOV", 3},   {"JMP", 2},  {"JE", 4},   {"JNE", 4},  {"JB", 4},
    {"JNB", 4},  {"JDRG", 5},   {"JTRG", 6},  {"JERG", 5}, {"CMP", 4},  {"NEXT", 1}, {"NCHG", 2},
    {"OUT", 1},  {"PUSH", 2},   {"START", 2}, {"STOP", 2}, {"INC", 2},  {"DEC", 2},  {"SEEK", 2},
    {"RET", 1},  {"FIND", 4},   {"FDRG", 4},  {"FTRG", 4}, {"FCNT", 4}, {"FEDG", 4}, {"ONDQ", 4},
    {"ADD", 3},  {"SUB", 4},    {"MUL", 4},   {"DIV", 5},  {"AND", 6},  {"OR", 5},   {"NOT", 5},
    {"XOR", 3},  {"_END", 255},
};

// Register numbers. Timers count up from 32 and counters from 48, so 47 is timer slot 15 and 63 is
// counter slot 15; the code for lasts and occurs uses these two.
constexpr uint64_t kBus = 16, kSyncRegister = 17, kTimer = 32, kLastsDuration = 47, kCounter = 48,
                   kOccursCount = 63, kOperand = 64;
// Also stands for "no limit": TimeToClocks returns it for a time it cannot express, and the lasts
// code then emits no test for the maximum.
constexpr uint64_t kAllOnes = ~uint64_t{0};

// A jump target: a fixed instruction number, or the start of the step's true or false block.
struct Target {
    // The two block starts become known only after the tests that jump to them have been emitted,
    // so GenerateStep patches them at its end. The value field counts for kFixed alone.
    enum Kind { kFixed, kTrueStart, kFalseStart } kind;
    uint64_t value = 0;
    static Target Fixed(uint64_t n) { return {kFixed, n}; }
};
const Target kTrue{Target::kTrueStart};
const Target kFalse{Target::kFalseStart};

// Two units are in play: code_ is indexed by word, while labels and jump targets are instruction
// numbers taken from count_. After a LOAD (3 words) and a JE (4 words) the next instruction has
// number 2 but starts at word 7. Positions saved for patching are word indexes; the values patched
// in are instruction numbers.
class TLListingGenerator : public TLGenerator {
public:
    explicit TLListingGenerator(TLContext& context) : TLGenerator(context) {
        // Only spares reallocations; a longer program still grows past it.
        code_.reserve(100000);
    }

    // The leftmost leaf of each step is recorded before any splitting, because a split spreads the
    // leaves of one step over several and only the first of them may start with NEXT. Leaves are
    // remembered by address, so splitting has to keep the same leaf objects.
    bool PrepareSteps() override {
        for (TLStep* s : steps_) {
            TLCondNode* n = s->condition;
            while (n && n->left) n = n->left;
            if (n && n->leaf) first_conditions_.insert(n->leaf);
        }
        // Repeats on the same step until its condition is a single node, the only shape
        // GenerateStep reads.
        for (auto it = steps_.begin(); it != steps_.end(); ++it)
            while (CountConditionNodesUpTo((*it)->condition, 1) > 1) SplitStep(it);
        return true;
    }

    bool GenerateStep(TLStep* step) override {
        // Bound before NEXT is emitted, so a jump to the label runs the step's NEXT as well.
        labels_[step->label] = count_;
        true_targets_.clear();
        false_targets_.clear();
        TLItem* leaf = step->condition ? step->condition->leaf : nullptr;
        if (leaf && first_conditions_.count(leaf)) Emit(NEXT, {});

        // A null leaf makes each of these casts null, so a step without a condition emits no test.
        if (auto* t = dynamic_cast<TLTimerCondition*>(leaf)) {
            Emit(LOAD, {kOperand, TimeToClocks(t->time)});
            Compare(t->compare, kTimer + static_cast<uint32_t>(t->index), kOperand, kTrue);
        } else if (auto* c = dynamic_cast<TLCounterCondition*>(leaf)) {
            Emit(LOAD, {kOperand, c->value});
            Compare(c->compare, kCounter + static_cast<uint32_t>(c->index), kOperand, kTrue);
        } else if (auto* e = dynamic_cast<TLEvent*>(leaf)) {
            GenerateEvent(e);
        }

        // The false block directly follows the test: when no jump is taken, control falls into it.
        uint64_t falseStart = count_;
        GenerateActions(step->falseActions, false);
        uint64_t trueStart = count_;
        GenerateActions(step->trueActions, true);
        for (size_t pos : true_targets_) code_[pos] = trueStart;
        for (size_t pos : false_targets_) code_[pos] = falseStart;
        return true;
    }

    bool GenerateActions(const TLActionList& actions, bool) override {
        for (TLItem* item : actions) {
            if (auto* t = dynamic_cast<TLTimerAction*>(item)) {
                uint64_t reg = kTimer + static_cast<uint32_t>(t->index);
                // Verbs 1, 2 and 3 start, stop and clear the timer; below they increment,
                // decrement and clear the counter. Other verbs emit nothing.
                if (t->verb == 1) Emit(START, {reg});
                if (t->verb == 2) Emit(STOP, {reg});
                if (t->verb == 3) Emit(LOAD, {reg, 0});
            } else if (auto* c = dynamic_cast<TLCounterAction*>(item)) {
                uint64_t reg = kCounter + static_cast<uint32_t>(c->index);
                if (c->verb == 1) Emit(INC, {reg});
                if (c->verb == 2) Emit(DEC, {reg});
                if (c->verb == 3) Emit(LOAD, {reg, 0});
            } else if (auto* g = dynamic_cast<TLGotoAction*>(item)) {
                // The label "trigger" is reserved: it becomes OUT and is not looked up among the
                // steps.
                if (g->label == "trigger") {
                    Emit(OUT, {});
                } else {
                    Emit(JMP, {0});
                    // The target may be a later step, so the jump keeps a 0 until GetImage knows
                    // every label.
                    pending_jumps_[code_.size() - 1] = g->label;
                }
            }
        }
        return true;
    }

    // Resolves the gotos first, so that image and listing both show final targets; a label without
    // a step becomes instruction 0. Words are stored low byte first, 8 bytes each. The returned
    // pointer refers to image_, so it lasts no longer than this generator or the next call.
    size_t GetImage(const uint8_t** out) override {
        for (const auto& [pos, label] : pending_jumps_) {
            auto it = labels_.find(label);
            code_[pos] = it == labels_.end() ? 0 : it->second;
        }
        image_.resize(code_.size() * 8);
        for (size_t i = 0; i < code_.size(); ++i)
            for (int b = 0; b < 8; ++b)
                image_[i * 8 + b] = static_cast<uint8_t>(code_[i] >> (8 * b));
        *out = image_.empty() ? nullptr : image_.data();
        WriteListing();
        return image_.size();
    }

private:
    uint64_t TimeToClocks(double seconds) const {
        // Written as a negated test so that NaN, which fails every comparison, also yields
        // kAllOnes.
        if (!(seconds <= 4294967295.0)) return kAllOnes;
        uint64_t clocks = 0;
        if (!SecondsToCount(seconds, static_cast<double>(ctx_.Frequency()), 0, kAllOnes, clocks))
            return kAllOnes;
        return clocks;
    }

    // Emits one instruction; returns its number.
    uint64_t Emit(Opcode op, std::initializer_list<uint64_t> operands) {
        // The last operand ends up at code_.size() - 1, which is why the jump helpers put the
        // target last and patch that word.
        code_.push_back(op);
        for (uint64_t w : operands) code_.push_back(w);
        return count_++;
    }

    // Call it right after the jump is emitted; pos is the word that holds the target.
    void JumpTo(const Target& target, size_t pos) {
        if (target.kind == Target::kTrueStart)
            true_targets_.push_back(pos);
        else if (target.kind == Target::kFalseStart)
            false_targets_.push_back(pos);
        else
            code_[pos] = target.value;
    }

    void Jump(const Target& target) {
        Emit(JMP, {0});
        JumpTo(target, code_.size() - 1);
    }

    void Conditional(Opcode op, uint64_t a, uint64_t b, const Target& target) {
        Emit(op, {a, b, 0});
        JumpTo(target, code_.size() - 1);
    }

    // JB and JNB serve four orderings by exchanging the operands: kGreater passes a, b to JB and
    // kLess passes b, a. Each of the six codes handled emits exactly one instruction, and
    // GenerateEvent's fixed targets count on that.
    void Compare(int32_t compare, uint64_t a, uint64_t b, const Target& target) {
        switch (compare) {
            case kEqual:
                Conditional(JE, a, b, target);
                break;
            case kGreater:
                Conditional(JB, a, b, target);
                break;
            case kLess:
                Conditional(JB, b, a, target);
                break;
            case kGreaterEqual:
                Conditional(JNB, b, a, target);
                break;
            case kLessEqual:
                Conditional(JNB, a, b, target);
                break;
            case kNotEqual:
                Conditional(JNE, a, b, target);
                break;
            default:
                break;
        }
    }

    void GenerateEvent(const TLEvent* e) {
        // A local copy, because DepositBits rewrites its argument and the event must keep its
        // data.
        uint32_t value = e->data;
        DepositBits(e->busMask, value);
        Emit(LOAD, {kBus, e->busMask});
        Emit(LOAD, {kOperand, value});
        switch (e->qualifiers) {
            case 0:
                if (e->compare == kGoes) {
                    Emit(NCHG, {kBus});
                    Conditional(JE, kBus, kOperand, kTrue);
                } else {
                    Compare(e->compare, kBus, kOperand, kTrue);
                }
                break;
            case kLasts: {
                uint64_t n = count_;
                // Compare takes number n and the jump to the false block n + 1, so n + 2 is the
                // first instruction after a match.
                Compare(e->compare, kBus, kOperand, Target::Fixed(n + 2));
                Jump(kFalse);
                Emit(LOAD, {kLastsDuration, 0});
                Emit(START, {kLastsDuration});
                Emit(NCHG, {kBus});
                uint64_t minimum = TimeToClocks(e->lastsMin);
                if (minimum != 0) {
                    Emit(LOAD, {kOperand, minimum});
                    Conditional(JB, kLastsDuration, kOperand, kFalse);
                }
                uint64_t maximum = TimeToClocks(e->lastsMax);
                if (maximum != kAllOnes) {
                    Emit(LOAD, {kOperand, maximum});
                    Conditional(JNB, kOperand, kLastsDuration, kFalse);
                }
                Jump(kTrue);
                break;
            }
            case kOccurs: {
                Emit(LOAD, {kOccursCount, 0});
                uint64_t loop = count_;
                Compare(e->compare, kBus, kOperand, Target::Fixed(loop + 2));
                // The argument is evaluated before Jump emits anything: count_ is then loop + 1,
                // so the target is loop, the comparison itself.
                Jump(Target::Fixed(count_ - 1));  // back to the instruction before it
                Emit(INC, {kOccursCount});
                Emit(LOAD, {kOperand, e->occurs});
                Conditional(JE, kOccursCount, kOperand, kTrue);
                Emit(NCHG, {kBus});
                Jump(Target::Fixed(loop));
                break;
            }
            case kSync: {
                Emit(LOAD, {kSyncRegister, kAllOnes});
                // The target depends on the number Emit returns, so a 0 is emitted and replaced at
                // once. JERG at n skips the false jump at n + 1 and lands on the comparison at n +
                // 2.
                uint64_t n = Emit(JERG, {kSyncRegister, e->syncA, e->syncB, 0});
                code_.back() = n + 2;
                Jump(kFalse);
                Compare(e->compare, kBus, kOperand, kTrue);
                break;
            }
            case kDelay:
            case kPDelay: {
                uint64_t n = count_;
                Compare(e->compare, kBus, kOperand,
                        Target::Fixed(n + (e->qualifiers == kDelay ? 2 : 3)));
                Jump(kFalse);
                if (e->qualifiers == kPDelay) Emit(NCHG, {kBus});
                Emit(SEEK, {TimeToClocks(e->delay)});
                Jump(kTrue);
                break;
            }
            default:
                break;
        }
    }

    void WriteListing() const {
        const std::string& path = ctx_.ListingPath();
        if (path.empty()) return;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;  // the listing is informational: the image still stands
        // Set by the first operand and never reset: from then on instruction numbers are
        // hexadecimal too, so number 10 prints as "a". A LOAD of 5 into register 64, as
        // instruction 0, is listed as "0:LOAD,40,5".
        bool hex = false;
        uint64_t number = 0;
        for (size_t pos = 0; pos < code_.size(); ++number) {
            uint64_t op = code_[pos];
            const OpcodeInfo& info = kOpcodes[op];
            std::fprintf(f, hex ? "%llx:%s" : "%llu:%s", static_cast<unsigned long long>(number),
                         info.name);
            for (int k = 1; k < info.words && pos + k < code_.size(); ++k) {
                hex = true;
                std::fprintf(f, ",%llx", static_cast<unsigned long long>(code_[pos + k]));
            }
            std::fputc('\n', f);
            pos += info.words;
        }
        std::fclose(f);
    }

    std::vector<uint64_t> code_;
    uint64_t count_ = 0;
    std::map<std::string, uint64_t> labels_;
    std::map<size_t, std::string> pending_jumps_;
    std::set<const TLItem*> first_conditions_;
    std::vector<size_t> true_targets_, false_targets_;
    std::vector<uint8_t> image_;
};

class TLListingFactory : public TLBackEndFactory {
public:
    std::unique_ptr<TLGenerator> CreateGenerator(TLContext& context) override {
        return std::make_unique<TLListingGenerator>(context);
    }
};

}  // namespace

std::unique_ptr<TLBackEndFactory> CreateListingFactory() {
    return std::make_unique<TLListingFactory>();
}

}  // namespace tl
