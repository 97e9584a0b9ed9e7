#include "Devices/Logic/Tessaly/CommandFramer.h"

namespace tessaly {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The position just after `terminator` at or after `from`, or npos.
std::size_t After(std::string_view t, std::size_t from, std::string_view terminator) {
    std::size_t p = t.find(terminator, from);
    return p == npos ? npos : p + terminator.size();
}

// The end of a start or empty-element tag beginning at `at` ('<'), honouring quoted attribute
// values; npos when the tag is not complete.  `empty` tells whether it ended with "/>".
std::size_t TagEnd(std::string_view t, std::size_t at, bool& empty) {
    char quote = 0;
    for (std::size_t i = at + 1; i < t.size(); ++i) {
        char c = t[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            empty = t[i - 1] == '/';
            return i + 1;
        }
    }
    return npos;
}

// A byte that can begin an element name (any byte of a multi-byte character counts).
bool NameStart(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == ':' || u >= 0x80;
}

}  // namespace

std::size_t CommandFramer::CompleteLength(std::string_view t) {
    std::size_t complete = 0;
    long depth = 0;
    std::size_t i = 0;
    while (i < t.size()) {
        if (t[i] != '<') {
            ++i;
            continue;
        }
        std::string_view rest = t.substr(i);
        std::size_t end;
        bool opens = false, closes = false;
        if (rest.starts_with("<?")) {
            end = After(t, i + 2, "?>");
        } else if (rest.starts_with("<!--")) {
            end = After(t, i + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            end = After(t, i + 9, "]]>");
        } else if (rest.size() < 9 && std::string_view("<![CDATA[").starts_with(rest)) {
            end = npos;  // could still become a CDATA section
        } else if (rest.starts_with("</")) {
            end = After(t, i + 2, ">");
            closes = true;
        } else if (rest.starts_with("<!")) {
            end = After(t, i + 2, ">");
        } else if (rest.size() > 1 && !NameStart(rest[1])) {
            // No tag starts like this: the item is broken here and the next one starts after.
            depth = 0;
            complete = ++i;
            continue;
        } else {
            bool empty = false;
            end = TagEnd(t, i, empty);
            opens = !empty;
        }
        if (end == npos) break;  // the rest is not complete yet
        if (opens) ++depth;
        if (closes) --depth;
        if (depth <= 0) {
            // A stray end tag cannot be repaired by more bytes: it closes an item (which
            // then fails to parse) and the count starts again.
            depth = 0;
            complete = end;
        }
        i = end;
    }
    return complete;
}

std::string CommandFramer::Take(std::string_view received) {
    pending_.append(received);
    std::size_t n = CompleteLength(pending_);
    std::string items = pending_.substr(0, n);
    pending_.erase(0, n);
    if (pending_.size() > kMaxPending) {
        dropped_ += pending_.size();
        pending_.clear();
    }
    return items;
}

}  // namespace tessaly
