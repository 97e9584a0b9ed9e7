// Message declarations of a module, the direction test between two nodes' declarations of
// one name, and the subscriptions of other nodes to a node's messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

struct XmlElement;

// One declared message (a MSG element of a module's info).
struct MessageDef {
    uint32_t id = 0;         // the module's local id (ID)
    uint32_t flags = 0;      // MSGTYPE tokens
    uint16_t priority = 12;  // PRIORITY, kept only
    uint32_t timeout = 0;    // OUTTIME (read with TIME_OUT), kept only
    std::wstring wparam;     // WPARAM, read only with NO_PARAM
    std::wstring lparam;     // LPARAM, read only with NO_PARAM
    std::wstring name, caption, tip;
    std::wstring xml;  // the declaring element's text

    // Fills the definition from the element's text; FALSE without NAME or a readable ID.
    BOOL Parse(const std::wstring& elementXml);
    BOOL FromElement(const XmlElement& element);
};

// The flag bits of a MSGTYPE text: every token found anywhere in the upper-cased text.
uint32_t ParseMessageFlags(std::wstring_view msgtype);

// For two declarations of one name in nodes a and b: bit 0 when a may send it to b, bit 1
// when b may send it to a; 0 when they disagree in NACK, COVER, NOT_NET or NO_PARAM or in
// their parameter texts.
uint32_t MessageDirections(const MessageDef& a, const MessageDef& b);

// A node subscribed to a message: its id, its own local id for the message, enabled.
struct Subscriber {
    uint32_t node = 0;
    uint32_t remoteId = 0;
    uint32_t enabled = 1;
};

struct SubscriptionEntry {
    std::wstring name;
    std::vector<Subscriber> subscribers;  // in subscription order
};
