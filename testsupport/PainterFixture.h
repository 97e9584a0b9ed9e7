// The painters' fixture: data sets made by the real data manager (logic channels, buses, a
// decoded stream) and a view that records what the painters ask of it.
#pragma once

#include "Views/Cindral/tests/PainterFixture.h"
