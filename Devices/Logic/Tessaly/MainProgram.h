// The tray's way to the main program: finding this user's running main programs, bringing
// them forward over their activation sockets (common/MainProgramActivation.h), or starting
// the program.  Free of Qt.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace tessaly {

// The main program: "Orvane" two folders above this program.
std::filesystem::path MainProgramPath(const std::filesystem::path& programDir);
// The processes of this user that run the main program (its executable's name is "Orvane").
std::vector<pid_t> MainProgramProcesses();
// Whether a process of this user runs the main program.
bool IsMainProgramRunning();
// Asks the main program running as `pid` to bring its windows forward, over its activation
// socket (common/MainProgramActivation.h); true once it has.  Nothing is sent unless the
// socket is this user's and the process at the other end is `pid` of this user; the answer
// is waited for at most `waitMs`.
bool ActivateMainProgram(pid_t pid, int waitMs = 2000);
// Brings every running main program forward; when none runs, starts it (no arguments, not
// waited for).  False when nothing could be brought forward or started.
bool StartOrActivateMainProgram(const std::filesystem::path& programDir);

}  // namespace tessaly
