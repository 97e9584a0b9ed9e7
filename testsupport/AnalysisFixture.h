// Nodes whose message table and handler a test gives, in a fake project (the analysis nodes'
// fixture), for every suite of a built-in node.
#pragma once

#include "Orvane/analysis/tests/analysis_fixture.h"
