// A device server of the test's own: the installed server over simulated analyzers the test
// describes, on a port of its own, ended by its own STOP command.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Devices/Logic/Quillan/ServerClient.h"
#include "testsupport/DriverRig.h"
#include "testsupport/ServerProcess.h"

namespace testsupport {

// The installed device server over a simulator file of its own that holds `analyzers`
// (drig::Analyzer texts).  The clients this process makes while it runs reach it.
struct SimulatedServer {
    explicit SimulatedServer(const std::vector<std::string>& analyzers) : simulator(analyzers) {
        server = tessaly_test::StartSimulatedServer(port, simulator.file(), simulator.dir());
        listening = tessaly_test::WaitListening(port);
    }
    // Ended by its own command, as the program ends it, and waited for.
    ~SimulatedServer() {
        quillan::ServerClient client(port, tessaly_test::InstalledServer());
        std::string reply;
        client.Exchange(R"(<COMMAND VALUE="STOP"/>)", reply);
        if (server) server->WaitExit(3000);
    }
    SimulatedServer(const SimulatedServer&) = delete;
    SimulatedServer& operator=(const SimulatedServer&) = delete;

    drig::SimulatorFile simulator;
    uint16_t port = tessaly_test::FreePort();
    std::unique_ptr<tessaly_test::ServerProcess> server;  // a test may start it again on `port`
    bool listening = false;
};

}  // namespace testsupport
