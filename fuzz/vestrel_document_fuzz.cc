// Any bytes (UTF-16LE, as the ".bus" stream holds them) as a bus assignment document: a text
// is read or refused with a reason, never beyond the channel and bus limits, and what is read
// reads back to the same table once written.
#include <cstdint>
#include <cstdlib>

#include "Views/Vestrel/BusAssignment.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text = platform::Utf16leToWide(data, size);
    std::wstring error;
    const auto read = vestrel::BusAssignment::Parse(text, &error);
    if (!read) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (read->channelCount() > vestrel::kMaxChannels || read->rowCount() > vestrel::kMaxBuses)
        std::abort();
    const auto again = vestrel::BusAssignment::Parse(read->Write(), &error);
    if (!again || again->Write() != read->Write()) std::abort();
    return 0;
}
