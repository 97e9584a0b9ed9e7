// The frames the protocol library exchanges with an analyzer over pipe 0 of its I/O
// interface: one request written, one reply read back.  All numbers are little-endian.
//
//   request: magic, op, bus, address, total, length, mode (seven uint32), then `length`
//            payload bytes for kOpWrite and kOpDownloadImage;
//   reply:   magic, status (1 done, 0 refused), length (three uint32), then `length` bytes.
//
// The simulated analyzer answers these frames; a device back end for real hardware carries
// them in its own transfers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace sim {

inline constexpr uint32_t kControlPipe = 0;
inline constexpr uint32_t kFrameMagic = 0x31524447u;  // "GDR1"
inline constexpr uint32_t kReplyMagic = 0x31504552u;  // "REP1"

enum ControlOp : uint32_t {
    kOpReadInfo = 1,
    kOpRead = 2,
    kOpWrite = 3,
    kOpDownloadImage = 4,
};

struct ControlRequest {
    uint32_t op = 0;
    uint32_t bus = 0;
    uint32_t address = 0;
    uint32_t total = 0;
    uint32_t length = 0;
    uint32_t mode = 0;
    std::string_view payload;  // borrowed from the frame
};

inline constexpr std::size_t kRequestHeaderSize = 7 * 4;
inline constexpr std::size_t kReplyHeaderSize = 3 * 4;

inline void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline uint32_t GetU32(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

inline std::string EncodeRequest(const ControlRequest& r) {
    std::string out;
    out.reserve(kRequestHeaderSize + r.payload.size());
    for (uint32_t v : {kFrameMagic, r.op, r.bus, r.address, r.total, r.length, r.mode})
        PutU32(out, v);
    out.append(r.payload);
    return out;
}

// False for a frame that is too short, has another magic or whose payload does not match.
inline bool DecodeRequest(std::string_view frame, ControlRequest& r) {
    if (frame.size() < kRequestHeaderSize || GetU32(frame.data()) != kFrameMagic) return false;
    uint32_t f[6];
    for (int i = 0; i < 6; ++i) f[i] = GetU32(frame.data() + 4 * (i + 1));
    r = ControlRequest{f[0], f[1], f[2], f[3], f[4], f[5], frame.substr(kRequestHeaderSize)};
    bool carries = r.op == kOpWrite || r.op == kOpDownloadImage;
    return carries ? r.payload.size() == r.length : r.payload.empty();
}

inline std::string EncodeReply(bool ok, std::string_view data) {
    std::string out;
    PutU32(out, kReplyMagic);
    PutU32(out, ok ? 1 : 0);
    PutU32(out, static_cast<uint32_t>(data.size()));
    out.append(data);
    return out;
}

}  // namespace sim
