// The syntax tree of the trigger language and the symbol table the parser fills.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tl {

// Compare codes shared by events and timer/counter conditions.
enum TLCompare : int32_t {
    kNever = 0,
    kAlways = 1,
    kEqual = 2,
    kGreater = 3,
    kLess = 4,
    kGreaterEqual = 5,
    kLessEqual = 6,
    kNotEqual = 7,
    kGoes = 8,
    kPresent = 9,
};

// Qualifier bits of an event.
enum TLQualifier : uint32_t {
    kLasts = 1,
    kOccurs = 2,
    kSync = 4,
    kChanged = 8,
    kDelay = 16,
    kPDelay = 32,
};

// Item kinds: conditions 1..3, actions 0..2.
enum TLConditionKind : int32_t {
    kEventKind = 1,
    kTimerConditionKind = 2,
    kCounterConditionKind = 3
};
enum TLActionKind : int32_t { kTimerActionKind = 0, kCounterActionKind = 1, kGotoActionKind = 2 };

// Root of every syntax-tree record: steps, conditions and actions.
struct TLRecord {
    virtual ~TLRecord() = default;
    int32_t row = 0;
    int32_t col = 0;  // lexer column when the record was made (for our own messages)
};

// Base of conditions and actions.
struct TLItem : TLRecord {
    int32_t kind = 0;
};

struct TLEvent : TLItem {
    uint32_t busMask = 0;
    int32_t compare = 0;
    uint32_t data = 0;
    std::string sequence;
    uint32_t qualifiers = 0;
    double lastsMin = 0;
    double lastsMax = 9e14;
    double delay = 0;
    uint32_t occurs = 0;
    uint32_t syncA = 0;
    uint32_t syncB = 0;
};

struct TLTimerCondition : TLItem {
    int32_t index = 0;
    int32_t compare = 0;
    double time = 0;
};

struct TLCounterCondition : TLItem {
    int32_t index = 0;
    int32_t compare = 0;
    uint32_t value = 0;
};

struct TLTimerAction : TLItem {
    int32_t index = 0;
    int32_t verb = 0;  // 1 start, 2 stop, 3 clear
};

struct TLCounterAction : TLItem {
    int32_t index = 0;
    int32_t verb = 0;  // 1 inc, 2 des, 3 clear
};

struct TLGotoAction : TLItem {
    std::string label;
};

// Condition tree: an operator node has both children, a leaf holds a condition record.
struct TLCondNode {
    TLCondNode* left = nullptr;
    TLCondNode* right = nullptr;
    int32_t op = 0;  // 1 "&&", 0 "||"
    TLItem* leaf = nullptr;
};

using TLActionList = std::vector<TLItem*>;

struct TLStep : TLRecord {
    std::string label;
    TLCondNode* condition = nullptr;
    TLActionList trueActions;
    TLActionList falseActions;
};

enum TLSymbolKind : int32_t {
    kBusSymbol = 0,
    kDataSymbol = 1,
    kTimeSymbol = 2,
    kLabelSymbol = 3,
    kSequenceSymbol = 4,
};

struct TLSymbol {
    int32_t kind = 0;
    std::string name;
    std::string textValue;
    uint32_t intValue = 0;
    double realValue = 0;
};

// Symbols by name (exact byte comparison); a declaration replaces any entry of that name.
class TLSymbolTable {
public:
    TLSymbol* Find(const std::string& name) {
        auto it = symbols_.find(name);
        return it == symbols_.end() ? nullptr : &it->second;
    }
    TLSymbol& Insert(const TLSymbol& symbol) { return symbols_[symbol.name] = symbol; }
    void Clear() { symbols_.clear(); }

private:
    std::map<std::string, TLSymbol> symbols_;
};

// Number of nodes of the tree below and including the node; 0 for none.
int32_t CountConditionNodes(const TLCondNode* node);
// The same count, but it stops once it passes `limit`: enough to tell "more than limit".
int32_t CountConditionNodesUpTo(const TLCondNode* node, int32_t limit);

}  // namespace tl
