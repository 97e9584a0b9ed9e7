/*
 * Builds steps and symbols while the grammar runs, using a few pieces of state that fill up and
 * are then handed over. Tests become leaves on conditions_, where JoinConditions folds the top two
 * into one node. Qualifiers gather in pending_ until MakeEvent copies them into an event, and
 * actions gather in actions_ until TakeActions moves them to one branch of step_. MakeStep comes
 * last and copies step_ into the context's list. A failed lookup reports an error and yields zero
 * or empty text, so parsing goes on and can find further errors.
 */
#include "tl_parser_state.h"

#include <cctype>

#include "tl_bits.h"

// Declared outside the namespace, since inside tl the same name would denote a different function.
int tlparse(tl::TLParser& ps);

namespace tl {

void TLParser::Parse() {
    tlparse(*this);
}

int TLParser::Lex(TLValue* value) {
    // Without this, one oversized number would be reported again with each following token.
    token_.tooLarge.clear();
    int token = lexer_.Next(token_);
    // Every field of the trigger records is at most 32 bits wide: a larger number would
    // silently stand for another one.
    if (!token_.tooLarge.empty())
        Error("integer [" + token_.tooLarge + "] does not fit in 32 bits.");
    switch (token) {
        case TL_INTEGER:
            value->i = token_.integer;
            break;
        case TL_REAL:
            value->d = token_.real;
            break;
        case TL_IDENT:
        case TL_STRING:
            // The next token overwrites token_.text, while the grammar may still need this one, so
            // the value points to a separate text made by the context.
            value->s = Text(token_.text);
            break;
        default:
            break;
    }
    return token;
}

void TLParser::Error(std::string_view message) {
    // Matches the exact wording a Bison parser uses; any other message is reported unchanged.
    if (message == "memory exhausted") {
        // The state stack could not grow any further.
        std::string text = "parser stack overflow (" + std::to_string(10000000) + ")";
        ctx_.ReportErrorAt(lexer_.Row(), lexer_.Column(), text);
        return;
    }
    ctx_.ReportErrorAt(lexer_.Row(), lexer_.Column(), message);
}

// The kind decides which field holds the value: intValue here, realValue for times, textValue for
// sequences. Lookup checks the kind, so readers never take the value from the wrong field.
void TLParser::Declare(const std::string& name, int32_t kind, uint32_t value) {
    TLSymbol s;
    s.kind = kind;
    s.name = name;
    s.intValue = value;
    ctx_.Symbols().Insert(s);
}

void TLParser::DeclareTime(const std::string& name, double seconds) {
    TLSymbol s;
    s.kind = kTimeSymbol;
    s.name = name;
    s.realValue = seconds;
    ctx_.Symbols().Insert(s);
}

void TLParser::DeclareSequence(const std::string& name, const std::string& text) {
    TLSymbol s;
    s.kind = kSequenceSymbol;
    s.name = name;
    s.textValue = text;
    ctx_.Symbols().Insert(s);
}

TLSymbol* TLParser::Lookup(const std::string& name, int32_t kind, const char* what) {
    TLSymbol* s = ctx_.Symbols().Find(name);
    // An unknown name and a name of another kind get the same message.
    if (s && s->kind == kind) return s;
    Error("symbol [" + name + "] is not a " + what + ".");
    return nullptr;
}

uint32_t TLParser::BusSymbol(const std::string& name) {
    TLSymbol* s = Lookup(name, kBusSymbol, "bus");
    return s ? s->intValue : 0;
}

uint32_t TLParser::BusIndex(uint32_t mask, uint32_t index) {
    // The index counts from 0 and SelectBit from 1. Widening first keeps 4294967295 + 1 from
    // wrapping to 0.
    uint32_t bit = SelectBit(mask, static_cast<int64_t>(index) + 1);
    if (bit == 0) Error("bus index over flow.");
    return bit;
}

double TLParser::TimeSymbol(const std::string& name) {
    TLSymbol* s = Lookup(name, kTimeSymbol, "time");
    return s ? s->realValue : 0;
}

// Converts to seconds, ignoring the case of the unit. DOT is one clock period: 10 DOT at a
// frequency of 100000000 is 1e-7 s. An unknown unit gives 0 after the error.
double TLParser::TimeWithUnit(double number, const std::string& unit) {
    std::string upper = unit;
    // The cast matters because toupper is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "S") return number;
    // Divided rather than multiplied by the fraction: 5 / 1e6 is the double nearest to
    // 5 us, 5 * 1e-6 lies a little below it.
    if (upper == "MS") return number / 1e3;
    if (upper == "US") return number / 1e6;
    if (upper == "NS") return number / 1e9;
    if (upper == "DOT") return number / static_cast<double>(ctx_.Frequency());
    Error("symbol [" + unit + "] is not a time unit.");
    return 0;
}

uint32_t TLParser::DataSymbol(const std::string& name) {
    TLSymbol* s = Lookup(name, kDataSymbol, "data");
    return s ? s->intValue : 0;
}

// Here data is a by-value parameter that ExtractBits rewrites in place; Unmask does the same in
// the other direction.
uint32_t TLParser::Mask(uint32_t bus, uint32_t data) {
    ExtractBits(bus, data);
    return data;
}

uint32_t TLParser::Unmask(uint32_t bus, uint32_t data) {
    DepositBits(bus, data);  // a value that does not fit stays as written
    return data;
}

const std::string* TLParser::SequenceSymbol(const std::string& name) {
    TLSymbol* s = Lookup(name, kSequenceSymbol, "data sequence");
    // A failed lookup passes on an empty text rather than a null pointer.
    return Text(s ? s->textValue : std::string());
}

const std::string* TLParser::MaskSequence(uint32_t bus, const std::string& text) {
    std::string out;
    ExtractSequence(bus, text, out);
    return Text(std::move(out));
}

const std::string* TLParser::UnmaskSequence(uint32_t bus, const std::string& text) {
    std::string out;
    DepositSequence(bus, text, out);
    return Text(std::move(out));
}

// The caller's bit selects the kind of delay, but all kinds share one seconds field, so a later
// call replaces the time.
void TLParser::SetDelay(uint32_t bit, double seconds) {
    pending_.qualifiers |= bit;
    pending_.delay = seconds;
}

void TLParser::SetLasts(double minimum, double maximum) {
    pending_.qualifiers |= kLasts;
    pending_.lastsMin = minimum;
    pending_.lastsMax = maximum;
}

void TLParser::SetOccurs(uint32_t count) {
    pending_.qualifiers |= kOccurs;
    pending_.occurs = count;
}

void TLParser::AddSync(uint32_t bus, uint32_t a, uint32_t b) {
    pending_.qualifiers |= kSync;
    DepositBits(bus, a);
    DepositBits(bus, b);
    pending_.syncA |= a;
    pending_.syncB |= b;
}

template <class T>
T* TLParser::MakeItem(int32_t kind) {
    T* item = ctx_.Make<T>();
    item->kind = kind;
    // The position is where the scanner stands when the action runs, which can be past the item if
    // a lookahead token was read.
    item->row = lexer_.Row();
    item->col = lexer_.Column();
    return item;
}

void TLParser::PushLeaf(TLItem* item) {
    TLCondNode* node = ctx_.Make<TLCondNode>();
    node->leaf = item;
    conditions_.push_back(node);
}

void TLParser::MakeEvent(uint32_t mask, int32_t compare, uint32_t data) {
    pending_.busMask = mask;
    pending_.compare = compare;
    pending_.data = data;
    TLEvent* e = MakeItem<TLEvent>(kEventKind);
    // Copying pending_ also overwrites the kind and position that MakeItem has just set, so these
    // are saved and put back.
    int32_t row = e->row, col = e->col;
    *e = pending_;
    e->kind = kEventKind;
    e->row = row;
    e->col = col;
    PushLeaf(e);
    // Otherwise the next event would inherit these qualifiers.
    pending_.qualifiers = 0;
}

void TLParser::MakePresentEvent(uint32_t mask, const std::string& sequence) {
    // Has to be set before MakeEvent, which copies pending_ into the new event.
    pending_.sequence = sequence;
    MakeEvent(mask, kPresent, pending_.data);
}

void TLParser::MakeCounterCondition(uint32_t index, int32_t compare, uint32_t value) {
    auto* c = MakeItem<TLCounterCondition>(kCounterConditionKind);
    c->index = static_cast<int32_t>(index);
    c->compare = compare;
    c->value = value;
    PushLeaf(c);
}

void TLParser::MakeTimerCondition(uint32_t index, int32_t compare, double seconds) {
    auto* c = MakeItem<TLTimerCondition>(kTimerConditionKind);
    c->index = static_cast<int32_t>(index);
    c->compare = compare;
    c->time = seconds;
    PushLeaf(c);
}

void TLParser::JoinConditions(int32_t op) {
    // The grammar reduces both operands before the operator, so two nodes are on the stack.
    TLCondNode* node = ctx_.Make<TLCondNode>();
    node->op = op;
    // The right operand was pushed last, so it comes off first: after a then b, left is a and
    // right is b. Code that looks for the leftmost leaf relies on this order.
    node->right = conditions_.back();
    conditions_.pop_back();
    node->left = conditions_.back();
    conditions_.pop_back();
    conditions_.push_back(node);
}

void TLParser::AddTimerAction(uint32_t index, int32_t verb) {
    auto* a = MakeItem<TLTimerAction>(kTimerActionKind);
    a->index = static_cast<int32_t>(index);
    a->verb = verb;
    actions_.push_back(a);
}

void TLParser::AddCounterAction(uint32_t index, int32_t verb) {
    auto* a = MakeItem<TLCounterAction>(kCounterActionKind);
    a->index = static_cast<int32_t>(index);
    a->verb = verb;
    actions_.push_back(a);
}

void TLParser::AddGoto(const std::string& label) {
    auto* a = MakeItem<TLGotoAction>(kGotoActionKind);
    a->label = label;
    actions_.push_back(a);
}

void TLParser::TakeActions(bool isTrue) {
    (isTrue ? step_.trueActions : step_.falseActions) = std::move(actions_);
    // A moved-from vector has unspecified contents; clearing it makes sure the next branch starts
    // empty.
    actions_.clear();
}

// Needs a finished condition on the stack, since back() on an empty vector is undefined. Both
// branches must have been taken by TakeActions before this.
void TLParser::MakeStep(const std::string& label) {
    step_.label = label;
    step_.row = lexer_.Row();
    step_.col = lexer_.Column();
    step_.condition = conditions_.back();
    conditions_.pop_back();
    TLStep* copy = ctx_.Make<TLStep>();
    *copy = step_;
    ctx_.Steps().push_back(copy);
    // step_ is reused, so anything left here would show up in the next step.
    step_.trueActions.clear();
    step_.falseActions.clear();
    step_.condition = nullptr;

    // Any existing symbol clashes, not only a label. The step is already in the list by then, and
    // the earlier symbol keeps its meaning.
    if (ctx_.Symbols().Find(label)) {
        ctx_.ReportError(copy, "%s is redefined.\n", {label});
    } else {
        TLSymbol s;
        s.kind = kLabelSymbol;
        s.name = label;
        ctx_.Symbols().Insert(s);
    }
}

}  // namespace tl
