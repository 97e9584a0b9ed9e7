// The main program's start-up and run, as one function: `main` calls it, and so does the test
// that drives the whole program under an X server, so that both take the same path.
#pragma once

#include <functional>

namespace Orvane3 {

class CMainFrame;

struct ProgramHooks {
    // Called once, from the application's event loop, after the frame has been created, shown
    // and handed the command line.  The window may be used as the user would use it; the run
    // ends when it closes.
    std::function<void(CMainFrame&)> started;
};

// Creates the application, the main frame with the real project, handles the command line and
// runs the event loop; returns the program's exit code.
int RunProgram(int argc, char** argv, const ProgramHooks& hooks = {});

}  // namespace Orvane3
