// The protocol library named in "ServerConfig.xml".
#include "Devices/Logic/Grendal/Communication.h"

// No exception crosses the C interface; a failed construction returns null.
extern "C" __attribute__((visibility("default"))) Orvane3::ICommunication* CreateCommunication() {
    try {
        return new grendal::Communication();
    } catch (...) {
        return nullptr;
    }
}

// The cast gives delete the type CreateCommunication made; null is accepted.
extern "C" __attribute__((visibility("default"))) void ReleaseCommunication(
    Orvane3::ICommunication* communication) {
    delete static_cast<grendal::Communication*>(communication);
}
