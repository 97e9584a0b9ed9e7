// What an analyzer reports back after a capture: the capture record, the status word and the
// sample words.  The read-out never crashes, never moves a position backwards and appends one
// run after the other from position 0.
//   bytes 0-27 the capture record (the ring size is kept below 4096 words), 28-31 the status
//   word, 32 the mode (bit 0 half channels, bit 1 above 1 GHz), then the memory words.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "DeviceAPI/DataParser.h"
#include "testsupport/MemoryDevice.h"

using namespace Orvane3;

namespace {

struct Checker : rig::RunWriter<Checker> {
    int64_t end = 0;
    void Run(int64_t previous, int64_t position, uint32_t) {
        if (previous == -1 && position == -1) {  // Clear
            end = 0;
            return;
        }
        if (previous != end || position <= previous) std::abort();
        end = position;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 33) return 0;
    rig::MemoryDevice device;
    std::memcpy(device.record.data(), data, 28);
    device.record[1] &= 0xFFF;
    std::memcpy(&device.status, data + 28, 4);
    const uint8_t mode = data[32];
    for (size_t at = 33; at + 4 <= size; at += 4) {
        uint32_t w;
        std::memcpy(&w, data + at, 4);
        device.words.push_back(w);
    }
    auto params = std::make_shared<CThessenParam>(*FindModel(L"Kestov"));
    params->CHANNELTYPE = mode & 1;
    params->SAMPLEFREQ = (mode & 2) ? 5e9 : 5e8;
    CDataParser parser(device);
    auto reader = std::make_shared<rig::DescriptionReader>();
    auto writer = std::make_shared<Checker>();
    parser.Parse(params, {reader}, {writer});
    if (parser.GetProgress() > 100) std::abort();
    return 0;
}
