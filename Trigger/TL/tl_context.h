// The state of one compilation: the sample frequency, the message counts and reporters, the
// records of the syntax tree, the symbol table and the parser's step list.  Everything that a
// compilation needs lives here, so a process can compile any number of times.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tl_tree.h"

namespace tl {

// One argument of a message format: "%d" takes a number, "%s" a text.
class TLArg {
public:
    TLArg(int32_t v) : number_(v) {}
    TLArg(uint32_t v) : number_(static_cast<int32_t>(v)) {}  // "%d" writes 32-bit signed
    TLArg(int64_t v) : number_(v) {}
    TLArg(const char* v) : text_(v), is_text_(true) {}
    TLArg(const std::string& v) : text_(v), is_text_(true) {}
    TLArg(std::string_view v) : text_(v), is_text_(true) {}

    bool IsText() const { return is_text_; }
    int64_t Number() const { return number_; }
    std::string_view Text() const { return text_; }

private:
    int64_t number_ = 0;
    std::string_view text_;
    bool is_text_ = false;
};

class TLContext {
public:
    // Messages go to `err` (may be null to drop them); `frequency` is the sample rate in Hz.
    TLContext(std::FILE* err, uint64_t frequency) : err_(err), frequency_(frequency) {}
    TLContext(const TLContext&) = delete;
    TLContext& operator=(const TLContext&) = delete;

    uint64_t Frequency() const { return frequency_; }
    int ErrorCount() const { return errors_; }
    int WarningCount() const { return warnings_; }

    // "error : " [" at row(N), "] then the format with its arguments.
    void ReportError(const TLRecord* record, std::string_view format,
                     std::initializer_list<TLArg> args = {});
    // "warning : " [" at row N "] then the format with its arguments.
    void ReportWarning(const TLRecord* record, std::string_view format,
                       std::initializer_list<TLArg> args = {});
    // An error at a source position: "error : at row(R), col(C),<message>\n", the form of the
    // parser's messages.
    void ReportErrorAt(int32_t row, int32_t col, std::string_view message);
    // Writes a text to the message stream as it stands, without counting it.
    void Write(std::string_view text);

    // Records live as long as the context; steps copied by the generators share them.
    template <class T>
    T* Make() {
        auto owned = std::make_unique<T>();
        T* raw = owned.get();
        if constexpr (std::is_base_of_v<TLRecord, T>)
            records_.push_back(std::move(owned));
        else
            nodes_.push_back(std::move(owned));
        return raw;
    }
    const std::string* MakeText(std::string text) {
        texts_.push_back(std::move(text));
        return &texts_.back();
    }

    TLSymbolTable& Symbols() { return symbols_; }
    std::vector<TLStep*>& Steps() { return steps_; }

    // Where the version-0 listing goes; empty writes none.
    const std::string& ListingPath() const { return listing_path_; }
    void SetListingPath(std::string path) { listing_path_ = std::move(path); }

private:
    void Format(std::string& out, std::string_view format, std::initializer_list<TLArg> args);

    std::FILE* err_;
    uint64_t frequency_;
    int errors_ = 0;
    int warnings_ = 0;
    std::vector<std::unique_ptr<TLRecord>> records_;
    std::vector<std::unique_ptr<TLCondNode>> nodes_;
    std::deque<std::string> texts_;
    TLSymbolTable symbols_;
    std::vector<TLStep*> steps_;
    std::string listing_path_ = "code.txt";
};

}  // namespace tl
