/*
 * Turns the signal script of one analyzer into 32-bit samples, one bit per channel.
 * ParseSignalScript checks the attributes through Reader and stores a Signal for each element that
 * drives channels; GenerateSamples then walks the signals in script order and paints them over one
 * zeroed buffer. The protocol writers advance a Lane (one line) or a Bus (several lines in step)
 * until it is full and draw their payload from a ByteSource. Random data comes from a generator
 * seeded per signal, so the samples depend on the script and the count alone. The writers do not
 * repeat the parser's checks, for instance that a period is at least 1.
 */
#include "Devices/Logic/Simulator/signals.h"

#include <sys/mman.h>

#include <algorithm>

#include "common/xml/XmlDom.h"
#include "platform/number.h"

namespace sim {
namespace {

// splitmix64: a small generator whose sequence does not depend on the standard library.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t Next() {
        // The state only steps by a constant; the mixing below works on a copy, so a seed of 0
        // still yields a varied sequence.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The remainder lies in [0, n). For n = 0 it returns 0 without drawing a number, since a
    // division by zero would be undefined.
    uint32_t Below(uint32_t n) { return n ? static_cast<uint32_t>(Next() % n) : 0; }
};

// Hexadecimal is decoded here and limited to values that fit a non-negative int64_t; text without
// a 0x prefix goes to the platform's decimal parser.
bool ParseNumber(std::wstring_view t, int64_t& out) {
    uint64_t v = 0;
    if (t.size() > 2 && t[0] == L'0' && (t[1] == L'x' || t[1] == L'X')) {
        // Prefix plus 16 digits: the most that v can take without losing high bits.
        if (t.size() > 18) return false;
        for (wchar_t c : t.substr(2)) {
            int d = (c >= L'0' && c <= L'9')   ? c - L'0'
                    : (c >= L'a' && c <= L'f') ? c - L'a' + 10
                    : (c >= L'A' && c <= L'F') ? c - L'A' + 10
                                               : -1;
            if (d < 0) return false;
            v = v * 16 + static_cast<uint64_t>(d);
        }
        out = static_cast<int64_t>(v);
        // Sixteen digits can set the sign bit: 0x7FFFFFFFFFFFFFFF passes, 0x8000000000000000 turns
        // negative and is refused.
        return out >= 0;
    }
    return platform::ParseInt64Exact(t, out);
}

// Reads the attributes of one element. `where` opens each message; `error` may be null, and then
// only the return value tells of a failure.
struct Reader {
    const xmlNode* node;
    std::wstring* error;
    std::wstring where;

