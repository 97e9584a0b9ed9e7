// The device server's client library: CreateClient makes a client of the server on this
// machine, which lies beside this library as "Tessaly".
#include "Devices/Logic/Quillan/ServerClient.h"
#include "platform/loader.h"

extern "C" __attribute__((visibility("default"))) Orvane3::IServerClient* CreateClient() {
    try {
        auto folder = platform::LibraryFolderOf(reinterpret_cast<const void*>(&CreateClient));
        return new quillan::ServerClient(quillan::ServerPort(), folder / "Tessaly");
    } catch (...) {
        return nullptr;
    }
}
