// The byte builders of the stored-data source's files (capture files ".qmr" and frame files),
// for suites that hand such files to the program.
#pragma once

#include "Devices/Haldor/tests/FileBuilders.h"
