// A reader that stands in for a data set (IReadDataManager) with runs given by the test: the data
// manager's own test double.
#pragma once

#include "Quorril/tests/StubReader.h"
