// The I/O-interface library.  It serves the simulated analyzers of the file that sim::
// SimulatorFile names (beside this library unless a test names another).  A back end for
// analyzers on USB is a second IIOInterface implementation chosen here.
#include "Devices/Logic/Torvik/SimInterface.h"
#include "platform/loader.h"

namespace {

sim::Simulator& TheSimulator() {
    static sim::Simulator* simulator = new sim::Simulator(sim::SimulatorFile(
        platform::LibraryFolderOf(reinterpret_cast<const void*>(&TheSimulator))));
    return *simulator;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) Orvane3::IIOInterface* CreateInterface() {
    try {
        return new torvik::SimInterface(TheSimulator());
    } catch (...) {
        return nullptr;
    }
}

// The simulator this library serves, for tests that read an analyzer's request log.
extern "C" __attribute__((visibility("default"))) sim::Simulator* OrvaneSimulator() {
    return &TheSimulator();
}
