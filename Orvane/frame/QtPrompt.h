// Message boxes of the program as Qt message boxes: installed as the prompt handler at start.
#pragma once

#include <functional>
#include <string>

namespace Orvane3 {

// Installs the handler.  A box asked for on another thread is shown on the user-interface
// thread: a notice (one button) is posted there and answered at once, so that no worker waits
// for the window's thread; a question waits for its answer.
void InstallQtPrompt();

// Runs `work` on a thread of its own while a box with the text shows that the program is busy
// and the window goes on painting (call on the user-interface thread); its answer.
bool RunWithProgressBox(const std::wstring& text, const std::function<bool()>& work);

}  // namespace Orvane3
