// The module framework's fakes: a host, a project seam and module libraries the tests describe.
#pragma once

#include "Orvane/framework/tests/test_support.h"
