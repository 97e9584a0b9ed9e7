// Reads arbitrary time texts; every time written for storing must read back exactly.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/xml/XmlValue.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text =
        platform::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
    std::wstring error;
    const double seconds = ParseTimeText(text, error);
    if (!error.empty() && error != kTimeFormatError) std::abort();
    // The result is dropped: the display text need not read back, it only has to be produced
    // without crashing.
    FormatTimeText(seconds);
    const std::wstring stored = FormatTimeTextExact(seconds);
    std::wstring again;
    const double back = ParseTimeText(stored, again);
    if (!again.empty()) std::abort();
    // NaN compares unequal even to itself, so it is exempt here, though its stored text must still
    // parse without an error.
    if (!std::isnan(seconds) && back != seconds) std::abort();
    return 0;
}
