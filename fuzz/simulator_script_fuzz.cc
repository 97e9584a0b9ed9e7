// A simulator file as someone may have edited it: it is refused with a reason or it makes a
// capture (into a small ring) without crashing.
#include <cstdint>
#include <string_view>

#include "Devices/Logic/Simulator/capture.h"
#include "Devices/Logic/Simulator/simulator.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text =
        platform::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    sim::SimulatorConfig config;
    std::wstring error;
    if (!sim::ParseSimulatorXml(text, config, &error)) return 0;
    for (const auto& a : config.analyzers) {
        sim::SignalScript script = a.script;
        // A small capture: traffic of at most 64K samples.
        if (script.hasTrigger) script.trigger %= 65536;
        if (script.length > 65536) script.length = 65536;
        for (bool compress : {false, true}) {
            sim::CaptureRequest r;
            r.ringWords = 1024;
            r.preWords = 100;
            r.compress = compress;
            r.keepTruth = true;
            sim::MakeCapture(r, script, script.triggerNever ? -1 : script.trigger,
                             script.length < 0 ? 4096 : script.length);
        }
    }
    return 0;
}
