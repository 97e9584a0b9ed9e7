// The device server's command parser: the bytes of a connection, cut into reads, framed and
// run as batches against a registry of fake devices.  Whatever arrives, nothing crashes and
// the registry keeps its devices.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Devices/Logic/Tessaly/CommandBatch.h"
#include "Devices/Logic/Tessaly/CommandFramer.h"
#include "testsupport/ServerFakes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tessaly_test::FakeWorld* world = [] {
        auto* w = new tessaly_test::FakeWorld(1, 1);
        w->Plug(0, 7, 0, tessaly_test::Block(4622));
        w->Plug(0, 9, 0, tessaly_test::Block(32));
        w->registry->Update();
        return w;
    }();
    if (size == 0) return 0;
    // The first byte says where the connection's bytes are cut into two reads.
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
    tessaly::CommandFramer framer;
    for (std::string_view read : {bytes.substr(0, cut), bytes.substr(cut)}) {
        std::string batch = framer.Take(read);
        if (!batch.empty()) tessaly::RunBatch(*world->registry, batch);
        if (framer.pending().size() > tessaly::CommandFramer::kMaxPending) std::abort();
    }
    if (world->registry->records().size() != 2) std::abort();
    return 0;
}
