// Message boxes of the program as Qt message boxes: installed as the prompt handler at start.
#pragma once

namespace Orvane3 {

// Installs the handler.  A box asked for on another thread is shown on the user-interface
// thread: a notice (one button) is posted there and answered at once, so that no worker waits
// for the window's thread; a question waits for its answer.
void InstallQtPrompt();

}  // namespace Orvane3
