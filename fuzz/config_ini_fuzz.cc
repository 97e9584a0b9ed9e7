// Any bytes as a settings file: parsing never fails, and a value found is the value returned.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::IniFile ini;
    ini.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const wchar_t* key : {L"TEMP_PATH", L"DATA_MEMORY_MB", L""}) {
        for (const wchar_t* section : {L"PATH", L"MEMORY", L""}) {
            const auto found = ini.Find(section, key);
            if (found && ini.GetString(section, key, L"\x1") != *found) std::abort();
            if (!found && ini.GetString(section, key, L"\x1") != L"\x1") std::abort();
        }
    }
    return 0;
}
