// The environment of the processor tests (ProcessorTestSupport.h), registered in each program
// that links ovtestsupport_processors; that target takes this object from the library by the
// symbol below, which nothing calls.
#include "testsupport/ProcessorTestSupport.h"

extern "C" ::testing::Environment* const ovtestsupport_processor_environment =
    ::testing::AddGlobalTestEnvironment(new proctest::ProcessorEnvironment);
