// The device manager's fakes: a catalogue and module libraries given by the test.
#pragma once

#include "Orvane/devmgr/tests/devmgr_fakes.h"
