// The decoder framework's test harness: a capture decoded by a real decoder library on the
// command-line harness's path, sigrok-cli as the reference, and comparisons of run lists.
#pragma once

#include "Plug/Logic/Plug/tests/DecoderTest.h"
