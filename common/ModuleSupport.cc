#include "common/ModuleSupport.h"

#include "common/Resource.h"

namespace Orvane3 {

BOOL FillTypeInfo(DeviceTypeInfo* info, const wchar_t* type, std::wstring& cachedTemplate,
                  uint16_t resource) {
    if (!info) return FALSE;
    *info = DeviceTypeInfo{};
    info->type = type ? type : L"";
    // Linked into each library, so the template comes from the calling module's own table.
    if (cachedTemplate.empty()) cachedTemplate = LoadHtmlResource(resource);
    info->setupTemplate = cachedTemplate;
    return TRUE;
}

}  // namespace Orvane3
