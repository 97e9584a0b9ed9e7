/*
 * Supplies the base for nodes without a module library: creation binds id and host, names the
 * node, then lets LoadOwnInfo, a virtual step, decide success.
 */
#include "Orvane/project/BuiltinNodes.h"

using namespace Orvane3;

BOOL CBuiltinDevice::Create(const wchar_t*, uint32_t id, ProjectHost* host) {
    if (!host) return FALSE;
    BindToHost(id, host);
    SetNameOnly(name_);
    return LoadOwnInfo();
}

BOOL CBuiltinDevice::LoadOwnInfo() {
    return TRUE;
}

BOOL CBuiltinDevice::Open() {
    SetOpenFlag();
    return TRUE;
}

BOOL CBuiltinDevice::GetStateText(std::wstring&) {
    return FALSE;
}

BOOL CBuiltinDevice::OnMessage(const MessageRecord&) {
    return TRUE;
}
