// The list widget's test helpers: the offscreen application, a list host that records what the
// list reports, and clicks on cells.
#pragma once

#include "common/listctrl/tests/ListTestSupport.h"
