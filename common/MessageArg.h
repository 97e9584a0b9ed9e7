// The typed argument that every node message carries twice, the message records that travel
// between a module, its node and other nodes, and the flag bits of message declarations.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/types.h"

namespace Orvane3 {

// Type codes of a MessageArg.  The framework never inspects them; sender and receiver agree
// through the message's declaration (its WPARAM and LPARAM texts).
enum MessageArgType : uint32_t {
    V_BOOL = 0,       // 32-bit truth value
    V_INT64 = 8,      // signed 64-bit (sample positions)
    V_DOUBLE = 9,     // double (seconds)
    V_BSTR = 10,      // const wchar_t*, owned by the sender for the duration of the call
    V_UINT32 = 14,    // unsigned 32-bit (data ids, node ids, indexes)
    VP_POINT = 132,   // pointer to the sender's point or coordinate; the receiver may rewrite it
    VP_VOID = 133,    // pointer to a pointer variable of the sender that the receiver fills
    PV_VOID = 134,    // an untyped pointer
    PV_INT64 = 135,   // pointer to an array of signed 64-bit values ("PV_INT64;4": four of them)
    VP_DOUBLE = 136,  // pointer to a double of the sender that the receiver fills
    VP_BSTR = 137,    // pointer to a std::wstring of the sender that the receiver assigns
    VP_UINT32 =
        141,       // pointer to an unsigned 32-bit variable of the sender that the receiver fills
    V_VOID = 143,  // no value
    VPP_PROJECT_MANAGER = 160,  // pointer to an IOVProjectManager* variable that the receiver fills
};

// The 16-byte typed argument: a 32-bit code, a 32-bit size (4 for the pointer codes,
// otherwise not read) and an 8-byte value.  Pointers fill the whole value.
struct MessageArg {
    uint32_t type = V_VOID;
    uint32_t size = 0;
    union Value {
        uint32_t u32;
        int32_t i32;
        BOOL b;
        int64_t i64;
        uint64_t u64;
        double d;
        const wchar_t* text;
        void* ptr;
    } value{.u64 = 0};

    static MessageArg Void() { return MessageArg{}; }
    static MessageArg Bool(bool v) {
        MessageArg a = Make(V_BOOL);
        a.value.b = v ? TRUE : FALSE;
        return a;
    }
    static MessageArg UInt32(uint32_t v) {
        MessageArg a = Make(V_UINT32);
        a.value.u32 = v;
        return a;
    }
    static MessageArg Int64(int64_t v) {
        MessageArg a = Make(V_INT64);
        a.value.i64 = v;
        return a;
    }
    static MessageArg Double(double v) {
        MessageArg a = Make(V_DOUBLE);
        a.value.d = v;
        return a;
    }
    // A borrowed text: it must stay valid until the call that carries it returns.
    static MessageArg Text(const wchar_t* v) {
        MessageArg a = Make(V_BSTR);
        a.value.text = v;
        return a;
    }
    // An out text: the receiver assigns the answer to *out.
    static MessageArg OutText(std::wstring* out) { return Pointer(VP_BSTR, out); }
    static MessageArg OutUInt32(uint32_t* out) { return Pointer(VP_UINT32, out); }
    static MessageArg OutDouble(double* out) { return Pointer(VP_DOUBLE, out); }
    static MessageArg Pointer(uint32_t code, void* p) {
        MessageArg a = Make(code);
        a.size = 4;
        a.value.ptr = p;
        return a;
    }

    uint32_t AsUInt32() const { return value.u32; }
    int64_t AsInt64() const { return value.i64; }
    double AsDouble() const { return value.d; }
    bool AsBool() const { return value.b != FALSE; }
    const wchar_t* AsText() const { return value.text; }
    template <class T>
    T* AsPointer() const {
        return static_cast<T*>(value.ptr);
    }

private:
    static MessageArg Make(uint32_t code) {
        MessageArg a;
        a.type = code;
        return a;
    }
};
static_assert(sizeof(MessageArg) == 16, "a MessageArg is a 16-byte record");

// Flag bits of a message declaration (its MSGTYPE tokens).
enum MessageFlag : uint32_t {
    MSG_NOT_IN = 1,            // the node does not receive this message from others
    MSG_NOT_OUT = 2,           // the node does not send this message to others
    MSG_NACK = 4,              // with MSG_ASYN: no answer is prepared for the sender
    MSG_ASYN = 8,              // delivered to the module on a thread of its own
    MSG_TIME_OUT = 16,         // OUTTIME is read (and kept)
    MSG_COVER = 32,            //
    MSG_ONLY_SUBSCRIBER = 64,  // kept only
    MSG_NOT_NET = 128,         //
    MSG_NO_PARAM = 512,        // WPARAM and LPARAM are read
};

// A peer value with the top bit set marks an answer.
constexpr uint32_t kAnswerBit = 0x80000000u;

// What a module posts to its node and what its node delivers to it: message id (the module's
// own local id), peer value (negative: an answer) and the two arguments.
struct ModuleMessage {
    uint32_t id = 0;
    int32_t peer = 0;
    MessageArg first;
    MessageArg second;
};

// What travels between nodes: the sender's node id in front of a module message whose id is
// the receiver's local id.
struct MessageRecord {
    uint32_t sender = 0;
    uint32_t id = 0;
    int32_t peer = 0;
    MessageArg first;
    MessageArg second;
};

}  // namespace Orvane3
