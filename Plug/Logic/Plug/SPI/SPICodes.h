// The codes the SPI decoder writes: a word's start marker plus the word, and the gap between
// words.  Shared with the decoder's tests.
#pragma once

#include "common/plug/DecodeOutput.h"

namespace spi {

constexpr DecodeCode kGap = 0x2FFFFFFFFull;
constexpr DecodeCode kStart = 0x100000000ull;

}  // namespace spi
