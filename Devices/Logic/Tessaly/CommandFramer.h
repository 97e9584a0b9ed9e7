// Splits the byte stream of one connection into whole top-level XML items.  TCP may cut a
// command anywhere, or bring several commands in one read: the framer hands out every
// complete item received so far and keeps the cut-off rest for the next read.
//
// An item ends where a start tag, an empty-element tag, an end tag, a comment, a CDATA
// section, a processing instruction or a declaration closes at nesting depth 0, and after a
// '<' that cannot start any markup (the batch holding it then fails to parse, and what follows
// starts afresh).  Text between items travels with the next item.  An element left open waits
// for its end tag.  The kept rest is bounded: when it grows past kMaxPending
// bytes it cannot be a command and is dropped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaly {

class CommandFramer {
public:
    static constexpr std::size_t kMaxPending = 4096;

    // Appends the received bytes and returns the complete items among everything held, in
    // order, as one text (empty when none is complete yet).
    std::string Take(std::string_view received);
    // The bytes kept for the next read.
    const std::string& pending() const { return pending_; }
    // How many bytes were dropped as oversized so far.
    std::size_t dropped() const { return dropped_; }

    // The length of the prefix of `text` made of complete top-level items.
    static std::size_t CompleteLength(std::string_view text);

private:
    std::string pending_;
    std::size_t dropped_ = 0;
};

}  // namespace tessaly
