// The crash handler of a program: when the process dies of a fatal signal (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) it writes a small report (program, signal, back trace) to
// "<folder>/<program>.crash", says where on standard error and ends the process with exit
// code -1 (255).  A signal handler cannot safely show a window, so it asks nothing.
#pragma once

#include <filesystem>
#include <string>

namespace Orvane3 {

// Installs the handler for the whole process; the report goes to `folder`, which must be
// writable by the user (the settings folder).  Returns the report path.
std::filesystem::path InstallCrashHandler(const std::string& programName,
                                          const std::filesystem::path& folder);

}  // namespace Orvane3
