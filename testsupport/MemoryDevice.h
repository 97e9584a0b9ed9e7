// An analyzer's sample memory held in memory, as the drivers read it out.
#pragma once

#include "DeviceAPI/tests/memory_device.h"
