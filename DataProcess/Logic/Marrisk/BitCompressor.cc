#include "DataProcess/Logic/Marrisk/BitCompressor.h"

#include <array>
#include <bit>
#include <cstring>

#include "platform/number.h"

namespace Orvane3::marrisk {
namespace {

template <class T>
uint64_t LoadCell(const void* cell) {
    T value;
    std::memcpy(&value, cell, sizeof value);
    return value;
}

// Parallel bit extract by the processor where it has a fast one (BMI2; the first two Zen
// generations run it in microcode, slower than the tables).
__attribute__((target("bmi2"))) uint64_t Pext(uint64_t value, uint64_t mask) {
    return __builtin_ia32_pext_di(value, mask);
}

// The same over many values, the loop compiled for the instruction.
template <class Packed>
__attribute__((target("bmi2"))) void PextValues(const uint64_t* values, uint64_t* out,
                                                size_t count, uint64_t mask) {
    for (size_t k = 0; k < count; ++k)
        out[k] = static_cast<Packed>(__builtin_ia32_pext_di(values[k], mask));
}

bool FastPext() {
#if defined(__x86_64__)
    static const bool fast = __builtin_cpu_supports("bmi2") && !__builtin_cpu_is("znver1") &&
                             !__builtin_cpu_is("znver2");
    return fast;
#else
    return false;
#endif
}

// The bits of v that lie under the one bits of m, moved together towards bit 0.
uint8_t ExtractBits(uint8_t v, uint8_t m) {
    uint8_t out = 0;
    int k = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (m & (1u << bit)) out = static_cast<uint8_t>(out | (((v >> bit) & 1u) << k++));
    return out;
}

// The mask gives a source cell of 8 bytes: the source reads its own width of it.
uint64_t MaskCell(const std::vector<uint8_t>& mask) {
    uint64_t cell = 0;
    std::memcpy(&cell, mask.data(), std::min<size_t>(mask.size(), sizeof cell));
    return cell;
}

using SourceStep = BOOL (IBasicDataManager::*)(const void*, int64_t*, void*);

// One NextRun or PrevRun of the source with the source mask; the value it reached goes to
// `store`.
template <class Store>
BOOL Step(SourceStep step, IBasicDataManager* source, int64_t* position, uint64_t mask,
          Store store) {
    uint64_t s = 0;
    const BOOL r = (source->*step)(&mask, position, &s);
    store(s);
    return r;
}

// Two or more selected channels.  Src is the source value type, Packed the bus value type.
template <class Src, class Packed>
class CBitcompressor final : public IBitCompressor {
    static_assert(sizeof(Packed) <= sizeof(Src));

public:
    void SetMask(const std::vector<uint8_t>& mask) override {
        n_ = static_cast<uint32_t>(std::min<size_t>(mask.size(), sizeof(Src)));
        quickMask_ = MaskCell(mask) &
                     (sizeof(Src) == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * sizeof(Src))) - 1);
        positions_.clear();
        active_ = 0;
        uint32_t offset = 0;
        for (uint32_t i = 0; i < n_; ++i) {
            const uint8_t m = mask[i];
            if (!m) continue;
            Byte& b = bytes_[active_++];
            b.index = i;
            b.shift = offset;
            for (int v = 0; v < 256; ++v) b.table[v] = ExtractBits(static_cast<uint8_t>(v), m);
            for (int bit = 0; bit < 8; ++bit)
                if (m & (1u << bit)) positions_.push_back(static_cast<uint8_t>(8 * i + bit));
            offset += static_cast<uint32_t>(std::popcount(m));
        }
        const size_t selected = positions_.size();
        busBits_ = selected >= 64 ? ~uint64_t{0} : (uint64_t{1} << selected) - 1;
        pext_ = FastPext();
        packedBytes_ = static_cast<uint32_t>((selected + 7) / 8);
        // Expansion: for bus byte p and a byte value v, the source bits its one bits stand for.
        for (uint32_t p = 0; p < packedBytes_; ++p) {
            expansion_[p][0] = 0;
            for (int v = 1; v < 256; ++v) {
                Src bits = 0;
                for (int k = 0; k < 8; ++k) {
                    const size_t bus_bit = 8 * p + k;
                    if ((v & (1 << k)) && bus_bit < selected)
                        bits = static_cast<Src>(bits | (Src{1} << positions_[bus_bit]));
                }
                expansion_[p][v] = bits;
            }
        }
    }

