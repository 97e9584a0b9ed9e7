#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tl_lexer.h"

namespace tl {

double ParseReal(const char* text, size_t length) {
    double v = 0;
    auto result = std::from_chars(text, text + length, v);  // locale-free
    if (result.ec == std::errc::result_out_of_range) {
        // Without an exponent only a huge integer part or a tiny fraction leaves the range.
        for (size_t i = 0; i < length && text[i] != '.'; ++i)
            if (text[i] != '0') return HUGE_VAL;
        return 0;
    }
    return v;
}

void LexerOutOfMemory(void*) {
    std::fputs("lexer text buffer overflow (0)\n", stderr);
    std::fflush(stderr);
    std::exit(1);
}

}  // namespace tl
