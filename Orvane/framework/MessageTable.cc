/*
 * Turns a message declaration into a MessageDef and compares two declarations to find which way
 * the message may travel. Parse reads a text and passes its root to FromElement, where the flags
 * must come first because they decide whether the parameter texts and the timeout are read.
 */
#include "Orvane/framework/MessageTable.h"

#include "Orvane/framework/InfoXml.h"
#include "common/MessageArg.h"
#include "platform/text.h"

using namespace Orvane3;

uint32_t ParseMessageFlags(std::wstring_view msgtype) {
    static const struct {
        const wchar_t* token;
        uint32_t bit;
    } kTokens[] = {
        {L"NOT_IN", MSG_NOT_IN},
        {L"NOT_OUT", MSG_NOT_OUT},
        {L"NACK", MSG_NACK},
        {L"ASYN", MSG_ASYN},
        {L"TIME_OUT", MSG_TIME_OUT},
        {L"COVER", MSG_COVER},
        {L"ONLY_SUBSCRIBER", MSG_ONLY_SUBSCRIBER},
        {L"NOT_NET", MSG_NOT_NET},
        {L"NO_PARAM", MSG_NO_PARAM},
    };
    const std::wstring upper = platform::AsciiUpper(msgtype);
    // Separators and case don't matter: "not_out|Nack" sets MSG_NOT_OUT and MSG_NACK.
    uint32_t flags = 0;
    for (const auto& t : kTokens)
        if (upper.find(t.token) != std::wstring::npos) flags |= t.bit;
    return flags;
}

BOOL MessageDef::Parse(const std::wstring& elementXml) {
    if (elementXml.empty()) return FALSE;
    std::optional<XmlElement> root = ParseRootElement(elementXml);
    if (!root) return FALSE;
    // Keeps the caller's text in place of the one the parser wrote out again.
    root->xml = elementXml;
    return FromElement(*root);
}

BOOL MessageDef::FromElement(const XmlElement& e) {
    xml = e.xml;
    auto n = e.Find(L"NAME");
    auto i = e.Find(L"ID");
    uint32_t localId = 0;
    // On this failure xml is already replaced, while name and id keep their former values.
    if (!n || !i || !ParseUInt32Text(*i, localId)) return FALSE;
    name = *n;
    id = localId;
    if (auto t = e.Find(L"MSGTYPE")) flags = ParseMessageFlags(*t);
    if (flags & MSG_NO_PARAM) {
        wparam = e.Get(L"WPARAM");
        lparam = e.Get(L"LPARAM");
    }
    if (auto p = e.Find(L"PRIORITY")) {
        uint32_t v;
        // A value above 16 bits is ignored, not cut down: 70000 leaves the priority at its default
        // of 12 in a new definition.
        if (ParseUInt32Text(*p, v) && v <= 0xFFFF) priority = static_cast<uint16_t>(v);
    }
    if (flags & MSG_TIME_OUT) {
        if (auto o = e.Find(L"OUTTIME")) ParseUInt32Text(*o, timeout);
    }
    caption = e.Get(L"CAPTION");
    tip = e.Get(L"TIP");
    return TRUE;
}

uint32_t MessageDirections(const MessageDef& a, const MessageDef& b) {
    constexpr uint32_t kMustAgree = MSG_NACK | MSG_COVER | MSG_NOT_NET | MSG_NO_PARAM;
    // The exclusive or leaves the bits in which the two differ.
    if ((a.flags ^ b.flags) & kMustAgree) return 0;
    if (a.lparam != b.lparam || a.wparam != b.wparam) return 0;
    uint32_t d = 0;
    // Each direction needs a willing sender and a willing receiver: with MSG_NOT_IN on a alone,
    // the result is 1.
    if (!(a.flags & MSG_NOT_IN) && !(b.flags & MSG_NOT_OUT)) d |= 2;  // b may send to a
    if (!(a.flags & MSG_NOT_OUT) && !(b.flags & MSG_NOT_IN)) d |= 1;  // a may send to b
    return d;
}
