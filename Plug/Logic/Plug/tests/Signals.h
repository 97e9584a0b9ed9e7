// Generated captures for the decoder tests, the fuzz seeds and the benchmarks: one byte per
// sample, bit n = channel n, as the command-line harness and sigrok-cli's "binary" input read
// them.  Every generator appends to a capture whose lines it drives.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace signals {

// A capture under construction: every line keeps its level until it is changed.
class Capture {
public:
    std::vector<uint8_t> samples;

    // Holds the current levels for `n` samples.
    void Hold(int64_t n) {
        for (int64_t i = 0; i < n; ++i) samples.push_back(levels_);
    }
    // Holds until the capture has `n` samples.
    void HoldTo(int64_t n) {
        while (static_cast<int64_t>(samples.size()) < n) samples.push_back(levels_);
    }
    void Set(int channel, bool high) {
        levels_ = high ? (levels_ | (1u << channel)) : (levels_ & ~(1u << channel));
    }
    bool Get(int channel) const { return (levels_ >> channel) & 1; }
    int64_t Size() const { return static_cast<int64_t>(samples.size()); }

private:
    uint8_t levels_ = 0;
};

// ---- UART: start bit, data least significant first, parity, stop bits; idle high.

enum class Parity { kEven = 0, kOdd = 1, kMark = 2, kSpace = 3, kNone = 4 };

struct UartFormat {
    double samplesPerBit = 104.1666;
    int dataBits = 8;
    Parity parity = Parity::kNone;
    int stopBits = 1;
    bool invert = false;
    int channel = 0;
};

class UartWriter {
public:
    UartWriter(Capture& capture, const UartFormat& format) : c_(capture), f_(format) {
        start_ = static_cast<double>(c_.Size());
    }
    // The line at level for `bits` bit periods.
    void Bits(bool level, double bits) {
        c_.Set(f_.channel, level != f_.invert);
        bit_ += bits;
        c_.HoldTo(static_cast<int64_t>(std::llround(start_ + bit_ * f_.samplesPerBit)));
    }
    void Idle(double bits) { Bits(true, bits); }
    // One character; returns the sample where its start bit begins.
    int64_t Char(uint32_t value) {
        const int64_t at = c_.Size();
        Bits(false, 1);
        int ones = 0;
        for (int i = 0; i < f_.dataBits; ++i) {
            const bool b = (value >> i) & 1;
            ones += b;
            Bits(b, 1);
        }
        switch (f_.parity) {
            case Parity::kEven:
                Bits(ones % 2 != 0, 1);
                break;
            case Parity::kOdd:
                Bits(ones % 2 == 0, 1);
                break;
            case Parity::kMark:
                Bits(true, 1);
                break;
            case Parity::kSpace:
                Bits(false, 1);
                break;
            case Parity::kNone:
                break;
        }
        Bits(true, f_.stopBits);
        return at;
    }

private:
    Capture& c_;
    UartFormat f_;
    double start_ = 0;
    double bit_ = 0;
};

// ---- SPI: chip select (active low), clock, one data line.

struct SpiFormat {
    int mode = 0;  // CPOL * 2 + CPHA
    int bits = 8;
    bool msbFirst = false;
    int64_t halfPeriod = 5;
    int cs = 0, clk = 1, data = 2;
};

// One chip-select frame holding the words.
inline void SpiFrame(Capture& c, const SpiFormat& f, const std::vector<uint32_t>& words,
                     int64_t lead = 20, int64_t trail = 20) {
    const bool idle = f.mode >= 2;
    const bool cpha = f.mode & 1;
    c.Set(f.clk, idle);
    c.Set(f.cs, false);
    c.Hold(lead);
    for (uint32_t w : words) {
        for (int i = 0; i < f.bits; ++i) {
            const int bit = f.msbFirst ? f.bits - 1 - i : i;
            c.Set(f.data, (w >> bit) & 1);
            c.Set(f.clk, cpha ? !idle : idle);
            c.Hold(f.halfPeriod);
            c.Set(f.clk, cpha ? idle : !idle);
            c.Hold(f.halfPeriod);
        }
    }
    c.Set(f.clk, idle);
    c.Hold(trail);
    c.Set(f.cs, true);
    c.Hold(trail);
}

// ---- I2C: open-drain SCL and SDA, idle high.

