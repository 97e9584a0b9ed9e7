/*
 * Turns the XML description of a data set into a table of code ranges, and maps a 64-bit code to a
 * type id and an offset within that type's range. ReadDescription gathers the rows, Build checks
 * and sorts them, and the classifying methods find a code's row by one binary search. The lookups
 * rely on the lows being sorted and matching the bounds row by row. Reading and building work on
 * locals assigned at the end, so a refused description leaves the caller's tables as they were.
 */
#include "DataProcess/Logic/Fennick/PacketTable.h"

#include <algorithm>
#include <limits>

#include "common/xml/XmlDom.h"
#include "platform/number.h"

namespace Orvane3::fennick {
namespace {

constexpr uint64_t kAll = std::numeric_limits<uint64_t>::max();

std::wstring Attribute(const xmlNode* node, const wchar_t* name) {
    std::wstring text;
    GetAttributeText(node, name, text);
    return text;
}

// An id text: a whole unsigned decimal number.
bool ReadId(const xmlNode* node, uint64_t& id) {
    std::wstring text;
    return GetAttributeText(node, L"ID", text) && platform::ParseUInt64Exact(text, id);
}

}  // namespace

// The first two characters are skipped whatever they are, so "0x1F" gives 31 and "1F" gives 0.
// Beyond 16 digits the upper ones are shifted out.
uint64_t ParseHexBound(std::wstring_view text) {
    uint64_t value = 0;
    for (size_t i = 2; i < text.size(); ++i)
        value = value * 16 + std::max(0, platform::HexDigitValue(text[i]));
    return value;
}

void ParseRanger(std::wstring_view text, uint64_t& low, uint64_t& high) {
    std::wstring bare;
    for (wchar_t c : text)
        if (c != L' ') bare.push_back(c);
    const size_t sep = bare.find_first_of(L",;");
    // A lone bound leaves high at 0: with a low above 0 the row holds no code, yet it still takes
    // part in the search.
    if (sep == std::wstring::npos) {
        low = ParseHexBound(bare);
        high = 0;
        return;
    }
    low = ParseHexBound(std::wstring_view(bare).substr(0, sep));
    high = ParseHexBound(std::wstring_view(bare).substr(sep + 1));
}

bool PacketTable::SameKinds(const PacketTable& o) const {
    return std::equal(rows_.begin(), rows_.end(), o.rows_.begin(), o.rows_.end(),
                      [](const PacketType& a, const PacketType& b) { return a.SameKind(b); });
}

size_t PacketTable::Below(uint64_t code) const {
    // The number of rows whose low is not above the code; the search halves the range without
    // a branch (every run of a decoder's output is classified, in no foreseeable order).
    const size_t n = lows_.size();
    // Build adds at least the IDLE row, so this is the table before any Build; the last line would
    // otherwise read through an empty array.
    if (n == 0) return 0;
    const uint64_t* base = lows_.data();
    // base stays at the first low or moves to one not above the code. With lows 16, 32, 48 and
    // code 40 it steps to 32, stays there because 48 is too high, and the result is 2. The final
    // comparison covers a code below the first low.
    for (size_t len = n; len > 1;) {
        const size_t half = len / 2;
        base = base[half] <= code ? base + half : base;
        len -= half;
    }
    return static_cast<size_t>(base - lows_.data()) + (*base <= code ? 1 : 0);
}

Classified PacketTable::Classify(uint64_t code) const {
    // The last row whose low is not above the code is the candidate.
    const size_t below = Below(code);
    // Below the first low or in a gap, the class is 0 and the value is the whole code; in the IDLE
    // row it is also 0, but the value counts from that row's low.
    if (below == 0) return {0, code};
    const Bounds& row = bounds_[below - 1];
    // Earlier rows are not tried. With ranges 16 to 64 and 32 to 40, code 50 has class 0 although
    // the first range spans it.
    if (code > row.high) return {0, code};
    return {row.id, code - row.low};
}

Classified PacketTable::ClassifyAndHint(uint64_t code, Hints& hints) const {
    // The codes that classify as this one: from the candidate's low (or above the last high)
    // up to below the next low, within the candidate's own range.
    const size_t n = lows_.size();
    const size_t below = Below(code);
    // No underflow: the next low is above the code, so it is at least 1.
    const uint64_t limit = below < n ? lows_[below] - 1 : ~uint64_t{0};
    Hint h;
    if (below == 0) {
        h = {0, limit, 0, 0};
    } else {
        const Bounds& row = bounds_[below - 1];
        // With ranges 16 to 64 and 32 to 40, code 20 yields a hint for 16 to 31, cut by the next
        // low, and code 50 one for 41 to 64 with class 0.
        if (code > row.high)
            h = {row.high + 1, limit, 0, 0};
        else
            h = {row.low, std::min(row.high, limit), row.low, row.id};
    }
    hints[HintSlot(code)] = h;
    return {h.id, code - h.base};
}

bool PacketTable::Build(std::vector<PacketType> rows, std::wstring& error) {
    const size_t n = rows.size();
    // Keeps ids at 65534 or less, so none equals the selector kNoMorePackets.
    if (n + 1 > std::numeric_limits<uint16_t>::max()) {
        error = L"the description declares more kinds of items than the index can hold";
        return false;
    }
    // Ids 1 to n, each once: the id map has a place for exactly these.
    std::vector<bool> seen(n + 1, false);
    for (const PacketType& row : rows) {
        if (row.id == 0 || row.id > n) {
            error = L"the item kind \"" + row.name + L"\" has the ID " +
                    platform::FormatUInt(row.id) + L", outside 1 to " + platform::FormatUInt(n);
            return false;
        }
        if (seen[row.id]) {
            error = L"two item kinds have the ID " + platform::FormatUInt(row.id);
            return false;
        }
        seen[row.id] = true;
    }
    // Among equal lows the description's order is kept, and the search lands on the last of them.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const PacketType& a, const PacketType& b) { return a.low < b.low; });
    // The IDLE row lies above every row, so that the table stays sorted.
    uint64_t top = 0;
    for (const PacketType& row : rows) top = std::max({top, row.low, row.high});
    PacketType idle;
    // With top at the maximum, top + 1 would wrap to 0 and break the order; IDLE then starts at
    // the maximum and, as the last row, takes that one code.
    idle.low = rows.empty() ? 0 : (top == kAll ? kAll : top + 1);
    idle.high = kAll;
    idle.id = 0;
    idle.name = L"IDLE";
    rows.push_back(std::move(idle));
    // The checks above make the ids a permutation of 1 to n and IDLE takes 0, so each slot is
    // filled exactly once.
    std::vector<uint32_t> by_id(rows.size(), 0);
    for (uint32_t r = 0; r < rows.size(); ++r) by_id[rows[r].id] = r;
    std::vector<uint64_t> lows;
    std::vector<Bounds> bounds;
    for (const PacketType& row : rows) {
        lows.push_back(row.low);
        bounds.push_back({row.low, row.high, row.id});
    }
    rows_ = std::move(rows);
    byId_ = std::move(by_id);
    lows_ = std::move(lows);
    bounds_ = std::move(bounds);
    return true;
}

TableRead ReadDescription(std::wstring_view description, PacketTable& table, ExplainTable& explain,
                          std::wstring& error) {
    CXMLDOMDocumentHelpPtr doc;
    if (description.empty() || !doc.LoadXmlTextToDocument(description)) return TableRead::kNoCode;
    xmlNode* code = doc.SelectSingleNode(L"(/*/*[1]//CODE)[1]");
    if (!code) return TableRead::kNoCode;
    std::vector<PacketType> rows;
    for (const xmlNode* child = code->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        PacketType row;
        uint64_t id = 0;
        row.name = Attribute(child, L"NAME");
        // Tested before the cast below, which would otherwise turn 65537 into a valid-looking 1.
        if (!ReadId(child, id) || id > std::numeric_limits<uint16_t>::max()) {
            error = L"the item kind \"" + row.name + L"\" has no ID that is a number below 65536";
            return TableRead::kRefused;
        }
        row.id = static_cast<uint16_t>(id);
        ParseRanger(Attribute(child, L"RANGER"), row.low, row.high);
        row.packet = Attribute(child, L"TYPE").find(L"PKT") != std::wstring::npos;
        rows.push_back(std::move(row));
    }
    PacketTable built;
    if (!built.Build(std::move(rows), error)) return TableRead::kRefused;
    ExplainTable texts;
    // Explanations are optional: without this node the table is still built and the caller's
    // explanations become empty.
    if (xmlNode* info = doc.SelectSingleNode(L"(/*//EXPLAININFO)[1]")) {
        for (const xmlNode* frame = info->children; frame; frame = frame->next) {
            uint64_t id = 0;
            if (frame->type != XML_ELEMENT_NODE || !ReadId(frame, id) ||
                id > std::numeric_limits<uint32_t>::max())
                continue;  // a frame without a usable ID names nothing
            std::map<uint64_t, std::wstring> values;
            for (const xmlNode* cmd = frame->children; cmd; cmd = cmd->next) {
                std::wstring data, text;
                if (cmd->type != XML_ELEMENT_NODE || !GetAttributeText(cmd, L"DATA", data) ||
                    !GetAttributeText(cmd, L"VALUE", text))
                    continue;
                values.emplace(ParseHexBound(data), std::move(text));  // the first one wins
            }
            // The first frame with an ID wins as a whole; values of a later one are not merged in.
            texts.emplace(static_cast<uint32_t>(id), std::move(values));
        }
    }
    table = std::move(built);
    explain = std::move(texts);
    return TableRead::kBuilt;
}

}  // namespace Orvane3::fennick