    BOOL GetValue(IBasicDataManager* source, int64_t position, void* bus) override {
        uint64_t s = 0;
        const BOOL r = source->GetValue(&quickMask_, position, &s);
        Store(bus, s);
        return r;
    }

    BOOL NextRun(IBasicDataManager* source, int64_t* position, void* bus,
                 const void* bus_mask) override {
        return Step(&IBasicDataManager::NextRun, source, position, SourceMask(bus_mask),
                    [&](uint64_t s) { Store(bus, s); });
    }

    BOOL PrevRun(IBasicDataManager* source, int64_t* position, void* bus,
                 const void* bus_mask) override {
        return Step(&IBasicDataManager::PrevRun, source, position, SourceMask(bus_mask),
                    [&](uint64_t s) { Store(bus, s); });
    }

    void Gather(const void* source_value, void* bus) const override {
        Store(bus, LoadCell<Src>(source_value));
    }

    void GatherValues(const uint64_t* source_values, uint64_t* bus, size_t count) const override {
        if (pext_) return PextValues<Packed>(source_values, bus, count, quickMask_);
        for (size_t k = 0; k < count; ++k)
            bus[k] = static_cast<Packed>(Extract(source_values[k] & quickMask_));
    }

    uint32_t PackedBytes() const override { return sizeof(Packed); }

private:
    struct Byte {
        uint32_t index = 0;  // which byte of the source value
        uint32_t shift = 0;  // where its selected bits go in the bus value
        uint8_t table[256] = {};
    };

    uint64_t Extract(uint64_t s) const {
        if (pext_) return Pext(s, quickMask_);
        uint64_t g = 0;
        for (uint32_t k = 0; k < active_; ++k) {
            const Byte& b = bytes_[k];
            g |= uint64_t{b.table[(s >> (8 * b.index)) & 0xFF]} << b.shift;
        }
        return g;
    }

    void Store(void* bus, uint64_t s) const {
        const auto g = static_cast<Packed>(Extract(s));
        std::memcpy(bus, &g, sizeof g);
    }

    // The source bits that the reader's bus bits stand for; the whole selection when it asks
    // for every bus bit.  The reader's mask is a bus value: only its bytes are read.
    uint64_t SourceMask(const void* bus_mask) const {
        if (!bus_mask) return quickMask_;
        const uint64_t wanted = LoadCell<Packed>(bus_mask) & busBits_;
        if (wanted == busBits_) return quickMask_;
        uint64_t mask = 0;
        for (uint32_t p = 0; p < packedBytes_; ++p)
            mask |= static_cast<uint64_t>(expansion_[p][(wanted >> (8 * p)) & 0xFF]);
        return mask;
    }

    uint64_t quickMask_ = 0;  // the selection over the source value's bytes
    uint32_t n_ = 0;          // mask bytes
    uint32_t packedBytes_ = 0;
    uint32_t active_ = 0;  // mask bytes that select a channel
    uint64_t busBits_ = 0;
    bool pext_ = false;
    std::array<Byte, sizeof(Src)> bytes_{};
    std::vector<uint8_t> positions_;  // source bit of every bus bit, ascending
    std::array<std::array<Src, 256>, sizeof(Packed)> expansion_{};
};

