// A ".bus" file as the bus assignment view imports it: the input is the stream
// "VestrelInfo.xml" of a zip container on disk.  A file is read within the channel and bus
// limits or refused with a reason of a few lines (never a value quoted whole); what is read is
// exported and imported again to the same document.
#include <cstdlib>

#include "Views/Vestrel/BusAssignment.h"
#include "fuzz/file_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = fuzzfile::ZipWithStream("in.bus", vestrel::kBusStream, data, size);
    std::wstring error;
    const auto read = vestrel::ReadBusFile(platform::PathToWide(file), &error);
    if (!read) {
        if (error.empty() || error.size() > 2000) std::abort();
        return 0;
    }
    if (read->channelCount() > vestrel::kMaxChannels || read->rowCount() > vestrel::kMaxBuses)
        std::abort();
    const std::wstring out = platform::PathToWide(fuzzfile::Scratch() / "out.bus");
    if (!vestrel::WriteBusFile(out, *read, &error)) std::abort();
    const auto again = vestrel::ReadBusFile(out, &error);
    if (!again || again->Write() != read->Write()) std::abort();
    return 0;
}
