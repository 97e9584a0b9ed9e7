/*
 * Reads numbers from a request's attributes; the mode lookup is the general lookup with -1 for
 * failure.
 */
#include "common/SerializeInfo.h"

#include <string>

#include "common/xml/XmlDom.h"
#include "platform/number.h"

BOOL GetSerializeValue(std::wstring_view request, std::wstring_view name, int64_t& value) {
    std::wstring text;
    if (!GetAttributeByXPath(request, name, text)) return FALSE;
    // A local takes the parse, so value stays untouched on failure.
    int64_t number = 0;
    if (!platform::ParseInt64Exact(text, number)) return FALSE;
    value = number;
    return TRUE;
}

int64_t GetSerializeMode(std::wstring_view request) {
    int64_t mode = -1;
    return GetSerializeValue(request, L"MODE", mode) ? mode : -1;
}
