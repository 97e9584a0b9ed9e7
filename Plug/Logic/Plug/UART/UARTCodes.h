// The codes the UART decoder writes: the start and stop bits, the parity bit's code plus its
// mode, the packet marker plus the data word, and the gap between words.  Shared with the
// decoder's tests.
#pragma once

#include "common/plug/DecodeOutput.h"

namespace uart {

constexpr DecodeCode kGap = 0x3FFFFFFFFull;
constexpr DecodeCode kPacket = 0x200000000ull;
constexpr DecodeCode kBegin = 0x100000001ull;
constexpr DecodeCode kParity = 0x100020000ull;
constexpr DecodeCode kEnd = 0x100000002ull;

}  // namespace uart
