#include "Orvane/project/BuiltinNodes.h"

#include "common/SerializeInfo.h"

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

BOOL COVMarkDevice::Serialize(IOVStorage* storage, const wchar_t* request) {
    const int64_t mode = GetSerializeMode(request ? request : L"");
    // No marks are kept yet: there is nothing to write, and nothing to miss when loading.
    return storage && (IsSaveMode(mode) || IsLoadMode(mode)) ? TRUE : FALSE;
}