    // An optional number within [low, high]; false (error set) when it is malformed.
    bool Number(const wchar_t* name, int64_t& value, int64_t low, int64_t high) {
        std::wstring text;
        // A missing attribute is a success that leaves `value` alone, so whatever the caller
        // stored beforehand acts as the default.
        if (!GetAttributeText(node, name, text)) return true;
        int64_t v;
        if (!ParseNumber(text, v) || v < low || v > high) {
            if (error)
                *error = where + name + L" \"" + text + L"\" is not a number from " +
                         std::to_wstring(low) + L" to " + std::to_wstring(high);
            return false;
        }
        value = v;
        return true;
    }
    // The channel later becomes the shift count of a 32-bit mask, hence the range 0 to 31. The
    // incoming `ch` is the default.
    bool Channel(const wchar_t* name, uint32_t& ch) {
        int64_t v = ch;
        if (!Number(name, v, 0, 31)) return false;
        ch = static_cast<uint32_t>(v);
        return true;
    }
    // Splits the text at spaces and commas, so "48 65,6C" appends 0x48, 0x65 and 0x6C. Bytes read
    // before a malformed one stay in `out` although the call fails.
    bool Bytes(std::vector<uint8_t>& out) {
        std::wstring text;
        if (!GetAttributeText(node, L"BYTES", text)) return true;
        std::wstring token;
        auto flush = [&]() {
            // Nothing collected means two separators in a row or one at either end, which is
            // allowed.
            if (token.empty()) return true;
            int64_t v;
            // Prefixing 0x makes the parser read the digits as hexadecimal. A token that brings
            // its own prefix becomes 0x0x48 and fails at the second x.
            if (!ParseNumber(L"0x" + token, v) || v > 255) {
                if (error)
                    *error = where + L"BYTES holds \"" + token + L"\", not a hexadecimal byte";
                return false;
            }
            out.push_back(static_cast<uint8_t>(v));
            token.clear();
            return true;
        };
        for (wchar_t c : text) {
            if (c == L' ' || c == L',') {
                if (!flush()) return false;
            } else {
                token += c;
            }
        }
        // The last byte has no separator after it, so it is still waiting in `token`.
        return flush();
    }
};

// Lengths in samples; a capture never generates many more than this (512 MiB of samples).
constexpr int64_t kMaxLength = int64_t(1) << 27;

// Looks the tag up in a table for its kind and channel attributes, then reads the numeric
// attributes the same way for all kinds. An attribute that a kind does not use is still checked if
// it is given.
bool ParseSignal(const xmlNode* n, Signal& s, std::wstring* error) {
    const std::string_view tag(reinterpret_cast<const char*>(n->name));
    Reader r{n, error, L"SIGNALS/" + std::wstring(tag.begin(), tag.end()) + L": "};
    // Unlisted channel names are null, which ends the loop below early; COUNTER lists none and
    // places itself by FIRST and LAST.
    static const struct {
        const char* tag;
        Signal::Kind kind;
        const wchar_t* channels[4];
    } kinds[] = {
        {"CLOCK", Signal::kClock, {L"CHANNEL"}},
        {"COUNTER", Signal::kCounter, {}},
        {"UART", Signal::kUart, {L"CHANNEL"}},
        {"SPI", Signal::kSpi, {L"CLK", L"MOSI", L"MISO", L"CS"}},
        {"I2C", Signal::kI2c, {L"SCL", L"SDA"}},
        {"CAN", Signal::kCan, {L"CHANNEL"}},
        {"NOISE", Signal::kNoise, {L"CHANNEL"}},
        {"LEVEL", Signal::kLevel, {L"CHANNEL"}},
    };
    const auto* k = std::find_if(std::begin(kinds), std::end(kinds),
                                 [&](const auto& x) { return tag == x.tag; });
    if (k == std::end(kinds)) {
        if (error) *error = r.where + L"unknown signal";
        return false;
    }
    s.kind = k->kind;
    for (int i = 0; i < 4 && k->channels[i]; ++i) {
        // The default channel is the place in the list: an SPI without attributes uses 0, 1, 2 and
        // 3 for CLK, MOSI, MISO and CS.
        s.ch[i] = static_cast<uint32_t>(i);
        if (!r.Channel(k->channels[i], s.ch[i])) return false;
    }
    int64_t first = 0, last = 7, id = s.kind == Signal::kI2c ? 0x50 : 0x123, value = 0;
    s.period = s.kind == Signal::kNoise ? 100 : 2;
    // PERIOD and EVERY are two names for one field; if both are given, EVERY is read later and
    // wins.
    if (!r.Number(L"FIRST", first, 0, 31) || !r.Number(L"LAST", last, first, 31) ||
        !r.Number(L"PERIOD", s.period, 1, kMaxLength) ||
        !r.Number(L"EVERY", s.period, 1, kMaxLength))
        return false;
    // Must follow PERIOD, as it derives from it: a period of 9 gives 4 high samples. The minimum
    // of 1 matters for a period of 1, which would otherwise round to 0 and stay low.
    s.high = std::max<int64_t>(1, s.period / 2);
    // ID and ADDRESS likewise share one variable. The upper limits are those of a 7-bit I2C
    // address and an 11-bit CAN identifier.
    if (!r.Number(L"HIGH", s.high, 0, s.period) || !r.Number(L"PHASE", s.phase, 0, kMaxLength) ||
        !r.Number(L"BIT", s.bit, 2, 1 << 20) || !r.Number(L"GAP", s.gap, 0, kMaxLength) ||
        !r.Number(L"WORD", s.word, 1, 32) ||
        !r.Number(L"ID", id, 0, s.kind == Signal::kI2c ? 0x7F : 0x7FF) ||
        !r.Number(L"ADDRESS", id, 0, 0x7F) || !r.Number(L"VALUE", value, 0, 1) || !r.Bytes(s.bytes))
        return false;
    s.first = static_cast<uint32_t>(first);
    s.last = static_cast<uint32_t>(last);
    s.id = static_cast<uint32_t>(id);
    s.value = static_cast<uint32_t>(value);
    return true;
}

// Writes levels of one channel from a position on; positions past the end are dropped.
class Lane {
public:
    Lane(std::vector<uint32_t>& out, int64_t count, uint32_t channel)
        : out_(out), count_(count), mask_(1u << channel) {}
    int64_t at() const { return at_; }
    bool full() const { return at_ >= count_; }
    // Both levels are written, so a lane replaces what earlier signals put on its channel. The
    // position moves by the full n even when the writing is cut off at count_; that is how full()
    // becomes true.
    void Hold(bool level, int64_t n) {
        const int64_t end = std::min(count_, at_ + n);
        if (level) {
            for (int64_t i = at_; i < end; ++i) out_[static_cast<size_t>(i)] |= mask_;
        } else {
            for (int64_t i = at_; i < end; ++i) out_[static_cast<size_t>(i)] &= ~mask_;
        }
        at_ += n;
    }

private:
    std::vector<uint32_t>& out_;
    int64_t count_;
    uint32_t mask_;
    int64_t at_ = 0;
};

// The lines of one bus, which move together, written in one pass over each stretch: a line's
// level applies after the lines before it, as line by line (two lines on one channel: the
// later one's level holds).
struct Bus {
    // `out` must already hold `count` samples, because Hold writes through a raw pointer.
    Bus(std::vector<uint32_t>& out, int64_t count) : out_(out), count_(count) {}
    // Lines are numbered in the order they are added, and Set uses that number. The arrays have
    // room for four.
    void AddLine(uint32_t channel, bool level) {
        masks_[lines_] = 1u << channel;
        level_[lines_++] = level;
    }
    // Changes only the remembered level; samples are written by the next Hold, so several lines
    // can change at the same sample.
    void Set(size_t line, bool level) { level_[line] = level; }
    void Hold(int64_t n) {
        uint32_t clear = 0, set = 0;
        for (size_t i = 0; i < lines_; ++i) {
            clear |= masks_[i];
            // A later line overrides an earlier one on the same channel: with levels high then
            // low, the bit enters `set` and is removed again.
            set = level_[i] ? set | masks_[i] : set & ~masks_[i];
        }
        const int64_t end = std::min(count_, at_ + n);
        uint32_t* const w = out_.data();
        for (int64_t i = at_; i < end; ++i) w[i] = (w[i] & ~clear) | set;
        at_ += n;
    }
    bool full() const { return at_ >= count_; }

private:
    std::vector<uint32_t>& out_;
    int64_t count_;
    int64_t at_ = 0;
    size_t lines_ = 0;
    uint32_t masks_[4] = {};
    bool level_[4] = {};
};

// Supplies payload bytes: the given list over and over, or random ones if it is empty. It holds
// references, so the signal and the generator must outlive it.
struct ByteSource {
    const std::vector<uint8_t>& given;
    Random& random;
    size_t next = 0;
    uint8_t Take() {
        if (given.empty()) return static_cast<uint8_t>(random.Below(256));
        uint8_t b = given[next];
        next = (next + 1) % given.size();
        return b;
    }
};

// Sends a low start bit, eight data bits from the lowest up, and a high stop bit that runs into
// the gap. With BIT 40 and GAP 30 a byte takes 40 + 320 + 70 = 430 samples.
void Uart(const Signal& s, Random& random, std::vector<uint32_t>& out, int64_t count) {
    Lane lane(out, count, s.ch[0]);
    ByteSource bytes{s.bytes, random};
    lane.Hold(true, s.gap);
    while (!lane.full()) {
        uint8_t b = bytes.Take();
        lane.Hold(false, s.bit);
        for (int i = 0; i < 8; ++i) lane.Hold((b >> i) & 1, s.bit);
        lane.Hold(true, s.bit + s.gap);
    }
}

// Takes one byte for each data line per frame from the same source, so BYTES "48 65" puts 0x48 on
// MOSI and 0x65 on MISO in every frame. With BIT 4, WORD 8 and GAP 40, half is 2 and a frame takes
// 2 + 32 + 2 + 40 = 76 samples.
void Spi(const Signal& s, Random& random, std::vector<uint32_t>& out, int64_t count) {
    Bus bus(out, count);
    for (int i = 0; i < 4; ++i) bus.AddLine(s.ch[i], i == 3);  // CLK, MOSI, MISO, CS
    ByteSource bytes{s.bytes, random};
    const int64_t half = std::max<int64_t>(1, s.bit / 2);
    bus.Hold(s.gap);
    while (!bus.full()) {
        const uint32_t mosi = bytes.Take(), miso = bytes.Take();
        bus.Set(3, false);
        bus.Hold(half);
        for (int64_t i = s.word - 1; i >= 0; --i) {
            bus.Set(0, false);
            // A byte fills only the low eight bits; a longer word starts with zeros. The data
            // changes while CLK is low and holds across the rising edge, where mode 0 samples it.
            bus.Set(1, i < 8 ? (mosi >> i) & 1 : 0);
            bus.Set(2, i < 8 ? (miso >> i) & 1 : 0);
            bus.Hold(half);
            bus.Set(0, true);
            bus.Hold(half);
        }
        bus.Set(0, false);
        bus.Hold(half);
        bus.Set(3, true);
        bus.Hold(s.gap);
    }
}

// Builds frames from quarter bits: BIT 20 gives q = 5. An address and two data bytes take 5 for
// the start, 27 bits of 20, 15 for the stop, and the gap.
void I2c(const Signal& s, Random& random, std::vector<uint32_t>& out, int64_t count) {
    Bus bus(out, count);
    bus.AddLine(s.ch[0], true);  // SCL
    bus.AddLine(s.ch[1], true);  // SDA
    ByteSource bytes{s.bytes, random};
    const int64_t q = std::max<int64_t>(1, s.bit / 4);
    bus.Hold(s.gap);
    while (!bus.full()) {
        // Start: SDA falls while SCL is high.
        bus.Set(1, false);
        bus.Hold(q);
        // The address moves up one place and leaves the lowest bit 0, which marks a write: 0x50 is
        // sent as 0xA0.
        std::vector<uint8_t> frame{static_cast<uint8_t>(s.id << 1)};
        const int n = s.bytes.empty() ? 2 : static_cast<int>(s.bytes.size());
        for (int i = 0; i < n; ++i) frame.push_back(bytes.Take());
        for (uint8_t b : frame) {
            for (int i = 8; i >= 0; --i) {  // eight bits, then the acknowledge (low)
                bus.Set(0, false);
                bus.Hold(q);
                // SDA changes a quarter into the low half of SCL; a change while SCL is high would
                // read as a start or stop. At i = 8 this sends bit 7, at i = 1 bit 0.
                bus.Set(1, i > 0 ? (b >> (i - 1)) & 1 : 0);
                bus.Hold(q);
                bus.Set(0, true);
                bus.Hold(2 * q);
            }
        }
        // Stop: SDA rises while SCL is high.
        bus.Set(0, false);
        bus.Hold(q);
        // SDA must be low before SCL rises, or there would be no rising edge left to mark the
        // stop.
        bus.Set(1, false);
        bus.Hold(q);
        bus.Set(0, true);
        bus.Hold(q);
        bus.Set(1, true);
        bus.Hold(s.gap);
    }
}

// Collects the frame as plain bits first, because the checksum covers them before stuffing, and
// then sends them with stuff bits added.
void Can(const Signal& s, Random& random, std::vector<uint32_t>& out, int64_t count) {
    Lane lane(out, count, s.ch[0]);
    ByteSource bytes{s.bytes, random};
    lane.Hold(true, s.gap);
    while (!lane.full()) {
        // A frame carries at most eight bytes. A longer list continues in the next frame: of ten
        // bytes, the second frame sends the last two and then the first six.
        const int n = s.bytes.empty() ? 1 + static_cast<int>(random.Below(8))
                                      : static_cast<int>(std::min<size_t>(8, s.bytes.size()));
        std::vector<uint8_t> bits;
        auto put = [&](uint32_t v, int width) {
            for (int i = width - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
        };
        put(0, 1);  // start of frame
        put(s.id, 11);
        put(0, 3);  // RTR, IDE, r0
        put(static_cast<uint32_t>(n), 4);
        for (int i = 0; i < n; ++i) put(bytes.Take(), 8);
        // The checksum is computed before its own bits are appended, so it covers the start bit
        // through the data. The appended bits are stuffed like the rest.
        put(CanCrc15(bits), 15);
        // Stuffing: after five equal bits one of the other level.
        int run = 0;
        // -1 equals no bit, so the first bit starts a run of 1.
        int last = -1;
        for (uint8_t b : bits) {
            lane.Hold(b, s.bit);
            run = (b == last) ? run + 1 : 1;
            last = b;
            if (run == 5) {
                lane.Hold(!b, s.bit);
                last = !b;
                // The stuffed bit counts toward the next run: after 00000 a 1 is inserted, and
                // four more ones already make five and call for a 0.
                run = 1;
            }
        }
        // CRC delimiter, acknowledge slot (driven low), delimiter, end of frame, pause.
        lane.Hold(true, s.bit);
        lane.Hold(false, s.bit);
        // One bit for the acknowledge delimiter, seven for the end of frame and three for the
        // pause between frames.
        lane.Hold(true, s.bit * 11 + s.gap);
    }
}

void Noise(const Signal& s, Random& random, std::vector<uint32_t>& out, int64_t count) {
    Lane lane(out, count, s.ch[0]);
    bool level = false;
    const uint32_t span = static_cast<uint32_t>(std::min<int64_t>(2 * s.period, 0xFFFFFFFF));
    while (!lane.full()) {
        // A stretch lasts 1 to 2 * period samples, so EVERY 300 gives 1 to 600 and a mean of
        // 300.5. Adding 1 keeps the loop moving.
        lane.Hold(level, 1 + random.Below(span));
        level = !level;
    }
}

}  // namespace

bool ExternalInput::High(int64_t sample) const {
    if (at < 0 || sample < at) return false;
    // With at 7000, period 50000 and width 10, sample 57005 lies 5 into its period and is high,
    // while 57010 lies 10 in and is low.
    const int64_t into = period > 0 ? (sample - at) % period : sample - at;
    return into < width;
}

int64_t ExternalInput::Next(int64_t from) const {
    if (at < 0) return -1;
    if (from <= at) return at;
    if (High(from)) return from;
    if (period <= 0) return -1;
    // `from` is past the pulse of its period, so the answer is the start of the next one: from
    // 7010, with at 7000 and period 50000, it is 57000.
    return at + ((from - at) / period + 1) * period;
}

// A bitwise shift register of 15 bits, starting at 0 and taking the bits in sending order; only
// the lowest bit of each element counts. A single 1 yields 0x4599, and leading zeros leave it at
// 0.
uint16_t CanCrc15(const std::vector<uint8_t>& bits) {
    uint16_t crc = 0;
    for (uint8_t b : bits) {
        const bool next = ((crc >> 14) & 1) ^ (b & 1);
        crc = static_cast<uint16_t>((crc << 1) & 0x7FFF);
        if (next) crc ^= 0x4599;
    }
    return crc;
}

// Resets `script` first, so nothing of an earlier script survives; after a failure it may be
// partly filled.
bool ParseSignalScript(const xmlNode* analyzer, SignalScript& script, std::wstring* error) {
    script = SignalScript{};
    const xmlNode* signals = nullptr;
    signals = FirstChildElement(analyzer, "SIGNALS");
    if (!signals) return true;
    Reader r{signals, error, L"SIGNALS: "};
    int64_t seed = 1, polls = 3, keep = 0;
    if (!r.Number(L"SEED", seed, 0, INT64_MAX) || !r.Number(L"POLLS", polls, 0, 1000000) ||
        !r.Number(L"LENGTH", script.length, 0, kMaxLength) || !r.Number(L"KEEP_TRUTH", keep, 0, 1))
        return false;
    script.seed = static_cast<uint64_t>(seed);
    script.polls = static_cast<int>(polls);
    script.keepTruth = keep == 1;
    std::wstring trigger;
    if (GetAttributeText(signals, L"TRIGGER", trigger)) {
        script.hasTrigger = true;
        if (trigger == L"NONE") {
            script.triggerNever = true;
        } else if (!r.Number(L"TRIGGER", script.trigger, 0, kMaxLength)) {
            return false;
        }
    }
    bool external = false;
    for (const xmlNode* n : ChildElements(signals)) {
        if (IsElement(n, "EXTERNAL")) {
            Reader x{n, error, L"SIGNALS/EXTERNAL: "};
            ExternalInput& in = script.external;
            if (external) {
                if (error) *error = x.where + L"the analyzer has one external trigger input";
                return false;
            }
            external = true;
            // The element itself switches the input on: AT defaults to 0 here, while a script
            // without EXTERNAL keeps -1.
            in.at = 0;
            if (!x.Number(L"AT", in.at, 0, kMaxLength) ||
                !x.Number(L"PERIOD", in.period, 0, kMaxLength) ||
                !x.Number(L"WIDTH", in.width, 1, kMaxLength))
                return false;
            // A pulse as long as its period would leave the input high for good, with no further
            // edge. Period 0 means a single pulse of any width.
            if (in.period != 0 && in.width >= in.period) {
                if (error) *error = x.where + L"WIDTH must be below PERIOD";
                return false;
            }
            continue;
        }
        Signal s;
        if (!ParseSignal(n, s, error)) return false;
        script.signals.push_back(std::move(s));
    }
    return true;
}

// Discards the contents if the buffer has to grow. Call it before the samples are first written,
// since the advice is meant for memory not yet touched.
void ReserveSamples(std::vector<uint32_t>& buffer, size_t count) {
    if (buffer.capacity() >= count) return;
    // Frees the old memory before the new is requested, so the two never exist side by side.
    std::vector<uint32_t>().swap(buffer);
    buffer.reserve(count);
    // A capture's memory is touched all at once: in huge pages it takes a fault per 2 MiB
    // instead of one per 4 KiB (the kernel may decline; nothing changes then).
    const auto at = reinterpret_cast<uintptr_t>(buffer.data());
    const uintptr_t page = uintptr_t{2} << 20;
    // Rounds the start up and the end down to whole 2 MiB pages inside the buffer. A buffer from 3
    // to 11 MiB gets advice for 4 to 10; one without a whole page gets none.
    const uintptr_t first = (at + page - 1) & ~(page - 1);
    const uintptr_t last = (at + count * sizeof(uint32_t)) & ~(page - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void GenerateSamples(const SignalScript& script, int64_t count, std::vector<uint32_t>& out) {
    ReserveSamples(out, static_cast<size_t>(std::max<int64_t>(count, 0)));
    // Reuses the reserved memory and zeroes it, which the signals that only set bits depend on. A
    // negative count gives an empty buffer.
    out.assign(static_cast<size_t>(std::max<int64_t>(count, 0)), 0);
    uint64_t index = 0;
    for (const Signal& s : script.signals) {
        // Each signal has its own generator, keyed by its position, so a signal's random data does
        // not depend on how much the ones before it drew.
        Random random(script.seed * 0x100000001B3ull + ++index);
        switch (s.kind) {
            case Signal::kClock: {
                // High while (i + phase) mod period < high: a stretch of each period at a time.
                const uint32_t m = 1u << s.ch[0];
                int64_t i = 0;
                int64_t within = s.phase % s.period;  // (i + phase) mod period
                while (i < count) {
                    const int64_t n = std::min(count - i, s.period - within);
                    // Only the first stretch can begin inside a period. With PERIOD 8, HIGH 4 and
                    // PHASE 6 it has two samples, both low; from then on four high and four low
                    // alternate.
                    const int64_t high = std::min(n, std::max<int64_t>(0, s.high - within));
                    for (int64_t k = 0; k < high; ++k) out[static_cast<size_t>(i + k)] |= m;
                    i += n;
                    within = 0;
                }
                break;
            }
            case Signal::kCounter: {
                // (i + phase) / period stays the same over a period: one value per stretch.
                const int width = static_cast<int>(s.last - s.first + 1);
                // Shifting a 32-bit value by 32 is undefined, so the full width is a separate
                // case. FIRST 1 and LAST 7 give the mask 0xFE.
                const uint32_t mask = (width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1)) << s.first;
                int64_t i = 0;
                while (i < count) {
                    const int64_t step = (i + s.phase) / s.period;
                    // Samples left until the count changes: with PERIOD 16 and PHASE 5 the first
                    // value lasts 11. The mask wraps the count, so on seven channels step 128
                    // shows as 0.
                    const int64_t n = std::min(count - i, (step + 1) * s.period - s.phase - i);
                    const uint32_t bits = (static_cast<uint32_t>(step) << s.first) & mask;
                    uint32_t* w = out.data() + i;
                    for (int64_t k = 0; k < n; ++k) w[k] = (w[k] & ~mask) | bits;
                    i += n;
                }
                break;
            }
            case Signal::kUart:
                Uart(s, random, out, count);
                break;
            case Signal::kSpi:
                Spi(s, random, out, count);
                break;
            case Signal::kI2c:
                I2c(s, random, out, count);
                break;
            case Signal::kCan:
                Can(s, random, out, count);
                break;
            case Signal::kNoise:
                Noise(s, random, out, count);
                break;
            case Signal::kLevel: {
                // A low level writes nothing and leaves the channel as earlier signals made it.
                if (!s.value) break;
                for (auto& w : out) w |= 1u << s.ch[0];
                break;
            }
        }
    }
}

}  // namespace sim
