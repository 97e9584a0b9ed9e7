// The local channel on which a running main program takes the request to bring its windows
// forward (the device server's tray sends it): a stream socket in the user's private runtime
// folder, one per process, named after the process.  Only processes of the same user are
// answered, and the request carries no argument: it can do nothing but raise the windows.
// A request is one line; the program answers one line once its windows are in front.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/folders.h"

namespace Orvane3 {

inline constexpr std::string_view kActivateRequest = "ACTIVATE\n";
inline constexpr std::string_view kActivateDone = "OK\n";

// The socket of the main program running as process `pid`; empty when the user has no
// private runtime folder.
inline std::filesystem::path MainProgramActivationSocket(pid_t pid) {
    const std::filesystem::path dir = platform::PrivateRuntimeDir();
    if (dir.empty()) return {};
    return dir / ("Orvane-" + std::to_string(pid) + ".activate");
}

}  // namespace Orvane3
