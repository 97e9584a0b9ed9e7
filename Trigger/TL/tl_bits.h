// Channel-mask helpers.  A bus is a set of channels held as a 32-bit mask (bit n = channel n);
// values written for a bus are relative to it: bit 0 of the value belongs to the bus's lowest
// channel, bit 1 to the next one, and so on.
#pragma once

#include <cstdint>
#include <string>

namespace tl {

// The n-th lowest set bit of mask (n from 1) as a one-bit mask; 0 when there is none.
uint32_t SelectBit(uint32_t mask, int64_t n);
// Absolute to bus-relative: the bits of value under the mask, packed into low bits.
bool ExtractBits(uint32_t mask, uint32_t& value);
// Bus-relative to absolute; false (value unchanged) when value has more bits than the bus.
bool DepositBits(uint32_t mask, uint32_t& value);
int BitCount(uint32_t value);
bool IsSingleBit(uint32_t value);
// Joins two bus-relative values on their masks; false when either does not fit or they
// disagree on a shared channel.
bool MergeMaskedValues(uint32_t mask1, uint32_t value1, uint32_t mask2, uint32_t value2,
                       uint32_t& outMask, uint32_t& outValue);
// Reads the next number of a blank-separated sequence text; false at its end.
bool NextSequenceNumber(const std::string& text, int32_t& position, uint32_t& value);
// Every number of a sequence converted, each in signed decimal followed by one blank.
bool ExtractSequence(uint32_t mask, const std::string& text, std::string& out);
bool DepositSequence(uint32_t mask, const std::string& text, std::string& out);

}  // namespace tl
