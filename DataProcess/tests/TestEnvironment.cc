// Registers the environment of the processor tests in every test program.
#include "DataProcess/tests/ProcessorTestSupport.h"

static ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new proctest::ProcessorEnvironment);
