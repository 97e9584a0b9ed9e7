// The codes the CAN decoder writes: a field's code plus its value where it carries one (the
// identifier, the data length, a data byte, the CRC), a packet marker per frame kind, and the
// gap between frames.  Shared with the decoder's tests.
#pragma once

#include "common/plug/DecodeOutput.h"

namespace can {

constexpr DecodeCode kGap = 0x1FFFFFFFFull;
constexpr DecodeCode kDataPacket = 0x200000000ull;
constexpr DecodeCode kRemotePacket = 0x300000000ull;
constexpr DecodeCode kSof = 0x100000001ull;
constexpr DecodeCode kIdBase = 0x100000002ull;
constexpr DecodeCode kSrr = 0x100080000ull;
constexpr DecodeCode kIde = 0x100080001ull;
constexpr DecodeCode kIdExtended = 0x100040000ull;
constexpr DecodeCode kRtr = 0x100080002ull;
constexpr DecodeCode kR1 = 0x100080003ull;
constexpr DecodeCode kR0 = 0x100080004ull;
constexpr DecodeCode kDlc = 0x100080010ull;
constexpr DecodeCode kData = 0x100090000ull;
constexpr DecodeCode kCrc = 0x1000A0000ull;
constexpr DecodeCode kAck = 0x1000B0000ull;
constexpr DecodeCode kEof = 0x1000B0001ull;
constexpr DecodeCode kActiveError = 0x500000000ull;
constexpr DecodeCode kPassiveError = 0x400000000ull;
constexpr DecodeCode kOverload = 0x600000000ull;

}  // namespace can
