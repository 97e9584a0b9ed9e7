// A stored DEVICE_PARAM_INFO text (from a project file): loading never fails hard, and what
// loads writes back to a text that loads to the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "DeviceAPI/ThessenParam.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text =
        platform::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    Orvane3::CThessenParam p(*Orvane3::FindModel(L"Jarnel"));
    if (!p.FromXml(text)) return 0;
    Orvane3::CThessenParam q(*Orvane3::FindModel(L"Brenna"));
    q.VERSION = p.VERSION;
    if (!q.FromXml(p.ToXml()) || q.ToXml() != p.ToXml()) std::abort();
    return 0;
}
