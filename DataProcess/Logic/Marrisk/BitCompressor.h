// The bit gatherers of the bus split: a bus value is made of the selected channels of a source
// value (bit n = channel n), packed towards bit 0 in ascending order, so that the lowest
// selected channel becomes bus bit 0.  All bit work is done by tables of 256 entries per byte,
// built once when the mask is set: a read costs one look-up and one shift per source byte.
//
// MASK texts: the source mask byte by byte from the least significant byte, each byte as two
// hex digits with the high digit first; blanks anywhere are ignored and lower-case digits are
// accepted ("01 02 " selects channels 0 and 9).
//
// A gatherer reads the source that it is handed at each call (the processor's, under its
// lock).  Source values are always read into a zeroed 8-byte cell, so a source never writes
// past the gatherer's buffers whatever width it has.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/DataManager.h"
#include "platform/types.h"

namespace Orvane3::marrisk {

// The widest source value a bus is split from, in bytes (64 channels).
inline constexpr uint32_t kMaxMaskBytes = 8;

// Reads a MASK text into its bytes, least significant first.  False, with the reason, for a
// text with other characters than hex digits and blanks, an odd number of digits, no digit or
// more than 16 digits.
bool ParseSplitMask(std::wstring_view text, std::vector<uint8_t>& bytes, std::wstring* error);

class IBitCompressor {
public:
    virtual ~IBitCompressor() = default;
    // Selects the channels (the mask bytes, least significant first) and builds the tables.
    virtual void SetMask(const std::vector<uint8_t>& mask) = 0;
    // The bus value at the position.
    virtual BOOL GetValue(IBasicDataManager* source, int64_t position, void* bus) = 0;
    // The next or previous run of the bus; only the source bits of the bus bits that
    // `bus_mask` holds count as a change (null: every bus bit).  The bus mask is read over
    // the bus value's bytes that hold selected channels.
    virtual BOOL NextRun(IBasicDataManager* source, int64_t* position, void* bus,
                         const void* bus_mask) = 0;
    virtual BOOL PrevRun(IBasicDataManager* source, int64_t* position, void* bus,
                         const void* bus_mask) = 0;
    // The bus value of a source value (a cell of up to 8 bytes, little-endian).
    virtual void Gather(const void* source_value, void* bus) const = 0;
    // The bus values of `count` whole source values, as numbers.
    virtual void GatherValues(const uint64_t* source_values, uint64_t* bus, size_t count) const = 0;
    // Bytes of a bus value: 1, 2, 4 or 8.
    virtual uint32_t PackedBytes() const = 0;
};

// The gatherer for the mask: one selected channel gives the single-bit gatherer (bus values 0
// and 1 in a byte), more the table gatherer of the narrowest bus and source types that hold
// them.  Null when the mask selects no channel or is wider than 8 bytes.
std::unique_ptr<IBitCompressor> MakeBitCompressor(const std::vector<uint8_t>& mask);

// The number of selected channels of a mask.
uint32_t CountSelected(const std::vector<uint8_t>& mask);

}  // namespace Orvane3::marrisk