// Exactly one selected channel: the bus value is one byte, 0 or 1.
template <class Src>
class CSingleBitCompressor final : public IBitCompressor {
public:
    void SetMask(const std::vector<uint8_t>& mask) override {
        mask_ = MaskCell(mask) &
                (sizeof(Src) == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * sizeof(Src))) - 1);
    }
    BOOL GetValue(IBasicDataManager* source, int64_t position, void* bus) override {
        uint64_t s = 0;
        const BOOL r = source->GetValue(&mask_, position, &s);
        Store(bus, s);
        return r;
    }
    // The single channel is the only bit a change can be of: the bus mask is not used.
    BOOL NextRun(IBasicDataManager* source, int64_t* position, void* bus, const void*) override {
        return Step(&IBasicDataManager::NextRun, source, position, mask_,
                    [&](uint64_t s) { Store(bus, s); });
    }
    BOOL PrevRun(IBasicDataManager* source, int64_t* position, void* bus, const void*) override {
        return Step(&IBasicDataManager::PrevRun, source, position, mask_,
                    [&](uint64_t s) { Store(bus, s); });
    }
    void Gather(const void* source_value, void* bus) const override {
        Store(bus, LoadCell<Src>(source_value));
    }
    void GatherValues(const uint64_t* source_values, uint64_t* bus, size_t count) const override {
        for (size_t k = 0; k < count; ++k) bus[k] = (source_values[k] & mask_) ? 1 : 0;
    }
    uint32_t PackedBytes() const override { return 1; }

private:
    void Store(void* bus, uint64_t s) const { *static_cast<uint8_t*>(bus) = (s & mask_) ? 1 : 0; }

    uint64_t mask_ = 0;
};

template <class Src>
std::unique_ptr<IBitCompressor> MakeForSource(uint32_t selected) {
    if (selected == 1) return std::make_unique<CSingleBitCompressor<Src>>();
    if (selected <= 8) return std::make_unique<CBitcompressor<Src, uint8_t>>();
    if constexpr (sizeof(Src) >= 2)
        if (selected <= 16) return std::make_unique<CBitcompressor<Src, uint16_t>>();
    if constexpr (sizeof(Src) >= 4)
        if (selected <= 32) return std::make_unique<CBitcompressor<Src, uint32_t>>();
    if constexpr (sizeof(Src) == 8) return std::make_unique<CBitcompressor<Src, uint64_t>>();
    return nullptr;  // more channels than the source has: not reached for a parsed mask
}

}  // namespace

bool ParseSplitMask(std::wstring_view text, std::vector<uint8_t>& bytes, std::wstring* error) {
    std::vector<int> digits;
    for (wchar_t c : text) {
        if (c == L' ' || c == L'\t') continue;
        const int d = platform::HexDigitValue(c);
        if (d < 0) {
            if (error) *error = L"the MASK holds a character that is no hex digit";
            return false;
        }
        digits.push_back(d);
    }
    if (digits.empty()) {
        if (error) *error = L"the MASK is empty";
        return false;
    }
    if (digits.size() % 2) {
        if (error) *error = L"the MASK has an odd number of hex digits";
        return false;
    }
    if (digits.size() > 2 * kMaxMaskBytes) {
        if (error) *error = L"the MASK has more than 16 hex digits (64 channels)";
        return false;
    }
    bytes.clear();
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(16 * digits[i] + digits[i + 1]));
    return true;
}

uint32_t CountSelected(const std::vector<uint8_t>& mask) {
    uint32_t count = 0;
    for (uint8_t b : mask) count += static_cast<uint32_t>(std::popcount(b));
    return count;
}

std::unique_ptr<IBitCompressor> MakeBitCompressor(const std::vector<uint8_t>& mask) {
    const uint32_t selected = CountSelected(mask);
    if (selected == 0 || mask.empty() || mask.size() > kMaxMaskBytes) return nullptr;
    std::unique_ptr<IBitCompressor> made;
    if (mask.size() == 1)
        made = MakeForSource<uint8_t>(selected);
    else if (mask.size() == 2)
        made = MakeForSource<uint16_t>(selected);
    else if (mask.size() <= 4)
        made = MakeForSource<uint32_t>(selected);
    else
        made = MakeForSource<uint64_t>(selected);
    if (made) made->SetMask(mask);
    return made;
}

}  // namespace Orvane3::marrisk
