// The codes the I2C decoder writes: a field's code plus its value (the address, the flag or
// acknowledge bit, a data byte), and the marker of a read or a write packet.  Shared with the
// decoder's tests.
#pragma once

#include "common/plug/DecodeOutput.h"

namespace iic {

constexpr DecodeCode kStart = 0x100000001ull;
constexpr DecodeCode kSlave = 0x100010001ull;
constexpr DecodeCode kRead = 0x100020001ull;
constexpr DecodeCode kWrite = 0x100030001ull;
constexpr DecodeCode kAck = 0x100040001ull;
constexpr DecodeCode kNack = 0x100050001ull;
constexpr DecodeCode kData = 0x100060001ull;
constexpr DecodeCode kStop = 0x100070001ull;
constexpr DecodeCode kReadPacket = 0x200000000ull;
constexpr DecodeCode kWritePacket = 0x300000000ull;

}  // namespace iic