class I2cWriter {
public:
    I2cWriter(Capture& capture, int64_t quarter = 5, int scl = 0, int sda = 1)
        : c_(capture), q_(quarter), scl_(scl), sda_(sda) {
        c_.Set(scl_, true);
        c_.Set(sda_, true);
    }
    void Idle(int64_t n) { c_.Hold(n); }
    // START, or a repeated START when the clock is low.
    void Start() {
        if (!c_.Get(scl_)) {
            c_.Set(sda_, true);
            c_.Hold(q_);
            c_.Set(scl_, true);
            c_.Hold(q_);
        }
        c_.Set(sda_, false);
        c_.Hold(q_);
        c_.Set(scl_, false);
        c_.Hold(q_);
    }
    void Bit(bool b) {
        c_.Set(sda_, b);
        c_.Hold(q_);
        c_.Set(scl_, true);
        c_.Hold(2 * q_);
        c_.Set(scl_, false);
        c_.Hold(q_);
    }
    // Eight bits, most significant first, then the acknowledge bit (false: ACK).
    void Byte(uint8_t v, bool nack = false) {
        for (int i = 7; i >= 0; --i) Bit((v >> i) & 1);
        Bit(nack);
    }
    void Stop() {
        c_.Set(sda_, false);
        c_.Hold(q_);
        c_.Set(scl_, true);
        c_.Hold(q_);
        c_.Set(sda_, true);
        c_.Hold(2 * q_);
    }

private:
    Capture& c_;
    int64_t q_;
    int scl_, sda_;
};

// ---- CAN: dominant low, bit stuffing from SOF through the CRC, CRC-15.

struct CanFrame {
    uint32_t id = 0;
    bool extended = false;
    bool remote = false;
    int dlc = 0;
    std::vector<uint8_t> data;
};

inline uint16_t CanCrc(const std::vector<bool>& bits) {
    uint16_t crc = 0;
    for (bool b : bits) {
        const bool next = b ^ ((crc >> 14) & 1);
        crc = static_cast<uint16_t>((crc << 1) & 0x7FFF);
        if (next) crc ^= 0x4599;
    }
    return crc;
}

// The bits of a frame as they stand on the line, from SOF to the end of EOF.
inline std::vector<bool> CanBits(const CanFrame& f) {
    std::vector<bool> raw;
    auto put = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) raw.push_back((v >> i) & 1);
    };
    put(0, 1);  // SOF
    if (f.extended) {
        put(f.id >> 18, 11);
        put(1, 1);  // SRR
        put(1, 1);  // IDE
        put(f.id & 0x3FFFF, 18);
        put(f.remote, 1);
        put(0, 2);  // r1, r0
    } else {
        put(f.id, 11);
        put(f.remote, 1);
        put(0, 2);  // IDE, r0
    }
    put(static_cast<uint32_t>(f.dlc), 4);
    if (!f.remote)
        for (int i = 0; i < std::min(f.dlc, 8) && i < static_cast<int>(f.data.size()); ++i)
            put(f.data[i], 8);
    put(CanCrc(raw), 15);
    std::vector<bool> line;
    int same = 0;
    bool last = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (i > 0 && raw[i] == last) {
            ++same;
        } else {
            same = 1;
        }
        line.push_back(raw[i]);
        last = raw[i];
        if (same == 5) {
            line.push_back(!last);
            last = !last;
            same = 1;
        }
    }
    line.push_back(true);                              // CRC delimiter
    line.push_back(false);                             // ACK slot, driven by a receiver
    line.push_back(true);                              // ACK delimiter
    for (int i = 0; i < 7; ++i) line.push_back(true);  // EOF
    return line;
}

class CanWriter {
public:
    CanWriter(Capture& capture, double samplesPerBit, int channel = 0, bool invert = false)
        : c_(capture), spb_(samplesPerBit), ch_(channel), invert_(invert) {
        start_ = static_cast<double>(c_.Size());
    }
    void Bit(bool level) {
        c_.Set(ch_, level != invert_);
        ++bit_;
        c_.HoldTo(static_cast<int64_t>(std::llround(start_ + bit_ * spb_)));
    }
    void Idle(int bits) {
        for (int i = 0; i < bits; ++i) Bit(true);
    }
    // The frame and three bits of intermission; returns the sample where its SOF begins.
    int64_t Frame(const CanFrame& f) {
        const int64_t at = c_.Size();
        for (bool b : CanBits(f)) Bit(b);
        Idle(3);
        return at;
    }

private:
    Capture& c_;
    double spb_;
    int ch_;
    bool invert_;
    double start_ = 0;
    double bit_ = 0;
};

}  // namespace signals
