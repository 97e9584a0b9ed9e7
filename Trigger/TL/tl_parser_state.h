// The parser's working state and the semantic actions of the grammar: it turns the token
// stream into the step list and the symbol table of a TLContext.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tl_context.h"
#include "tl_lexer.h"
#include "tl_tree.h"

namespace tl {

class TLParser {
public:
    TLParser(TLContext& context, TLLexer& lexer) : ctx_(context), lexer_(lexer) {}

    // Reads the whole token stream; the caller judges the result by the error count.
    void Parse();

    // Glue for the generated parser.
    int Lex(TLValue* value);
    void Error(std::string_view message);

    // Semantic actions.
    void Declare(const std::string& name, int32_t kind, uint32_t value);
    void DeclareTime(const std::string& name, double seconds);
    void DeclareSequence(const std::string& name, const std::string& text);
    uint32_t BusSymbol(const std::string& name);
    uint32_t BusIndex(uint32_t mask, uint32_t index);
    double TimeSymbol(const std::string& name);
    double TimeWithUnit(double number, const std::string& unit);
    uint32_t DataSymbol(const std::string& name);
    uint32_t Mask(uint32_t bus, uint32_t data);
    uint32_t Unmask(uint32_t bus, uint32_t data);
    const std::string* SequenceSymbol(const std::string& name);
    const std::string* MaskSequence(uint32_t bus, const std::string& text);
    const std::string* UnmaskSequence(uint32_t bus, const std::string& text);

    void AddQualifier(uint32_t bit) { pending_.qualifiers |= bit; }
    void SetDelay(uint32_t bit, double seconds);
    void SetLasts(double minimum, double maximum);
    void SetOccurs(uint32_t count);
    void AddSync(uint32_t bus, uint32_t a, uint32_t b);

    void MakeEvent(uint32_t mask, int32_t compare, uint32_t data);
    void MakePresentEvent(uint32_t mask, const std::string& sequence);
    void MakeCounterCondition(uint32_t index, int32_t compare, uint32_t value);
    void MakeTimerCondition(uint32_t index, int32_t compare, double seconds);
    void JoinConditions(int32_t op);

    void AddTimerAction(uint32_t index, int32_t verb);
    void AddCounterAction(uint32_t index, int32_t verb);
    void AddGoto(const std::string& label);
    void TakeActions(bool isTrue);
    void MakeStep(const std::string& label);

private:
    template <class T>
    T* MakeItem(int32_t kind);
    // The symbol of that kind, or null after "symbol [name] is not a <what>.".
    TLSymbol* Lookup(const std::string& name, int32_t kind, const char* what);
    void PushLeaf(TLItem* item);
    const std::string* Text(std::string text) { return ctx_.MakeText(std::move(text)); }

    TLContext& ctx_;
    TLLexer& lexer_;
    TLToken token_;
    TLEvent pending_;  // qualifiers and values of the event being parsed
    std::vector<TLCondNode*> conditions_;
    TLActionList actions_;
    TLStep step_;
};

}  // namespace tl
