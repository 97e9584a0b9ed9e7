// Fuzzes the trigger-language compiler: every input goes through the scanner, the parser and
// the step checks, and is generated for each analyzer family.  A successful compile must
// give an image that fits its family.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tl_compile.h"
#include "tl_context.h"

namespace {

struct Target {
    uint32_t version;
    uint64_t frequency;
    size_t maxSize;  // 0: no limit
    size_t record;
    size_t closing;  // 1 when the image ends with a closing record
};

constexpr Target kTargets[] = {
    {6052, 250000000, 8192, 32, 0},  {6052, 100000000, 8192, 32, 0}, {1500, 100000000, 7168, 28, 1},
    {1032, 5000000000, 7168, 28, 1}, {1016, 100000000, 512, 32, 1},  {0, 100000000, 0, 8, 0},
};

bool Keep(const uint8_t* data, size_t size, void* user) {
    *static_cast<size_t*>(user) = size;
    // Read every byte, so the sanitizer sees any image handed out past its buffer.
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < size; ++i) sink = sink ^ data[i];
    (void)sink;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const Target& t : kTargets) {
        tl::TLContext ctx(nullptr, t.frequency);
        ctx.SetListingPath("");
        size_t imageSize = 0;
        int result = tl::TLCompile(ctx, text, true, t.version, Keep, &imageSize);
        if (result != 0) continue;
        if (t.maxSize && imageSize > t.maxSize) std::abort();
        if (t.version != 0 && (imageSize % t.record != 0 || imageSize < t.closing * t.record))
            std::abort();
    }
    return 0;
}
