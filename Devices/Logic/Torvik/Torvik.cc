// The I/O-interface library.  It serves the simulated analyzers of the file that sim::
// SimulatorFile names (beside this library unless a test names another) and, beside them, the
// analyzers on USB that its own file "Torvik.xml" selects (UsbConfig.h), through Eskrel.
#include "Devices/Logic/Torvik/SimInterface.h"
#include "Devices/Logic/Torvik/SimulatedUsbBus.h"
#include "Devices/Logic/Torvik/UsbConfig.h"
#include "Devices/Logic/Torvik/UsbInterface.h"
#include "platform/loader.h"

namespace {

std::filesystem::path Folder() {
    return platform::LibraryFolderOf(reinterpret_cast<const void*>(&Folder));
}

sim::Simulator& TheSimulator() {
    static sim::Simulator* simulator = new sim::Simulator(sim::SimulatorFile(Folder()));
    return *simulator;
}

std::unique_ptr<eskrel::IBus> UsbBus() {
    const torvik::UsbConfig config = torvik::LoadUsbConfig(torvik::TorvikFile(Folder()));
    switch (config.bus) {
        case torvik::UsbConfig::Bus::Libusb:
            return eskrel::CreateLibusbBus(config.ids);
        case torvik::UsbConfig::Bus::Simulated:
            return torvik::CreateSimulatedUsbBus(TheSimulator(), config.ids[0].first,
                                                 config.ids[0].second);
        case torvik::UsbConfig::Bus::None:
            break;
    }
    return nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) Orvane3::IIOInterface* CreateInterface() {
    try {
        std::vector<Orvane3::IIOInterface*> parts{new torvik::SimInterface(TheSimulator())};
        if (auto bus = UsbBus()) parts.push_back(new torvik::UsbInterface(std::move(bus)));
        if (parts.size() == 1) return parts[0];
        return new torvik::CompositeInterface(std::move(parts));
    } catch (...) {
        return nullptr;
    }
}

// The simulator this library serves, for tests that read an analyzer's request log.
extern "C" __attribute__((visibility("default"))) sim::Simulator* OrvaneSimulator() {
    return &TheSimulator();
}
