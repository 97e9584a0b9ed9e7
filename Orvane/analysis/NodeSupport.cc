/*
 * Folds the state of a node's first input into one number that callers compare with an earlier
 * one, and reads sheet values as list indexes.
 */
#include "Orvane/analysis/NodeSupport.h"

#include "Orvane/framework/BaseDevice.h"
#include "common/xml/XmlValue.h"

using namespace Orvane3;

uint64_t InputLinkSignature(CBaseDevice& node) {
    return node.WithInBuses([](std::vector<std::unique_ptr<InBusRecord>>& ins) {
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
        // A node without inputs gives the bare seed; one with an input but no links still mixes in
        // a count of 0, so the two differ.
        if (ins.empty()) return h;
        mix(ins.front()->connections.size());
        for (const BusConnection& c : ins.front()->connections) {
            mix(c.sourceNode);
            mix(reinterpret_cast<uintptr_t>(c.source.get()));
            if (c.source) {
                mix(c.source->DataId());
                mix(c.source->Present() ? 1 : 0);
            }
        }
        return h;
    });
}

int32_t ReadSheetIndex(const std::wstring& value) {
    int32_t index = 0;
    ParseTypedValue<XMLVALUE::INT32>(value, &index);
    return index;
}
