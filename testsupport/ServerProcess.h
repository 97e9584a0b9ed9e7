// The device server as a child process on a port of the test's own: free ports, the server's
// folders and files, starting and ending it.
#pragma once

#include "Devices/Logic/Tessaly/tests/process_support.h"
