// The device server's fakes of analyzers and connections, for the server's commands driven without
// sockets.
#pragma once

#include "Devices/Logic/Tessaly/tests/fakes.h"
