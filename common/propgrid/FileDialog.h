// The file-dialog seam lives in the platform layer, so that every library of the process
// reaches the one handler the program (or a test) installs.
#pragma once

#include "platform/file_dialog.h"
