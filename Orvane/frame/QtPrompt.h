// Message boxes of the program as Qt message boxes: installed as the prompt handler at start.
#pragma once

namespace Orvane3 {

// Installs the handler; boxes asked for on other threads are shown on the user-interface
// thread while the caller waits.
void InstallQtPrompt();

}  // namespace Orvane3
