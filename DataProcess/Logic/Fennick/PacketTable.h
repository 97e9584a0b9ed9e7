// The packet-type table of the decoded-data index: one row per kind of item that a decoder
// declares in its description (the CODE element of its BUSINFO text), each with the range of
// DecodeCode values of the kind, plus the IDLE row (id 0) from above the last range to 2^64 - 1.
// Rows whose TYPE contains "PKT" are packet types.  Also the explanation texts of field values
// (the EXPLAININFO element).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane3::fennick {

struct PacketType {
    uint64_t low = 0;
    uint64_t high = 0;  // inclusive
    bool packet = false;
    uint16_t id = 0;
    std::wstring name;

    bool SameKind(const PacketType& o) const {
        return low == o.low && high == o.high && packet == o.packet && id == o.id;
    }
};

// Frame id -> field value -> text.
using ExplainTable = std::map<uint32_t, std::map<uint64_t, std::wstring>>;

struct Classified {
    uint16_t id = 0;     // 0: IDLE, or no row holds the value
    uint64_t value = 0;  // relative to the row's low; unchanged for no row
};

class PacketTable {
public:
    // T: rows including the IDLE row; 0 before a description was read.
    uint32_t Count() const { return static_cast<uint32_t>(rows_.size()); }
    const std::vector<PacketType>& Rows() const { return rows_; }
    bool IsPacket(uint32_t id) const { return id < byId_.size() && rows_[byId_[id]].packet; }
    bool SameKinds(const PacketTable& o) const;

    // Binary search for the row with the greatest low not above the value.
    Classified Classify(uint64_t code) const;
    // Ranges of codes classified before, for a caller that classifies many in a row (a
    // decoder's output takes turns between a few kinds): each hint is a range of codes that
    // classify alike, kept in a slot chosen by the code's bits above the lowest 16 (where the
    // decoders put the kind).
    struct Hint {
        uint64_t low = 1, high = 0;  // empty
        uint64_t base = 0;           // the value is the code less the base
        uint16_t id = 0;
    };
    static constexpr size_t kHints = 16;
    using Hints = Hint[kHints];
    static size_t HintSlot(uint64_t code) {
        return ((code >> 16) ^ (code >> 32) ^ (code >> 48)) % kHints;
    }
    // Classify, looking at the hints first and keeping the range of the answer in them.
    Classified Classify(uint64_t code, Hints& hints) const {
        const Hint& h = hints[HintSlot(code)];
        if (code >= h.low && code <= h.high) return {h.id, code - h.base};
        return ClassifyAndHint(code, hints);
    }

    // The rows from the element children of CODE (given as parsed rows without the IDLE
    // row).  Every id must be one of 1 to rows, each once; false (table unchanged) otherwise.
    bool Build(std::vector<PacketType> rows, std::wstring* error);

private:
    Classified ClassifyAndHint(uint64_t code, Hints& hints) const;
    size_t Below(uint64_t code) const;

    struct Bounds {
        uint64_t low = 0;
        uint64_t high = 0;
        uint16_t id = 0;
    };
    std::vector<PacketType> rows_;  // sorted by low, the IDLE row last
    std::vector<uint32_t> byId_;    // id -> row
    // The rows' lows and bounds in the same order, packed for Classify.
    std::vector<uint64_t> lows_;
    std::vector<Bounds> bounds_;
};

// A RANGER text "0xLO,0xHI" (or ";" between them): blanks are dropped, each bound's first two
// characters (the "0x") skipped and the rest read as hex digits, any other character as 0.
// Without a separator the text is the low bound and the high bound is 0.
void ParseRanger(std::wstring_view text, uint64_t& low, uint64_t& high);
uint64_t ParseHexBound(std::wstring_view text);

// The outcome of reading a description.
enum class TableRead {
    kNoCode,   // no text, no XML, or no CODE element: keep what there was
    kRefused,  // CODE rows that the index cannot hold (error says why)
    kBuilt,
};

// Reads the CODE rows (the first CODE element below the root's first child) and the
// EXPLAININFO texts of a description.
TableRead ReadDescription(std::wstring_view description, PacketTable& table, ExplainTable& explain,
                          std::wstring* error);

}  // namespace Orvane3::fennick
