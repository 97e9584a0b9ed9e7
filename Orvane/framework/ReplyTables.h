// The two token tables that let answers find their way back between nodes.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

// Draws tokens 1, 2, ... 0x7FFFFFFF, then 1 again: never 0, never negative as a peer value.
class TokenCounter {
public:
    uint32_t Next() {
        if (next_ >= 0x80000000u) next_ = 1;
        return next_++;
    }
    void SetNextForTest(uint32_t next) { next_ = next; }

private:
    uint32_t next_ = 1;
};

// Remembers, for a message a module is handling, who sent it and with which peer value, under
// a token that stands in for the peer value while the module handles it.
class ReplyRouteTable {
public:
    struct Route {
        int32_t peer;
        uint32_t sender;
    };
    // 0 and nothing stored for a negative peer value.
    uint32_t Register(int32_t peer, uint32_t sender);
    // Looks the token up with its top bit cleared and removes it.
    std::optional<Route> Take(uint32_t token);
    size_t Size() const;
    void SetNextTokenForTest(uint32_t next);

private:
    mutable std::mutex lock_;
    std::map<uint32_t, uint64_t> routes_;
    TokenCounter counter_;
};

// Counts the answers still owed to messages a node sent under a peer value.
class PendingReplyTable {
public:
    // 0 and nothing stored for a negative peer value.
    uint32_t Register(int32_t peer);
    struct Answer {
        int32_t peer;        // the peer value the token stood for
        uint32_t remaining;  // answers still owed for that peer value
    };
    // nullopt for a token that is not in the table (given with or without the top bit).
    std::optional<Answer> TakeAnswer(uint32_t token);
    uint32_t Outstanding(int32_t peer) const;
    void SetNextTokenForTest(uint32_t next);

private:
    mutable std::mutex lock_;
    std::map<int32_t, uint32_t> outstanding_;
    std::map<uint32_t, int32_t> peerByToken_;
    TokenCounter counter_;
};
