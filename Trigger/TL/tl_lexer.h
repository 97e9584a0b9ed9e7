// The trigger-language scanner: tokens with their values, and the current row and column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tl_parser.hh"  // token numbers

namespace tl {

struct TLLexState {
    int32_t row = 1;
    int32_t col = 1;
    int32_t last_length = 0;
};

// The value of the last token: INTEGER, REAL, or the text of IDENT and STRING.  `tooLarge`
// holds a number of an INTEGER or STRING that does not fit in 32 bits (empty when all fit);
// the caller clears it before each token.
struct TLToken {
    uint32_t integer = 0;
    double real = 0;
    std::string text;
    std::string tooLarge;
};

class TLLexer {
public:
    explicit TLLexer(std::string_view input);
    ~TLLexer();
    TLLexer(const TLLexer&) = delete;
    TLLexer& operator=(const TLLexer&) = delete;

    // The next token number (0 at the end of the input); sets the token's value.
    int Next(TLToken& token);
    int32_t Row() const { return state_.row; }
    int32_t Column() const { return state_.col; }

private:
    struct Impl;
    TLLexState state_;
    Impl* impl_;
};

// Keywords and operators are numbered from 257; any other character is its own token.  A NUL
// byte and bytes above 127 get a number the grammar does not know, so they are syntax errors
// rather than an early end of the input.
inline int SingleCharacterToken(unsigned char c) {
    return c != 0 && c < 128 ? c : 1000 + c;
}

double ParseReal(const char* text, size_t length);

[[noreturn]] void LexerOutOfMemory(void* scanner);

}  // namespace tl
