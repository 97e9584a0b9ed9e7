// A bus for Eskrel that presents simulated analyzers as USB devices, so that the whole USB
// path (Torvik's USB back end, Eskrel's device object, its slots and transfers) runs with no
// hardware.  It lists the present analyzers of the simulator file whose INTERFACE is
// kSimulatedUsbClass; each has one interface with a bulk OUT and a bulk IN endpoint per
// simulated pipe (0x01/0x81 for pipe 0, 0x02/0x82, 0x03/0x83).  An analyzer that leaves the
// file is unplugged: its transfers fail.
#pragma once

#include "Devices/Logic/Simulator/simulator.h"
#include "driver/Bus.h"

namespace torvik {

inline constexpr const wchar_t* kSimulatedUsbClass = L"E5C12E10-7A11-4B0E-9E5B-55B0000000A1";

// `simulator` outlives the bus.
std::unique_ptr<eskrel::IBus> CreateSimulatedUsbBus(sim::Simulator& simulator, uint16_t vendor,
                                                    uint16_t product);

}  // namespace torvik
