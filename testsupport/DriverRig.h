// A driver library of the installed tree bound to simulated analyzers described by the test.
#pragma once

#include "DeviceAPI/tests/driver_rig.h"
