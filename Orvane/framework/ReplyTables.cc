/*
 * Matches answers to earlier requests by token, in two tables that each guard their state with a
 * mutex. Register files a request under a new token, and Take or TakeAnswer removes it again, so a
 * token serves for one answer.
 */
#include "Orvane/framework/ReplyTables.h"

#include "common/MessageArg.h"

uint32_t ReplyRouteTable::Register(int32_t peer, uint32_t sender) {
    // A negative peer is not stored and gets 0 in place of a token.
    if (peer < 0) return 0;
    std::lock_guard<std::mutex> g(lock_);
    const uint32_t token = counter_.Next();
    // The sender goes in the upper half and the peer in the lower: sender 5 and peer 3 give
    // 0x0000000500000003.
    routes_[token] = (static_cast<uint64_t>(sender) << 32) | static_cast<uint32_t>(peer);
    return token;
}

std::optional<ReplyRouteTable::Route> ReplyRouteTable::Take(uint32_t token) {
    std::lock_guard<std::mutex> g(lock_);
    // An answer may carry the token with the answer bit set, while the key was stored as the
    // counter gave it.
    auto it = routes_.find(token & ~Orvane3::kAnswerBit);
    if (it == routes_.end()) return std::nullopt;
    const uint64_t v = it->second;
    routes_.erase(it);
    return Route{static_cast<int32_t>(static_cast<uint32_t>(v)), static_cast<uint32_t>(v >> 32)};
}

size_t ReplyRouteTable::Size() const {
    std::lock_guard<std::mutex> g(lock_);
    return routes_.size();
}

void ReplyRouteTable::SetNextTokenForTest(uint32_t next) {
    std::lock_guard<std::mutex> g(lock_);
    counter_.SetNextForTest(next);
}

uint32_t PendingReplyTable::Register(int32_t peer) {
    if (peer < 0) return 0;
    std::lock_guard<std::mutex> g(lock_);
    const uint32_t token = counter_.Next();
    peerByToken_[token] = peer;
    ++outstanding_[peer];
    return token;
}

std::optional<PendingReplyTable::Answer> PendingReplyTable::TakeAnswer(uint32_t token) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = peerByToken_.find(token & ~Orvane3::kAnswerBit);
    if (it == peerByToken_.end()) return std::nullopt;
    const int32_t peer = it->second;
    peerByToken_.erase(it);
    auto c = outstanding_.find(peer);
    uint32_t remaining = 0;
    if (c != outstanding_.end()) {
        if (c->second > 0) --c->second;
        remaining = c->second;
        // Peers with nothing open are dropped from the map. After two requests to peer 7, the
        // first answer returns {7, 1} and the second {7, 0}.
        if (remaining == 0) outstanding_.erase(c);
    }
    return Answer{peer, remaining};
}

uint32_t PendingReplyTable::Outstanding(int32_t peer) const {
    std::lock_guard<std::mutex> g(lock_);
    auto c = outstanding_.find(peer);
    return c == outstanding_.end() ? 0 : c->second;
}

void PendingReplyTable::SetNextTokenForTest(uint32_t next) {
    std::lock_guard<std::mutex> g(lock_);
    counter_.SetNextForTest(next);
}
