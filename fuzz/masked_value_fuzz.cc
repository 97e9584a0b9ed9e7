// Masked values as users type them: any bytes, as narrow and as wide text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/BitValue.h"

namespace {

void Check(const CMaskedValue& mv, bool ok) {
    if (!ok) {
        if (mv.value.BitCount() != 0 || mv.mask.BitCount() != 0) std::abort();
        return;
    }
    if (mv.value.BitCount() > 32 || mv.mask.BitCount() > 32) std::abort();
    // Don't-care bits are 0 in the value (decimal values have an all-ones mask).
    if (mv.radix != 10 && (mv.value.ToUInt32() & ~mv.mask.ToUInt32()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string narrow(reinterpret_cast<const char*>(data), size);
    CMaskedValue a;
    Check(a, ParseMaskedValue(std::string_view(narrow), a));
    std::wstring wide(narrow.begin(), narrow.end());
    CMaskedValue b;
    const bool ok = ParseMaskedValue(std::wstring_view(wide), b);
    Check(b, ok);
    return 0;
}
