// Reads the version note of arbitrary file bytes: whatever the headers, tables and notes say,
// the reader stays inside the bytes and either finds strings or refuses.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "Orvane/version/ModuleVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::map<std::wstring, std::wstring> strings;
    if (!Orvane3::ReadVersionNote(data, size, strings) && !strings.empty()) __builtin_trap();
    return 0;
}
