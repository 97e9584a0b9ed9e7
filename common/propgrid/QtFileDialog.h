// File dialogs of the program as Qt dialogs: installed as the file-dialog handler at start.
#pragma once

namespace Orvane3 {

void InstallQtFileDialogs();

}  // namespace Orvane3
