// The stored-data source's file builders (capture files in both layouts, frame files), for
// suites that hand such files to the program.
#pragma once

#include "Devices/Haldor/tests/FileBuilders.h"
